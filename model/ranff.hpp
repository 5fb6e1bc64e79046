// The one random-number stream of a run: the Park-Miller minimal standard
// generator, x' = 16807 x mod (2^31 - 1), with the result x' / (2^31 - 1) as
// the double x' * 4.656612875245797e-10, strictly between 0 and 1.
#pragma once

#include <cstdint>

namespace chan {

// The scale of the stream: a state x gives the number x * kRanScale.
constexpr double kRanScale = 4.656612875245797e-10;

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
    return static_cast<double>(xn) * kRanScale;
}

// True when the stream can give a number u with lo < u < hi: the numbers are
// x * kRanScale for the states x = 1..2147483646, increasing with x.
inline bool draw_between(double lo, double hi) {
    constexpr std::int64_t kLast = 2147483646;
    if (!(lo < hi)) return false;
    // The first state whose number exceeds lo, from an estimate a few states
    // below it.
    std::int64_t x = 1;
    const double from = lo / kRanScale;
    if (from >= static_cast<double>(kLast)) return false;
    if (from > 3.0) x = static_cast<std::int64_t>(from) - 2;
    while (x <= kLast && !(static_cast<double>(x) * kRanScale > lo)) ++x;
    return x <= kLast && static_cast<double>(x) * kRanScale < hi;
}

}  // namespace chan
