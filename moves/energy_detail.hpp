// Steps shared by the one-ion and the salt-group energy changes.
#pragma once

#include "model/records.hpp"

namespace chan::detail {

// The element accumulators A_k (element k at index k-1), set to zero, and
// their sum over the elements in order.
double* clear_acc(int npatch);
double sum_acc(int npatch);

// sigold, rhsold := sig, rhs.
void save_induced(State& st);

// rhs := rhsold + drhs, sig := rhs solved in place, dsig := sig - sigold.
void solve_trial(State& st);

// Patch terms of one ion at the element distances d[0..npatch-1], added to
// acc element by element; elements where excl[k] is set are skipped (excl
// may be null: no element is skipped).
//   add_new:  + sig(k)*W
//   sub_old:  - sigold(k)*W
//   add_diff: + (sig(k)*W - sigold(k)*W)
//   add_dsig: + dsig(k)*W
void add_new(const State& st, double* acc, double qs, const double* d, const bool* excl);
void sub_old(const State& st, double* acc, double qs, const double* d, const bool* excl);
void add_diff(const State& st, double* acc, double qs, const double* d, const bool* excl);
void add_dsig(const State& st, double* acc, double qs, const double* d, const bool* excl);

}  // namespace chan::detail
