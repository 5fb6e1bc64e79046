// The Widom files of a save: the pass count, the slab geometry, and per
// Widom region and free species seven files of per-cell averages.
#include <string>

#include "model/units.hpp"
#include "sampling/results.hpp"
#include "sampling/sampling.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"

namespace chan {

namespace {

// Quotient of a sum by a count, 0 when nothing was counted.
double per(double sum, double count) { return count != 0.0 ? sum / count : 0.0; }

// The seven files of a region and species: the start of the name, and
// the quantity they hold (for the warning of a value that is not finite).
struct Kind {
    // The name start; widom_cell_name appends the region digit, a dash, two characters of the
    // species name and the run piece.
    const char* prefix;
    const char* what;
};
// The order is the kind index: write_widom_files opens kinds 0 to 6 in this order and closes each
// with the matching entry, so reordering pairs files with the wrong quantity.
constexpr Kind kFiles[kWidomCellFiles] = {
    {"wid/bconc-", "real-ion concentration"},
    {"wid/bchs-", "average Boltzmann factor of the insertion energy"},
    {"wid/bchsi-", "average Boltzmann factor of the ion-ion insertion energy"},
    {"wid/bself-", "mean self energy of the test ion"},
    {"wid/bhs-", "fraction of test points without overlap"},
    {"wid/bmfi-", "mean potential of the real ions"},
    {"wid/bmfd-", "mean potential of the induced charges"},
};

}  // namespace

std::string widom_count_name(const State& st) { return textio::file_name("wid/bawatt." + piece(st.names.crun)); }

// The region number becomes the one character '0'+k, so it is a digit only for k up to 9; for
// example, kind 1, region 1, species Cl and run 019 give wid/bchs-1-Cl.019.
std::string widom_cell_name(const State& st, int kind, int k, int s) {
    const auto& name = st.names.ionnam(st.spec.nstr + s);
    return textio::file_name(kFiles[kind].prefix + std::string(1, static_cast<char>('0' + k)) + "-" +
                             std::string(name.c, 2) + "." + piece(st.names.crun));
}

// Writes the pass count, then the slab geometry, then the seven files for each region and free
// species, each file listing its cells slice by slice and ring by ring.
void write_widom_files(State& st) {
    const auto& w = st.widom;
    {
        // The block scope ends this file's life before the geometry file reuses the same unit.
        textio::OutFile f(unit::widom, widom_count_name(st));
        textio::wlist(f, w.nwpass);
        textio::wlist(f, static_cast<int>(w.nwtry));
        close_result(st, f, "count of Widom passes");
    }
    {
        textio::OutFile f(unit::widom, kWidomGeometryFile);
        textio::wlist(f, static_cast<int>(w.nwreg));
        for (int k = 1; k <= w.nwreg; ++k) {
            textio::wlist(f, k, static_cast<int>(w.nzslc(k)), w.zslab1(k), w.zslab2(k), w.delz(k));
            textio::wlist(f, k, static_cast<int>(w.nrslc(k)), w.rslab2(k), w.delr(k));
        }
        close_result(st, f, "Widom slab geometry");
    }

    const int nfree = st.occ.nfree;
    const double pi = st.const_.pi;
    const double tosi = st.const_.tosi;
    // A float literal widened to double, so it is close to 1e-7 but not exactly 1e-7.
    const double fmin = static_cast<double>(1e-7f);
    for (int k = 1; k <= w.nwreg; ++k) {
        for (int s = 1; s <= nfree; ++s) {
            // All seven are open together, so they take seven consecutive units.
            textio::OutFile conc(unit::widom, widom_cell_name(st, 0, k, s));
            textio::OutFile chs(unit::widom + 1, widom_cell_name(st, 1, k, s));
            textio::OutFile chsi(unit::widom + 2, widom_cell_name(st, 2, k, s));
            textio::OutFile self(unit::widom + 3, widom_cell_name(st, 3, k, s));
            textio::OutFile hs(unit::widom + 4, widom_cell_name(st, 4, k, s));
            textio::OutFile mfi(unit::widom + 5, widom_cell_name(st, 5, k, s));
            textio::OutFile mfd(unit::widom + 6, widom_cell_name(st, 6, k, s));
            for (int j = 1; j <= w.nzslc(k); ++j) {
                for (int l = 1; l <= w.nrslc(k); ++l) {
                    const double z = 0.5 * w.wdz(k, j) + w.wz1(k, j);
                    const double r = 0.5 * w.wdr(k, l) + w.wr1(k, l);
                    // The cell is an annulus of height wdz, so its volume is pi*wdz*(r2²-r1²); for
                    // example, wdz=1, r1²=0 and r2²=1 give pi.
                    const double v = (pi * w.wdz(k, j)) * (w.wr2sq(k, l) - w.wr1sq(k, l));
                    const double n = w.wcnt(k, j, l);
                    // The mean real-ion count per pass in the cell; f is the share of this cell's
                    // test points that the walls allow for species s.
                    const double nav = per(w.wnum(s, k, j, l), w.nwpass);
                    const double f = per(w.wacc(s, k, j, l), n);
                    // Divides by the accessible volume f*v; at or below fmin it uses the whole
                    // volume. For example, nav=0.5, f=0.25 and v=2 give tosi*0.5/0.5 = tosi.
                    const double c = f > fmin ? (tosi * nav) / (f * v) : (tosi * nav) / v;
                    textio::wlist(conc, z, r, c, nav, f, v);
                    // The insertion averages divide by the cell's test-point count n, which all
                    // species share, and print n too; a cell with no test points shows 0.
                    textio::wlist(chs, z, r, per(w.wchs(s, k, j, l), n), n);
                    textio::wlist(chsi, z, r, per(w.wchsi(s, k, j, l), n), n);
                    textio::wlist(self, z, r, per(w.wself(s, k, j, l), n), n);
                    textio::wlist(hs, z, r, per(w.whs(s, k, j, l), n), n);
                    textio::wlist(mfi, z, r, per(w.wmfi(s, k, j, l), n), n);
                    textio::wlist(mfd, z, r, per(w.wmfp(s, k, j, l), n), n);
                }
            }
            // Each close gets its quantity for the warning about values that are not finite.
            close_result(st, conc, kFiles[0].what);
            close_result(st, chs, kFiles[1].what);
            close_result(st, chsi, kFiles[2].what);
            close_result(st, self, kFiles[3].what);
            close_result(st, hs, kFiles[4].what);
            close_result(st, mfi, kFiles[5].what);
            close_result(st, mfd, kFiles[6].what);
        }
    }
}

}  // namespace chan
