// Start configuration: random placement or the configuration file conf/c0.
#pragma once

#include "model/records.hpp"

namespace chan {

// Restarts allowed before the random placement is given up. A round that
// fails has made a million trials since its start. A configuration that is
// merely jammed by an unlucky early placement (a tight structural window, a
// crowded filter) may need tens of fresh rounds, each a fraction of a
// second; a species that cannot fit at all (ions larger than their zone,
// more ions than the zone holds) stops the run instead of spinning forever,
// after a thousand rounds: half a minute when few ions are placed before it,
// minutes when hundreds are (every trial is tested against them).
constexpr int kMaxRestarts = 1000;

// Places every ion at random with wall and hard-core rejection; a round of a
// million trials that fails starts the placement again, at most max_restarts
// times.
void initc(State& st, int max_restarts = kMaxRestarts);

// Reads conf/c0 into the particle store.
void read_c0(State& st);

}  // namespace chan
