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

void write_maps(State& st);              // res/gin-<ion>.<tag>, and res/gin-ch.<tag>
void write_profiles(State& st);          // res/gz-<ion>.<tag>; fills CZ
void write_rdf(State& st);               // res/rdf-<ion>-<ion>.<tag>
void write_running_averages(State& st);  // res/a<region>-<ion>.<tag>
void history_slots(State& st);           // runav slots 5 and 6 of the current save
void write_recip_histories(State& st);   // res/g<region>-<ion>.<tag>
void write_occupancy(State& st);         // res/occ.<tag>
void write_induced_charges(State& st);   // res/h.<tag>

}  // namespace chan
