// Small configurations with boundary elements made in memory, for the
// energy, commit and boundary-element tests.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "input/lookup.hpp"
#include "model/lu.hpp"
#include "model/records.hpp"
#include "model/store.hpp"
#include "moves/regions.hpp"

namespace efx {

using chan::State;

// Species 1 the anion (-1), 2..4 cations (+1, +2, +3); salt v has the
// cation v+1 with v anions.
constexpr int kSpec = 4;
constexpr double kQstar = 23.68;

struct Options {
    bool regio3 = true;
    bool lhomo = false;
    int npatch = 16;
    bool flagged = true;  // every third element lies on the zone-3 boundary
    int counts[kSpec] = {10, 4, 3, 2};
    unsigned seed = 1;
};

// Options for a configuration of the given numbers of anions and cations.
inline Options only(int anions, int c1 = 0, int c2 = 0, int c3 = 0) {
    Options o;
    o.counts[0] = anions;
    o.counts[1] = c1;
    o.counts[2] = c2;
    o.counts[3] = c3;
    return o;
}

// Region bounds of the free species: centre, filter, channel.
constexpr double kZreg[4] = {0.0, 2.5, 5.0, 10.0};

inline void fill_species(State& st) {
    auto& sp = st.spec;
    sp.nspec = kSpec;
    sp.nstr = 0;
    const double q[kSpec] = {-1.0, 1.0, 2.0, 3.0};
    const double d[kSpec] = {3.0, 2.0, 2.0, 2.2};
    const double rb[kSpec] = {2.0, 1.6, 1.7, 1.8};
    for (int s = 1; s <= kSpec; ++s) {
        sp.q(s) = q[s - 1];
        sp.qs(s) = kQstar * q[s - 1];
        sp.d(s) = d[s - 1];
        sp.rborn(s) = rb[s - 1];
    }
    for (int s = 1; s <= kSpec; ++s)
        for (int t = 1; t <= kSpec; ++t) {
            sp.dd(s, t) = (sp.d(s) + sp.d(t)) / 2.0;
            sp.dd2(s, t) = sp.dd(s, t) * sp.dd(s, t);
        }
    auto& g = st.gc;
    g.nsalt = 3;
    for (int v = 1; v <= 3; ++v) {
        g.isalt(v) = v + 1;
        g.nzs(v) = v;
        g.isg(v, 0) = v + 1;
        for (int m = 1; m <= v; ++m) g.isg(v, m) = 1;
    }
    for (int s = 1; s <= kSpec; ++s)
        for (int k = 1; k <= 3; ++k) {
            st.accu.zga1(k, s) = -kZreg[k];
            st.accu.zga2(k, s) = kZreg[k];
        }
    st.const_.pi = 3.141592653589793;
    st.geom.epsw = 80.0;
}

// Elements spread over a cylinder of radius 8 around the ions' region, with
// a well-conditioned matrix factored in place.
inline void fill_elements(State& st, int npatch, bool flagged) {
    auto& pt = st.patch;
    pt.npatch = npatch;
    for (int k = 1; k <= npatch; ++k) {
        double phi = 2.39996 * k;
        double z = -12.0 + 24.0 * (k - 0.5) / npatch;
        pt.xc(k) = 8.0 * std::cos(phi);
        pt.yc(k) = 8.0 * std::sin(phi);
        pt.zc(k) = z;
        double nz = 0.3 * std::sin(1.3 * k);
        double nr = std::sqrt(1.0 - nz * nz);
        pt.xn(k) = nr * std::cos(phi);
        pt.yn(k) = nr * std::sin(phi);
        pt.zn(k) = nz;
        pt.area(k) = 5.0 + 2.0 * std::sin(0.7 * k);
        pt.deps(k) = 0.6 + 0.5 * std::cos(1.1 * k);
        st.reg3.l3reg(k) = flagged && k % 3 == 0;
    }
    std::vector<double> a(static_cast<std::size_t>(npatch) * npatch);
    for (int i = 0; i < npatch; ++i)
        for (int j = 0; j < npatch; ++j)
            a[static_cast<std::size_t>(i) * npatch + j] = (i == j ? 2.0 : 0.0) + 0.15 * std::sin(1.0 + 7 * i + 3 * j);
    std::vector<chan::i32> indx(static_cast<std::size_t>(npatch) + 1);
    double dsign;
    if (npatch > 0) chan::ludcmp(a.data(), npatch, npatch, indx.data(), dsign);
    chan::pack_lu(a.data(), npatch, npatch, pt.aa);
    for (int i = 1; i <= npatch; ++i) pt.indx(i) = indx[static_cast<std::size_t>(i - 1)];
}

// A random point of the ions' cylinder (radius 9, |z| < 14), or, with the
// given chance, a point within 2.2 of an element centre.
inline void propose(std::mt19937& rng, const State& st, double near_element, double& x, double& y, double& z) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    if (st.patch.npatch > 0 && u(rng) < near_element) {
        int k = 1 + static_cast<int>(u(rng) * st.patch.npatch);
        double r = 2.2 * u(rng), ct = 2.0 * u(rng) - 1.0, ph = 6.283185307179586 * u(rng);
        double stt = std::sqrt(1.0 - ct * ct);
        x = st.patch.xc(k) + r * stt * std::cos(ph);
        y = st.patch.yc(k) + r * stt * std::sin(ph);
        z = st.patch.zc(k) + r * ct;
        return;
    }
    double r = 9.0 * std::sqrt(u(rng)), ph = 6.283185307179586 * u(rng);
    x = r * std::cos(ph);
    y = r * std::sin(ph);
    z = -14.0 + 28.0 * u(rng);
}

inline bool overlaps(const State& st, int s, double x, double y, double z) {
    for (int t = 1; t <= st.spec.nspec; ++t)
        for (int l = 1; l <= st.conf.N(t); ++l) {
            int q = st.conf.islot(t, l);
            double dx = x - st.conf.x(q), dy = y - st.conf.y(q), dz = z - st.conf.z(q);
            if (dx * dx + dy * dy + dz * dz < st.spec.dd2(s, t)) return true;
        }
    return false;
}

// A configuration built the way the input stage leaves it: ions placed
// without overlap (some close to elements), region lists, then the set-up
// of the distances, flags and first induced charges.
inline chan::StatePtr make(const Options& o) {
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    fill_species(st);
    st.reg3.lhomo = o.lhomo;
    st.reg3.lpol = !o.lhomo;
    st.reg3.regio3 = o.regio3;
    fill_elements(st, o.lhomo ? 0 : o.npatch, o.flagged);
    std::mt19937 rng(o.seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int s = 1; s <= kSpec; ++s) {
        for (int j = 1; j <= o.counts[s - 1]; ++j) {
            double x, y, z;
            do propose(rng, st, 0.3, x, y, z);
            while (overlaps(st, s, x, y, z));
            int slot = chan::home_slot(s, j);
            st.conf.islot(s, j) = slot;
            st.conf.ipos(slot) = j;
            st.conf.x(slot) = x;
            st.conf.y(slot) = y;
            st.conf.z(slot) = z;
            st.conf.rxy(slot) = std::sqrt(x * x + y * y);
            st.spec.epsi(slot) = 40.0 + 40.0 * u(rng);
            st.conf.N(s) = j;
            for (int k = 1; k <= 3; ++k)
                if (chan::in_region(st, k, s, z)) chan::addreg(st, k, s, slot);
        }
        st.gc.ntot += o.counts[s - 1];
    }
    chan::lookup_distances(st);
    return p;
}

}  // namespace efx
