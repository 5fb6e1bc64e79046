#include "model/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using chan::State;

double up(double x) { return std::nextafter(x, 1e300); }
double down(double x) { return std::nextafter(x, -1e300); }

// Filter zl(1) = 5, radius 3.5; vestibule radius 5 so zl(2) = 10; bath out to
// zl(4) = 50, cell radius rl(5) = 40. rl(2) is 9 rather than rl(1) + rvest =
// 8.5, so that the filter test (r > 2.5) and the lip test (r > 3 at the lip
// centre height) disagree at the switch |z| = zl(1).
// Species 1: structural, d = 2 (R = 1), window -5..5. Species 2: free, d = 2.
// Species 3: free, d = 0, for an exact 3-4-5 contact with the lip.
chan::StatePtr cell() {
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    auto& g = st.geom;
    g.zl(1) = 5.0;
    g.zl(2) = 10.0;
    g.zl(4) = 50.0;
    g.rl(1) = 3.5;
    g.rl(2) = 9.0;
    g.rl(5) = 40.0;
    g.rvest = 5.0;
    st.spec.nspec = 3;
    st.spec.d(1) = 2.0;
    st.spec.d(2) = 2.0;
    st.spec.d(3) = 0.0;
    st.spec.lstr(1) = true;
    g.zst(1, 1) = -5.0;
    g.zst(2, 1) = 5.0;
    return p;
}

struct WallCase {
    const char* what;
    int s;
    double zstk;
    double z;
    double r;
    bool rejected;
};

TEST(Geometry, WallTable) {
    chan::StatePtr p = cell();
    State& st = *p;
    const double soft = 3.0 / 0.01;  // widening of a window with zstk = 0.01
    const WallCase cases[] = {
        // free ion in the filter: contact with the filter wall is allowed
        {"filter contact", 2, 0, 0.0, 2.5, false},
        {"filter beyond contact", 2, 0, 0.0, up(2.5), true},
        {"filter, negative z", 2, 0, -4.0, up(2.5), true},
        // at |z| = zl(1) the lip test applies, not the filter test
        {"switch: lip test allows", 2, 0, 5.0, 2.8, false},
        {"switch: lip test allows, -z", 2, 0, -5.0, 2.8, false},
        {"just inside filter rejects", 2, 0, down(5.0), 2.8, true},
        {"lip rejects", 2, 0, 5.0, 3.2, true},
        {"inside the lip", 2, 0, 7.0, 6.0, true},
        {"vestibule beside the lip", 2, 0, 7.0, 1.0, false},
        {"lip contact, R = 0", 3, 0, 9.0, 6.0, false},
        {"lip overlap, R = 0", 3, 0, 9.0, up(6.0), true},
        // at |z| = zl(2) + R the lip distance is exactly rvest + R for r = rl(2)
        {"layer edge at rl(2)", 2, 0, 11.0, 9.0, false},
        {"layer edge beyond rl(2)", 2, 0, -11.0, up(9.0), true},
        // the layer in front of the membrane face, up to zl(2) + R = 11
        {"face layer, r > rl(2)", 2, 0, down(11.0), 20.0, true},
        {"face layer edge, r > rl(2)", 2, 0, 11.0, 20.0, true},
        {"bath just beyond the layer", 2, 0, up(11.0), 20.0, false},
        {"bath just beyond the layer, -z", 2, 0, -up(11.0), 20.0, false},
        // bath limits
        {"bath corner", 2, 0, 50.0, 40.0, false},
        {"bath corner, -z", 2, 0, -50.0, 40.0, false},
        {"bath beyond zl(4)", 2, 0, up(50.0), 10.0, true},
        {"bath beyond rl(5)", 2, 0, 30.0, up(40.0), true},
        // structural ion: hard window
        {"hard window end", 1, 0, 5.0, 0.0, false},
        {"hard window beyond", 1, 0, up(5.0), 0.0, true},
        {"hard window beyond, low", 1, 0, down(-5.0), 0.0, true},
        {"hard just below 0.01f", 1, down(chan::kHardWindow), 5.5, 0.0, true},
        // zstk = 0.01f and 0.01 (double) are soft: widened by 3/zstk
        {"0.01f is soft", 1, chan::kHardWindow, 5.5, 0.0, false},
        {"0.01 soft end", 1, 0.01, 5.0 + soft, 0.0, false},
        {"0.01 soft beyond", 1, 0.01, up(5.0 + soft), 0.0, true},
        {"0.01 soft low end", 1, 0.01, -5.0 - soft, 0.0, false},
        {"0.01 soft low beyond", 1, 0.01, down(-5.0 - soft), 0.0, true},
        // structural ion: filter, lip, and no bath test at any |z|
        {"structural filter contact", 1, 0, 0.0, 2.5, false},
        {"structural filter beyond", 1, 0, 0.0, up(2.5), true},
        {"structural far out, r = rl(2)", 1, 0.01, 100.0, 9.0, false},
        {"structural far out, r > rl(2)", 1, 0.01, -100.0, up(9.0), true},
        {"structural inside the lip", 1, 0.01, 7.0, 6.0, true},
    };
    for (const WallCase& c : cases) {
        st.geom.zstk(c.s) = c.zstk;
        EXPECT_EQ(chan::wall(st, c.s, c.z, c.r), c.rejected) << c.what;
    }
    EXPECT_EQ(soft, 300.0);
}

struct EpsCase {
    const char* what;
    bool regio3;
    bool regio4;
    double z;
    double eps;
};

TEST(Geometry, CalepsTable) {
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    auto& g = st.geom;
    g.epsw = 80.0;
    g.epspr = 2.0;
    g.epsch = 10.0;
    g.epsv = 40.0;
    g.zeps1 = 5.0;
    g.zeps2 = 10.0;
    st.spec.rborn(1) = 1.0;
    const double mid_ch_w = 1.0 / (1.0 / 10.0 + 0.5 * (1.0 / 80.0 - 1.0 / 10.0));
    const double mid_ch_v = 1.0 / (1.0 / 10.0 + 0.5 * (1.0 / 40.0 - 1.0 / 10.0));
    const double mid_v_w = 1.0 / (1.0 / 40.0 + 0.5 * (1.0 / 80.0 - 1.0 / 40.0));
    const double quarter = 1.0 / (1.0 / 10.0 + 0.25 * (1.0 / 80.0 - 1.0 / 10.0));
    const EpsCase cases[] = {
        // no zone 3: the solvent everywhere, whatever epspr is
        {"homogeneous centre", false, false, 0.0, 80.0},
        {"homogeneous far", false, false, -30.0, 80.0},
        // zone 3 only
        {"zone 3", true, false, 3.9, 10.0},
        {"band edge zeps1 - w", true, false, 4.0, 80.0},
        {"band quarter", true, false, -4.5, quarter},
        {"band middle", true, false, 5.0, mid_ch_w},
        {"band edge zeps1 + w", true, false, 6.0, 80.0},
        {"solvent", true, false, -7.0, 80.0},
        // zones 3 and 4
        {"zone 3, two zones", true, true, 0.0, 10.0},
        {"edge zeps1 - w", true, true, 4.0, 80.0},
        {"band 3/4 middle", true, true, -5.0, mid_ch_v},
        {"edge zeps1 + w", true, true, 6.0, 80.0},
        {"zone 4", true, true, 7.0, 40.0},
        {"edge zeps2 - w", true, true, -9.0, 80.0},
        {"band 4/solvent middle", true, true, 10.0, mid_v_w},
        {"edge zeps2 + w", true, true, 11.0, 80.0},
        {"solvent, two zones", true, true, 12.0, 80.0},
    };
    for (const EpsCase& c : cases) {
        st.reg3.regio3 = c.regio3;
        st.reg3.regio4 = c.regio4;
        EXPECT_DOUBLE_EQ(chan::caleps(st, c.z, 123.0, 1), c.eps) << c.what;
    }
}

TEST(Geometry, EpseffEnds) {
    for (double w : {0.5, 1.0, 2.26}) {
        // the band ends give the outer values up to rounding
        EXPECT_NEAR(chan::epseff(-w, 2.0, 80.0, w), 2.0, 1e-13);
        EXPECT_NEAR(chan::epseff(w, 2.0, 80.0, w), 80.0, 1e-12);
        EXPECT_EQ(chan::epseff(up(w), 2.0, 80.0, w), 80.0);
        EXPECT_EQ(chan::epseff(down(-w), 2.0, 80.0, w), 2.0);
        EXPECT_DOUBLE_EQ(chan::epseff(0.0, 2.0, 80.0, w), 1.0 / (0.5 * (1.0 / 2.0 + 1.0 / 80.0)));
    }
}

TEST(Geometry, OverlpLooksAtPlacedIonsOnly) {
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    auto& c = st.conf;
    st.spec.nspec = 2;
    st.spec.dd2(1, 1) = 4.0;
    st.spec.dd2(2, 1) = st.spec.dd2(1, 2) = 9.0;
    st.spec.dd2(2, 2) = 16.0;
    // species 1: two ions in slots 1, 2; species 2: one ion in slot 401
    c.N(1) = 2;
    c.N(2) = 1;
    c.islot(1, 1) = 1;
    c.islot(1, 2) = 2;
    c.islot(2, 1) = 401;
    c.x(1) = 0.0;
    c.x(2) = 10.0;
    c.x(401) = 20.0;

    // The first ion of species 1 has nothing before it.
    EXPECT_FALSE(chan::overlp(st, 1, 1, 0.0, 0.0, 0.0));
    // Ion 2 of species 1 is tested against ion 1 only: contact is allowed.
    EXPECT_FALSE(chan::overlp(st, 1, 2, 2.0, 0.0, 0.0));
    EXPECT_TRUE(chan::overlp(st, 1, 2, down(2.0), 0.0, 0.0));
    EXPECT_TRUE(chan::overlp(st, 1, 2, 0.0, 1.0, 1.0));
    // ... and not against ion 2 of its own species or any later species.
    EXPECT_FALSE(chan::overlp(st, 1, 2, 10.0, 0.0, 0.0));
    EXPECT_FALSE(chan::overlp(st, 1, 2, 20.0, 0.0, 0.0));
    // Species 2 sees all of species 1 with dd2(2,1) and its own earlier ions.
    EXPECT_FALSE(chan::overlp(st, 2, 1, 13.0, 0.0, 0.0));
    EXPECT_TRUE(chan::overlp(st, 2, 1, 12.5, 0.0, 0.0));
    EXPECT_FALSE(chan::overlp(st, 2, 1, 20.0, 0.0, 0.0));
    EXPECT_TRUE(chan::overlp(st, 2, 2, 20.0, 0.0, 3.0));
    EXPECT_FALSE(chan::overlp(st, 2, 2, 20.0, 0.0, 4.0));
}

}  // namespace
