// The working directory of a run: the folders the run writes to, and the lock
// that keeps two runs of one run number out of each other's files.
#pragma once

#include <string>

#include "model/records.hpp"

namespace chan {

// Checks that dat/, conf/, res/ and wid/ are directories in which the run can
// create a file, by creating and removing one in each; throws the I/O
// diagnostic of the first that is not. Run at the start, so that a missing
// or read-only folder is reported before hours of equilibration rather than
// at the first save.
void check_output_directories();

// An exclusive advisory lock on conf/lock.<run tag>, held while the object
// lives. The operating system releases it when the process ends, however it
// ends, so a killed run never leaves a stale lock (the file itself may
// stay). A second run of the same tag in the same directory stops at once;
// runs of other run numbers take other locks.
class RunLock {
public:
    explicit RunLock(const Text<3>& crun);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_;
};

// The warning printed on standard error when production blocks end after the
// last save, or an empty text when every block is saved.
std::string unsaved_blocks_warning(int nprod, int nprint);

}  // namespace chan
