/*
 * Stops the run when a real cannot become a 32-bit integer, naming the value and the quantity.
 */
#include "model/numeric.hpp"

#include <cstdio>

namespace chan {

void index_out_of_range(double x, const char* what) {
    char buf[64];
    // Seventeen significant digits are enough to read back the same double.
    std::snprintf(buf, sizeof buf, "%.17g", x);
    textio::stop(std::string("value ") + buf + " out of range for " + what);
}

}  // namespace chan
