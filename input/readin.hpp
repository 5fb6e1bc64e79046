// The input stage: constants, run number and seed, the four input files,
// derived model tables, the start configuration, the boundary elements, the
// region lists, jump zones, grids, bin volumes and Widom slabs.
#pragma once

#include "input/startconf.hpp"
#include "model/records.hpp"

namespace chan {

// Values the input stage reads or derives for its own later steps; they are
// not record members.
struct InputLocals {
    i32 nimax = 0;       // largest ion count of the species file
    double ctrg = 0.0;   // sum of the salt concentrations, mol/L
    double dzg0 = 0.0;   // target z-bin width, A
    bool lrest = false;  // start from conf/c0
    double T = 0.0;      // temperature, K
    bool lchem = false;  // excess chemical potentials from in/in-chempots.dat
    double zcell = 0.0;  // cell half-length when lrcell is false, A
    bool lrcell = false; // cell radius from ncell
    i32 ncell = 0;
    double ccl = 0.0;    // bulk anion concentration, mol/L
    double beta = 0.0;   // 1/(kB T), 1/J
    double Q = 0.0;      // net charge of the species file, e
    i32 nchg = 0;        // anion count of the net-charge fix (the nearest 32-bit count
                         // when a start from conf/c0 leaves it beyond)
};

// The whole stage: readin_model, then echo_parameters, start_configuration,
// clear_region_counts, the boundary elements (lookup, input/lookup.hpp),
// fill_region_lists, jump_zones, grids and widom_slabs, in that order.
// max_restarts bounds the random placement of the start configuration: the
// run keeps the default; the fuzz harness gives up sooner.
void readin(State& st, int max_restarts = kMaxRestarts);

// The model part of the stage: the constants, the run number and seed, the
// species, simulation, geometry and chemical-potential files, and the model
// tables derived from them, by the routines below in their order.
void readin_model(State& st, InputLocals& loc);

void input_constants(State& st);                           // pi, 2 pi, volume per ion at 1 mol/L
void input_run_number(State& st);                          // run number, seed and run tag
void run_tag(i32 n, Text<3>& crun);                        // tag of run n
void read_species(State& st, InputLocals& loc);            // in/in-ions.dat
void read_simulation(State& st, InputLocals& loc);         // in/in-simulation.dat
void read_geometry(State& st, InputLocals& loc);           // in/in-geometry.dat
void salt_makeup(State& st);                               // the members of each salt group
void chemical_potentials(State& st, InputLocals& loc);     // excess and full chemical potentials
void check_derivable(const State& st, const InputLocals& loc);  // refusals of the derived tables, decided
                                                           // before dat/chemp-eq.dat is written
void write_chemical_potentials(const State& st);           // dat/chemp-eq.dat and the log lines
void derive_geometry(State& st, InputLocals& loc);         // cell geometry, dielectric switches
void derive_regions(State& st);                            // insertion and averaging regions, volumes
void derive_bulk_and_charge_scale(State& st, InputLocals& loc);  // bulk slabs, charge scale q*
void derive_species_tables(State& st, InputLocals& loc);   // displacement list, scaled charges, pair
                                                           // tables, selection tables
void net_charge_check(State& st, InputLocals& loc);        // anion count that makes the cell neutral
void warn_charged_cell(const State& st, const InputLocals& loc);  // a warning when the counts of a
                                                           // random start stay charged

// The dielectric zones that the permittivities of the channel zone (epsch),
// the vestibule zone (epsv) and the solvent (epsw) make: none (all alike),
// zone 3 alone, zones 3 and 4, or a combination the model does not allow
// (channel and vestibule alike while the vestibule differs from the
// solvent, or a difference of exactly 1e-5).
enum class Zones { none, zone3, zones34, forbidden };
Zones dielectric_zones(double epsch, double epsv, double epsw);

// Selection table of kSelect entries from the weights w[0..n-1] of items
// first..first+n-1 (the values stored in the table); the weights are
// normalised in place. The weights must be 0 or more with a positive sum.
void selection_table(double* w, int n, i32* table, i32 first = 1);

// The rest of the stage after readin_model, in the order readin calls them.
void echo_parameters(State& st, const InputLocals& loc);      // the parameter echo of the log
void start_configuration(State& st, const InputLocals& loc,
                         int max_restarts = kMaxRestarts);  // initc, or read_c0 on a restart
void clear_region_counts(State& st);                          // ninreg of every region to 0
void fill_region_lists(State& st);                            // region lists from the heights
void jump_zones(State& st);                                   // channel and bath zones of the jumps
void grids(State& st, const InputLocals& loc);                // z-bins, (z,r) grid, rdf bins, calv
void widom_slabs(State& st);                                  // Widom slabs, slices and rings

// The tables the input stage writes: the chemical potentials of the bath and
// the z-bins of every species.
constexpr const char* kChempEqFile = "dat/chemp-eq.dat";
constexpr const char* kVjzFile = "dat/vjz.dat";

}  // namespace chan
