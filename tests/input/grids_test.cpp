#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "input/readin.hpp"
#include "model/ranff.hpp"
#include "support/example_state.hpp"
#include "support/stop.hpp"
#include "support/tmpdir.hpp"
#include "textio/io.hpp"

namespace {

using chan::i32;
using chan::State;
using testsupport::stop_message;

// The example with a cell of fixed size: zl(4) = 60, rl(5) = 40.
chan::StatePtr example(chan::InputLocals& loc) {
    chan::StatePtr p = chan::make_state();
    testsupport::example_channel(*p, loc);
    p->geom.zl(4) = 60.0;
    p->geom.rl(5) = 40.0;
    return p;
}

// One free species of diameter 2 in a cell with filter half-length zl1,
// vestibule radius 5 and cell half-length zl4; grid and bin widths 1 A.
chan::StatePtr one_species(chan::InputLocals& loc, double zl1, double zl4) {
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    st.const_.pi = 3.141592653589793;
    st.const_.iseed = 19 + 12584210;
    st.spec.nspec = 1;
    st.spec.d(1) = 2.0;
    testsupport::set_text(st.names.ionnam(1), "Na");
    auto& g = st.geom;
    g.zl(1) = zl1;
    g.rvest = 5.0;
    g.rl(1) = 3.5;
    g.rl(4) = 20.0;
    testsupport::derive_cell(st);
    g.zl(4) = zl4;
    g.rl(5) = 40.0;
    st.profl.drg = 1.0;
    loc.dzg0 = 1.0;
    return p;
}

// Runs grids in a fresh working directory; returns how it stopped.
std::string run_grids(State& st, const chan::InputLocals& loc, textio::Capture& cap) {
    testsupport::TempDir dir;
    dir.make_workdir();
    std::string msg;
    cap.clear();
    testsupport::in_dir(dir.path(), [&] { msg = stop_message([&] { chan::grids(st, loc); }); });
    return msg;
}

TEST(Grids, WorkedExample) {
    chan::InputLocals loc;
    chan::StatePtr p = example(loc);
    State& st = *p;
    st.geom.rl(4) = 20.3;
    st.geom.zl(1) = 5.2;
    st.geom.zl(2) = 10.2;
    textio::Capture cap;
    ASSERT_EQ(run_grids(st, loc, cap), "(no stop)");
    const auto& pr = st.profl;
    EXPECT_EQ(pr.nrgr, 61);
    EXPECT_EQ(pr.rgmax, 30.5);
    EXPECT_EQ(pr.nrgz, 82);
    EXPECT_EQ(pr.zgmin, -20.5);
    EXPECT_EQ(pr.nrg, 82);
    EXPECT_EQ(st.radf.drdf, 0.5);
    EXPECT_EQ(st.radf.nbrdf, 27);
    // N(nspec) = 2 gives 3 as the first item
    std::vector<std::string> lines = testsupport::log_lines(cap.text());
    EXPECT_EQ(lines.at(0), "3 nrg in r dimension=       61 drg =   0.5000");
    EXPECT_EQ(lines.at(1), "3 nrg in z dimension=       82 drg =   0.5000");

    st.profl.drg = 0.1;
    ASSERT_EQ(run_grids(st, loc, cap), "(no stop)");
    EXPECT_EQ(st.radf.nbrdf, 131);
}

TEST(Grids, ZRegionLinesOfAStructuralSpecies) {
    chan::InputLocals loc;
    chan::StatePtr p = example(loc);
    State& st = *p;
    textio::Capture cap;
    ASSERT_EQ(run_grids(st, loc, cap), "(no stop)");
    std::vector<std::string> lines = testsupport::log_lines(cap.text());
    // The oxygen's middle region is its window -5..5; 10 A is 20 target
    // widths and gets 21 bins.
    const std::vector<std::string> ox = {
        "Ox, region  1: From    -60.000 to    -11.390: nzg =       98 dzg =   0.4960",
        "Ox, region  2: From    -11.390 to     -5.000: nzg =       13 dzg =   0.4915",
        "Ox, region  3: From     -5.000 to      5.000: nzg =       21 dzg =   0.4762",
        "Ox, region  4: From      5.000 to     11.390: nzg =       13 dzg =   0.4915",
        "Ox, region  5: From     11.390 to     60.000: nzg =       98 dzg =   0.4960",
        "  nzgtot =          243",
        std::string(40, '_'),
    };
    ASSERT_GE(lines.size(), 2u + 4u * 7u);
    for (std::size_t i = 0; i < ox.size(); ++i) EXPECT_EQ(lines[2 + i], ox[i]);
    const auto& pr = st.profl;
    EXPECT_EQ(pr.nzreg(1), 5);
    EXPECT_EQ(pr.zb(3, 1), -5.0);
    EXPECT_EQ(pr.zb(4, 1), 5.0);
    EXPECT_EQ(pr.dzg(3, 1), 10.0 / 21.0);
    EXPECT_EQ(pr.nzgtot(1), 243);
    // a free species has the filter as its middle region
    EXPECT_EQ(pr.zb(3, 2), -5.0);
    EXPECT_EQ(pr.zb(2, 2), -(10.0 + 1.81));
    EXPECT_EQ(lines[2 + 7 + 2], "Cl, region  3: From     -5.000 to      5.000: nzg =       21 dzg =   0.4762");
}

TEST(Grids, JumpZones) {
    chan::InputLocals loc;
    chan::StatePtr p = example(loc);
    chan::jump_zones(*p);
    const auto& m = p->moove;
    // Cl: d = 3.62, so the channel zone reaches zl(2) + 1.81 = 11.81
    EXPECT_EQ(m.rjmp(2), 8.5);
    EXPECT_DOUBLE_EQ(m.zjmp(2), 11.81);
    EXPECT_DOUBLE_EQ(m.vjin(2), 72.25 * 11.81);
    EXPECT_DOUBLE_EQ(m.vjout(2), 1600.0 * 48.19);
    // the structural species gets its zone too
    EXPECT_DOUBLE_EQ(m.zjmp(1), 11.39);
}

TEST(Grids, GridSizeLimit) {
    struct Case {
        double rl4;
        const char* msg;
    };
    // drg = 1: nrgr = int(rl(4) + 10) + 1
    const Case cases[] = {{489.5, "(no stop)"}, {490.5, "nrg is too large: nrg = 501, nrgmx = 500"}};
    for (const Case& c : cases) {
        chan::InputLocals loc;
        chan::StatePtr p = one_species(loc, 5.0, 60.0);
        p->geom.rl(4) = c.rl4;
        textio::Capture cap;
        EXPECT_EQ(run_grids(*p, loc, cap), c.msg) << c.rl4;
        std::vector<std::string> lines = testsupport::log_lines(cap.text());
        if (std::string(c.msg) != "(no stop)") {
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_EQ(lines[0], "1 nrg in r dimension=      501 drg =   1.0000");
            EXPECT_EQ(lines[2], " nrg is too large");
            EXPECT_EQ(lines[3], " nrg =    501   nrgmx =    500");
        } else {
            EXPECT_EQ(p->profl.nrg, 500);
        }
    }
}

TEST(Grids, ZBinLimit) {
    // Bath widths 1986.5 (1986 bins of the target width each, plus one),
    // vestibules 6, filter 11 or 12: 4000 or 4001 bins.
    struct Case {
        double zl1;
        double zl4;
        int nzgtot;
    };
    const Case cases[] = {{5.5, 1998.0, 4000}, {6.0, 1998.5, 4001}};
    for (const Case& c : cases) {
        chan::InputLocals loc;
        chan::StatePtr p = one_species(loc, c.zl1, c.zl4);
        textio::Capture cap;
        std::string msg = run_grids(*p, loc, cap);
        EXPECT_EQ(p->profl.nzgtot(1), c.nzgtot);
        std::vector<std::string> lines = testsupport::log_lines(cap.text());
        if (c.nzgtot > 4000) {
            EXPECT_EQ(msg, "nzg is too large: nzg = 4001 of species 1 (Na), nzgmx = 4000");
            // five region lines and the total, then the limit lines, no rule
            ASSERT_EQ(lines.size(), 2u + 5u + 3u);
            EXPECT_EQ(lines[7], "  nzgtot =         4001");
            EXPECT_EQ(lines[8], " nzg is too large");
            EXPECT_EQ(lines[9], " nzg =   4001   nzgmx =   4000");
        } else {
            EXPECT_EQ(msg, "(no stop)");
            EXPECT_EQ(lines.at(8), std::string(40, '_'));
        }
    }
}

TEST(Grids, FirstItemOfTheGridLines) {
    struct Case {
        int nlast;
        char v;
    };
    const Case cases[] = {{0, '1'}, {8, '9'}, {9, '*'}, {120, '*'}};
    for (const Case& c : cases) {
        chan::InputLocals loc;
        chan::StatePtr p = one_species(loc, 5.0, 60.0);
        p->conf.N(1) = c.nlast;
        textio::Capture cap;
        ASSERT_EQ(run_grids(*p, loc, cap), "(no stop)");
        EXPECT_EQ(cap.text()[0], c.v) << c.nlast;
    }
}

// A change of the example's state after readin_model, and the message of
// the stop it leads to in grids.
struct StopCase {
    const char* what;
    void (*change)(State&, chan::InputLocals&);
    const char* msg;
};

void expect_stops(const std::vector<StopCase>& cases) {
    for (const StopCase& c : cases) {
        chan::InputLocals loc;
        chan::StatePtr p = example(loc);
        c.change(*p, loc);
        textio::Capture cap;
        EXPECT_EQ(run_grids(*p, loc, cap), c.msg) << c.what;
    }
}

TEST(Grids, RefusesRegionsWithoutWidth) {
    expect_stops({
        {"structural window beyond the channel zone",
         [](State& st, chan::InputLocals&) { st.geom.zst(1, 1) = -12.0; },
         "grids: z-region 2 of species 1 (Ox) from -(zl(2) + d(1)/2) = -11.39 to zst(1,1) = -12 has no width"},
        {"structural window reversed", [](State& st, chan::InputLocals&) { st.geom.zst(2, 1) = -6.0; },
         "grids: z-region 3 of species 1 (Ox) from zst(1,1) = -5 to zst(2,1) = -6 has no width"},
        {"cell shorter than the channel zone", [](State& st, chan::InputLocals&) { st.geom.zl(4) = 11.0; },
         "grids: z-region 1 of species 1 (Ox) from -zl(4) = -11 to -(zl(2) + d(1)/2) = -11.39 has no width"},
    });
}

TEST(Grids, CountsBeyondTheIntegersAreRefusedByTheInputThatGivesThem) {
    // Lengths or widths absurd enough that a count of cells or bins would
    // leave the range of an integer: the message names the input values at
    // fault, before anything is converted or printed for that grid.
    expect_stops({
        {"r cells from a tiny drg", [](State& st, chan::InputLocals&) { st.profl.drg = 1e-9; },
         "grids: rl(4) = 20 and drg = 1e-09 give the (z,r) grid nrgr = 30000000001 r cells, more than nrgmx = 500"},
        {"z cells: nz within the integers, 2 nz not",
         [](State& st, chan::InputLocals&) { st.geom.zl(2) = 1e9; },
         "grids: zl(2) = zl(1) + rvest = 1e+09 and drg = 0.5 give the (z,r) grid nrgz = 4000000042 z cells, "
         "more than nrgmx = 500"},
        {"an outer radius whose whole angstroms are no integer",
         [](State& st, chan::InputLocals&) { st.geom.rl(4) = 1e300; },
         "grids: rl(4) = 1e+300 is too large for the (z,r) grid: int(rl(4) + 10) = 1e+300 is above 2147483647"},
        {"the first such outer radius",
         [](State& st, chan::InputLocals&) {
             st.geom.rl(4) = 2147483638.0;
             st.profl.drg = 1e9;
         },
         "grids: rl(4) = 2147483638 is too large for the (z,r) grid: int(rl(4) + 10) = 2147483648 is above "
         "2147483647"},
        {"z-bins of one region", [](State&, chan::InputLocals& loc) { loc.dzg0 = 1e-12; },
         "grids: dzg0 = 1e-12 cuts the z-regions of species 1 (Ox) up to region 1 from -zl(4) = -60 to "
         "-(zl(2) + d(1)/2) = -11.39 into 48610000000001 z-bins, more than nzgmx = 4000"},
        {"z-bins of three regions together", [](State&, chan::InputLocals& loc) { loc.dzg0 = 3e-8; },
         "grids: dzg0 = 3e-08 cuts the z-regions of species 1 (Ox) up to region 3 from zst(1,1) = -5 to "
         "zst(2,1) = 5 into 2166666669 z-bins, more than nzgmx = 4000"},
        {"z-bins of a long cell", [](State& st, chan::InputLocals&) { st.geom.zl(4) = 1e20; },
         "grids: dzg0 = 0.5 cuts the z-regions of species 1 (Ox) up to region 1 from -zl(4) = -1e+20 to "
         "-(zl(2) + d(1)/2) = -11.39 into 2e+20 z-bins, more than nzgmx = 4000"},
    });
    // Just within: the whole angstroms of rl(4) + 10 are the largest
    // integer, and a spacing that leaves 3 r cells.
    chan::InputLocals loc;
    chan::StatePtr p = example(loc);
    p->geom.rl(4) = 2147483637.5;
    p->profl.drg = 1e9;
    textio::Capture cap;
    EXPECT_EQ(run_grids(*p, loc, cap), "(no stop)");
    EXPECT_EQ(p->profl.nrgr, 3);
}

// The input refuses an outer radius rl(4), a filter half-length zl(1) or a
// vestibule radius rvest below 0, and a drg not above 0: the shortest
// lengths it lets through (a filter just long enough for its centre region
// and the oxygens' window, no vestibule), with a spacing far wider than the
// cell, still give a grid of one ring and two slabs.
TEST(Grids, TheShortestLengthsGiveOneRingAndTwoSlabs) {
    chan::InputLocals loc;
    chan::StatePtr p = example(loc);
    p->geom.rl(4) = 0.0;
    p->geom.zl(1) = 0.25;
    p->geom.zl(2) = 0.25;
    p->geom.zst(1, 1) = -0.25;
    p->geom.zst(2, 1) = 0.25;
    p->profl.drg = 1e6;
    textio::Capture cap;
    ASSERT_EQ(run_grids(*p, loc, cap), "(no stop)");
    EXPECT_EQ(p->profl.nrgr, 1);
    EXPECT_EQ(p->profl.nrgz, 2);
    EXPECT_EQ(p->profl.rgmax, 1e6);
    EXPECT_EQ(p->profl.zgmin, -1e6);
}

}  // namespace
