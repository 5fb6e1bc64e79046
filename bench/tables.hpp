// Boundary-element tables of any size for benchmarks and memory checks.
//
// The elements are those of examples/channel-polar/dat (600 elements on the
// protein faces and the channel wall). A smaller set takes the first n of
// them; a larger one adds copies of the set turned about the channel axis,
// which keeps every copy on the same surfaces of revolution, with the areas
// scaled so that the total area stays that of the example. The factors are
// ludcmp's of a well-conditioned matrix with rows shuffled (so that the
// factorisation interchanges rows), written in the layout of dat/amx.dat.
#pragma once

#include <string>

namespace chanbench {

// Writes amx.dat, indx.dat, centers.dat, normal.dat, area.dat, 3regio.dat
// and deps.dat of n elements into the directory dat (which must exist).
// example_dat is the example's dat directory. Throws std::runtime_error on
// a failure.
void write_tables(const std::string& example_dat, const std::string& dat, int n);

// Lays out a working directory dir (created if missing) for a run of the
// example `example` under source_dir/examples: its in/ files, empty conf/,
// res/ and wid/, and dat/ holding either the example's own tables (npatch 0)
// or tables of npatch elements made by write_tables.
void make_workdir(const std::string& source_dir, const std::string& example, const std::string& dir, int npatch);

}  // namespace chanbench
