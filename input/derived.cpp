// Tables derived from the input files: cell geometry and dielectric
// switches, insertion and averaging regions, insertion volumes, selection
// tables, the charge scale and bulk slab, the displacement list, scaled
// charges, contact distances and the net-charge fix.
#include <algorithm>
#include <cmath>
#include <string>

#include "input/readin.hpp"
#include "input/refuse.hpp"
#include "model/numeric.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"

namespace chan {

namespace {

// A cylinder (lower z, upper z, radius).
struct Cyl {
    double z1, z2, r;
};

// Region k of free species i: 1 the centre, 2 the filter, 3 the channel,
// 4 the whole cell. The inner two keep the ion centre one radius off the
// filter wall.
Cyl region_scheme(const State& st, int i, int k) {
    const auto& g = st.geom;
    const double R = st.spec.d(i) * 0.5;
    switch (k) {
        case 1: return {-st.accu.zcen, st.accu.zcen, g.rl(1) - R};
        case 2: return {-g.zl(1), g.zl(1), g.rl(1) - R};
        case 3: return {-g.zl(2), g.zl(2), g.rl(2)};
        default: return {-g.zl(4), g.zl(4), g.rl(5)};
    }
}

using Table = Arr<double, RegionIx, SpeciesIx>;

void set_cyl(Table& z1, Table& z2, Table& r, int k, int i, const Cyl& c) {
    z1(k, i) = c.z1;
    z2(k, i) = c.z2;
    r(k, i) = c.r;
}

// The two lines per region of one species' insertion cylinders.
void print_cylinders(textio::Sink& out, const State& st, int i, const Table& z1, const Table& z2, const Table& r) {
    const auto& nm = st.names.ionnam(i);
    for (int k = 1; k <= 4; ++k) {
        textio::wlist(out, nm, " in region ", k, ": z1-z2 = ", z1(k, i), z2(k, i));
        textio::wlist(out, nm, " in region ", k, ": r = ", r(k, i));
    }
}

// Volume pi r^2 (z2 - z1) of cylinder k of species i.
double cyl_volume(double pi, const Table& z1, const Table& z2, const Table& r, int k, int i) {
    return pi * (r(k, i) * r(k, i)) * (z2(k, i) - z1(k, i));
}

// Stops unless the volume v (named `what`, of `of`) is finite and 0 or more
// (may_be_zero: an insertion cylinder that an ion cannot enter) or above 0
// (a volume the run divides by).
void check_volume(double v, const std::string& what, const std::string& of, bool may_be_zero) {
    const bool ok = std::isfinite(v) && (may_be_zero ? v >= 0.0 : v > 0.0);
    if (!ok)
        textio::stop(what + " = " + input::num(v) + " of " + of + " is " +
                     (!std::isfinite(v) ? "not finite" : may_be_zero ? "below 0" : "not above 0"));
}

void rules(textio::Sink& out, int n) {
    for (int m = 0; m < n; ++m) textio::wrule(out, 72, '_');
}

// Cell radius from ncell: 4 pi rl(5)^3 ctrg/tosi = ncell.
double cell_radius(const State& st, const InputLocals& loc) {
    const double x = loc.ncell / (4.0 * st.const_.pi * (loc.ctrg / st.const_.tosi));
    return std::pow(x, static_cast<double>(1.0f / 3.0f));
}

// 1/(kB T) in 1/J, and the charge scale q*: q*^2/r is the Coulomb energy of
// two unit charges in kT (r in A).
double beta_of(double T) { return 1.0 / (1.3806e-23 * T); }
double charge_scale(double pi, double beta) { return 1.6021917e-19 * std::sqrt(beta / (pi * 3.54168e-21)); }

// A homogeneous dielectric: no dielectric zone and the protein alike the
// solvent.
bool homogeneous(bool regio3, double epspr, double epsw) { return !regio3 && std::fabs(epspr - epsw) < 1e-5; }

// Net charge of the ion counts, e.
double net_charge(const State& st) {
    double Q = 0.0;
    for (int i = 1; i <= st.spec.nspec; ++i) Q += st.conf.N(i) * st.spec.q(i);
    return Q;
}

// Whether the net charge Q calls for the anion count to be recomputed.
bool charged(double Q) { return std::fabs(Q) > static_cast<double>(0.001f); }

// The anions that neutralise all other ions: the nearest whole number to
// their total charge (fractional valences included), in reals, as it may
// lie beyond the range of a count.
double neutral_anion_count(const State& st) {
    const auto& sp = st.spec;
    const auto& N = st.conf.N;
    const i32 ian = sp.nstr + 1;
    double qother = 0.0;
    for (int i = 1; i <= sp.nspec; ++i)
        if (i != ian) qother += sp.q(i) * N(i);
    return anint(qother);
}

// Stops when the anion count n of the fix lies beyond the range of an
// integer. Such a count comes from a valence far beyond any ion's (a
// structural species': the cations' are at most 3); the message names the
// species that carries the most charge.
void refuse_count_beyond_integers(const State& st, double n) {
    if (int_range(n)) return;
    const auto& sp = st.spec;
    const auto& N = st.conf.N;
    const i32 ian = sp.nstr + 1;
    int big = 0;
    double most = -1.0;
    for (int i = 1; i <= sp.nspec; ++i)
        if (i != ian && !(std::fabs(sp.q(i) * N(i)) <= most)) {
            big = i;
            most = std::fabs(sp.q(i) * N(i));
        }
    textio::stop("anion count " + input::count(n) +
                 " from the net-charge fix is outside -2147483648 to 2147483647: the most charge is on " +
                 input::name(st.names.ionnam(big)) + ", valence q(" + std::to_string(big) + ") = " +
                 input::num(sp.q(big)) + " with N(" + std::to_string(big) + ") = " + std::to_string(N(big)) + " ions");
}

// A count taken in reals as a 32-bit count: the nearest one within the
// range where it lies beyond (a charge that overflowed to an infinity
// included; one that is not a number gives the largest).
i32 held_count(double n) { return static_cast<i32>(std::fmax(-2147483648.0, std::fmin(n, 2147483647.0))); }

// The anion count of the fix as a free-format item: an integer, or on a
// start from conf/c0, where it may lie beyond even a 64-bit integer, the
// whole number (or the infinity of a charge that overflowed) as a real.
textio::Item count_item(double n) {
    if (std::fabs(n) < 9e18) return textio::item(static_cast<long long>(n));
    return textio::item(n);
}

// Whether the species after the structural ones recounts to neutralise the
// cell: it has an entry (without free species it lies past the species read,
// also past the records) and its valence rounds to -1.
bool anion_recounts(const State& st) {
    const i32 ian = st.spec.nstr + 1;
    return ian <= kMaxSpec && anint(st.spec.q(ian)) == -1.0;
}

}  // namespace

void check_derivable(const State& st, const InputLocals& loc) {
    const auto& g = st.geom;
    if (loc.lrcell) {
        // ncell <= 0, or no salt to set the concentration, leaves no cell.
        const double rl5 = cell_radius(st, loc);
        if (!(rl5 > 0.0 && std::isfinite(rl5)))
            textio::stop("cell radius rl(5) = " + input::num(rl5) + " from ncell = " + std::to_string(loc.ncell) +
                         " and ctrg = " + input::num(loc.ctrg) + " is not a positive finite length");
    }
    // With a dielectric boundary every ion has the Born energy
    // qs^2/(2 rborn) (1/eps - 1/epsw); a Born radius of 0 or below makes it
    // infinite or turns it around. Only species that can hold ions count. A
    // forbidden combination of permittivities stops in derive_geometry.
    const Zones zones = dielectric_zones(g.epsch, g.epsv, g.epsw);
    if (zones != Zones::forbidden && !homogeneous(zones != Zones::none, g.epspr, g.epsw))
        for (int s = 1; s <= st.spec.nspec; ++s)
            if (!(st.spec.rborn(s) > 0.0) && (st.conf.N(s) > 0 || !st.spec.lstr(s)))
                textio::stop("Born radius rborn(" + std::to_string(s) + ") = " + input::num(st.spec.rborn(s)) +
                             " of " + input::name(st.names.ionnam(s)) +
                             " is not above 0, but the dielectric boundary gives every ion a Born energy");
    // A temperature so small that 1/kT overflows leaves no charge scale.
    const double qstar = charge_scale(st.const_.pi, beta_of(loc.T));
    if (!std::isfinite(qstar))
        textio::stop("q* = " + input::num(qstar) + " from T = " + input::num(loc.T) + " is not finite");
    // The recount of the anions must fit their slots. A start from conf/c0
    // takes the counts of that file instead, before anything counts, places
    // or indexes by them: the recount is made and printed all the same, and
    // whatever it gives is no fault.
    if (!loc.lrest && charged(net_charge(st))) {
        const double nchg = neutral_anion_count(st);
        refuse_count_beyond_integers(st, nchg);
        if (anion_recounts(st) && nchg < 0.0)
            textio::stop("anion count " + input::count(nchg) + " from the net-charge fix is below 0");
        if (anion_recounts(st) && nchg > kSlotRange)
            textio::stop("anion count " + input::count(nchg) + " from the net-charge fix is above " +
                         std::to_string(kSlotRange));
    }
}

void selection_table(double* w, int n, i32* table, i32 first) {
    if (n < 1) return;
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += w[k];
    for (int k = 0; k < n; ++k) w[k] = w[k] / sum;
    // Item k fills the next anint(1000 w_k) entries, the last item every
    // entry left. Shares that round up together can add up to more than
    // 1000 entries before the last item: the fill stops at entry 1000.
    int start = 1;
    for (int k = 0; k < n; ++k) {
        int end = kSelect;
        if (k < n - 1) end = start - 1 + nint(kSelect * w[k], "a selection-table share");
        end = std::clamp(end, start - 1, kSelect);
        for (int e = start; e <= end; ++e) table[e - 1] = first + k;
        start = end + 1;
    }
}

Zones dielectric_zones(double epsch, double epsv, double epsw) {
    // Zone 3 differs from zone 4, zone 4 from the solvent; permittivities
    // count as equal below a difference of 1e-5 and as different above it.
    const double a = std::fabs(epsch - epsv);
    const double b = std::fabs(epsv - epsw);
    if (a < 1e-5 && b < 1e-5) return Zones::none;
    if (a > 1e-5 && b < 1e-5) return Zones::zone3;
    if (a > 1e-5 && b > 1e-5) return Zones::zones34;
    return Zones::forbidden;
}

void derive_geometry(State& st, InputLocals& loc) {
    auto& out = textio::out();
    auto& g = st.geom;
    auto& r3 = st.reg3;
    g.zl(2) = g.zl(1) + g.rvest;
    g.rl(2) = g.rl(1) + g.rvest;
    g.zl(3) = g.zl(2) - g.rcurv;
    g.rl(3) = g.rl(4) - g.rcurv;

    if (loc.lrcell) {
        // The cell ends 2 rl(5) beyond the membrane faces.
        g.rl(5) = cell_radius(st, loc);
        g.zl(4) = g.zl(2) + 2.0 * g.rl(5);
    } else {
        g.zl(4) = loc.zcell;
    }

    const Zones zones = dielectric_zones(g.epsch, g.epsv, g.epsw);
    if (zones != Zones::forbidden) {
        r3.regio3 = zones != Zones::none;
        r3.regio4 = zones == Zones::zones34;
    } else {
        textio::wlist(out, " epsch=epsv and epsv.ne.epsw ");
        textio::wlist(out, " Change epsilons so that ");
        textio::wlist(out, "        epsch.ne.epsw and epsv=epsw!");
        textio::stop("epsch=epsv and epsv.ne.epsw: Change epsilons so that epsch.ne.epsw and epsv=epsw!");
    }
    textio::wlist(out, "regio3 = ", r3.regio3);
    textio::wlist(out, "regio4 = ", r3.regio4);
    r3.lhomo = homogeneous(r3.regio3, g.epspr, g.epsw);
    r3.lpol = !r3.lhomo;
    rules(out, 2);
}

void derive_regions(State& st) {
    auto& out = textio::out();
    auto& gc = st.gc;
    auto& ac = st.accu;
    const double pi = st.const_.pi;
    const i32 ian = st.spec.nstr + 1;
    const i32 nspec = st.spec.nspec;

    // Salt insertions place the anions anywhere in the cell, the cation in
    // its region.
    textio::wlist(out, " Regions for salt insertion/deletion");
    for (int i = ian; i <= nspec; ++i) {
        for (int k = 1; k <= 4; ++k)
            set_cyl(gc.zgs1, gc.zgs2, gc.rgs, k, i, i == ian ? region_scheme(st, i, 4) : region_scheme(st, i, k));
        print_cylinders(out, st, i, gc.zgs1, gc.zgs2, gc.rgs);
        rules(out, 1);
    }
    for (int v = 1; v <= gc.nsalt; ++v) {
        for (int k = 1; k <= 4; ++k) {
            double vol = 1.0;
            for (int m = 0; m <= gc.nzs(v); ++m) vol = vol * cyl_volume(pi, gc.zgs1, gc.zgs2, gc.rgs, k, gc.isg(v, m));
            gc.vgcs(k, v) = vol;
            textio::wlist(out, " vgcs = ", k, v, gc.vgcs(k, v));
            check_volume(gc.vgcs(k, v), "insertion volume vgcs(" + std::to_string(k) + "," + std::to_string(v) + ")",
                         "salt " + input::name(st.names.saltnm(v)) + " in region " + std::to_string(k), true);
        }
    }
    rules(out, 2);

    textio::wlist(out, " Regions for ion insertion/deletion");
    for (int i = ian; i <= nspec; ++i) {
        for (int k = 1; k <= 4; ++k) set_cyl(gc.zgi1, gc.zgi2, gc.rgi, k, i, region_scheme(st, i, k));
        print_cylinders(out, st, i, gc.zgi1, gc.zgi2, gc.rgi);
        rules(out, 1);
    }
    rules(out, 2);

    textio::wlist(out, " Regions for calculating average ion numbers");
    for (int i = ian; i <= nspec; ++i) {
        const auto& nm = st.names.ionnam(i);
        for (int k = 1; k <= 4; ++k) {
            set_cyl(ac.zga1, ac.zga2, ac.rga, k, i, region_scheme(st, i, k));
            const std::string named = " named " + std::string(ac.regnam(k).c, 4);
            textio::wlist(out, nm, " in region ", k, named + ": z1-z2 = ", ac.zga1(k, i), ac.zga2(k, i));
            textio::wlist(out, nm, " in region ", k, named + ": r = ", ac.rga(k, i));
        }
        rules(out, 1);
    }
    rules(out, 2);

    // Region tables: preg(., i) is strided in the record, so it is
    // normalised through a copy.
    for (int i = ian; i <= nspec; ++i) {
        double w[4] = {gc.preg(1, i), gc.preg(2, i), gc.preg(3, i), gc.preg(4, i)};
        selection_table(w, 4, st.spec.iregt.at(i));
        for (int k = 1; k <= 4; ++k) gc.preg(k, i) = w[k - 1];
    }

    for (int i = ian; i <= nspec; ++i) {
        for (int k = 1; k <= 4; ++k) {
            gc.vgci(k, i) = cyl_volume(pi, gc.zgi1, gc.zgi2, gc.rgi, k, i);
            textio::wlist(out, " vgci = ", k, i, gc.vgci(k, i));
            check_volume(gc.vgci(k, i), "insertion volume vgci(" + std::to_string(k) + "," + std::to_string(i) + ")",
                         input::name(st.names.ionnam(i)) + " in region " + std::to_string(k), true);
        }
    }
    rules(out, 1);
}

void derive_bulk_and_charge_scale(State& st, InputLocals& loc) {
    auto& bk = st.bulk;
    const auto& g = st.geom;
    const double pi = st.const_.pi;
    // Two bulk slabs, one in each bath, away from the membrane and the cell
    // ends.
    bk.rbk = 2.0 * g.rl(5) / 3.0;
    const double w = (g.zl(4) - g.zl(2)) * static_cast<double>(0.3f);
    bk.zbk1 = g.zl(2) + w;
    bk.zbk2 = g.zl(4) - w;
    bk.vbk = 2.0 * pi * (bk.rbk * bk.rbk) * (bk.zbk2 - bk.zbk1);
    // The bulk concentrations of every save are counts over this volume.
    check_volume(bk.vbk, "volume vbk", "the bulk slabs", false);

    loc.beta = beta_of(loc.T);
    st.spec.qstar = charge_scale(pi, loc.beta);
    textio::wfixed(textio::out(), textio::Fixed().lit(" q*          = ").F(10, 5, st.spec.qstar));
}

void derive_species_tables(State& st, InputLocals& loc) {
    auto& sp = st.spec;
    auto& gc = st.gc;
    loc.Q = net_charge(st);
    int e = 0;
    for (int i = 1; i <= sp.nspec; ++i)
        for (int m = 0; m < sp.ntryi(i); ++m) sp.itry(++e) = i;
    for (int i = 1; i <= sp.nspec; ++i) {
        sp.qs(i) = sp.qstar * sp.q(i);
        for (int j = 1; j <= sp.nspec; ++j) {
            sp.dd(j, i) = (sp.d(j) + sp.d(i)) * 0.5;
            sp.dd2(j, i) = sp.dd(j, i) * sp.dd(j, i);
        }
    }
    const i32 ian = sp.nstr + 1;
    if (st.occ.nfree >= 1) selection_table(&gc.pion(ian), st.occ.nfree, sp.ispt.data(), ian);
    if (gc.nsalt >= 1) selection_table(gc.psalt.data(), gc.nsalt, sp.isat.data(), 1);
}

void net_charge_check(State& st, InputLocals& loc) {
    auto& out = textio::out();
    auto& N = st.conf.N;
    const i32 ian = st.spec.nstr + 1;
    if (!charged(loc.Q)) return;

    // On a random start the count lies within 0..kSlotRange when the anions
    // recount, and within the integers otherwise: refused before any file is
    // written. On a start from conf/c0 it may lie anywhere; the counts of
    // that file replace it, and until then it stands in N only for the echo
    // of the species table, which shows a count of more than 7 digits as
    // asterisks, the nearest 32-bit count too.
    const double nchg = neutral_anion_count(st);
    loc.nchg = loc.lrest ? held_count(nchg) : nint(nchg, "the anion count of the net-charge fix");
    textio::write_items(out, {textio::item(" nchg = "), count_item(nchg),
                              textio::item(" Cell is no neutral, I recompute N(Cl)")});
    // Without free species the anion entry lies past the species read: its
    // count and valence are those of an unset species (0), also when it
    // lies past the records.
    const bool has_entry = ian <= kMaxSpec;
    textio::wlist(out, "Old N(Cl) = ", has_entry ? N(ian) : 0);
    if (anion_recounts(st)) {
        N(ian) = loc.nchg;
        // Summed in reals: on a start from conf/c0 the counts may add up
        // beyond the integers (and the file's sum replaces this one).
        double ntot = 0.0;
        for (int i = 1; i <= st.spec.nspec; ++i) ntot += N(i);
        st.gc.ntot = held_count(ntot);
        textio::write_items(out, {textio::item("New N(Cl) = "), count_item(nchg)});
    } else {
        textio::wlist(out, " z(Cl) should be -1 or check charge ", "neutrality");
        textio::wlist(out, "New N(Cl) = ", has_entry ? N(ian) : 0);
    }
}

void warn_charged_cell(const State& st, const InputLocals& loc) {
    // A start from conf/c0 replaces the counts of the species file before
    // anything uses them: what they add up to says nothing of the run, and
    // the counts the fix leaves there may be no counts of ions at all (below
    // 0 when the species file lists no free ions). conf/c0's own counts are
    // not judged either: single-ion insertions and deletions leave a run's
    // configuration charged. A salt group that carries a charge, the fault
    // of a model that no start undoes, has its own warning.
    if (loc.lrest) return;
    double size = 0.0;
    for (int i = 1; i <= st.spec.nspec; ++i) size += st.conf.N(i) * std::fabs(st.spec.q(i));
    const double Q = net_charge(st);
    if (input::zero_charge(Q, size)) return;
    textio::warn("warning: the cell of in/in-ions.dat carries a net charge of " + input::charge(Q) +
                 " e after the neutrality fix: the ion counts do not balance the valences");
}

}  // namespace chan
