// Routines beside the run, none of them called by it: bulk excess chemical
// potentials of a primitive-model electrolyte (msa), per-bin sums (calcom)
// and a bilinear table lookup (intves).
#pragma once

#include "model/records.hpp"

namespace chan {

// Excess chemical potentials mu (kT) of n <= 10 charged hard-sphere species
// at concentrations c (mol/L) with diameters sigma (A) and valences z, in a
// continuum of relative permittivity epsr at temperature T (K). Gives the
// Debye screening parameter xkappa and the MSA screening parameter gamma,
// both in 1/m. c[0] is the first species. sigma is converted to metres and
// back during the call. More than 10 species stop the run.
void msa(const double* c, double& xkappa, double& gamma, double* mu, int n, double* sigma, const double* z,
         double T, double epsr);

// Adds one sample (a, b, flag) to bin ibin (1..kCalcomBins) of species ispec
// (1..kMaxSpec) in the record np. An index outside the table stops the run.
void calcom(State& st, int ibin, int ispec, double a, double b, bool flag);

// Bilinear interpolation in the table of species ispec (1..kMaxSpec) of the
// record epsg at (x, y). A point whose cell lies outside the table of
// kTableNodes nodes in each direction stops the run.
double intves(const State& st, double x, double y, int ispec);

}  // namespace chan
