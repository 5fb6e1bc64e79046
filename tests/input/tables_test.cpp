// Selection tables, the net-charge fix, the dielectric switches and the
// salt make-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "example_input.hpp"
#include "input/readin.hpp"
#include "support/redirect.hpp"

namespace {

using inputtest::Edit;
using inputtest::ExampleDir;

const std::string kOxLine =
    "   8   400  1.0   0.0   -0.5   2.78   1.40   0.0                  T    0.0  Ox   -5.0   5.0   0.0\n";
const std::string kCl = "  96   200  0.5   0.1   -1.0";
const std::string kNa = "  96   200  0.5   0.1    1.0";
const std::string kCa = "   2   200  0.5   0.1    2.0";

Edit ions(std::string from, std::string to) { return {"in-ions.dat", std::move(from), std::move(to)}; }

// Entries start..end (1-based) of a table all hold v.
void expect_run(const chan::i32* t, int start, int end, int v) {
    for (int e = start; e <= end; ++e) ASSERT_EQ(t[e - 1], v) << "entry " << e;
}

TEST(SelectionTable, SharesAndTheLastItem) {
    struct Run {
        int start, end, value;
    };
    const struct {
        const char* what;
        std::vector<double> w;
        int first;
        std::vector<Run> runs;
    } cases[] = {
        // A last item of weight 0 still takes what is left.
        {"1,1,1,0", {1, 1, 1, 0}, 1, {{1, 333, 1}, {334, 666, 2}, {667, 999, 3}, {1000, 1000, 4}}},
        {"1,1,1,1", {1, 1, 1, 1}, 1, {{1, 250, 1}, {251, 500, 2}, {501, 750, 3}, {751, 1000, 4}}},
        // Item values start at `first` (species numbers of the free species).
        {"three equal", {2, 2, 2}, 5, {{1, 333, 5}, {334, 666, 6}, {667, 1000, 7}}},
        // 1000 w = 0.5 exactly rounds up to one entry; just below it gives none.
        {"share 0.5", {1, 1999}, 1, {{1, 1, 1}, {2, 1000, 2}}},
        {"share below 0.5", {1, 2001}, 1, {{1, 1000, 2}}},
        {"zero weight first", {0, 3, 1}, 1, {{1, 750, 2}, {751, 1000, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<chan::i32> t(1000, 0);
        std::vector<double> w = c.w;
        chan::selection_table(w.data(), static_cast<int>(w.size()), t.data(), c.first);
        for (const auto& r : c.runs) expect_run(t.data(), r.start, r.end, r.value);
        double sum = 0.0;
        for (double x : w) sum += x;
        EXPECT_NEAR(sum, 1.0, 1e-15);  // normalised in place
    }
}

TEST(SelectionTable, RoundedSharesBeyond1000StopAtTheLastEntry) {
    // 0.5 and 999.5 both round up: 1001 entries before the last item.
    std::vector<chan::i32> t(1002, -7);
    double w[3] = {1, 1999, 0};
    chan::selection_table(w, 3, t.data());
    expect_run(t.data(), 1, 1, 1);
    expect_run(t.data(), 2, 1000, 2);
    EXPECT_EQ(t[1000], -7);
    EXPECT_EQ(t[1001], -7);
}

TEST(NetCharge, AnionRecount) {
    const struct {
        const char* what;
        std::vector<Edit> edits;
        std::vector<std::string> tail;  // last lines of the log
        int ncl;                        // anion count afterwards
        int ntot;
    } cases[] = {
        {"integer valences, no structural ions: cations carry 10",
         {ions("\n 4\n", "\n 3\n"), ions(kOxLine, ""), ions(kNa, "   6" + kNa.substr(4))},
         {"  nchg =           10  Cell is no neutral, I recompute N(Cl)", " Old N(Cl) =           96",
          " New N(Cl) =           10"},
         10,
         18},
        {"eight structural ions of valence -0.5",
         {ions(kCl, "  90" + kCl.substr(4))},
         {"  nchg =           96  Cell is no neutral, I recompute N(Cl)", " Old N(Cl) =           90",
          " New N(Cl) =           96"},
         96,
         202},
        {"anion valence -2: warning, count kept",
         {ions(kCl, kCl.substr(0, 24) + "-2.0")},
         {"  nchg =           96  Cell is no neutral, I recompute N(Cl)", " Old N(Cl) =           96",
          "  z(Cl) should be -1 or check charge neutrality", " New N(Cl) =           96"},
         96,
         202},
        {"net charge 0.0009 left alone",
         {ions("   -0.5   2.78", " -0.4998875 2.78")},
         {" q*          =   23.67465"},
         96,
         202},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto st = chan::make_state();
        auto o = inputtest::run_edited(c.edits, *st);
        ASSERT_FALSE(o.stopped || o.io_error) << o.message << o.io_file;
        const auto lines = inputtest::lines_of(o.log);
        ASSERT_GE(lines.size(), c.tail.size());
        const std::vector<std::string> got(lines.end() - static_cast<long>(c.tail.size()), lines.end());
        EXPECT_EQ(got, c.tail);
        EXPECT_EQ(st->conf.N(st->spec.nstr + 1), c.ncl);
        EXPECT_EQ(st->gc.ntot, c.ntot);
    }
}

// A start from conf/c0 takes the counts of that file: the neutrality fix
// recounts the anions of the species file and the log shows it, but no count
// it gives stops the run, and none reaches the configuration. The echo of
// the species table shows it, a count of more than 7 digits as asterisks.
// The species file lists no free ions, so that the fix counts -4 anions
// against the oxygens' charge, or 403 cations, or the oxygens carry a charge
// far beyond the range of a count, or beyond that of the reals; conf/c0
// holds the 8 oxygens in the filter and a neutral set of free ions in the
// baths.
TEST(NetCharge, AStartFromConfC0RecountsWhatTheFileReplaces) {
    const std::string kC0 =
        "4 0\n1 2 3\n1 2 3\n4\n5 6\n7 8\n \n"
        "8 2.78\n9 9 9\n \n2 0 -2.5\n0 2 -2.5\n-2 0 -2.5\n0 -2 -2.5\n2 0 2.5\n0 2 2.5\n-2 0 2.5\n0 -2 2.5\n \n"
        "2 3.62\n9 9 9\n \n0 0 40\n0 0 -40\n \n"
        "4 2.0\n9 9 9\n \n0 0 20\n0 0 -20\n5 0 20\n5 0 -20\n \n"
        "1 1.98\n9 9 9\n \n0 0 60\n \n"
        "80\n80\n80\n80\n80\n80\n80\n80\n \n80\n80\n \n80\n80\n80\n80\n \n80\n \n";
    const Edit lrest{"in-simulation.dat", "   F              lrest", "   T              lrest"};
    const std::string kRecount = "  Cell is no neutral, I recompute N(Cl)";
    const struct {
        const char* what;
        std::vector<Edit> edits;
        std::vector<std::string> fix;  // the log lines of the fix
        const char* echo;              // the anion's line of the species table
    } cases[] = {
        {"no free ions in the species file",
         {ions(kCl, "   0" + kCl.substr(4)), ions(kNa, "   0" + kNa.substr(4)), ions(kCa, "   0" + kCa.substr(4))},
         {"  nchg =           -4" + kRecount, " Old N(Cl) =            0", " New N(Cl) =           -4"},
         "  ion   2      -4  -1.00      3.6200"},
        {"more anions than their slots", {ions(kNa, " 400" + kNa.substr(4)), ions(kCa, "   3" + kCa.substr(4))},
         {"  nchg =          402" + kRecount, " Old N(Cl) =           96", " New N(Cl) =          402"},
         "  ion   2     402  -1.00      3.6200"},
        {"a count below the integers", {ions(kOxLine.substr(0, 28), kOxLine.substr(0, 22) + "-4e9  ")},
         {"  nchg = -31999999900" + kRecount, " Old N(Cl) =           96", " New N(Cl) = -31999999900"},
         "  ion   2 *******  -1.00      3.6200"},
        {"a count beyond every integer", {ions(kOxLine.substr(0, 28), kOxLine.substr(0, 22) + "1e300 ")},
         {"  nchg =   8.000000000000000E+300" + kRecount, " Old N(Cl) =           96",
          " New N(Cl) =   8.000000000000000E+300"},
         "  ion   2 *******  -1.00      3.6200"},
        {"a charge that overflows", {ions(kOxLine.substr(0, 28), kOxLine.substr(0, 22) + "1e308 ")},
         {"  nchg =                 Infinity" + kRecount, " Old N(Cl) =           96",
          " New N(Cl) =                 Infinity"},
         "  ion   2 *******  -1.00      3.6200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExampleDir dir;
        dir.edit(lrest);
        dir.edit(c.edits);
        std::ofstream(dir.path("conf/c0")) << kC0;
        auto st = chan::make_state();
        testsupport::Outcome o;
        EXPECT_EQ(testsupport::stderr_of(dir.path("."), [&] { o = dir.run_readin(*st); }), "");
        ASSERT_FALSE(o.stopped || o.io_error) << o.message << o.io_file;
        const auto lines = inputtest::lines_of(o.log);
        const auto at = std::find(lines.begin(), lines.end(), c.fix.front());
        ASSERT_NE(at, lines.end()) << c.fix.front();
        ASSERT_GE(lines.end() - at, static_cast<long>(c.fix.size()) + 1);
        EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(c.fix.size())), c.fix);
        EXPECT_EQ(*(at + static_cast<long>(c.fix.size())), " ");  // the echo follows
        EXPECT_NE(std::find(at, lines.end(), c.echo), lines.end());
        const std::vector<int> counts = {st->conf.N(1), st->conf.N(2), st->conf.N(3), st->conf.N(4)};
        EXPECT_EQ(counts, (std::vector<int>{8, 2, 4, 1}));
        EXPECT_EQ(st->gc.ntot, 15);
    }
}

// A salt group or ion counts whose charge is not 0 may be meant: the run
// goes on, and the whole input stage says so on standard error, one warning
// per charged salt group, then, on a random start, one for counts of the
// species file that stay charged after the neutrality fix. Valences that
// cancel up to the rounding of their decimal texts are neutral.
TEST(NetCharge, ChargedSaltGroupsAndCellWarnOnStandardError) {
    const std::string kGroup = " e: each salt insertion or deletion changes the charge of the cell by as much\n";
    const std::string kCell = " e after the neutrality fix: the ion counts do not balance the valences\n";
    // Ox none, Cl at the centre, Na in the filter on either side.
    const std::string kChargedC0 =
        "4 0\n1 2 3\n1 2 3\n4\n5 6\n7 8\n \n"
        "0 2.78\n9 9 9\n \n \n"
        "1 3.62\n9 9 9\n \n0 0 0\n \n"
        "2 2.0\n9 9 9\n \n0 0 -3\n0 0 3\n \n"
        "0 1.98\n9 9 9\n \n \n"
        " \n80\n \n80\n80\n \n \n";
    const Edit lchem{"in-simulation.dat", "   F              lchem", "   T              lchem"};
    const struct {
        const char* what;
        std::vector<Edit> edits;
        std::string c0;  // conf/c0, for a start from it
        std::string err;
    } cases[] = {
        {"the neutral example", {}, "", ""},
        {"anion valence -2: the count is kept",
         {ions(kCl, kCl.substr(0, 24) + "-2.0")},
         "",
         "warning: a group of salt NaCl (one Na of valence 1 and 1 Cl of valence -2) carries -1" + kGroup +
             "warning: a group of salt CaCl (one Ca of valence 2 and 2 Cl of valence -2) carries -2" + kGroup +
             "warning: the cell of in/in-ions.dat carries a net charge of -96" + kCell},
        {"anion valence -0.5: recounted as if it were -1",
         {ions(kCl, kCl.substr(0, 24) + "-0.5")},
         "",
         "warning: a group of salt NaCl (one Na of valence 1 and 1 Cl of valence -0.5) carries +0.5" + kGroup +
             "warning: a group of salt CaCl (one Ca of valence 2 and 2 Cl of valence -0.5) carries +1" + kGroup +
             "warning: the cell of in/in-ions.dat carries a net charge of +48" + kCell},
        {"cation valence 1.4: the recount leaves +0.4",
         {ions(kNa, kNa.substr(0, 24) + " 1.4")},
         "",
         "warning: a group of salt NaCl (one Na of valence 1.4 and 1 Cl of valence -1) carries +0.4" + kGroup +
             "warning: the cell of in/in-ions.dat carries a net charge of +0.4" + kCell},
        {"a net charge of 0.0009 that the fix leaves alone",
         {ions("   -0.5   2.78", " -0.4998875 2.78")},
         "",
         "warning: the cell of in/in-ions.dat carries a net charge of +0.0009" + kCell},
        {"valences that cancel up to rounding: 3.3 - 3 x 1.1 and 96 x 1.1 + 2 x 3.3 - 102 x 1.1",
         {ions(kOxLine, "   0" + kOxLine.substr(4)), ions(kCl, " 102" + kCl.substr(4, 20) + "-1.1"),
          ions(kNa, kNa.substr(0, 24) + " 1.1"), ions(kCa, kCa.substr(0, 24) + " 3.3"), lchem},
         "",
         ""},
        // Single-ion insertions and deletions change the charge of the cell:
        // a configuration written by a run may carry a net charge, and a
        // start from it is no fault of the model.
        {"a start from a charged conf/c0 of a neutral model",
         {{"in-simulation.dat", "   F              lrest", "   T              lrest"}},
         kChargedC0,
         ""},
        // Nor are the counts of the species file, which conf/c0 replaces:
        // the salt group tells of the model's charge.
        {"a start from conf/c0 of a charged model: the salt group warns",
         {{"in-simulation.dat", "   F              lrest", "   T              lrest"},
          ions(kNa, kNa.substr(0, 24) + " 1.4")},
         kChargedC0,
         "warning: a group of salt NaCl (one Na of valence 1.4 and 1 Cl of valence -1) carries +0.4" + kGroup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExampleDir dir;
        dir.edit(c.edits);
        if (!c.c0.empty()) std::ofstream(dir.path("conf/c0")) << c.c0;
        auto st = chan::make_state();
        testsupport::Outcome o;
        const std::string err = testsupport::stderr_of(dir.path("."), [&] { o = dir.run_readin(*st); });
        EXPECT_FALSE(o.stopped || o.io_error) << o.message << o.io_file;
        EXPECT_EQ(err, c.err);
    }
}

TEST(DielectricSwitches, Combinations) {
    const struct {
        const char* eps;  // epsw epspr epsch epsv
        bool regio3, regio4, lhomo;
    } cases[] = {
        {"80 80 80 80", false, false, true},
        {"80 2 80 80", false, false, false},  // protein alone differs: not homogeneous
        {"80 80 2 80", true, false, false},   // zone 3 polarises whatever epspr is
        {"80 2 2 40", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eps);
        auto st = chan::make_state();
        auto o = inputtest::run_edited({Edit{"in-geometry.dat", "   80.0   80.0   80.0   80.0", c.eps}}, *st);
        ASSERT_FALSE(o.stopped || o.io_error);
        EXPECT_EQ(st->reg3.regio3, c.regio3);
        EXPECT_EQ(st->reg3.regio4, c.regio4);
        EXPECT_EQ(st->reg3.lhomo, c.lhomo);
        EXPECT_EQ(st->reg3.lpol, !c.lhomo);
        EXPECT_NE(o.log.find(std::string(" regio3 =  ") + (c.regio3 ? "T" : "F") + "\n regio4 =  " +
                             (c.regio4 ? "T" : "F") + "\n"),
                  std::string::npos);
    }
}

TEST(SaltMakeup, RoundedCationValence) {
    // The chemical potentials come from in/in-chempots.dat, so the salt
    // values need not match the changed valence.
    const struct {
        const char* q;
        int nzs;
    } cases[] = {{" 2.5", 3}, {" 2.4", 2}, {" 0.6", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q);
        auto st = chan::make_state();
        auto o = inputtest::run_edited({ions(kCa, kCa.substr(0, 24) + c.q),
                  Edit{"in-simulation.dat", "   F              lchem", "   T              lchem"}}, *st);
        ASSERT_FALSE(o.stopped || o.io_error) << o.message;
        const auto& gc = st->gc;
        EXPECT_EQ(gc.nzs(2), c.nzs);
        EXPECT_EQ(gc.isg(2, 0), 4);
        for (int m = 1; m <= c.nzs; ++m) EXPECT_EQ(gc.isg(2, m), 2);
        // The group volume: the cation's cylinder times the cell once per anion.
        double v = gc.vgci(1, 4);
        for (int m = 1; m <= c.nzs; ++m) v = v * gc.vgci(4, 2);
        EXPECT_EQ(gc.vgcs(1, 2), v);
        EXPECT_EQ(gc.ctarg(2), 0.1 + c.nzs * 0.001);
    }
}

TEST(ChemicalPotentials, FromTheChemicalPotentialFile) {
    // With lchem on, inconsistent salt values of in/in-ions.dat pass and
    // the file's values are used.
    auto st = chan::make_state();
    auto o = inputtest::run_edited({ions("-0.5512773732001712", "-9.0"),
              Edit{"in-chempots.dat", "-0.26524378729344156     chexi Cl", "-0.3 chexi Cl"},
              Edit{"in-simulation.dat", "   F              lchem", "   T              lchem"}}, *st);
    ASSERT_FALSE(o.stopped || o.io_error) << o.message;
    EXPECT_EQ(st->gc.chexi(2), -0.3);
    EXPECT_EQ(st->gc.chexs(1), -0.5512773732001712);
    EXPECT_NE(o.log.find("  chexi(Cl) =  -0.300000000000000     \n"), std::string::npos);
}

}  // namespace
