// The main program: its phases and log lines, the configuration writes and
// saves by block, the Widom pass interval, and whole runs of the
// deliverables (reproducible, tagged by their run number).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sampling/sampling.hpp"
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
    for (const Case& c : {Case{"300", 3.0}, Case{"999", 1.0}, Case{"1000", 1.0}}) {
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

// The names checked before the first block are the files the saves write:
// with every output switch on and off, the result and Widom folders hold
// exactly the files that save_file_names lists, and nothing else.
TEST(Program, TheFilesOfASaveAreKnownBeforeTheFirstBlock) {
    for (const char* on : {"T", "F"}) {
        SCOPED_TRACE(std::string("maps, pair distributions and Widom files ") + on);
        Workdir wd;
        wd.set_run(1, 0, 1);
        wd.set_line("in/in-simulation.dat", 10, "   1   nwtry");
        for (int line : {7, 8, 12}) wd.set_line("in/in-simulation.dat", line, std::string("   ") + on);
        auto st = chan::make_state();
        auto o = wd.program(*st);
        ASSERT_FALSE(o.stopped || o.io_error) << o.message << o.io_line;
        std::vector<std::string> listed, written;
        for (const auto& n : chan::save_file_names(*st)) listed.push_back(n.path);
        for (const char* d : {"res", "wid"})
            for (const auto& e : fs::directory_iterator(wd.path(d)))
                written.push_back(std::string(d) + "/" + e.path().filename().string());
        std::sort(listed.begin(), listed.end());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(listed, written);
        EXPECT_NE(std::find(written.begin(), written.end(), "res/o.019"), written.end());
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

// The output files with the run tag of their names replaced by "<tag>".
std::map<std::string, std::string> untagged(const std::map<std::string, std::string>& files, const std::string& tag) {
    std::map<std::string, std::string> m;
    for (const auto& [name, text] : files) {
        std::string n = name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, "." + tag) == 0) n.replace(n.size() - 3, 3, "<tag>");
        m[n] = text;
    }
    return m;
}

// The log up to " Start simulation" (the input stage and equilibration),
// without the run-number line.
std::string log_before_production(const std::string& log) {
    std::string t = log.substr(0, log.find("  Start simulation\n"));
    const std::size_t at = t.find("  number of run = ");
    return t.erase(at, t.find('\n', at) - at);
}

TEST(Deliverables, ReproducibleAndDifferingOnlyInTagAndSeed) {
    struct Run {
        std::string log;
        std::map<std::string, std::string> files;  // untagged names
    };
    auto run = [](const std::string& tag) {
        Workdir wd;
        wd.set_run(1, 1, 1);
        auto r = testsupport::run_program(testsupport::deliverable(tag), wd.path(), 120.0);
        EXPECT_EQ(r.exit_code, 0) << tag << ": " << r.err;
        EXPECT_EQ(r.err, "") << tag;
        EXPECT_NE(r.out.find("  number of run = " + tag + "\n"), std::string::npos) << tag;
        return Run{r.out, untagged(outputs(wd), tag)};
    };
    std::map<std::string, Run> first;
    for (const std::string tag : {"019", "031", "006", "026"}) {
        SCOPED_TRACE(tag);
        Run a = run(tag), b = run(tag);
        // The same input and run number: byte-identical log and files.
        EXPECT_EQ(a.log, b.log);
        ASSERT_EQ(a.files.size(), b.files.size());
        for (const auto& [name, text] : a.files) EXPECT_EQ(text, b.files[name]) << name;
        // Every file that carries a run tag carries this one.
        EXPECT_TRUE(a.files.count("conf/c.<tag>") && a.files.count("res/o.<tag>") && a.files.count("wid/bawatt.<tag>"));
        for (const auto& f : a.files)
            EXPECT_TRUE(f.first.find("<tag>") != std::string::npos || f.first == "wid/bgeom.dat" ||
                        f.first.rfind("dat/", 0) == 0)
                << f.first;
        first[tag] = std::move(a);
    }
    // The four differ in tag and seed only: the same files, the same log
    // until the first result is printed, the same bin geometry, and
    // configurations of their own random streams.
    const Run& ref = first["019"];
    for (const std::string tag : {"031", "006", "026"}) {
        SCOPED_TRACE(tag);
        const Run& r = first[tag];
        EXPECT_EQ(log_before_production(r.log), log_before_production(ref.log));
        ASSERT_EQ(r.files.size(), ref.files.size());
        for (const auto& f : r.files) EXPECT_TRUE(ref.files.count(f.first)) << f.first;
        EXPECT_EQ(r.files.at("wid/bgeom.dat"), ref.files.at("wid/bgeom.dat"));
        EXPECT_NE(r.files.at("conf/c.<tag>"), ref.files.at("conf/c.<tag>"));
        EXPECT_NE(r.files.at("dat/vjz.dat"), ref.files.at("dat/vjz.dat"));
    }
    EXPECT_NE(first["031"].files.at("conf/c.<tag>"), first["026"].files.at("conf/c.<tag>"));
}

// Averages that overflow do not end the run. At 1 K the Boltzmann factors
// of the test insertions overflow: the run ends normally, its files hold
// Infinity as printed, and standard error holds, after the warning of the
// unsaved block, one warning naming the first such file. A chemical
// potential of minus infinity, of a free species that no salt holds, is no
// overflow: it stands in dat/chemp-eq.dat without a warning.
TEST(Deliverables, ResultsThatAreNotFiniteWarnOnce) {
    {
        Workdir wd;
        wd.set_run(3, 0, 2);
        wd.set_line("in/in-simulation.dat", 13, "   1.0            T [K]");
        auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 60.0);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err,
                  "warning: the last 1 of nprod = 3 production blocks come after the last save (every nprint = 2 "
                  "blocks) and are not saved\n"
                  "warning: wid/bchs-1-Cl.019 holds values that are not finite (average Boltzmann factor of the "
                  "insertion energy); the results of this run are not all finite\n");
        EXPECT_NE(testsupport::read_text(wd.path("wid/bchs-1-Cl.019")).find("                Infinity\n"),
                  std::string::npos);
        EXPECT_NE(r.out.find("  End of simulation\n"), std::string::npos);
    }
    {
        // The structural species and the anion alone, no salt, a cell of
        // given size; only displacements, no Widom sampling.
        Workdir wd;
        wd.edit("in/in-ions.dat", "\n 4\n", "\n 2\n");
        wd.edit("in/in-ions.dat", "   8   400  1.0   0.0   -0.5", "   8   400  1.0   0.0    0.5");
        wd.edit("in/in-simulation.dat", "   0.25  0.25  0.25  0.25     Na\n   0.25  0.25  0.25  0.25     Ca\n", "");
        wd.edit("in/in-simulation.dat", "   0.4   0.3   0.3", "   1.0   0.0   0.0");
        wd.edit("in/in-simulation.dat", "   T              lwidom", "   F              lwidom");
        wd.edit("in/in-geometry.dat", "   T   100 ", "   F   100 ");
        wd.set_run(1, 0, 1);
        auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 60.0);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("  chemp(Cl) =                -Infinity\n"), std::string::npos);
        EXPECT_EQ(testsupport::read_text(wd.path("dat/chemp-eq.dat")), "               -Infinity     Cl\n");
        EXPECT_TRUE(fs::exists(wd.path("res/o.019")));
    }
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
    // Stops that explain themselves in the log, in the input stage and
    // during the run: the log ends with their lines as before, and standard
    // error holds the one-line message.
    struct Edit {
        const char* file;
        const char* from;
        const char* to;
    };
    const struct {
        const char* what;
        std::vector<Edit> edits;
        const char* err;
        const char* log_tail;
    } logged[] = {
        {"inconsistent salt chemical potentials",
         {{"in/in-ions.dat", "0.100   -0.5512773732001712", "0.100   -0.6"}},
         "Bummer! Salt. chem. pots of 1 are -0.5512773732001712 and -0.6\n",
         "  Bummer! Salt. chem. pots of            1  are  -0.551277373200171     \n"
         " -0.600000000000000     \n"},
        {"forbidden permittivities",
         {{"in/in-geometry.dat", "   80.0   80.0   80.0   80.0", "   80.0   80.0   2.0   2.0"}},
         "epsch=epsv and epsv.ne.epsw: Change epsilons so that epsch.ne.epsw and epsv=epsw!\n",
         "  epsch=epsv and epsv.ne.epsw \n"
         "  Change epsilons so that \n"
         "         epsch.ne.epsw and epsv=epsw!\n"},
        // 399 Na ions (in a cell sized for 2000): the first single-ion
        // insertion of Na in the first equilibration block finds the list
        // full.
        {"full species list at a single-ion insertion",
         {{"in/in-ions.dat", "\n  96   200  0.5   0.1    1.0", "\n 399   200  0.5   0.1    1.0"},
          {"in/in-geometry.dat", "   T   100 ", "   T   2000"}},
         "Maximum number of ions in box (creat1): species 3 (Na) has 399 ions\n",
         "  Start equilibration\n"
         "           3         399\n"
         " Maximum number of ions in box (creat1)\n"},
    };
    for (const auto& c : logged) {
        SCOPED_TRACE(c.what);
        Workdir wd;
        for (const Edit& e : c.edits) wd.edit(e.file, e.from, e.to);
        auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 60.0);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.err);
        const std::string tail = c.log_tail;
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    }
}

}  // namespace
