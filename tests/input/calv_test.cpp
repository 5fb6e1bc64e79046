#include "input/calv.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "input/readin.hpp"
#include "model/geometry.hpp"
#include "model/ranff.hpp"
#include "support/example_state.hpp"
#include "support/tmpdir.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"

namespace {

using chan::i32;
using chan::State;

// The example in a cell of fixed size (zl(4) = 60, rl(5) = 40), with a fifth,
// free species of diameter 10 whose mouth bins next to the filter lie wholly
// inside the lip.
chan::StatePtr example(chan::InputLocals& loc) {
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    testsupport::example_channel(st, loc);
    st.geom.zl(4) = 60.0;
    st.geom.rl(5) = 40.0;
    st.spec.nspec = 5;
    st.spec.d(5) = 10.0;
    testsupport::set_text(st.names.ionnam(5), "Bg");
    return p;
}

// Runs the grids (which end with calv) in dir; returns dat/vjz.dat.
std::string run(State& st, const chan::InputLocals& loc, const testsupport::TempDir& dir) {
    textio::Capture cap;
    testsupport::in_dir(dir.path(), [&] { chan::grids(st, loc); });
    return testsupport::read_text(dir.path() + "/dat/vjz.dat");
}

int first_bin(const State& st, int s, int k) {
    int n = 1;
    for (int m = 1; m < k; ++m) n += st.profl.nzg(m, s);
    return n;
}

TEST(Calv, VolumesDrawsAndFile) {
    testsupport::TempDir dir;
    dir.make_workdir();
    chan::InputLocals loc;
    chan::StatePtr p = example(loc);
    State& st = *p;
    const i32 seed = st.const_.iseed;
    std::string file = run(st, loc, dir);
    const auto& pr = st.profl;
    const auto& g = st.geom;
    const double pi = st.const_.pi;

    // 40000 draws per mouth bin, nothing else
    long mouth = 0;
    for (int s = 1; s <= 5; ++s) mouth += pr.nzg(2, s) + pr.nzg(4, s);
    i32 x = seed;
    for (long i = 0; i < 40000 * mouth; ++i) chan::ranff(x);
    EXPECT_EQ(st.const_.iseed, x);

    for (int s = 1; s <= 5; ++s) {
        const double R = st.spec.d(s) / 2.0;
        for (int k = 1; k <= 5; ++k) {
            const double dz = pr.dzg(k, s);
            for (int b = 0; b < pr.nzg(k, s); ++b) {
                int n = first_bin(st, s, k) + b;
                EXPECT_EQ(pr.zgz(s, n), (b + 0.5) * dz + pr.zb(k, s));
                EXPECT_EQ(pr.dzgz(s, n), dz);
                if (k == 1 || k == 5) {
                    EXPECT_EQ(pr.vgz(s, n), pi * dz * 1600.0);
                } else if (k == 3) {
                    EXPECT_EQ(pr.vgz(s, n), pi * dz * ((3.5 - R) * (3.5 - R)));
                } else {
                    // The accessible fraction of the mouth bin: at height a
                    // past the filter end, r up to rl(2) - sqrt((rvest+R)^2 -
                    // a^2), averaged over the bin.
                    double frac = 0.0;
                    for (int i = 0; i < 200; ++i) {
                        double z = pr.zgz(s, n) - dz / 2.0 + (i + 0.5) * dz / 200.0;
                        double a = std::fabs(z) - g.zl(1);
                        double reach = (5.0 + R) * (5.0 + R) - a * a;
                        double rmax = reach > 0 ? std::max(0.0, 8.5 - std::sqrt(reach)) : 8.5;
                        frac += (rmax * rmax) / 72.25 / 200.0;
                    }
                    EXPECT_NEAR(pr.vgz(s, n) / (pi * dz * 72.25), frac, 0.02) << s << " " << n;
                }
            }
        }
    }
    // The first bin sampled (species 1, the first bin of region 2) from the
    // start of the stream: r from u1, u2 and u3 unused, z from u4.
    {
        int n = first_bin(st, 1, 2);
        const double dz = pr.dzg(2, 1);
        const double lo = pr.zgz(1, n) - dz / 2.0;
        const double hi = lo + dz;
        st.spec.lstr(1) = false;
        i32 y = seed;
        int h = 0;
        for (int i = 0; i < 10000; ++i) {
            double u1 = chan::ranff(y);
            chan::ranff(y);
            chan::ranff(y);
            double u4 = chan::ranff(y);
            if (!chan::wall(st, 1, lo + u4 * (hi - lo), std::sqrt(u1 * (8.5 * 8.5)))) ++h;
        }
        st.spec.lstr(1) = true;
        EXPECT_GT(h, 0);
        EXPECT_EQ(pr.vgz(1, n), pi * dz * (8.5 * 8.5) * h / 10000.0);
    }
    // The structural oxygen is tested as a free ion in its mouths (its hard
    // window -5..5 would forbid them all), and stays structural.
    EXPECT_GT(pr.vgz(1, first_bin(st, 1, 2) + pr.nzg(2, 1) - 1), 0.0);
    EXPECT_TRUE(st.spec.lstr(1));
    EXPECT_FALSE(st.spec.lstr(2));
    // Species 5 cannot stand in the mouth bin next to the filter at all.
    EXPECT_EQ(pr.vgz(5, first_bin(st, 5, 3) - 1), 0.0);
    EXPECT_EQ(pr.vgz(5, first_bin(st, 5, 4)), 0.0);
    EXPECT_GT(pr.vgz(5, first_bin(st, 5, 5) - 1), 0.0);

    // dat/vjz.dat: one record per bin with its centre and volume, a blank
    // record after each species.
    long lines = std::count(file.begin(), file.end(), '\n');
    long expect = 0;
    for (int s = 1; s <= 5; ++s) expect += pr.nzgtot(s) + 1;
    EXPECT_EQ(lines, expect);
    std::string first = textio::real24(pr.zgz(1, 1)) + textio::real24(pr.vgz(1, 1)) + "\n";
    EXPECT_EQ(file.substr(0, first.size()), first);
    std::string end1 = "\n \n" + textio::real24(pr.zgz(2, 1));
    EXPECT_NE(file.find(end1), std::string::npos);

    // The same input gives the same samples and the same file.
    testsupport::TempDir dir2;
    dir2.make_workdir();
    chan::StatePtr q = example(loc);
    EXPECT_EQ(run(*q, loc, dir2), file);
}

TEST(Calv, CellVolumesOnlyWithMaps) {
    for (int nspec : {5, 7}) {
        for (bool lgin : {true, false}) {
            testsupport::TempDir dir;
            dir.make_workdir();
            chan::InputLocals loc;
            chan::StatePtr p = example(loc);
            State& st = *p;
            st.spec.nspec = nspec;
            for (int s = 6; s <= nspec; ++s) st.spec.d(s) = 2.0;
            st.profl.lgin = lgin;
            run(st, loc, dir);
            const auto& pr = st.profl;
            const double pi = st.const_.pi;
            // ring ir of height drg = 0.5: pi*0.5*((0.5 ir)^2 - (0.5 (ir-1))^2)
            for (int s : {1, nspec, 7}) {
                for (int ir : {1, 2, pr.nrgr}) {
                    double a = ir * 0.5, b = (ir - 1) * 0.5;
                    bool filled = lgin && (s <= nspec + 1);
                    double v = filled ? pi * 0.5 * (a * a - b * b) : 0.0;
                    EXPECT_EQ(pr.vgin(s, 1, ir), v) << nspec << lgin << s << " " << ir;
                    EXPECT_EQ(pr.vgin(s, pr.nrgz, ir), v) << nspec << lgin << s << " " << ir;
                }
            }
            // the charge map of five species has its volumes
            if (nspec == 5) {
                EXPECT_EQ(pr.vgin(6, 3, 4), lgin ? pi * 0.5 * (2.0 * 2.0 - 1.5 * 1.5) : 0.0);
            }
        }
    }
}

}  // namespace
