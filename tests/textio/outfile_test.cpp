// Output files replace their earlier text only as a whole: the new text goes
// to a temporary file that takes the name when it is complete. A failure or
// a stop while it is written leaves the earlier file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <fstream>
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
        {d.path() + "/res/o.019", "cannot replace the file: Is a directory"},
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

}  // namespace
