// The steps of a save that write the result files under res/ besides the
// summary file, and the save-history slots they derive. Called by saves in
// the order of a save; each file is created, written and closed in its step.
#pragma once

#include <string>
#include <string_view>

#include "model/records.hpp"
#include "textio/io.hpp"

namespace chan {

// Fixed-width name pieces of file names and tables are written as stored.
using textio::piece;

// Accepted over attempted; 0 when nothing was attempted.
inline double ratio(double accepted, double attempted) { return attempted != 0.0 ? accepted / attempted : 0.0; }

// Closes a result file of a save (res/ or wid/) and puts it in place. The
// first file of the run that holds a value that is not finite (an average
// that overflowed, as at very low temperatures) is named on standard error
// in a warning, with `what`, the quantity of the file; the run goes on and
// the file keeps what was written. Later files and saves warn no more.
void close_result(State& st, textio::OutFile& f, std::string_view what);

// Names of the result files, each as its writer below opens it: the (z,r)
// map k (a species, or k = nspec+1 the charge map) of map_count maps, the
// z-profile of species k, the pair distribution of species a around b, the
// history of region name k of cation i, the history m = 5 or 6 of cation i,
// the occupancy and the induced-charge files.
int map_count(const State& st);
std::string map_name(const State& st, int k);
std::string profile_name(const State& st, int k);
std::string rdf_name(const State& st, int a, int b);
std::string average_name(const State& st, int k, int i);
std::string recip_name(const State& st, int m, int i);
std::string occupancy_name(const State& st);
std::string induced_name(const State& st);

// The Widom files: the pass count, the slab geometry (shared by every run
// number), and the file of quantity `kind` (0..kWidomCellFiles-1: real-ion
// concentration, the two Boltzmann factors, self energy, non-overlap,
// the two mean potentials) of Widom region k and free species s.
constexpr int kWidomCellFiles = 7;
constexpr const char* kWidomGeometryFile = "wid/bgeom.dat";
std::string widom_count_name(const State& st);
std::string widom_cell_name(const State& st, int kind, int k, int s);

void write_maps(State& st);              // res/gin-<ion>.<tag>, and res/gin-ch.<tag>
void write_profiles(State& st);          // res/gz-<ion>.<tag>; fills CZ
void write_rdf(State& st);               // res/rdf-<ion>-<ion>.<tag>
void write_running_averages(State& st);  // res/a<region>-<ion>.<tag>
void history_slots(State& st);           // runav slots 5 and 6 of the current save
void write_recip_histories(State& st);   // res/g<region>-<ion>.<tag>
void write_occupancy(State& st);         // res/occ.<tag>
void write_induced_charges(State& st);   // res/h.<tag>

}  // namespace chan
