/*
 * Detects the processor's widest vector level once and keeps a level in use, which starts at that
 * width and can only be set at or below it.
 */
#include "model/simd.hpp"

namespace chan::simd {

namespace {

Level detect() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return kAvx512;
    if (__builtin_cpu_supports("avx2")) return kAvx2;
#endif
    return kSse2;
}

Level& current() {
    static Level l = supported();
    return l;
}

}  // namespace

Level supported() {
    static const Level l = detect();
    return l;
}

Level level() { return current(); }

Level set_level(Level l) {
    // A request above supported() is clamped, so asking for kAvx512 on an AVX2-only processor sets
    // kAvx2.
    current() = l < supported() ? l : supported();
    return current();
}

}  // namespace chan::simd
