// The simulation and geometry files, and the chemical potentials of the
// free species and the salts (with dat/chemp-eq.dat).
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "input/readin.hpp"
#include "input/refuse.hpp"
#include "model/ranff.hpp"
#include "model/units.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"
#include "textio/reader.hpp"

namespace chan {

namespace {

// Refuses run-control values that the block loops, the save history, the
// grids, the test particles or the move selection cannot work with.
void check_simulation(const State& st, const InputLocals& loc) {
    const auto& sp = st.spec;
    const auto& sm = st.simp;
    // Step factors times a diameter are the largest local steps.
    if (st.moove.dmaxc < 0.0) textio::stop("dmaxc = " + input::num(st.moove.dmaxc) + " is below 0");
    if (st.moove.dmaxb < 0.0) textio::stop("dmaxb = " + input::num(st.moove.dmaxb) + " is below 0");
    if (!(st.profl.drg > 0.0)) textio::stop("drg = " + input::num(st.profl.drg) + " is not above 0");
    if (!(loc.dzg0 > 0.0)) textio::stop("dzg0 = " + input::num(loc.dzg0) + " is not above 0");
    if (sm.nprod < 0) textio::stop("nprod = " + std::to_string(sm.nprod) + " is below 0");
    if (sm.nequil < 0) textio::stop("nequil = " + std::to_string(sm.nequil) + " is below 0");
    if (sm.nprint < 1) textio::stop("nprint = " + std::to_string(sm.nprint) + " is below 1");
    if (sm.nprod / sm.nprint > kMaxSaves)
        textio::stop("nprod/nprint = " + std::to_string(sm.nprod / sm.nprint) +
                     " saves is above the 20000 of the save history");
    if (st.widom.lwidom && sm.nwint < 1)
        textio::stop("nwint = " + std::to_string(sm.nwint) + " is below 1 while Widom sampling is on");
    if (st.widom.lwidom && sm.nwint > kStepsPerBlock)
        textio::stop("nwint = " + std::to_string(sm.nwint) +
                     " is above the 1000 steps of a block while Widom sampling is on: no test-particle pass would run");
    // Every test-particle average is a sum over the insertions of a pass
    // divided by their number.
    if (st.widom.lwidom && st.widom.nwtry < 1)
        textio::stop("nwtry = " + std::to_string(st.widom.nwtry) + " is below 1 while Widom sampling is on");
    if (!(loc.T > 0.0)) textio::stop("T = " + input::num(loc.T) + " is not above 0");
    // The move kind is drawn by one uniform number u: a salt step when
    // u < pgcs, a single-ion step when pgcs < u < pgcs + pgci, a
    // displacement otherwise. A sum above 1 leaves no displacements and
    // skews the exchange steps; a sum of 1 up to rounding is fine.
    if (!(sp.pgcs >= 0.0 && sp.pgcs <= 1.0)) textio::stop("pgcs = " + input::num(sp.pgcs) + " is outside [0, 1]");
    if (!(sp.pgci >= 0.0 && sp.pgci <= 1.0)) textio::stop("pgci = " + input::num(sp.pgci) + " is outside [0, 1]");
    if (sp.pgcs + sp.pgci > 1.0 + 1e-12)
        textio::stop("pgcs + pgci = " + input::num(sp.pgcs + sp.pgci) +
                     " is above 1: the move probabilities leave nothing for the displacements");
    // The charge map takes the name "ch" among the species' (z,r) maps.
    if (st.profl.lgin && sp.nspec <= kMaxSpec - 1)
        for (int s = 1; s <= sp.nspec; ++s)
            if (input::name(st.names.ionnam(s)) == "ch")
                textio::stop("species " + std::to_string(s) +
                             " is named \"ch\" like the charge map: both maps would be res/gin-ch." +
                             std::string(st.names.crun.c, 3));
    if (sp.pgcs > 0.0 && st.gc.nsalt < 1)
        textio::stop("pgcs = " + input::num(sp.pgcs) + " is above 0 but there is no salt (nsalt = " +
                     std::to_string(st.gc.nsalt) + ")");
    if (sp.pgci > 0.0 && st.occ.nfree < 1)
        textio::stop("pgci = " + input::num(sp.pgci) + " is above 0 but there is no free species");
    if (sp.ntry == 0 && sp.pgcs + sp.pgci < 1.0)
        textio::stop("ntry = 0 while pgcs + pgci = " + input::num(sp.pgcs + sp.pgci) +
                     " is below 1: displacement steps have no species to draw");
    for (int s = sp.nstr + 1; s <= sp.nspec; ++s) {
        const std::string nm = input::name(st.names.ionnam(s));
        const double w[4] = {st.gc.preg(1, s), st.gc.preg(2, s), st.gc.preg(3, s), st.gc.preg(4, s)};
        input::check_weights(w, 4, "the region weights preg(1..4," + std::to_string(s) + ") of " + nm + " sum to zero",
                             [&](int k) {
                                 return "preg(" + std::to_string(k + 1) + "," + std::to_string(s) +
                                        ") = " + input::num(w[k]) + " of " + nm;
                             });
    }
}

// The chemical potentials of the bath enter every insertion and deletion and
// every test-particle file, and are printed to the log and to
// dat/chemp-eq.dat: each must be a finite number. A concentration so small
// (or so large) that the logarithm of the bath's number density, or of the
// salt's product of them, leaves the range of the reals would make it an
// infinity.
//
// Only the salts give the free species a bath concentration; a species that
// no salt holds (an anion without cations) has none, and its chemical potential ln(0) is minus infinity by definition.
// That is harmless for a species that is only displaced, but it would freeze
// its single-ion exchange and void its test-particle averages.
void check_chemical_potentials(const State& st) {
    const auto& gc = st.gc;
    const int ian = st.spec.nstr + 1;
    if (st.occ.nfree < 1) return;
    // The species that single-ion steps can draw: those with entries in the
    // table that is built from the weights pion.
    double w[kMaxSpec];
    i32 table[kSelect];
    for (int k = 0; k < st.occ.nfree; ++k) w[k] = gc.pion(ian + k);
    selection_table(w, st.occ.nfree, table, ian);
    for (int s = ian; s <= st.spec.nspec; ++s) {
        if (std::isfinite(gc.chemp(s))) continue;
        const std::string nm = input::name(st.names.ionnam(s));
        if (gc.ctarg(s) > 0.0)
            textio::stop("chemical potential chemp(" + std::to_string(s) + ") = " + input::num(gc.chemp(s)) + " of " +
                         nm + " from its bath concentration ctarg(" + std::to_string(s) +
                         ") = " + input::num(gc.ctarg(s)) + " is not finite");
        // A single-ion step is drawn when the move-kind number u lies
        // strictly between pgcs and pgcs + pgci.
        const bool steps = draw_between(st.spec.pgcs, st.spec.pgcs + st.spec.pgci);
        const bool drawn = steps && std::find(table, table + kSelect, s) != table + kSelect;
        if (!drawn && !st.widom.lwidom) continue;
        textio::stop("bath concentration ctarg(" + std::to_string(s) + ") = " + input::num(gc.ctarg(s)) + " of " + nm +
                     ": no salt holds this free species, but " +
                     (drawn ? "single-ion exchange selects it" : "Widom sampling is on"));
    }
    for (int v = 1; v <= gc.nsalt; ++v)
        if (!std::isfinite(gc.chemps(v)))
            textio::stop("chemical potential chemps(" + std::to_string(v) + ") = " + input::num(gc.chemps(v)) +
                         " of salt " + input::name(st.names.saltnm(v)) + " from its concentration ctargs(" +
                         std::to_string(v) + ") = " + input::num(gc.ctargs(v)) + " is not finite");
}

}  // namespace

void read_simulation(State& st, InputLocals& loc) {
    auto& sp = st.spec;
    auto& sm = st.simp;
    textio::InFile f(unit::simulation, "in/in-simulation.dat");
    f.read(st.moove.dmaxc, st.moove.dmaxb);
    f.read(st.profl.drg, loc.dzg0);
    f.read(loc.lrest);
    f.read(sm.nprod);
    f.read(sm.nequil);
    f.read(sm.nprint);
    f.read(st.profl.lgin);
    f.read(st.radf.lrdf);
    f.read(sm.lmstat);
    f.read(st.widom.nwtry);
    f.read(sm.nwint);
    f.read(st.widom.lwidom);
    f.read(loc.T);
    f.read(loc.lchem);
    f.skip();
    f.skip();
    f.skip();
    f.read(sp.pmov, sp.pgcs, sp.pgci);
    f.skip();
    f.skip();
    for (int s = sp.nstr + 1; s <= sp.nspec; ++s)
        f.read(st.gc.preg(1, s), st.gc.preg(2, s), st.gc.preg(3, s), st.gc.preg(4, s));
    f.skip();
    f.skip();
    f.read(st.accu.nreg);
    if (st.accu.nreg > 4) textio::stop("nreg = " + std::to_string(st.accu.nreg) + " is above 4 region names");
    for (int k = 1; k <= st.accu.nreg; ++k) f.read(st.accu.regnam(k));
    // Region names go into the names of the cations' result files.
    for (int k = 1; k <= st.accu.nreg; ++k) {
        const auto& nk = st.accu.regnam(k);
        input::check_file_name_piece(nk, "region " + std::to_string(k));
        for (int m = 1; m < k; ++m)
            if (std::equal(std::begin(st.accu.regnam(m).c), std::end(st.accu.regnam(m).c), std::begin(nk.c)))
                textio::stop("region names " + std::to_string(m) + " and " + std::to_string(k) + " are both \"" +
                             input::name(nk) + "\"; their result files would overwrite each other");
    }
    // The running-average files of every cation are named after all four
    // region names; a name never read would put zero characters into them.
    if (st.gc.nsalt >= 1 && st.accu.nreg < 4)
        textio::stop("nreg = " + std::to_string(st.accu.nreg) +
                     " is below 4: the result files of the cations are named after four region names");
    f.close();
    check_simulation(st, loc);
}

void read_geometry(State& st, InputLocals& loc) {
    auto& g = st.geom;
    textio::InFile f(unit::geometry, "in/in-geometry.dat");
    f.read(g.rvest, g.rcurv);
    f.read(g.zl(1), loc.zcell);
    f.read(g.rl(1), g.rl(4), g.rl(5));
    f.read(g.zeps1, g.zeps2);
    f.read(st.accu.zcen);
    f.skip();
    f.read(g.epsw, g.epspr, g.epsch, g.epsv);
    f.read(st.reg3.rg3par);
    f.skip();
    f.skip();
    f.skip();
    f.skip();
    f.read(loc.lrcell, loc.ncell);
    f.close();
    // The radii and half-lengths of the channel are lengths of 0 or more. A
    // negative one has no meaning: the volumes square a radius and lose its
    // sign, and the wall test would close the filter or let ions stand
    // inside the protein. A lip or curvature radius of 0 is a sharp edge, a
    // filter of radius 0 a closed one.
    const std::pair<const char*, double> lengths[] = {{"vestibule radius rvest", g.rvest},
                                                      {"curvature radius rcurv", g.rcurv},
                                                      {"filter half-length zl(1)", g.zl(1)},
                                                      {"filter radius rl(1)", g.rl(1)},
                                                      {"outer cylinder radius rl(4)", g.rl(4)}};
    for (const auto& [what, x] : lengths)
        if (x < 0.0) textio::stop(std::string(what) + " = " + input::num(x) + " is below 0");
    // Without lrcell the baths are the cylinders of radius rl(5) between the
    // membrane faces at |z| = zl(2) and the cell ends at |z| = zcell.
    if (!loc.lrcell) {
        const double zl2 = g.zl(1) + g.rvest;
        if (!(loc.zcell > zl2))
            textio::stop("cell half-length zcell = " + input::num(loc.zcell) + " is not above zl(2) = zl(1) + rvest = " +
                         input::num(zl2) + ": the baths beyond the membrane faces would have no length");
        if (!(g.rl(5) > 0.0))
            textio::stop("cell radius rl(5) = " + input::num(g.rl(5)) +
                         " is not above 0: the baths would have no width");
    }
    // A static relative permittivity is at least 1 (vacuum). The energies
    // divide by these values: below 1 they run to infinities or turn the
    // electrostatics around.
    const std::pair<const char*, double> eps[] = {
        {"epsw", g.epsw}, {"epspr", g.epspr}, {"epsch", g.epsch}, {"epsv", g.epsv}};
    for (const auto& [what, e] : eps)
        if (!(e >= 1.0))
            textio::stop(std::string(what) + " = " + input::num(e) +
                         " is below 1; a relative permittivity is at least 1");
    // Region 1, the centre of the filter: its insertions draw positions
    // within the filter's radius, and an ion counts in it by its height
    // alone, so the region must lie within the filter for the insertions
    // and deletions to balance.
    const double zcen = st.accu.zcen;
    if (!(zcen > 0.0)) textio::stop("zcen = " + input::num(zcen) + " is not above 0: the centre region holds no ion");
    if (zcen > g.zl(1))
        textio::stop("zcen = " + input::num(zcen) + " is above zl(1) = " + input::num(g.zl(1)) +
                     ": the centre region must lie within the filter");
    // The interfaces of the dielectric zones in use, as |z|.
    const Zones zones = dielectric_zones(g.epsch, g.epsv, g.epsw);
    if ((zones == Zones::zone3 || zones == Zones::zones34) && g.zeps1 < 0.0)
        textio::stop("zeps1 = " + input::num(g.zeps1) + " is below 0, but dielectric zone 3 is in use (epsch = " +
                     input::num(g.epsch) + " differs from epsv = " + input::num(g.epsv) + ")");
    if (zones == Zones::zones34 && g.zeps1 > g.zeps2)
        textio::stop("zeps1 = " + input::num(g.zeps1) + " is above zeps2 = " + input::num(g.zeps2) +
                     ", but both dielectric interfaces are in use (epsch, epsv and epsw all differ)");
}

void chemical_potentials(State& st, InputLocals& loc) {
    auto& out = textio::out();
    auto& gc = st.gc;
    const i32 nstr = st.spec.nstr;
    const i32 nspec = st.spec.nspec;
    const i32 ian = nstr + 1;  // the anion
    const double tosi = st.const_.tosi;

    if (loc.lchem) {
        textio::InFile f(unit::chempots, "in/in-chempots.dat");
        for (int s = ian; s <= nspec; ++s) f.read(gc.chexi(s));
        for (int v = 1; v <= gc.nsalt; ++v) f.read(gc.chexs(v));
        f.close();
    } else {
        // The salt values must agree with the ion values: nzs anions and
        // one cation.
        for (int v = 1; v <= gc.nsalt; ++v) {
            const double t = gc.nzs(v) * gc.chexi(ian) + gc.chexi(gc.isalt(v));
            if (std::fabs(t - gc.chexs(v)) > 1e-10) {
                textio::wlist(out, " Bummer! Salt. chem. pots of ", v, " are ", t, gc.chexs(v));
                textio::stop("Bummer! Salt. chem. pots of " + std::to_string(v) + " are " + input::num(t) + " and " +
                             input::num(gc.chexs(v)));
            }
        }
    }
    textio::wrule(out, 72, '_');

    loc.ccl = 0.0;
    for (int v = 1; v <= gc.nsalt; ++v) loc.ccl += gc.nzs(v) * gc.ctargs(v);
    for (int v = 1; v <= gc.nsalt; ++v) gc.ctarg(gc.isalt(v)) = gc.ctargs(v);
    if (ian <= nspec) gc.ctarg(ian) = loc.ccl;

    for (int s = ian; s <= nspec; ++s) gc.chemp(s) = std::log(gc.ctarg(s) / tosi) + gc.chexi(s);
    for (int v = 1; v <= gc.nsalt; ++v) {
        // Integer power of the anion number density, one factor per anion.
        const double x = loc.ccl / tosi;
        double p = 1.0;
        double b = x;
        for (int n = gc.nzs(v); n > 0; n >>= 1) {
            if (n & 1) p = p * b;
            if (n > 1) b = b * b;
        }
        gc.chemps(v) = std::log(p * gc.ctargs(v) / tosi) + gc.chexs(v);
    }
    check_chemical_potentials(st);
}

void write_chemical_potentials(const State& st) {
    auto& out = textio::out();
    const auto& gc = st.gc;
    const std::string hyphens(50, '-');
    textio::OutFile eq(unit::chempeq, kChempEqFile);
    for (int s = st.spec.nstr + 1; s <= st.spec.nspec; ++s) {
        const auto& nm = st.names.ionnam(s);
        textio::wlist(out, " ctarg(", nm, ") = ", gc.ctarg(s));
        textio::wlist(out, " chexi(", nm, ") = ", gc.chexi(s));
        textio::wlist(out, " chemp(", nm, ") = ", gc.chemp(s));
        textio::wlist(eq, gc.chemp(s), "    ", nm);
        textio::wlist(out, hyphens);
    }
    eq.close();
    textio::wrule(out, 72, '_');

    for (int v = 1; v <= gc.nsalt; ++v) {
        const auto& nm = st.names.saltnm(v);
        textio::wlist(out, " ctarg(", nm, ") = ", gc.ctargs(v));
        textio::wlist(out, " chexs(", nm, ") = ", gc.chexs(v));
        textio::wlist(out, " chemp(", nm, ") = ", gc.chemps(v));
        textio::wlist(out, hyphens);
    }
}

}  // namespace chan
