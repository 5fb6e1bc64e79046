// Runs a program of the build in a working directory, with a time bound.
#pragma once

#include <string>

namespace testsupport {

struct RunResult {
    int exit_code = -1;      // exit status, when the program exited
    int signal = 0;          // the signal that ended it, if any
    bool timed_out = false;  // killed at the time bound
    std::string out;         // standard output
    std::string err;         // standard error
};

// Runs `program` (a path) with no arguments in `dir`; kills it after
// `seconds`.
RunResult run_program(const std::string& program, const std::string& dir, double seconds);

// As run_program, but once standard output holds `marker` the program has at
// most `grace` seconds more before it is killed (timed_out then tells of the
// cut). For runs whose length an input may make unbounded once a phase is
// reached.
RunResult run_program(const std::string& program, const std::string& dir, double seconds,
                      const std::string& marker, double grace);

// Path of one of the deliverables in the build tree.
std::string deliverable(const std::string& tag);

}  // namespace testsupport
