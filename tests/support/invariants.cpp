/*
 * Recomputes from the positions alone what the store caches, for use as test oracles. listed
 * gathers the stored ions in species and list order. total sums pair terms and, without a
 * homogeneous dielectric, solves induced charges with the stored factors and adds patch and Born
 * terms. check_store walks the store's tables against these recomputations and returns the first
 * mismatch as text. Every function takes the State as const.
 */
#include "support/invariants.hpp"

#include <cmath>
#include <set>
#include <sstream>
#include <vector>

#include "model/induced.hpp"
#include "model/lu.hpp"

namespace testsupport {

namespace {

double dist(double ax, double ay, double az, double bx, double by, double bz) {
    return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz));
}

// Whether the ion stands inside the Born radius of its species from element k
// of a zone-3 boundary.
bool excluded(const chan::State& st, const Ion& a, int k, double d) {
    // Both conditions must hold: the element is flagged in l3reg, and the ion is nearer than its
    // species' Born radius.
    return st.reg3.l3reg(k) && d < st.spec.rborn(a.s);
}

// Right-hand side of the induced-charge equations from the positions.
std::vector<double> rhs_afresh(const chan::State& st, const std::vector<Ion>& ion) {
    const auto& pt = st.patch;
    std::vector<double> rhs(static_cast<std::size_t>(pt.npatch), 0.0);
    for (int k = 1; k <= pt.npatch; ++k)
        for (const Ion& a : ion) {
            double d = dist(a.x, a.y, a.z, pt.xc(k), pt.yc(k), pt.zc(k));
            if (excluded(st, a, k, d)) continue;
            // This is the normal component of the vector from the ion to the element centre, and
            // the term below adds minus deps(k)·qs·dot/(4π·e·d³). Excluded pairs are skipped here
            // whether or not regio3 is set.
            double dot = (pt.xc(k) - a.x) * pt.xn(k) + (pt.yc(k) - a.y) * pt.yn(k) + (pt.zc(k) - a.z) * pt.zn(k);
            rhs[static_cast<std::size_t>(k - 1)] -=
                pt.deps(k) * st.spec.qs(a.s) * dot / (4.0 * st.const_.pi * a.e * d * d * d);
        }
    return rhs;
}

}  // namespace

std::vector<Ion> listed(const chan::State& st) {
    std::vector<Ion> v;
    for (int s = 1; s <= st.spec.nspec; ++s)
        for (int j = 1; j <= st.conf.N(s); ++j) {
            int p = st.conf.islot(s, j);
            // The permittivity comes from spec.epsi at the slot, not from the species.
            v.push_back({s, st.conf.x(p), st.conf.y(p), st.conf.z(p), st.spec.epsi(p), p});
        }
    return v;
}

Total total(const chan::State& st, const std::vector<Ion>& ion) {
    Total t;
    const auto& sp = st.spec;
    const auto& pt = st.patch;
    for (std::size_t a = 0; a < ion.size(); ++a)
        for (std::size_t b = a + 1; b < ion.size(); ++b) {
            const Ion &A = ion[a], &B = ion[b];
            // Each unordered pair counts once, with the mean of the two inverse permittivities, so
            // two ions with e=80 give qs·qs/(80·r).
            t.pair += sp.qs(A.s) * sp.qs(B.s) * (1.0 / A.e + 1.0 / B.e) / (2.0 * dist(A.x, A.y, A.z, B.x, B.y, B.z));
        }
    // With a homogeneous dielectric only the pair sum is returned: rhs and sig stay empty, and
    // induced and born stay zero.
    if (st.reg3.lhomo) return t;
    t.rhs = rhs_afresh(st, ion);
    t.sig = t.rhs;
    // Solves in place on the copy in sig, leaving t.rhs as built, and uses pt.aa and pt.indx as
    // they stand.
    chan::lubksb(pt.aa, pt.npatch, pt.indx.data(), t.sig.data());
    for (const Ion& a : ion) {
        for (int k = 1; k <= pt.npatch; ++k) {
            double d = dist(a.x, a.y, a.z, pt.xc(k), pt.yc(k), pt.zc(k));
            if (st.reg3.regio3 && excluded(st, a, k, d)) continue;
            t.induced += t.sig[static_cast<std::size_t>(k - 1)] * pt.area(k) * sp.qs(a.s) / (2.0 * d);
        }
        // This term is zero for an ion whose permittivity equals epsw.
        t.born += sp.qs(a.s) * sp.qs(a.s) / (2.0 * sp.rborn(a.s)) * (1.0 / a.e - 1.0 / st.geom.epsw);
    }
    return t;
}

double total_energy(const chan::State& st) {
    const Total t = total(st, listed(st));
    return t.pair + t.induced + t.born;
}

std::string check_store(const chan::State& st) {
    std::ostringstream err;
    const auto& cf = st.conf;
    const auto& sp = st.spec;
    std::set<int> slots;
    int count = 0;
    for (int s = 1; s <= sp.nspec; ++s) {
        count += cf.N(s);
        for (int j = 1; j <= cf.N(s); ++j) {
            int p = cf.islot(s, j);
            // Species s owns slots kSlotRange·(s−1)+1 to kSlotRange·s, and the last species may
            // run on up to kMaxSlot.
            if (p < chan::kSlotRange * (s - 1) + 1 || p > chan::kMaxSlot || (s < sp.nspec && p > chan::kSlotRange * s))
                return (err << "species " << s << " position " << j << " has slot " << p << " outside its range", err.str());
            if (cf.ipos(p) != j) return (err << "ipos(" << p << ") = " << cf.ipos(p) << ", not " << j, err.str());
            if (!slots.insert(p).second) return (err << "slot " << p << " listed twice", err.str());
        }
    }
    if (count != st.gc.ntot) return (err << "ntot = " << st.gc.ntot << ", the lists hold " << count, err.str());

    const std::vector<Ion> ion = listed(st);
    for (std::size_t a = 0; a < ion.size(); ++a)
        for (std::size_t b = 0; b < ion.size(); ++b) {
            if (a == b) continue;
            const Ion &A = ion[a], &B = ion[b];
            double dx = A.x - B.x, dy = A.y - B.y, dz = A.z - B.z;
            double d2 = dx * dx + dy * dy + dz * dz;
            if (d2 < sp.dd2(A.s, B.s)) return (err << "slots " << A.p << " and " << B.p << " overlap", err.str());
            // The comparison is exact: the stored distance must equal this square root bit for
            // bit.
            if (cf.rij(A.p, B.p) != std::sqrt(d2))
                return (err << "rij(" << A.p << "," << B.p << ") = " << cf.rij(A.p, B.p) << ", distance " << std::sqrt(d2),
                        err.str());
        }

    // Only regions 1 to 3 are checked, and only by height; the region radius plays no part.
    for (int k = 1; k <= 3; ++k)
        for (int s = 1; s <= sp.nspec; ++s) {
            std::vector<int> want;
            for (const Ion& a : ion)
                if (a.s == s && st.accu.zga1(k, s) < a.z && a.z < st.accu.zga2(k, s)) want.push_back(a.p);
            std::set<int> have;
            for (int m = 1; m <= st.accu.ninreg(k, s); ++m) have.insert(st.accu.lstreg(k, s, m));
            // A set smaller than ninreg means the list holds a slot twice.
            if (static_cast<int>(have.size()) != st.accu.ninreg(k, s) || have != std::set<int>(want.begin(), want.end()))
                return (err << "region list " << k << " of species " << s << " does not match the heights", err.str());
        }

    if (st.reg3.lpol && st.patch.npatch > 0) {
        const auto& pt = st.patch;
        for (const Ion& a : ion)
            for (int k = 1; k <= pt.npatch; ++k) {
                double d = dist(a.x, a.y, a.z, pt.xc(k), pt.yc(k), pt.zc(k));
                if (pt.dpi(a.p, k) != d)
                    return (err << "dpi(" << a.p << "," << k << ") = " << pt.dpi(a.p, k) << ", distance " << d, err.str());
                if (pt.wpi(a.p, k) != chan::patch_term(pt.area(k), sp.qs(a.s), d))
                    return (err << "wpi(" << a.p << "," << k << ") = " << pt.wpi(a.p, k) << " is not the patch weight of dpi",
                            err.str());
                // Exclusion flags are checked only when regio3 is set.
                if (st.reg3.regio3 && pt.lpi(a.p, k) != excluded(st, a, k, d))
                    return (err << "lpi(" << a.p << "," << k << ") is wrong", err.str());
            }
        std::vector<double> rhs = rhs_afresh(st, ion);
        std::vector<double> sig = rhs;
        chan::lubksb(pt.aa, pt.npatch, pt.indx.data(), sig.data());
        double scale = 0.0;
        // This is the largest induced charge magnitude. If every charge is zero, the tolerance
        // below is zero and sig must match exactly.
        for (double v : sig) scale = std::fmax(scale, std::fabs(v));
        for (int k = 1; k <= pt.npatch; ++k) {
            const double want_rhs = rhs[static_cast<std::size_t>(k - 1)];
            const double want_sig = sig[static_cast<std::size_t>(k - 1)];
            // The tolerance is relative with a floor: an rhs of 0 allows 1e-9, and one of 1000
            // allows about 1e-6.
            if (std::fabs(pt.rhs(k) - want_rhs) > 1e-9 * (1.0 + std::fabs(want_rhs)))
                return (err << "rhs(" << k << ") drifted: " << pt.rhs(k) << " against " << want_rhs, err.str());
            if (std::fabs(pt.sig(k) - want_sig) > 1e-9 * scale)
                return (err << "sig(" << k << ") drifted: " << pt.sig(k) << " against " << want_sig, err.str());
        }
    }
    return "";
}

}  // namespace testsupport
