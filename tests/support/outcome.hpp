// How a piece of the program ended when run in a working directory: its
// standard-output log, and the stop or input/output failure it ended with.
#pragma once

#include <string>

#include "support/tmpdir.hpp"
#include "textio/io.hpp"

namespace testsupport {

struct Outcome {
    std::string log;         // standard-output log
    bool stopped = false;    // ended by a stop
    std::string message;     // its message
    bool io_error = false;   // ended by an input or output failure
    int io_unit = 0;         // ... of this unit
    std::string io_file;     // ... and file
    std::string io_line;     // its diagnostic
};

// Runs f with dir as the current directory and the log captured, and records
// how it ended.
template <class F>
Outcome run_in(const std::string& dir, F&& f) {
    Outcome o;
    in_dir(dir, [&] {
        textio::Capture cap;
        try {
            f();
        } catch (const textio::Stop& s) {
            o.stopped = true;
            o.message = s.message;
        } catch (const textio::IoError& e) {
            o.io_error = true;
            o.io_unit = e.unit;
            o.io_file = e.file;
            o.io_line = e.line();
        }
        o.log = cap.text();
    });
    return o;
}

}  // namespace testsupport
