#include "model/induced.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chan {

void patch_weights(const double* area, double qs, const double* d, double* w, int n) {
    int k = 0;
#if defined(__SSE2__)
    // Two elements at a time, each with the same three rounded operations.
    const __m128d q = _mm_set1_pd(qs);
    const __m128d two = _mm_set1_pd(2.0);
    for (; k + 2 <= n; k += 2)
        _mm_storeu_pd(w + k, _mm_div_pd(_mm_mul_pd(_mm_loadu_pd(area + k), q), _mm_mul_pd(two, _mm_loadu_pd(d + k))));
#endif
    for (; k < n; ++k) w[k] = patch_term(area[k], qs, d[k]);
}

}  // namespace chan
