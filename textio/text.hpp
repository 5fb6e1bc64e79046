// Fixed-width texts as the records hold them.
#pragma once

namespace textio {

// A text of exactly N characters, blanks kept; unset characters are code 0.
template <int N>
struct Text {
    char c[N];
    static constexpr int len = N;
};

}  // namespace textio
