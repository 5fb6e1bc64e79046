#include "input/startconf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "input/readin.hpp"
#include "input/refuse.hpp"
#include "model/geometry.hpp"
#include "model/ranff.hpp"
#include "model/store.hpp"
#include "model/units.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"
#include "textio/reader.hpp"

namespace chan {

using input::num;

namespace {

// Trials of one placement round: the 1,000,001st trial since the last (re)start
// begins a new round from species 1, ion 1.
constexpr int kTrialsPerRound = 1000000;

std::string species_label(const State& st, int s) {
    return "species " + std::to_string(s) + " (" + ion_label(st, s) + ")";
}

// Refuses a count that does not fit the slot range of species s.
void check_count(const State& st, const char* who, int s, int n) {
    int cap = slot_capacity(st, s);
    if (n < 0 || n > cap)
        textio::stop(std::string(who) + ": " + species_label(st, s) + " has " + std::to_string(n) +
                     " ions, outside 0.." + std::to_string(cap));
}

void set_capacities(State& st) {
    const int nspec = st.spec.nspec;
    for (int s = 1; s < nspec; ++s) st.spec.nmax(s) = kSlotRange;
    if (nspec >= 1) st.spec.nmax(nspec) = kMaxList;
}

struct Failed {
    int s = 0;  // species being placed when a round ran out of trials (0: all placed)
    int k = 0;  // its ion
};

// One placement round over all species and ions; returns the ion being placed
// when the round ran out of trials, or s = 0 when every ion is placed.
Failed place_round(State& st) {
    auto& c = st.conf;
    auto& sp = st.spec;
    const auto& g = st.geom;
    const double twopi = st.const_.twopi;
    i32& iseed = st.const_.iseed;
    int trials = 0;
    for (int s = 1; s <= sp.nspec; ++s) {
        const bool structural = sp.lstr(s);
        const double rmax = structural ? g.rl(2) : g.rl(5);
        const double rmax2 = rmax * rmax;
        for (int k = 1; k <= c.N(s); ++k) {
            const int p = home_slot(s, k);
            for (;;) {
                ++trials;
                double u1 = ranff(iseed);
                double r = std::sqrt(u1 * rmax2);
                if (trials > kTrialsPerRound) return Failed{s, k};
                double u2 = ranff(iseed);
                double z;
                if (structural)
                    z = g.zst(1, s) + u2 * (g.zst(2, s) - g.zst(1, s));
                else
                    z = ((u2 - 1.0) + u2) * g.zl(4);
                if (wall(st, s, z, r)) continue;
                double u3 = ranff(iseed);
                double phi = twopi * u3;
                double x = r * std::cos(phi);
                double y = r * std::sin(phi);
                if (overlp(st, s, k, x, y, z)) continue;
                c.x(p) = x;
                c.y(p) = y;
                c.z(p) = z;
                c.rxy(p) = r;
                sp.epsi(p) = caleps(st, z, r, s);
                c.islot(s, k) = p;
                c.ipos(p) = k;
                break;
            }
        }
    }
    return Failed{};
}

}  // namespace

void initc(State& st, int max_restarts) {
    auto& out = textio::out();
    auto& sp = st.spec;
    auto& c = st.conf;
    textio::wlist(out, " Making initial configuration ");
    set_capacities(st);
    textio::wlist(out, " rl(5) = ", st.geom.rl(5));
    textio::wlist(out, " zl(4) = ", st.geom.zl(4));
    for (int s = 1; s <= sp.nspec; ++s) {
        textio::wlist(out, " N(", st.names.ionnam(s), ")=", c.N(s));
        // The anion count may have been raised by the neutrality fix; a count
        // beyond the slot range would place ions in another species' slots.
        check_count(st, "initc", s, c.N(s));
        for (int j = 1; j <= sp.nmax(s); ++j) {
            c.islot(s, j) = 0;
            for (int k = 1; k <= 3; ++k) st.accu.lstreg(k, s, j) = 0;
        }
    }
    for (int restarts = 0;; ++restarts) {
        Failed f = place_round(st);
        if (f.s == 0) break;
        if (restarts >= max_restarts)
            textio::stop("initc: ion " + std::to_string(f.k) + " of " + species_label(st, f.s) +
                         " cannot be placed: " + std::to_string(max_restarts) + " restarts of " +
                         std::to_string(kTrialsPerRound) + " trials failed");
    }
    textio::wlist(out, " Initial configuration made");
}

void read_c0(State& st) {
    auto& sp = st.spec;
    auto& c = st.conf;
    textio::InFile f(unit::c0, "conf/c0");

    i32 nspec = 0;
    f.read(nspec);
    if (nspec > kMaxSpec)
        textio::stop("conf/c0: nspec = " + std::to_string(nspec) + ", more than " + std::to_string(kMaxSpec));
    if (nspec != sp.nspec)
        textio::stop("conf/c0: nspec = " + std::to_string(nspec) + ", the species file has " +
                     std::to_string(sp.nspec));
    for (int i = 0; i < 5; ++i) f.skip();

    for (int s = 1; s <= nspec; ++s) {
        i32 n = 0;
        double d = 0.0;
        f.read(n, d);
        check_count(st, "conf/c0", s, n);
        // The pair tables, cylinders and echo were built from the species
        // file's diameters; a file with other ions would run on wrong tables.
        // The file holds 15 significant digits, so a round trip may differ
        // from the species file's value in the last place only.
        double df = sp.d(s);
        if (std::fabs(d - df) > 1e-14 * std::max(std::fabs(d), std::fabs(df)))
            textio::stop("conf/c0: diameter of " + species_label(st, s) + " is " + num(d) +
                         ", the species file has " + num(df));
        c.N(s) = n;
        sp.d(s) = d;
        f.skip();
        f.skip();
        for (int j = 1; j <= n; ++j) {
            const int p = home_slot(s, j);
            f.read(c.x(p), c.y(p), c.z(p));
            c.rxy(p) = std::sqrt(c.x(p) * c.x(p) + c.y(p) * c.y(p));
            // An ion inside the protein, beyond the cell or on a dielectric
            // boundary would put infinities into its energies; the moves
            // never take such a place, so a file the program wrote passes.
            // (A structural ion with a soft window may go beyond the cell's
            // ends: the wall test holds it only to its window, the filter
            // radius and the lips.)
            if (wall(st, s, c.z(p), c.rxy(p)) || (!sp.lstr(s) && !(std::fabs(c.z(p)) <= st.geom.zl(4))))
                textio::stop("conf/c0: ion " + std::to_string(j) + " of " + species_label(st, s) + " at x = " +
                             num(c.x(p)) + ", y = " + num(c.y(p)) + ", z = " + num(c.z(p)) +
                             " lies inside a wall or outside the cell");
            c.islot(s, j) = p;
            c.ipos(p) = j;
        }
        f.skip();
    }
    for (int s = 1; s <= nspec; ++s) {
        for (int j = 1; j <= c.N(s); ++j) {
            double& eps = sp.epsi(home_slot(s, j));
            f.read(eps);
            // Every pair and induced-charge term divides by the ion's
            // permittivity: a relative permittivity is at least 1, and below
            // it the results fill with infinities or the electrostatics turn
            // around.
            if (!(eps >= 1.0))
                textio::stop("conf/c0: permittivity " + num(eps) + " of ion " + std::to_string(j) + " of " +
                             species_label(st, s) + " is below 1");
        }
        f.skip();
    }
    f.close();

    set_capacities(st);
    i32 ntot = 0;
    for (int s = 1; s <= nspec; ++s) ntot += c.N(s);
    st.gc.ntot = ntot;
}

void start_configuration(State& st, const InputLocals& loc, int max_restarts) {
    if (loc.lrest)
        read_c0(st);
    else
        initc(st, max_restarts);
}

void clear_region_counts(State& st) {
    for (int s = 1; s <= st.spec.nspec; ++s)
        for (int k = 1; k <= 4; ++k) st.accu.ninreg(k, s) = 0;
}

// Enters every ion whose z lies strictly inside averaging region k = 1..3 of
// its species in that region's list, in list order. Structural species have
// empty regions (both bounds 0).
void fill_region_lists(State& st) {
    auto& a = st.accu;
    const auto& c = st.conf;
    for (int k = 1; k <= 3; ++k)
        for (int s = 1; s <= st.spec.nspec; ++s)
            for (int j = 1; j <= c.N(s); ++j) {
                int p = c.islot(s, j);
                double z = c.z(p);
                if (a.zga1(k, s) < z && z < a.zga2(k, s)) {
                    a.ninreg(k, s) += 1;
                    a.lstreg(k, s, a.ninreg(k, s)) = p;
                }
            }
}

}  // namespace chan
