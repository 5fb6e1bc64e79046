// Output files replace their earlier text only as a whole: the new text goes
// to a temporary file that takes the name when it is complete. A failure or
// a stop while it is written leaves the earlier file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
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

#include "support/tmpdir.hpp"
#include "textio/io.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::read_text;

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
            EXPECT_EQ(temp.filename().string().rfind(".o.", 0), 0u) << temp;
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

TEST(OutFile, AFileThatMayNotBeWrittenIsNotReplaced) {
    // The superuser may write any file.
    if (geteuid() == 0) GTEST_SKIP() << "run as the superuser";
    testsupport::TempDir d;
    const std::string path = d.path() + "/o.019";
    std::ofstream(path) << "kept\n";
    fs::permissions(path, fs::perms::owner_read);
    std::string what;
    try {
        textio::OutFile f(50, path);
    } catch (const textio::IoError& e) {
        what = e.what;
    }
    EXPECT_EQ(what, "cannot create the file: Permission denied");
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

// No temporary or probe file is left anywhere under dir.
void expect_no_temp_files(const std::string& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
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
            std::string by_writer, by_check;
            try {
                textio::OutFile f(50, name);
                f.line("text");
                f.close();
            } catch (const textio::IoError& e) {
                EXPECT_EQ(e.file, name);
                by_writer = e.what;
            }
            try {
                textio::check_outputs({{50, name}});
            } catch (const textio::IoError& e) {
                EXPECT_EQ(e.file, name);
                by_check = e.what;
            }
            EXPECT_EQ(by_writer, want);
            EXPECT_EQ(by_check, want);
            EXPECT_EQ(fs::symlink_status(node).type(), n.type);
            if (linked) {
                EXPECT_TRUE(fs::is_symlink(name));
            }
            expect_no_temp_files(d.path());
        }
    }
}

// A node put in the file's place while it is being written is not replaced
// either: the file is refused when it is closed.
TEST(OutFile, ANodeSwappedInWhileTheFileIsWrittenIsKept) {
    testsupport::TempDir d;
    const std::string path = d.path() + "/gz-Na.019";
    std::ofstream(path) << "old text\n";
    std::string what;
    try {
        textio::OutFile f(51, path);
        f.line("new text");
        fs::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        f.close();
    } catch (const textio::IoError& e) {
        what = e.what;
    }
    EXPECT_EQ(what, "cannot replace the file: not a regular file");
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::fifo);
    expect_no_temp_files(d.path());
}

// The check of the output names before the first block: each name must lead
// to a regular file that may be written, or to nothing in a directory where
// a file can be created. It writes nothing and leaves no probe behind.
TEST(CheckOutputs, RefusesWhatAWriteWouldFailOn) {
    const bool root = geteuid() == 0;
    const struct {
        const char* what;
        std::function<void(const std::string&)> setup;  // given the test directory
        const char* name;                               // relative to it
        const char* failure;                            // or nullptr
        bool as_user;                                   // only meaningful when not root
    } cases[] = {
        {"a new file", [](const std::string&) {}, "res/o.019", nullptr, false},
        {"an earlier result", [](const std::string& t) { std::ofstream(t + "/res/o.019") << "old\n"; }, "res/o.019",
         nullptr, false},
        {"a dangling link into a folder",
         [](const std::string& t) { fs::create_symlink("../store/o.txt", t + "/res/o.019"); }, "res/o.019", nullptr,
         false},
        {"a link into a missing folder",
         [](const std::string& t) { fs::create_symlink("../gone/o.txt", t + "/res/o.019"); }, "res/o.019",
         "cannot create the file: No such file or directory", false},
        {"a folder that is missing", [](const std::string&) {}, "gone/o.019",
         "cannot create the file: No such file or directory", false},
        {"a file that may not be written",
         [](const std::string& t) {
             std::ofstream(t + "/res/o.019") << "kept\n";
             fs::permissions(t + "/res/o.019", fs::perms::owner_read);
         },
         "res/o.019", "cannot create the file: Permission denied", true},
        {"a link into a folder that may not be written",
         [](const std::string& t) {
             fs::permissions(t + "/store", fs::perms::owner_read | fs::perms::owner_exec);
             fs::create_symlink("../store/o.txt", t + "/res/o.019");
         },
         "res/o.019", "cannot create the file: Permission denied", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.as_user && root) continue;  // the superuser may write anything
        testsupport::TempDir d;
        fs::create_directories(d.path() + "/res");
        fs::create_directories(d.path() + "/store");
        c.setup(d.path());
        const std::string name = d.path() + "/" + c.name;
        std::string what;
        try {
            // A second name in the same folder is checked with the first.
            textio::check_outputs({{51, d.path() + "/res/h.019"}, {50, name}});
        } catch (const textio::IoError& e) {
            EXPECT_EQ(e.unit, 50);
            EXPECT_EQ(e.file, name);
            what = e.what;
        }
        EXPECT_EQ(what, c.failure ? c.failure : "");
        fs::permissions(d.path() + "/store", fs::perms::owner_all);
        // Nothing was written: no probe, no result, dangling links still dangle.
        expect_no_temp_files(d.path());
        EXPECT_FALSE(fs::exists(d.path() + "/res/h.019"));
        EXPECT_FALSE(fs::exists(d.path() + "/store/o.txt"));
    }
}

}  // namespace
