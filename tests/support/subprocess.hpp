// Runs a program of the build in a working directory, with a time bound.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
    int exit_code = -1;      // exit status, when the program exited
    int signal = 0;          // the signal that ended it, if any
    bool timed_out = false;  // cut at the time bound or after a marker
    std::string out;         // standard output
    std::string err;         // standard error
};

// Once standard output holds `marker`, the program has at most `grace`
// seconds more before it is cut, unless it holds `until` (when given) by
// then.
struct Cut {
    std::string marker;
    double grace;
    std::string until = std::string();
};

struct RunOptions {
    double seconds = 60.0;      // time bound of the whole run
    std::vector<Cut> cuts;      // earlier bounds, from markers in the log
    int cut_signal = SIGKILL;   // how a run is cut (the time bound always kills)
    // Largest file the program may write, in bytes (0: no limit): the
    // program's own limit, as `ulimit -f` sets it. A write beyond it raises
    // SIGXFSZ (the program ignores it) and fails as on a full disk.
    long max_file_bytes = 0;
    // Standard output goes into a pipe that is drained and thrown away (the
    // log is then not kept, and no cut can look at it), so that a file-size
    // limit meets the program's own files only.
    bool discard_stdout = false;
};

RunResult run_program(const std::string& program, const std::string& dir, const RunOptions& options);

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
