/*
 * Checks two pieces of input-stage code through their captured text and the state they fill.
 * echo_parameters is given every geometry, temperature and species value it prints, and its whole
 * output is compared character for character. widom_slabs is run on a cell built by widom_cell.
 * The tests then check its log, the five Widom regions with their slice and ring cells, and the
 * stop messages it gives when a slice or ring count falls outside 1 to 100. Each test opens a
 * textio::Capture before the call under test, so the printed text can be read back from
 * cap.text().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/readin.hpp"
#include "support/example_state.hpp"
#include "support/stop.hpp"
#include "textio/io.hpp"

namespace {

using chan::State;
using testsupport::stop_message;

// Each block of the echo is closed by a rule of 72 underscores. The species table prints N, q and
// d in species order, and nstr = 1 gives the count of structural species.
TEST(Echo, ParameterLines) {
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    chan::InputLocals loc;
    loc.T = 298.15;
    auto& g = st.geom;
    g.rl(1) = 3.5;
    g.rl(2) = 8.5;
    g.rl(3) = 17.0;
    g.rl(4) = 20.0;
    g.rl(5) = 40.0;
    g.zl(1) = 5.0;
    g.zl(2) = 10.0;
    g.zl(3) = 7.0;
    g.zl(4) = 60.0;
    g.rvest = 5.0;
    g.rcurv = 3.0;
    g.epsw = 80.0;
    g.epspr = 10.0;
    st.spec.nspec = 3;
    st.spec.nstr = 1;
    const int N[] = {8, 96, 12};
    const double q[] = {-0.5, -1.0, 2.0};
    const double d[] = {2.78, 3.62, 1.98};
    for (int s = 1; s <= 3; ++s) {
        st.conf.N(s) = N[s - 1];
        st.spec.q(s) = q[s - 1];
        st.spec.d(s) = d[s - 1];
    }
    // The capture has to exist before echo_parameters runs, or the text would not land in
    // cap.text().
    textio::Capture cap;
    chan::echo_parameters(st, loc);
    const std::string rule(72, '_');
    const std::string expect =
        " \n"
        "  SIMULATION PARAMETERS IN SI UNITS\n"
        " \n"
        " T [K]       =  298.15000\n"
        " \n" +
        rule +
        "\n"
        "            filter radius rl(1) =    3.50000000000000     \n"
        "   vestibule outer radius rl(2) =    8.50000000000000     \n"
        "   flat wall outer radius rl(3) =    17.0000000000000     \n"
        "    outer cylinder radius rl(4) =    20.0000000000000     \n"
        "     cell cylinder radius rl(5) =    40.0000000000000     \n" +
        rule +
        "\n"
        "            filter length zl(1) =    5.00000000000000     \n"
        "           channel length zl(2) =    10.0000000000000     \n"
        "    outer cylinder length zl(3) =    7.00000000000000     \n"
        "              cell length zl(4) =    60.0000000000000     \n" +
        rule +
        "\n"
        "               vestibule radius =    5.00000000000000     \n"
        "               curveture radius =    3.00000000000000     \n" +
        rule +
        "\n"
        "     eps solvent =    80.0000000000000     \n"
        "     eps protein =    10.0000000000000     \n" +
        rule +
        "\n"
        " \n"
        "  Number of structural ion species =            1\n"
        "               N     q [e]    d [A]  \n"
        "  ion   1       8  -0.50      2.7800\n"
        "  ion   2      96  -1.00      3.6200\n"
        "  ion   3      12   2.00      1.9800\n"
        " \n";
    EXPECT_EQ(cap.text(), expect);
}

// zl(2) = 10, zl(4) = 60, rl(2) = 8.5, rbk = 20.
chan::StatePtr widom_cell() {
    // Setting lwidom makes widom_slabs lay out regions. With these lengths the channel region
    // spans -10..10 and the entrances reach out to +-20.
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    st.geom.zl(2) = 10.0;
    st.geom.zl(4) = 60.0;
    st.geom.rl(2) = 8.5;
    st.bulk.rbk = 20.0;
    st.widom.lwidom = true;
    return p;
}

TEST(WidomSlabs, RegionsSlicesAndRings) {
    chan::StatePtr p = widom_cell();
    State& st = *p;
    textio::Capture cap;
    chan::widom_slabs(st);
    const auto& w = st.widom;

    // Four header lines, then nine lines for each of the five regions: 4 + 45 = 49.
    std::vector<std::string> lines = testsupport::log_lines(cap.text());
    const std::string eq = " ===============================================";
    ASSERT_EQ(lines.size(), 4u + 5u * 9u);
    EXPECT_EQ(lines[0], std::string(72, '_'));
    EXPECT_EQ(lines[1], std::string(72, '_'));
    EXPECT_EQ(lines[2], "  Slabs for calculating excess chem pot. profiles");
    EXPECT_EQ(lines[3], eq);
    // the entrance on the left: 5 slices of 2 A, 9 rings of 2 A
    const std::vector<std::string> region2 = {
        "  Widom region            2",
        "  zslab1 =   -20.0000000000000     ",
        "  zslab2 =   -10.0000000000000     ",
        "  delz   =    2.00000000000000     ",
        "  nzslc  =            5",
        "  rslab2 =    18.0000000000000     ",
        "  delr   =    2.00000000000000     ",
        "  nrslc  =            9",
        eq,
    };
    // the channel: slices and rings of 0.5 A out to rl(2)
    const std::vector<std::string> region3 = {
        "  Widom region            3",
        "  zslab1 =   -10.0000000000000     ",
        "  zslab2 =    10.0000000000000     ",
        "  delz   =   0.500000000000000     ",
        "  nzslc  =           40",
        "  rslab2 =    8.50000000000000     ",
        "  delr   =   0.500000000000000     ",
        "  nrslc  =           17",
        eq,
    };
    // Region 2's block starts after the header and region 1's nine lines (4 + 9 = 13), and region
    // 3's starts nine lines later at 22. Region 2 has 10 A / 2 = 5 slices; region 3 has 20 / 0.5 =
    // 40 slices and 8.5 / 0.5 = 17 rings.
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(lines[13 + i], region2[i]);
        EXPECT_EQ(lines[22 + i], region3[i]);
    }

    EXPECT_EQ(w.nwreg, 5);
    // The baths start 0.1 (single precision) of L = zl(4) - 10 - zl(2) in
    // from the cell ends; the right bath takes the left one's thickness.
    const double cL = 0.10000000149011612 * 40.0;
    // cL is just above 4, so the left bath runs from about -56 to -20, and delz(1) is a little
    // under 36.
    EXPECT_EQ(w.zslab1(1), cL - 60.0);
    EXPECT_EQ(w.zslab2(1), -20.0);
    EXPECT_EQ(w.delz(1), -20.0 - (cL - 60.0));
    EXPECT_EQ(w.zslab1(5), 20.0);
    EXPECT_EQ(w.zslab2(5), 60.0 - cL);
    EXPECT_EQ(w.delz(5), w.delz(1));
    // Each bath is a single slice and a single ring of radius rbk = 20, whose squared outer radius
    // is 400.
    for (int k : {1, 5}) {
        EXPECT_EQ(w.nzslc(k), 1);
        EXPECT_EQ(w.nrslc(k), 1);
        EXPECT_EQ(w.delr(k), 20.0);
        EXPECT_EQ(w.rslab2(k), 20.0);
        EXPECT_EQ(w.wr2sq(k, 1), 400.0);
    }
    // The right bath's one cell starts at zslab1(5) = 20 and takes the left bath's thickness.
    EXPECT_EQ(w.wz1(5, 1), 20.0);
    EXPECT_EQ(w.wz2(5, 1), 20.0 + w.delz(1));
    // the right entrance mirrors the left one
    EXPECT_EQ(w.zslab1(4), 10.0);
    EXPECT_EQ(w.zslab2(4), 20.0);
    EXPECT_EQ(w.nrslc(4), 9);
    // cells
    EXPECT_EQ(w.wz1(2, 1), -20.0);
    EXPECT_EQ(w.wz1(2, 5), -12.0);
    EXPECT_EQ(w.wz2(2, 5), -10.0);
    EXPECT_EQ(w.wdz(2, 3), 2.0);
    EXPECT_EQ(w.wr1(2, 9), 16.0);
    EXPECT_EQ(w.wr1sq(2, 9), 256.0);
    EXPECT_EQ(w.wr2sq(2, 9), 324.0);
    // The last slice of the channel ends at zl(2), and its last ring ends at rl(2) = 8.5.
    EXPECT_EQ(w.wz1(3, 40), 9.5);
    EXPECT_EQ(w.wz2(3, 40), 10.0);
    EXPECT_EQ(w.wr2(3, 17), 8.5);
    EXPECT_EQ(w.wdr(3, 17), 0.5);
}

// With lwidom off, nothing is printed and the region and slice counts stay at zero.
TEST(WidomSlabs, OffWritesNothing) {
    chan::StatePtr p = widom_cell();
    p->widom.lwidom = false;
    textio::Capture cap;
    chan::widom_slabs(*p);
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(p->widom.nwreg, 0);
    EXPECT_EQ(p->widom.nzslc(3), 0);
}

// Each case sets zl(2), rl(2) and rbk and expects either the stop message or "(no stop)". The
// message names the count, the input that gave it, and the limit it breaks.
TEST(WidomSlabs, SliceAndRingLimits) {
    struct Case {
        double zl2;
        double rl2;
        double rbk;
        const char* msg;
    };
    // In the channel region, zl(2) = 25 gives 2 * 25 / 0.5 = 100 slices and 25.25 gives 101.
    // Likewise rl(2) = 50 gives 100 rings and 50.25 gives 101.
    const Case cases[] = {
        {10.0, 8.5, 3.0, "(no stop)"},  // nint(1.5) - 1 = 1 ring
        {10.0, 8.5, 2.99,
         "Widom region 2: nrslc = 0 from rbk = 2.99 (2/3 of rl(5)), no ring (the region is too small)"},
        {10.0, 8.5, 202.0, "(no stop)"},  // 100 rings
        {10.0, 8.5, 204.0, "Widom region 2: nrslc = 101 from rbk = 204 (2/3 of rl(5)), more than 100 rings"},
        {25.0, 8.5, 20.0, "(no stop)"},  // 100 slices
        {25.25, 8.5, 20.0, "Widom region 3: nzslc = 101 from zl(2) = 25.25, more than 100 slices"},
        {0.1, 8.5, 20.0, "Widom region 3: nzslc = 0 from zl(2) = 0.1, no slice (the region is too small)"},
        {-0.1, 8.5, 20.0, "Widom region 3: nzslc = 0 from zl(2) = -0.1, no slice (the region is too small)"},
        {10.0, 50.0, 20.0, "(no stop)"},  // 100 rings
        {10.0, 50.25, 20.0, "Widom region 3: nrslc = 101 from rl(2) = 50.25, more than 100 rings"},
        {10.0, 0.2, 20.0, "Widom region 3: nrslc = 0 from rl(2) = 0.2, no ring (the region is too small)"},
        // Counts beyond the range of an integer: refused as such, by name.
        {10.0, 8.5, 1e10,
         "Widom region 2: nrslc = 4999999999 from rbk = 1e+10 (2/3 of rl(5)), more than 100 rings"},
        {2e9, 8.5, 20.0, "Widom region 3: nzslc = 8000000000 from zl(2) = 2e+09, more than 100 slices"},
        {10.0, 1e300, 20.0, "Widom region 3: nrslc = 2e+300 from rl(2) = 1e+300, more than 100 rings"},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh cell, so no case's stop leaves state behind for the next
        // one.
        chan::StatePtr p = widom_cell();
        p->geom.zl(2) = c.zl2;
        // Keeping zl(4) at zl(2) + 50 leaves the baths their room, so only the count under test
        // can stop the run.
        p->geom.zl(4) = c.zl2 + 50.0;
        p->geom.rl(2) = c.rl2;
        p->bulk.rbk = c.rbk;
        textio::Capture cap;
        EXPECT_EQ(stop_message([&] { chan::widom_slabs(*p); }), c.msg) << c.zl2 << " " << c.rl2 << " " << c.rbk;
    }
    // A cell that ends where the entrance region ends leaves the baths no
    // room.
    chan::StatePtr p = widom_cell();
    // With zl(4) = zl(2) + 10 = 20, the left bath would both start and end at -20.
    p->geom.zl(2) = 10.0;
    p->geom.zl(4) = 20.0;
    p->bulk.rbk = 20.0;
    textio::Capture cap;
    EXPECT_EQ(stop_message([&] { chan::widom_slabs(*p); }),
              "Widom region 1: the bath slab from -20 to -20 has no width (zl(4) must exceed zl(2) + 10)");
}

}  // namespace
