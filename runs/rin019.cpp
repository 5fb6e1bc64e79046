// Run-input unit of channel-019: run number 19.
#include "input/readi.hpp"

namespace chan {

void readi(std::int32_t& n) { n = 19; }

}  // namespace chan
