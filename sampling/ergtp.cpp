// Energy of a test ion of every free species at one point, without inserting
// it: direct Coulomb terms with the ions of the cell (and the overlap flag),
// the potentials of the ions and of the present induced charges, the self
// energy of the test ion with the induced charges it would cause, its Born
// energy, and the energy of the other ions in those induced charges.
#include <cmath>

#include "model/geometry.hpp"
#include "model/lu.hpp"
#include "sampling/sampling.hpp"

namespace chan {

void ergtp(State& st, double x, double y, double z, double r, TestEnergies& out) {
    const auto& sp = st.spec;
    const auto& cf = st.conf;
    const auto& pt = st.patch;
    auto& w = st.tpwork;
    const int nfree = st.occ.nfree;
    const int nstr = sp.nstr;
    const int nspec = sp.nspec;
    const double qstar = sp.qstar;

    // Per test species: charge, scaled charge, Born radius, permittivity.
    double qi[kMaxSpec + 1];
    double qsi[kMaxSpec + 1];
    double rbi[kMaxSpec + 1];
    for (int s = 1; s <= nfree; ++s) {
        const int i = nstr + s;
        out.OVRLHS(s) = false;
        out.UCHS(s) = 0.0;
        out.UCHSI(s) = 0.0;
        out.UMFI(s) = 0.0;
        out.UMFP(s) = 0.0;
        out.USELF(s) = 0.0;
        out.UBORN(s) = 0.0;
        w.EPSEFI(s) = caleps(st, z, r, i);
        qi[s] = sp.q(i);
        qsi[s] = sp.qs(i);
        rbi[s] = sp.rborn(i);
    }

    // Direct part: every ion of the cell, for every test species. An overlap
    // only sets the flag; the remaining ions are still visited.
    for (int a = 1; a <= nspec; ++a) {
        const double qsq = sp.qs(a);
        const int n = cf.N(a);
        for (int m = 1; m <= n; ++m) {
            const int q = cf.islot(a, m);
            const double dx = x - cf.x(q);
            const double dy = y - cf.y(q);
            const double dz = z - cf.z(q);
            const double d2 = dx * dx + dy * dy + dz * dz;
            const double d = std::sqrt(d2);
            const double eq = sp.epsi(q);
            const double umfi = (qstar * qsq) / (eq * d);
            for (int s = 1; s <= nfree; ++s) out.UMFI(s) += umfi;
            for (int s = 1; s <= nfree; ++s) {
                if (d2 > sp.dd2(nstr + s, a)) {
                    const double u = ((qsi[s] * qsq) * (1.0 / w.EPSEFI(s) + 1.0 / eq)) / (2.0 * d);
                    out.UCHS(s) += u;
                    out.UCHSI(s) += u;
                } else {
                    out.OVRLHS(s) = true;  // contact counts as overlap
                }
            }
        }
    }

    if (st.reg3.lhomo) return;

    // Present induced charges at the point, and the right-hand sides that a
    // test ion of unit valence would add. An element at or inside the Born
    // radius of the test species is left out of its terms.
    const int npatch = pt.npatch;
    const double pi = st.const_.pi;
    for (int j = 1; j <= npatch; ++j) {
        const double dxj = pt.xc(j) - x;
        const double dyj = pt.yc(j) - y;
        const double dzj = pt.zc(j) - z;
        const double dj = std::sqrt(dxj * dxj + dyj * dyj + dzj * dzj);
        w.RIONP(j) = dj;
        const double wj = ((qstar * pt.sig(j)) * pt.area(j)) / (2.0 * dj);
        const double dot = dxj * pt.xn(j) + dyj * pt.yn(j) + dzj * pt.zn(j);
        const double d3 = (dj * dj) * dj;
        for (int s = 1; s <= nfree; ++s) {
            if (dj > rbi[s]) {
                out.UCHS(s) += qi[s] * wj;
                out.UMFP(s) += wj;
                w.OVRLIP(s, j) = false;
                w.DCNEW(s, j) = (((-qstar) * pt.deps(j)) * dot) / (((w.EPSEFI(s) * 4.0) * pi) * d3);
            } else {
                w.DCNEW(s, j) = 0.0;
                w.OVRLIP(s, j) = true;
            }
        }
    }

    // Induced charges of the test ion: all free species solved in one pass
    // over the factors (each solution equals its own separate solve).
    if (nfree > 0) {
        double* rows[kMaxSpec];
        for (int s = 1; s <= nfree; ++s) {
            const double* src = w.DCNEW.at(s);
            double* dst = w.DHTP.at(s);
            for (int j = 0; j < npatch; ++j) dst[j] = src[j];
            rows[s - 1] = dst;
        }
        lubksb_multi(pt.aa, npatch, pt.indx.data(), rows, nfree);
    }

    // Born and self energies.
    const double epsw = st.geom.epsw;
    for (int s = 1; s <= nfree; ++s) {
        out.UBORN(s) = ((-(1.0 / epsw - 1.0 / w.EPSEFI(s))) * (qsi[s] * qsi[s])) / (2.0 * rbi[s]);
        const double q2 = qi[s] * qi[s];
        double self = 0.0;
        for (int j = 1; j <= npatch; ++j) {
            if (!w.OVRLIP(s, j)) self += (((w.DHTP(s, j) * qstar) * pt.area(j)) * q2) / (2.0 * w.RIONP(j));
        }
        out.USELF(s) = self;
    }

    // The ions of the cell in the induced charges of the test ion, summed
    // element by element, ions in species and list order. The radius
    // compared is the Born radius of the test species.
    double uo[kMaxSpec + 1];
    for (int s = 1; s <= nfree; ++s) uo[s] = 0.0;
    for (int j = 1; j <= npatch; ++j) {
        const double aj = pt.area(j);
        double hj[kMaxSpec + 1];
        for (int s = 1; s <= nfree; ++s) hj[s] = w.DHTP(s, j);
        for (int a = 1; a <= nspec; ++a) {
            const double aq = aj * sp.qs(a);
            const int n = cf.N(a);
            for (int m = 1; m <= n; ++m) {
                const double dq = pt.dpi(cf.islot(a, m), j);
                const double den = 2.0 * dq;
                for (int s = 1; s <= nfree; ++s) {
                    if (dq > rbi[s]) uo[s] += ((aq * qi[s]) * hj[s]) / den;
                }
            }
        }
    }
    for (int s = 1; s <= nfree; ++s) w.UOTHER(s) = uo[s];

    for (int s = 1; s <= nfree; ++s)
        out.UCHS(s) = ((out.UCHS(s) + out.USELF(s)) + out.UBORN(s)) + w.UOTHER(s);
}

}  // namespace chan
