// One Widom pass: test insertions over the slab grid, then the real-ion
// counts per cell. Nothing of the configuration changes; only the Widom sums
// and the random-number state do.
#include <cmath>

#include "model/geometry.hpp"
#include "model/numeric.hpp"
#include "model/ranff.hpp"
#include "sampling/sampling.hpp"

namespace chan {

void testp(State& st) {
    auto& w = st.widom;
    const int nfree = st.occ.nfree;
    const int nstr = st.spec.nstr;
    const double twopi = st.const_.twopi;
    i32& iseed = st.const_.iseed;

    w.nwpass += 1.0;

    TestEnergies e;
    for (int k = 1; k <= w.nwreg; ++k) {
        const int nz = w.nzslc(k);
        const double nr = static_cast<double>(w.nrslc(k));
        for (int j = 1; j <= nz; ++j) {
            for (int t = 1; t <= w.nwtry; ++t) {
                // Four draws per point: ring, radius (uniform over the ring's
                // area), angle, height.
                const double u1 = ranff(iseed);
                const int l = itrunc(nr * u1, "a Widom ring") + 1;
                w.wcnt(k, j, l) += 1.0;
                const double u2 = ranff(iseed);
                const double r = std::sqrt(w.wr1sq(k, l) + u2 * (w.wr2sq(k, l) - w.wr1sq(k, l)));
                const double u3 = ranff(iseed);
                const double phi = twopi * u3;
                const double x = r * std::cos(phi);
                const double y = r * std::sin(phi);
                const double u4 = ranff(iseed);
                const double z = w.wz1(k, j) + u4 * w.wdz(k, j);

                ergtp(st, x, y, z, r, e);

                for (int s = 1; s <= nfree; ++s) {
                    w.wmfi(s, k, j, l) += e.UMFI(s);
                    w.wself(s, k, j, l) += e.USELF(s);
                    w.wmfp(s, k, j, l) += e.UMFP(s);
                    if (!wall(st, nstr + s, z, r)) w.wacc(s, k, j, l) += 1.0;
                }
                // Overlap and walls are independent: a point the walls forbid
                // still counts here when it overlaps no ion.
                for (int s = 1; s <= nfree; ++s) {
                    if (e.OVRLHS(s)) continue;
                    w.whs(s, k, j, l) += 1.0;
                    w.wchs(s, k, j, l) += std::exp(-e.UCHS(s));
                    w.wchsi(s, k, j, l) += std::exp(-e.UCHSI(s));
                }
            }
        }
    }

    // Real ions per cell: the first region that holds the ion strictly in z.
    // An ion whose slice or ring lies beyond the region's grid (at or beyond
    // the outer ring, or rounding at the upper slab edge) is not counted.
    const auto& cf = st.conf;
    for (int s = 1; s <= nfree; ++s) {
        const int i = nstr + s;
        for (int m = 1; m <= cf.N(i); ++m) {
            const int p = cf.islot(i, m);
            const double zp = cf.z(p);
            for (int k = 1; k <= w.nwreg; ++k) {
                if (!(w.zslab1(k) < zp && zp < w.zslab2(k))) continue;
                const double fz = (zp - w.zslab1(k)) / w.delz(k);
                const double fr = cf.rxy(p) / w.delr(k);
                if (fz < static_cast<double>(w.nzslc(k)) && fr < static_cast<double>(w.nrslc(k))) {
                    const int jj = itrunc(fz, "a Widom slice") + 1;
                    const int ll = itrunc(fr, "a Widom ring") + 1;
                    w.wnum(s, k, jj, ll) += 1.0;
                }
                break;
            }
        }
    }
}

}  // namespace chan
