// The working directory of a run: the output folders are checked before
// anything is read, one run number holds a lock in a directory while it
// runs, and a run whose last production blocks would go unsaved says so.
#include "control/rundir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "input/readin.hpp"
#include "support/example_state.hpp"
#include "support/stop.hpp"
#include "support/subprocess.hpp"
#include "support/workdir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Workdir;

TEST(RunDirectory, OutputFoldersAreCheckedFirst) {
    struct Case {
        const char* what;
        const char* dir;
        int how;  // 0: missing, 1: a plain file, 2: read-only
        const char* line;
    };
    const Case cases[] = {
        {"no res/", "res", 0, "channel: unit 50, file res/: cannot create a file in this directory: No such file or directory"},
        {"wid is a file", "wid", 1, "channel: unit 60, file wid/: cannot create a file in this directory: Not a directory"},
        {"no dat/", "dat", 0, "channel: unit 31, file dat/: cannot create a file in this directory: No such file or directory"},
        {"no conf/", "conf", 0, "channel: unit 33, file conf/: cannot create a file in this directory: No such file or directory"},
        {"read-only conf/", "conf", 2, "channel: unit 33, file conf/: cannot create a file in this directory: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The superuser may write into a read-only directory.
        if (c.how == 2 && geteuid() == 0) continue;
        Workdir wd;
        const std::string dir = wd.path(c.dir);
        if (c.how == 2) {
            chmod(dir.c_str(), 0555);
        } else {
            fs::remove_all(dir);
            if (c.how == 1) std::ofstream(dir) << "a file\n";
        }
        auto st = chan::make_state();
        auto o = wd.program(*st);
        if (c.how == 2) chmod(dir.c_str(), 0755);
        ASSERT_TRUE(o.io_error);
        EXPECT_EQ(o.io_line, c.line);
        // Nothing was read, printed or written before.
        EXPECT_EQ(o.log, "");
        EXPECT_EQ(st->spec.nspec, 0);
        if (fs::is_directory(wd.path("dat"))) {
            EXPECT_TRUE(fs::is_empty(wd.path("dat")));
        }
    }
}

TEST(RunDirectory, OneRunPerRunNumberAndDirectory) {
    Workdir wd;
    wd.set_run(1, 0, 1);
    wd.set_line("in/in-simulation.dat", 10, "   1   nwtry");
    const std::string busy =
        "another run of run number 019 is running in this working directory (conf/lock.019 is locked)\n";
    {
        // This process holds the lock of run 19 in the directory.
        chan::Text<3> tag{};
        testsupport::set_text(tag, "019");
        std::optional<chan::RunLock> lock;
        testsupport::in_dir(wd.path(), [&] { lock.emplace(tag); });
        // A second lock of the same tag is refused, even in one process.
        testsupport::in_dir(wd.path(), [&] {
            EXPECT_EQ(testsupport::stop_message([&] { chan::RunLock again(tag); }), busy.substr(0, busy.size() - 1));
        });

        auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 60.0);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, busy);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(wd.path("conf/c.019")));

        // Another run number takes its own lock in the same directory.
        r = testsupport::run_program(testsupport::deliverable("031"), wd.path(), 60.0);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(fs::exists(wd.path("conf/c.031")));
    }
    // With the lock released, run 19 goes ahead; the lock file may stay.
    auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 60.0);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(wd.path("conf/c.019")));
}

TEST(RunDirectory, WarningOfUnsavedProductionBlocks) {
    const struct {
        int nprod, nprint;
        const char* warning;
    } cases[] = {
        {20, 5, ""},
        {0, 5, ""},
        {22, 5, "warning: the last 2 of nprod = 22 production blocks come after the last save (every nprint = 5 blocks) "
                 "and are not saved"},
        {3, 5, "warning: none of the nprod = 3 production blocks is saved (saves come every nprint = 5 blocks)"},
        {1, 2147483647,
         "warning: none of the nprod = 1 production blocks is saved (saves come every nprint = 2147483647 blocks)"},
    };
    for (const auto& c : cases) EXPECT_EQ(chan::unsaved_blocks_warning(c.nprod, c.nprint), c.warning);

    // The run warns on standard error before its first block, and goes on.
    Workdir wd;
    wd.set_run(3, 0, 2);
    wd.set_line("in/in-simulation.dat", 10, "   1   nwtry");
    auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 60.0);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, chan::unsaved_blocks_warning(3, 2) + "\n");
    EXPECT_NE(r.out.find("  End of simulation\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(wd.path("res/o.019")));
}

}  // namespace
