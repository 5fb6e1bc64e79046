// A temporary directory for a test, removed with everything in it at the end.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Creates the working-directory layout in/ dat/ conf/ res/ wid/.
    void make_workdir() const;

private:
    std::string path_;
};

// Runs f with the current directory set to dir, then changes back.
template <class F>
void in_dir(const std::string& dir, F&& f);

std::string read_text(const std::string& path);

}  // namespace testsupport

#include <unistd.h>

#include <stdexcept>

namespace testsupport {

template <class F>
void in_dir(const std::string& dir, F&& f) {
    char old[4096];
    if (!getcwd(old, sizeof old)) throw std::runtime_error("getcwd");
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir " + dir);
    try {
        f();
    } catch (...) {
        if (chdir(old) != 0) {
        }
        throw;
    }
    if (chdir(old) != 0) throw std::runtime_error("chdir back");
}

}  // namespace testsupport
