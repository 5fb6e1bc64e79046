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

}  // namespace

void write_widom_files(State& st) {
    const auto& w = st.widom;
    const std::string tag(st.names.crun.c, 3);

    {
        textio::OutFile f(unit::widom, textio::file_name("wid/bawatt." + tag));
        textio::wlist(f, w.nwpass);
        textio::wlist(f, static_cast<int>(w.nwtry));
        close_result(st, f, "count of Widom passes");
    }
    {
        textio::OutFile f(unit::widom, "wid/bgeom.dat");
        textio::wlist(f, static_cast<int>(w.nwreg));
        for (int k = 1; k <= w.nwreg; ++k) {
            textio::wlist(f, k, static_cast<int>(w.nzslc(k)), w.zslab1(k), w.zslab2(k), w.delz(k));
            textio::wlist(f, k, static_cast<int>(w.nrslc(k)), w.rslab2(k), w.delr(k));
        }
        close_result(st, f, "Widom slab geometry");
    }

    static const char* const kPrefix[7] = {"wid/bconc-", "wid/bchs-", "wid/bchsi-", "wid/bself-",
                                           "wid/bhs-",   "wid/bmfi-", "wid/bmfd-"};
    // The quantity of each file, for the warning of a value that is not
    // finite.
    static const char* const kWhat[7] = {"real-ion concentration",
                                         "average Boltzmann factor of the insertion energy",
                                         "average Boltzmann factor of the ion-ion insertion energy",
                                         "mean self energy of the test ion",
                                         "fraction of test points without overlap",
                                         "mean potential of the real ions",
                                         "mean potential of the induced charges"};
    const int nfree = st.occ.nfree;
    const int nstr = st.spec.nstr;
    const double pi = st.const_.pi;
    const double tosi = st.const_.tosi;
    const double fmin = static_cast<double>(1e-7f);
    for (int k = 1; k <= w.nwreg; ++k) {
        const char digit = static_cast<char>('0' + k);
        for (int s = 1; s <= nfree; ++s) {
            const auto& name = st.names.ionnam(nstr + s);
            const std::string tail = std::string(1, digit) + "-" + std::string(name.c, 2) + "." + tag;
            textio::OutFile conc(unit::widom, textio::file_name(kPrefix[0] + tail));
            textio::OutFile chs(unit::widom + 1, textio::file_name(kPrefix[1] + tail));
            textio::OutFile chsi(unit::widom + 2, textio::file_name(kPrefix[2] + tail));
            textio::OutFile self(unit::widom + 3, textio::file_name(kPrefix[3] + tail));
            textio::OutFile hs(unit::widom + 4, textio::file_name(kPrefix[4] + tail));
            textio::OutFile mfi(unit::widom + 5, textio::file_name(kPrefix[5] + tail));
            textio::OutFile mfd(unit::widom + 6, textio::file_name(kPrefix[6] + tail));
            for (int j = 1; j <= w.nzslc(k); ++j) {
                for (int l = 1; l <= w.nrslc(k); ++l) {
                    const double z = 0.5 * w.wdz(k, j) + w.wz1(k, j);
                    const double r = 0.5 * w.wdr(k, l) + w.wr1(k, l);
                    const double v = (pi * w.wdz(k, j)) * (w.wr2sq(k, l) - w.wr1sq(k, l));
                    const double n = w.wcnt(k, j, l);
                    const double nav = per(w.wnum(s, k, j, l), w.nwpass);
                    const double f = per(w.wacc(s, k, j, l), n);
                    const double c = f > fmin ? (tosi * nav) / (f * v) : (tosi * nav) / v;
                    textio::wlist(conc, z, r, c, nav, f, v);
                    textio::wlist(chs, z, r, per(w.wchs(s, k, j, l), n), n);
                    textio::wlist(chsi, z, r, per(w.wchsi(s, k, j, l), n), n);
                    textio::wlist(self, z, r, per(w.wself(s, k, j, l), n), n);
                    textio::wlist(hs, z, r, per(w.whs(s, k, j, l), n), n);
                    textio::wlist(mfi, z, r, per(w.wmfi(s, k, j, l), n), n);
                    textio::wlist(mfd, z, r, per(w.wmfp(s, k, j, l), n), n);
                }
            }
            close_result(st, conc, kWhat[0]);
            close_result(st, chs, kWhat[1]);
            close_result(st, chsi, kWhat[2]);
            close_result(st, self, kWhat[3]);
            close_result(st, hs, kWhat[4]);
            close_result(st, mfi, kWhat[5]);
            close_result(st, mfd, kWhat[6]);
        }
    }
}

}  // namespace chan
