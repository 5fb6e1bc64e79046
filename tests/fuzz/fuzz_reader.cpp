// Fuzz target: the free-format reader on arbitrary file contents. The first
// byte chooses the item types of each read; every read either succeeds or
// ends with an I/O diagnostic.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "textio/reader.hpp"
#include "textio/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::string path = [] {
        char buf[] = "/tmp/channel-fuzz-reader-XXXXXX";
        int fd = mkstemp(buf);
        if (fd >= 0) close(fd);
        return std::string(buf);
    }();
    if (size == 0) return 0;
    unsigned pattern = data[0];
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    try {
        textio::InFile in(99, path);
        for (int r = 0; r < 64; ++r) {
            std::int32_t i = 0;
            double x = 0.0;
            bool l = false;
            textio::Text<4> t{};
            switch ((pattern >> (2 * (r % 4))) & 3u) {
                case 0: in.read(i, x); break;
                case 1: in.read(x, x, x, l); break;
                case 2: in.read(t, i); break;
                default: in.skip(); break;
            }
        }
    } catch (const textio::IoError& e) {
        (void)e.line();
    } catch (const textio::Stop&) {
    }
    return 0;
}
