// The main program: input stage, configuration file, equilibration and
// production blocks with their sampling and saves.
#pragma once

#include "model/records.hpp"

namespace chan {

// Monte Carlo steps of one equilibration or production block.
constexpr int kStepsPerBlock = 1000;

// Runs the whole program on a fresh state; returns the exit status.
int program_main();

// The phases of the run on the given state (throws textio::Stop or
// textio::IoError where the run ends early).
void run_program(State& st);

}  // namespace chan
