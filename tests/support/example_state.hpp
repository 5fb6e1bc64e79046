// A State filled as the input stage's first twelve steps leave it for the
// example in examples/channel/in (four species: a structural oxygen, Cl, Na
// and Ca in a homogeneous dielectric), for tests of the later steps.
#pragma once

#include "input/readin.hpp"
#include "model/records.hpp"
#include "support/text.hpp"

namespace testsupport {

// The example's state after steps 1..12. Members only later steps set (the
// start configuration, grids, Widom slabs) stay zero.
void example_channel(chan::State& st, chan::InputLocals& loc);

// Derived geometry of step 8 from zl(1), rvest, rl(1), rl(4), rcurv (zl(4) and
// rl(5) as given).
void derive_cell(chan::State& st);

// Averaging regions of step 9 for the free species.
void derive_averaging_regions(chan::State& st);

// Pair tables dd, dd2 of step 11.
void derive_pair_tables(chan::State& st);

}  // namespace testsupport
