// The test-particle energy against its plain loops, bit for bit: the
// element terms, the joint solve and the ion-element sums are computed here
// one term at a time in the order the sums take them, for the dielectric
// example and for points next to elements, at every vector width.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/geometry.hpp"
#include "model/lu.hpp"
#include "sampling/sampling.hpp"
#include "support/widths.hpp"
#include "support/workdir.hpp"

namespace {

using chan::State;

struct Plain {
    std::vector<double> uchs, uchsi, umfi, umfp, uself, uborn, uother;
    std::vector<bool> ovr;
};

// Every sum in its order, with the terms written as products and quotients
// left to right.
Plain plain_ergtp(const State& st, double x, double y, double z) {
    const auto& sp = st.spec;
    const auto& cf = st.conf;
    const auto& pt = st.patch;
    const int nfree = st.occ.nfree;
    const int n = pt.npatch;
    const double qstar = sp.qstar;
    Plain o;
    const std::size_t nf = static_cast<std::size_t>(nfree) + 1;
    o.uchs.assign(nf, 0.0), o.uchsi.assign(nf, 0.0), o.umfi.assign(nf, 0.0), o.umfp.assign(nf, 0.0);
    o.uself.assign(nf, 0.0), o.uborn.assign(nf, 0.0), o.uother.assign(nf, 0.0), o.ovr.assign(nf, false);
    std::vector<double> eps(nf), qi(nf), qsi(nf), rb(nf);
    for (int s = 1; s <= nfree; ++s) {
        const int i = sp.nstr + s;
        eps[s] = chan::caleps(st, z, 0.0, i);
        qi[s] = sp.q(i), qsi[s] = sp.qs(i), rb[s] = sp.rborn(i);
    }
    for (int a = 1; a <= sp.nspec; ++a)
        for (int m = 1; m <= cf.N(a); ++m) {
            const int q = cf.islot(a, m);
            const double dx = x - cf.x(q), dy = y - cf.y(q), dz = z - cf.z(q);
            const double d2 = dx * dx + dy * dy + dz * dz;
            const double d = std::sqrt(d2);
            for (int s = 1; s <= nfree; ++s) {
                o.umfi[s] += (qstar * sp.qs(a)) / (sp.epsi(q) * d);
                if (d2 > sp.dd2(sp.nstr + s, a)) {
                    const double u = ((qsi[s] * sp.qs(a)) * (1.0 / eps[s] + 1.0 / sp.epsi(q))) / (2.0 * d);
                    o.uchs[s] += u;
                    o.uchsi[s] += u;
                } else {
                    o.ovr[s] = true;
                }
            }
        }
    std::vector<double> dj(static_cast<std::size_t>(n));
    std::vector<std::vector<double>> h(nf, std::vector<double>(static_cast<std::size_t>(n), 0.0));
    for (int j = 1; j <= n; ++j) {
        const double cx = pt.xc(j) - x, cy = pt.yc(j) - y, cz = pt.zc(j) - z;
        const double d = std::sqrt(cx * cx + cy * cy + cz * cz);
        dj[static_cast<std::size_t>(j - 1)] = d;
        const double w = ((qstar * pt.sig(j)) * pt.area(j)) / (2.0 * d);
        for (int s = 1; s <= nfree; ++s)
            if (d > rb[s]) {
                o.uchs[s] += qi[s] * w;
                o.umfp[s] += w;
                h[s][static_cast<std::size_t>(j - 1)] = (((-qstar) * pt.deps(j)) * (cx * pt.xn(j) + cy * pt.yn(j) + cz * pt.zn(j))) /
                                                         (((eps[s] * 4.0) * st.const_.pi) * ((d * d) * d));
            }
    }
    for (int s = 1; s <= nfree; ++s) chan::lubksb(pt.aa, n, pt.indx.data(), h[s].data());
    for (int s = 1; s <= nfree; ++s) {
        o.uborn[s] = ((-(1.0 / st.geom.epsw - 1.0 / eps[s])) * (qsi[s] * qsi[s])) / (2.0 * rb[s]);
        for (int j = 1; j <= n; ++j) {
            const double d = dj[static_cast<std::size_t>(j - 1)];
            if (d > rb[s]) o.uself[s] += (((h[s][static_cast<std::size_t>(j - 1)] * qstar) * pt.area(j)) * (qi[s] * qi[s])) / (2.0 * d);
        }
    }
    for (int j = 1; j <= n; ++j)
        for (int a = 1; a <= sp.nspec; ++a)
            for (int m = 1; m <= cf.N(a); ++m) {
                const double dq = pt.dpi(cf.islot(a, m), j);
                for (int s = 1; s <= nfree; ++s)
                    if (dq > rb[s])
                        o.uother[s] += (((pt.area(j) * sp.qs(a)) * qi[s]) * h[s][static_cast<std::size_t>(j - 1)]) / (2.0 * dq);
            }
    for (int s = 1; s <= nfree; ++s) o.uchs[s] = ((o.uchs[s] + o.uself[s]) + o.uborn[s]) + o.uother[s];
    return o;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

void expect_same(State& st, double x, double y, double z, const std::string& what) {
    const Plain want = plain_ergtp(st, x, y, z);
    chan::TestEnergies got;
    chan::ergtp(st, x, y, z, std::hypot(x, y), got);
    for (int s = 1; s <= st.occ.nfree; ++s) {
        const std::string at = what + " species ordinal " + std::to_string(s);
        EXPECT_EQ(bits(got.UCHS(s)), bits(want.uchs[s])) << at << " UCHS";
        EXPECT_EQ(bits(got.UCHSI(s)), bits(want.uchsi[s])) << at << " UCHSI";
        EXPECT_EQ(bits(got.UMFI(s)), bits(want.umfi[s])) << at << " UMFI";
        EXPECT_EQ(bits(got.UMFP(s)), bits(want.umfp[s])) << at << " UMFP";
        EXPECT_EQ(bits(got.USELF(s)), bits(want.uself[s])) << at << " USELF";
        EXPECT_EQ(bits(got.UBORN(s)), bits(want.uborn[s])) << at << " UBORN";
        EXPECT_EQ(bits(st.tpwork.UOTHER(s)), bits(want.uother[s])) << at << " UOTHER";
        EXPECT_EQ(got.OVRLHS(s), want.ovr[s]) << at << " OVRLHS";
    }
}

}  // namespace

TEST(Ergtp, EqualsThePlainSumsBitForBitAtEveryVectorWidth) {
    testsupport::Workdir wd("channel-polar");
    chan::StatePtr ptr = testsupport::example_after_input(wd);
    State& st = *ptr;
    ASSERT_EQ(st.occ.nfree, 3);
    ASSERT_GT(st.patch.npatch, 0);
    // Points in the bath and the channel, and points 1.7 A off element
    // centres along their normals: inside the Born radius of Cl and Ca,
    // outside that of Na. Each ion whose stored distance to an element is
    // within a test species' Born radius is left out of its sum.
    std::vector<std::array<double, 3>> points = {{0.0, 0.0, 0.0}, {1.0, -0.5, 3.0}, {12.0, 5.0, 20.0}, {-8.0, 3.0, -25.0}};
    for (int j : {1, 131, 300, 599}) {
        const auto& pt = st.patch;
        points.push_back({pt.xc(j) - 1.7 * pt.xn(j), pt.yc(j) - 1.7 * pt.yn(j), pt.zc(j) - 1.7 * pt.zn(j)});
    }
    // A valence that is no power of two, so that every grouping of the
    // products shows in the bits.
    st.spec.q(4) = 1.7;
    st.spec.qs(4) = st.spec.qstar * 1.7;
    // Shorten a stored distance below every Born radius.
    const int q = st.conf.islot(2, 1);
    st.patch.dpi(q, 5) = 1.0;
    testsupport::at_every_width([&](int lv) {
        for (const auto& p : points)
            expect_same(st, p[0], p[1], p[2], "width " + std::to_string(lv) + " point " + std::to_string(p[0]) + "," + std::to_string(p[2]));
        // The last tile short of eight elements.
        const int n = st.patch.npatch;
        st.patch.npatch = n - 3;
        st.patch.aa.n = n - 3;
        expect_same(st, 2.0, 1.0, 4.0, "width " + std::to_string(lv) + " short tile");
        st.patch.npatch = n;
        st.patch.aa.n = n;
    });
}
