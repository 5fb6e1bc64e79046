// Fixed-width texts of the records set from C strings.
#pragma once

#include <cstring>

#include "textio/text.hpp"

namespace testsupport {

// The first N characters of s, blank-padded when s is shorter.
template <int N>
void set_text(textio::Text<N>& t, const char* s) {
    std::size_t n = std::strlen(s);
    for (int k = 0; k < N; ++k) t.c[k] = static_cast<std::size_t>(k) < n ? s[k] : ' ';
}

}  // namespace testsupport
