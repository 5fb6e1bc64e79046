// Conversions of reals to integers as the program uses them: truncation
// toward zero for indices, rounding with halves away from zero.
#pragma once

#include <cmath>
#include <string>

#include "textio/io.hpp"

namespace chan {

[[noreturn]] void index_out_of_range(double x, const char* what);

// Whether int(x) is a 32-bit integer: x is a number within the range, less
// its fraction. The input stage tests the counts it derives from input with
// it, to refuse them by the input's name before they are converted; the
// conversions below test it again, as a guard against faults of the program.
inline bool int_range(double x) { return x > -2147483649.0 && x < 2147483648.0; }

// int(x): truncation toward zero. A value that is not a number or lies
// outside the 32-bit range stops the run with a message naming `what`.
inline int itrunc(double x, const char* what = "an index") {
    if (!int_range(x)) index_out_of_range(x, what);
    return static_cast<int>(x);
}

// anint(x): nearest whole number, halves away from zero.
inline double anint(double x) { return std::round(x); }

// nint(x): anint as an integer, with the same range check as itrunc.
inline int nint(double x, const char* what = "a count") {
    double r = std::round(x);
    if (!int_range(r)) index_out_of_range(x, what);
    return static_cast<int>(r);
}

}  // namespace chan
