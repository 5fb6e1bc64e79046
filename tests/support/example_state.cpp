/*
 * Fills a State and InputLocals by hand with the values of the example channel input, then
 * recomputes the derived quantities in the input stage's order: cell geometry, averaging regions,
 * bulk slab and charge scale, species tables. Each derive_* helper reads only fields set earlier
 * in example_channel, so its call must stay after those inputs; derive_cell, for instance, needs
 * rl(4) and rcurv already set.
 */
#include "support/example_state.hpp"

#include <cmath>

namespace testsupport {

void derive_cell(chan::State& st) {
    auto& g = st.geom;
    // With the example's zl(1)=5, rvest=5, rl(1)=3.5, rl(4)=20 and rcurv=3 this gives zl(2)=10,
    // rl(2)=8.5, zl(3)=7 and rl(3)=17.
    g.zl(2) = g.zl(1) + g.rvest;
    g.rl(2) = g.rl(1) + g.rvest;
    g.zl(3) = g.zl(2) - g.rcurv;
    g.rl(3) = g.rl(4) - g.rcurv;
}

void derive_averaging_regions(chan::State& st) {
    const auto& g = st.geom;
    auto& a = st.accu;
    // Only species after the nstr structural ones get regions, which in the example is species 2
    // to 4. It reads zl(4) and rl(5), so it must run after they are derived.
    for (int i = st.spec.nstr + 1; i <= st.spec.nspec; ++i) {
        double R = st.spec.d(i) * 0.5;
        double z[4] = {a.zcen, g.zl(1), g.zl(2), g.zl(4)};
        // For Cl (d=3.62, R=1.81) the four regions are the slabs |z| below 2.5, 5, 10 and zl(4),
        // with radii 1.69, 1.69, 8.5 and rl(5).
        double r[4] = {g.rl(1) - R, g.rl(1) - R, g.rl(2), g.rl(5)};
        for (int k = 1; k <= 4; ++k) {
            a.zga1(k, i) = -z[k - 1];
            a.zga2(k, i) = z[k - 1];
            a.rga(k, i) = r[k - 1];
        }
    }
}

void derive_pair_tables(chan::State& st) {
    auto& sp = st.spec;
    for (int i = 1; i <= sp.nspec; ++i)
        for (int j = 1; j <= sp.nspec; ++j) {
            // The table is symmetric. For Cl and Na, dd is (3.62+2.00)/2 = 2.81 and dd2 is 7.8961.
            sp.dd(j, i) = (sp.d(j) + sp.d(i)) * 0.5;
            sp.dd2(j, i) = sp.dd(j, i) * sp.dd(j, i);
        }
}

void example_channel(chan::State& st, chan::InputLocals& loc) {
    auto& c = st.const_;
    c.pi = 3.141592653589793;
    c.twopi = 6.283185307179586;
    c.tosi = 1660.5392767355124;
    st.spec.nrun = 19;
    c.iseed = 19 + 12584210;
    set_text(st.names.crun, "019");

    // in/in-ions.dat
    auto& sp = st.spec;
    sp.nspec = 4;
    const int N[] = {8, 96, 96, 2};
    const int ntryi[] = {400, 200, 200, 200};
    const double q[] = {-0.5, -1.0, 1.0, 2.0};
    const double d[] = {2.78, 3.62, 2.00, 1.98};
    const double rborn[] = {1.40, 2.26, 1.62, 1.79};
    const char* names[] = {"Ox", "Cl", "Na", "Ca"};
    for (int s = 1; s <= 4; ++s) {
        st.conf.N(s) = N[s - 1];
        sp.ntryi(s) = ntryi[s - 1];
        sp.q(s) = q[s - 1];
        sp.d(s) = d[s - 1];
        sp.rborn(s) = rborn[s - 1];
        // Only species 1 is structural, which matches nstr = 1 below.
        sp.lstr(s) = s == 1;
        set_text(st.names.ionnam(s), names[s - 1]);
    }
    st.geom.zst(1, 1) = -5.0;
    st.geom.zst(2, 1) = 5.0;
    st.geom.zstk(1) = 0.0;
    sp.nstr = 1;
    sp.ntry = 1000;
    st.occ.nfree = 3;
    st.gc.nsalt = 2;
    // This is the sum of the four N values: 8+96+96+2 = 202.
    st.gc.ntot = 202;
    loc.nimax = 96;
    loc.ctrg = 0.0 + 0.100 + 0.001;

    // in/in-simulation.dat
    st.moove.dmaxc = 0.3;
    st.moove.dmaxb = 1.0;
    st.profl.drg = 0.5;
    loc.dzg0 = 0.5;
    loc.lrest = false;
    st.simp.nprod = 20;
    st.simp.nequil = 5;
    st.simp.nprint = 5;
    st.profl.lgin = true;
    st.radf.lrdf = true;
    st.simp.lmstat = true;
    st.widom.nwtry = 10;
    st.simp.nwint = 500;
    st.widom.lwidom = true;
    loc.T = 298.15;
    loc.lchem = false;

    // in/in-geometry.dat
    auto& g = st.geom;
    g.rvest = 5.0;
    g.rcurv = 3.0;
    g.zl(1) = 5.0;
    loc.zcell = 60.0;
    g.rl(1) = 3.5;
    g.rl(4) = 20.0;
    g.rl(5) = 40.0;
    g.zeps1 = 5.0;
    g.zeps2 = 10.0;
    st.accu.zcen = 2.5;
    g.epsw = g.epspr = g.epsch = g.epsv = 80.0;
    loc.lrcell = true;
    loc.ncell = 100;

    // derive_geometry: cell from ncell, homogeneous dielectric.
    derive_cell(st);
    double x = loc.ncell / (4.0 * c.pi * (loc.ctrg / c.tosi));
    // This replaces the rl(5) of 40 read above. The exponent is the single-precision third widened
    // to double, so the result differs in its last digits from a double cube root.
    g.rl(5) = std::pow(x, static_cast<double>(1.0f / 3.0f));
    g.zl(4) = g.zl(2) + 2.0 * g.rl(5);
    st.reg3.regio3 = false;
    st.reg3.regio4 = false;
    st.reg3.lhomo = true;
    st.reg3.lpol = false;

    // derive_regions: averaging regions (insertion cylinders are not needed
    // here).
    derive_averaging_regions(st);

    // derive_bulk_and_charge_scale: bulk slab and charge scale.
    auto& b = st.bulk;
    b.rbk = 2.0 * g.rl(5) / 3.0;
    double w = (g.zl(4) - g.zl(2)) * static_cast<double>(0.3f);
    b.zbk1 = g.zl(2) + w;
    b.zbk2 = g.zl(4) - w;
    b.vbk = 2.0 * c.pi * (b.rbk * b.rbk) * (b.zbk2 - b.zbk1);
    loc.beta = 1.0 / (1.3806e-23 * loc.T);
    sp.qstar = 1.6021917e-19 * std::sqrt(loc.beta / (c.pi * 3.54168e-21));

    // derive_species_tables: scaled charges and pair tables (the cell is
    // neutral: net_charge_check changes nothing).
    for (int s = 1; s <= 4; ++s) sp.qs(s) = sp.qstar * sp.q(s);
    derive_pair_tables(st);
}

}  // namespace testsupport
