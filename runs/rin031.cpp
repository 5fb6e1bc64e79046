// Run-input unit of channel-031: run number 31.
#include "input/readi.hpp"

namespace chan {

void readi(std::int32_t& n) { n = 31; }

}  // namespace chan
