// Start configuration: random placement or the configuration file conf/c0.
#pragma once

#include "model/records.hpp"

namespace chan {

// Places every ion at random with wall and hard-core rejection.
void initc(State& st);

// Reads conf/c0 into the particle store.
void read_c0(State& st);

}  // namespace chan
