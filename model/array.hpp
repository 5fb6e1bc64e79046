// Fixed-size arrays with explicit index bounds, as the global records use them.
//
// Arr<T, B<lo,hi>, B<lo,hi>, ...> holds one element per index combination and
// is addressed with the natural (often 1-based) indices: a(i, j). The storage
// is row-major: the LAST index varies fastest, so a(i, ·) is one contiguous
// row. The records choose the index order of each table so that the loops
// that read it walk memory sequentially.
//
// The arrays are plain aggregates with no constructor: a record that holds
// them is zero-filled by its allocator (see model/records.hpp), and pages that
// are never touched are never committed.
//
// With CHANNEL_BOUNDS_CHECK defined (the sanitizer build does so) every index
// is checked and a violation aborts with the array's bounds.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "textio/text.hpp"

namespace chan {

template <int L, int U>
struct B {
    static_assert(U >= L, "empty bound");
    static constexpr int lo = L;
    static constexpr int hi = U;
    static constexpr std::size_t n = static_cast<std::size_t>(U - L + 1);
};

[[noreturn]] inline void bounds_failure(int index, int lo, int hi) {
    std::fprintf(stderr, "index %d outside bounds %d..%d\n", index, lo, hi);
    std::abort();
}

template <class T, class... Bs>
struct Arr {
    static constexpr std::size_t size = (Bs::n * ...);
    T v[size];

    template <class... I>
    static constexpr std::size_t offset(I... idx) {
        static_assert(sizeof...(I) == sizeof...(Bs), "wrong number of indices");
        std::size_t off = 0;
        int ii[] = {static_cast<int>(idx)...};
        constexpr int los[] = {Bs::lo...};
        constexpr int his[] = {Bs::hi...};
        constexpr std::size_t ns[] = {Bs::n...};
        for (std::size_t k = 0; k < sizeof...(Bs); ++k) {
#ifdef CHANNEL_BOUNDS_CHECK
            if (ii[k] < los[k] || ii[k] > his[k]) bounds_failure(ii[k], los[k], his[k]);
#else
            (void)his;
#endif
            off = off * ns[k] + static_cast<std::size_t>(ii[k] - los[k]);
        }
        return off;
    }

    template <class... I>
    T& operator()(I... idx) { return v[offset(idx...)]; }
    template <class... I>
    const T& operator()(I... idx) const { return v[offset(idx...)]; }

    // Pointer to element (idx..., lo, lo, ...): the start of a contiguous
    // sub-array over the remaining (trailing) indices.
    template <class... I>
    T* at(I... idx) { return v + prefix_offset(idx...); }
    template <class... I>
    const T* at(I... idx) const { return v + prefix_offset(idx...); }

    T* data() { return v; }
    const T* data() const { return v; }

private:
    template <class... I>
    static constexpr std::size_t prefix_offset(I... idx) {
        constexpr std::size_t m = sizeof...(I);
        static_assert(m <= sizeof...(Bs), "too many indices");
        int ii[] = {0, static_cast<int>(idx)...};
        constexpr int los[] = {Bs::lo...};
        constexpr int his[] = {Bs::hi...};
        constexpr std::size_t ns[] = {Bs::n...};
        std::size_t off = 0;
        for (std::size_t k = 0; k < sizeof...(Bs); ++k) {
            int i = k < m ? ii[k + 1] : los[k];
#ifdef CHANNEL_BOUNDS_CHECK
            if (i < los[k] || i > his[k]) bounds_failure(i, los[k], his[k]);
#else
            (void)his;
#endif
            off = off * ns[k] + static_cast<std::size_t>(i - los[k]);
        }
        return off;
    }
};

// The fixed-width texts of the records (names, tags) are those the text
// files read and write.
using textio::Text;

}  // namespace chan
