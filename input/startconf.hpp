// Start configuration: random placement or the configuration file conf/c0.
#pragma once

#include <string>

#include "model/records.hpp"

namespace chan {

// Places every ion at random with wall and hard-core rejection.
void initc(State& st);

// Reads conf/c0 into the particle store.
void read_c0(State& st);

// Number of ions species s can hold in its slot range: 400 for every species
// but the last; the last owns the slots from 400*(nspec-1)+1 up to 6000, and
// at most 4000 list positions.
int slot_capacity(const State& st, int s);

// The two-character name of species s as text (characters of code 0, which an
// unset name holds, are left out).
std::string ion_label(const State& st, int s);

}  // namespace chan
