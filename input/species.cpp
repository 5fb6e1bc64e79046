// The species file in/in-ions.dat with its limits, and the make-up of the
// salts.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

#include "input/readin.hpp"
#include "input/refuse.hpp"
#include "model/numeric.hpp"
#include "model/units.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"
#include "textio/reader.hpp"

namespace chan {

namespace {

void limit_line(textio::Sink& out, const char* label, long long value, int bound) {
    textio::wfixed(out, textio::Fixed().lit(label).I(6, value).lit("   max = ").I(6, bound));
}

// Refuses species tables that the records and the later tables cannot hold
// or that mean nothing: counts below zero, negative diameters, step
// probabilities outside [0, 1], the order structural / anion / cations,
// structural ions that would jump or have an empty window, an anion that is
// not negative, more than three salts, and cations whose group of anions
// does not fit a salt group or holds none.
void check_species_table(const State& st) {
    const auto& sp = st.spec;
    const auto nm = [&](int s) { return input::name(st.names.ionnam(s)); };
    const auto range = [&](const char* what, int s, double v, double lo, double hi) {
        if (!(v >= lo && v <= hi))
            textio::stop(std::string(what) + "(" + std::to_string(s) + ") = " + input::num(v) + " of " + nm(s) +
                         " is outside [" + input::num(lo) + ", " + input::num(hi) + "]");
    };
    for (int s = 1; s <= sp.nspec; ++s) {
        if (st.conf.N(s) < 0)
            textio::stop("ion count N(" + std::to_string(s) + ") = " + std::to_string(st.conf.N(s)) + " of " + nm(s) +
                         " is below 0");
        if (sp.ntryi(s) < 0)
            textio::stop("ntryi(" + std::to_string(s) + ") = " + std::to_string(sp.ntryi(s)) + " of " + nm(s) +
                         " is below 0");
        // A hard sphere has a diameter of 0 or more; a negative one would
        // let ions overlap and widen the walls' reach inwards.
        if (sp.d(s) < 0.0)
            textio::stop("diameter d(" + std::to_string(s) + ") = " + input::num(sp.d(s)) + " of " + nm(s) +
                         " is below 0");
        // Both are compared with a uniform number in (0, 1): outside [0, 1]
        // one kind of step would take every draw without a word.
        range("pdisp", s, sp.pdisp(s), 0.0, 1.0);
        range("pjump", s, sp.pjump(s), 0.0, 1.0);
    }
    for (int s = 2; s <= sp.nspec; ++s) {
        if (sp.lstr(s) && !sp.lstr(s - 1))
            textio::stop("species " + std::to_string(s) + " (" + nm(s) +
                         ") is structural but follows a free species; list the structural species first, "
                         "then the anion, then the cations");
    }
    // A channel jump would carry a structural ion out of its window.
    for (int s = 1; s <= sp.nspec; ++s) {
        if (sp.lstr(s) && sp.pjump(s) > 0.0)
            textio::stop("pjump(" + std::to_string(s) + ") = " + input::num(sp.pjump(s)) + " of structural species " +
                         nm(s) + " is above 0; structural ions do not jump");
    }
    // A structural ion is placed and kept within its z window; an empty
    // window holds no ion (the placement would spin to its bound).
    for (int s = 1; s <= sp.nspec; ++s) {
        if (sp.lstr(s) && !(st.geom.zst(1, s) < st.geom.zst(2, s)))
            textio::stop("window of structural species " + std::to_string(s) + " (" + nm(s) + ") from zst(1," +
                         std::to_string(s) + ") = " + input::num(st.geom.zst(1, s)) + " to zst(2," +
                         std::to_string(s) + ") = " + input::num(st.geom.zst(2, s)) + " is empty");
    }
    // Each species names its own result files; two species of one name would
    // write the same files, the later over the earlier.
    for (int s = 1; s <= sp.nspec; ++s) {
        input::check_file_name_piece(st.names.ionnam(s), "species " + std::to_string(s));
        for (int t = 1; t < s; ++t)
            if (std::equal(std::begin(st.names.ionnam(t).c), std::end(st.names.ionnam(t).c),
                           std::begin(st.names.ionnam(s).c)))
                textio::stop("species " + std::to_string(t) + " and " + std::to_string(s) + " have the same name \"" +
                             nm(s) + "\"; their result files would overwrite each other");
    }
    // The species after the structural ones is the anion of every salt and
    // the counter-ion of the neutrality fix.
    if (st.occ.nfree >= 1) {
        const int ian = sp.nstr + 1;
        if (!(sp.q(ian) < 0.0))
            textio::stop("valence " + input::num(sp.q(ian)) + " of the anion " + nm(ian) + " (species " +
                         std::to_string(ian) + ") is not below 0; list the structural species first, then the "
                         "anion, then the cations");
    }
    if (st.gc.nsalt > kMaxSalt)
        textio::stop("nsalt = " + std::to_string(st.gc.nsalt) +
                     " is above 3 (at most 4 free species: one anion, 3 cations)");
    for (int v = 1; v <= st.gc.nsalt; ++v) {
        const int s = sp.nstr + 1 + v;
        const double z = anint(sp.q(s));
        if (z > 3.0)
            textio::stop("valence " + input::num(sp.q(s)) + " of cation " + nm(s) + " rounds to " + input::num(z) +
                         ", above 3 anions per salt group");
        if (z < 0.0)
            textio::stop("valence " + input::num(sp.q(s)) + " of cation " + nm(s) + " rounds to " + input::num(z) +
                         ", below 0");
        if (z == 0.0)
            textio::stop("valence " + input::num(sp.q(s)) + " of cation " + nm(s) +
                         " rounds to 0: its salt group would hold no anion and carry the cation's charge");
    }
}

}  // namespace

void read_species(State& st, InputLocals& loc) {
    auto& out = textio::out();
    auto& sp = st.spec;
    auto& gc = st.gc;
    textio::InFile f(unit::ions, "in/in-ions.dat");

    f.skip();
    f.read(sp.nspec);
    f.skip();
    limit_line(out, "  nspec = ", sp.nspec, kMaxSpec);
    if (sp.nspec > kMaxSpec) textio::stop("nspec too large");
    // The counts of free species and salts are taken from nspec; a run
    // without species has nothing to simulate.
    if (sp.nspec < 1) textio::stop("nspec = " + std::to_string(sp.nspec) + " is below 1");

    // The sums are kept in 64 bits so that counts of any size reach their
    // limit test; every count stored below is within its limit.
    std::int64_t ntot = 0, ntry = 0;
    loc.nimax = 0;
    sp.nstr = 0;
    for (int s = 1; s <= sp.nspec; ++s) {
        f.read(st.conf.N(s), sp.ntryi(s), sp.pdisp(s), sp.pjump(s), sp.q(s), sp.d(s), sp.rborn(s), gc.chexi(s),
               sp.lstr(s), gc.pion(s), st.names.ionnam(s), st.geom.zst(1, s), st.geom.zst(2, s), st.geom.zstk(s));
        ntry += sp.ntryi(s);
        ntot += st.conf.N(s);
        loc.nimax = std::max(loc.nimax, st.conf.N(s));
        if (sp.lstr(s)) ++sp.nstr;
    }
    st.occ.nfree = sp.nspec - sp.nstr;
    gc.nsalt = st.occ.nfree - 1;

    textio::wlist(out, " Number of structural ions    = ", sp.nstr);
    textio::wlist(out, " Number of free ionic species = ", st.occ.nfree);
    textio::wlist(out, " Number of cations (nsalt)    = ", gc.nsalt);
    limit_line(out, "  nimax = ", loc.nimax, kSlotRange);
    limit_line(out, "   ntot = ", ntot, kMaxSlot);
    limit_line(out, "   ntry = ", ntry, kMaxTry);
    if (loc.nimax > kSlotRange) textio::stop("nimax too large");
    if (ntot > kMaxSlot) textio::stop("ntot too large");
    if (ntry > kMaxTry) textio::stop("ntry too large");
    check_species_table(st);
    // No count is negative and none is above its limit: the sums fit.
    gc.ntot = static_cast<i32>(ntot);
    sp.ntry = static_cast<i32>(ntry);

    textio::wrule(out, 72, '_');
    f.skip();
    f.skip();
    f.skip();

    loc.ctrg = 0.0;
    for (int v = 1; v <= gc.nsalt; ++v) {
        gc.isalt(v) = sp.nstr + 1 + v;
        textio::wlist(out, " isalt(", v, ") = ", gc.isalt(v));
        f.read(gc.ctargs(v), gc.chexs(v), gc.psalt(v), st.names.saltnm(v));
        loc.ctrg += gc.ctargs(v);
    }
    textio::wlist(out, " ctrg = ", loc.ctrg);
    f.skip();
    f.close();

    for (int v = 1; v <= gc.nsalt; ++v) {
        if (!(gc.ctargs(v) > 0.0))
            textio::stop("salt concentration ctargs(" + std::to_string(v) + ") = " + input::num(gc.ctargs(v)) +
                         " of salt " + input::name(st.names.saltnm(v)) + " is not above 0");
    }
    for (int v = 1; v <= gc.nsalt; ++v) input::check_printed_name(st.names.saltnm(v), "salt " + std::to_string(v));
    input::check_weights(gc.psalt.data(), gc.nsalt, "the salt weights psalt sum to zero", [&](int k) {
        return "psalt(" + std::to_string(k + 1) + ") = " + input::num(gc.psalt(k + 1)) + " of salt " +
               input::name(st.names.saltnm(k + 1));
    });
    if (st.occ.nfree >= 1) {
        const int ian = sp.nstr + 1;
        input::check_weights(&gc.pion(ian), st.occ.nfree, "the ion weights pion of the free species sum to zero",
                             [&](int k) {
                                 const int s = ian + k;
                                 return "pion(" + std::to_string(s) + ") = " + input::num(gc.pion(s)) + " of " +
                                        input::name(st.names.ionnam(s));
                             });
    }
}

void salt_makeup(State& st) {
    auto& gc = st.gc;
    for (int v = 1; v <= gc.nsalt; ++v) {
        // Within 1..3: refused otherwise when the species file was read.
        gc.nzs(v) = nint(st.spec.q(gc.isalt(v)), "the anions of a salt group");
        for (int m = 1; m <= gc.nzs(v); ++m) gc.isg(v, m) = st.spec.nstr + 1;
        gc.isg(v, 0) = gc.isalt(v);
    }
    // A salt group enters and leaves the cell whole: unless its charge is 0,
    // every salt step changes the charge of the cell. Such a model may be
    // meant (the log says no more than "z(Cl) should be -1"); the run goes
    // on, and standard error tells.
    const int ian = st.spec.nstr + 1;
    for (int v = 1; v <= gc.nsalt; ++v) {
        const double qc = st.spec.q(gc.isalt(v));
        const double qa = st.spec.q(ian);
        const double group = qc + gc.nzs(v) * qa;
        if (input::zero_charge(group, std::fabs(qc) + gc.nzs(v) * std::fabs(qa))) continue;
        textio::warn("warning: a group of salt " + input::name(st.names.saltnm(v)) + " (one " +
                     input::name(st.names.ionnam(gc.isalt(v))) + " of valence " + input::num(qc) + " and " +
                     std::to_string(gc.nzs(v)) + " " + input::name(st.names.ionnam(ian)) + " of valence " +
                     input::num(qa) + ") carries " + input::charge(group) +
                     " e: each salt insertion or deletion changes the charge of the cell by as much");
    }
}

}  // namespace chan
