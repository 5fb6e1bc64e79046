// Boundary-element set-up: the seven dat/ tables, the pair distances of the
// start configuration with the overlap stop, the ion-element distances and
// exclusion flags, and the first induced charges.
#pragma once

#include "model/records.hpp"

namespace chan {

// Where the start configuration came from, for the message of an overlap:
// placed at random, or read from conf/c0.
enum class StartFrom { random, c0 };

// Reads the boundary-element tables (when induced charges are maintained),
// then does what lookup_distances does.
void lookup(State& st, StartFrom from = StartFrom::random);

// The part of lookup after the tables: rij of the listed ions (stopping on
// an overlap, with a message that names the two ions and `from`) and, when
// induced charges are maintained, dpi with the patch weights wpi, lpi, the
// first rhs and its solution sig.
void lookup_distances(State& st, StartFrom from = StartFrom::random);

}  // namespace chan
