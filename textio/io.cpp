#include "textio/io.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

namespace textio {

std::string IoError::line() const {
    return "channel: unit " + std::to_string(unit) + ", file " + file + ": " + what;
}

void warn(const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void stop(std::string message) { throw Stop{std::move(message)}; }

namespace {
Capture* g_capture = nullptr;
}

class StdoutSink : public Sink {
public:
    void line(std::string_view text) override {
        if (g_capture) {
            g_capture->text_.append(text);
            g_capture->text_.push_back('\n');
            return;
        }
        std::string s(text);
        s.push_back('\n');
        if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size() || std::fflush(stdout) != 0)
            throw IoError{6, "standard output", std::string("write failed: ") + std::strerror(errno)};
    }
};

Sink& out() {
    static StdoutSink sink;
    return sink;
}

void flush_stdout() { std::fflush(stdout); }

Capture::Capture() : prev_(g_capture) { g_capture = this; }
Capture::~Capture() { g_capture = prev_; }

namespace {

// A hidden temporary name beside `path`: ".<name>.<pid>-<random>.tmp" in the
// same directory, so that the rename stays within one file system. Runs of
// other run numbers write the shared files (dat/chemp-eq.dat, ...) of the
// same directory, possibly from other machines or containers where process
// ids repeat: the random part keeps their temporary files apart, and the
// file is created exclusively in any case.
std::string temp_name(const std::string& path) {
    std::uint64_t r = 0;
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        r = static_cast<std::uint64_t>(t.tv_sec) * 1000000007u ^ static_cast<std::uint64_t>(t.tv_nsec);
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(r));
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, base) + "." + path.substr(base) + "." + std::to_string(::getpid()) + "-" + hex + ".tmp";
}

// The directory of a file name, as a name of its own ("." for a bare name).
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

// Forces the directory entry of a rename in `path`'s directory to the disk.
// Not every file system can sync a directory; the file itself is on the disk
// already, so a failure here is not reported.
void sync_directory(const std::string& path) {
    const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The longest chain of symbolic links followed to the file a name leads to,
// as the system's own name lookup allows.
constexpr int kMaxLinks = 40;

// Follows `name` through symbolic links to the name of the file that writing
// into it would create or replace: each link's text is taken relative to the
// directory the link is in (or as it is, when absolute), up to the first name
// that is not a link, whether that file exists or not. Returns 0, or the
// error of a link that cannot be read or ELOOP for a chain too long (a loop).
int follow_links(std::string& name) {
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        std::string text(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(name.c_str(), text.data(), text.size());
            if (n < 0) return errno;
            if (static_cast<std::size_t>(n) < text.size()) {
                text.resize(static_cast<std::size_t>(n));
                break;
            }
            text.resize(2 * text.size());
        }
        if (text.empty()) return ENOENT;
        if (text[0] == '/') {
            name = text;
        } else {
            const std::size_t slash = name.rfind('/');
            name = (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + text;
        }
    }
    return ELOOP;
}

// Creates a new, empty hidden temporary file beside `target` (see
// temp_name), exclusively; returns its descriptor and sets `temp` to its
// name, or returns -1 with errno set.
int create_temp(const std::string& target, std::string& temp) {
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = temp_name(target);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    return fd;
}

// What is in the way of replacing `path` by a regular file when the file it
// leads to, `target`, exists and is something else (a named pipe, a device,
// a socket, a directory): renaming over it would destroy that node, which may
// lie far outside the working directory.
std::string not_regular_target(const std::string& path, const std::string& target) {
    if (target == path) return "cannot replace the file: not a regular file";
    return "cannot replace the file: it leads to " + target + ", which is not a regular file";
}

// The file that writing into `path` creates or replaces: through symbolic
// links their last target, as the system's own writes would go, also when
// that target does not exist yet (the links then keep pointing at the new
// file). Throws the I/O diagnostic of `unit` when that file cannot be
// replaced: a name with a zero character, a broken chain of links, a file
// that exists and is not a regular file, or one that may not be written.
struct Target {
    std::string name;
    bool exists = false;
    mode_t mode = 0;
};

Target output_target(int unit, const std::string& path) {
    if (path.find('\0') != std::string::npos)
        throw IoError{unit, path, "cannot create the file: its name holds a zero character"};
    Target t;
    t.name = path;
    if (const int err = follow_links(t.name))
        throw IoError{unit, path, std::string("cannot create the file: ") + std::strerror(err)};
    struct stat st {};
    t.exists = ::stat(t.name.c_str(), &st) == 0;
    t.mode = st.st_mode;
    if (t.exists && !S_ISREG(t.mode)) throw IoError{unit, path, not_regular_target(path, t.name)};
    if (t.exists && ::access(t.name.c_str(), W_OK) != 0)
        throw IoError{unit, path, std::string("cannot create the file: ") + std::strerror(errno)};
    return t;
}

}  // namespace

OutFile::OutFile(int unit, std::string path, Sync sync)
    : unit_(unit), path_(std::move(path)), sync_(sync), f_(nullptr) {
    // An existing file keeps its permissions.
    const Target t = output_target(unit_, path_);
    target_ = t.name;
    const int fd = create_temp(target_, temp_);
    if (fd < 0) fail(std::string("cannot create the file: ") + std::strerror(errno));
    if (t.exists) (void)::fchmod(fd, t.mode & 07777);
    f_ = ::fdopen(fd, "w");
    if (!f_) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp_.c_str());
        fail(std::string("cannot create the file: ") + std::strerror(err));
    }
}

OutFile::~OutFile() {
#ifdef CHANNEL_BOUNDS_CHECK
    // Only a stop or a failure may leave a file unfinished: on the normal
    // path a file that is not closed would be lost without a word.
    if (f_ && std::uncaught_exceptions() == 0) {
        std::fprintf(stderr, "internal error: %s was never closed\n", path_.c_str());
        std::abort();
    }
#endif
    discard();
}

void OutFile::discard() {
    if (!f_) return;
    std::fclose(f_);
    f_ = nullptr;
    ::unlink(temp_.c_str());
}

void OutFile::fail(const std::string& what) { throw IoError{unit_, path_, what}; }

void OutFile::line(std::string_view text) {
    if (!f_) fail("write to a closed file");
    if (std::fwrite(text.data(), 1, text.size(), f_) != text.size() || std::fputc('\n', f_) == EOF) {
        const int err = errno;
        discard();
        fail(std::string("write failed: ") + std::strerror(err));
    }
}

void OutFile::close() {
    if (!f_) return;
    // Everything must reach the temporary file before it takes the name.
    int err = 0;
    if (std::fflush(f_) != 0 || std::ferror(f_)) err = errno ? errno : EIO;
    if (!err && sync_ == Sync::data && ::fsync(::fileno(f_)) != 0) err = errno;
    if (err) {
        discard();
        fail(std::string("write failed: ") + std::strerror(err));
    }
    std::FILE* f = f_;
    f_ = nullptr;
    if (std::fclose(f) != 0) {
        err = errno;
        ::unlink(temp_.c_str());
        fail(std::string("write failed: ") + std::strerror(err));
    }
    // The file replaced may have been swapped for another kind of node
    // since the file was opened: the rename must not destroy it.
    struct stat now {};
    if (::lstat(target_.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
        ::unlink(temp_.c_str());
        fail(not_regular_target(path_, target_));
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        err = errno;
        ::unlink(temp_.c_str());
        fail(std::string("cannot replace the file: ") + std::strerror(err));
    }
    if (sync_ == Sync::data) sync_directory(target_);
}

void check_outputs(const std::vector<OutputName>& files) {
    // Each directory the files go into, with the error of its probe (0: a
    // file can be created there).
    std::vector<std::pair<std::string, int>> probed;
    for (const OutputName& f : files) {
        const Target t = output_target(f.unit, f.path);
        const std::string dir = directory_of(t.name);
        auto it = std::find_if(probed.begin(), probed.end(), [&](const auto& p) { return p.first == dir; });
        if (it == probed.end()) {
            // The probe is a temporary file as the writer makes it, beside
            // the target, removed at once.
            std::string temp;
            const int fd = create_temp(t.name, temp);
            const int err = fd < 0 ? errno : 0;
            if (fd >= 0) {
                ::close(fd);
                ::unlink(temp.c_str());
            }
            it = probed.insert(probed.end(), {dir, err});
        }
        if (it->second != 0)
            throw IoError{f.unit, f.path, std::string("cannot create the file: ") + std::strerror(it->second)};
    }
}

std::string not_regular(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    return S_ISREG(st.st_mode) ? std::string() : "not a regular file";
}

std::string file_name(std::string_view joined) {
    std::size_t n = joined.size();
    while (n > 0 && joined[n - 1] == ' ') --n;
    return std::string(joined.substr(0, n));
}

}  // namespace textio
