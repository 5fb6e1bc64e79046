// The configuration file conf/c.<run tag>.
#pragma once

#include <string>

#include "model/records.hpp"

namespace chan {

void wrcf(State& st, int ib);

// The name of the configuration file, conf/c.<run tag>.
std::string conf_file_name(const State& st);

}  // namespace chan
