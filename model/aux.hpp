// Routines beside the run: bulk excess chemical potentials of a primitive-
// model electrolyte (msa), per-bin sums (calcom) and a bilinear table lookup
// (intves).
#pragma once

#include "model/records.hpp"

namespace chan {

// c, mu, sigma, z: arrays of n values (c[0] the first species); sigma in A is
// converted to metres and back.
void msa(const double* c, double& xkappa, double& gamma, double* mu, int n, double* sigma, const double* z,
         double T, double epsr);

void calcom(State& st, int ibin, int ispec, double a, double b, bool flag);

double intves(const State& st, double x, double y, int ispec);

}  // namespace chan
