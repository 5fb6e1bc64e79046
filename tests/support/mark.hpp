// A mark of the file system (append-only, immutable) on a file or folder,
// for tests of what such a mark forbids.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace testsupport {

// Sets a mark of the file system (append-only, immutable) on a file or
// folder while it lives, where this process may set it; removes it at the
// end, whatever happens in between, so that the test folder can be removed.
class Mark {
public:
    Mark(const std::string& path, int flag) : fd_(open(path.c_str(), O_RDONLY)), flag_(flag) {
        int flags = 0;
        set_ = fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= flag_, true) &&
               ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~Mark() {
        int flags = 0;
        if (set_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~flag_;
            (void)ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0) close(fd_);
    }
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;
    bool set() const { return set_; }

private:
    int fd_;
    int flag_;
    bool set_ = false;
};

}  // namespace testsupport
