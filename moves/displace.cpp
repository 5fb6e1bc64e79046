// Moves that change the position of one ion and keep every count: local
// steps and re-placements (move), and jumps into and out of the channel zone
// (jmpin, jmpout).
#include <cmath>

#include "model/geometry.hpp"
#include "model/ranff.hpp"
#include "moves/acceptance.hpp"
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
    double eps = caleps(st, z, r, s);
    EnergyChange e = ergi(st, s, j, x, y, z, eps);
    if (e.iover) return;
    double a = std::exp(0.0 - (e.dUc + e.dUi));
    if (f.jump)
        a = a * f.vnew / f.vold;
    else
        a = a * f.w;
    decide(st, a, e, accepted, [&] { commit_move(st, s, j, x, y, z, r, eps); });
}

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

}  // namespace chan
