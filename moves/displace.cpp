// Moves that change the position of one ion and keep every count: local
// steps and re-placements (move), and jumps into and out of the channel zone
// (jmpin, jmpout).
#include <cmath>

#include "model/geometry.hpp"
#include "model/ranff.hpp"
#include "moves/energy.hpp"
#include "moves/moves.hpp"
#include "moves/regions.hpp"

namespace chan {

namespace {

// How the Boltzmann factor of a move is weighted: times the confinement
// weight (local steps and re-placements), or times the volume of the zone
// jumped into and divided by the volume of the zone left (jumps).
struct Factor {
    bool jump;
    double w;     // confinement weight
    double vnew;  // volume of the zone jumped into
    double vold;  // volume of the zone left
};

// The common end of the three moves: energy change, acceptance and commit.
void finish(State& st, int s, int j, double x, double y, double z, double r, const Factor& f,
            double& accepted) {
    auto& conf = st.conf;
    const int p = conf.islot(s, j);
    const double zo = conf.z(p);
    double eps = caleps(st, z, r, s);
    EnergyChange e = ergi(st, s, j, x, y, z, r, eps);
    if (e.iover) return;
    double a = std::exp(0.0 - (e.dUc + e.dUi));
    if (f.jump)
        a = a * f.vnew / f.vold;
    else
        a = a * f.w;
    if (!(a > ranff(st.const_.iseed))) {
        restore_induced(st);
        return;
    }
    accepted += 1.0;
    st.bufer.duacc += e.dUc + e.dUi;
    conf.x(p) = x;
    conf.y(p) = y;
    conf.z(p) = z;
    conf.rxy(p) = r;
    st.spec.epsi(p) = eps;
    const double* rni = st.bufer.rni.at(s);
    double* rowp = conf.rij.at(p);
    for (int t = 1; t <= st.spec.nspec; ++t)
        for (int m = 1; m <= conf.N(t); ++m) {
            int q = conf.islot(t, m);
            if (q == p) continue;
            double d = rni[q - 1];
            rowp[q - 1] = d;
            conf.rij(q, p) = d;
        }
    for (int k = 1; k <= 3; ++k) {
        bool was = in_region(st, k, s, zo);
        bool is = in_region(st, k, s, z);
        if (!was && is) addreg(st, k, s, p);
        if (was && !is) delreg(st, k, s, p);
    }
    const int np = st.patch.npatch;
    if (st.reg3.lpol && np > 0) {
        const double* rnp = st.bufer.rnp.at(s);
        const double* wnp = st.bufer.wnp.at(s);
        double* dpi = st.patch.dpi.at(p);
        double* wpi = st.patch.wpi.at(p);
        for (int k = 0; k < np; ++k) dpi[k] = rnp[k];
        for (int k = 0; k < np; ++k) wpi[k] = wnp[k];
        if (st.reg3.regio3) {
            const bool* lnp = st.bufer.lnp.at(1);
            bool* lpi = st.patch.lpi.at(p);
            for (int k = 0; k < np; ++k) lpi[k] = lnp[k];
        }
    }
}

// An entry of a selection table (its kSelect entries from table[0]), each
// entry with the same chance: one draw.
i32 select(const i32* table, i32& seed) { return table[static_cast<int>(kSelect * ranff(seed))]; }

}  // namespace

CylinderPoint draw_in_cylinder(State& st, double radius, double z1, double z2) {
    i32& seed = st.const_.iseed;
    CylinderPoint c;
    c.r = std::sqrt(radius * radius * ranff(seed));
    const double phi = st.const_.twopi * ranff(seed);
    c.x = c.r * std::cos(phi);
    c.y = c.r * std::sin(phi);
    c.z = z1 + (z2 - z1) * ranff(seed);
    return c;
}

double confinement_weight(const State& st, int s, double z) {
    const double kappa = st.geom.zstk(s);
    const double t = 3.0 / kappa;
    const double a = st.geom.zst(1, s);
    const double b = st.geom.zst(2, s);
    if (a - t < z && z < a + t) return (1.0 + std::tanh(kappa * (z - a))) * 0.5;
    if (b - t < z && z < b + t) return (1.0 + std::tanh(-kappa * (z - b))) * 0.5;
    if (a + t < z && z < b - t) return 1.0;
    return 0.0;
}

void move(State& st, int s, int j) {
    auto& conf = st.conf;
    auto& sp = st.spec;
    const auto& g = st.geom;
    i32& seed = st.const_.iseed;
    const int p = conf.islot(s, j);
    const double xo = conf.x(p);
    const double yo = conf.y(p);
    const double zo = conf.z(p);
    double w = 1.0;
    const bool soft = sp.lstr(s) && g.zstk(s) > kHardWindow;
    if (ranff(seed) < sp.pdisp(s)) {
        // Local step around the old position.
        st.adj.nmove(1, s) += 1.0;
        double len = std::fabs(zo) < g.zl(2) + sp.d(s) / 2.0 ? st.moove.dmaxc * sp.d(s) : st.moove.dmaxb * sp.d(s);
        double u = ranff(seed);
        double x = xo + ((u - 1.0) + u) * len;
        u = ranff(seed);
        double y = yo + ((u - 1.0) + u) * len;
        u = ranff(seed);
        double z = zo + ((u - 1.0) + u) * len;
        double r = std::sqrt(x * x + y * y);
        if (wall(st, s, z, r)) return;
        if (soft) w = confinement_weight(st, s, z);
        finish(st, s, j, x, y, z, r, Factor{false, w, 0.0, 0.0}, st.adj.nmove(2, s));
        return;
    }
    // Re-placement anywhere in the zone of the species.
    st.adj.njump(1, s) += 1.0;
    double rad;
    double a;
    double b;
    if (sp.lstr(s)) {
        rad = g.rl(1) - sp.d(s) / 2.0;
        if (g.zstk(s) >= kHardWindow) {
            a = g.zst(1, s) - 3.0 / g.zstk(s);
            b = g.zst(2, s) + 3.0 / g.zstk(s);
        } else {
            a = g.zst(1, s);
            b = g.zst(2, s);
        }
    } else {
        rad = g.rl(5);
        a = -g.zl(4);
        b = g.zl(4);
    }
    const CylinderPoint c = draw_in_cylinder(st, rad, a, b);
    // Every point of a structural species' zone passes the wall test.
    if (!sp.lstr(s) && wall(st, s, c.z, c.r)) return;
    if (soft) w = confinement_weight(st, s, c.z);
    finish(st, s, j, c.x, c.y, c.z, c.r, Factor{false, w, 0.0, 0.0}, st.adj.njump(2, s));
}

void jmpin(State& st, int s, int j) {
    i32& seed = st.const_.iseed;
    st.adj.njin(1, s) += 1.0;
    const double rj = st.moove.rjmp(s);
    double r = std::sqrt(rj * rj * ranff(seed));
    double phi = st.const_.twopi * ranff(seed);
    double x = r * std::cos(phi);
    double y = r * std::sin(phi);
    double u = ranff(seed);
    double z = ((u - 1.0) + u) * st.moove.zjmp(s);
    if (wall(st, s, z, r)) return;
    finish(st, s, j, x, y, z, r, Factor{true, 1.0, st.moove.vjin(s), st.moove.vjout(s)}, st.adj.njin(2, s));
}

void jmpout(State& st, int s, int j) {
    i32& seed = st.const_.iseed;
    st.adj.njout(1, s) += 1.0;
    const double r5 = st.geom.rl(5);
    double r = std::sqrt(r5 * r5 * ranff(seed));
    double phi = st.const_.twopi * ranff(seed);
    double x = r * std::cos(phi);
    double y = r * std::sin(phi);
    const double zj = st.moove.zjmp(s);
    double t = (st.geom.zl(4) - zj) * (2.0 * ranff(seed) - 1.0);
    double z = t < 0.0 ? t - zj : t + zj;
    finish(st, s, j, x, y, z, r, Factor{true, 1.0, st.moove.vjout(s), st.moove.vjin(s)}, st.adj.njout(2, s));
}

void tryeq(State& st) {
    const auto& sp = st.spec;
    const auto& gc = st.gc;
    i32& seed = st.const_.iseed;
    double u1 = ranff(seed);
    if (u1 < sp.pgcs) {
        int v = select(sp.isat.data(), seed);
        int s = gc.isalt(v);
        int k = select(sp.iregt.at(s), seed);
        if (ranff(seed) < 0.5)
            create(st, k, v);
        else
            destr(st, k, v);
        return;
    }
    if (sp.pgcs < u1 && u1 < sp.pgcs + sp.pgci) {
        int s = select(sp.ispt.data(), seed);
        int k = select(sp.iregt.at(s), seed);
        if (ranff(seed) < 0.5)
            creat1(st, k, s);
        else
            destr1(st, k, s);
        return;
    }
    // Displacement step. Without any species in the displacement list there
    // is nothing to displace.
    if (sp.ntry < 1) return;
    int s = sp.itry(static_cast<int>(sp.ntry * ranff(seed)) + 1);
    const int n = st.conf.N(s);
    if (n == 0) return;
    int j = static_cast<int>(n * ranff(seed)) + 1;
    if (ranff(seed) > sp.pjump(s)) {
        move(st, s, j);
        return;
    }
    int p = st.conf.islot(s, j);
    if (std::fabs(st.conf.z(p)) > st.moove.zjmp(s))
        jmpin(st, s, j);
    else
        jmpout(st, s, j);
}

}  // namespace chan
