// The working directory of a run: the output folders are checked before
// anything is read, one run number holds a lock in a directory while it
// runs, and a run whose last production blocks would go unsaved says so.
#include "control/rundir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "input/readin.hpp"
#include "support/example_state.hpp"
#include "support/mark.hpp"
#include "support/stop.hpp"
#include "support/subprocess.hpp"
#include "support/child.hpp"
#include "support/workdir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Workdir;

TEST(RunDirectory, OutputFoldersAreCheckedFirst) {
    struct Case {
        const char* what;
        const char* dir;
        int how;  // 0: missing, 1: a plain file, 2: read-only, 3: marked append-only
        const char* line;
    };
    const Case cases[] = {
        {"no res/", "res", 0, "channel: unit 50, file res/: cannot create a file in this directory: No such file or directory"},
        {"wid is a file", "wid", 1, "channel: unit 60, file wid/: cannot create a file in this directory: Not a directory"},
        {"no dat/", "dat", 0, "channel: unit 31, file dat/: cannot create a file in this directory: No such file or directory"},
        {"no conf/", "conf", 0, "channel: unit 33, file conf/: cannot create a file in this directory: No such file or directory"},
        {"read-only conf/", "conf", 2, "channel: unit 33, file conf/: cannot create a file in this directory: Permission denied"},
        // A file could be made there but never removed: no probe is made.
        {"append-only res/", "res", 3,
         "channel: unit 50, file res/: cannot create a file in this directory: it is marked append-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workdir wd;
        const std::string dir = wd.path(c.dir);
        std::optional<testsupport::Mark> mark;
        if (c.how == 2) {
            // Tried as an ordinary user (the superuser may write anywhere),
            // who may enter the directory and write the folders checked first.
            // The directory is opened to others last, only to be passed
            // through, so that no other user can put a link in the way of
            // the changes made here.
            chmod(dir.c_str(), 0555);
            fs::permissions(wd.path("dat"), fs::perms::all);
            fs::permissions(wd.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        } else if (c.how == 3) {
            mark.emplace(dir, FS_APPEND_FL);
            if (!mark->set()) {
                std::printf("skipped: %s (the mark cannot be set here)\n", c.what);
                continue;
            }
        } else {
            fs::remove_all(dir);
            if (c.how == 1) std::ofstream(dir) << "a file\n";
        }
        // The diagnostic, and whether anything was read or printed before.
        auto st = chan::make_state();
        const auto run = [&] {
            auto o = wd.program(*st);
            return (o.io_error ? o.io_line : "(no input/output failure)") +
                   (o.log.empty() && st->spec.nspec == 0 ? "" : " (after reading input)");
        };
        // In a child with a time bound, so that a marked folder is cleared
        // by this process whatever becomes of the run.
        const std::optional<std::string> line =
            c.how == 2 ? testsupport::as_ordinary_user(wd.path(), run) : testsupport::bounded(run);
        if (!line) {
            std::printf("skipped: %s (this process cannot run as an ordinary user in %s)\n", c.what,
                        wd.path().c_str());
            continue;
        }
        EXPECT_EQ(*line, c.line);
        // Nothing was written before, and no probe is left.
        if (fs::is_directory(wd.path("dat"))) {
            EXPECT_TRUE(fs::is_empty(wd.path("dat")));
        }
        if (fs::is_directory(dir)) {
            EXPECT_TRUE(fs::is_empty(dir));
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

// The lock is kept in a file at its own name. Through a symbolic link it
// would be made anywhere (a file outside the run's folders) or held on a
// file the run replaces, the configuration file say, and a second run of the
// number would find no lock: a link there is refused and left as it is.
TEST(RunDirectory, TheLockIsNeverTakenThroughALink) {
    for (const char* target : {"../elsewhere/lock", "c.019"}) {
        SCOPED_TRACE(target);
        Workdir wd;
        fs::create_directories(wd.path("elsewhere"));
        fs::create_symlink(target, wd.path("conf/lock.019"));
        auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 60.0);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err,
                  "channel: unit 33, file conf/lock.019: cannot lock the file: it is a symbolic link, not a regular "
                  "file\n");
        EXPECT_EQ(fs::read_symlink(wd.path("conf/lock.019")), target);
        EXPECT_TRUE(fs::is_empty(wd.path("elsewhere")));
        EXPECT_FALSE(fs::exists(wd.path("conf/c.019")));
    }
}

// Makes a node that is not a regular file at path, in the test's own
// directory: a named pipe ("fifo"), or a character device with the numbers
// of the null ("null") or zero ("zero") device. System nodes are never
// used. Returns false when this process may not make a device node; a named
// pipe can always be made.
bool make_node(const std::string& kind, const std::string& path) {
    if (kind == "fifo") {
        EXPECT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
        return true;
    }
    const dev_t dev = kind == "null" ? makedev(1, 3) : makedev(1, 5);
    return mknod(path.c_str(), S_IFCHR | 0666, dev) == 0;
}

TEST(RunDirectory, NoWaitOnANamedPipeOrDeviceInAFilesPlace) {
    // Opened for reading, a named pipe waits for a writer and a device may
    // deliver lines without end: the run would hang at its lock or its first
    // input file without a word. The runs go in a child with a time bound,
    // so that a hang fails the test.
    const struct {
        const char* file;
        const char* node;  // the kind of node made
        const char* at;    // where it is made: the file's place, or
        const char* link;  // elsewhere, with a symbolic link to it in the file's place
        const char* line;
    } cases[] = {
        {"conf/lock.019", "fifo", "conf/lock.019", nullptr,
         "channel: unit 33, file conf/lock.019: cannot lock the file: not a regular file"},
        // The lock is taken only on a file at its own name, never through a
        // link.
        {"conf/lock.019", "fifo", "pipe", "../pipe",
         "channel: unit 33, file conf/lock.019: cannot lock the file: it is a symbolic link, not a regular file"},
        {"conf/lock.019", "null", "null", "../null",
         "channel: unit 33, file conf/lock.019: cannot lock the file: it is a symbolic link, not a regular file"},
        {"in/in-simulation.dat", "fifo", "in/in-simulation.dat", nullptr,
         "channel: unit 22, file in/in-simulation.dat: cannot open the file: not a regular file"},
        {"in/in-ions.dat", "zero", "zero", "../zero",
         "channel: unit 21, file in/in-ions.dat: cannot open the file: not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.node);
        Workdir wd;
        fs::remove(wd.path(c.file));
        if (!make_node(c.node, wd.path(c.at))) {
            std::printf("skipped: no device node can be made here\n");
            continue;
        }
        // On a file system mounted nodev (as a container's temporary folder
        // often is) a device node can be made but not opened: the run would
        // be refused for that, not for what the case is about.
        if (const int fd = open(wd.path(c.at).c_str(), O_RDONLY | O_NONBLOCK); fd >= 0) {
            close(fd);
        } else {
            std::printf("skipped: a device node made here cannot be opened (a file system mounted nodev)\n");
            continue;
        }
        if (c.link) fs::create_symlink(c.link, wd.path(c.file));
        auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 30.0);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, std::string(c.line) + "\n");
        EXPECT_FALSE(fs::exists(wd.path("conf/c.019")));
    }
}

// Every name the blocks will write is checked once the input is read, before
// the first block: a result file that could not be written would otherwise
// stop the run only at its first save, after all the blocks before it, and a
// node that is not a regular file in a result's place would be destroyed.
TEST(RunDirectory, AnOutputThatCannotBeWrittenStopsBeforeTheFirstBlock) {
    const struct {
        const char* what;
        const char* name;  // the output name
        const char* node;  // a node made in the test directory (see make_node); or nothing
        const char* link;  // the name is a symbolic link to this; or it is the node itself
        const char* line;  // the diagnostic; "@" stands for the name's directory
    } cases[] = {
        {"summary linked into a missing folder", "res/o.019", nullptr, "../gone/o.019",
         "channel: unit 50, file res/o.019: cannot create the file: No such file or directory"},
        {"Widom file linked into a missing folder", "wid/bchs-1-Cl.019", nullptr, "../gone/bchs",
         "channel: unit 61, file wid/bchs-1-Cl.019: cannot create the file: No such file or directory"},
        {"profile linked to a named pipe", "res/gz-Na.019", "fifo", "../fifo",
         "channel: unit 51, file res/gz-Na.019: cannot replace the file: it leads to res/../fifo, which is not a "
         "regular file"},
        {"a named pipe at the summary's name", "res/o.019", "fifo", nullptr,
         "channel: unit 50, file res/o.019: cannot replace the file: not a regular file"},
        {"summary linked to a device", "res/o.019", "null", "../null",
         "channel: unit 50, file res/o.019: cannot replace the file: it leads to res/../null, which is not a "
         "regular file"},
        {"a named pipe at the configuration file's name", "conf/c.019", "fifo", nullptr,
         "channel: unit 33, file conf/c.019: cannot replace the file: not a regular file"},
        {"a profile linked to the summary", "res/gz-Na.019", nullptr, "o.019",
         "channel: unit 51, file res/gz-Na.019: cannot replace the file: it leads to the same file as res/o.019, "
         "which the run also writes"},
        {"the summary linked to the lock file", "res/o.019", nullptr, "../conf/lock.019",
         "channel: unit 50, file res/o.019: cannot replace the file: it leads to conf/lock.019, which the run holds"},
        {"the summary linked to a table of the input stage", "res/o.019", nullptr, "../dat/vjz.dat",
         "channel: unit 50, file res/o.019: cannot replace the file: it leads to the same file as dat/vjz.dat, "
         "which the run also writes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workdir wd;
        wd.set_run(1, 0, 1);
        wd.set_line("in/in-simulation.dat", 10, "   1   nwtry");
        std::string node;
        if (c.node) {
            node = c.link ? wd.path(c.node) : wd.path(c.name);
            if (!make_node(c.node, node)) {
                std::printf("skipped: no device node can be made here\n");
                continue;
            }
        }
        if (c.link) fs::create_symlink(c.link, wd.path(c.name));
        const fs::file_type type = c.node ? fs::symlink_status(node).type() : fs::file_type::none;
        auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 60.0);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, std::string(c.line) + "\n");
        // The log ends with the input stage's last line: no block ran.
        const std::string last = " ===============================================\n";
        ASSERT_GE(r.out.size(), last.size());
        EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
        if (std::string(c.name) != "conf/c.019") {
            EXPECT_FALSE(fs::exists(wd.path("conf/c.019")));
        }
        if (c.node) {
            EXPECT_EQ(fs::symlink_status(node).type(), type);
        }
        if (c.link) {
            EXPECT_TRUE(fs::is_symlink(wd.path(c.name)));
        }
        for (const auto& e : fs::recursive_directory_iterator(wd.path()))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// Runs channel-019 in wd from a bash script: `setup` first (with $$ the
// process id the program will have), then the program with its log in
// log.019 and its standard error in err.019, or, with `piped`, its log
// through a pipe into log.019.
testsupport::RunResult run_script(const Workdir& wd, const std::string& setup, bool piped = false) {
    const std::string script = wd.path("run.sh"), program = testsupport::deliverable("019");
    std::ofstream(script) << "#!/bin/bash\nset -o pipefail\n"
                          << setup << "\n"
                          << (piped ? "'" + program + "' 2> err.019 | cat > log.019\n"
                                    : "exec '" + program + "' > log.019 2> err.019\n");
    fs::permissions(script, fs::perms::owner_all);
    return testsupport::run_program(script, wd.path(), 60.0);
}

// The run's log and error file are often files of the working directory.
// An output name that leads to one of them, through /dev/stdout or
// /dev/stderr, a descriptor of the process table or a plain link, would
// replace it with a result file: the log up to then would be lost and the
// rest would go into a removed file, in a run that ends as if all were well.
TEST(RunDirectory, AnOutputLeadingToTheRunsOwnLogOrErrorFileStopsBeforeTheFirstBlock) {
    const struct {
        const char* setup;
        bool piped;
        const char* line;
    } cases[] = {
        {"ln -s /dev/stdout res/o.019", false,
         "channel: unit 50, file res/o.019: cannot replace the file: it leads to the standard output of the run"},
        {"ln -s /dev/stderr wid/bgeom.dat", false,
         "channel: unit 60, file wid/bgeom.dat: cannot replace the file: it leads to the standard error of the run"},
        {"ln -s /proc/$$/fd/1 res/o.019", false,
         "channel: unit 50, file res/o.019: cannot replace the file: it leads to the standard output of the run"},
        {"ln -s ../log.019 res/gz-Na.019", false,
         "channel: unit 51, file res/gz-Na.019: cannot replace the file: it leads to the standard output of the run"},
        {"ln -s /dev/stdout res/o.019", true,
         "channel: unit 50, file res/o.019: cannot replace the file: it leads to the standard output of the run"},
        {"ln -s /dev/stdout dat/chemp-eq.dat", false,
         "channel: unit 31, file dat/chemp-eq.dat: cannot replace the file: it leads to the standard output of the "
         "run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setup) + (c.piped ? ", the log through a pipe" : ""));
        Workdir wd;
        wd.set_run(1, 0, 1);
        wd.set_line("in/in-simulation.dat", 10, "   1   nwtry");
        const auto r = run_script(wd, c.setup, c.piped);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(testsupport::read_text(wd.path("err.019")), std::string(c.line) + "\n");
        // The log is the run's own, as far as it went, and no block ran.
        const std::string log = testsupport::read_text(wd.path("log.019"));
        EXPECT_EQ(log.rfind("  Start MC for calcium channel\n", 0), 0u) << log.substr(0, 200);
        EXPECT_EQ(log.find("Start equilibration"), std::string::npos);
        EXPECT_FALSE(fs::exists(wd.path("conf/c.019")));
        const std::string link = std::string(c.setup).substr(std::string(c.setup).rfind(' ') + 1);
        EXPECT_TRUE(fs::is_symlink(wd.path(link)));
    }
}

// Before anything is read, each output folder is probed by making a file in
// it. The probe's name cannot be foreseen, and it is made exclusively: a
// link planted where a probe of a foreseeable name would go is never
// followed (it would truncate the file it leads to), and a named pipe is
// never opened (the run would wait for a reader without end).
// Links and named pipes at the folder probe's former name, .probe.<pid>.tmp,
// which anyone could foresee. The probe is now the writer's own temporary
// file, whose name no one can foresee; that it is never opened when taken
// is held by the tests of the writer's temporary names.
TEST(RunDirectory, TheFolderProbeNeverOpensAPlantedName) {
    for (const bool pipes_in_results : {false, true}) {
        SCOPED_TRACE(pipes_in_results ? "named pipes in res/ and wid/" : "named pipes in dat/ and conf/");
        Workdir wd;
        wd.set_run(1, 0, 1);
        wd.set_line("in/in-simulation.dat", 10, "   1   nwtry");
        std::ofstream(wd.path("victim")) << "kept\n";
        const char* linked = pipes_in_results ? "dat conf" : "res wid";
        const char* piped = pipes_in_results ? "res wid" : "dat conf";
        std::string setup = std::string("for d in ") + linked + "; do ln -s \"$PWD/victim\" $d/.probe.$$.tmp; done\n" +
                            "for d in " + piped + "; do mkfifo $d/.probe.$$.tmp; done";
        const auto r = run_script(wd, setup);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(testsupport::read_text(wd.path("err.019")), "");
        EXPECT_EQ(testsupport::read_text(wd.path("victim")), "kept\n");
        EXPECT_TRUE(fs::exists(wd.path("res/o.019")));
        // The planted nodes are as they were.
        int links = 0, fifos = 0;
        for (const char* d : {"dat", "conf", "res", "wid"})
            for (const auto& e : fs::directory_iterator(wd.path(d))) {
                const std::string n = e.path().filename().string();
                if (n.rfind(".probe.", 0) != 0) continue;
                links += e.is_symlink();
                fifos += fs::symlink_status(e.path()).type() == fs::file_type::fifo;
            }
        EXPECT_EQ(links, 2);
        EXPECT_EQ(fifos, 2);
    }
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
