// Runs a check at every vector width the processor has (model/simd.hpp),
// then sets the widest again.
#pragma once

#include "model/simd.hpp"

namespace testsupport {

template <class F>
void at_every_width(F&& f) {
    const chan::simd::Level widest = chan::simd::supported();
    struct Restore {
        chan::simd::Level l;
        ~Restore() { chan::simd::set_level(l); }
    } restore{widest};
    for (int lv = chan::simd::kSse2; lv <= widest; ++lv) {
        chan::simd::set_level(static_cast<chan::simd::Level>(lv));
        f(lv);
    }
}

}  // namespace testsupport
