// Per-step and per-block sampling of production: region occupancies, mean
// numbers, induced charges, z-profiles, (z,r) maps, bulk-slab counts and pair
// distributions. Both routines only add to the accumulators.
#include <cmath>

#include "model/numeric.hpp"
#include "sampling/sampling.hpp"

namespace chan {

// After every production step: the joint occupancy of the first four free
// species in each averaging region, the region and cell counts, and the
// induced charge densities.
void accum(State& st) {
    const int nspec = st.spec.nspec;
    const int nstr = st.spec.nstr;
    const auto& ninreg = st.accu.ninreg;
    auto& hocc = st.occ.hocc;

    for (int k = 1; k <= 3; ++k) {
        int c[5] = {0, 0, 0, 0, 0};
        bool inside = true;
        for (int j = 1; j <= 4; ++j) {
            if (nstr + j <= nspec) c[j] = ninreg(k, nstr + j);
            if (c[j] < 0 || c[j] > 4) inside = false;
        }
        // A state with more than four ions of one species in the region has
        // no bin of the histogram; the step is left out of it.
        if (inside) hocc(k, c[1], c[2], c[3], c[4]) += 1.0;
    }

    auto& avn4 = st.accu.avn4;
    auto& avn = st.accu.avn;
    for (int s = 1; s <= nspec; ++s) {
        for (int k = 1; k <= 3; ++k) avn4(k, s) += static_cast<double>(ninreg(k, s));
        avn(s) += static_cast<double>(st.conf.N(s));
    }

    const int npatch = st.patch.npatch;
    const double* sig = st.patch.sig.data();
    double* avq = st.accu.avq.data();
    for (int e = 0; e < npatch; ++e) avq[e] += sig[e];

    st.profl.nstep += 1.0;
}

namespace {

// Pair distances from the ions of averaging regions 1 and 2 to every ion.
void pair_histograms(State& st) {
    const int nspec = st.spec.nspec;
    const auto& cf = st.conf;
    const auto& ac = st.accu;
    auto& rd = st.radf;
    const double drdf = rd.drdf;
    const int nbrdf = rd.nbrdf;

    for (int a = 1; a <= nspec; ++a)
        for (int k = 1; k <= 2; ++k)
            for (int m = 1; m <= ac.ninreg(k, a); ++m) {
                const int pc = ac.lstreg(k, a, m);
                const double xc = cf.x(pc), yc = cf.y(pc), zc = cf.z(pc);
                for (int b = 1; b <= nspec; ++b) {
                    const double ddab = st.spec.dd(a, b);
                    for (int l = 1; l <= cf.N(b); ++l) {
                        const int p = cf.islot(b, l);
                        if (p == pc) continue;  // the centre is not its own partner
                        const double dz = zc - cf.z(p);
                        if (std::fabs(dz) >= 20.0) continue;
                        const double dx = xc - cf.x(p);
                        const double dy = yc - cf.y(p);
                        const double d2 = dx * dx + dy * dy + dz * dz;
                        if (d2 >= 225.0) continue;
                        const int bin = itrunc((std::sqrt(d2) - ddab) / drdf, "a pair-distribution bin") + 1;
                        if (bin < 1 || bin > nbrdf) continue;
                        rd.hrdf(k, a, b, bin) += 1.0;
                        rd.hrdf(k, a, b, 0) += 1.0;
                    }
                }
            }
}

}  // namespace

// After every production block: z-profiles, (z,r) maps, bulk-slab counts and
// pair distributions of the configuration at the end of the block.
void hist(State& st) {
    auto& pr = st.profl;
    const auto& cf = st.conf;
    const auto& bk = st.bulk;
    const int nspec = st.spec.nspec;
    // The charge map occupies map slot nspec+1, which exists for up to six
    // species.
    const bool charge_map = nspec <= kMaxSpec - 1;

    pr.nblk += 1.0;

    for (int s = 1; s <= nspec; ++s) {
        const double qv = st.spec.q(s);
        for (int j = 1; j <= cf.N(s); ++j) {
            const int p = cf.islot(s, j);
            const double z = cf.z(p);
            const double r = cf.rxy(p);

            // z-profile: lower region bound open, upper bound closed.
            int off = 0;
            for (int m = 1; m <= pr.nzreg(s); ++m) {
                if (pr.zb(m, s) < z && z <= pr.zb(m + 1, s)) {
                    const int n = off + itrunc((z - pr.zb(m, s)) / pr.dzg(m, s), "a z-profile bin") + 1;
                    // An ion exactly at the cell end lands one bin past the
                    // profile and is not counted.
                    if (n >= 1 && n <= pr.nzgtot(s)) pr.hgz(s, n) += 1.0;
                }
                off += pr.nzg(m, s);
            }

            // (z,r) map.
            if (pr.lgin && std::fabs(z) < -pr.zgmin && r < pr.rgmax) {
                const int jz = itrunc((z - pr.zgmin) / pr.drg, "a map cell") + 1;
                const int ir = itrunc(r / pr.drg, "a map cell") + 1;
                if (jz >= 1 && jz <= pr.nrgz && ir >= 1 && ir <= pr.nrgr) {
                    if (charge_map) pr.hgin(nspec + 1, jz, ir) += qv;
                    pr.hgin(s, jz, ir) += 1.0;
                }
            }

            // Bulk slabs.
            const double az = std::fabs(z);
            if (bk.zbk1 < az && az < bk.zbk2 && r < bk.rbk) st.accu.avn4(4, s) += 1.0;
        }
    }

    if (st.radf.lrdf) pair_histograms(st);
}

}  // namespace chan
