// A run never leaves a cut file or loses its last good configuration: a full
// disk or a kill at any moment leaves every file with its earlier or its new
// complete text, and the configuration file it leaves starts a new run. Every
// configuration file a run writes is a start configuration the program
// accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control/wrcf.hpp"
#include "moves/moves.hpp"
#include "support/subprocess.hpp"
#include "support/workdir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Workdir;
using Files = std::map<std::string, std::string>;

// The files a run writes (relative path -> content), without the lock file
// and the start configuration; hidden (temporary) files apart.
struct Outputs {
    Files files;
    std::vector<std::string> hidden;
};

Outputs outputs(const Workdir& wd) {
    Outputs o;
    for (const char* d : {"dat", "conf", "res", "wid"})
        for (const auto& e : fs::directory_iterator(wd.path(d))) {
            const std::string name = e.path().filename().string();
            const std::string rel = std::string(d) + "/" + name;
            if (name[0] == '.')
                o.hidden.push_back(rel);
            else if (name.rfind("lock.", 0) != 0 && rel != "conf/c0")
                o.files[rel] = testsupport::read_text(e.path().string());
        }
    return o;
}

// The homogeneous example with b production blocks, each saved, and no
// equilibration, so that the block number of the configuration file tells
// which save came last; one test point per Widom cell.
void prepare(Workdir& wd, int nprod) {
    wd.set_run(nprod, 0, 1);
    wd.set_line("in/in-simulation.dat", 10, "   1   nwtry");
}

// The files of a complete run of nprod blocks.
Files complete_run(int nprod) {
    Workdir wd;
    prepare(wd, nprod);
    auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 120.0);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return outputs(wd).files;
}

// Starts a run of one block from the configuration file a run left, in the
// same directory.
void restart_from_what_is_left(Workdir& wd) {
    fs::copy_file(wd.path("conf/c.019"), wd.path("conf/c0"), fs::copy_options::overwrite_existing);
    prepare(wd, 1);
    wd.set_line("in/in-simulation.dat", 3, "   T   lrest");
    auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 120.0);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// A start from conf/c0 takes its ion counts from the file: the counts of
// the species file, and the anion count the neutrality fix makes of them,
// are replaced before anything counts or places ions by them. No free ions
// there (the fix then counts -4 anions against the oxygens' charge), or more
// cations than the anions' slots can balance (402 anions), give the same
// run to the last digit of every file, and nothing on standard error; the
// log shows the fix as it is made.
TEST(Restart, TheCountsOfTheSpeciesFileGiveWayToThoseOfConfC0) {
    Workdir first;
    prepare(first, 0);
    const auto made = testsupport::run_program(testsupport::deliverable("019"), first.path(), 120.0);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string cl = "  96   200  0.5   0.1   -1.0", na = "  96   200  0.5   0.1    1.0",
                      ca = "   2   200  0.5   0.1    2.0";
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> edits;  // of in/in-ions.dat
        std::vector<std::string> fix;                              // the log lines of the fix
        std::string echo;                                          // the species table's anion line
    } cases[] = {
        {"the example's counts", {}, {}, "  ion   2      96  -1.00      3.6200"},
        {"no free ions",
         {{cl, "   0" + cl.substr(4)}, {na, "   0" + na.substr(4)}, {ca, "   0" + ca.substr(4)}},
         {"  nchg =           -4  Cell is no neutral, I recompute N(Cl)", " Old N(Cl) =            0",
          " New N(Cl) =           -4"},
         "  ion   2      -4  -1.00      3.6200"},
        {"400 Na and 3 Ca",
         {{na, " 400" + na.substr(4)}, {ca, "   3" + ca.substr(4)}},
         {"  nchg =          402  Cell is no neutral, I recompute N(Cl)", " Old N(Cl) =           96",
          " New N(Cl) =          402"},
         "  ion   2     402  -1.00      3.6200"},
    };
    Files reference;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workdir wd;
        prepare(wd, 1);
        wd.set_line("in/in-simulation.dat", 3, "   T   lrest");
        for (const auto& [from, to] : c.edits) wd.edit("in/in-ions.dat", from, to);
        fs::copy_file(first.path("conf/c.019"), wd.path("conf/c0"));
        const auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), 120.0);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The fix is the last step before the echo of the parameters.
        const std::string fix = std::accumulate(c.fix.begin(), c.fix.end(), std::string(),
                                                [](const std::string& a, const std::string& l) { return a + l + "\n"; });
        const auto echo = r.out.find(" \n  SIMULATION PARAMETERS IN SI UNITS\n");
        ASSERT_NE(echo, std::string::npos);
        EXPECT_EQ(r.out.find(" nchg = ") != std::string::npos, !c.fix.empty());
        EXPECT_EQ(r.out.substr(echo - fix.size(), fix.size()), fix);
        EXPECT_NE(r.out.find("\n" + c.echo + "\n", echo), std::string::npos);
        const Files files = outputs(wd).files;
        if (reference.empty()) reference = files;
        EXPECT_EQ(files, reference);
    }
}

TEST(SafeFiles, AFullDiskLeavesEveryFileWholeOrAsItWas) {
    const Files done = complete_run(1);
    const Files start = complete_run(0);  // the configuration file of block 0
    std::vector<std::size_t> sizes;
    for (const auto& [name, text] : done) sizes.push_back(text.size());
    std::sort(sizes.begin(), sizes.end());
    // The largest file fails in the save; the median one earlier in it; a
    // small limit fails the bin-volume file of the input stage.
    for (const std::size_t limit : {sizes.back() - 1, sizes[sizes.size() / 2], std::size_t{200}}) {
        SCOPED_TRACE(limit);
        Workdir wd;
        prepare(wd, 1);
        // Earlier files of every name the run writes.
        for (const auto& [name, text] : done) std::ofstream(wd.path(name)) << "previous " << name << "\n";
        testsupport::RunOptions opt;
        opt.seconds = 120.0;
        opt.max_file_bytes = static_cast<long>(limit);
        opt.discard_stdout = true;
        auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), opt);
        ASSERT_EQ(r.exit_code, 2) << r.err;
        // "channel: unit N, file F: write failed: File too large"
        const std::string tail = ": write failed: File too large\n";
        ASSERT_GT(r.err.size(), tail.size());
        ASSERT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
        const std::size_t at = r.err.find(", file ");
        ASSERT_NE(at, std::string::npos);
        const std::string failed = r.err.substr(at + 7, r.err.size() - tail.size() - at - 7);
        const Outputs left = outputs(wd);
        EXPECT_EQ(left.files.at(failed), "previous " + failed + "\n");
        EXPECT_EQ(left.hidden, std::vector<std::string>{});
        for (const auto& [name, text] : left.files) {
            const bool kept = text == "previous " + name + "\n";
            const bool whole = text == done.at(name) || (start.count(name) && text == start.at(name));
            EXPECT_TRUE(kept || whole) << name << " is neither its earlier nor a complete new text";
        }
    }
}

TEST(SafeFiles, AKilledRunLeavesCompleteFilesAndRestarts) {
    constexpr int nprod = 30;
    std::map<int, Files> complete;  // complete runs of b blocks
    auto after = [&](int b) -> const Files& {
        if (!complete.count(b)) complete[b] = complete_run(b);
        return complete.at(b);
    };
    const struct {
        int signal;
        double delay;  // seconds after production starts
    } kills[] = {{SIGKILL, 0.0}, {SIGTERM, 0.003}, {SIGKILL, 0.01}, {SIGKILL, 0.02}, {SIGTERM, 0.05}, {SIGKILL, 0.1}};
    for (const auto& k : kills) {
        SCOPED_TRACE(std::string(k.signal == SIGKILL ? "SIGKILL" : "SIGTERM") + " after " + std::to_string(k.delay));
        Workdir wd;
        prepare(wd, nprod);
        testsupport::RunOptions opt;
        opt.seconds = 120.0;
        opt.cuts = {{"  Start simulation\n", k.delay}};
        opt.cut_signal = k.signal;
        auto r = testsupport::run_program(testsupport::deliverable("019"), wd.path(), opt);
        EXPECT_TRUE(r.timed_out || r.exit_code == 0) << r.err;
        const Outputs left = outputs(wd);
        // The configuration file of block 0 comes before production; the
        // last one written names its block, and the result files are those
        // of that save or of the next, which the kill may have cut short.
        ASSERT_TRUE(left.files.count("conf/c.019"));
        std::istringstream head(left.files.at("conf/c.019"));
        int nspec = 0, b = -1;
        head >> nspec >> b;
        ASSERT_TRUE(b >= 0 && b <= nprod) << b;
        const Files& last = after(b);
        const Files& next = after(std::min(b + 1, nprod));
        for (const auto& [name, text] : left.files) {
            const bool whole = (last.count(name) && text == last.at(name)) || (next.count(name) && text == next.at(name));
            EXPECT_TRUE(whole) << name << " after block " << b << " is not a complete text of a save";
        }
        restart_from_what_is_left(wd);
    }
}

// Every configuration file written along runs of both examples is read back
// as a start configuration: the ions pass the wall and overlap tests of the
// input and stand where they were, to the 15 digits of the file.
// `beyond` counts the configurations read back that held a structural ion
// beyond the ends of the cell.
void restarts_along_a_run(const char* example, int blocks, int every, int& beyond,
                          const std::function<void(Workdir&)>& edit = [](Workdir&) {}) {
    Workdir wd(example);
    edit(wd);
    chan::StatePtr st = testsupport::example_after_input(wd);
    Workdir again(example);
    edit(again);
    again.set_line("in/in-simulation.dat", 3, "   T   lrest");
    int restarts = 0;
    for (int ib = 1; ib <= blocks; ++ib) {
        for (int n = 0; n < chan::kStepsPerBlock; ++n) chan::tryeq(*st);
        if (ib % every != 0) continue;
        testsupport::in_dir(wd.path(), [&] { chan::wrcf(*st, ib); });
        fs::copy_file(wd.path("conf/c.019"), again.path("conf/c0"), fs::copy_options::overwrite_existing);
        chan::StatePtr st2 = chan::make_state();
        auto o = again.readin(*st2);
        ASSERT_FALSE(o.stopped || o.io_error) << "block " << ib << ": " << o.message << o.io_line;
        ++restarts;
        const auto& c = st->conf;
        const auto& c2 = st2->conf;
        bool out = false;
        for (int s = 1; s <= st->spec.nspec; ++s)
            for (int j = 1; j <= c.N(s); ++j)
                out = out || (st->spec.lstr(s) && std::fabs(c.z(c.islot(s, j))) > st->geom.zl(4));
        beyond += out;
        auto near = [](double u, double v) { return std::fabs(u - v) <= 1e-14 * std::max(1.0, std::fabs(v)); };
        for (int s = 1; s <= st->spec.nspec; ++s) {
            ASSERT_EQ(c2.N(s), c.N(s));
            for (int j = 1; j <= c.N(s); ++j) {
                const int p = c.islot(s, j), p2 = c2.islot(s, j);
                EXPECT_TRUE(near(c2.x(p2), c.x(p)) && near(c2.y(p2), c.y(p)) && near(c2.z(p2), c.z(p)))
                    << "block " << ib << ", ion " << j << " of species " << s;
            }
        }
    }
    EXPECT_EQ(restarts, blocks / every);
}

TEST(SafeFiles, ConfigurationsOfLongRunsStartNewRuns) {
    int beyond = 0;
    restarts_along_a_run("channel", 100, 2, beyond);
    restarts_along_a_run("channel-polar", 12, 1, beyond);
    // A soft window lets the structural ions wander along the axis, past the
    // ends of a short cell (zl(4) = 30): the wall test holds them only to
    // their window, the filter radius and the lips.
    beyond = 0;
    restarts_along_a_run("channel", 240, 10, beyond, [](Workdir& wd) {
        wd.edit("in/in-ions.dat", "Ox   -5.0   5.0   0.0", "Ox   -5.0   5.0   0.011");
        wd.edit("in/in-geometry.dat", "   5.0   60.0 ", "   5.0   30.0 ");
        wd.edit("in/in-geometry.dat", "   T   100 ", "   F   100 ");
    });
    EXPECT_GT(beyond, 0) << "no structural ion went beyond the cell: the case tests nothing";
}

}  // namespace
