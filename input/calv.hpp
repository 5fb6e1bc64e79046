// Bin volumes of the (z,r) map and of the z-profile bins; writes dat/vjz.dat.
#pragma once

#include "model/records.hpp"

namespace chan {

void calv(State& st);

}  // namespace chan
