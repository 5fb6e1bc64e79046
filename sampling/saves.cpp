// The result writer: one save turns the production sums gathered so far into
// averages, extends the save history, rewrites the result files and prints
// the averages table and the move statistics.
#include <string>
#include <utility>
#include <vector>

#include "model/units.hpp"
#include "sampling/results.hpp"
#include "sampling/sampling.hpp"
#include "textio/format.hpp"

namespace chan {

namespace {

using textio::Fixed;
using textio::Sink;

// Net charges (e) of the bulk slabs and of the channel, filter and centre
// regions at this save.
struct Charges {
    // Sum of charge times bulk concentration, over free species only; the other three fields are
    // sums of charge times mean number in their region.
    double bulk;
    double channel;
    double filter;
    double centre;
};

// The name does not depend on the save count, so each save's summary replaces the one written
// before it.
std::string summary_name(const State& st) { return textio::file_name("res/o." + piece(st.names.crun)); }

void summary_header(const State& st, Sink& f) {
    const auto& g = st.geom;
    textio::wfixed(f, Fixed().lit(" zl4 [A]     = ").F(10, 5, g.zl(4)));
    textio::wfixed(f, Fixed().lit(" rl5 [A]     = ").F(10, 5, g.rl(5)));
    textio::wlist(f);
    textio::wfixed(f, Fixed().lit(" rl1 [A]     = ").F(10, 5, g.rl(1)));
    textio::wfixed(f, Fixed().lit(" epspr       = ").F(10, 5, g.epspr));
    textio::wlist(f);
    const auto& gc = st.gc;
    for (int v = 1; v <= gc.nsalt; ++v)
        textio::wfixed(f, Fixed()
                              .A(4, st.names.saltnm(v))
                              .lit(": ctarg = ")
                              .F(11, 8, gc.ctargs(v))
                              .lit(", chemp = ")
                              .F(10, 5, gc.chemps(v))
                              .lit(", excess = ")
                              .F(10, 6, gc.chexs(v)));
    textio::wlist(f);
    textio::wfixed(f, Fixed().X(12).lit("   N   ").lit("  q [e]  ").lit("  d [A]  "));
    // N is the ion count of the configuration at the moment of the save, not an average.
    for (int i = 1; i <= st.spec.nspec; ++i)
        textio::wfixed(f, Fixed()
                              .A(2, st.names.ionnam(i))
                              .lit(" ion: ")
                              .X(1)
                              .I(7, st.conf.N(i))
                              .X(2)
                              .F(5, 2, st.spec.q(i))
                              .X(2)
                              .X(2)
                              .F(8, 4, st.spec.d(i)));
}

// Mean numbers in regions 1..3 and in the cell, bulk concentrations, the
// four charges, and slots 1..4 of the save history with their interval
// averages.
Charges region_averages(State& st) {
    // Region indices of avn4 map to the named regions as 1 centre, 2 filter, 3 channel, 4 bulk,
    // and the history slots 1..4 follow the same order.
    Charges ch{0.0, 0.0, 0.0, 0.0};
    auto& w = st.savew;
    auto& bk = st.bulk;
    const auto& ac = st.accu;
    const double nstep = st.profl.nstep;
    // bk.nsav has already been advanced by saves, so n is the slot of this save and is at least 1.
    const int n = bk.nsav;
    for (int s = 1; s <= st.spec.nspec; ++s) {
        w.CZOCC(s) = ac.avn4(1, s) / nstep;
        w.CFILT(s) = ac.avn4(2, s) / nstep;
        w.CCHAN(s) = ac.avn4(3, s) / nstep;
        w.CTOT(s) = ac.avn(s) / nstep;
        // Written through st.accu because ac is a const view of the same record; the lines below
        // read the new value back through ac.
        st.accu.cbulk(s) = ac.avn4(4, s) * st.const_.tosi / st.profl.nblk / bk.vbk;

        const double q = st.spec.q(s);
        ch.filter += q * w.CFILT(s);
        ch.centre += q * w.CZOCC(s);
        ch.channel += q * w.CCHAN(s);
        // Structural species are left out of the bulk charge but still counted in the three region
        // charges.
        if (!st.spec.lstr(s)) ch.bulk += q * ac.cbulk(s);

        bk.runav(s, 1, n) = w.CZOCC(s);
        bk.runav(s, 2, n) = w.CFILT(s);
        bk.runav(s, 3, n) = w.CCHAN(s);
        bk.runav(s, 4, n) = ac.cbulk(s);
        for (int m = 1; m <= 4; ++m) {
            // Recovers the mean of the last interval from two running means over equal intervals.
            // For example, running means of 2.0 after save 1 and 2.5 after save 2 give 2*2.5 -
            // 1*2.0 = 3.0 for interval 2.
            if (n == 1)
                bk.blkav(s, m, 1) = bk.runav(s, m, 1);
            else
                bk.blkav(s, m, n) = static_cast<double>(n) * bk.runav(s, m, n) -
                                    static_cast<double>(n - 1) * bk.runav(s, m, n - 1);
        }
    }
    return ch;
}

// Shared by the screen and summary rows; only the screen appends the current count afterwards.
Fixed species_row(const State& st, int s) {
    const auto& w = st.savew;
    Fixed f;
    f.X(1).A(2, st.names.ionnam(s)).lit("  ion: ").lit("|").X(1).E(15, 10, st.accu.cbulk(s)).X(1);
    for (double v : {w.CCHAN(s), w.CFILT(s), w.CZOCC(s)}) f.lit("|").X(1).F(10, 7, v).X(1);
    f.lit("|").F(8, 3, w.CTOT(s)).X(1);
    return f;
}

// Screen and summary get the same content in slightly different layouts: the summary header has
// one more blank before TOTAL, and its charge line lacks the blank before each value.
void averages_table(const State& st, Sink& sum, const Charges& ch) {
    Sink& out = textio::out();
    auto head = [](const char* total) {
        return Fixed()
            .X(10).lit("|").X(4).lit("BULK").X(9)
            .lit("|").X(3).lit("CHANNEL").X(2)
            .lit("|").X(3).lit("FILTER").X(2)
            .lit("|").X(3).lit("CENTER ").X(3)
            .lit("|").X(3).lit(total);
    };
    textio::wrule(out, 72, '#');
    textio::wfixed(out, head("TOTAL  "));
    textio::wrule(sum, 72, '#');
    textio::wfixed(sum, head(" TOTAL  "));

    for (int s = 1; s <= st.spec.nspec; ++s) {
        Fixed screen = species_row(st, s);
        screen.lit(" | ").I(5, st.conf.N(s));
        textio::wfixed(out, screen);
        textio::wfixed(sum, species_row(st, s));
    }

    const double q4[4] = {ch.bulk, ch.channel, ch.filter, ch.centre};
    textio::wrule(out, 72, '_');
    Fixed cs;
    cs.lit("  Charge: ");
    for (double v : q4) cs.lit("|").X(1).F(10, 5, v).X(1);
    textio::wfixed(out, cs);
    textio::wrule(sum, 72, '_');
    Fixed cf;
    cf.lit("  Charge: ");
    for (double v : q4) cf.lit("|").F(10, 5, v).X(1);
    textio::wfixed(sum, cf);
}

// Create and Destroy lines of one salt or ion in one region: screen first,
// then the summary file.
void gc_lines(Sink& sum, const std::string& name, int r, double nacc_cre, double ncre, double nacc_des,
              double ndes) {
    // The ratio is accepted over attempted, giving 0 when nothing was attempted.
    auto line = [&](const char* kind, double acc, double att) {
        return Fixed()
            .lit(kind)
            .A(4, name)
            .lit(" in region ")
            .I(1, r)
            .lit(" :  ")
            .F(10, 0, acc)
            .lit(" / ")
            .F(10, 0, att)
            .lit(" = ")
            .F(7, 5, ratio(acc, att));
    };
    // Each of the two sinks gets its own rule before the pair of lines.
    for (Sink* f : {&textio::out(), &sum}) {
        textio::wrule(*f, 72, '_');
        textio::wfixed(*f, line("  Create ", nacc_cre, ncre));
        textio::wfixed(*f, line(" Destroy ", nacc_des, ndes));
    }
}

void move_statistics(const State& st, Sink& sum) {
    Sink& out = textio::out();
    const auto& a = st.adj;
    const Fixed head = Fixed()
                           .X(3)
                           .lit("    Move ")
                           .lit("    Jump ")
                           .lit("      In ")
                           .lit("   Out ")
                           .lit("  Accepted In  ")
                           .lit(" Accepted Out ");
    textio::wrule(out, 72, '_');
    textio::wfixed(out, head);
    textio::wrule(sum, 72, '_');
    textio::wfixed(sum, head);

    for (int s = 1; s <= st.spec.nspec; ++s) {
        Fixed row;
        row.A(2, st.names.ionnam(s)).lit(":");
        // Row 2 of each move counter holds accepted moves and row 1 attempted ones, so for example
        // 300 accepted of 1200 tried prints 0.25000.
        row.X(2).F(7, 5, ratio(a.nmove(2, s), a.nmove(1, s)));
        // Structural ions only move locally; free ions also jump.
        if (!st.spec.lstr(s)) {
            row.X(2).F(7, 5, ratio(a.njump(2, s), a.njump(1, s)));
            row.X(2).F(7, 5, ratio(a.njin(2, s), a.njin(1, s)));
            row.X(2).F(7, 5, ratio(a.njout(2, s), a.njout(1, s)));
            // The accepted in and out jumps are also printed as whole counts after the three
            // ratios.
            row.X(2).I(9, static_cast<long long>(a.njin(2, s))).X(3);
            row.X(2).I(9, static_cast<long long>(a.njout(2, s))).X(3);
        }
        textio::wfixed(out, row);
        textio::wfixed(sum, row);
    }

    // Create and Destroy lines appear only when that kind of grand-canonical move has a weight
    // above this threshold, and only for regions whose own weight exceeds it too.
    const double minw = 1e-5;
    const auto& gc = st.gc;
    if (st.spec.pgcs > minw) {
        for (int v = 1; v <= gc.nsalt; ++v)
            for (int r = 1; r <= 4; ++r)
                if (gc.preg(r, gc.isalt(v)) > minw)
                    gc_lines(sum, piece(st.names.saltnm(v)), r, a.nacres(r, v), a.ncres(r, v), a.nadess(r, v),
                             a.ndess(r, v));
    }
    if (st.spec.pgci > minw) {
        textio::wrule(sum, 72, '_');
        textio::wrule(out, 72, '_');
        // Starts at nstr+1, so only free species are listed; each gc_lines call adds its own rule
        // after the one printed here.
        for (int i = st.spec.nstr + 1; i <= st.spec.nspec; ++i)
            for (int r = 1; r <= 4; ++r)
                if (gc.preg(r, i) > minw)
                    gc_lines(sum, "  " + piece(st.names.ionnam(i)), r, a.nacrei(r, i), a.ncrei(r, i),
                             a.nadesi(r, i), a.ndesi(r, i));
    }
}

}  // namespace

// Must list the same files, under the same conditions and in the same order, as saves and its
// writers create them; a change to one needs the same change to the other.
std::vector<textio::OutputName> save_file_names(const State& st) {
    std::vector<textio::OutputName> names;
    auto add = [&](int u, std::string name) { names.push_back({u, std::move(name)}); };
    const int nspec = st.spec.nspec;
    add(unit::summary, summary_name(st));
    if (st.profl.lgin)
        for (int k = 1; k <= map_count(st); ++k) add(unit::result, map_name(st, k));
    for (int k = 1; k <= nspec; ++k) add(unit::result, profile_name(st, k));
    if (st.radf.lrdf)
        for (int a = 1; a <= nspec; ++a)
            for (int b = 1; b <= nspec; ++b) add(unit::result, rdf_name(st, a, b));
    for (int i = st.spec.nstr + 2; i <= nspec; ++i)
        for (int k = 1; k <= 4; ++k) add(unit::result, average_name(st, k, i));
    for (int i = st.spec.nstr + 2; i <= nspec; ++i)
        for (int m = 5; m <= 6; ++m) add(unit::result, recip_name(st, m, i));
    add(unit::result, occupancy_name(st));
    add(unit::result, induced_name(st));
    if (st.widom.lwidom) {
        add(unit::widom, widom_count_name(st));
        add(unit::widom, kWidomGeometryFile);
        for (int k = 1; k <= st.widom.nwreg; ++k)
            for (int s = 1; s <= st.occ.nfree; ++s)
                for (int kind = 0; kind < kWidomCellFiles; ++kind)
                    add(unit::widom + kind, widom_cell_name(st, kind, k, s));
    }
    return names;
}

void saves(State& st, int /*ib*/) {
    Sink& out = textio::out();
    textio::wlist(out, " Begin saves");

    // A save beyond the history's capacity stops before any file of the
    // previous save is replaced.
    if (st.bulk.nsav >= kMaxSaves) textio::stop("too many saves: the save history holds 20000");

    // The summary file stays open until the occupancy file is written.
    textio::OutFile sum(unit::summary, summary_name(st));
    summary_header(st, sum);
    // The count is advanced before any writer runs, because region_averages, history_slots and the
    // history files all use bk.nsav as the current save.
    st.bulk.nsav += 1;

    if (st.profl.lgin) write_maps(st);
    // Fills CZ, which history_slots reads below, so it must run on every save and before that
    // step.
    write_profiles(st);
    if (st.radf.lrdf) write_rdf(st);
    // Sets cbulk, the region means and history slots 1..4, which the averages file and both tables
    // read afterwards.
    const Charges ch = region_averages(st);
    write_running_averages(st);
    // Writes slots 5 and 6 of the current save before write_recip_histories prints them.
    history_slots(st);
    write_recip_histories(st);
    averages_table(st, sum, ch);
    if (st.simp.lmstat) move_statistics(st, sum);
    textio::wrule(sum, 72, '_');
    textio::wrule(out, 72, '_');
    write_occupancy(st);
    // Closing the summary can only warn if no earlier file of the run held a value that is not
    // finite.
    close_result(st, sum, "summary of the averages");
    write_induced_charges(st);

    // Widom files.
    if (st.widom.lwidom) write_widom_files(st);
}

}  // namespace chan
