// Vector width of the kernels that do many independent element operations
// at once (the substitution lanes, the ion-element terms of a test point).
//
// Every lane of a vector does exactly the rounded operations the plain code
// does on one element (no fused multiply-add, same order), so the results are
// the same bits whichever width runs; the width only sets how many elements
// one instruction handles. The widest the processor offers is taken unless
// a test or benchmark sets a narrower one.
#pragma once

namespace chan::simd {

enum Level { kSse2 = 0, kAvx2 = 1, kAvx512 = 2 };

// The widest level the processor supports (kSse2 on every x86-64 processor
// and on other machines, where the kernels are plain code).
Level supported();

// The level in use.
Level level();

// ---- Not called by the run: a narrower width for tests and benchmarks.
// Sets the level in use, at most supported(); returns the level set.
Level set_level(Level l);

}  // namespace chan::simd
