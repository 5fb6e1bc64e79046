// One-ion energy changes (displacement, insertion, deletion), the shared
// steps of the induced-charge update and the restore of a rejected trial.
#include "moves/energy.hpp"

#include "model/induced.hpp"
#include "model/lu.hpp"
#include "moves/energy_detail.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chan {

namespace detail {

// Zeroes the first npatch entries of the shared per-element accumulator ergwork.acck and returns
// it, so each energy routine starts from terms of its own trial only.
double* clear_acc(State& st) {
    double* acc = st.ergwork.acck;
    const int n = st.patch.npatch;
    for (int k = 0; k < n; ++k) acc[k] = 0.0;
    return acc;
}

// A serial sum in element order, so the total does not depend on how acc was filled.
double sum_acc(const double* acc, int npatch) {
    double u = 0.0;
    for (int k = 0; k < npatch; ++k) u += acc[k];
    return u;
}

// Keeps the committed sig and rhs in sigold and rhsold before a trial overwrites them;
// restore_induced copies them back on rejection, and sub_old and add_diff read sigold as the
// pre-trial charges.
void save_induced(State& st) {
    const int n = st.patch.npatch;
    const double* sig = st.patch.sig.data();
    const double* rhs = st.patch.rhs.data();
    double* so = st.bufer.sigold.data();
    double* ro = st.bufer.rhsold.data();
    for (int k = 0; k < n; ++k) {
        so[k] = sig[k];
        ro[k] = rhs[k];
    }
}

// Needs save_induced and a filled drhs first. It forms rhs = rhsold + drhs, passes a copy of it in
// sig to lubksb with the stored factors aa and indx, reads sig as the trial charges, and leaves
// dsig = sig - sigold for add_dsig and add_dsig_all.
void solve_trial(State& st) {
    rec::patch& pt = st.patch;
    rec::bufer& bf = st.bufer;
    const int n = pt.npatch;
    double* sig = pt.sig.data();
    double* rhs = pt.rhs.data();
    const double* ro = bf.rhsold.data();
    const double* dr = bf.drhs.data();
    for (int k = 0; k < n; ++k) {
        rhs[k] = ro[k] + dr[k];
        sig[k] = rhs[k];
    }
    lubksb(pt.aa, n, pt.indx.data(), sig);
    const double* so = bf.sigold.data();
    double* ds = bf.dsig.data();
    for (int k = 0; k < n; ++k) ds[k] = sig[k] - so[k];
}

namespace {

// acc[k] += x[k]*w[k] (or -= with Sub) for the elements k not excluded.
template <bool Sub>
void add_products(double* acc, const double* x, const double* w, const bool* excl, int n) {
    // With an exclusion mask the loop stays scalar; masked elements keep their acc unchanged.
    if (excl) {
        for (int k = 0; k < n; ++k) {
            if (excl[k]) continue;
            if (Sub)
                acc[k] -= x[k] * w[k];
            else
                acc[k] += x[k] * w[k];
        }
        return;
    }
    // Pairs first, then a scalar tail: with n = 5, k = 0 and 2 go in pairs and k = 4 alone.
    int k = 0;
#if defined(__SSE2__)
    // Two elements at a time: each A_k still takes its own terms in order.
    for (; k + 2 <= n; k += 2) {
        // A separate multiply and add, two rounded steps, as in the scalar acc[k] += x[k]*w[k].
        const __m128d p = _mm_mul_pd(_mm_loadu_pd(x + k), _mm_loadu_pd(w + k));
        const __m128d a = _mm_loadu_pd(acc + k);
        // Sub is a template constant, so each instantiation only adds or only subtracts.
        _mm_storeu_pd(acc + k, Sub ? _mm_sub_pd(a, p) : _mm_add_pd(a, p));
    }
#endif
    for (; k < n; ++k) {
        if (Sub)
            acc[k] -= x[k] * w[k];
        else
            acc[k] += x[k] * w[k];
    }
}

}  // namespace

// Adds the trial charges sig weighted by w.
void add_new(const State& st, double* acc, const double* w, const bool* excl) {
    add_products<false>(acc, st.patch.sig.data(), w, excl, st.patch.npatch);
}

// Subtracts the pre-trial charges sigold weighted by w.
void sub_old(const State& st, double* acc, const double* w, const bool* excl) {
    add_products<true>(acc, st.bufer.sigold.data(), w, excl, st.patch.npatch);
}

// Adds, per unmasked element, the new product minus the old one, each rounded on its own.
void add_diff(const State& st, double* acc, const double* w, const bool* excl) {
    const int n = st.patch.npatch;
    const double* sig = st.patch.sig.data();
    const double* so = st.bufer.sigold.data();
    for (int k = 0; k < n; ++k) {
        if (excl && excl[k]) continue;
        acc[k] += sig[k] * w[k] - so[k] * w[k];
    }
}

// Adds the charge changes dsig weighted by w.
void add_dsig(const State& st, double* acc, const double* w, const bool* excl) {
    add_products<false>(acc, st.bufer.dsig.data(), w, excl, st.patch.npatch);
}

namespace {

// acc[k] += ds[k]*w_r[k] for the rows r = 0..nr-1 in order, nr <= 4: one
// pass over acc for up to four ions, each A_k still taking the ions' terms
// in their order.
template <int NR>
void add_dsig_rows(double* acc, const double* ds, const double* const* w, int n) {
    // Within each pair of elements the rows are added in order r = 0..NR-1, the same order the
    // scalar tail uses.
    int k = 0;
#if defined(__SSE2__)
    for (; k + 2 <= n; k += 2) {
        const __m128d d = _mm_loadu_pd(ds + k);
        __m128d a = _mm_loadu_pd(acc + k);
#pragma GCC unroll 4
        for (int r = 0; r < NR; ++r) a = _mm_add_pd(a, _mm_mul_pd(d, _mm_loadu_pd(w[r] + k)));
        _mm_storeu_pd(acc + k, a);
    }
#endif
    for (; k < n; ++k) {
        double a = acc[k];
        for (int r = 0; r < NR; ++r) a += ds[k] * w[r][k];
        acc[k] = a;
    }
}

}  // namespace

// Adds dsig weighted by the wpi row of every ion except the one in slot skip; skip = 0 matches no
// ion, since slots start at 1. Rows are buffered and sent four at a time, so ten ions give two
// passes of four and a last pass of two.
void add_dsig_all(const State& st, double* acc, int skip) {
    // Four ions per pass over the elements.
    const rec::conf& cf = st.conf;
    const int n = st.patch.npatch;
    const double* ds = st.bufer.dsig.data();
    const double* rows[4];
    int nr = 0;
    for (int t = 1; t <= st.spec.nspec; ++t) {
        for (int l = 1; l <= cf.N(t); ++l) {
            const int q = cf.islot(t, l);
            if (q == skip) continue;
            rows[nr++] = st.patch.wpi.at(q);
            if (nr == 4) {
                add_dsig_rows<4>(acc, ds, rows, n);
                nr = 0;
            }
        }
    }
    // The leftover one to three rows; with none left, nothing more is added.
    switch (nr) {
        case 1: add_dsig_rows<1>(acc, ds, rows, n); break;
        case 2: add_dsig_rows<2>(acc, ds, rows, n); break;
        case 3: add_dsig_rows<3>(acc, ds, rows, n); break;
        default: break;
    }
}

// The change in the other ions' terms. Without region 3 no element is masked, so the dsig form
// serves every ion; with it, each ion's own flags lpi mask elements, so add_diff runs per ion with
// that mask.
void add_others(const State& st, double* acc, int skip) {
    if (!st.reg3.regio3) {
        add_dsig_all(st, acc, skip);
        return;
    }
    const rec::conf& cf = st.conf;
    for (int t = 1; t <= st.spec.nspec; ++t) {
        for (int l = 1; l <= cf.N(t); ++l) {
            const int q = cf.islot(t, l);
            if (q == skip) continue;
            add_diff(st, acc, st.patch.wpi.at(q), st.patch.lpi.at(q));
        }
    }
}

}  // namespace detail

using namespace detail;

namespace {

// Trial update of the right-hand side for the ion in slot p of species s
// moving to (x, y, z) with permittivity e: distances rnp(s, .), patch
// weights wnp(s, .), flags lnp(1, .), drhs, then the solve. The loop runs
// over the element index i = k-1 of 0-based spans of the element tables and
// of the rows.
void induced_move(State& st, int s, int p, double x, double y, double z, double e) {
    rec::patch& pt = st.patch;
    rec::bufer& bf = st.bufer;
    const rec::conf& cf = st.conf;
    const double pi = st.const_.pi;
    const double qs = st.spec.qs(s);
    const double rb = st.spec.rborn(s);
    const double ep = st.spec.epsi(p);
    const double xp = cf.x(p), yp = cf.y(p), zp = cf.z(p);
    // Must come before drhs is used, because solve_trial builds rhs from rhsold.
    save_induced(st);
    const ElementSpans el(pt);
    const bool* zone3 = st.reg3.l3reg.data();
    double* drhs = bf.drhs.data();
    double* rn = bf.rnp.at(s);
    bool* ln = bf.lnp.at(1);
    const double* dold = pt.dpi.at(p);
    const bool* lold = pt.lpi.at(p);
    for (int i = 0; i < pt.npatch; ++i) {
        const double w = dist3(el.xc[i], el.yc[i], el.zc[i], x, y, z);
        rn[i] = w;
        // In region-3 elements an ion nearer than its radius rborn gives no source: ln marks this
        // at the new position, lold at the old, and a masked side contributes 0.
        if (zone3[i]) {
            ln[i] = w < rb;
            const double a = ln[i] ? 0.0 : -source_term(el, pi, i, qs, e, x, y, z, w);
            const double b = lold[i] ? 0.0 : source_term(el, pi, i, qs, ep, xp, yp, zp, dold[i]);
            drhs[i] = a + b;
        } else {
            ln[i] = lold[i];
            drhs[i] = -source_term(el, pi, i, qs, e, x, y, z, w) + source_term(el, pi, i, qs, ep, xp, yp, zp, dold[i]);
        }
    }
    // The weights wnp(s, .) come from the areas, the charge and the new distances just stored in
    // rnp(s, .).
    patch_weights(pt.area.data(), qs, rn, bf.wnp.at(s), pt.npatch);
    solve_trial(st);
}

// Trial update for a new ion of species s at trial member 1.
void induced_insert1(State& st, int s) {
    rec::patch& pt = st.patch;
    rec::bufer& bf = st.bufer;
    const rec::gc& g = st.gc;
    const double pi = st.const_.pi;
    const double qs = st.spec.qs(s);
    const double rb = st.spec.rborn(s);
    const double x = g.xnew(1), y = g.ynew(1), z = g.znew(1), e = g.epsnew(1);
    save_induced(st);
    const ElementSpans el(pt);
    const bool* zone3 = st.reg3.l3reg.data();
    double* drhs = bf.drhs.data();
    double* rn = bf.rnp.at(1);
    bool* ln = bf.lnp.at(1);
    for (int i = 0; i < pt.npatch; ++i) {
        // Zeroed first, so an element masked at the insertion point adds nothing to rhs.
        drhs[i] = 0.0;
        const double w = dist3(el.xc[i], el.yc[i], el.zc[i], x, y, z);
        rn[i] = w;
        if (zone3[i] && w < rb) {
            ln[i] = true;
        } else {
            ln[i] = false;
            drhs[i] = -source_term(el, pi, i, qs, e, x, y, z, w);
        }
    }
    patch_weights(pt.area.data(), qs, rn, bf.wnp.at(1), pt.npatch);
    solve_trial(st);
}

// Trial update for the deletion of the ion in slot p of species s, whose
// position and permittivity stand in trial member 1.
void induced_delete1(State& st, int s, int p) {
    rec::patch& pt = st.patch;
    rec::bufer& bf = st.bufer;
    const rec::gc& g = st.gc;
    const double pi = st.const_.pi;
    const double qs = st.spec.qs(s);
    const double x = g.xnew(1), y = g.ynew(1), z = g.znew(1), e = g.epsnew(1);
    save_induced(st);
    const ElementSpans el(pt);
    const bool* zone3 = st.reg3.l3reg.data();
    double* drhs = bf.drhs.data();
    const double* d = pt.dpi.at(p);
    const bool* l = pt.lpi.at(p);
    // Deleting brings back the old source with a positive sign, using the stored distances dpi(p),
    // except at region-3 elements where the ion was masked.
    for (int i = 0; i < pt.npatch; ++i)
        drhs[i] = (zone3[i] && l[i]) ? 0.0 : source_term(el, pi, i, qs, e, x, y, z, d[i]);
    solve_trial(st);
}

}  // namespace

// The callback runs for each other ion found from the new position: it stores the new distance in
// rni(s, q) and adds the new pair term minus the old one, which uses the stored distance rij(p,
// q).
EnergyChange ergi(State& st, int s, int j, double x, double y, double z, double e) {
    EnergyChange r;
    const rec::conf& cf = st.conf;
    const rec::spec& sp = st.spec;
    const int p = cf.islot(s, j);
    const double ep = sp.epsi(p);
    const double qs = sp.qs(s);
    auto& rni = st.bufer.rni;
    const bool free = scan_new_position(st, s, p, x, y, z, [&](int t, int q, double d) {
        rni(s, q) = d;
        const double qt = sp.qs(t);
        const double eq = sp.epsi(q);
        r.dUc += pair_term(qs, qt, e, eq, d) - pair_term(qs, qt, eq, ep, cf.rij(p, q));
    });
    // On overlap, or when the dielectric is homogeneous (lhomo), dUi is 0 and no induced update
    // runs; iover is set only on overlap.
    if (!free || st.reg3.lhomo) {
        r.iover = !free;
        r.dUi = 0.0;
        return r;
    }
    induced_move(st, s, p, x, y, z, e);

    const int np = st.patch.npatch;
    const bool r3 = st.reg3.regio3;
    double* acc = clear_acc(st);
    // New own term minus old own term, plus the others' change; masks apply only when regio3 is
    // set.
    add_new(st, acc, st.bufer.wnp.at(s), r3 ? st.bufer.lnp.at(1) : nullptr);
    sub_old(st, acc, st.patch.wpi.at(p), r3 ? st.patch.lpi.at(p) : nullptr);
    add_others(st, acc, p);
    // The Born term depends on both the new and the old permittivity.
    r.dUi = sum_acc(acc, np) + born_term(qs, sp.rborn(s), e, ep);
    return r;
}

EnergyChange encre1(State& st, int s) {
    EnergyChange r;
    const rec::spec& sp = st.spec;
    const rec::gc& g = st.gc;
    const double x = g.xnew(1), y = g.ynew(1), z = g.znew(1), e = g.epsnew(1);
    const double qs = sp.qs(s);
    auto& rni = st.bufer.rni;
    // Slot 0 stands for no own slot; distances go to row 1 of rni, matching trial member 1.
    const bool free = scan_new_position(st, s, 0, x, y, z, [&](int t, int q, double d) {
        rni(1, q) = d;
        r.dUc += pair_term(qs, sp.qs(t), sp.epsi(q), e, d);
    });
    if (!free || st.reg3.lhomo) {
        r.iover = !free;
        r.dUi = 0.0;
        return r;
    }
    induced_insert1(st, s);

    const int np = st.patch.npatch;
    const bool r3 = st.reg3.regio3;
    double* acc = clear_acc(st);
    // Skip 0 matches no ion, so every present ion's change is counted.
    add_others(st, acc, 0);
    add_new(st, acc, st.bufer.wnp.at(1), r3 ? st.bufer.lnp.at(1) : nullptr);
    // The Born term of a new ion is taken against epsw.
    r.dUi = sum_acc(acc, np) + born_term(qs, sp.rborn(s), e, st.geom.epsw);
    return r;
}

// No overlap test is made; each remaining ion's pair term is removed using the stored distance
// rij(p, q) and the permittivity in trial member 1.
EnergyChange endst1(State& st, int s, int j) {
    EnergyChange r;
    const rec::conf& cf = st.conf;
    const rec::spec& sp = st.spec;
    const int p = cf.islot(s, j);
    const double ep = st.gc.epsnew(1);
    const double qs = sp.qs(s);
    for (int t = 1; t <= sp.nspec; ++t) {
        const double qt = sp.qs(t);
        for (int l = 1; l <= cf.N(t); ++l) {
            const int q = cf.islot(t, l);
            if (q == p) continue;
            r.dUc -= pair_term(qs, qt, sp.epsi(q), ep, cf.rij(p, q));
        }
    }
    // With lhomo, dUi stays 0 and sig is left untouched.
    if (st.reg3.lhomo) return r;
    induced_delete1(st, s, p);

    const int np = st.patch.npatch;
    const bool r3 = st.reg3.regio3;
    double* acc = clear_acc(st);
    sub_old(st, acc, st.patch.wpi.at(p), r3 ? st.patch.lpi.at(p) : nullptr);
    add_others(st, acc, p);
    // The ion's Born term leaves with it, so it is subtracted.
    r.dUi = sum_acc(acc, np) - born_term(qs, sp.rborn(s), ep, st.geom.epsw);
    return r;
}

// Does nothing unless lpol is set; otherwise sig and rhs keep their trial values.
void restore_induced(State& st) {
    if (!st.reg3.lpol) return;
    const int n = st.patch.npatch;
    double* sig = st.patch.sig.data();
    double* rhs = st.patch.rhs.data();
    const double* so = st.bufer.sigold.data();
    const double* ro = st.bufer.rhsold.data();
    for (int k = 0; k < n; ++k) {
        sig[k] = so[k];
        rhs[k] = ro[k];
    }
}

// ---- Not called by the run.

void calch(State& st, int s, int j, double x, double y, double z, double e) {
    // Runs only the right-hand side update and solve of a displacement, for the ion at list
    // position j.
    induced_move(st, s, st.conf.islot(s, j), x, y, z, e);
}

// Runs only the update and solve of a one-ion insertion from trial member 1.
void chcre1(State& st, int s) { induced_insert1(st, s); }

// Runs only the update and solve of a one-ion deletion, for the ion at list position j.
void chdst1(State& st, int s, int j) { induced_delete1(st, s, st.conf.islot(s, j)); }

}  // namespace chan
