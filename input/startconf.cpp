#include "input/startconf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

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

// A number of a message, to four significant digits.
std::string short_num(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", x);
    return buf;
}

// Stops at once when the hard spheres of the ions to be placed cannot fit
// the room the cell leaves them, instead of trying a thousand rounds of
// random placements first (minutes). The room is taken generously, so that
// no configuration that could be placed is ever refused: every ion's sphere
// lies in the solvent of the channel (the filter cylinder and the vestibules
// inside the quarter-torus lips, |z| <= zl(2)) or, beyond the membrane
// faces, in a cylinder around the axis: for free ions, whose centres are
// placed within rl(5) and |z| <= zl(4), the cell cylinder widened by their
// largest radius; for structural ions, placed within rl(2) and their
// window, that cylinder widened by their largest radius. Spheres fill at
// most 0.7405 of any volume (the densest packing), and random placement
// jams long before.
void check_room(const State& st) {
    const auto& g = st.geom;
    const auto& sp = st.spec;
    const double pi = st.const_.pi;
    double vions = 0.0;
    int nions = 0;
    double rfree = -1.0, rstr = -1.0, zstr = 0.0;
    for (int s = 1; s <= sp.nspec; ++s) {
        const int n = st.conf.N(s);
        if (n <= 0) continue;
        const double R = sp.d(s) / 2.0;
        nions += n;
        vions += n * (pi / 6.0) * (sp.d(s) * (sp.d(s) * sp.d(s)));
        if (sp.lstr(s)) {
            rstr = std::max(rstr, R);
            zstr = std::max({zstr, std::fabs(g.zst(1, s)) + R, std::fabs(g.zst(2, s)) + R});
        } else {
            rfree = std::max(rfree, R);
        }
    }
    const double rl1 = g.rl(1), zl1 = g.zl(1), rv = g.rvest, rl2 = g.rl(2), zl2 = g.zl(2);
    if (nions == 0 || !(rl1 >= 0.0 && zl1 >= 0.0 && rv >= 0.0 && rl2 >= 0.0)) return;
    // The channel's solvent on both sides: the filter and the vestibules,
    // bounded by the lips (radius rl(2) less the lip's profile).
    const double vchannel =
        2.0 * pi * ((rl1 * rl1) * zl1 + (rl2 * rl2) * rv - (pi / 2.0) * rl2 * (rv * rv) + (2.0 / 3.0) * (rv * (rv * rv)));
    // Beyond each membrane face: two coaxial cylinders from |z| = zl(2).
    const double rf = rfree >= 0.0 ? g.rl(5) + rfree : 0.0;
    const double lf = rfree >= 0.0 ? std::max(0.0, g.zl(4) + rfree - zl2) : 0.0;
    const double rs = rstr >= 0.0 ? rl2 + rstr : 0.0;
    const double ls = rstr >= 0.0 ? std::max(0.0, zstr - zl2) : 0.0;
    const double rmin = std::min(rf, rs);
    const double vbeyond = pi * ((rf * rf) * lf + (rs * rs) * ls - (rmin * rmin) * std::min(lf, ls));
    const double room = vchannel + 2.0 * vbeyond;
    constexpr double kDensest = 0.7405;  // densest packing of spheres, pi/sqrt(18)
    if (std::isfinite(room) && vions > kDensest * room)
        textio::stop("initc: the hard spheres of the " + std::to_string(nions) + " ions fill " + short_num(vions) +
                     " A^3, more than the densest packing (" + short_num(kDensest) + ") of the " + short_num(room) +
                     " A^3 in which they can stand (rl(5) = " + short_num(g.rl(5)) + ", zl(4) = " +
                     short_num(g.zl(4)) + "): the start configuration cannot be placed");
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
    check_room(st);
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
