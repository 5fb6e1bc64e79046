#include "control/rundir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/units.hpp"
#include "textio/io.hpp"

namespace chan {

void check_output_directories() {
    // Each folder with the unit of the first file the run writes there.
    const struct {
        const char* dir;
        int unit;
    } dirs[] = {{"dat", unit::chempeq}, {"conf", unit::conf}, {"res", unit::summary}, {"wid", unit::widom}};
    for (const auto& d : dirs)
        if (const std::string why = textio::probe_directory(d.dir); !why.empty())
            throw textio::IoError{d.unit, std::string(d.dir) + "/", "cannot create a file in this directory: " + why};
}

RunLock::RunLock(const Text<3>& crun) : path_(textio::file_name("conf/lock." + std::string(crun.c, 3))), fd_(-1) {
    // Read access suffices for the lock, so a lock file left by another
    // user of the directory does not stand in the way. The open must not
    // block: a named pipe in the lock file's place would wait for a writer
    // forever. Only a regular file is taken as the lock file, and only one
    // at its own name: through a symbolic link the lock would be made or
    // held on a file anywhere, one the run may itself replace (and with it
    // the lock that keeps a second run of the number out).
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ELOOP && ::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            throw textio::IoError{unit::conf, path_, "cannot lock the file: it is a symbolic link, not a regular file"};
        throw textio::IoError{unit::conf, path_, std::string("cannot create the lock file: ") + std::strerror(err)};
    }
    if (const std::string refused = textio::not_regular(fd_); !refused.empty()) {
        ::close(fd_);
        fd_ = -1;
        throw textio::IoError{unit::conf, path_, "cannot lock the file: " + refused};
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        if (err == EWOULDBLOCK)
            textio::stop("another run of run number " + std::string(crun.c, 3) +
                         " is running in this working directory (" + path_ + " is locked)");
        throw textio::IoError{unit::conf, path_, std::string("cannot lock the file: ") + std::strerror(err)};
    }
}

RunLock::~RunLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string unsaved_blocks_warning(int nprod, int nprint) {
    if (nprod <= 0 || nprint < 1 || nprod % nprint == 0) return std::string();
    if (nprod < nprint)
        return "warning: none of the nprod = " + std::to_string(nprod) +
               " production blocks is saved (saves come every nprint = " + std::to_string(nprint) + " blocks)";
    const int left = nprod % nprint;
    return "warning: the last " + std::to_string(left) + " of nprod = " + std::to_string(nprod) +
           " production blocks come after the last save (every nprint = " + std::to_string(nprint) +
           " blocks) and are not saved";
}

}  // namespace chan
