// Per-step and per-block sampling, the Widom test-particle pass and the
// result writer.
#pragma once

#include <vector>

#include "model/records.hpp"
#include "textio/io.hpp"

namespace chan {

void accum(State& st);
void hist(State& st);

// Energies of a test ion of every free species at one point; arrays indexed
// by the free-species ordinal s = 1..nfree.
struct TestEnergies {
    Arr<double, SpeciesIx> UCHS;
    Arr<double, SpeciesIx> UCHSI;
    Arr<double, SpeciesIx> UMFI;
    Arr<double, SpeciesIx> UMFP;
    Arr<double, SpeciesIx> USELF;
    Arr<double, SpeciesIx> UBORN;
    Arr<bool, SpeciesIx> OVRLHS;
};

// Fills entries 1..nfree of out for a test point (x, y, z); r, its distance
// from the axis, does not enter the result. Uses st.tpwork as scratch and
// changes no other record.
void ergtp(State& st, double x, double y, double z, double r, TestEnergies& out);

// One Widom pass: nwtry test points per slice of every Widom region (four
// draws each), then the real ions per cell.
void testp(State& st);

// The Widom files of a save (called when Widom sampling is on): the pass
// count, the slab geometry and the seven per-cell files per region and free
// species. A cell without test points, or a save before any pass, writes 0
// for the quotients that would divide by zero.
void write_widom_files(State& st);

// One save: summary file, result files, screen tables, Widom files.
void saves(State& st, int ib);

// Every file a save writes, in the order it writes them, with its unit.
std::vector<textio::OutputName> save_file_names(const State& st);

}  // namespace chan
