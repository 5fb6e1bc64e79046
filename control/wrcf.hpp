// The configuration file conf/c.<run tag>.
#pragma once

#include "model/records.hpp"

namespace chan {

void wrcf(State& st, int ib);

}  // namespace chan
