// The run number of this deliverable, fixed when it is built. The input
// stage asks for it; each program links exactly one run-input unit from
// runs/ that defines readi.
#pragma once

#include <cstdint>

namespace chan {

void readi(std::int32_t& n);

}  // namespace chan
