// Run-input unit of channel-006: run number 6.
#include "input/readi.hpp"

namespace chan {

void readi(std::int32_t& n) { n = 6; }

}  // namespace chan
