// Per-step and per-block sampling on the tiny system.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "model/ranff.hpp"
#include "sampling/sampling.hpp"
#include "tiny_state.hpp"

namespace {

using chan::State;

double sum_hocc(const State& st, int k) {
    double t = 0.0;
    for (int a = 0; a <= 4; ++a)
        for (int b = 0; b <= 4; ++b)
            for (int c = 0; c <= 4; ++c)
                for (int d = 0; d <= 4; ++d) t += st.occ.hocc(k, a, b, c, d);
    return t;
}

// Three production blocks with ions moving, entering and leaving between
// steps: the counters, histogram totals and profile and map sums agree.
TEST(Sampling, ProductionInvariants) {
    auto stp = chan::make_state();
    State& st = *stp;
    tiny::fill(st, 1.0, 0.5);
    st.patch.npatch = 2;
    std::int32_t seed = 12584229;
    auto u = [&] { return chan::ranff(seed); };
    // A free ion anywhere in the cell; a structural ion in its window.
    auto move = [&](int s, int j) {
        double r = std::sqrt(u()) * 19.0, phi = 6.283185307179586 * u();
        double z = st.spec.lstr(s) ? -3.9 + 7.8 * u() : -29.9 + 59.8 * u();
        tiny::place(st, s, j, r * std::cos(phi), r * std::sin(phi), z);
    };
    for (int s = 1; s <= 4; ++s)
        for (int j = 1; j <= 4; ++j) move(s, j);
    tiny::rebuild_regions(st);

    double nsum[5] = {0, 0, 0, 0, 0};
    double blocks[5] = {0, 0, 0, 0, 0};
    for (int blk = 1; blk <= 3; ++blk) {
        for (int step = 1; step <= 1000; ++step) {
            int s = 1 + static_cast<int>(4 * u());
            move(s, 1 + static_cast<int>(st.conf.N(s) * u()));
            if (!st.spec.lstr(s) && u() < 0.1) st.conf.N(s) = 1 + static_cast<int>(4 * u());
            st.patch.sig(1) = u() - 0.5;
            st.patch.sig(2) = 0.25;
            tiny::rebuild_regions(st);
            chan::accum(st);
            for (int t = 1; t <= 4; ++t) nsum[t] += st.conf.N(t);
        }
        chan::hist(st);
        for (int t = 1; t <= 4; ++t) blocks[t] += st.conf.N(t);

        ASSERT_EQ(st.profl.nblk, blk);
        ASSERT_EQ(st.profl.nstep, 1000.0 * st.profl.nblk);
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(sum_hocc(st, k), st.profl.nstep) << k;
        EXPECT_EQ(st.accu.avq(2), 0.25 * st.profl.nstep);
        for (int a = 1; a <= 4; ++a) {
            EXPECT_EQ(st.accu.avn(a), nsum[a]);
            // Every ion lies inside the cell, so each block counts it in
            // exactly one profile bin.
            double prof = 0.0;
            for (int n = 1; n <= st.profl.nzgtot(a); ++n) prof += st.profl.hgz(a, n);
            EXPECT_EQ(prof, blocks[a]) << a;
            for (int b = 1; b <= 4; ++b)
                for (int k = 1; k <= 3; ++k) {
                    double bins = 0.0;
                    for (int n = 1; n <= st.radf.nbrdf; ++n) bins += st.radf.hrdf(k, a, b, n);
                    EXPECT_EQ(st.radf.hrdf(k, a, b, 0), bins) << k << a << b;
                    if (k == 3 || st.spec.lstr(a)) {
                        EXPECT_EQ(bins, 0.0);
                    }
                }
        }
    }
    // Some pairs were counted, and the charge map holds the valences.
    double pairs = 0.0;
    for (int a = 1; a <= 4; ++a)
        for (int b = 1; b <= 4; ++b) pairs += st.radf.hrdf(1, a, b, 0) + st.radf.hrdf(2, a, b, 0);
    EXPECT_GT(pairs, 0.0);
    const auto& pr = st.profl;
    for (int jz = 1; jz <= pr.nrgz; ++jz)
        for (int ir = 1; ir <= pr.nrgr; ++ir) {
            double q = 0.0;
            for (int s = 1; s <= 4; ++s) q += st.spec.q(s) * pr.hgin(s, jz, ir);
            ASSERT_EQ(pr.hgin(5, jz, ir), q) << jz << " " << ir;
        }
}

// One ion of K at a time: the profile bin, map cell and bulk-slab count it
// gives at region, grid and slab edges.
TEST(Sampling, HistEdges) {
    auto stp = chan::make_state();
    State& st = *stp;
    tiny::fill(st);
    st.radf.lrdf = false;
    // K bins: region 1 (-30,-11] two of 9.5; region 2 one; region 3 (-5,5]
    // two of 5; region 4 one; region 5 two of 9.5: eight in all.
    ASSERT_EQ(st.profl.nzgtot(3), 8);
    // A smaller map: 4 z cells over |z| < 20, one r cell below 10.
    st.profl.zgmin = -20.0;
    st.profl.nrgz = 4;
    st.profl.rgmax = 10.0;
    st.profl.nrgr = 1;
    const double zbk1 = st.bulk.zbk1, zbk2 = st.bulk.zbk2, rbk = st.bulk.rbk;
    struct Case {
        const char* what;
        double z, r;
        int bin;     // profile bin, 0 for none
        int jz;      // map cell in z, 0 for none
        bool bulk;
    };
    const Case cases[] = {
        {"lower cell end", -30.0, 1.0, 0, 0, false},
        {"just inside the cell", -29.999, 1.0, 1, 0, false},
        {"upper end of region 1", -11.0, 1.0, 3, 1, false},
        {"centre", 0.0, 1.0, 5, 3, false},
        {"upper cell end", 30.0, 1.0, 0, 0, false},
        {"just below the upper end", 29.999, 1.0, 8, 0, false},
        {"map z edge", -20.0, 1.0, 2, 0, true},
        {"map z just inside", 19.999, 9.999, 7, 4, true},
        {"rounds onto the upper map edge", std::nextafter(20.0, 0.0), 1.0, 7, 0, true},
        {"map r edge", 0.0, 10.0, 5, 0, false},
        {"slab inner edge", zbk1, 1.0, 7, 4, false},
        {"slab outer edge", -zbk2, 1.0, 1, 0, false},
        {"slab radius", 20.0, rbk, 7, 0, false},
        {"inside the slab", -20.0, rbk - 1e-9, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& pr = st.profl;
        for (int s = 1; s <= 5; ++s) {
            for (int n = 1; n <= 8; ++n) pr.hgz(s, n) = 0.0;
            for (int jz = 1; jz <= 6; ++jz)
                for (int ir = 1; ir <= 3; ++ir) pr.hgin(s, jz, ir) = 0.0;
        }
        st.accu.avn4(4, 3) = 0.0;
        for (int s = 1; s <= 4; ++s) st.conf.N(s) = 0;
        st.conf.N(3) = 1;
        tiny::place(st, 3, 1, c.r, 0.0, c.z);
        st.conf.rxy(st.conf.islot(3, 1)) = c.r;
        chan::hist(st);
        for (int n = 1; n <= 8; ++n) EXPECT_EQ(pr.hgz(3, n), n == c.bin ? 1.0 : 0.0) << n;
        for (int jz = 1; jz <= 6; ++jz)
            for (int ir = 1; ir <= 3; ++ir) {
                const bool here = jz == c.jz && ir == 1;
                EXPECT_EQ(pr.hgin(3, jz, ir), here ? 1.0 : 0.0) << jz << " " << ir;
                EXPECT_EQ(pr.hgin(5, jz, ir), here ? 1.0 : 0.0) << jz << " " << ir;
            }
        EXPECT_EQ(st.accu.avn4(4, 3), c.bulk ? 1.0 : 0.0);
    }
}

// With seven species there is no charge map: the species map is still
// gathered, and nothing is written past the map table.
TEST(Sampling, SevenSpeciesMap) {
    auto stp = chan::make_state();
    State& st = *stp;
    tiny::fill(st);
    st.spec.nspec = 7;
    for (int s = 1; s <= 7; ++s) st.conf.N(s) = 0;
    st.conf.N(3) = 1;
    tiny::place(st, 3, 1, 1.0, 0.0, 0.0);
    chan::hist(st);
    EXPECT_EQ(st.profl.hgin(3, 4, 1), 1.0);
    for (int s = 5; s <= 7; ++s) EXPECT_EQ(st.profl.hgin(s, 4, 1), 0.0) << s;
}

// Region counts above 4 leave the step out of that region's histogram;
// with two free species the missing counts are 0.
TEST(Sampling, OccupancyStates) {
    auto stp = chan::make_state();
    State& st = *stp;
    tiny::fill(st);
    // Cl: 5 ions in the channel (2 of them in the filter, 1 in the centre);
    // K: 1 in the centre; Ca: 1 outside.
    st.conf.N(1) = 0;
    st.conf.N(2) = 5;
    const double zcl[] = {0.0, 4.0, 7.0, -7.0, 9.0};
    for (int j = 1; j <= 5; ++j) tiny::place(st, 2, j, 0.0, 0.0, zcl[j - 1]);
    st.conf.N(3) = 1;
    tiny::place(st, 3, 1, 0.0, 1.0, 1.0);
    st.conf.N(4) = 1;
    tiny::place(st, 4, 1, 0.0, 0.0, 20.0);
    tiny::rebuild_regions(st);
    chan::accum(st);
    EXPECT_EQ(st.occ.hocc(1, 1, 1, 0, 0), 1.0);
    EXPECT_EQ(st.occ.hocc(2, 2, 1, 0, 0), 1.0);
    EXPECT_EQ(sum_hocc(st, 1), 1.0);
    EXPECT_EQ(sum_hocc(st, 2), 1.0);
    EXPECT_EQ(sum_hocc(st, 3), 0.0);
    EXPECT_EQ(st.accu.avn4(3, 2), 5.0);
    EXPECT_EQ(st.profl.nstep, 1.0);

    // Drop Ca: two free species.
    st.spec.nspec = 3;
    st.occ.nfree = 2;
    st.conf.N(2) = 2;
    tiny::rebuild_regions(st);
    chan::accum(st);
    EXPECT_EQ(st.occ.hocc(3, 2, 1, 0, 0), 1.0);
    EXPECT_EQ(st.occ.hocc(2, 2, 1, 0, 0), 2.0);
    EXPECT_EQ(sum_hocc(st, 3), 1.0);
}

// Pair rows: contact in bin 1, 15 A not counted, a pair closer than contact
// by less than a bin width in bin 1 and by more not at all, the centre never
// its own partner; rows 1 and 2 alike when every centre is in region 1.
TEST(Sampling, PairDistances) {
    auto stp = chan::make_state();
    State& st = *stp;
    tiny::fill(st, 10.0, 0.5);
    ASSERT_EQ(st.radf.nbrdf, 27);
    st.profl.lgin = false;
    for (int s = 1; s <= 4; ++s) st.conf.N(s) = 0;
    st.conf.N(3) = 3;                          // K, contact 2 with K, 2.5 with Cl
    tiny::place(st, 3, 1, 0.0, 0.0, 0.0);      // centre
    tiny::place(st, 3, 2, 1.9, 0.0, 0.0);      // centre, 0.1 inside contact
    tiny::place(st, 3, 3, 0.0, 0.0, 20.0);     // far
    st.conf.N(2) = 4;                          // Cl
    tiny::place(st, 2, 1, -2.5, 0.0, 0.0);     // centre, at contact with K1
    tiny::place(st, 2, 2, 0.0, 0.0, 15.0);     // 15 A from K1
    tiny::place(st, 2, 3, 0.0, 0.0, -14.99);   // just inside 15 A
    tiny::place(st, 2, 4, 1.0, 0.0, 0.0);      // centre, 1.5 inside contact
    tiny::rebuild_regions(st);
    chan::hist(st);

    auto row = [&](int k, int a, int b) {
        std::vector<double> v;
        for (int n = 0; n <= 27; ++n) v.push_back(st.radf.hrdf(k, a, b, n));
        return v;
    };
    auto expect = [](std::initializer_list<std::pair<int, double>> bins) {
        std::vector<double> v(28, 0.0);
        for (auto [n, c] : bins) v[static_cast<std::size_t>(n)] = c;
        return v;
    };
    // K centres: K1-Cl1 2.5 (bin 1), K1-Cl3 14.99 (bin 25), K2-Cl1 4.4
    // (bin 4); Cl2 at 15 and the Cl4 overlaps are left out.
    EXPECT_EQ(row(1, 3, 2), expect({{0, 3.0}, {1, 1.0}, {4, 1.0}, {25, 1.0}}));
    // K1-K2 both ways at 1.9: bin 1.
    EXPECT_EQ(row(1, 3, 3), expect({{0, 2.0}, {1, 2.0}}));
    // Cl centres: Cl1-K1 (bin 1), Cl1-K2 (bin 4).
    EXPECT_EQ(row(1, 2, 3), expect({{0, 2.0}, {1, 1.0}, {4, 1.0}}));
    // Cl1-Cl4 at 3.5, contact 3: bin 2, both ways.
    EXPECT_EQ(row(1, 2, 2), expect({{0, 2.0}, {2, 2.0}}));
    for (auto [a, b] : {std::pair{3, 2}, {3, 3}, {2, 3}, {2, 2}}) {
        EXPECT_EQ(row(2, a, b), row(1, a, b));
        EXPECT_EQ(row(3, a, b), expect({}));
    }

    // A coarse grid puts the zero distance of a centre to itself in bin 1;
    // it is not counted.
    tiny::fill(st, 10.0, 10.0);
    for (int s = 1; s <= 4; ++s) st.conf.N(s) = 0;
    st.conf.N(3) = 1;
    tiny::place(st, 3, 1, 0.0, 0.0, 0.0);
    tiny::rebuild_regions(st);
    for (int n = 0; n <= 2; ++n) st.radf.hrdf(1, 3, 3, n) = 0.0;
    chan::hist(st);
    for (int n = 0; n <= 2; ++n) EXPECT_EQ(st.radf.hrdf(1, 3, 3, n), 0.0) << n;
}

}  // namespace
