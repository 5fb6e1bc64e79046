#include "control/wrcf.hpp"

#include <string>

#include "model/units.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"

namespace chan {

std::string conf_file_name(const State& st) {
    return textio::file_name("conf/c." + std::string(st.names.crun.c, 3));
}

// Writes the configuration file conf/c.<run tag> from its first line: a
// header with the block number and the cell geometry, the coordinates of
// every ion species by species in list order, then the local permittivity of
// every ion in the same order. conf/c0 is read back with the same layout.
void wrcf(State& st, int ib) {
    const auto& sp = st.spec;
    const auto& c = st.conf;
    const auto& g = st.geom;
    const auto& pr = st.profl;
    const int nspec = sp.nspec;

    // The configuration is the run's restart point: it reaches the disk
    // before it replaces the previous one.
    textio::OutFile f(unit::conf, conf_file_name(st), textio::OutFile::Sync::data);

    textio::wlist(f, nspec, ib);
    textio::wlist(f, g.zl(1), g.zl(2), g.zl(3));
    textio::wlist(f, g.rl(1), g.rl(2), g.rl(3), g.rl(4));
    textio::wlist(f, g.rl(5), g.zl(4));
    textio::wlist(f, g.rvest, g.rcurv);
    textio::wlist(f);

    for (int s = 1; s <= nspec; ++s) {
        textio::wlist(f, c.N(s), sp.d(s));
        textio::wlist(f, pr.nzgtot(s), pr.nrgz, pr.nrgr);
        textio::wlist(f);
        for (int j = 1; j <= c.N(s); ++j) {
            int p = c.islot(s, j);
            textio::wlist(f, c.x(p), c.y(p), c.z(p));
        }
        textio::wlist(f);
    }

    for (int s = 1; s <= nspec; ++s) {
        for (int j = 1; j <= c.N(s); ++j) textio::wlist(f, sp.epsi(c.islot(s, j)));
        textio::wlist(f);
    }

    f.close();
}

}  // namespace chan
