// Entry point of the program: no arguments, no environment; the run number
// is the one of the run-input unit linked into this deliverable.
#include "control/program.hpp"

int main() { return chan::program_main(); }
