// Steps shared by the one-ion and the salt-group energy changes.
#pragma once

#include <cmath>

#include "model/induced.hpp"
#include "model/records.hpp"

namespace chan::detail {

// Tests a new position (x, y, z) of an ion of species s against every listed
// ion (species in order, each list in order) except slot skip: returns false
// at the first overlap (squared distance below dd2), otherwise calls
// f(t, q, d) for each ion of species t in slot q at distance d.
template <class F>
bool scan_new_position(const State& st, int s, int skip, double x, double y, double z, F&& f) {
    const rec::conf& cf = st.conf;
    for (int t = 1; t <= st.spec.nspec; ++t) {
        for (int l = 1; l <= cf.N(t); ++l) {
            const int q = cf.islot(t, l);
            if (q == skip) continue;
            const double d2 = dist2(x, y, z, cf.x(q), cf.y(q), cf.z(q));
            if (d2 < st.spec.dd2(s, t)) return false;
            f(t, q, std::sqrt(d2));
        }
    }
    return true;
}

// Patch terms of every listed ion but slot skip (0: none) in a one-ion
// trial: + (sig*W - sigold*W) unless excluded when there is a zone 3,
// + dsig*W with no flag tested otherwise.
void add_others(const State& st, double* acc, int skip);

// + dsig(k)*W of every listed ion but slot skip (0: none), no flag tested.
void add_dsig_all(const State& st, double* acc, int skip);

// The element accumulators A_k of the state's energy work record (element k
// at index k-1), set to zero over the elements; and the sum of the
// accumulators acc over the elements in order.
double* clear_acc(State& st);
double sum_acc(const double* acc, int npatch);

// sigold, rhsold := sig, rhs.
void save_induced(State& st);

// rhs := rhsold + drhs, sig := rhs solved in place, dsig := sig - sigold.
void solve_trial(State& st);

// Patch terms of one ion with the patch weights w[0..npatch-1] (a row of
// wpi or wnp), added to acc element by element; elements where excl[k] is
// set are skipped (excl may be null: no element is skipped).
//   add_new:  + sig(k)*W
//   sub_old:  - sigold(k)*W
//   add_diff: + (sig(k)*W - sigold(k)*W)
//   add_dsig: + dsig(k)*W
void add_new(const State& st, double* acc, const double* w, const bool* excl);
void sub_old(const State& st, double* acc, const double* w, const bool* excl);
void add_diff(const State& st, double* acc, const double* w, const bool* excl);
void add_dsig(const State& st, double* acc, const double* w, const bool* excl);

}  // namespace chan::detail
