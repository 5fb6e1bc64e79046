// Boundary-element set-up: the seven dat/ tables, the pair distances of the
// start configuration with the overlap stop, the ion-element distances and
// exclusion flags, and the first induced charges.
#pragma once

#include "model/records.hpp"

namespace chan {

// Reads the boundary-element tables (when induced charges are maintained),
// then does what lookup_distances does.
void lookup(State& st);

// The part of lookup after the tables: rij of the listed ions (stopping on
// an overlap) and, when induced charges are maintained, dpi with the patch
// weights wpi, lpi, the first rhs and its solution sig.
void lookup_distances(State& st);

}  // namespace chan
