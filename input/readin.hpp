// The input stage: constants, run number and seed, the four input files,
// derived model tables, the start configuration, the boundary elements, the
// region lists, jump zones, grids, bin volumes and Widom slabs.
#pragma once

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
    i32 nchg = 0;
};

// The whole stage, steps 1 to 19 in order.
void readin(State& st);

// Steps 1 to 12 in order: constants, run number and seed, the species,
// simulation, geometry and chemical-potential files, and the derived model
// tables.
void readin_model(State& st, InputLocals& loc);

// The single steps 1 to 12.
void input_constants(State& st);                           // step 1
void input_run_number(State& st);                          // step 2
void run_tag(i32 n, Text<3>& crun);                        // tag of run n
void read_species(State& st, InputLocals& loc);            // step 3
void read_simulation(State& st, InputLocals& loc);         // step 4
void read_geometry(State& st, InputLocals& loc);           // step 5
void salt_makeup(State& st);                               // step 6
void chemical_potentials(State& st, InputLocals& loc);     // step 7
void derive_geometry(State& st, InputLocals& loc);         // step 8
void derive_regions(State& st);                            // step 9
void derive_bulk_and_charge_scale(State& st, InputLocals& loc);  // step 10
void derive_species_tables(State& st, InputLocals& loc);   // step 11
void net_charge_check(State& st, InputLocals& loc);        // step 12

// Selection table of 1000 entries from the weights w[0..n-1] of items
// first..first+n-1 (the values stored in the table); the weights are
// normalised in place. The weights must be 0 or more with a positive sum.
void selection_table(double* w, int n, i32* table, i32 first = 1);

// Steps 13 to 19.
void echo_parameters(State& st, const InputLocals& loc);  // step 13
void start_configuration(State& st, const InputLocals& loc);  // step 14
void clear_region_counts(State& st);                       // step 15, first part
void fill_region_lists(State& st);                         // step 16
void jump_zones(State& st);                                // step 17
void grids(State& st, const InputLocals& loc);             // step 18 (ends with calv)
void widom_slabs(State& st);                               // step 19

}  // namespace chan
