// Template part of textio/io.hpp.
#pragma once

#include <cstdio>
#include <exception>
#include <new>

namespace textio {

void flush_stdout();

template <class F>
int run_guarded(F&& body) {
    try {
        body();
        // Every path calls flush_stdout before it returns or writes to standard error, so lines
        // body sent to the log come before the one-line message.
        flush_stdout();
        return 0;
    } catch (const Stop& s) {
        flush_stdout();
        std::fprintf(stderr, "%s\n", s.message.c_str());
        return kExitStop;
    } catch (const IoError& e) {
        flush_stdout();
        std::fprintf(stderr, "%s\n", e.line().c_str());
        return kExitIo;
    } catch (const std::bad_alloc&) {
        flush_stdout();
        std::fprintf(stderr, "out of memory\n");
        return kExitInternal;
    } catch (const std::exception& e) {
        flush_stdout();
        std::fprintf(stderr, "internal error: %s\n", e.what());
        return kExitInternal;
    }
}

}  // namespace textio
