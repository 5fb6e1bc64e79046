// Consistency of the particle store, the region lists and the boundary-
// element tables, checked from scratch.
#pragma once

#include <string>

#include "model/records.hpp"

namespace testsupport {

// An empty string when the store is consistent; otherwise the first problem
// found: species lists and their inverse, slot ranges, ntot, pair distances
// against the positions, overlaps, region lists against the heights, and
// (with induced charges) element distances, exclusion flags and the induced
// charges against a right-hand side rebuilt from the positions.
std::string check_store(const chan::State& st);

// Total energy of the configuration (kT) from the energy model, every term
// computed afresh.
double total_energy(const chan::State& st);

}  // namespace testsupport
