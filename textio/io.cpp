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

namespace {

// `text` with each control character (a line break, say, in a name taken
// from the text of a link) shown as a backslash and three octal digits, as
// directory listings show them, so that a diagnostic stays one line.
std::string one_line(const std::string& text) {
    std::string shown;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 32 && b != 127) {
            shown += ch;
            continue;
        }
        char oct[5];
        std::snprintf(oct, sizeof oct, "\\%03o", static_cast<unsigned>(b));
        shown += oct;
    }
    return shown;
}

}  // namespace

std::string IoError::line() const {
    return one_line("channel: unit " + std::to_string(unit) + ", file " + file + ": " + what);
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
// so that the whole fits the directory's name limit and the system's path
// limit: every name that fits there can be written.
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
    // Room for the name within the folder's limit on names and the system's
    // limit on paths (PATH_MAX counts the closing zero).
    const long fixed = 1 + static_cast<long>(tail.size());
    const long room = std::min(name_limit(path) - fixed, PATH_MAX - 1 - static_cast<long>(base) - fixed);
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
// there: `descriptor` is set to that text. So does a link that another user
// has put in a sticky folder open to all, such as /tmp, unless that user
// owns the folder: the system's own lookup does not follow such a link
// where it guards against links planted for others, and neither does the
// run; `stranger` is set to the link's name. Returns 0, or the error of a
// link that cannot be read or ELOOP for a chain too long (a loop).
int follow_links(std::string& name, std::string& descriptor, std::string& stranger) {
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        struct stat folder {};
        if (::stat(directory_of(name).c_str(), &folder) == 0 &&
            (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && st.st_uid != ::geteuid() &&
            st.st_uid != folder.st_uid) {
            stranger = name;
            return 0;
        }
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
// written there so far, and the rest would go on into a removed file. Only a
// regular file, a pipe or a socket is looked at: a device (a terminal, the
// null device) is refused as no regular file, by its own name.
const char* standard_stream(const struct stat& st) {
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) return nullptr;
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

// The mark the file system keeps on the file or folder `name` that forbids
// renaming over it or removing from it: "immutable" or "append-only", or an
// empty text. The status query reports the marks on most file systems; where
// it does not, they are read from the file's flags. Where neither tells,
// nothing is known and the rename itself decides.
std::string mark_of(const std::string& name) {
    struct statx sx {};
    if (::statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0) return std::string();
    constexpr std::uint64_t kMarks = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    if ((sx.stx_attributes_mask & kMarks) != kMarks) {
        if (!S_ISREG(sx.stx_mode) && !S_ISDIR(sx.stx_mode)) return std::string();
        return mark_from_flags(name);
    }
    const auto marked = [&](std::uint64_t attr) { return (sx.stx_attributes & attr) != 0; };
    if (marked(STATX_ATTR_IMMUTABLE)) return "immutable";
    if (marked(STATX_ATTR_APPEND)) return "append-only";
    return std::string();
}

// Whether the file `name` is the root of a mount (a file mounted over
// another, as containers do with single files): nothing can be renamed over
// it. Where the system does not tell, it is taken as no mount point.
bool mount_root(const std::string& name) {
    struct statx sx {};
    return ::statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) == 0 &&
           (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Whether the id `id`, as this process sees it, stands for an id of the
// system in the process's user namespace (`map`: /proc/self/uid_map or
// gid_map, lines "first-inside first-outside count"). An id of the system
// with none there is seen as the overflow id, which can also be a real id:
// an unmapped owner must not pass for the run itself. Without the map (no
// /proc), every id is taken as mapped.
bool mapped(const char* map, unsigned id) {
    std::FILE* f = std::fopen(map, "re");
    if (!f) return true;
    bool found = false;
    unsigned long long first = 0, outside = 0, count = 0;
    while (!found && std::fscanf(f, "%llu %llu %llu", &first, &outside, &count) == 3)
        found = id >= first && id - first < count;
    std::fclose(f);
    return found;
}

// Whether this process may remove or replace the file `st` in a sticky
// directory owned by `dir_uid`: as the owner of the file or of the folder,
// or with the capability to act as any file's owner, which holds only for a
// file whose owner and group are mapped in the process's user namespace.
bool may_unlink_in_sticky(const struct stat& st, uid_t dir_uid) {
    const uid_t me = ::geteuid();
    const bool me_mapped = mapped("/proc/self/uid_map", me);
    if (me_mapped && (st.st_uid == me || dir_uid == me)) return true;
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &head, data) != 0) return false;
    const bool fowner = (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
    return fowner && mapped("/proc/self/uid_map", st.st_uid) && mapped("/proc/self/gid_map", st.st_gid);
}

// The file that writing into `path` creates or replaces: through symbolic
// links their last target, as the system's own writes would go, also when
// that target does not exist yet (the links then keep pointing at the new
// file). Throws the I/O diagnostic of `unit` when that file cannot be
// replaced: a name with a zero character, a broken chain of links, a link
// another user put in a sticky folder open to all, a name that leads to the
// run's own standard output or error or to another open descriptor, a file
// that exists and is not a regular file, or one whose replacement the system
// would refuse (marks, a mount point, a sticky folder, no write permission).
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
    std::string descriptor, stranger;
    if (const int err = follow_links(t.name, descriptor, stranger))
        throw refuse(std::string("cannot create the file: ") + std::strerror(err));
    if (!descriptor.empty())
        throw refuse("cannot replace the file: it leads to " + descriptor + ", an open descriptor rather than a file");
    if (!stranger.empty())
        throw refuse("cannot replace the file: the symbolic link " + stranger +
                     " belongs to another user and its folder " + directory_of(stranger) +
                     " is sticky and open to all: such a link is not followed");
    if (::stat(t.name.c_str(), &t.st) == 0)
        t.exists = true;
    else if (errno != ENOENT)
        throw refuse(std::string("cannot create the file: ") + std::strerror(errno));
    if (!t.exists) return t;
    if (!S_ISREG(t.st.st_mode)) throw refuse(not_regular_target(path, t.name));
    if (const char* stream = standard_stream(t.st))
        throw refuse(std::string("cannot replace the file: it leads to ") + stream);
    if (const std::string mark = mark_of(t.name); !mark.empty())
        throw refuse("cannot replace the file: it is marked " + mark);
    if (mount_root(t.name)) throw refuse("cannot replace the file: it is a mount point");
    // In a sticky folder (as /tmp is) only the owner of a file or of the
    // folder may rename over the file, whatever its permissions say.
    struct stat folder {};
    const std::string dir = directory_of(t.name);
    if (::stat(dir.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
        !may_unlink_in_sticky(t.st, folder.st_uid))
        throw refuse("cannot replace the file: it belongs to another user and its folder " + dir +
                     " is sticky: only the owner of the file or of the folder may replace it");
    if (::access(t.name.c_str(), W_OK) != 0)
        throw refuse(std::string("cannot create the file: ") + std::strerror(errno));
    return t;
}

// A folder whose mark forbids removing a name from it: a temporary file made
// there could be renamed over nothing and removed never. Refused before one
// is made.
void refuse_marked_folder(int unit, const std::string& path, const std::string& target) {
    const std::string dir = directory_of(target);
    if (const std::string mark = mark_of(dir); !mark.empty())
        throw IoError{unit, path, "cannot create the file: its folder " + dir + " is marked " + mark};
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

int create_temp(const std::string& target, std::string& temp, const TempNamer& namer) {
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kTempAttempts; ++attempt) {
        temp = namer ? namer(target) : temp_name(target);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    return fd;
}

OutFile::OutFile(int unit, std::string path, Sync sync)
    : unit_(unit), path_(std::move(path)), sync_(sync), f_(nullptr) {
    // An existing file keeps its permissions.
    const Target t = output_target(unit_, path_);
    target_ = t.name;
    refuse_marked_folder(unit_, path_, target_);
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

namespace {

// Makes and removes the temporary file the writer would make for `target`:
// 0, or the error that kept it from working.
int probe_temp(const std::string& target) {
    std::string temp;
    const int fd = create_temp(target, temp);
    if (fd < 0) return errno;
    ::close(fd);
    return ::unlink(temp.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::string probe_directory(const std::string& dir) {
    if (const std::string mark = mark_of(dir); !mark.empty()) return "it is marked " + mark;
    const int err = probe_temp(dir + "/probe");
    return err == 0 ? std::string() : std::strerror(err);
}

std::string mark_from_flags(const std::string& name) {
    // Opened only to read its flags: without following a link, without
    // waiting on a named pipe put in its place, and asked nothing unless it
    // is a regular file or a folder (other nodes give the request their own
    // meanings).
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::string();
    struct stat st {};
    int flags = 0;
    const bool read = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) &&
                      ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    if (!read) return std::string();
    if ((flags & FS_IMMUTABLE_FL) != 0) return "immutable";
    if ((flags & FS_APPEND_FL) != 0) return "append-only";
    return std::string();
}

void check_outputs(const std::vector<OutputName>& files, const std::vector<std::string>& held) {
    // The file each name replaces, or a file of the run none may replace:
    // its directory (as device and inode, which no spelling of the path can
    // hide) and its name there.
    struct Entry {
        dev_t dev;
        ino_t ino;
        std::string name;
    };
    const auto entry_of = [](const std::string& target, Entry& e) {
        struct stat ds {};
        if (::stat(directory_of(target).c_str(), &ds) != 0) return errno;
        e = {ds.st_dev, ds.st_ino, target.substr(target.rfind('/') + 1)};
        return 0;
    };
    const auto same = [](const Entry& a, const Entry& b) { return a.dev == b.dev && a.ino == b.ino && a.name == b.name; };
    std::vector<std::pair<Entry, std::string>> kept;
    for (const std::string& h : held)
        if (Entry e; entry_of(h, e) == 0) kept.push_back({e, h});
    std::vector<std::pair<Entry, const OutputName*>> replaced;
    for (const OutputName& f : files) {
        const Target t = output_target(f.unit, f.path);
        refuse_marked_folder(f.unit, f.path, t.name);
        // Each name's own temporary file, as long as the writer's will be.
        if (const int err = probe_temp(t.name)) throw IoError{f.unit, f.path, create_failure(t, err)};
        Entry e;
        if (const int err = entry_of(t.name, e))
            throw IoError{f.unit, f.path, std::string("cannot create the file: ") + std::strerror(err)};
        for (const auto& [k, name] : kept)
            if (same(k, e))
                throw IoError{f.unit, f.path, "cannot replace the file: it leads to " + name + ", which the run holds"};
        for (const auto& [r, by] : replaced)
            if (same(r, e))
                throw IoError{f.unit, f.path,
                              "cannot replace the file: it leads to the same file as " + by->path +
                                  ", which the run also writes"};
        replaced.push_back({e, &f});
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
