// A State filled as the model part of the input stage (readin_model) leaves
// it for the example in examples/channel/in (four species: a structural
// oxygen, Cl, Na and Ca in a homogeneous dielectric), for tests of the rest
// of the stage.
#pragma once

#include "input/readin.hpp"
#include "model/records.hpp"
#include "support/text.hpp"

namespace testsupport {

// The example's state after readin_model. Members only the rest of the
// stage sets (the start configuration, grids, Widom slabs) stay zero.
void example_channel(chan::State& st, chan::InputLocals& loc);

// The derived cell geometry of derive_geometry from zl(1), rvest, rl(1),
// rl(4), rcurv (zl(4) and rl(5) as given).
void derive_cell(chan::State& st);

// Averaging regions of derive_regions for the free species.
void derive_averaging_regions(chan::State& st);

// Pair tables dd, dd2 of derive_species_tables.
void derive_pair_tables(chan::State& st);

}  // namespace testsupport
