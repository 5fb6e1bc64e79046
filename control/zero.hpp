// Clearing of the accumulators and move counters before equilibration and
// again before production.
#pragma once

#include "model/records.hpp"

namespace chan {

void zero(State& st);

}  // namespace chan
