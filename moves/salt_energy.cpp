// Energy changes of inserting and deleting a whole salt group (the cation
// and its anions), and their induced-charge updates alone.
#include <cmath>

#include "model/induced.hpp"
#include "moves/energy.hpp"
#include "moves/energy_detail.hpp"

namespace chan {

using namespace detail;

namespace {

// Slot of member m of a deletion of salt v.
int member_slot(const State& st, int v, int m) { return st.conf.islot(st.gc.isg(v, m - 1), st.gc.idel(m)); }

// Trial update of the right-hand side for the n members of salt v standing
// in trial rows 1..n, then the solve (over the element index i = k-1 of
// 0-based spans of the element tables and of the rows). An insertion takes each member's
// distances afresh into rnp(m, .) with their patch weights in wnp(m, .),
// sets its flags lnp(m, .) and subtracts
// its source terms; a deletion (members at list positions idel(1..n)) takes
// the stored distances and adds them back. A member at exactly its Born
// radius from a zone-3 element gives no source term there, while the flag
// of an inserted member stays clear.
void induced_group(State& st, int v, bool insert) {
    rec::patch& pt = st.patch;
    rec::bufer& bf = st.bufer;
    const rec::gc& g = st.gc;
    const double pi = st.const_.pi;
    const int n = g.nzs(v) + 1;
    save_induced(st);
    const ElementSpans el(pt);
    const bool* zone3 = st.reg3.l3reg.data();
    double* drhs = bf.drhs.data();
    for (int i = 0; i < pt.npatch; ++i) drhs[i] = 0.0;
    for (int m = 1; m <= n; ++m) {
        const int s = g.isg(v, m - 1);
        const double qs = st.spec.qs(s);
        const double rb = st.spec.rborn(s);
        const double x = g.xnew(m), y = g.ynew(m), z = g.znew(m), e = g.epsnew(m);
        double* rn = bf.rnp.at(m);
        bool* ln = bf.lnp.at(m);
        const double* stored = insert ? nullptr : pt.dpi.at(member_slot(st, v, m));
        for (int i = 0; i < pt.npatch; ++i) {
            double d;
            if (insert) {
                d = dist3(el.xc[i], el.yc[i], el.zc[i], x, y, z);
                rn[i] = d;
                ln[i] = zone3[i] && d < rb;
            } else {
                d = stored[i];
            }
            if (zone3[i] && d <= rb) continue;
            const double t = source_term(el, pi, i, qs, e, x, y, z, d);
            drhs[i] = insert ? drhs[i] - t : drhs[i] + t;
        }
        if (insert) patch_weights(pt.area.data(), qs, rn, bf.wnp.at(m), pt.npatch);
    }
    solve_trial(st);
}

}  // namespace

EnergyChange encrea(State& st, int v) {
    EnergyChange r;
    const rec::conf& cf = st.conf;
    const rec::spec& sp = st.spec;
    rec::gc& g = st.gc;
    const int n = g.nzs(v) + 1;

    for (int i = 1; i <= n - 1; ++i) {
        const int si = g.isg(v, i - 1);
        for (int l = i + 1; l <= n; ++l) {
            const int sl = g.isg(v, l - 1);
            const double d2 = dist2(g.xnew(i), g.ynew(i), g.znew(i), g.xnew(l), g.ynew(l), g.znew(l));
            if (sp.dd2(si, sl) > d2) {
                r.iover = true;
                return r;
            }
            const double d = std::sqrt(d2);
            g.dgrp(i, l) = d;
            g.dgrp(l, i) = d;
            r.dUc += pair_term(sp.qs(si), sp.qs(sl), g.epsnew(i), g.epsnew(l), d);
        }
    }
    for (int m = 1; m <= n; ++m) {
        const int sm = g.isg(v, m - 1);
        const double em = g.epsnew(m);
        auto& rni = st.bufer.rni;
        const bool free = scan_new_position(st, sm, 0, g.xnew(m), g.ynew(m), g.znew(m), [&](int t, int q, double d) {
            rni(m, q) = d;
            r.dUc += pair_term(sp.qs(sm), sp.qs(t), em, sp.epsi(q), d);
        });
        if (!free) {
            r.iover = true;
            return r;
        }
    }
    if (st.reg3.lhomo) return r;
    induced_group(st, v, true);

    const int np = st.patch.npatch;
    const bool r3 = st.reg3.regio3;
    double* acc = clear_acc(st);
    if (r3) {
        for (int t = 1; t <= sp.nspec; ++t) {
            for (int j = 1; j <= cf.N(t); ++j) {
                const int q = cf.islot(t, j);
                add_dsig(st, acc, st.patch.wpi.at(q), st.patch.lpi.at(q));
            }
        }
    } else {
        add_dsig_all(st, acc, 0);
    }
    for (int m = 1; m <= n; ++m)
        add_new(st, acc, st.bufer.wnp.at(m), r3 ? st.bufer.lnp.at(m) : nullptr);
    r.dUi = sum_acc(acc, np);
    for (int m = 1; m <= n; ++m) {
        const int sm = g.isg(v, m - 1);
        r.dUi += born_term(sp.qs(sm), sp.rborn(sm), g.epsnew(m), st.geom.epsw);
    }
    return r;
}

EnergyChange endest(State& st, int v) {
    EnergyChange r;
    const rec::conf& cf = st.conf;
    const rec::spec& sp = st.spec;
    const rec::gc& g = st.gc;
    const int n = g.nzs(v) + 1;
    int slot[kMaxGroup + 1];
    for (int m = 1; m <= n; ++m) slot[m] = member_slot(st, v, m);

    for (int m = 1; m <= n; ++m) {
        const double qm = sp.qs(g.isg(v, m - 1));
        const double em = g.epsnew(m);
        for (int t = 1; t <= sp.nspec; ++t) {
            const double qt = sp.qs(t);
            for (int j = 1; j <= cf.N(t); ++j) {
                const int q = cf.islot(t, j);
                if (q == slot[m]) continue;
                r.dUc -= pair_term(qm, qt, em, sp.epsi(q), cf.rij(slot[m], q));
            }
        }
    }
    // Each pair within the group was subtracted from both sides.
    for (int m = 1; m <= n - 1; ++m) {
        for (int l = m + 1; l <= n; ++l) {
            r.dUc += pair_term(sp.qs(g.isg(v, m - 1)), sp.qs(g.isg(v, l - 1)), g.epsnew(m), g.epsnew(l),
                               cf.rij(slot[m], slot[l]));
        }
    }
    if (st.reg3.lhomo) return r;
    induced_group(st, v, false);

    const int np = st.patch.npatch;
    const bool r3 = st.reg3.regio3;
    double* acc = clear_acc(st);
    for (int t = 1; t <= sp.nspec; ++t) {
        for (int j = 1; j <= cf.N(t); ++j) {
            const int q = cf.islot(t, j);
            bool member = false;
            for (int m = 1; m <= n; ++m) member = member || q == slot[m];
            const bool* excl = r3 ? st.patch.lpi.at(q) : nullptr;
            if (member)
                sub_old(st, acc, st.patch.wpi.at(q), excl);
            else
                add_dsig(st, acc, st.patch.wpi.at(q), excl);
        }
    }
    double born = 0.0;
    for (int m = 1; m <= n; ++m) {
        const int sm = g.isg(v, m - 1);
        born += born_term(sp.qs(sm), sp.rborn(sm), g.epsnew(m), st.geom.epsw);
    }
    r.dUi = sum_acc(acc, np) - born;
    return r;
}

// ---- Not called by the run.

void chcrea(State& st, int v) { induced_group(st, v, true); }

void chdest(State& st, int v) { induced_group(st, v, false); }

}  // namespace chan
