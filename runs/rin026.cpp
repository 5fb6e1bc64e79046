// Run-input unit of channel-026: run number 26.
#include "input/readi.hpp"

namespace chan {

void readi(std::int32_t& n) { n = 26; }

}  // namespace chan
