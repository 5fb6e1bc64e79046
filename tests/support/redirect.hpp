// Standard output or error of the test process pointed elsewhere for a
// while, and standard error caught into a file of a test's own folder.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/tmpdir.hpp"

namespace testsupport {

// Points a descriptor of this process (its standard output or error) at
// another open file while it lives. Nothing of the test's own may be printed
// meanwhile.
class Redirect {
public:
    Redirect(int fd, int to) : fd_(fd), saved_((std::fflush(nullptr), dup(fd))) { dup2(to, fd); }
    ~Redirect() {
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int fd_;
    int saved_;
};

// What f writes on standard error, caught in a file of the folder `dir`
// (the test's own, never a shared one).
template <class F>
std::string stderr_of(const std::string& dir, F&& f) {
    const std::string path = dir + "/stderr.captured";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "(cannot catch standard error in " + path + ")";
    {
        const Redirect r(STDERR_FILENO, fd);
        f();
    }
    close(fd);
    std::string text = read_text(path);
    unlink(path.c_str());
    return text;
}

}  // namespace testsupport
