// Boundary-element set-up: the seven dat/ tables, the pair distances of the
// start configuration with the overlap stop, the ion-element distances and
// exclusion flags, and the first induced charges.
#pragma once

#include "model/records.hpp"

namespace chan {

void lookup(State& st);

}  // namespace chan
