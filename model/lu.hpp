// LU decomposition and substitution for the boundary-element system.
//
// The factors come from ludcmp (Crout's method with implicit partial
// pivoting) on a square row-major matrix; pack_lu stores them in the packed
// walk order of LuFactors, and lubksb solves with them by forward and back
// substitution. The products of one row are summed in eight interleaved
// partial sums (lane = column mod 8), combined pairwise at the end, so a
// solve gives the same bits on every x86-64 machine.
#pragma once

#include "model/records.hpp"

namespace chan {

// Solves a x = b in place. indx[0..n-1] holds the interchanges indx(1..n)
// (1-based row numbers); b[0..n-1] holds b(1..n). The forward pass starts its
// sums at the first non-zero entry of the permuted right-hand side.
void lubksb(const LuFactors& a, int n, const i32* indx, double* b);

// Solves for nrhs right-hand sides in one pass over the factors; b[r] points
// to b_r(1). Each solution equals the one lubksb gives for it alone.
void lubksb_multi(const LuFactors& a, int n, const i32* indx, double* const* b, int nrhs);

// ---- Not called by the run, which reads the factors from dat/amx.dat: the
// factorisation of a matrix and its packing, for tests and benchmark tables.

// Replaces the n x n matrix a (row-major, leading dimension lda, a(i,j) at
// a[(i-1)*lda + (j-1)]) by its LU factors; indx[0..n-1] receives the
// interchanges and d the parity (+1 or -1). Stops the run with "singular
// matrix in ludcmp" when a row is all zeros.
void ludcmp(double* a, int lda, int n, i32* indx, double& d);

// Copies the factors of a row-major matrix into the packed storage.
void pack_lu(const double* a, int lda, int n, LuFactors& out);

}  // namespace chan
