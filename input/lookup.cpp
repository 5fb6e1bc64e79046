#include "input/lookup.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "input/refuse.hpp"
#include "model/induced.hpp"
#include "model/lu.hpp"
#include "model/store.hpp"
#include "model/units.hpp"
#include "textio/format.hpp"
#include "textio/reader.hpp"

namespace chan {

namespace {

// Stops when a boundary-element file holds data after the lines of its n
// elements: a line that a read of one more element would take (a number
// first; in dat/3regio.dat also a logical). Blank lines and lines of words
// (a closing "end") at its end are fine.
void refuse_extra_lines(textio::InFile& f, int n, textio::InFile::Record kind = textio::InFile::Record::numbers) {
    if (const long line = f.next_record_line(kind))
        textio::stop("lookup: " + f.path() + " holds data on line " + std::to_string(line) + ", after the lines of the " +
                     std::to_string(n) + " boundary elements that dat/amx.dat counts");
}

// The normal of an element is the average of the unit normals over its
// area: 1 long for a flat element, shorter for a curved one (a lip element
// spanning 10 degrees gives 0.9987, one spanning 15 degrees 0.9971), and
// never longer. It enters only through a dot product. Tables written with a
// few significant digits (6: off by 5e-6, 4: by 5e-4) stay within
// kNormalAbove of 1. A normal longer than that is no average of unit
// normals (not normalised, columns shifted); one shorter than kNormalBelow
// would belong to an element curved beyond a hemisphere.
constexpr double kNormalAbove = 1.0 + 1e-3;
constexpr double kNormalBelow = 0.5;

// Length of the normal (x, y, z): the root of the sum of the squares while
// that sum lies within the normal range of the reals, as it does for every
// normal near the bounds above; std::hypot, which scales the components
// first, when the squares overflow (components beyond some 1e154) or
// underflow (below some 1e-154), so that the message gives the true length.
// Such a length lies far outside kNormalBelow..kNormalAbove either way: the
// choice of formula decides no normal's fate.
double normal_length(double x, double y, double z) {
    const double sq = x * x + y * y + z * z;
    if (sq >= std::numeric_limits<double>::min() && sq <= std::numeric_limits<double>::max()) return std::sqrt(sq);
    return std::hypot(x, y, z);
}

// Stops unless the normal (x, y, z) of element e has a finite length from
// kNormalBelow to kNormalAbove.
void refuse_normal(int e, double x, double y, double z) {
    const double len = normal_length(x, y, z);
    const std::string head = "lookup: normal(" + std::to_string(e) + ") = (" + input::num(x) + ", " + input::num(y) +
                             ", " + input::num(z) + ") in dat/normal.dat has length " + input::num(len);
    if (!std::isfinite(len)) textio::stop(head + ", not a finite length");
    if (len > kNormalAbove)
        textio::stop(head + ", above " + input::num(kNormalAbove) + ": no average of unit normals is longer than 1");
    if (len < kNormalBelow)
        textio::stop(head + ", below " + input::num(kNormalBelow) +
                     ": the element would be curved beyond a hemisphere");
}

// The seven boundary-element tables under dat/: the LU factors row by row
// with their interchanges, then centre, normal, area, zone-3 flag and
// permittivity jump of every element.
void read_tables(State& st) {
    rec::patch& pt = st.patch;
    textio::wlist(textio::out(), " I am reading in A (aold), LU decomposed A (aa),", " and indx ");
    textio::InFile amx(unit::amx, "dat/amx.dat");
    textio::InFile inx(unit::indx, "dat/indx.dat");
    i32 n = 0;
    amx.read(n);
    // The factors, the element tables and every per-element row hold at
    // most kMaxPatch elements. The tables are read only for a dielectric
    // boundary, which needs at least one element (0 has a message of its
    // own below).
    if (n < 0 || n > kMaxPatch)
        textio::stop("lookup: " + std::to_string(n) + " boundary elements in dat/amx.dat, allowed 1 to " +
                     std::to_string(kMaxPatch));
    // With no elements the run would go on as a homogeneous one without a
    // word.
    if (n == 0)
        textio::stop("lookup: dat/amx.dat holds 0 boundary elements, but the permittivities make a dielectric "
                     "boundary");
    amx.skip();
    pt.npatch = n;
    pt.aa.n = n;
    for (int i = 1; i <= n; ++i) {
        inx.read(pt.indx(i));
        // An interchange outside 1..n would send the substitution outside
        // the right-hand side.
        if (pt.indx(i) < 1 || pt.indx(i) > n)
            textio::stop("lookup: row " + std::to_string(i) + " of dat/indx.dat holds " +
                         std::to_string(pt.indx(i)) + ", allowed 1 to " + std::to_string(n));
        // Row i of the factors goes straight to its packed places: columns
        // 1..i-1 to row i of L, columns i..n to row i of U.
        double* lrow = pt.aa.v + LuFactors::l_offset(i);
        double* urow = pt.aa.v + pt.aa.u_offset(i) - (i - 1);
        i32 ii = 0;
        i32 jj = 0;
        for (int j = 1; j < i; ++j) amx.read(ii, jj, lrow[j - 1]);
        for (int j = i; j <= n; ++j) amx.read(ii, jj, urow[j - 1]);
        amx.skip();
    }
    // Rows or elements beyond the count of the first line would be dropped
    // without a word: the files would not describe the boundary they hold.
    refuse_extra_lines(amx, n);
    refuse_extra_lines(inx, n);
    amx.close();
    inx.close();
    // A zero or non-finite pivot of U makes every solve infinite or NaN.
    for (int i = 1; i <= n; ++i) {
        const double u = pt.aa.at(i, i);
        if (u == 0.0 || !std::isfinite(u))
            textio::stop("lookup: pivot aa(" + std::to_string(i) + "," + std::to_string(i) + ") = " + input::num(u) +
                         " of the LU factors in dat/amx.dat is " + (u == 0.0 ? "zero" : "not finite"));
    }
    // This line comes after dat/amx.dat and dat/indx.dat are read, before
    // the five element files below (centres, normals, areas, zone-3 flags,
    // permittivity jumps) are opened.
    textio::wlist(textio::out(), " stuff read in");

    textio::InFile centers(unit::centers, "dat/centers.dat");
    textio::InFile normal(unit::normal, "dat/normal.dat");
    textio::InFile area(unit::area, "dat/area.dat");
    textio::InFile regio(unit::regio3, "dat/3regio.dat");
    textio::InFile deps(unit::deps, "dat/deps.dat");
    for (int e = 1; e <= n; ++e) {
        centers.read(pt.xc(e), pt.yc(e), pt.zc(e));
        normal.read(pt.xn(e), pt.yn(e), pt.zn(e));
        refuse_normal(e, pt.xn(e), pt.yn(e), pt.zn(e));
        area.read(pt.area(e));
        // The area weighs the element's charge in every energy: at or below
        // 0 it would flip or drop that charge without a word.
        if (!(pt.area(e) > 0.0))
            textio::stop("lookup: area(" + std::to_string(e) + ") = " + input::num(pt.area(e)) +
                         " in dat/area.dat is not above 0");
        regio.read(st.reg3.l3reg(e));
        // Without a dielectric zone 3 the commits keep the exclusion flags
        // of the start, so a flagged element would let the right-hand side
        // drift away from the ions' positions.
        if (st.reg3.l3reg(e) && !st.reg3.regio3)
            textio::stop("lookup: element " + std::to_string(e) +
                         " is flagged in dat/3regio.dat, but there is no dielectric zone 3");
        deps.read(pt.deps(e));
    }
    for (textio::InFile* f : {&centers, &normal, &area, &regio, &deps})
        refuse_extra_lines(*f, n, f == &regio ? textio::InFile::Record::flags : textio::InFile::Record::numbers);
    centers.close();
    normal.close();
    area.close();
    regio.close();
    deps.close();
}

// Stops on two ions of the start configuration that overlap: ion j of
// species s and ion m of species t (list positions, the order of conf/c0),
// d2 the square of their distance.
[[noreturn]] void refuse_overlap(const State& st, StartFrom from, int s, int j, int t, int m, double d2) {
    auto ion = [&](int sp, int k) {
        return "ion " + std::to_string(k) + " of species " + std::to_string(sp) + " (" + ion_label(st, sp) + ")";
    };
    textio::stop("lookup: Overlap in initial configuration: " +
                 std::string(from == StartFrom::c0 ? "in conf/c0, " : "in the random start configuration, ") +
                 ion(s, j) + " and " + ion(t, m) + " are " + input::num(std::sqrt(d2)) +
                 " A apart, closer than their contact distance " + input::num(st.spec.dd(s, t)) + " A");
}

}  // namespace

void lookup_distances(State& st, StartFrom from) {
    rec::patch& pt = st.patch;
    rec::conf& cf = st.conf;
    const rec::spec& sp = st.spec;
    const bool lpol = st.reg3.lpol;
    const int npatch = pt.npatch;

    if (npatch > 0) {
        // Clear the flags of every slot; a row is written only where a flag
        // is set, so the rows of slots never used are read but never
        // written (whether reading a page never written makes it resident
        // depends on the kernel).
        for (int p = 1; p <= kMaxSlot; ++p) {
            bool* row = pt.lpi.at(p);
            for (int e = 0; e < npatch; ++e)
                if (row[e]) row[e] = false;
        }
    }

    for (int s = 1; s <= sp.nspec; ++s) {
        for (int j = 1; j <= cf.N(s); ++j) {
            const int p = cf.islot(s, j);
            const double xp = cf.x(p), yp = cf.y(p), zp = cf.z(p);
            for (int t = 1; t <= sp.nspec; ++t) {
                for (int m = 1; m <= cf.N(t); ++m) {
                    const int q = cf.islot(t, m);
                    if (q == p) {
                        cf.rij(p, p) = 0.0;
                        continue;
                    }
                    const double d2 = dist2(xp, yp, zp, cf.x(q), cf.y(q), cf.z(q));
                    if (d2 < sp.dd2(s, t)) refuse_overlap(st, from, s, j, t, m, d2);
                    cf.rij(p, q) = std::sqrt(d2);
                }
            }
            if (lpol) {
                // 0-based spans over the elements: element k at index k-1.
                const ElementSpans el(pt);
                const bool* l3reg = st.reg3.l3reg.data();
                double* d = pt.dpi.at(p);
                for (int i = 0; i < npatch; ++i) d[i] = dist3(xp, yp, zp, el.xc[i], el.yc[i], el.zc[i]);
                patch_weights(pt.area.data(), sp.qs(s), d, pt.wpi.at(p), npatch);
                bool* l = pt.lpi.at(p);
                for (int i = 0; i < npatch; ++i)
                    if (l3reg[i] && d[i] < sp.rborn(s)) l[i] = true;
            }
        }
    }

    if (!lpol) return;
    // rhs(k) = - sum of the source terms of the ions not excluded from
    // element k, added ion by ion in species and list order; 0-based spans
    // over the elements (element k at index k-1).
    const ElementSpans el(pt);
    const bool* l3reg = st.reg3.l3reg.data();
    double* rhs = pt.rhs.data();
    for (int i = 0; i < npatch; ++i) rhs[i] = 0.0;
    const double pi = st.const_.pi;
    for (int s = 1; s <= sp.nspec; ++s) {
        for (int j = 1; j <= cf.N(s); ++j) {
            const int p = cf.islot(s, j);
            const double* d = pt.dpi.at(p);
            const bool* l = pt.lpi.at(p);
            for (int i = 0; i < npatch; ++i) {
                if (l3reg[i] && l[i]) continue;
                rhs[i] = rhs[i] - source_term(el, pi, i, sp.qs(s), sp.epsi(p), cf.x(p), cf.y(p), cf.z(p), d[i]);
            }
        }
    }
    double* sig = pt.sig.data();
    for (int i = 0; i < npatch; ++i) sig[i] = rhs[i];
    lubksb(pt.aa, npatch, pt.indx.data(), pt.sig.data());
}

void lookup(State& st, StartFrom from) {
    if (st.reg3.lpol) read_tables(st);
    lookup_distances(st, from);
    if (!st.reg3.lpol) return;
    // Factors that do not describe a solvable boundary, or an ion on an
    // element, show here first: every later solve would be no better.
    for (int e = 1; e <= st.patch.npatch; ++e)
        if (!std::isfinite(st.patch.sig(e)))
            textio::stop("lookup: the first induced charge density sig(" + std::to_string(e) + ") = " +
                         input::num(st.patch.sig(e)) + " is not finite");
}

}  // namespace chan
