#include "textio/io.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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

// The longest file name the directory of `path` takes.
long name_limit(const std::string& path);

// A hidden temporary name beside `path`: ".<name>.<pid>-<random>.tmp" in the
// same directory, so that the rename stays within one file system. Runs of
// other run numbers write the shared files (dat/chemp-eq.dat, ...) of the
// same directory, possibly from other machines or containers where process
// ids repeat: the random part keeps their temporary files apart, and the
// file is created exclusively in any case. The part taken from <name> is cut
// so that the whole fits the directory's name limit: every name that fits
// there can be written.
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
    const std::string tail = "." + std::to_string(::getpid()) + "-" + hex + ".tmp";
    std::string name = path.substr(base);
    const long room = name_limit(path) - 1 - static_cast<long>(tail.size());
    if (static_cast<long>(name.size()) > room) name.resize(room > 0 ? static_cast<std::size_t>(room) : 0);
    return path.substr(0, base) + "." + name + tail;
}

// The directory of a file name, as a name of its own ("." for a bare name).
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

long name_limit(const std::string& path) {
    const long n = ::pathconf(directory_of(path).c_str(), _PC_NAME_MAX);
    return n > 0 ? n : NAME_MAX;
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

// Whether `link`, a symbolic link, lies in the process table of the system
// (/proc), whose links stand for the open descriptors of processes.
bool in_process_table(const std::string& link) {
    struct statfs fs {};
    return ::statfs(directory_of(link).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Whether the text of a link of the process table names an open descriptor
// that is no file in any directory: a pipe, a socket or the like, as in
// "pipe:[40125]" or "anon_inode:[eventfd]".
bool names_a_descriptor(const std::string& text) {
    const std::size_t colon = text.find(':');
    return !text.empty() && text[0] != '/' && colon != std::string::npos && text.find('/') > colon;
}

// Follows `name` through symbolic links to the name of the file that writing
// into it would create or replace: each link's text is taken relative to the
// directory the link is in (or as it is, when absolute), up to the first name
// that is not a link, whether that file exists or not. A link of the process
// table whose text names a pipe or a socket rather than a file ends the chain
// there: `descriptor` is set to that text. Returns 0, or the error of a link
// that cannot be read or ELOOP for a chain too long (a loop).
int follow_links(std::string& name, std::string& descriptor) {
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
        if (names_a_descriptor(text) && in_process_table(name)) {
            descriptor = text;
            return 0;
        }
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
// temp_name), exclusively: a link or any other node already at the name is
// never opened. Returns its descriptor and sets `temp` to its name, or
// returns -1 with errno set.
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

// Which of the run's own standard streams the file `st` is, if either. The
// log goes to standard output and the warnings to standard error, often into
// files of the working directory: replacing one would lose what the run has
// written there so far, and the rest would go on into a removed file.
const char* standard_stream(const struct stat& st) {
    static constexpr struct {
        int fd;
        const char* name;
    } streams[] = {{STDOUT_FILENO, "the standard output of the run"}, {STDERR_FILENO, "the standard error of the run"}};
    for (const auto& s : streams) {
        struct stat fs {};
        if (::fstat(s.fd, &fs) == 0 && fs.st_dev == st.st_dev && fs.st_ino == st.st_ino) return s.name;
    }
    return nullptr;
}

// What the file system's own flags of the file `name` forbid a rename over
// it: "append-only" or "immutable", or an empty text. Where the flags cannot
// be read (a file system that keeps none, a file that may not be read), the
// rename itself decides.
std::string held_by_flags(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::string();
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    if (!known) return std::string();
    if (flags & FS_IMMUTABLE_FL) return "it is marked immutable";
    if (flags & FS_APPEND_FL) return "it is marked append-only";
    return std::string();
}

// Whether this process may remove or replace the files of other users in a
// sticky directory (the capability to act as any file's owner).
bool acts_as_any_owner() {
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &head, data) != 0) return false;
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// The file that writing into `path` creates or replaces: through symbolic
// links their last target, as the system's own writes would go, also when
// that target does not exist yet (the links then keep pointing at the new
// file). Throws the I/O diagnostic of `unit` when that file cannot be
// replaced: a name with a zero character, a broken chain of links, a name
// that leads to the run's own standard output or error or to another open
// descriptor, a file that exists and is not a regular file, or one whose
// replacement the system would refuse (flags, a sticky folder, no write
// permission).
struct Target {
    std::string name;
    bool exists = false;
    struct stat st {};
};

Target output_target(int unit, const std::string& path) {
    const auto refuse = [&](const std::string& what) { return IoError{unit, path, what}; };
    if (path.find('\0') != std::string::npos) throw refuse("cannot create the file: its name holds a zero character");
    // The file the system's own lookup reaches, also through links such as
    // /dev/stdout or /proc/<pid>/fd/1, whose text may name a pipe.
    struct stat reached {};
    if (::stat(path.c_str(), &reached) == 0)
        if (const char* stream = standard_stream(reached))
            throw refuse(std::string("cannot replace the file: it leads to ") + stream);
    Target t;
    t.name = path;
    std::string descriptor;
    if (const int err = follow_links(t.name, descriptor))
        throw refuse(std::string("cannot create the file: ") + std::strerror(err));
    if (!descriptor.empty())
        throw refuse("cannot replace the file: it leads to " + descriptor + ", an open descriptor rather than a file");
    if (::stat(t.name.c_str(), &t.st) == 0)
        t.exists = true;
    else if (errno != ENOENT)
        throw refuse(std::string("cannot create the file: ") + std::strerror(errno));
    if (!t.exists) return t;
    if (!S_ISREG(t.st.st_mode)) throw refuse(not_regular_target(path, t.name));
    if (const char* stream = standard_stream(t.st))
        throw refuse(std::string("cannot replace the file: it leads to ") + stream);
    if (const std::string held = held_by_flags(t.name); !held.empty())
        throw refuse("cannot replace the file: " + held);
    // In a sticky folder (as /tmp is) only the owner of a file or of the
    // folder may rename over the file, whatever its permissions say.
    struct stat folder {};
    const std::string dir = directory_of(t.name);
    if (::stat(dir.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && t.st.st_uid != ::geteuid() &&
        folder.st_uid != ::geteuid() && !acts_as_any_owner())
        throw refuse("cannot replace the file: it belongs to another user and its folder " + dir +
                     " is sticky: only the owner of the file or of the folder may replace it");
    if (::access(t.name.c_str(), W_OK) != 0)
        throw refuse(std::string("cannot create the file: ") + std::strerror(errno));
    return t;
}

// The diagnostic of a temporary file that could not be made beside the
// target `t`. An existing file may be writable when its folder is not; but
// the file is replaced through a new file made beside it.
std::string create_failure(const Target& t, int err) {
    if (t.exists && (err == EACCES || err == EPERM || err == EROFS))
        return "cannot replace the file: its folder " + directory_of(t.name) +
               " must be writable, as the new text is written beside the file and renamed over it: " +
               std::strerror(err);
    return std::string("cannot create the file: ") + std::strerror(err);
}

}  // namespace

OutFile::OutFile(int unit, std::string path, Sync sync)
    : unit_(unit), path_(std::move(path)), sync_(sync), f_(nullptr) {
    // An existing file keeps its permissions.
    const Target t = output_target(unit_, path_);
    target_ = t.name;
    const int fd = create_temp(target_, temp_);
    if (fd < 0) fail(create_failure(t, errno));
    if (t.exists) (void)::fchmod(fd, t.st.st_mode & 07777);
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
    // Something may have been put in the file's place while the text was
    // written: another kind of node, a link, or the file the run's log goes
    // to. It is kept, and the new text given up, when it is there at this
    // look; the rename follows the look at once.
    struct stat now {};
    if (::lstat(target_.c_str(), &now) == 0) {
        std::string refused;
        if (S_ISLNK(now.st_mode))
            refused = "cannot replace the file: a symbolic link was put in its place while it was written";
        else if (!S_ISREG(now.st_mode))
            refused = not_regular_target(path_, target_);
        else if (const char* stream = standard_stream(now))
            refused = std::string("cannot replace the file: it leads to ") + stream;
        if (!refused.empty()) {
            ::unlink(temp_.c_str());
            fail(refused);
        }
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        err = errno;
        ::unlink(temp_.c_str());
        fail(std::string("cannot replace the file: ") + std::strerror(err));
    }
    if (sync_ == Sync::data) sync_directory(target_);
}

int probe_directory(const std::string& dir) {
    std::string temp;
    const int fd = create_temp(dir + "/probe", temp);
    if (fd < 0) return errno;
    ::close(fd);
    return ::unlink(temp.c_str()) == 0 ? 0 : errno;
}

void check_outputs(const std::vector<OutputName>& files) {
    // Each directory the files go into, with the result of its probe.
    struct Probed {
        std::string dir;
        int err;
    };
    // The file each name replaces: its directory (as device and inode, which
    // no spelling of the path can hide) and its name there.
    struct Replaced {
        dev_t dev;
        ino_t ino;
        std::string name;
        const OutputName* by;
    };
    std::vector<Probed> probed;
    std::vector<Replaced> replaced;
    for (const OutputName& f : files) {
        const Target t = output_target(f.unit, f.path);
        const std::string dir = directory_of(t.name);
        auto it = std::find_if(probed.begin(), probed.end(), [&](const Probed& p) { return p.dir == dir; });
        if (it == probed.end()) it = probed.insert(probed.end(), {dir, probe_directory(dir)});
        if (it->err != 0) throw IoError{f.unit, f.path, create_failure(t, it->err)};
        struct stat ds {};
        if (::stat(dir.c_str(), &ds) != 0)
            throw IoError{f.unit, f.path, std::string("cannot create the file: ") + std::strerror(errno)};
        const std::string name = t.name.substr(t.name.rfind('/') + 1);
        for (const Replaced& r : replaced)
            if (r.dev == ds.st_dev && r.ino == ds.st_ino && r.name == name)
                throw IoError{f.unit, f.path,
                              "cannot replace the file: it leads to the same file as " + r.by->path +
                                  ", which the run also writes"};
        replaced.push_back({ds.st_dev, ds.st_ino, name, &f});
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
