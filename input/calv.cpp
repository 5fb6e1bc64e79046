#include "input/calv.hpp"

#include <cmath>
#include <string>

#include "input/readin.hpp"
#include "input/refuse.hpp"
#include "model/geometry.hpp"
#include "model/ranff.hpp"
#include "model/units.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"

namespace chan {

namespace {

constexpr int kSamples = 10000;  // wall-test samples per mouth bin

// Volume of the (z,r) cells: ring ir of height drg, the same for every slab
// and every map (the charge map, slot nspec+1, included when it exists).
void cell_volumes(State& st) {
    auto& pr = st.profl;
    const double pi = st.const_.pi;
    const double drg = pr.drg;
    const int nspec = st.spec.nspec;
    const int nmaps = nspec <= 6 ? nspec + 1 : nspec;
    for (int s = 1; s <= nmaps; ++s)
        for (int jz = 1; jz <= pr.nrgz; ++jz)
            for (int ir = 1; ir <= pr.nrgr; ++ir) {
                double a = ir * drg;
                double b = (ir - 1) * drg;
                pr.vgin(s, jz, ir) = pi * drg * (a * a - b * b);
            }
}

// Fraction of a mouth bin that an ion centre of species s may occupy, as the
// number of hits among kSamples points of the cylinder of radius rl(2) over
// the bin's z-range.
int mouth_hits(State& st, int s, double zc, double dz) {
    const double rl2 = st.geom.rl(2);
    const double rl22 = rl2 * rl2;
    const double lo = zc - dz / 2.0;
    const double hi = lo + dz;
    i32& iseed = st.const_.iseed;
    int h = 0;
    for (int i = 0; i < kSamples; ++i) {
        double u1 = ranff(iseed);
        double r = std::sqrt(u1 * rl22);
        ranff(iseed);
        ranff(iseed);
        double u4 = ranff(iseed);
        double z = lo + u4 * (hi - lo);
        if (!wall(st, s, z, r)) ++h;
    }
    return h;
}

}  // namespace

// Bin volumes: the (z,r) cells (when the maps are on) and, for every species,
// the centre, width and accessible volume of each z-bin; the z-bins are also
// written to dat/vjz.dat. The wall test treats every species as free here.
void calv(State& st) {
    auto& pr = st.profl;
    auto& sp = st.spec;
    const auto& g = st.geom;
    const double pi = st.const_.pi;

    if (pr.lgin) {
        cell_volumes(st);
        // The maps divide each cell's count by its volume; the rings grow
        // outwards, so the outermost is the largest.
        for (int ir = 1; ir <= pr.nrgr; ++ir) {
            const double v = pr.vgin(1, 1, ir);
            if (!(std::isfinite(v) && v > 0.0))
                textio::stop("calv: (z,r) cell volume " + input::num(v) + " of ring " + std::to_string(ir) +
                             " (drg = " + input::num(pr.drg) + ") is not a finite volume above 0");
        }
    }

    textio::OutFile f(unit::vjz, kVjzFile);
    for (int s = 1; s <= sp.nspec; ++s) {
        const bool lstr = sp.lstr(s);
        sp.lstr(s) = false;
        const double R = sp.d(s) / 2.0;
        int n = 0;
        for (int k = 1; k <= 5; ++k) {
            const double dz = pr.dzg(k, s);
            for (int b = 0; b < pr.nzg(k, s); ++b) {
                ++n;
                const double zc = (b + 0.5) * dz + pr.zb(k, s);
                pr.zgz(s, n) = zc;
                pr.dzgz(s, n) = dz;
                double v;
                if (k == 1 || k == 5) {
                    v = pi * dz * (g.rl(5) * g.rl(5));
                } else if (k == 3) {
                    double rf = g.rl(1) - R;
                    v = pi * dz * (rf * rf);
                } else {
                    int h = mouth_hits(st, s, zc, dz);
                    v = pi * dz * (g.rl(2) * g.rl(2)) * h / static_cast<double>(kSamples);
                }
                pr.vgz(s, n) = v;
                textio::wlist(f, zc, v);
            }
        }
        textio::wlist(f);
        sp.lstr(s) = lstr;
    }
    f.close();
}

}  // namespace chan
