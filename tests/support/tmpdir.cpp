#include "support/tmpdir.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

// Clears the append-only and immutable marks of a file or folder, where
// there are any and this process may.
void clear_marks(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // Only a regular file or folder is asked: other nodes (a device, say)
    // give the request meanings of their own.
    struct stat st {};
    int flags = 0;
    if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) &&
        ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) {
        flags &= ~(FS_APPEND_FL | FS_IMMUTABLE_FL);
        (void)ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
}

}  // namespace

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "channel-test-XXXXXX").string();
    char* p = mkdtemp(tmpl.data());
    if (!p) throw std::runtime_error("mkdtemp");
    path_ = p;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (std::filesystem::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
    // A file or folder left marked append-only or immutable (a test stopped
    // while it held the mark) cannot be removed until the mark is cleared.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink()) clear_marks(it->path().string());
    clear_marks(path_);
    std::filesystem::remove_all(path_, ec);
}

void TempDir::make_workdir() const {
    for (const char* d : {"in", "dat", "conf", "res", "wid"}) std::filesystem::create_directories(path_ + "/" + d);
}

std::string read_text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace testsupport
