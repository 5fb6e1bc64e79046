// The oracles of the store and energy tests: the consistency of the
// particle store, the region lists and the boundary-element tables, and the
// energy of a configuration, each computed from scratch.
#pragma once

#include <string>
#include <vector>

#include "model/records.hpp"

namespace testsupport {

// An ion of a configuration: species, position and permittivity, and the
// slot that holds it (0 for an ion that is not in the store).
struct Ion {
    int s;
    double x, y, z, e;
    int p = 0;
};

// The ions of the store, species in order, each list in order.
std::vector<Ion> listed(const chan::State& st);

// Energy (kT) of a configuration from the energy model, every distance taken
// afresh: pair terms, induced charges solved from a right-hand side built
// term by term, patch terms (excluded pairs left out only with a zone 3),
// Born terms. rhs and sig are those of the induced charges (empty without
// induced charges).
struct Total {
    double pair = 0.0;
    double induced = 0.0;
    double born = 0.0;
    std::vector<double> rhs, sig;
};
Total total(const chan::State& st, const std::vector<Ion>& ion);

// Total energy of the store's configuration (kT).
double total_energy(const chan::State& st);

// An empty string when the store is consistent; otherwise the first problem
// found: species lists and their inverse, slot ranges, ntot, overlaps, pair
// distances equal to the distances of the positions, region lists against
// the heights, and (with induced charges) element distances equal to those
// of the positions with their patch weights and exclusion flags, and the
// induced charges against a right-hand side rebuilt from the positions.
std::string check_store(const chan::State& st);

}  // namespace testsupport
