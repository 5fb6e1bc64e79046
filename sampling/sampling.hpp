// Per-step and per-block sampling, the Widom test-particle pass and the
// result writer.
#pragma once

#include "model/records.hpp"

namespace chan {

void accum(State& st);
void hist(State& st);

// Energies of a test ion of every free species at one point; arrays indexed
// by the free-species ordinal s = 1..nfree.
struct TestEnergies {
    Arr<double, B<1, 7>> UCHS;
    Arr<double, B<1, 7>> UCHSI;
    Arr<double, B<1, 7>> UMFI;
    Arr<double, B<1, 7>> UMFP;
    Arr<double, B<1, 7>> USELF;
    Arr<double, B<1, 7>> UBORN;
    Arr<bool, B<1, 7>> OVRLHS;
};

void ergtp(State& st, double x, double y, double z, double r, TestEnergies& out);
void testp(State& st);

// One save: summary file, result files, screen tables, Widom files.
void saves(State& st, int ib);

}  // namespace chan
