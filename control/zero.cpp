/*
 * Resets the run's sums and counters to zero in place, record by record: pair histograms,
 * occupancy, z and (z,r) profiles, average counts, move tallies and Widom sums. Every loop is
 * bounded by counts held in the state, so only the entries in use are touched.
 */
#include "control/zero.hpp"

namespace chan {

// Clears the sums and counters over the sizes the input stage has set, and
// nothing else: bin geometry, bin volumes, region lists, the save history and
// the bulk concentrations keep their values.
void zero(State& st) {
    const int nspec = st.spec.nspec;

    auto& radf = st.radf;
    // The distance bins run from 0 to nbrdf inclusive, so bin 0 is cleared as well.
    for (int s = 1; s <= nspec; ++s)
        for (int t = 1; t <= nspec; ++t)
            for (int n = 0; n <= radf.nbrdf; ++n)
                for (int k = 1; k <= 3; ++k) radf.hrdf(k, s, t, n) = 0.0;

    auto& hocc = st.occ.hocc;
    for (double& h : hocc.v) h = 0.0;

    auto& profl = st.profl;
    for (int s = 1; s <= nspec; ++s) {
        // The z-bins of all regions of a species are numbered in one run, so the count to clear is
        // their sum. For example, nzg of 3 and 4 in regions 1 and 2 clears bins 1 to 7.
        int nbins = 0;
        for (int k = 1; k <= profl.nzreg(s); ++k) nbins += profl.nzg(k, s);
        for (int n = 1; n <= nbins; ++n) profl.hgz(s, n) = 0.0;
        for (int jz = 1; jz <= profl.nrgz; ++jz)
            for (int ir = 1; ir <= profl.nrgr; ++ir) profl.hgin(s, jz, ir) = 0.0;
    }
    profl.nblk = 0.0;
    profl.nstep = 0.0;

    auto& accu = st.accu;
    for (int s = 1; s <= nspec; ++s) {
        accu.avn(s) = 0.0;
        for (int k = 1; k <= 4; ++k) accu.avn4(k, s) = 0.0;
    }
    // One average charge per patch, so the bound is npatch, not nspec.
    for (int e = 1; e <= st.patch.npatch; ++e) accu.avq(e) = 0.0;

    st.bulk.nsav = 0;

    auto& adj = st.adj;
    for (int s = 1; s <= nspec; ++s)
        for (int i = 1; i <= 2; ++i) {
            adj.nmove(i, s) = 0.0;
            adj.njump(i, s) = 0.0;
            adj.njin(i, s) = 0.0;
            adj.njout(i, s) = 0.0;
        }
    for (int v = 1; v <= 3; ++v)
        for (int k = 1; k <= 4; ++k) {
            adj.ncres(k, v) = 0.0;
            adj.nacres(k, v) = 0.0;
            adj.ndess(k, v) = 0.0;
            adj.nadess(k, v) = 0.0;
        }
    for (int s = 1; s <= nspec; ++s)
        for (int k = 1; k <= 4; ++k) {
            adj.ncrei(k, s) = 0.0;
            adj.nacrei(k, s) = 0.0;
            adj.ndesi(k, s) = 0.0;
            adj.nadesi(k, s) = 0.0;
        }

    auto& w = st.widom;
    w.nwpass = 0.0;
    // Each Widom region has its own slice grid, so the inner bounds come from nzslc(k) and
    // nrslc(k) of that region.
    for (int k = 1; k <= w.nwreg; ++k)
        for (int j = 1; j <= w.nzslc(k); ++j)
            for (int l = 1; l <= w.nrslc(k); ++l) {
                w.wcnt(k, j, l) = 0.0;
                for (int s = 1; s <= nspec; ++s) {
                    w.whs(s, k, j, l) = 0.0;
                    w.wchs(s, k, j, l) = 0.0;
                    w.wchsi(s, k, j, l) = 0.0;
                    w.wself(s, k, j, l) = 0.0;
                    w.wacc(s, k, j, l) = 0.0;
                    w.wmfi(s, k, j, l) = 0.0;
                    w.wmfp(s, k, j, l) = 0.0;
                    w.wnum(s, k, j, l) = 0.0;
                }
            }
}

}  // namespace chan
