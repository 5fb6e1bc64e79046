// A tiny system filled the way the input stage fills the records: one
// structural species "O ", the anion "Cl" and the cations "K " and "Ca"; a
// 30 A half-cell with a 5 A filter and a 10 A channel; run tag 019.
#pragma once

#include <cmath>

#include "model/records.hpp"
#include "support/text.hpp"

namespace tiny {

using chan::State;

using testsupport::set_text;

// Places ion j of species s at (x, y, z).
inline void place(State& st, int s, int j, double x, double y, double z) {
    int p = st.conf.islot(s, j);
    st.conf.x(p) = x;
    st.conf.y(p) = y;
    st.conf.z(p) = z;
    st.conf.rxy(p) = std::sqrt(x * x + y * y);
}

// Region counts and lists from the positions, regions outermost, then
// species, then list order.
inline void rebuild_regions(State& st) {
    for (int k = 1; k <= 4; ++k)
        for (int s = 1; s <= st.spec.nspec; ++s) st.accu.ninreg(k, s) = 0;
    for (int k = 1; k <= 3; ++k)
        for (int s = 1; s <= st.spec.nspec; ++s)
            for (int j = 1; j <= st.conf.N(s); ++j) {
                int p = st.conf.islot(s, j);
                double z = st.conf.z(p);
                if (st.accu.zga1(k, s) < z && z < st.accu.zga2(k, s)) {
                    int n = ++st.accu.ninreg(k, s);
                    st.accu.lstreg(k, s, n) = p;
                }
            }
}

// Fills the parameter, geometry and grid records. dzg0 is the target z-bin
// width, drg the (z,r) cell size; counts are O 2, Cl 4, K 3, Ca 1.
inline void fill(State& st, double dzg0 = 10.0, double drg = 10.0) {
    auto& c = st.const_;
    c.pi = 3.141592653589793;
    c.twopi = 6.283185307179586;
    c.tosi = 1660.5392767355124;
    set_text(st.names.crun, "019");

    auto& sp = st.spec;
    sp.nspec = 4;
    sp.nstr = 1;
    st.occ.nfree = 3;
    const char* nam[] = {"O ", "Cl", "K ", "Ca"};
    const double q[] = {-0.5, -1.0, 1.0, 2.0};
    const double d[] = {2.0, 3.0, 2.0, 2.0};
    const int n[] = {2, 4, 3, 1};
    for (int s = 1; s <= 4; ++s) {
        set_text(st.names.ionnam(s), nam[s - 1]);
        sp.q(s) = q[s - 1];
        sp.d(s) = d[s - 1];
        st.conf.N(s) = n[s - 1];
        for (int j = 1; j <= 400; ++j) st.conf.islot(s, j) = 400 * (s - 1) + j;
    }
    for (int a = 1; a <= 4; ++a)
        for (int b = 1; b <= 4; ++b) {
            sp.dd(a, b) = (sp.d(a) + sp.d(b)) / 2.0;
            sp.dd2(a, b) = sp.dd(a, b) * sp.dd(a, b);
        }
    sp.lstr(1) = true;
    st.geom.zst(1, 1) = -4.0;
    st.geom.zst(2, 1) = 4.0;
    sp.pgcs = 0.3;
    sp.pgci = 0.2;

    auto& gc = st.gc;
    gc.nsalt = 2;
    set_text(st.names.saltnm(1), "KCl ");
    set_text(st.names.saltnm(2), "CaCl");
    gc.isalt(1) = 3;
    gc.isalt(2) = 4;
    gc.nzs(1) = 1;
    gc.nzs(2) = 2;
    gc.ctargs(1) = 0.1;
    gc.ctargs(2) = 0.001;
    gc.chemps(1) = -19.75;
    gc.chemps(2) = -30.125;
    gc.chexs(1) = -0.25;
    gc.chexs(2) = -1.5;
    for (int r = 1; r <= 4; ++r) {
        gc.preg(r, 2) = 0.25;
        gc.preg(r, 3) = 0.25;
        gc.preg(r, 4) = 0.25;
    }

    auto& g = st.geom;
    g.rvest = 5.0;
    g.rcurv = 1.0;
    g.zl(1) = 5.0;
    g.zl(2) = g.zl(1) + g.rvest;
    g.zl(3) = g.zl(2) - g.rcurv;
    g.zl(4) = 30.0;
    g.rl(1) = 4.0;
    g.rl(2) = g.rl(1) + g.rvest;
    g.rl(4) = 12.0;
    g.rl(3) = g.rl(4) - g.rcurv;
    g.rl(5) = 20.0;
    g.epsw = 78.5;
    g.epspr = 10.0;

    // Averaging regions of the free species.
    auto& ac = st.accu;
    ac.zcen = 2.5;
    const double half[] = {ac.zcen, g.zl(1), g.zl(2), g.zl(4)};
    for (int s = 2; s <= 4; ++s)
        for (int k = 1; k <= 4; ++k) {
            ac.zga1(k, s) = -half[k - 1];
            ac.zga2(k, s) = half[k - 1];
        }
    ac.nreg = 4;
    set_text(ac.regnam(1), "cent");
    set_text(ac.regnam(2), "filt");
    set_text(ac.regnam(3), "chan");
    set_text(ac.regnam(4), "bk  ");

    // Bulk slabs.
    auto& bk = st.bulk;
    bk.rbk = 2.0 * g.rl(5) / 3.0;
    const double w = (g.zl(4) - g.zl(2)) * static_cast<double>(0.3f);
    bk.zbk1 = g.zl(2) + w;
    bk.zbk2 = g.zl(4) - w;
    bk.vbk = 2.0 * c.pi * bk.rbk * bk.rbk * (bk.zbk2 - bk.zbk1);

    // (z,r) grid and pair-distribution bins.
    auto& pr = st.profl;
    pr.drg = drg;
    pr.nrgr = static_cast<int>(static_cast<double>(static_cast<int>(g.rl(4) + 10.0)) / drg + 1.0);
    pr.rgmax = pr.nrgr * drg;
    const int nz = static_cast<int>(static_cast<double>(static_cast<int>(g.zl(2) + 10.0)) / drg + 1.0);
    pr.nrgz = 2 * nz;
    pr.zgmin = -nz * drg;
    pr.nrg = pr.nrgr > pr.nrgz ? pr.nrgr : pr.nrgz;
    st.radf.drdf = drg;
    st.radf.nbrdf = static_cast<int>(13.0 / drg) + 1;
    pr.lgin = true;
    st.radf.lrdf = true;

    // z-regions and bins with their volumes; the mouth bins take half of the
    // mouth cylinder.
    for (int s = 1; s <= 4; ++s) {
        const double R = sp.d(s) * 0.5;
        pr.nzreg(s) = 5;
        pr.zb(1, s) = -g.zl(4);
        pr.zb(2, s) = -(g.zl(2) + R);
        pr.zb(3, s) = sp.lstr(s) ? g.zst(1, s) : -g.zl(1);
        pr.zb(4, s) = sp.lstr(s) ? g.zst(2, s) : g.zl(1);
        pr.zb(5, s) = g.zl(2) + R;
        pr.zb(6, s) = g.zl(4);
        pr.nzgtot(s) = 0;
        int m = 0;
        for (int k = 1; k <= 5; ++k) {
            const double wk = pr.zb(k + 1, s) - pr.zb(k, s);
            const int nk = static_cast<int>(wk / dzg0);
            pr.nzg(k, s) = nk + 1;
            pr.dzg(k, s) = wk / (nk + 1);
            pr.nzgtot(s) += nk + 1;
            for (int b = 0; b < pr.nzg(k, s); ++b) {
                ++m;
                pr.zgz(s, m) = (b + 0.5) * pr.dzg(k, s) + pr.zb(k, s);
                pr.dzgz(s, m) = pr.dzg(k, s);
                if (k == 1 || k == 5)
                    pr.vgz(s, m) = c.pi * pr.dzg(k, s) * (g.rl(5) * g.rl(5));
                else if (k == 3)
                    pr.vgz(s, m) = c.pi * pr.dzg(3, s) * ((g.rl(1) - R) * (g.rl(1) - R));
                else
                    pr.vgz(s, m) = c.pi * pr.dzg(k, s) * (g.rl(2) * g.rl(2)) * 5000.0 / 10000.0;
            }
        }
    }
    for (int s = 1; s <= 5; ++s)
        for (int jz = 1; jz <= pr.nrgz; ++jz)
            for (int ir = 1; ir <= pr.nrgr; ++ir)
                pr.vgin(s, jz, ir) = c.pi * drg * ((ir * drg) * (ir * drg) - ((ir - 1) * drg) * ((ir - 1) * drg));
}

}  // namespace tiny
