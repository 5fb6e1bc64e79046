// Terms of the induced-charge model, shared by the boundary-element set-up
// and the energy changes so that every place evaluates them the same way.
#pragma once

#include <cmath>

#include "model/records.hpp"

namespace chan {

// Squared distance between two points, dx*dx + dy*dy + dz*dz summed left
// to right, and the distance.
inline double dist2(double ax, double ay, double az, double bx, double by, double bz) {
    double dx = ax - bx;
    double dy = ay - by;
    double dz = az - bz;
    return dx * dx + dy * dy + dz * dz;
}

inline double dist3(double ax, double ay, double az, double bx, double by, double bz) {
    return std::sqrt(dist2(ax, ay, az, bx, by, bz));
}

// The geometry of the boundary elements as 0-based spans: element k of the
// records at index k-1.
struct ElementSpans {
    const double* xc;
    const double* yc;
    const double* zc;
    const double* xn;
    const double* yn;
    const double* zn;
    const double* deps;
    explicit ElementSpans(const rec::patch& pt)
        : xc(pt.xc.data()), yc(pt.yc.data()), zc(pt.zc.data()), xn(pt.xn.data()), yn(pt.yn.data()),
          zn(pt.zn.data()), deps(pt.deps.data()) {}
};

// Source term T_k of an ion of scaled charge qs and local permittivity e at
// (x, y, z), at distance d from the centre of the element at index i of the
// spans: deps(k)*qs*((c_k - r)·n_k) / (4*pi*e*d^3).
inline double source_term(const ElementSpans& el, double pi, int i, double qs, double e, double x, double y,
                          double z, double d) {
    double dot = (el.xc[i] - x) * el.xn[i] + (el.yc[i] - y) * el.yn[i] + (el.zc[i] - z) * el.zn[i];
    return ((el.deps[i] * qs) * dot) / (((4.0 * pi) * e) * ((d * d) * d));
}

// The same for element k of the records.
inline double source_term(const rec::patch& pt, double pi, int k, double qs, double e, double x, double y,
                          double z, double d) {
    return source_term(ElementSpans(pt), pi, k - 1, qs, e, x, y, z, d);
}

// Patch term W_k: area(k)*qs/(2*d), with the element area passed in.
inline double patch_term(double area, double qs, double d) { return (area * qs) / (2.0 * d); }

// The patch terms of one ion of scaled charge qs at the element distances
// d[0..n-1]: w[k] = patch_term(area[k], qs, d[k]).
void patch_weights(const double* area, double qs, const double* d, double* w, int n);

// Born self energy, kT, of an ion at permittivity e relative to one at
// permittivity eref: qs^2/(2*rborn)*(1/e - 1/eref). With eref = epsw it is
// the Born term B of the ion.
inline double born_term(double qs, double rborn, double e, double eref) {
    return ((qs * qs) / (2.0 * rborn)) * (1.0 / e - 1.0 / eref);
}

// Pair term P between ions of scaled charges qa, qb and permittivities ea,
// eb at distance d: qa*qb*(1/ea + 1/eb)/(2*d).
inline double pair_term(double qa, double qb, double ea, double eb, double d) {
    return ((qa * qb) * (1.0 / ea + 1.0 / eb)) / (2.0 * d);
}

}  // namespace chan
