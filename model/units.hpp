// Unit numbers of the program's files, as its I/O diagnostics name them.
#pragma once

namespace chan::unit {

constexpr int stdout_log = 6;

// Input files.
constexpr int ions = 21;        // in/in-ions.dat
constexpr int simulation = 22;  // in/in-simulation.dat
constexpr int geometry = 23;    // in/in-geometry.dat
constexpr int chempots = 24;    // in/in-chempots.dat
constexpr int c0 = 25;          // conf/c0

// Files written by the input stage and the configuration writer.
constexpr int chempeq = 31;     // dat/chemp-eq.dat
constexpr int vjz = 32;         // dat/vjz.dat
constexpr int conf = 33;        // conf/c.<run tag>

// Boundary-element tables.
constexpr int amx = 41;
constexpr int indx = 42;
constexpr int centers = 43;
constexpr int normal = 44;
constexpr int area = 45;
constexpr int regio3 = 46;
constexpr int deps = 47;

// Result files.
constexpr int summary = 50;     // res/o.<run tag>, open through a save
constexpr int result = 51;      // the other res/ files, one at a time
constexpr int widom = 60;       // wid/ files; the seven per-cell files use 60..66

}  // namespace chan::unit
