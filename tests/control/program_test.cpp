// The main program: its phases and log lines, the configuration writes and
// saves by block, the Widom pass interval, and whole runs of the
// deliverables (reproducible, tagged by their run number).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/stop.hpp"
#include "support/subprocess.hpp"
#include "support/workdir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Workdir;

// The log from " Start equilibration" on.
std::vector<std::string> tail_from_equilibration(const std::string& log) {
    std::vector<std::string> all = testsupport::log_lines(log), out;
    bool on = false;
    for (const std::string& l : all) {
        if (l == "  Start equilibration") on = true;
        if (on) out.push_back(l);
    }
    return out;
}

std::string first_line(const std::string& path) {
    std::string t = testsupport::read_text(path);
    return t.substr(0, t.find('\n'));
}

int files_in(const std::string& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
    return n;
}

TEST(Program, EquilibrationLinesAndConfigurationWrites) {
    Workdir wd;
    wd.set_run(0, 4, 2);
    auto st = chan::make_state();
    auto o = wd.program(*st);
    ASSERT_FALSE(o.stopped || o.io_error) << o.message << o.io_line;
    std::vector<std::string> want = {"  Start equilibration",           "           2  I am equilibrating",
                                     "           4  I am equilibrating", "  Start simulation",
                                     "  End of simulation"};
    EXPECT_EQ(tail_from_equilibration(o.log), want);
    EXPECT_EQ(first_line(wd.path("conf/c.019")), "           4           4");
    EXPECT_EQ(files_in(wd.path("res")), 0);
}

TEST(Program, NoBlocksAndLongPrintInterval) {
    {
        Workdir wd;
        wd.set_run(0, 0, 1);
        auto st = chan::make_state();
        auto o = wd.program(*st);
        std::vector<std::string> want = {"  Start equilibration", "  Start simulation", "  End of simulation"};
        EXPECT_EQ(tail_from_equilibration(o.log), want);
        EXPECT_EQ(first_line(wd.path("conf/c.019")), "           4           0");
    }
    {
        // nprint beyond both block counts: the configuration file of block 0
        // only, and no save.
        Workdir wd;
        wd.set_run(3, 2, 5);
        auto st = chan::make_state();
        auto o = wd.program(*st);
        EXPECT_EQ(tail_from_equilibration(o.log).size(), 3u);
        EXPECT_EQ(first_line(wd.path("conf/c.019")), "           4           0");
        EXPECT_EQ(files_in(wd.path("res")), 0);
        EXPECT_EQ(st->profl.nblk, 3.0);
        EXPECT_EQ(st->profl.nstep, 3000.0);
    }
}

TEST(Program, SavesAndWidomPassesByInterval) {
    struct Case {
        const char* nwint;
        double passes;  // per block
    };
    for (const Case& c : {Case{"300", 3.0}, Case{"1000", 1.0}, Case{"1001", 0.0}}) {
        Workdir wd;
        wd.set_run(2, 0, 2);
        wd.set_line("in/in-simulation.dat", 10, "   1   nwtry");
        wd.set_line("in/in-simulation.dat", 11, std::string("   ") + c.nwint + "   nwint");
        auto st = chan::make_state();
        auto o = wd.program(*st);
        ASSERT_FALSE(o.stopped || o.io_error) << o.message << o.io_line;
        EXPECT_EQ(st->widom.nwpass, 2.0 * c.passes) << c.nwint;
        EXPECT_EQ(st->bulk.nsav, 1);
        EXPECT_EQ(first_line(wd.path("conf/c.019")), "           4           2");
        EXPECT_TRUE(fs::exists(wd.path("wid/bawatt.019")));
        EXPECT_TRUE(fs::exists(wd.path("res/o.019")));
    }
}

// Every file under the run's output directories, with its content.
std::map<std::string, std::string> outputs(const Workdir& wd) {
    std::map<std::string, std::string> m;
    for (const char* d : {"dat", "conf", "res", "wid"})
        for (const auto& e : fs::directory_iterator(wd.path(d)))
            m[std::string(d) + "/" + e.path().filename().string()] = testsupport::read_text(e.path().string());
    return m;
}

TEST(Deliverables, ReproducibleAndTaggedByRunNumber) {
    std::map<std::string, std::string> first;
    std::string first_log;
    for (int round = 0; round < 2; ++round) {
        Workdir wd;
        wd.set_run(2, 1, 1);
        auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 120.0);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        auto files = outputs(wd);
        if (round == 0) {
            first = files;
            first_log = r.out;
            EXPECT_TRUE(files.count("conf/c.019"));
            EXPECT_TRUE(files.count("wid/bgeom.dat"));
        } else {
            EXPECT_EQ(r.out, first_log);
            ASSERT_EQ(files.size(), first.size());
            for (const auto& [name, text] : files) EXPECT_EQ(text, first[name]) << name;
        }
    }
    Workdir wd;
    wd.set_run(2, 1, 1);
    auto r = testsupport::run_program(testsupport::deliverable("006"), wd.path(), 120.0);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto files = outputs(wd);
    EXPECT_NE(r.out.find("  number of run = 006\n"), std::string::npos);
    EXPECT_TRUE(files.count("conf/c.006") && files.count("res/o.006") && files.count("wid/bawatt.006"));
    EXPECT_FALSE(files.count("conf/c.019"));
    // Another seed, another configuration; the same bin geometry.
    EXPECT_NE(files["conf/c.006"], first["conf/c.019"]);
    EXPECT_EQ(files["wid/bgeom.dat"], first["wid/bgeom.dat"]);
}

TEST(Deliverables, StopsEndWithStatusOneAndInputFailuresNonZero) {
    {
        Workdir wd;
        wd.edit("in/in-ions.dat", "\n 4\n", "\n 8\n");
        auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 60.0);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "nspec too large\n");
    }
    {
        Workdir wd;
        fs::remove(wd.path("in/in-geometry.dat"));
        auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 60.0);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "channel: unit 23, file in/in-geometry.dat: cannot open the file: No such file or directory\n");
    }
    {
        // Inconsistent salt chemical potentials: the message on standard
        // output, then a silent stop.
        Workdir wd;
        wd.edit("in/in-ions.dat", "0.100   -0.5512773732001712", "0.100   -0.6");
        auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 60.0);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(" Bummer! Salt. chem. pots of"), std::string::npos);
    }
}

}  // namespace
