/*
 * Geometric tests of the channel cell for an ion centre at axial z and radius r. wall refuses a
 * centre whose sphere meets the filter wall, the lips or the membrane, or that lies beyond the
 * cell. overlp refuses hard-core overlaps with ions placed earlier. caleps gives the local
 * relative permittivity, and dist gives the distance to the protein surface.
 */
#include "model/geometry.hpp"

#include <cmath>

namespace chan {

namespace {

// Inside the lip of the vestibule, or beyond its outer edge.
bool in_lip(const rec::geom& g, double a, double r, double R) {
    // The lip is a circle of radius rvest around (r = rl(2), |z| = zl(1)); a sphere of radius R
    // meets it when its centre is closer than rvest + R.
    double dr = g.rl(2) - r;
    double dz = a - g.zl(1);
    double lim = g.rvest + R;
    return dr * dr + dz * dz < lim * lim || r > g.rl(2);
}

}  // namespace

bool wall(const State& st, int s, double z, double r) {
    const auto& g = st.geom;
    double a = std::fabs(z);
    double R = st.spec.d(s) / 2.0;
    if (st.spec.lstr(s)) {
        if (g.zstk(s) < kHardWindow) {
            if (z < g.zst(1, s) || z > g.zst(2, s)) return true;
        } else {
            // A soft window lets the centre go 3/zstk beyond each end of the window: zstk = 6
            // gives 0.5.
            double t = 3.0 / g.zstk(s);
            if (z < g.zst(1, s) - t || z > g.zst(2, s) + t) return true;
        }
        if (a < g.zl(1)) return r > g.rl(1) - R;
        return in_lip(g, a, r, R);
    }
    if (a < g.zl(1)) return r > g.rl(1) - R;
    if (a <= g.zl(2) + R) return in_lip(g, a, r, R);
    return r > g.rl(5) || a > g.zl(4);
}

bool overlp(const State& st, int s, int k, double x, double y, double z) {
    const auto& c = st.conf;
    for (int t = 1; t <= s; ++t) {
        // Only species before s and the first k-1 ions of s are tested, the order in which
        // place_round fills them, so islot must already hold those ions.
        int n = t < s ? c.N(t) : k - 1;
        double lim = st.spec.dd2(s, t);
        for (int m = 1; m <= n; ++m) {
            int p = c.islot(t, m);
            double dx = x - c.x(p);
            double dy = y - c.y(p);
            double dz = z - c.z(p);
            if (dx * dx + dy * dy + dz * dz < lim) return true;
        }
    }
    return false;
}

double epseff(double x, double e1, double e2, double w) {
    if (x > w) return e2;
    if (x < -w) return e1;
    // 1/eps runs linearly across -w..w; at x = 0 with e1 = 2 and e2 = 80 it gives 1/0.25625, about
    // 3.9.
    double inv = 1.0 / e1 + ((x + w) / (2.0 * w)) * (1.0 / e2 - 1.0 / e1);
    return 1.0 / inv;
}

double caleps(const State& st, double z, double /*r*/, int s) {
    const auto& g = st.geom;
    const auto& r3 = st.reg3;
    if (!r3.regio3) return g.epsw;
    double b = std::fabs(z);
    double w = st.spec.rborn(s);
    if (!r3.regio4) {
        if (b < g.zeps1 - w) return g.epsch;
        if (g.zeps1 - w < b && b < g.zeps1 + w) return epseff(b - g.zeps1, g.epsch, g.epsw, w);
        return g.epsw;
    }
    if (b < g.zeps1 - w) return g.epsch;
    if (g.zeps1 - w < b && b < g.zeps1 + w) return epseff(b - g.zeps1, g.epsch, g.epsv, w);
    if (g.zeps1 + w < b && b < g.zeps2 - w) return g.epsv;
    if (g.zeps2 - w < b && b < g.zeps2 + w) return epseff(b - g.zeps2, g.epsv, g.epsw, w);
    return g.epsw;
}

double dist(const State& st, int /*s*/, double z, double r) {
    const auto& g = st.geom;
    double a = std::fabs(z);
    if (a < g.zl(1)) return g.rl(1) - r;
    if (r > g.rl(2)) return a - g.zl(2);
    double dr = g.rl(2) - r;
    double dz = a - g.zl(1);
    return std::sqrt(dr * dr + dz * dz) - g.rvest;
}

}  // namespace chan
