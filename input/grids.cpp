// Jump zones of the channel jumps, and the sampling grids: the (z,r) grid of
// the concentration maps, the z-regions and z-bins of the profiles, the
// radial-distribution bins; then the bin volumes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "input/calv.hpp"
#include "input/readin.hpp"
#include "input/refuse.hpp"
#include "model/geometry.hpp"
#include "model/numeric.hpp"
#include "model/store.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"

namespace chan {

using input::num;

namespace {

// The (z,r) grid: nrgr rings and nrgz slabs of size drg.
void zr_grid(State& st) {
    using textio::Fixed;
    auto& out = textio::out();
    auto& pr = st.profl;
    const auto& g = st.geom;
    const double drg = pr.drg;

    int nr = itrunc(g.rl(4) + 10.0, "the radial extent of the (z,r) grid");
    pr.nrgr = itrunc(static_cast<double>(nr) / drg + 1.0, "the number of r cells of the (z,r) grid");
    pr.rgmax = pr.nrgr * drg;
    int nzh = itrunc(g.zl(2) + 10.0, "the z extent of the (z,r) grid");
    int nz = itrunc(static_cast<double>(nzh) / drg + 1.0, "the number of z cells of the (z,r) grid");
    pr.nrgz = itrunc(2.0 * nz, "the number of z cells of the (z,r) grid");
    pr.zgmin = -nz * drg;

    const int nlast = st.spec.nspec >= 1 ? st.conf.N(st.spec.nspec) : 0;
    const int v = nlast > 0 ? nlast + 1 : 1;
    textio::wfixed(out, Fixed().I(1, v).lit(" nrg in r dimension= ").I(8, pr.nrgr).lit(" drg = ").F(8, 4, drg));
    textio::wfixed(out, Fixed().I(1, v).lit(" nrg in z dimension= ").I(8, pr.nrgz).lit(" drg = ").F(8, 4, drg));

    pr.nrg = pr.nrgr > pr.nrgz ? pr.nrgr : pr.nrgz;
    if (pr.nrg > kMaxGrid) {
        textio::wlist(out, "nrg is too large");
        textio::wfixed(out, Fixed().lit(" nrg = ").I(6, pr.nrg).lit("   nrgmx = ").I(6, kMaxGrid));
        textio::stop("nrg is too large: nrg = " + std::to_string(pr.nrg) + ", nrgmx = " + std::to_string(kMaxGrid));
    }
    // A grid without cells in one direction (an outer radius or channel
    // length below -10 A) would leave the maps without bins.
    if (pr.nrgr < 1 || pr.nrgz < 1)
        textio::stop("grids: the (z,r) grid has no cells: nrgr = " + std::to_string(pr.nrgr) +
                     ", nrgz = " + std::to_string(pr.nrgz));
}

// The five z-regions of species s and their bins.
void z_bins(State& st, int s, double dzg0) {
    using textio::Fixed;
    auto& out = textio::out();
    auto& pr = st.profl;
    const auto& g = st.geom;
    const double R = st.spec.d(s) * 0.5;
    const bool structural = st.spec.lstr(s);

    pr.nzreg(s) = 5;
    pr.zb(1, s) = -g.zl(4);
    pr.zb(2, s) = -(g.zl(2) + R);
    pr.zb(3, s) = structural ? g.zst(1, s) : -g.zl(1);
    pr.zb(4, s) = structural ? g.zst(2, s) : g.zl(1);
    pr.zb(5, s) = g.zl(2) + R;
    pr.zb(6, s) = g.zl(4);

    std::int64_t total = 0;
    pr.nzgtot(s) = 0;
    for (int k = 1; k <= 5; ++k) {
        const double lo = pr.zb(k, s);
        const double hi = pr.zb(k + 1, s);
        const double w = hi - lo;
        // A region without width (a structural window reaching past the
        // channel zone, or a cell shorter than the channel zone) has no bins
        // to count into.
        if (!(w > 0.0))
            textio::stop("grids: z-region " + std::to_string(k) + " of species " + std::to_string(s) + " (" +
                         ion_label(st, s) + ") from " + num(lo) + " to " + num(hi) + " has no width");
        const int n = itrunc(w / dzg0, "the number of z-bins of a z-region");
        const std::int64_t nb = static_cast<std::int64_t>(n) + 1;
        total += nb;
        if (total > INT32_MAX)
            textio::stop("grids: the number of z-bins of species " + std::to_string(s) + " (" + ion_label(st, s) +
                         ") is out of range");
        pr.nzg(k, s) = static_cast<i32>(nb);
        pr.dzg(k, s) = w / static_cast<double>(nb);
        pr.nzgtot(s) = static_cast<i32>(total);
        textio::wfixed(out, Fixed()
                                .A(2, st.names.ionnam(s))
                                .lit(", region ")
                                .I(2, k)
                                .lit(": From ")
                                .F(10, 3, lo)
                                .lit(" to ")
                                .F(10, 3, hi)
                                .lit(": nzg = ")
                                .I(8, pr.nzg(k, s))
                                .lit(" dzg = ")
                                .F(8, 4, pr.dzg(k, s)));
    }
    textio::wlist(out, " nzgtot = ", pr.nzgtot(s));
    if (pr.nzgtot(s) > kMaxZBins) {
        textio::wlist(out, "nzg is too large");
        textio::wfixed(out, Fixed().lit(" nzg = ").I(6, pr.nzgtot(s)).lit("   nzgmx = ").I(6, kMaxZBins));
        textio::stop("nzg is too large: nzg = " + std::to_string(pr.nzgtot(s)) + " of species " + std::to_string(s) +
                     " (" + ion_label(st, s) + "), nzgmx = " + std::to_string(kMaxZBins));
    }
    textio::wrule(out, 40, '_');
}

}  // namespace

// The channel zone of species s is the cylinder of radius rl(2) over
// |z| < zjmp(s); the bath zone the two pieces of the cell cylinder beyond it.
// vjin and vjout are their volumes divided by 2 pi.
void jump_zones(State& st) {
    auto& m = st.moove;
    const auto& g = st.geom;
    for (int s = 1; s <= st.spec.nspec; ++s) {
        m.rjmp(s) = g.rl(2);
        m.zjmp(s) = g.zl(2) + st.spec.d(s) * 0.5;
        m.vjin(s) = (g.rl(2) * g.rl(2)) * m.zjmp(s);
        m.vjout(s) = (g.rl(5) * g.rl(5)) * (g.zl(4) - m.zjmp(s));
        // The jumps of a species that makes them are weighed by the ratio of
        // the two volumes.
        const bool jumps = st.spec.pjump(s) > 0.0 && st.spec.ntryi(s) > 0;
        if (jumps && !(std::isfinite(m.vjin(s)) && m.vjin(s) > 0.0 && std::isfinite(m.vjout(s)) && m.vjout(s) > 0.0))
            textio::stop("jump zones of species " + std::to_string(s) + " (" + ion_label(st, s) +
                         "): the channel zone volume vjin = " + num(m.vjin(s)) + " and the bath zone volume vjout = " +
                         num(m.vjout(s)) + " (each over 2 pi) must be finite and above 0");
    }
}

void grids(State& st, const InputLocals& loc) {
    zr_grid(st);
    for (int s = 1; s <= st.spec.nspec; ++s) z_bins(st, s, loc.dzg0);

    auto& rd = st.radf;
    rd.drdf = st.profl.drg;
    const int nb = itrunc(13.0 / st.profl.drg, "the number of radial-distribution bins");
    // The grid limit keeps the bins within the table for any channel of
    // ordinary size; a degenerate grid (both extents below 1 A) does not.
    if (nb >= kMaxRdfBins)
        textio::stop("grids: nbrdf = " + std::to_string(static_cast<std::int64_t>(nb) + 1) + ", more than " +
                     std::to_string(kMaxRdfBins) + " radial-distribution bins");
    rd.nbrdf = nb + 1;
    // The pair distributions divide by the volume of each bin's shell; the
    // outermost shell of the widest pair is the largest.
    if (rd.lrdf) {
        double ddmax = 0.0;
        for (int a = 1; a <= st.spec.nspec; ++a)
            for (int b = 1; b <= st.spec.nspec; ++b) ddmax = std::max(ddmax, st.spec.dd(a, b));
        const double rlo = static_cast<double>(rd.nbrdf - 1) * rd.drdf + ddmax;
        const double v = shell_volume(st.const_.pi, rlo, rd.drdf + rlo);
        if (!std::isfinite(v))
            textio::stop("grids: the outermost radial-distribution shell of width drg = " + num(rd.drdf) +
                         " has volume " + num(v) + ", not a finite volume");
    }

    calv(st);
}

}  // namespace chan
