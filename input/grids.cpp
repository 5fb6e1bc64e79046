// Jump zones of the channel jumps, and the sampling grids: the (z,r) grid of
// the concentration maps, the z-regions and z-bins of the profiles, the
// radial-distribution bins; then the bin volumes.
#include <algorithm>
#include <cmath>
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

// Stops when the whole angstroms int(x) of x = length + 10, the extent of
// the (z,r) grid that the length `length` (named with its value) sets, lie
// above the range of an integer. The lengths rl(4) and zl(2) = zl(1) + rvest
// are 0 or more (a negative rl(4), zl(1) or rvest is refused when the
// geometry file is read), so x is at least 10.
void refuse_extent(double x, const char* name, const std::string& length) {
    if (int_range(x)) return;
    textio::stop("grids: " + length + " is too large for the (z,r) grid: int(" + name + " + 10) = " +
                 num(std::trunc(x)) + " is above 2147483647");
}

// Stops when n, the count `name` of (z,r) cells in one direction (`cells`:
// "r" or "z") that the length `length` (named with its value) and drg give,
// lies above the range of an integer: no such grid can be set up, nor its
// count printed. With an extent of 10 A or more and drg above 0 there is
// at least one cell in each direction.
void refuse_cell_count(double n, const char* name, const char* cells, const std::string& length, double drg) {
    if (int_range(n)) return;
    textio::stop("grids: " + length + " and drg = " + num(drg) + " give the (z,r) grid " + name + " = " +
                 input::count(n) + " " + cells + " cells, more than nrgmx = " + std::to_string(kMaxGrid));
}

// The (z,r) grid: nrgr rings and nrgz slabs of size drg.
void zr_grid(State& st) {
    using textio::Fixed;
    auto& out = textio::out();
    auto& pr = st.profl;
    const auto& g = st.geom;
    const double drg = pr.drg;

    // The whole angstroms 10 A beyond the outer cylinder and beyond the
    // membrane face, over drg, plus one cell. Taken in reals, so that absurd
    // lengths or spacings are refused by name before they are converted.
    const std::string rl4 = "rl(4) = " + num(g.rl(4));
    const std::string zl2 = "zl(2) = zl(1) + rvest = " + num(g.zl(2));
    refuse_extent(g.rl(4) + 10.0, "rl(4)", rl4);
    refuse_extent(g.zl(2) + 10.0, "zl(2)", zl2);
    const double nr = std::trunc(g.rl(4) + 10.0);
    const double nrgr = std::trunc(nr / drg + 1.0);
    const double nzh = std::trunc(g.zl(2) + 10.0);
    const double nz = std::trunc(nzh / drg + 1.0);
    refuse_cell_count(nrgr, "nrgr", "r", rl4, drg);
    refuse_cell_count(2.0 * nz, "nrgz", "z", zl2, drg);
    pr.nrgr = static_cast<i32>(nrgr);
    pr.rgmax = pr.nrgr * drg;
    const i32 nzi = static_cast<i32>(nz);
    pr.nrgz = 2 * nzi;
    pr.zgmin = -nzi * drg;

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
}

// Bound m = 1..6 of the z-regions of species s, as the input gives it and
// with its value: "-zl(4) = -60".
std::string z_bound(const State& st, int s, int m) {
    const std::string n = std::to_string(s);
    const bool structural = st.spec.lstr(s);
    std::string name;
    switch (m) {
        case 1: name = "-zl(4)"; break;
        case 2: name = "-(zl(2) + d(" + n + ")/2)"; break;
        case 3: name = structural ? "zst(1," + n + ")" : "-zl(1)"; break;
        case 4: name = structural ? "zst(2," + n + ")" : "zl(1)"; break;
        case 5: name = "zl(2) + d(" + n + ")/2"; break;
        default: name = "zl(4)"; break;
    }
    return name + " = " + num(st.profl.zb(m, s));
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

    double total = 0.0;  // bins of regions 1..k, whole numbers
    pr.nzgtot(s) = 0;
    for (int k = 1; k <= 5; ++k) {
        const double lo = pr.zb(k, s);
        const double hi = pr.zb(k + 1, s);
        const double w = hi - lo;
        // A region without width (a structural window reaching past the
        // channel zone, or a cell shorter than the channel zone) has no bins
        // to count into.
        const std::string from_to = " from " + z_bound(st, s, k) + " to " + z_bound(st, s, k + 1);
        if (!(w > 0.0))
            textio::stop("grids: z-region " + std::to_string(k) + " of species " + std::to_string(s) + " (" +
                         ion_label(st, s) + ")" + from_to + " has no width");
        // Counted in reals: a bin width absurdly small for the regions, or
        // a region absurdly long, is refused by name before the count
        // leaves the range of an integer.
        const double nb = std::trunc(w / dzg0) + 1.0;
        total += nb;
        if (!int_range(total))
            textio::stop("grids: dzg0 = " + num(dzg0) + " cuts the z-regions of species " + std::to_string(s) +
                         " (" + ion_label(st, s) + ") up to region " + std::to_string(k) + from_to + " into " +
                         input::count(total) + " z-bins, more than nzgmx = " + std::to_string(kMaxZBins));
        pr.nzg(k, s) = static_cast<i32>(nb);
        pr.dzg(k, s) = w / nb;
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
    // Pair distances up to 13 A beyond contact. The limit of the (z,r) grid
    // keeps drg above 0.04 A (the grid spans at least 20 A in z), and with it
    // the bins within 325, well inside the table.
    rd.nbrdf = itrunc(13.0 / st.profl.drg, "the count of radial-distribution bins") + 1;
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
