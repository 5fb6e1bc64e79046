// A save of the tiny system with hand-set production sums: the summary file,
// the screen tables and every result file, over two saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "sampling/results.hpp"
#include "sampling/sampling.hpp"
#include "support/redirect.hpp"
#include "support/tmpdir.hpp"
#include "textio/io.hpp"
#include "tiny_state.hpp"

namespace {

using chan::State;
using testsupport::read_text;

// Sums of one save that change between the two saves.
struct Sums {
    // Step and block totals. The averages are divided by the step total, e.g. kSave1's K total
    // 5000 over 2000 steps is the 2.500 in the TOTAL column.
    double nstep, nblk;
    // Per-species ion totals, with index 0 for species 1, in the table order O, Cl, K, Ca.
    double avn[4];
    // set_sums writes element [i][k] to avn4(k, i), so the state takes the row first. The tables
    // show row 1 over the steps as CENTER, row 2 as FILTER and row 3 as CHANNEL, e.g. O's 200,
    // 400, 600 over 2000 give 0.1, 0.2, 0.3. BULK grows with row 4: Cl's 6 prints six times O's 1.
    double avn4[4][4];  // species, then rows 1..4
    // Eight slots per species, but only the first nzgtot bins of each are copied.
    double hgz[4][8];
};

// In the first save the bulk charge -0.09291 is -1 x 0.55747 + 1 x 0.27874 + 2 x 0.09291 from Cl,
// K and Ca, with O left out. The channel charge 2.55 keeps O: -0.5 x 0.3 - 0.45 + 1.25 + 2 x 0.95.
const Sums kSave1 = {2000.0,
                     2.0,
                     {4000.0, 7000.0, 5000.0, 1500.0},
                     {{200.0, 400.0, 600.0, 1.0},
                      {100.0, 300.0, 900.0, 6.0},
                      {500.0, 1500.0, 2500.0, 3.0},
                      {1000.0, 1800.0, 1900.0, 1.0}},
                     {{0, 0, 0, 4, 0, 0, 0, 0}, {0, 1, 0, 2, 0, 1, 0, 3}, {1, 0, 2, 3, 1, 1, 2, 0}, {2, 1, 1, 1, 1, 1, 1, 0}}};

// The second save doubles the step and block totals. The history files take interval averages from
// the differences, e.g. K row 1 goes from 500 to 1500 over 2000 more steps: interval 0.5, running
// 1500/4000 = 0.375. Ca row 1 stays at 1000, so its interval average is 0.
const Sums kSave2 = {4000.0,
                     4.0,
                     {8000.0, 14000.0, 10000.0, 3000.0},
                     {{400.0, 800.0, 1200.0, 1.0},
                      {300.0, 500.0, 1900.0, 10.0},
                      {1500.0, 2500.0, 5500.0, 9.0},
                      {1000.0, 3800.0, 3900.0, 3.0}},
                     {{0, 0, 0, 8, 0, 0, 0, 0}, {0, 2, 0, 4, 0, 2, 0, 6}, {2, 1, 4, 6, 4, 2, 4, 1}, {4, 2, 2, 2, 2, 2, 2, 0}}};

// Overwrites only the sums that change between saves. The maps, pair rows, occupancies and
// counters set by golden_state stay as they are, so a second save sees the same values for them.
void set_sums(State& st, const Sums& s) {
    st.profl.nstep = s.nstep;
    st.profl.nblk = s.nblk;
    for (int i = 1; i <= 4; ++i) {
        st.accu.avn(i) = s.avn[i - 1];
        for (int k = 1; k <= 4; ++k) st.accu.avn4(k, i) = s.avn4[i - 1][k - 1];
        for (int n = 1; n <= st.profl.nzgtot(i); ++n) st.profl.hgz(i, n) = s.hgz[i - 1][n - 1];
    }
}

// The tiny system with the sums of the first save: maps, pair rows,
// occupancies, induced charges and move counters.
void golden_state(State& st) {
    // The tiny system; every value set below replaces what fill put there.
    tiny::fill(st);
    // Turns on the move statistics; with this false, the save writes only a closing rule after the
    // charge row.
    st.simp.lmstat = true;
    // With zero accessible volume the save prints concentration 0 and volume 0 for this bin, not a
    // quotient, and the gchan-Ca history reads 0.
    st.profl.vgz(4, 3) = 0.0;  // a Ca mouth bin closed by the walls
    // Region weights: K region 2 exactly at the threshold, region 3 never.
    const double pk[] = {0.5, 1e-5, 0.0, 0.49999};
    // Cl and Ca are weighted in region 4 only, which matches the single Create Cl and Create Ca
    // rows of the table.
    for (int r = 1; r <= 4; ++r) {
        st.gc.preg(r, 3) = pk[r - 1];
        st.gc.preg(r, 2) = r == 4 ? 1.0 : 0.0;
        st.gc.preg(r, 4) = r == 4 ? 1.0 : 0.0;
    }
    // Sets the first save's step, block, ion and profile sums.
    set_sums(st, kSave1);

    auto& pr = st.profl;
    // The maps are indexed by species, z cell and r cell. Index 5 is the charge map and must equal
    // the valence-weighted sum of the species in each cell, the same rule the sampler keeps.
    pr.hgin(1, 3, 1) = 2.0;
    pr.hgin(1, 4, 1) = 2.0;
    pr.hgin(2, 4, 1) = 2.0;
    pr.hgin(3, 3, 1) = 2.0;
    pr.hgin(3, 4, 1) = 1.0;
    pr.hgin(3, 1, 2) = 1.0;
    pr.hgin(4, 3, 1) = 1.0;
    pr.hgin(4, 6, 3) = 1.0;
    pr.hgin(5, 3, 1) = 3.0;  // charges: 2 K + 1 Ca - 2 O/2
    // Cell (4,1) holds two O at -0.5, two Cl at -1 and one K, which gives -2.
    pr.hgin(5, 4, 1) = -2.0;
    pr.hgin(5, 1, 2) = 1.0;
    // One Ca in z cell 6, r cell 3 gives charge 2.
    pr.hgin(5, 6, 3) = 2.0;

    // Pair rows 1 and 2 for K centres and Cl partners. Slot 0 holds the row total, 4 = 3 + 1 and 6
    // = 4 + 2, the same rule the sampler keeps. The rdf file prints each bin's share: 3/4 and 1/4,
    // then 4/6 and 2/6.
    const double row1[] = {4.0, 3.0, 1.0}, row2[] = {6.0, 4.0, 2.0};
    for (int n = 0; n <= 2; ++n) {
        st.radf.hrdf(1, 3, 2, n) = row1[n];
        st.radf.hrdf(2, 3, 2, n) = row2[n];
    }

    // Occupancy counts by region, then the count of each free species. Each region's entries add
    // up to 2000, the step total.
    auto& h = st.occ.hocc;
    h(1, 0, 0, 0, 0) = 1000.0;
    h(1, 0, 1, 0, 0) = 500.0;
    h(1, 0, 0, 1, 0) = 300.0;
    h(1, 1, 1, 0, 0) = 200.0;
    h(2, 0, 1, 0, 0) = 2000.0;
    h(3, 1, 2, 1, 0) = 1500.0;
    h(3, 4, 4, 4, 0) = 500.0;

    // Three elements for h.019, which prints each avq over the step total: 1/2000 = 5e-4, -3/2000
    // = -1.5e-3, 0.002/2000 = 1e-6.
    st.patch.npatch = 3;
    st.accu.avq(1) = 1.0;
    st.accu.avq(2) = -3.0;
    st.accu.avq(3) = 0.002;

    auto& a = st.adj;
    // Row 1 of a counter takes attempts and row 2 acceptances. The table prints acceptances over
    // attempts, e.g. Cl moves 100/400 = 0.25 and K jumps in 4/12 = 0.33333. A case with no
    // attempts, such as Cl jumping in, prints 0.
    auto pair = [](auto& c, int s, double att, double acc) {
        c(1, s) = att;
        c(2, s) = acc;
    };
    pair(a.nmove, 1, 100, 40);
    pair(a.nmove, 2, 400, 100);
    pair(a.njump, 2, 50, 5);
    pair(a.njout, 2, 20, 3);
    pair(a.nmove, 3, 300, 150);
    pair(a.njump, 3, 30, 3);
    pair(a.njin, 3, 12, 4);
    pair(a.njout, 3, 8, 2);
    // Salt counters are indexed by region, then salt: salt 1 prints as KCl and salt 2 as CaCl.
    // Here 10/100 gives the 0.10000 in the first salt row.
    a.ncres(1, 1) = 100;
    a.nacres(1, 1) = 10;
    a.ndess(1, 1) = 90;
    a.nadess(1, 1) = 9;
    a.ncres(4, 1) = 10;
    a.nacres(4, 1) = 1;
    a.ndess(4, 1) = 5;
    a.nadess(4, 1) = 1;
    a.ncres(2, 1) = 77;  // region below the weight threshold: not shown
    // A seven-digit count still fits its right-aligned field and prints as 1234567.
    a.ncres(4, 2) = 1234567;
    a.nacres(4, 2) = 123456;
    a.ndess(4, 2) = 1000;
    a.nadess(4, 2) = 999;
    // Single-ion counters are indexed by region, then species: species 2 prints as Cl, 3 as K and
    // 4 as Ca.
    a.ncrei(4, 2) = 500;
    a.nacrei(4, 2) = 50;
    a.ndesi(4, 2) = 480;
    a.nadesi(4, 2) = 48;
    // Small ratios keep five decimals: 1/1000 prints 0.00100, and 2/999 rounds to 0.00200.
    a.ncrei(4, 3) = 1000;
    a.nacrei(4, 3) = 1;
    a.ndesi(4, 3) = 999;
    a.nadesi(4, 3) = 2;
    a.ncrei(4, 4) = 10;
    a.nacrei(4, 4) = 5;
    a.ndesi(4, 4) = 8;
    a.nadesi(4, 4) = 4;
}

// Each test gets a fresh working directory and the golden state. Tests that need another state
// replace st, and repeated saves overwrite the same res files in dir.
class SaveFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir.make_workdir();
        st = chan::make_state();
        golden_state(*st);
    }
    // One save in the working directory; returns the screen text.
    std::string save() {
        textio::Capture cap;
        // saves runs with the temporary directory as its current path, so its relative res/ paths
        // land there. The Capture around it collects what the save prints.
        testsupport::in_dir(dir.path(), [&] { chan::saves(*st, 1); });
        return cap.text();
    }
    // Paths are relative to the working directory, such as res/o.019.
    std::string file(const std::string& rel) const { return read_text(dir.path() + "/" + rel); }
    bool exists(const std::string& rel) const { return std::filesystem::exists(dir.path() + "/" + rel); }
    // Names of every file in res, used to check that a save writes exactly the expected set.
    std::set<std::string> res_files() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/res"))
            names.insert(e.path().filename().string());
        return names;
    }

    testsupport::TempDir dir;
    chan::StatePtr st;
};

// Move statistics of the first save, the same on the screen and in the
// summary file, with the closing rule.
const std::string kMoves1 = R"(________________________________________________________________________
       Move     Jump       In    Out   Accepted In   Accepted Out 
O :  0.40000
Cl:  0.25000  0.10000  0.00000  0.15000          0             3   
K :  0.50000  0.10000  0.33333  0.25000          4             2   
Ca:  0.00000  0.00000  0.00000  0.00000          0             0   
________________________________________________________________________
  Create KCl  in region 1 :         10. /       100. = 0.10000
 Destroy KCl  in region 1 :          9. /        90. = 0.10000
________________________________________________________________________
  Create KCl  in region 4 :          1. /        10. = 0.10000
 Destroy KCl  in region 4 :          1. /         5. = 0.20000
________________________________________________________________________
  Create CaCl in region 4 :     123456. /   1234567. = 0.10000
 Destroy CaCl in region 4 :        999. /      1000. = 0.99900
________________________________________________________________________
________________________________________________________________________
  Create   Cl in region 4 :         50. /       500. = 0.10000
 Destroy   Cl in region 4 :         48. /       480. = 0.10000
________________________________________________________________________
  Create   K  in region 1 :          0. /         0. = 0.00000
 Destroy   K  in region 1 :          0. /         0. = 0.00000
________________________________________________________________________
  Create   K  in region 4 :          1. /      1000. = 0.00100
 Destroy   K  in region 4 :          2. /       999. = 0.00200
________________________________________________________________________
  Create   Ca in region 4 :          5. /        10. = 0.50000
 Destroy   Ca in region 4 :          4. /         8. = 0.50000
________________________________________________________________________
)";

// The summary file holds the run header, the salt lines and the species table. The averages follow
// without a count column and with a narrower charge row, then the move statistics.
const std::string kSummary1 = R"( zl4 [A]     =   30.00000
 rl5 [A]     =   20.00000
 
 rl1 [A]     =    4.00000
 epspr       =   10.00000
 
KCl : ctarg =  0.10000000, chemp =  -19.75000, excess =  -0.250000
CaCl: ctarg =  0.00100000, chemp =  -30.12500, excess =  -1.500000
 
               N     q [e]    d [A]  
O  ion:        2  -0.50      2.0000
Cl ion:        4  -1.00      3.0000
K  ion:        3   1.00      2.0000
Ca ion:        1   2.00      2.0000
########################################################################
          |    BULK         |   CHANNEL  |   FILTER  |   CENTER    |    TOTAL  
 O   ion: | .9291200971E-01 |  0.3000000 |  0.2000000 |  0.1000000 |   2.000 
 Cl  ion: | .5574720583E+00 |  0.4500000 |  0.1500000 |  0.0500000 |   3.500 
 K   ion: | .2787360291E+00 |  1.2500000 |  0.7500000 |  0.2500000 |   2.500 
 Ca  ion: | .9291200971E-01 |  0.9500000 |  0.9000000 |  0.5000000 |   0.750 
________________________________________________________________________
  Charge: |  -0.09291 |   2.55000 |   2.30000 |   1.15000 
)" + kMoves1;

// The screen version of the averages table adds each species' ion count from the header (2, 4, 3,
// 1) and prints the charge row one column wider.
const std::string kScreen1 = R"(  Begin saves
########################################################################
          |    BULK         |   CHANNEL  |   FILTER  |   CENTER    |   TOTAL  
 O   ion: | .9291200971E-01 |  0.3000000 |  0.2000000 |  0.1000000 |   2.000  |     2
 Cl  ion: | .5574720583E+00 |  0.4500000 |  0.1500000 |  0.0500000 |   3.500  |     4
 K   ion: | .2787360291E+00 |  1.2500000 |  0.7500000 |  0.2500000 |   2.500  |     3
 Ca  ion: | .9291200971E-01 |  0.9500000 |  0.9000000 |  0.5000000 |   0.750  |     1
________________________________________________________________________
  Charge: |   -0.09291 |    2.55000 |    2.30000 |    1.15000 
)" + kMoves1;

// The summary file and the screen of a save: header, averages table with the
// structural species left out of the bulk charge only, move statistics with
// the weight thresholds and 0 for a ratio without attempts.
TEST_F(SaveFiles, SummaryFileAndScreen) {
    // Comparing whole texts pins every field width and the order of the sections.
    EXPECT_EQ(save(), kScreen1);
    EXPECT_EQ(file("res/o.019"), kSummary1);
    // Each save adds one to the save count, which numbers the history records.
    EXPECT_EQ(st->bulk.nsav, 1);
}

// Screen text after the charge row for switches that drop parts of the move
// statistics; the closing rules stay.
TEST_F(SaveFiles, MoveStatisticsSwitches) {
    // The 72-character rule that separates and closes the sections.
    const std::string rule(72, '_');
    const std::string salts =
        rule + "\n  Create KCl  in region 1 :         10. /       100. = 0.10000\n"
               " Destroy KCl  in region 1 :          9. /        90. = 0.10000\n" +
        rule + "\n  Create KCl  in region 4 :          1. /        10. = 0.10000\n"
               " Destroy KCl  in region 4 :          1. /         5. = 0.20000\n" +
        rule + "\n  Create CaCl in region 4 :     123456. /   1234567. = 0.10000\n"
               " Destroy CaCl in region 4 :        999. /      1000. = 0.99900\n";
    // The move table; it follows the charge row whenever lmstat is set.
    const std::string table = rule + "\n       Move     Jump       In    Out   Accepted In   Accepted Out \n"
                                     "O :  0.40000\n"
                                     "Cl:  0.25000  0.10000  0.00000  0.15000          0             3   \n"
                                     "K :  0.50000  0.10000  0.33333  0.25000          4             2   \n"
                                     "Ca:  0.00000  0.00000  0.00000  0.00000          0             0   \n";
    struct Case {
        const char* what;
        bool lmstat;
        double pgcs, pgci;
        int nsalt;
        std::string tail;  // after the charge row, on the screen and in the file
    };
    const std::string ions = rule + "\n" + rule +
                             "\n  Create   Cl in region 4 :         50. /       500. = 0.10000\n"
                             " Destroy   Cl in region 4 :         48. /       480. = 0.10000\n" +
                             rule +
                             "\n  Create   K  in region 1 :          0. /         0. = 0.00000\n"
                             " Destroy   K  in region 1 :          0. /         0. = 0.00000\n" +
                             rule +
                             "\n  Create   K  in region 4 :          1. /      1000. = 0.00100\n"
                             " Destroy   K  in region 4 :          2. /       999. = 0.00200\n" +
                             rule +
                             "\n  Create   Ca in region 4 :          5. /        10. = 0.50000\n"
                             " Destroy   Ca in region 4 :          4. /         8. = 0.50000\n";
    // Weights at 1e-5 count as not above the threshold: the matching section is dropped, while the
    // table and the closing rule stay. nsalt 0 drops the salt section and the summary's salt
    // header lines, even with a salt weight of 0.3.
    const Case cases[] = {
        {"no move statistics", false, 0.3, 0.2, 2, rule + "\n"},
        {"salt weight at the threshold", true, 1e-5, 1e-5, 2, table + rule + "\n"},
        {"salts only", true, 0.3, 1e-5, 2, table + salts + rule + "\n"},
        {"single ions only", true, 1e-5, 0.2, 2, table + ions + rule + "\n"},
        {"without salts", true, 0.3, 1e-5, 0, table + rule + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh state per case, so one case's switches do not carry into the next; the files are
        // overwritten in the shared directory.
        st = chan::make_state();
        golden_state(*st);
        st->simp.lmstat = c.lmstat;
        st->spec.pgcs = c.pgcs;
        st->spec.pgci = c.pgci;
        st->gc.nsalt = c.nsalt;
        const std::string screen = save();
        const std::string summary = file("res/o.019");
        const std::string charge_scr = "  Charge: |   -0.09291 |    2.55000 |    2.30000 |    1.15000 \n";
        const std::string charge_sum = "  Charge: |  -0.09291 |   2.55000 |   2.30000 |   1.15000 \n";
        ASSERT_NE(screen.find(charge_scr), std::string::npos);
        ASSERT_NE(summary.find(charge_sum), std::string::npos);
        // Everything after the charge row must match the case exactly, both on the screen and in
        // the file.
        EXPECT_EQ(screen.substr(screen.find(charge_scr) + charge_scr.size()), c.tail);
        EXPECT_EQ(summary.substr(summary.find(charge_sum) + charge_sum.size()), c.tail);
        // The KCl and CaCl header lines appear only when salts are defined.
        const bool salt_head = summary.find("KCl : ctarg") != std::string::npos;
        EXPECT_EQ(salt_head, c.nsalt > 0);
    }
}

// Profiles with a bin of zero accessible volume, the charge map and a
// species map in blocks per z cell, pair files for every ordered pair, and
// the induced charges.
TEST_F(SaveFiles, ProfileMapPairAndChargeFiles) {
    // Each gz line pair holds the bin centre, concentration, scaled count, accessible volume and
    // width. The concentration is the third value over the fourth, e.g. 830.27/11938.05 = 0.06955.
    // The third value is 830.27 per ion for K's counts 1, 0, 2, 3, 1, 1, 2, 0.
    save();
    EXPECT_EQ(file("res/gz-K .019"),
              "  -25.2500000000000       6.954816686597304E-002   830.269638367756     \n"
              "   11938.0520836412        9.50000000000000     \n"
              "  -15.7500000000000       0.000000000000000E+000  0.000000000000000E+000\n"
              "   11938.0520836412        9.50000000000000     \n"
              "  -8.00000000000000        2.17516900486171        1660.53927673551     \n"
              "   763.407014822320        6.00000000000000     \n"
              "  -2.50000000000000        17.6188689393798        2490.80891510327     \n"
              "   141.371669411541        5.00000000000000     \n"
              "   2.50000000000000        5.87295631312661        830.269638367756     \n"
              "   141.371669411541        5.00000000000000     \n"
              "   8.00000000000000        1.08758450243085        830.269638367756     \n"
              "   763.407014822320        6.00000000000000     \n"
              "   15.7500000000000       0.139096333731946        1660.53927673551     \n"
              "   11938.0520836412        9.50000000000000     \n"
              "   25.2500000000000       0.000000000000000E+000  0.000000000000000E+000\n"
              "   11938.0520836412        9.50000000000000     \n");
    // The Ca mouth bin without accessible volume: concentration 0.
    const std::string gzca = file("res/gz-Ca.019");
    // The zero volume is not divided by: concentration and volume print as 0, while the count
    // column keeps 830.27.
    EXPECT_NE(gzca.find("  -8.00000000000000       0.000000000000000E+000   830.269638367756     \n"
                        "  0.000000000000000E+000   6.00000000000000     \n"),
              std::string::npos);

    // For each map cell this prints the z and r centres, the value and the volume, with a blank
    // line after each z cell. Cell (3,1) with charge 3 gives 0.79285 and cell (4,1) with -2 gives
    // -0.52857. Cell (1,2) with 1 gives 0.08809, a third of Ca's 0.26428, because its volume
    // 9424.78 is three times 3141.59.
    EXPECT_EQ(file("res/gin-ch.019"),
              "  -25.0000000000000        5.00000000000000       0.000000000000000E+000\n"
              "   3141.59265358979     \n"
              "  -25.0000000000000        15.0000000000000       8.809434469689918E-002\n"
              "   9424.77796076938     \n"
              "  -25.0000000000000        25.0000000000000       0.000000000000000E+000\n"
              "   15707.9632679490     \n"
              " \n"
              "  -15.0000000000000        5.00000000000000       0.000000000000000E+000\n"
              "   3141.59265358979     \n"
              "  -15.0000000000000        15.0000000000000       0.000000000000000E+000\n"
              "   9424.77796076938     \n"
              "  -15.0000000000000        25.0000000000000       0.000000000000000E+000\n"
              "   15707.9632679490     \n"
              " \n"
              "  -5.00000000000000        5.00000000000000       0.792849102272093     \n"
              "   3141.59265358979     \n"
              "  -5.00000000000000        15.0000000000000       0.000000000000000E+000\n"
              "   9424.77796076938     \n"
              "  -5.00000000000000        25.0000000000000       0.000000000000000E+000\n"
              "   15707.9632679490     \n"
              " \n"
              "   5.00000000000000        5.00000000000000      -0.528566068181395     \n"
              "   3141.59265358979     \n"
              "   5.00000000000000        15.0000000000000       0.000000000000000E+000\n"
              "   9424.77796076938     \n"
              "   5.00000000000000        25.0000000000000       0.000000000000000E+000\n"
              "   15707.9632679490     \n"
              " \n"
              "   15.0000000000000        5.00000000000000       0.000000000000000E+000\n"
              "   3141.59265358979     \n"
              "   15.0000000000000        15.0000000000000       0.000000000000000E+000\n"
              "   9424.77796076938     \n"
              "   15.0000000000000        25.0000000000000       0.000000000000000E+000\n"
              "   15707.9632679490     \n"
              " \n"
              "   25.0000000000000        5.00000000000000       0.000000000000000E+000\n"
              "   3141.59265358979     \n"
              "   25.0000000000000        15.0000000000000       0.000000000000000E+000\n"
              "   9424.77796076938     \n"
              "   25.0000000000000        25.0000000000000       0.105713213636279     \n"
              "   15707.9632679490     \n"
              " \n");
    const std::string ginca = file("res/gin-Ca.019");
    // Six z cells, each with three r cells of two lines plus a blank line: 42 lines.
    EXPECT_EQ(std::count(ginca.begin(), ginca.end(), '\n'), 6 * (3 * 2 + 1));
    EXPECT_NE(ginca.find(" \n"
                         "  -5.00000000000000        5.00000000000000       0.264283034090698     \n"
                         "   3141.59265358979     \n"
                         "  -5.00000000000000        15.0000000000000       0.000000000000000E+000\n"),
              std::string::npos);

    // Each rdf line pair holds the bin centre, then the bin's share of rows 1 and 2 (3/4 and 4/6,
    // then 1/4 and 2/6), then two more values per bin.
    EXPECT_EQ(file("res/rdf-K -Cl.019"),
              "   7.50000000000000       0.750000000000000       0.666666666666667     \n"
              "  9.241254760174568E-005  8.214448675710727E-005\n"
              "   17.5000000000000       0.250000000000000       0.333333333333333     \n"
              "  6.324037473850146E-006  8.432049965133527E-006\n");
    // A row without pairs writes zeros.
    EXPECT_EQ(file("res/rdf-O -O .019"),
              "   7.00000000000000       0.000000000000000E+000  0.000000000000000E+000\n"
              "  0.000000000000000E+000  0.000000000000000E+000\n"
              "   17.0000000000000       0.000000000000000E+000  0.000000000000000E+000\n"
              "  0.000000000000000E+000  0.000000000000000E+000\n");

    // Mean induced charge per element: avq over the 2000 steps.
    EXPECT_EQ(file("res/h.019"),
              "           1  5.000000000000000E-004\n"
              "           2 -1.500000000000000E-003\n"
              "           3  1.000000000000000E-006\n");

    // The full set of files for one save. gz and gin names pass through textio::file_name; rdf
    // names and the cation histories are used as written, blanks included, as in "abk  -K .019".
    std::set<std::string> expect = {"o.019", "occ.019", "h.019", "gin-ch.019"};
    const char* ion[] = {"O ", "Cl", "K ", "Ca"};
    for (const char* a : ion) {
        expect.insert(textio::file_name(std::string("gz-") + a + ".019"));
        expect.insert(textio::file_name(std::string("gin-") + a + ".019"));
        for (const char* b : ion) expect.insert(std::string("rdf-") + a + "-" + b + ".019");
    }
    // Histories are written only for K and Ca: averages for four regions, plus the filter and
    // channel g files.
    for (const char* c : {"K ", "Ca"}) {
        for (const char* r : {"cent", "filt", "chan", "bk  "}) expect.insert(std::string("a") + r + "-" + c + ".019");
        for (const char* r : {"filt", "chan"}) expect.insert(std::string("g") + r + "-" + c + ".019");
    }
    EXPECT_EQ(res_files(), expect);
}

// Two saves: one record per save in the history files of the cations, the
// first with equal running and interval averages, the second with the
// average over the interval; slot 5 or 6 is 0 when a bin in range is empty.
TEST_F(SaveFiles, HistoriesOverTwoSaves) {
    // The second save follows a change to only the sums that differ between saves.
    save();
    set_sums(*st, kSave2);
    save();
    // Two saves leave two numbered records in every history file.
    EXPECT_EQ(st->bulk.nsav, 2);
    struct Case {
        const char* name;
        const char* text;
    };
    // Each record holds the save number, the running average over all steps and the average over
    // the steps since the previous save; the first record has both equal. For bulk K, row 4 goes
    // from 3 to 9, so the running value is 1.5 times the first (0.41810) and the interval value 2
    // times (0.55747).
    const Case cases[] = {
        {"res/acent-K .019",
         "           1  0.250000000000000       0.250000000000000     \n"
         "           2  0.375000000000000       0.500000000000000     \n"},
        {"res/afilt-K .019",
         "           1  0.750000000000000       0.750000000000000     \n"
         "           2  0.625000000000000       0.500000000000000     \n"},
        {"res/achan-K .019",
         "           1   1.25000000000000        1.25000000000000     \n"
         "           2   1.37500000000000        1.50000000000000     \n"},
        {"res/abk  -K .019",
         "           1  0.278736029131495       0.278736029131495     \n"
         "           2  0.418104043697242       0.557472058262989     \n"},
        {"res/gfilt-K .019",
         "           1  0.375000000000000     \n"
         "           2  0.600000000000000     \n"},
        {"res/gchan-K .019",
         "           1  0.176470588235294     \n"
         "           2  0.214285714285714     \n"},
        {"res/acent-Ca.019",
         "           1  0.500000000000000       0.500000000000000     \n"
         "           2  0.250000000000000       0.000000000000000E+000\n"},
        {"res/abk  -Ca.019",
         "           1  9.291200971049819E-002  9.291200971049819E-002\n"
         "           2  0.139368014565747       0.185824019420996     \n"},
        {"res/gfilt-Ca.019",
         "           1  0.250000000000000     \n"
         "           2  0.250000000000000     \n"},
        // The Ca mouth bin without volume lies in the channel.
        {"res/gchan-Ca.019",
         "           1  0.000000000000000E+000\n"
         "           2  0.000000000000000E+000\n"},
    };
    // Each history file must match its two records exactly.
    for (const Case& c : cases) EXPECT_EQ(file(c.name), c.text) << c.name;
}

// Averages that overflow do not stop the run: the files keep what is
// printed, and the first file of the run that holds a value that is not
// finite is named in one warning on standard error. Later files and saves
// add none, and names that read like such values ("NaN " as a region name)
// give none.
TEST_F(SaveFiles, NonFiniteValuesWarnOncePerRun) {
    const double inf = std::numeric_limits<double>::infinity();
    // The region name goes into file names as written: "aNaN -K .019" exists and no warning is
    // printed, so the check reads values, not names.
    tiny::set_text(st->accu.regnam(1), "NaN ");
    auto save_stderr = [&] { return testsupport::stderr_of(dir.path(), [&] { save(); }); };
    EXPECT_EQ(save_stderr(), "");
    EXPECT_TRUE(exists("res/aNaN -K .019"));

    // The induced charge of element 2 has overflowed.
    set_sums(*st, kSave2);
    // The other elements keep their avq but now divide by 4000 steps: 1/4000 = 2.5e-4.
    st->accu.avq(2) = -inf;
    // The warning names the first file that holds a non-finite value and what that file contains.
    EXPECT_EQ(save_stderr(),
              "warning: res/h.019 holds values that are not finite (mean induced charge density); the results of "
              "this run are not all finite\n");
    EXPECT_EQ(file("res/h.019"),
              "           1  2.500000000000000E-004\n"
              "           2               -Infinity\n"
              "           3  5.000000000000000E-007\n");

    // A third save, with a z-profile bin that has overflowed too: the files
    // hold the values, and nothing more is said.
    st->profl.hgz(3, 1) = inf;
    // The flag set by the earlier warning keeps this save silent.
    EXPECT_EQ(save_stderr(), "");
    EXPECT_EQ(file("res/gz-K .019").substr(0, 72),
              "  -25.2500000000000                     Infinity                Infinity");
    EXPECT_NE(file("res/h.019").find("-Infinity"), std::string::npos);
    // The run-wide flag stays set after the warning.
    EXPECT_TRUE(st->savewarn.nonfinite);
}

// Occupancy-state probabilities for two, three and four free species; one
// free species leaves the file empty.
TEST(OccupancyFile, LayoutByFreeSpecies) {
    testsupport::TempDir dir;
    dir.make_workdir();
    // A line of the file: block 0 the states, block 1 the sums over the
    // anion count; region k; position i within the region's lines.
    struct Line {
        int block, k, i;
        const char* text;
    };
    struct Case {
        int nfree;
        int states;  // lines per region
        std::vector<Line> lines;
    };
    // nfree 1 writes nothing. Otherwise each region lists 5 to the power nfree states, with the
    // first count varying slowest: for two species, state 1 0 sits at position 5 and 4 0 at
    // position 20. Each probability is the count over 4000 steps, e.g. 2000 gives 0.5.
    const std::vector<Case> cases = {
        {1, 0, {}},
        {2,
         25,
         {{0, 1, 0, "0 0    0.5000000000"},
          {0, 1, 5, "1 0    0.2500000000"},
          {0, 1, 20, "4 0    0.2500000000"},
          {0, 2, 13, "2 3    1.0000000000"},
          {0, 3, 24, "4 4    0.0000000000"},
          {1, 1, 0, "0    1.0000000000"},
          {1, 2, 3, "3    1.0000000000"}}},
        {3,
         125,
         {{0, 1, 0, "0 0 0    0.5000000000"},
          {0, 1, 25, "1 0 0    0.2500000000"},
          {0, 1, 100, "4 0 0    0.2500000000"},
          {0, 2, 65, "2 3 0    1.0000000000"},
          {1, 1, 0, "0 0    1.0000000000"},
          {1, 2, 15, "3 0    1.0000000000"}}},
        {4,
         625,
         {{0, 1, 0, "0 0 0 0    0.5000000000"},
          {0, 1, 125, "1 0 0 0    0.2500000000"},
          {0, 1, 500, "4 0 0 0    0.2500000000"},
          {0, 2, 325, "2 3 0 0    1.0000000000"},
          {0, 3, 624, "4 4 4 4    0.0002500000"},
          {1, 1, 0, "0 0 0    1.0000000000"},
          {1, 2, 75, "3 0 0    1.0000000000"},
          {1, 3, 124, "4 4 4    0.0002500000"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nfree);
        auto st = chan::make_state();
        tiny::set_text(st->names.crun, "019");
        st->occ.nfree = c.nfree;
        // The divisor of every probability.
        st->profl.nstep = 4000.0;
        auto& h = st->occ.hocc;
        h(1, 0, 0, 0, 0) = 2000.0;
        h(1, 1, 0, 0, 0) = 1000.0;
        h(1, 4, 0, 0, 0) = 1000.0;
        // Region 2, state 2 3: 4000/4000 = 1. In block 1 it counts toward the line for 3 once the
        // first count is summed out.
        h(2, 2, 3, 0, 0) = 4000.0;
        // Only the four-species layout reaches the fourth count of this state: 1/4000 = 0.00025 at
        // position 624.
        h(3, 4, 4, 4, 4) = 1.0;
        testsupport::in_dir(dir.path(), [&] { chan::write_occupancy(*st); });
        const std::string text = read_text(dir.path() + "/res/occ.019");
        if (c.states == 0) {
            EXPECT_EQ(text, "");
            continue;
        }
        std::vector<std::string> lines;
        // Splits the text on newlines; text after the last newline would be dropped.
        for (std::size_t b = 0, e; (e = text.find('\n', b)) != std::string::npos; b = e + 1)
            lines.push_back(text.substr(b, e - b));
        // The sums block leaves out the first count, so it has a fifth as many lines per region.
        const int sums = c.states / 5;
        // Index of the rule: three regions of states plus a blank line each, which for two species
        // is 3 x 26 = 78.
        const int rule = 3 * (c.states + 1);
        // Total lines: for two species, 78 + 1 + 3 x 6 = 97.
        ASSERT_EQ(static_cast<int>(lines.size()), rule + 1 + 3 * (sums + 1));
        // Maps a block, region and position to a line index; block 1 starts after the rule.
        auto at = [&](int block, int k, int i) {
            return lines[static_cast<std::size_t>(block == 0 ? (k - 1) * (c.states + 1) + i
                                                             : rule + 1 + (k - 1) * (sums + 1) + i)];
        };
        for (int k = 1; k <= 3; ++k) {
            // Each region's lines close with a line holding a single blank.
            EXPECT_EQ(at(0, k, c.states), " ");
            EXPECT_EQ(at(1, k, sums), " ");
        }
        EXPECT_EQ(lines[static_cast<std::size_t>(rule)], std::string(72, '_'));
        for (const Line& l : c.lines) EXPECT_EQ(at(l.block, l.k, l.i), l.text) << l.block << " " << l.k << " " << l.i;
    }
}

// The save history holds 20000 saves; one more stops the run before
// anything is stored.
TEST(SaveHistory, FullHistoryStops) {
    testsupport::TempDir dir;
    dir.make_workdir();
    auto st = chan::make_state();
    golden_state(*st);
    // Fills the history, so the next save has no record left.
    st->bulk.nsav = chan::kMaxSaves;
    textio::Capture cap;
    // The Stop must come from saves; reaching FAIL means saves returned instead.
    try {
        testsupport::in_dir(dir.path(), [&] { chan::saves(*st, 1); });
        FAIL() << "no stop";
    } catch (const textio::Stop& s) {
        EXPECT_EQ(s.message, "too many saves: the save history holds 20000");
    }
    // The count is unchanged and the last history slot is still 0, so the save stopped before
    // storing anything.
    EXPECT_EQ(st->bulk.nsav, chan::kMaxSaves);
    EXPECT_EQ(st->bulk.runav(3, 1, chan::kMaxSaves), 0.0);
}

// Seven species leave no room for the charge map: the species maps are
// written, the charge map is not.
TEST(SaveMaps, NoChargeMapForSevenSpecies) {
    testsupport::TempDir dir;
    dir.make_workdir();
    auto st = chan::make_state();
    golden_state(*st);
    // Seven species. Each of the three added species gets a name, one profile bin of volume 1 and
    // species 1's map volumes, so its files can be written.
    st->spec.nspec = 7;
    const char* more[] = {"Mg", "Li", "Ba"};
    for (int s = 5; s <= 7; ++s) {
        tiny::set_text(st->names.ionnam(s), more[s - 5]);
        st->profl.nzgtot(s) = 1;
        st->profl.vgz(s, 1) = 1.0;
        for (int jz = 1; jz <= st->profl.nrgz; ++jz)
            for (int ir = 1; ir <= st->profl.nrgr; ++ir) st->profl.vgin(s, jz, ir) = st->profl.vgin(1, jz, ir);
    }
    // Writes only the maps, without a full save.
    testsupport::in_dir(dir.path(), [&] { chan::write_maps(*st); });
    for (const char* n : {"O ", "Cl", "K ", "Ca", "Mg", "Li", "Ba"})
        EXPECT_TRUE(std::filesystem::exists(dir.path() + "/res/gin-" + n + ".019")) << n;
    // No charge map file is written for seven species.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/res/gin-ch.019"));
}

}  // namespace
