// Output files replace their earlier text only as a whole: the new text goes
// to a temporary file that takes the name when it is complete. A failure or
// a stop while it is written leaves the earlier file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/mark.hpp"
#include "support/redirect.hpp"
#include "support/tmpdir.hpp"
#include "support/child.hpp"
#include "textio/io.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::read_text;

// A file name as long as the test's temporary folder takes (the usual
// limit of Linux file systems).
const std::string kLongest(255, 'x');
const std::string kLongestInStore = "store/" + kLongest;

// No temporary or probe file is left anywhere under dir.
void expect_no_temp_files(const std::string& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// What the writer and the check before the first block say of the output
// name `name`: the diagnostics, or empty texts when the file is written.
struct Verdicts {
    std::string writer, check;
};

// Each in a child process with a time bound: a fault that opened a named
// pipe in the file's place would wait for a reader without end.
Verdicts verdicts(const std::string& name) {
    const auto said = [](const std::function<void()>& f) {
        return testsupport::bounded([&] {
            try {
                f();
            } catch (const textio::IoError& e) {
                return e.what;
            }
            return std::string();
        });
    };
    return {said([&] {
                textio::OutFile f(50, name);
                f.line("text");
                f.close();
            }),
            said([&] { textio::check_outputs({{50, name}}); })};
}

// The names in a directory, hidden ones included.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

// A file-size limit and an ignored SIGXFSZ for this process while it lives:
// a write beyond the limit fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ign, &old_xfsz_);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        sigaction(SIGXFSZ, &old_xfsz_, nullptr);
    }

private:
    rlimit old_{};
    struct sigaction old_xfsz_ {};
};

TEST(OutFile, ReplacesTheFileWholeWhenClosed) {
    testsupport::TempDir d;
    const std::string path = d.path() + "/o.019";
    std::ofstream(path) << "old text\n";
    for (auto sync : {textio::OutFile::Sync::none, textio::OutFile::Sync::data}) {
        textio::OutFile f(50, path, sync);
        f.line("new");
        // Until the file is closed, readers see the earlier text.
        EXPECT_EQ(read_text(path), "old text\n");
        EXPECT_EQ(f.temp_path().rfind(d.path() + "/.o.019.", 0), 0u) << f.temp_path();
        f.line("text");
        f.close();
        EXPECT_EQ(read_text(path), "new\ntext\n");
        EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"o.019"});
        std::ofstream(path) << "old text\n";
    }
}

TEST(OutFile, AFileLeftUnfinishedLeavesTheEarlierOne) {
    // A stop or an I/O failure elsewhere unwinds while the file is open.
    testsupport::TempDir d;
    const std::string path = d.path() + "/c.019";
    std::ofstream(path) << "last good configuration\n";
    try {
        textio::OutFile f(33, path, textio::OutFile::Sync::data);
        for (int k = 0; k < 10000; ++k) f.line("   1.00000000000000        2.00000000000000        3.00000000000000     ");
        textio::stop("a stop half way");
    } catch (const textio::Stop&) {
    }
    EXPECT_EQ(read_text(path), "last good configuration\n");
    EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"c.019"});
}

TEST(OutFile, AFullDiskLeavesTheEarlierFile) {
    // The limit is reached half way through the text, while it is written
    // (the buffer fills) or when it is flushed at the close.
    for (const int lines : {2000, 40}) {
        SCOPED_TRACE(lines);
        testsupport::TempDir d;
        const std::string path = d.path() + "/gz-Na.019";
        const std::string old(3000, 'x');
        std::ofstream(path) << old << "\n";
        const std::string row(72, '1');
        std::optional<textio::IoError> failure;
        {
            // Nothing else is written while the limit holds.
            FileSizeLimit limit(static_cast<rlim_t>(lines * (row.size() + 1) / 2));
            try {
                textio::OutFile f(51, path);
                for (int k = 0; k < lines; ++k) f.line(row);
                f.close();
            } catch (const textio::IoError& e) {
                failure = e;
            }
        }
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->unit, 51);
        EXPECT_EQ(failure->file, path);
        EXPECT_EQ(failure->what, "write failed: File too large");
        EXPECT_EQ(read_text(path), old + "\n");
        EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"gz-Na.019"});
    }
}

TEST(OutFile, TheReplacedFileKeepsItsModeAndItsLinks) {
    testsupport::TempDir d;
    const std::string path = d.path() + "/o.019";
    std::ofstream(path) << "old text\n";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A result file reached through a symbolic link: the link stays, its
    // target gets the new text.
    fs::create_directories(d.path() + "/store");
    std::ofstream(d.path() + "/store/gz-Na.019") << "old text\n";
    fs::create_symlink("store/gz-Na.019", d.path() + "/gz-Na.019");
    for (const std::string& name : {path, d.path() + "/gz-Na.019"}) {
        textio::OutFile f(51, name);
        f.line("new text");
        f.close();
    }
    EXPECT_EQ(read_text(path), "new text\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(fs::is_symlink(d.path() + "/gz-Na.019"));
    EXPECT_EQ(read_text(d.path() + "/store/gz-Na.019"), "new text\n");
    EXPECT_EQ(names_in(d.path() + "/store"), std::vector<std::string>{"gz-Na.019"});
}

TEST(OutFile, ALinkIsWrittenThroughWhetherItsTargetExistsOrNot) {
    // res/o.019 is a symbolic link (set up, say, before the first run to put
    // the results elsewhere). Each link's text is relative to the directory
    // the link is in; "@" stands for the test directory.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, link text
        const char* target;   // the file that gets the text
        bool exists;          // the target holds an earlier text
        const char* failure;  // or the diagnostic
    } cases[] = {
        {"dangling", {{"res/o.019", "../o.txt"}}, "o.txt", false, nullptr},
        {"dangling, absolute", {{"res/o.019", "@/store/o.txt"}}, "store/o.txt", false, nullptr},
        {"a dangling chain", {{"res/o.019", "../store/o.019"}, {"store/o.019", "deep/o.txt"}}, "store/deep/o.txt", false,
         nullptr},
        {"a live chain", {{"res/o.019", "../store/o.019"}, {"store/o.019", "deep/o.txt"}}, "store/deep/o.txt", true,
         nullptr},
        {"no directory for the target", {{"res/o.019", "../gone/o.txt"}}, nullptr, false,
         "cannot create the file: No such file or directory"},
        {"a loop", {{"res/o.019", "../store/o.019"}, {"store/o.019", "../res/o.019"}}, nullptr, false,
         "cannot create the file: Too many levels of symbolic links"},
        // The temporary name, some 30 characters longer, is cut to fit.
        {"a target name as long as the folder takes", {{"res/o.019", "../store/" + kLongest}},
         kLongestInStore.c_str(), true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir d;
        fs::create_directories(d.path() + "/res");
        fs::create_directories(d.path() + "/store/deep");
        for (auto [name, text] : c.links) {
            if (text[0] == '@') text = d.path() + text.substr(1);
            fs::create_symlink(text, d.path() + "/" + name);
        }
        const std::string path = d.path() + "/res/o.019";
        const std::string target = c.target ? d.path() + "/" + c.target : std::string();
        if (c.exists) std::ofstream(target) << "old text\n";
        std::string what;
        try {
            textio::OutFile f(50, path);
            // The temporary file is made beside the target, so that the
            // rename stays within its file system.
            const fs::path temp = f.temp_path();
            EXPECT_TRUE(fs::equivalent(temp.parent_path(), fs::path(target).parent_path())) << temp;
            // A hidden name: the target's name, cut where the whole would
            // exceed the folder's limit, the process id and a random part.
            const std::string tn = temp.filename().string(), tail = "." + std::to_string(getpid()) + "-";
            const std::size_t kept = tn.size() - 1 - tail.size() - 16 - 4;
            EXPECT_LE(tn.size(), kLongest.size()) << temp;
            EXPECT_EQ(fs::path(target).filename().string().rfind(tn.substr(1, kept), 0), 0u) << temp;
            EXPECT_EQ(tn.compare(1 + kept, tail.size(), tail), 0) << temp;
            EXPECT_GE(kept, 1u) << temp;
            f.line("new text");
            f.close();
        } catch (const textio::IoError& e) {
            EXPECT_EQ(e.unit, 50);
            EXPECT_EQ(e.file, path);
            what = e.what;
        }
        EXPECT_EQ(what, c.failure ? c.failure : "");
        if (c.target) {
            EXPECT_EQ(read_text(target), "new text\n");
        }
        // The links stay links, and no temporary file is left.
        for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(d.path() + "/" + link.first)) << link.first;
        for (const auto& e : fs::recursive_directory_iterator(d.path()))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// A path close to the system's limit on paths (4095 bytes): the temporary
// name, some 30 bytes longer than the file's, is cut to fit where the file's
// own name leaves room, and where it leaves none the writer and the check
// before the first block both refuse the name.
TEST(OutFile, APathNearTheSystemsLimit) {
    const struct {
        std::size_t name;  // length of the file's own name; the path is 4090 bytes long
        const char* failure;
    } cases[] = {{200, nullptr}, {1, "cannot create the file: File name too long"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir d;
        constexpr std::size_t kPath = 4090;
        std::string dir = d.path();
        while (dir.size() + 1 + c.name < kPath) {
            dir += "/" + std::string(std::min<std::size_t>(200, kPath - dir.size() - 2 - c.name), 'd');
            ASSERT_TRUE(fs::create_directory(dir));
        }
        const std::string path = dir + "/" + std::string(c.name, 'o');
        ASSERT_EQ(path.size(), kPath);
        const Verdicts v = verdicts(path);
        EXPECT_EQ(v.writer, c.failure ? c.failure : "");
        EXPECT_EQ(v.check, c.failure ? c.failure : "");
        EXPECT_EQ(fs::exists(path), c.failure == nullptr);
        expect_no_temp_files(d.path());
    }
}

// The temporary file of a write, and the probe of a folder, are made only
// where nothing is: a link planted at the name is not followed (it would
// truncate or fill the file it leads to), a named pipe is not opened (the
// run would wait for a reader without end), a file there is left as it is;
// the next name is taken. The names are made here to meet what is planted.
TEST(OutFile, ATemporaryNameAlreadyTakenIsNeverOpened) {
    const struct {
        const char* what;
        std::function<void(const std::string& at, const std::string& victim)> plant;
        fs::file_type type;
    } cases[] = {
        {"a link to another file", [](const std::string& at, const std::string& v) { fs::create_symlink(v, at); },
         fs::file_type::symlink},
        {"a dangling link",
         [](const std::string& at, const std::string& v) { fs::create_symlink(v + ".new", at); },
         fs::file_type::symlink},
        {"a named pipe", [](const std::string& at, const std::string&) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); },
         fs::file_type::fifo},
        {"a file", [](const std::string& at, const std::string&) { std::ofstream(at) << "kept\n"; },
         fs::file_type::regular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir d;
        const std::string victim = d.path() + "/victim", taken = d.path() + "/.o.019.taken.tmp";
        std::ofstream(victim) << "kept\n";
        c.plant(taken, victim);
        const std::string temp = testsupport::bounded([&] {
            int calls = 0;
            std::string name;
            const int fd = textio::create_temp(d.path() + "/o.019", name, [&](const std::string&) {
                return ++calls == 1 ? taken : d.path() + "/.o.019.free.tmp";
            });
            if (fd < 0) return std::string("(failed: ") + std::strerror(errno) + ")";
            close(fd);
            return name;
        });
        EXPECT_EQ(temp, d.path() + "/.o.019.free.tmp");
        EXPECT_EQ(read_text(victim), "kept\n");
        EXPECT_FALSE(fs::exists(victim + ".new"));
        EXPECT_EQ(fs::symlink_status(taken).type(), c.type);
        if (c.type == fs::file_type::regular) {
            EXPECT_EQ(read_text(taken), "kept\n");
        }
    }
}

TEST(OutFile, AFileThatMayNotBeWrittenIsNotReplaced) {
    testsupport::TempDir d;
    const std::string path = d.path() + "/o.019";
    std::ofstream(path) << "kept\n";
    fs::permissions(path, fs::perms::owner_read);
    // Opened to all only once this process has written there, so that no
    // other user can put a link in the way of its writes.
    fs::permissions(d.path(), fs::perms::all);
    const auto what = testsupport::as_ordinary_user(d.path(), [&] {
        try {
            textio::OutFile f(50, path);
        } catch (const textio::IoError& e) {
            return e.what;
        }
        return std::string("(opened)");
    });
    if (!what) GTEST_SKIP() << "this process cannot run a check as an ordinary user in " << d.path();
    EXPECT_EQ(*what, "cannot create the file: Permission denied");
    EXPECT_EQ(read_text(path), "kept\n");
}

TEST(OutFile, FailuresToCreateOrReplace) {
    testsupport::TempDir d;
    fs::create_directories(d.path() + "/res/o.019");  // a directory where the file should go
    const struct {
        std::string path;
        const char* what;
    } cases[] = {
        {d.path() + "/wid/bgeom.dat", "cannot create the file: No such file or directory"},
        {d.path() + "/res/o.019", "cannot replace the file: not a regular file"},
        {d.path() + std::string("/res/a\0b", 8), "cannot create the file: its name holds a zero character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string what;
        try {
            textio::OutFile f(50, c.path);
            f.line("text");
            f.close();
        } catch (const textio::IoError& e) {
            EXPECT_EQ(e.file, c.path);
            what = e.what;
        }
        EXPECT_EQ(what, c.what);
    }
    // No temporary file is left behind.
    EXPECT_EQ(names_in(d.path() + "/res"), std::vector<std::string>{"o.019"});
    EXPECT_TRUE(fs::is_empty(d.path() + "/res/o.019"));
}

// Nodes that are not regular files, made in the test's own directory: a
// named pipe, a character device (only where this process may make one; the
// numbers are those of the null device, but the node is the test's own), a
// socket and a directory. make returns false when the node cannot be made
// here.
struct Node {
    const char* kind;
    std::function<bool(const std::string&)> make;
    fs::file_type type;
};

std::vector<Node> special_nodes() {
    return {
        {"a named pipe", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, fs::file_type::fifo},
        {"a character device",
         [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         fs::file_type::character},
        {"a socket",
         [](const std::string& p) {
             sockaddr_un a{};
             if (p.size() >= sizeof a.sun_path) return false;
             a.sun_family = AF_UNIX;
             std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             if (fd < 0) return false;
             const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
             close(fd);
             return ok;
         },
         fs::file_type::socket},
        {"a directory", [](const std::string& p) { return fs::create_directory(p); }, fs::file_type::directory},
    };
}

// Renaming a new file over such a node would destroy it, wherever the link
// to it leads (run as root, a link to the null device would replace the
// machine's own). The writer and the check before the first block both refuse
// it with the same diagnostic and leave the node as it was.
TEST(OutFile, NeverReplacesANodeThatIsNotARegularFile) {
    for (const Node& n : special_nodes()) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(n.kind) + (linked ? ", reached through a link" : ", at the name itself"));
            testsupport::TempDir d;
            fs::create_directories(d.path() + "/res");
            const std::string name = d.path() + "/res/o.019";
            const std::string node = linked ? d.path() + "/node" : name;
            if (!n.make(node)) {
                std::printf("skipped: %s cannot be made here\n", n.kind);
                continue;
            }
            if (linked) fs::create_symlink("../node", name);
            const std::string want = linked ? "cannot replace the file: it leads to " + d.path() +
                                                  "/res/../node, which is not a regular file"
                                            : "cannot replace the file: not a regular file";
            const Verdicts v = verdicts(name);
            EXPECT_EQ(v.writer, want);
            EXPECT_EQ(v.check, want);
            EXPECT_EQ(fs::symlink_status(node).type(), n.type);
            if (linked) {
                EXPECT_TRUE(fs::is_symlink(name));
            }
            expect_no_temp_files(d.path());
        }
    }
}

// The run's log goes to standard output and its warnings to standard error,
// mostly into files of the working directory. An output name that leads to
// one of them (through /dev/stdout, a descriptor of the process table, or a
// plain link to the log file) would replace it: the log written so far would
// be lost and the rest would go into a removed file.
TEST(OutFile, NeverReplacesTheRunsOwnStandardOutputOrError) {
    const std::string out = "cannot replace the file: it leads to the standard output of the run";
    const std::string err = "cannot replace the file: it leads to the standard error of the run";
    const std::string pid = std::to_string(getpid());
    enum class To { log, pipe, device };
    const struct {
        const char* what;
        int fd;            // the descriptor pointed at the log file, a pipe or a device
        To to;
        std::string link;  // the text of the link at res/o.019; "=" makes it a hard link of the log
        std::string want;  // "@" stands for the test directory
    } cases[] = {
        {"a link to the log file", 1, To::log, "../log", out},
        {"/dev/stdout", 1, To::log, "/dev/stdout", out},
        {"/dev/fd/1", 1, To::log, "/dev/fd/1", out},
        {"the process table", 1, To::log, "/proc/" + pid + "/fd/1", out},
        {"/dev/stderr", 2, To::log, "/dev/stderr", err},
        {"a hard link of the log file", 1, To::log, "=", out},
        {"/dev/stdout, a pipe", 1, To::pipe, "/dev/stdout", out},
        {"/dev/stderr, a pipe", 2, To::pipe, "/dev/stderr", err},
        // A device (a terminal, the null device) is refused by its own name.
        {"a link to the device of standard output", 1, To::device, "../null",
         "cannot replace the file: it leads to @/res/../null, which is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir d;
        fs::create_directories(d.path() + "/res");
        const std::string log = d.path() + "/log", name = d.path() + "/res/o.019";
        std::ofstream(log) << "the log so far\n";
        if (c.link == "=") {
            fs::create_hard_link(log, name);
        } else {
            fs::create_symlink(c.link, name);
        }
        int ends[2] = {-1, -1};
        if (c.to == To::pipe) {
            ASSERT_EQ(pipe(ends), 0);
        } else if (c.to == To::log) {
            ends[1] = open(log.c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(ends[1], 0);
        } else {
            // The test's own node, with the numbers of the null device.
            const std::string node = d.path() + "/null";
            if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
                (ends[1] = open(node.c_str(), O_WRONLY)) < 0) {
                std::printf("skipped: %s (no device node can be made and opened here)\n", c.what);
                continue;
            }
        }
        Verdicts v;
        {
            const testsupport::Redirect r(c.fd, ends[1]);
            v = verdicts(name);
        }
        for (int e : ends)
            if (e >= 0) close(e);
        std::string want = c.want;
        if (const std::size_t at = want.find('@'); at != std::string::npos) want.replace(at, 1, d.path());
        EXPECT_EQ(v.writer, want);
        EXPECT_EQ(v.check, want);
        EXPECT_EQ(read_text(log), "the log so far\n");
        EXPECT_EQ(fs::symlink_status(name).type(), c.link == "=" ? fs::file_type::regular : fs::file_type::symlink);
        expect_no_temp_files(d.path());
    }
    // Another open descriptor that is no file (a pipe) is refused by name.
    testsupport::TempDir d;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string name = d.path() + "/o.019";
    fs::create_symlink("/proc/" + pid + "/fd/" + std::to_string(ends[0]), name);
    const Verdicts v = verdicts(name);
    close(ends[0]);
    close(ends[1]);
    for (const std::string& what : {v.writer, v.check}) {
        EXPECT_EQ(what.rfind("cannot replace the file: it leads to pipe:[", 0), 0u) << what;
        const std::string tail = "], an open descriptor rather than a file";
        EXPECT_TRUE(what.size() > tail.size() && what.compare(what.size() - tail.size(), tail.size(), tail) == 0)
            << what;
    }
}

// Something put in the file's place while the text is written is kept: a
// named pipe, a link (which would be replaced, not written through), or the
// run's own log file. The look at close cannot cover the instant between
// itself and the rename.
TEST(OutFile, WhatIsPutInTheFilesPlaceWhileItIsWrittenIsKept) {
    const struct {
        const char* what;
        std::function<void(const std::string& path, const std::string& dir)> put;
        fs::file_type kept;
        const char* want;
    } cases[] = {
        {"a named pipe", [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
         fs::file_type::fifo, "cannot replace the file: not a regular file"},
        {"a link to a regular file",
         [](const std::string& p, const std::string& dir) {
             std::ofstream(dir + "/elsewhere") << "kept\n";
             fs::create_symlink("elsewhere", p);
         },
         fs::file_type::symlink, "cannot replace the file: a symbolic link was put in its place while it was written"},
        {"the log file", [](const std::string& p, const std::string& dir) { fs::rename(dir + "/log", p); },
         fs::file_type::regular, "cannot replace the file: it leads to the standard output of the run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir d;
        const std::string path = d.path() + "/gz-Na.019", log = d.path() + "/log";
        std::ofstream(path) << "old text\n";
        std::ofstream(log) << "the log so far\n";
        const int logfd = open(log.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(logfd, 0);
        std::string what;
        {
            // In a child with a time bound, as a named pipe is put in place.
            const testsupport::Redirect r(1, logfd);
            what = testsupport::bounded([&] {
                try {
                    textio::OutFile f(51, path);
                    f.line("new text");
                    fs::remove(path);
                    c.put(path, d.path());
                    f.close();
                } catch (const textio::IoError& e) {
                    return e.what;
                }
                return std::string();
            });
        }
        close(logfd);
        EXPECT_EQ(what, c.want);
        EXPECT_EQ(fs::symlink_status(path).type(), c.kept);
        if (c.kept == fs::file_type::regular) {
            EXPECT_EQ(read_text(path), "the log so far\n");
        }
        expect_no_temp_files(d.path());
    }
}

// The names under dir, links and hidden names included, with the text of
// each regular file: what a check that writes nothing must leave as it was.
std::vector<std::string> tree_of(const std::string& dir) {
    std::vector<std::string> t;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string line = e.path().string();
        if (e.is_symlink())
            line += " -> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            line += ": " + read_text(e.path().string());
        t.push_back(line);
    }
    std::sort(t.begin(), t.end());
    return t;
}

// The check of the output names before the first block: each name must lead
// to a regular file the run may replace, or to nothing in a directory where
// a file can be created, as a write would find. It writes nothing and leaves
// no probe behind. Permissions are tried as an ordinary user, which the
// superuser's checks become; a file of another user needs the superuser to
// make it.
TEST(CheckOutputs, RefusesWhatAWriteWouldFailOn) {
    // Who runs the check: this process; an ordinary user; an ordinary user
    // over files the superuser made; the superuser itself; the superuser of
    // a user namespace of its own, in which the owners of the files (the
    // test's user among them) are not mapped.
    enum class Who { anyone, ordinary_user, files_of_another_user, superuser, unmapped_superuser };
    const auto chmod_store = [](const std::string& t, fs::perms p) { fs::permissions(t + "/store", p); };
    // A file of the test's user in a sticky folder of the test's user, which
    // the ordinary user nobody may write but not replace.
    const auto sticky_store = [&](const std::string& t) {
        std::ofstream(t + "/store/o.txt") << "kept\n";
        fs::permissions(t + "/store/o.txt",
                        fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
        chmod_store(t, fs::perms::all | fs::perms::sticky_bit);
        fs::create_symlink("../store/o.txt", t + "/res/o.019");
    };
    // The same, the file and the folder given to the user nobody.
    const auto sticky_store_of_nobody = [&](const std::string& t) {
        sticky_store(t);
        for (const char* p : {"/store", "/store/o.txt"})
            ASSERT_EQ(chown((t + p).c_str(), testsupport::kOrdinaryUser, testsupport::kOrdinaryUser), 0);
    };
    // The folder res made sticky and open to all, with a link there to a
    // file in store given to the user `owner`.
    const auto link_in_sticky_res = [](uid_t owner) {
        return [owner](const std::string& t) {
            fs::permissions(t + "/res", fs::perms::all | fs::perms::sticky_bit);
            fs::create_symlink("../store/o.txt", t + "/res/o.019");
            ASSERT_EQ(lchown((t + "/res/o.019").c_str(), owner, owner), 0);
        };
    };
    const char* const sticky_refusal =
        "cannot replace the file: it belongs to another user and its folder @/res/../store is sticky: only the owner "
        "of the file or of the folder may replace it";
    const struct {
        const char* what;
        std::function<void(const std::string&)> setup;  // given the test directory
        std::string name;                               // relative to it
        const char* failure;                            // or nullptr; "@" stands for the test directory
        Who who;
    } cases[] = {
        {"a new file", [](const std::string&) {}, "res/o.019", nullptr, Who::anyone},
        {"an earlier result", [](const std::string& t) { std::ofstream(t + "/res/o.019") << "old\n"; }, "res/o.019",
         nullptr, Who::anyone},
        {"a dangling link into a folder",
         [](const std::string& t) { fs::create_symlink("../store/o.txt", t + "/res/o.019"); }, "res/o.019", nullptr,
         Who::anyone},
        {"a link into a missing folder",
         [](const std::string& t) { fs::create_symlink("../gone/o.txt", t + "/res/o.019"); }, "res/o.019",
         "cannot create the file: No such file or directory", Who::anyone},
        {"a folder that is missing", [](const std::string&) {}, "gone/o.019",
         "cannot create the file: No such file or directory", Who::anyone},
        {"a name as long as the folder takes",
         [](const std::string& t) { fs::create_symlink("../" + kLongestInStore, t + "/res/o.019"); }, "res/o.019",
         nullptr, Who::anyone},
        {"a name longer than the folder takes",
         [](const std::string& t) { fs::create_symlink("../" + kLongestInStore + "x", t + "/res/o.019"); },
         "res/o.019", "cannot create the file: File name too long", Who::anyone},
        {"a file that may not be written",
         [](const std::string& t) {
             std::ofstream(t + "/res/o.019") << "kept\n";
             fs::permissions(t + "/res/o.019", fs::perms::owner_read);
         },
         "res/o.019", "cannot create the file: Permission denied", Who::ordinary_user},
        {"a link into a folder that may not be written",
         [&](const std::string& t) {
             chmod_store(t, fs::perms::all & ~(fs::perms::owner_write | fs::perms::group_write |
                                               fs::perms::others_write));
             fs::create_symlink("../store/o.txt", t + "/res/o.019");
         },
         "res/o.019", "cannot create the file: Permission denied", Who::ordinary_user},
        {"a writable file in a folder that may not be written",
         [&](const std::string& t) {
             std::ofstream(t + "/store/o.txt") << "kept\n";
             fs::permissions(t + "/store/o.txt", fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                                     ~fs::perms::others_exec);
             chmod_store(t, fs::perms::all & ~(fs::perms::owner_write | fs::perms::group_write |
                                               fs::perms::others_write));
             fs::create_symlink("../store/o.txt", t + "/res/o.019");
         },
         "res/o.019",
         "cannot replace the file: its folder @/res/../store must be writable, as the new text is written beside the "
         "file and renamed over it: Permission denied",
         Who::ordinary_user},
        {"a file of another user in a sticky folder", sticky_store, "res/o.019", sticky_refusal,
         Who::files_of_another_user},
        // The superuser may replace any file there; in a user namespace only
        // one whose owner is mapped, and an owner that is not mapped does not
        // pass for the run itself either.
        {"a file of another user in a sticky folder, as the superuser", sticky_store_of_nobody, "res/o.019", nullptr,
         Who::superuser},
        {"a file in a sticky folder, in a user namespace where no owner is mapped", sticky_store, "res/o.019",
         sticky_refusal, Who::unmapped_superuser},
        // A link in a sticky folder open to all is followed only when it is
        // the runner's own or the folder owner's, as the system's own lookup
        // guards such folders against links planted for others.
        {"another user's link in a sticky folder open to all", link_in_sticky_res(testsupport::kOrdinaryUser),
         "res/o.019",
         "cannot replace the file: the symbolic link @/res/o.019 belongs to another user and its folder @/res is "
         "sticky and open to all: such a link is not followed",
         Who::superuser},
        {"the folder owner's link in a sticky folder open to all, as another user", link_in_sticky_res(0),
         "res/o.019", nullptr, Who::files_of_another_user},
        {"the user's own link in a sticky folder open to all", link_in_sticky_res(testsupport::kOrdinaryUser),
         "res/o.019", nullptr, Who::files_of_another_user},
        {"the user's own file in a sticky folder",
         [&](const std::string& t) {
             std::ofstream(t + "/store/o.txt") << "kept\n";
             ASSERT_EQ(chown((t + "/store/o.txt").c_str(), testsupport::kOrdinaryUser, testsupport::kOrdinaryUser), 0);
             chmod_store(t, fs::perms::all | fs::perms::sticky_bit);
             fs::create_symlink("../store/o.txt", t + "/res/o.019");
         },
         "res/o.019", nullptr, Who::files_of_another_user},
    };
    // Files of another user need a superuser that may give files away: not
    // one of a user namespace in which only itself is mapped.
    const bool give_away = [] {
        testsupport::TempDir t;
        const std::string f = t.path() + "/f";
        std::ofstream(f) << "";
        return geteuid() == 0 && chown(f.c_str(), testsupport::kOrdinaryUser, testsupport::kOrdinaryUser) == 0;
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.who == Who::files_of_another_user || c.who == Who::superuser) && !give_away) {
            std::printf("skipped: %s (only a superuser that may give files away can make files of another user)\n",
                        c.what);
            continue;
        }
        // The test folder stays closed to others while this process writes
        // there, and is then opened only to be passed through, so that no
        // other user can put a link in the way of its writes.
        testsupport::TempDir d;
        for (const char* sub : {"/res", "/store"}) {
            fs::create_directories(d.path() + sub);
            fs::permissions(d.path() + sub, fs::perms::all);
        }
        c.setup(d.path());
        fs::permissions(d.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        const std::string name = d.path() + "/" + c.name;
        const std::vector<std::string> before = tree_of(d.path());
        const auto check = [&] {
            try {
                // A second name in the same folder is checked with the first.
                textio::check_outputs({{51, d.path() + "/res/h.019"}, {50, name}});
            } catch (const textio::IoError& e) {
                return std::to_string(e.unit) + " " + e.file + ": " + e.what;
            }
            return std::string();
        };
        std::optional<std::string> what;
        if (c.who == Who::anyone || c.who == Who::superuser)
            what = check();
        else if (c.who == Who::unmapped_superuser)
            what = testsupport::in_new_user_namespace(check);
        else
            what = testsupport::as_ordinary_user(d.path(), check);
        if (!what) {
            std::printf("skipped: %s (this process cannot run the check %s)\n", c.what,
                        c.who == Who::unmapped_superuser ? "in a user namespace of its own"
                                                         : ("as an ordinary user in " + d.path()).c_str());
            continue;
        }
        std::string want;
        if (c.failure) {
            want = std::string("50 ") + name + ": " + c.failure;
            for (std::size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, d.path());
        }
        EXPECT_EQ(*what, want);
        // Nothing was written: no probe, no result, dangling links still dangle.
        EXPECT_EQ(tree_of(d.path()), before);
        fs::permissions(d.path() + "/store", fs::perms::all);
    }
}

// Two names of one run that lead to one file: the later write would replace
// the earlier one. Each directory entry is replaced on its own, so a hard
// link of another output (a second entry of one file) is no such case.
TEST(CheckOutputs, TwoNamesThatLeadToOneFileAreRefused) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> setup;
        const char* first;
        const char* second;
        bool refused;
    } cases[] = {
        {"a link to the other name", [](const std::string& t) { fs::create_symlink("o.019", t + "/res/gz-Na.019"); },
         "res/o.019", "res/gz-Na.019", true},
        {"the same name spelt otherwise", [](const std::string&) {}, "res/o.019", "res/./o.019", true},
        {"through a linked folder", [](const std::string& t) { fs::create_symlink("res", t + "/alt"); }, "res/o.019",
         "alt/o.019", true},
        {"two links to one file not yet made",
         [](const std::string& t) {
             fs::create_symlink("../store/o.txt", t + "/res/o.019");
             fs::create_symlink("../store/o.txt", t + "/res/gz-Na.019");
         },
         "res/o.019", "res/gz-Na.019", true},
        {"a hard link of the other name",
         [](const std::string& t) {
             std::ofstream(t + "/res/o.019") << "old\n";
             fs::create_hard_link(t + "/res/o.019", t + "/res/gz-Na.019");
         },
         "res/o.019", "res/gz-Na.019", false},
        {"a link to the lock file, which the run holds",
         [](const std::string& t) { fs::create_symlink("../conf/lock.019", t + "/res/gz-Na.019"); }, "res/o.019",
         "res/gz-Na.019", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir d;
        fs::create_directories(d.path() + "/res");
        fs::create_directories(d.path() + "/store");
        fs::create_directories(d.path() + "/conf");
        const std::string lock = d.path() + "/conf/lock.019";
        std::ofstream(lock) << "";
        c.setup(d.path());
        const std::string first = d.path() + "/" + c.first, second = d.path() + "/" + c.second;
        std::string what;
        try {
            textio::check_outputs({{50, first}, {51, second}, {60, d.path() + "/res/h.019"}}, {lock});
        } catch (const textio::IoError& e) {
            EXPECT_EQ(e.unit, 51);
            EXPECT_EQ(e.file, second);
            what = e.what;
        }
        const bool to_lock = std::string(c.what).find("lock") != std::string::npos;
        EXPECT_EQ(what, !c.refused ? ""
                        : to_lock  ? "cannot replace the file: it leads to " + lock + ", which the run holds"
                                   : "cannot replace the file: it leads to the same file as " + first +
                                        ", which the run also writes");
        EXPECT_EQ(read_text(lock), "");
        expect_no_temp_files(d.path());
    }
}

// A file the file system marks append-only or immutable cannot be renamed
// over, whatever its permissions, and a folder so marked lets no name be
// removed from it: a temporary file made there would stay. The writer and
// the check refuse both by their mark, make no temporary file, and the file
// keeps its text. The file's flags, read where the status query reports no
// marks, name the same mark. Only where the marks can be set here.
TEST(CheckOutputs, AFileOrFolderMarkedAppendOnlyOrImmutableIsRefused) {
    const struct {
        int flag;
        bool folder;
        const char* want;  // "@" stands for the folder
    } cases[] = {
        {FS_APPEND_FL, false, "cannot replace the file: it is marked append-only"},
        {FS_IMMUTABLE_FL, false, "cannot replace the file: it is marked immutable"},
        {FS_APPEND_FL, true, "cannot create the file: its folder @ is marked append-only"},
        {FS_IMMUTABLE_FL, true, "cannot create the file: its folder @ is marked immutable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        testsupport::TempDir d;
        const std::string folder = d.path() + "/res", path = folder + "/gz-Na.019";
        fs::create_directories(folder);
        std::ofstream(path) << "kept\n";
        Verdicts v;
        {
            const std::string marked = c.folder ? folder : path;
            EXPECT_EQ(textio::mark_from_flags(marked), "");
            const testsupport::Mark mark(marked, c.flag);
            if (!mark.set()) {
                std::printf("skipped: %s (the mark cannot be set here)\n", c.want);
                continue;
            }
            v = verdicts(path);
            EXPECT_EQ(textio::mark_from_flags(marked), c.flag == FS_APPEND_FL ? "append-only" : "immutable");
        }
        std::string want = c.want;
        if (const std::size_t at = want.find('@'); at != std::string::npos) want.replace(at, 1, folder);
        EXPECT_EQ(v.writer, want);
        EXPECT_EQ(v.check, want);
        EXPECT_EQ(read_text(path), "kept\n");
        expect_no_temp_files(d.path());
    }
}

// A file mounted over another (as containers mount single files) cannot be
// renamed over: the check and the writer refuse it, and it keeps its text.
// In a child with a mount namespace of its own, so that the mount ends with
// it; only where this process may make one.
TEST(CheckOutputs, AFileThatIsAMountPointIsRefused) {
    testsupport::TempDir d;
    const std::string path = d.path() + "/o.019", source = d.path() + "/mounted";
    std::ofstream(path) << "old\n";
    std::ofstream(source) << "mounted\n";
    const auto own_mounts = [] {
        return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    };
    const std::optional<std::string> what = testsupport::in_child(own_mounts, [&] {
        if (mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return std::string("no mount");
        const Verdicts v = verdicts(path);
        return v.writer + " | " + v.check + " | " + read_text(path);
    });
    if (!what || *what == "no mount") {
        std::printf("skipped: this process cannot mount a file in a mount namespace of its own\n");
        return;
    }
    EXPECT_EQ(*what,
              "cannot replace the file: it is a mount point | cannot replace the file: it is a mount point | "
              "mounted\n");
    EXPECT_EQ(read_text(path), "old\n");
    expect_no_temp_files(d.path());
}

// A diagnostic is one line, also when a name in it comes from the text of a
// link, which may hold any character but '/' and the zero character: each
// control character shows as a backslash and three octal digits.
TEST(OutFile, ADiagnosticStaysOneLine) {
    testsupport::TempDir d;
    ASSERT_EQ(mkfifo((d.path() + "/fi\nfo\t").c_str(), 0644), 0);
    fs::create_symlink("fi\nfo\t", d.path() + "/o.019");
    std::string line;
    try {
        textio::check_outputs({{50, d.path() + "/o.019"}});
    } catch (const textio::IoError& e) {
        line = e.line();
    }
    EXPECT_EQ(line, "channel: unit 50, file " + d.path() + "/o.019: cannot replace the file: it leads to " + d.path() +
                        "/fi\\012fo\\011, which is not a regular file");
}

}  // namespace
