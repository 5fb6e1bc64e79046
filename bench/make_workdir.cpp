// channel-bench-workdir EXAMPLE DIR [NPATCH]: lays out a working directory
// for a run of an example, with generated boundary-element tables of NPATCH
// elements when NPATCH is given (see bench/tables.hpp).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tables.hpp"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s EXAMPLE DIR [NPATCH]\n", argv[0]);
        return 2;
    }
    try {
        const int n = argc == 4 ? std::atoi(argv[3]) : 0;
        chanbench::make_workdir(CHANNEL_SOURCE_DIR, argv[1], argv[2], n);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
