// Fixed-width texts as the records hold them.
#pragma once

#include <cstddef>
#include <string>

namespace textio {

// A text of exactly N characters, blanks kept; unset characters are code 0.
template <int N>
struct Text {
    char c[N];
    static constexpr int len = N;
};

// The text as it is stored: all N characters, blanks and characters of
// code 0 kept.
template <int N>
std::string piece(const Text<N>& t) {
    return std::string(t.c, static_cast<std::size_t>(N));
}

}  // namespace textio
