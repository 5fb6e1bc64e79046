// Test-particle energies, the Widom pass and the Widom result files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "model/lu.hpp"
#include "model/ranff.hpp"
#include "sampling/sampling.hpp"
#include "support/text.hpp"
#include "support/redirect.hpp"
#include "support/tmpdir.hpp"
#include "textio/io.hpp"

namespace {

using chan::State;
using chan::StatePtr;

using testsupport::set_text;

// Species 1 structural, 2 the anion "Cl", 3 the cation "Na"; free-species
// ordinals 1 (Cl) and 2 (Na). Contact distances: Cl-Na 2.5, Na-Na 2.0.
void set_species(State& st) {
    st.const_.pi = 3.141592653589793;
    st.const_.twopi = 6.283185307179586;
    st.const_.tosi = 1660.5392767355124;
    auto& sp = st.spec;
    sp.nspec = 3;
    sp.nstr = 1;
    st.occ.nfree = 2;
    sp.lstr(1) = true;
    sp.qstar = 7.1;
    const double q[4] = {0.0, -0.5, -1.0, 1.0};
    const double d[4] = {0.0, 2.8, 3.0, 2.0};
    const double rb[4] = {0.0, 1.0, 2.0, 1.5};
    for (int s = 1; s <= 3; ++s) {
        sp.q(s) = q[s];
        sp.qs(s) = sp.qstar * q[s];
        sp.d(s) = d[s];
        sp.rborn(s) = rb[s];
    }
    for (int a = 1; a <= 3; ++a)
        for (int b = 1; b <= 3; ++b) {
            sp.dd(a, b) = (sp.d(a) + sp.d(b)) / 2.0;
            sp.dd2(a, b) = sp.dd(a, b) * sp.dd(a, b);
        }
    set_text(st.names.ionnam(2), "Cl");
    set_text(st.names.ionnam(3), "Na");
    set_text(st.names.crun, "019");
}

void add_ion(State& st, int s, double x, double y, double z, double eps) {
    auto& c = st.conf;
    int m = ++c.N(s);
    int p = 400 * (s - 1) + m;
    c.islot(s, m) = p;
    c.ipos(p) = m;
    c.x(p) = x;
    c.y(p) = y;
    c.z(p) = z;
    c.rxy(p) = std::sqrt(x * x + y * y);
    st.spec.epsi(p) = eps;
}

// The test point of the energy fixture.
constexpr double TX = 1.0, TY = 0.5, TZ = 2.0;

// A small polarisable cell: a dielectric zone below |z| = 3 (the test point
// lies in the blend band of both free species, with different values),
// four ions, and twelve boundary elements with a factored, well-conditioned
// matrix. Element 1 lies exactly at the Born radius of Na (1.5) from the test
// point, element 2 exactly at that of Cl (2.0). Ion 801 (Na) touches the test
// point at the Cl-Na contact distance 2.5 exactly.
struct EnergyFixture {
    StatePtr st = chan::make_state();
    std::vector<double> a;  // the unfactored matrix, row-major
    int n = 12;

    EnergyFixture() {
        State& s = *st;
        set_species(s);
        s.geom.epsw = 78.5;
        s.geom.epsch = 10.0;
        s.geom.zeps1 = 3.0;
        s.reg3.regio3 = true;
        s.reg3.lpol = true;
        add_ion(s, 1, 3.0, -1.0, 0.5, 10.0);
        add_ion(s, 2, -2.0, 3.0, 4.0, 40.0);
        add_ion(s, 3, TX, TY, TZ + 2.5, 30.0);
        add_ion(s, 3, 6.0, 2.0, -3.0, 78.5);

        auto& pt = s.patch;
        pt.npatch = n;
        for (int j = 1; j <= n; ++j) {
            double phi = 0.5 * j;
            pt.xc(j) = 6.0 * std::cos(phi);
            pt.yc(j) = 6.0 * std::sin(phi);
            pt.zc(j) = -5.0 + 0.9 * j;
            pt.xn(j) = std::cos(phi);
            pt.yn(j) = std::sin(phi);
            pt.zn(j) = 0.0;
            pt.area(j) = 1.0 + 0.1 * j;
            pt.deps(j) = 0.2 + 0.05 * j;
            pt.sig(j) = 0.01 * std::sin(1.3 * j);
        }
        pt.xc(1) = TX, pt.yc(1) = TY, pt.zc(1) = TZ + 1.5;
        pt.xn(1) = 0.0, pt.yn(1) = 0.0, pt.zn(1) = 1.0;
        pt.xc(2) = TX, pt.yc(2) = TY + 2.0, pt.zc(2) = TZ;
        pt.xn(2) = 0.0, pt.yn(2) = 1.0, pt.zn(2) = 0.0;

        for (int sp = 1; sp <= 3; ++sp)
            for (int m = 1; m <= s.conf.N(sp); ++m) {
                int p = s.conf.islot(sp, m);
                for (int j = 1; j <= n; ++j) {
                    double dx = s.conf.x(p) - pt.xc(j), dy = s.conf.y(p) - pt.yc(j), dz = s.conf.z(p) - pt.zc(j);
                    pt.dpi(p, j) = std::sqrt(dx * dx + dy * dy + dz * dz);
                }
            }
        // Stored distances are what count: this one lies between the Born
        // radii of Na (1.5) and Cl (2.0) and above that of the ion's own
        // species, so only the Na test ion takes it.
        pt.dpi(801, 5) = 1.8;

        a.resize(static_cast<std::size_t>(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) a[static_cast<std::size_t>(i) * n + j] = (i == j ? n + 2.0 : 0.0) + std::sin(1.0 + i * 7 + j * 3);
        std::vector<double> lu = a;
        std::vector<chan::i32> indx(static_cast<std::size_t>(n));
        double dsign;
        chan::ludcmp(lu.data(), n, n, indx.data(), dsign);
        chan::pack_lu(lu.data(), n, n, pt.aa);
        for (int i = 1; i <= n; ++i) pt.indx(i) = indx[static_cast<std::size_t>(i - 1)];
    }
};

// Gaussian elimination with partial pivoting on the unfactored matrix.
std::vector<double> solve(std::vector<double> a, std::vector<double> b) {
    const std::size_t n = b.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
        for (std::size_t k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
        std::swap(b[c], b[p]);
        for (std::size_t r = c + 1; r < n; ++r) {
            double f = a[r * n + c] / a[c * n + c];
            for (std::size_t k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (std::size_t i = n; i-- > 0;) {
        double s = b[i];
        for (std::size_t k = i + 1; k < n; ++k) s -= a[i * n + k] * x[k];
        x[i] = s / a[i * n + i];
    }
    return x;
}

struct Expected {
    double uchs, uchsi, umfi, umfp, uself, uborn, uother;
    bool ovr;
};

// Every term of one free species computed from its definition.
Expected reference(const EnergyFixture& f, int s) {
    const State& st = *f.st;
    const auto& sp = st.spec;
    const auto& pt = st.patch;
    const int i = sp.nstr + s;
    const double qi = sp.q(i), qsi = sp.qs(i), rb = sp.rborn(i);
    // Blend of 1/eps across zeps1 +- rborn.
    const double b = std::fabs(TZ);
    const double eps = 1.0 / (1.0 / st.geom.epsch + (b - st.geom.zeps1 + rb) / (2.0 * rb) * (1.0 / st.geom.epsw - 1.0 / st.geom.epsch));
    Expected e{};
    for (int a = 1; a <= sp.nspec; ++a)
        for (int m = 1; m <= st.conf.N(a); ++m) {
            int p = st.conf.islot(a, m);
            double d = std::hypot(TX - st.conf.x(p), TY - st.conf.y(p), TZ - st.conf.z(p));
            e.umfi += sp.qstar * sp.qs(a) / (sp.epsi(p) * d);
            if (d * d > sp.dd2(i, a) + 1e-12)
                e.uchsi += qsi * sp.qs(a) * (1.0 / eps + 1.0 / sp.epsi(p)) / (2.0 * d);
            else
                e.ovr = true;
        }
    std::vector<double> rhs(static_cast<std::size_t>(f.n), 0.0), dj(static_cast<std::size_t>(f.n));
    for (int j = 1; j <= f.n; ++j) {
        double cx = pt.xc(j) - TX, cy = pt.yc(j) - TY, cz = pt.zc(j) - TZ;
        double d = std::hypot(cx, cy, cz);
        dj[static_cast<std::size_t>(j - 1)] = d;
        if (d > rb + 1e-12) {
            e.umfp += sp.qstar * pt.sig(j) * pt.area(j) / (2.0 * d);
            rhs[static_cast<std::size_t>(j - 1)] =
                -sp.qstar * pt.deps(j) * (cx * pt.xn(j) + cy * pt.yn(j) + cz * pt.zn(j)) / (eps * 4.0 * M_PI * d * d * d);
        }
    }
    std::vector<double> h = solve(f.a, rhs);
    for (int j = 1; j <= f.n; ++j) {
        double d = dj[static_cast<std::size_t>(j - 1)];
        double hj = h[static_cast<std::size_t>(j - 1)];
        if (d > rb + 1e-12) e.uself += hj * sp.qstar * pt.area(j) * qi * qi / (2.0 * d);
        for (int a = 1; a <= sp.nspec; ++a)
            for (int m = 1; m <= st.conf.N(a); ++m) {
                double dq = pt.dpi(st.conf.islot(a, m), j);
                if (dq > rb) e.uother += pt.area(j) * sp.qs(a) * qi * hj / (2.0 * dq);
            }
    }
    e.uborn = qsi * qsi / (2.0 * rb) * (1.0 / eps - 1.0 / st.geom.epsw);
    e.uchs = e.uchsi + qi * e.umfp + e.uself + e.uborn + e.uother;
    return e;
}

void expect_close(double got, double want, const char* what, int s) {
    EXPECT_NEAR(got, want, 1e-11 * std::max(1.0, std::fabs(want))) << what << " of species ordinal " << s;
}

}  // namespace

TEST(Ergtp, EveryTermAgainstItsDefinition) {
    EnergyFixture f;
    chan::TestEnergies out;
    chan::ergtp(*f.st, TX, TY, TZ, std::hypot(TX, TY), out);
    for (int s = 1; s <= 2; ++s) {
        Expected e = reference(f, s);
        expect_close(out.UCHSI(s), e.uchsi, "UCHSI", s);
        expect_close(out.UMFI(s), e.umfi, "UMFI", s);
        expect_close(out.UMFP(s), e.umfp, "UMFP", s);
        expect_close(out.USELF(s), e.uself, "USELF", s);
        expect_close(out.UBORN(s), e.uborn, "UBORN", s);
        expect_close(f.st->tpwork.UOTHER(s), e.uother, "UOTHER", s);
        expect_close(out.UCHS(s), e.uchs, "UCHS", s);
        EXPECT_EQ(out.OVRLHS(s), e.ovr) << s;
    }
    // Contact at 2.5 is an overlap for Cl (contact 2.5) but not for Na
    // (contact 2.0); the Cl direct part still holds the other three ions.
    EXPECT_TRUE(out.OVRLHS(1));
    EXPECT_FALSE(out.OVRLHS(2));
    EXPECT_NE(out.UCHSI(1), 0.0);
    // Elements at exactly the Born radius are left out.
    const auto& w = f.st->tpwork;
    EXPECT_TRUE(w.OVRLIP(2, 1));
    EXPECT_EQ(w.DCNEW(2, 1), 0.0);
    EXPECT_FALSE(w.OVRLIP(2, 2));
    EXPECT_TRUE(w.OVRLIP(1, 1));
    EXPECT_TRUE(w.OVRLIP(1, 2));
    EXPECT_EQ(w.DCNEW(1, 2), 0.0);
    for (int j = 3; j <= f.n; ++j) EXPECT_FALSE(w.OVRLIP(1, j) || w.OVRLIP(2, j)) << j;
}

TEST(Ergtp, JointSolveEqualsSeparateSolves) {
    EnergyFixture f;
    chan::TestEnergies out;
    chan::ergtp(*f.st, TX, TY, TZ, 0.0, out);
    const auto& w = f.st->tpwork;
    const auto& pt = f.st->patch;
    for (int s = 1; s <= 2; ++s) {
        std::vector<double> b(w.DCNEW.at(s), w.DCNEW.at(s) + f.n);
        chan::lubksb(pt.aa, f.n, pt.indx.data(), b.data());
        for (int j = 1; j <= f.n; ++j) EXPECT_EQ(w.DHTP(s, j), b[static_cast<std::size_t>(j - 1)]) << s << " " << j;
    }
}

TEST(Ergtp, HomogeneousDielectricKeepsTheDirectPartOnly) {
    EnergyFixture f;
    chan::TestEnergies polar, homo;
    chan::ergtp(*f.st, TX, TY, TZ, 0.0, polar);
    f.st->reg3.lhomo = true;
    chan::ergtp(*f.st, TX, TY, TZ, 0.0, homo);
    for (int s = 1; s <= 2; ++s) {
        EXPECT_EQ(homo.UCHS(s), homo.UCHSI(s));
        EXPECT_EQ(homo.UCHSI(s), polar.UCHSI(s));
        EXPECT_EQ(homo.UMFI(s), polar.UMFI(s));
        EXPECT_EQ(homo.OVRLHS(s), polar.OVRLHS(s));
        EXPECT_EQ(homo.UMFP(s), 0.0);
        EXPECT_EQ(homo.USELF(s), 0.0);
        EXPECT_EQ(homo.UBORN(s), 0.0);
    }
}

TEST(Ergtp, EmptyCellWithoutElementsKeepsTheBornTerm) {
    EnergyFixture f;
    State& st = *f.st;
    for (int s = 1; s <= 3; ++s) st.conf.N(s) = 0;
    st.patch.npatch = 0;
    chan::TestEnergies out;
    chan::ergtp(st, TX, TY, TZ, 0.0, out);
    for (int s = 1; s <= 2; ++s) {
        EXPECT_EQ(out.UCHSI(s), 0.0);
        EXPECT_EQ(out.UMFI(s), 0.0);
        EXPECT_EQ(out.UMFP(s), 0.0);
        EXPECT_EQ(out.USELF(s), 0.0);
        EXPECT_EQ(st.tpwork.UOTHER(s), 0.0);
        EXPECT_FALSE(out.OVRLHS(s));
        EXPECT_GT(out.UBORN(s), 0.0);  // a permittivity below the solvent's costs energy
        EXPECT_EQ(out.UCHS(s), out.UBORN(s));
    }
}

namespace {

// A cell for the Widom pass: filter |z| < 5 of radius 4, vestibule lips of
// radius 5 up to |z| = 10, bath of radius 20 out to |z| = 30.
void set_walls(State& st) {
    auto& g = st.geom;
    g.zl(1) = 5.0;
    g.zl(2) = 10.0;
    g.zl(4) = 30.0;
    g.rl(1) = 4.0;
    g.rvest = 5.0;
    g.rl(2) = 9.0;
    g.rl(5) = 20.0;
    g.epsw = 78.5;
    st.reg3.lhomo = true;
}

// Widom region k from z1 to z1 + nz*dz with nz slices and nr rings of width dr.
void set_region(State& st, int k, double z1, int nz, double dz, int nr, double dr) {
    auto& w = st.widom;
    w.nwreg = std::max(w.nwreg, k);
    w.zslab1(k) = z1;
    w.zslab2(k) = z1 + nz * dz;
    w.delz(k) = dz;
    w.nzslc(k) = nz;
    w.delr(k) = dr;
    w.nrslc(k) = nr;
    w.rslab2(k) = nr * dr;
    for (int j = 1; j <= nz; ++j) {
        w.wz1(k, j) = z1 + (j - 1) * dz;
        w.wz2(k, j) = z1 + j * dz;
        w.wdz(k, j) = dz;
    }
    for (int l = 1; l <= nr; ++l) {
        w.wr1(k, l) = (l - 1) * dr;
        w.wr2(k, l) = l * dr;
        w.wdr(k, l) = dr;
        w.wr1sq(k, l) = w.wr1(k, l) * w.wr1(k, l);
        w.wr2sq(k, l) = w.wr2(k, l) * w.wr2(k, l);
    }
}

double slice_total(const State& st, int k, int j) {
    double t = 0.0;
    for (int l = 1; l <= st.widom.nrslc(k); ++l) t += st.widom.wcnt(k, j, l);
    return t;
}

}  // namespace

TEST(Testp, DrawsRingRadiusAngleHeightPerPoint) {
    auto setup = [](State& s) {
        set_species(s);
        set_walls(s);
        add_ion(s, 3, 0.5, 0.0, 13.0, 78.5);
        add_ion(s, 2, -1.0, 2.0, 14.5, 78.5);
        set_region(s, 1, 12.0, 2, 2.0, 3, 2.0);
        s.widom.nwtry = 3;
        s.const_.iseed = 12584229;
    };
    StatePtr st = chan::make_state();
    setup(*st);

    // Replay the pass point by point and sum what each point gives.
    StatePtr ref = chan::make_state();
    setup(*ref);
    chan::i32 seed = st->const_.iseed;
    auto& w = ref->widom;
    for (int pass = 0; pass < 2; ++pass)
        for (int j = 1; j <= 2; ++j)
            for (int t = 0; t < 3; ++t) {
                int l = static_cast<int>(3 * chan::ranff(seed)) + 1;
                double r = std::sqrt(w.wr1sq(1, l) + chan::ranff(seed) * (w.wr2sq(1, l) - w.wr1sq(1, l)));
                double phi = 6.283185307179586 * chan::ranff(seed);
                double z = 12.0 + (j - 1) * 2.0 + chan::ranff(seed) * 2.0;
                chan::TestEnergies e;
                chan::ergtp(*ref, r * std::cos(phi), r * std::sin(phi), z, r, e);
                w.wcnt(1, j, l) += 1.0;
                for (int s = 1; s <= 2; ++s) {
                    w.wmfi(s, 1, j, l) += e.UMFI(s);
                    if (!e.OVRLHS(s)) {
                        w.whs(s, 1, j, l) += 1.0;
                        w.wchsi(s, 1, j, l) += std::exp(-e.UCHSI(s));
                    }
                }
            }

    chan::testp(*st);
    chan::testp(*st);
    EXPECT_EQ(st->const_.iseed, seed);
    EXPECT_EQ(st->widom.nwpass, 2.0);
    bool some_overlap = false;
    for (int j = 1; j <= 2; ++j)
        for (int l = 1; l <= 3; ++l) {
            EXPECT_EQ(st->widom.wcnt(1, j, l), w.wcnt(1, j, l)) << j << " " << l;
            for (int s = 1; s <= 2; ++s) {
                EXPECT_EQ(st->widom.wmfi(s, 1, j, l), w.wmfi(s, 1, j, l)) << s << " " << j << " " << l;
                EXPECT_EQ(st->widom.whs(s, 1, j, l), w.whs(s, 1, j, l)) << s << " " << j << " " << l;
                EXPECT_EQ(st->widom.wchsi(s, 1, j, l), w.wchsi(s, 1, j, l)) << s << " " << j << " " << l;
                EXPECT_EQ(st->widom.wchs(s, 1, j, l), w.wchsi(s, 1, j, l));  // homogeneous: UCHS = UCHSI
                some_overlap = some_overlap || w.whs(s, 1, j, l) < w.wcnt(1, j, l);
            }
        }
    EXPECT_TRUE(some_overlap);  // the fixture exercises both branches
}

TEST(Testp, DrawCountAndTrialsPerSlice) {
    StatePtr st = chan::make_state();
    set_species(*st);
    set_walls(*st);
    add_ion(*st, 3, 1.0, 1.0, 0.0, 78.5);
    set_region(*st, 1, -28.0, 1, 16.0, 1, 20.0);
    set_region(*st, 2, -12.0, 5, 2.0, 9, 2.0);
    set_region(*st, 3, -10.0, 40, 0.5, 18, 0.5);
    set_region(*st, 4, 10.0, 5, 2.0, 9, 2.0);
    set_region(*st, 5, 12.0, 1, 16.0, 1, 20.0);
    st->widom.nwtry = 4;
    st->const_.iseed = 12584229;
    const int passes = 3;
    for (int p = 0; p < passes; ++p) chan::testp(*st);

    chan::i32 seed = 12584229;
    for (int n = 0; n < passes * 4 * 4 * (1 + 5 + 40 + 5 + 1); ++n) chan::ranff(seed);
    EXPECT_EQ(st->const_.iseed, seed);
    EXPECT_EQ(st->widom.nwpass, 3.0);
    for (int k = 1; k <= 5; ++k)
        for (int j = 1; j <= st->widom.nzslc(k); ++j) EXPECT_EQ(slice_total(*st, k, j), 12.0) << k << " " << j;
}

TEST(Testp, WallsAndOverlapAreIndependent) {
    StatePtr st = chan::make_state();
    set_species(*st);
    set_walls(*st);
    // Beyond the cell end |z| = 30: the walls forbid every point. A Cl of
    // diameter 60 overlaps the Na ion at z = 20 from every point; a Na test
    // ion stays clear of it.
    st->spec.d(2) = 60.0;
    for (int b = 1; b <= 3; ++b) {
        st->spec.dd(2, b) = st->spec.dd(b, 2) = (60.0 + st->spec.d(b)) / 2.0;
        st->spec.dd2(2, b) = st->spec.dd2(b, 2) = st->spec.dd(2, b) * st->spec.dd(2, b);
    }
    add_ion(*st, 3, 0.0, 0.0, 20.0, 78.5);
    set_region(*st, 1, 31.0, 1, 2.0, 2, 3.0);
    st->widom.nwtry = 20;
    st->const_.iseed = 12584229;
    chan::testp(*st);
    const auto& w = st->widom;
    double n = 0.0, hs_na = 0.0, hs_cl = 0.0, acc = 0.0, chs_na = 0.0;
    for (int l = 1; l <= 2; ++l) {
        n += w.wcnt(1, 1, l);
        hs_cl += w.whs(1, 1, 1, l);
        hs_na += w.whs(2, 1, 1, l);
        acc += w.wacc(1, 1, 1, l) + w.wacc(2, 1, 1, l);
        chs_na += w.wchs(2, 1, 1, l);
    }
    EXPECT_EQ(n, 20.0);
    EXPECT_EQ(acc, 0.0);
    EXPECT_EQ(hs_cl, 0.0);
    EXPECT_EQ(hs_na, 20.0);
    EXPECT_GT(chs_na, 0.0);
    for (int l = 1; l <= 2; ++l) EXPECT_EQ(w.wchs(1, 1, 1, l), 0.0);

    // Inside the bath the walls allow the points.
    StatePtr open = chan::make_state();
    set_species(*open);
    set_walls(*open);
    set_region(*open, 1, 15.0, 1, 2.0, 2, 3.0);
    open->widom.nwtry = 20;
    open->const_.iseed = 12584229;
    chan::testp(*open);
    for (int s = 1; s <= 2; ++s)
        EXPECT_EQ(open->widom.wacc(s, 1, 1, 1) + open->widom.wacc(s, 1, 1, 2), 20.0);
}

TEST(Testp, RealIonsPerCell) {
    StatePtr st = chan::make_state();
    set_species(*st);
    set_walls(*st);
    set_region(*st, 1, 12.0, 2, 2.0, 3, 2.0);
    // Region 2 is thinner than its slices, as when a slice thickness is
    // carried over from a mirror region: a point just below its top rounds
    // into a second slice that the region does not have.
    set_region(*st, 2, 16.0, 1, 4.0 - 1e-12, 3, 2.0);
    st->widom.zslab2(2) = 20.0;
    st->widom.nwtry = 0;  // no test points: only the pass count and the ions
    st->const_.iseed = 777;

    struct Case {
        int species;
        double x, z;
        int k, j, l;  // expected cell; k = 0: not counted
    };
    const Case cases[] = {
        {3, 3.0, 13.0, 1, 1, 2},
        {3, 0.0, 15.5, 1, 2, 1},
        {2, 1.0, 13.9, 1, 1, 1},
        {3, 0.5, 12.0, 0, 0, 0},          // on the lower face of region 1
        {3, 0.5, 16.0, 0, 0, 0},          // on the face between regions 1 and 2
        {3, 6.0, 13.0, 0, 0, 0},          // at the outer edge of the last ring
        {3, 5.9, 17.0, 2, 1, 3},
        {3, 0.5, 20.0 - 1e-13, 0, 0, 0},  // rounds into a slice beyond the grid
        {3, 0.5, 25.0, 0, 0, 0},          // in no region
        {1, 0.5, 13.0, 0, 0, 0},          // structural ions are not counted
    };
    for (const Case& c : cases) add_ion(*st, c.species, c.x, 0.0, c.z, 78.5);
    chan::testp(*st);
    chan::testp(*st);
    EXPECT_EQ(st->const_.iseed, 777);
    EXPECT_EQ(st->widom.nwpass, 2.0);

    StatePtr want = chan::make_state();
    for (const Case& c : cases)
        if (c.k != 0) want->widom.wnum(c.species - 1, c.k, c.j, c.l) += 2.0;
    for (int s = 1; s <= 2; ++s)
        for (int k = 1; k <= 2; ++k)
            for (int j = 1; j <= 2; ++j)
                for (int l = 1; l <= 3; ++l)
                    EXPECT_EQ(st->widom.wnum(s, k, j, l), want->widom.wnum(s, k, j, l)) << s << k << j << l;
    // Nothing was written past the grid of either region.
    EXPECT_EQ(st->widom.wnum(2, 1, 1, 4), 0.0);
    EXPECT_EQ(st->widom.wnum(2, 2, 2, 1), 0.0);
}

namespace {

// One region of one slice and two rings, one free species (Na, run 019).
void tiny_grid(State& st) {
    set_species(st);
    st.spec.nstr = 2;  // Na is the only free species
    st.occ.nfree = 1;
    set_region(st, 1, -4.0, 1, 2.0, 2, 1.0);
    auto& w = st.widom;
    w.nwtry = 10;
    w.nwpass = 4.0;
    w.wcnt(1, 1, 1) = 4.0;
    w.wnum(1, 1, 1, 1) = 2.0;
    w.wacc(1, 1, 1, 1) = 2.0;
    w.wchs(1, 1, 1, 1) = 1.0;
    w.wchsi(1, 1, 1, 1) = 2.0;
    w.wself(1, 1, 1, 1) = -1.0;
    w.whs(1, 1, 1, 1) = 3.0;
    w.wmfi(1, 1, 1, 1) = 0.4;
    w.wmfp(1, 1, 1, 1) = -0.2;
    // Ring 2: a real ion but no test point.
    w.wnum(1, 1, 1, 2) = 1.0;
}

}  // namespace

TEST(WidomFiles, GoldenLayout) {
    testsupport::TempDir dir;
    dir.make_workdir();
    StatePtr st = chan::make_state();
    tiny_grid(*st);
    testsupport::in_dir(dir.path(), [&] { chan::write_widom_files(*st); });
    auto read = [&](const std::string& name) { return testsupport::read_text(dir.path() + "/" + name); };

    EXPECT_EQ(read("wid/bawatt.019"),
              "   4.00000000000000     \n"
              "          10\n");
    EXPECT_EQ(read("wid/bgeom.dat"),
              "           1\n"
              "           1           1  -4.00000000000000       -2.00000000000000     \n"
              "   2.00000000000000     \n"
              "           1           2   2.00000000000000        1.00000000000000     \n");
    // Cell 1: c = tosi * 0.5 / (0.5 * 2 pi). Cell 2 has no test point: its
    // averages are 0 and its concentration is over the whole cell.
    EXPECT_EQ(read("wid/bconc-1-Na.019"),
              "  -3.00000000000000       0.500000000000000        264.283034090698     \n"
              "  0.500000000000000       0.500000000000000        6.28318530717959     \n"
              "  -3.00000000000000        1.50000000000000        22.0235861742248     \n"
              "  0.250000000000000       0.000000000000000E+000   18.8495559215388     \n");
    const std::string empty_cell =
        "  -3.00000000000000        1.50000000000000       0.000000000000000E+000\n"
        "  0.000000000000000E+000\n";
    const struct {
        const char* file;
        const char* value;
    } values[] = {
        {"wid/bchs-1-Na.019", "  0.250000000000000     "},
        {"wid/bchsi-1-Na.019", "  0.500000000000000     "},
        {"wid/bself-1-Na.019", " -0.250000000000000     "},
        {"wid/bhs-1-Na.019", "  0.750000000000000     "},
        {"wid/bmfi-1-Na.019", "  0.100000000000000     "},
        {"wid/bmfd-1-Na.019", " -5.000000000000000E-002"},
    };
    for (const auto& v : values) {
        std::string first = std::string("  -3.00000000000000       0.500000000000000     ") + v.value;
        EXPECT_EQ(read(v.file), first + "\n   4.00000000000000     \n" + empty_cell) << v.file;
    }
}

// Boltzmann factors that overflow (a very low temperature) and a self
// energy that is NaN: the files hold the values as printed, and the first of
// them, wid/bchs-..., is named in the one warning.
TEST(WidomFiles, ValuesThatAreNotFiniteWarnOnce) {
    testsupport::TempDir dir;
    dir.make_workdir();
    StatePtr st = chan::make_state();
    tiny_grid(*st);
    st->widom.wchs(1, 1, 1, 1) = std::numeric_limits<double>::infinity();
    st->widom.wchsi(1, 1, 1, 1) = std::numeric_limits<double>::infinity();
    st->widom.wself(1, 1, 1, 1) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(testsupport::stderr_of(dir.path(),
                                     [&] { testsupport::in_dir(dir.path(), [&] { chan::write_widom_files(*st); }); }),
              "warning: wid/bchs-1-Na.019 holds values that are not finite (average Boltzmann factor of the "
              "insertion energy); the results of this run are not all finite\n");
    const struct {
        const char* file;
        const char* value;
    } values[] = {
        {"wid/bchs-1-Na.019", "                Infinity"},
        {"wid/bchsi-1-Na.019", "                Infinity"},
        {"wid/bself-1-Na.019", "                     NaN"},
    };
    for (const auto& v : values) {
        const std::string text = testsupport::read_text(dir.path() + "/" + v.file);
        EXPECT_EQ(text.substr(0, 72), std::string("  -3.00000000000000       0.500000000000000     ") + v.value)
            << v.file;
    }
}

TEST(WidomFiles, BeforeAnyPassTheConcentrationIsZero) {
    testsupport::TempDir dir;
    dir.make_workdir();
    StatePtr st = chan::make_state();
    tiny_grid(*st);
    st->widom.nwpass = 0.0;
    testsupport::in_dir(dir.path(), [&] { chan::write_widom_files(*st); });
    EXPECT_EQ(testsupport::read_text(dir.path() + "/wid/bconc-1-Na.019"),
              "  -3.00000000000000       0.500000000000000       0.000000000000000E+000\n"
              "  0.000000000000000E+000  0.500000000000000        6.28318530717959     \n"
              "  -3.00000000000000        1.50000000000000       0.000000000000000E+000\n"
              "  0.000000000000000E+000  0.000000000000000E+000   18.8495559215388     \n");
}

TEST(WidomFiles, OneFileSetPerRegionAndFreeSpecies) {
    testsupport::TempDir dir;
    dir.make_workdir();
    StatePtr st = chan::make_state();
    set_species(*st);
    set_text(st->names.ionnam(2), "K ");  // a one-letter name keeps its blank
    for (int k = 1; k <= 5; ++k) set_region(*st, k, 2.0 * k, 1, 2.0, 2, 1.0);
    st->widom.nzslc(4) = 0;  // a region without slices leaves its files empty
    testsupport::in_dir(dir.path(), [&] { chan::write_widom_files(*st); });

    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/wid")) names.insert(e.path().filename().string());
    EXPECT_EQ(names.size(), 2u + 35u * 2u);
    for (const char* n : {"bawatt.019", "bgeom.dat", "bconc-1-K .019", "bmfd-5-Na.019", "bchsi-3-Na.019", "bself-2-K .019"})
        EXPECT_EQ(names.count(n), 1u) << n;
    EXPECT_EQ(std::filesystem::file_size(dir.path() + "/wid/bhs-4-Na.019"), 0u);
    EXPECT_EQ(testsupport::read_text(dir.path() + "/wid/bhs-5-Na.019").size(), 2u * (72 + 1 + 24 + 1));
}

TEST(WidomFiles, MissingDirectoryIsAnIoFailure) {
    testsupport::TempDir dir;
    StatePtr st = chan::make_state();
    tiny_grid(*st);
    try {
        testsupport::in_dir(dir.path(), [&] { chan::write_widom_files(*st); });
        FAIL() << "no failure";
    } catch (const textio::IoError& e) {
        EXPECT_EQ(e.unit, 60);
        EXPECT_EQ(e.file, "wid/bawatt.019");
    }
}
