// The one random-number stream of a run: the Park-Miller minimal standard
// generator, x' = 16807 x mod (2^31 - 1), with the result x' / (2^31 - 1) as
// the double x' * 4.656612875245797e-10, strictly between 0 and 1.
#pragma once

#include <cstdint>

namespace chan {

// Advances the state x (1..2147483646) and returns the next uniform number.
inline double ranff(std::int32_t& x) {
    constexpr std::int32_t A14 = 16807;
    constexpr std::int32_t B15 = 32768;
    constexpr std::int32_t B16 = 65536;
    constexpr std::int32_t P31 = 2147483647;
    std::int32_t h = x / B16;
    std::int32_t p = (x - h * B16) * A14;
    std::int32_t g = p / B16;
    std::int32_t f = h * A14 + g;
    std::int32_t k = f / B15;
    std::int32_t xn = ((p - g * B16) - P31) + (f - k * B15) * B16 + k;
    if (xn < 0) xn += P31;
    x = xn;
    return static_cast<double>(xn) * 4.656612875245797e-10;
}

}  // namespace chan
