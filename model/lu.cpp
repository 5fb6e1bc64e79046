#include "model/lu.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "model/simd.hpp"
#include "textio/io.hpp"

namespace chan {

namespace {

// The products of one row are summed in eight partial sums, lane k taking
// the columns c with c mod 8 = k, in column order; the lanes are combined as
// ((0+1)+(2+3))+((4+5)+(6+7)). Every lane sees each product as one rounded
// multiplication followed by one rounded addition, so the vector form below
// (two lanes per SSE2 register, columns c..c+7 of an aligned block of eight
// in four registers) gives the same bits as the plain loop.
//
// Lane sums of a row segment: columns j0+1..j1+1, i.e. 0-based positions
// j0..j1 of a and b.
struct Lanes {
    double v[8];
};

inline double combine(const Lanes& l) {
    return ((l.v[0] + l.v[1]) + (l.v[2] + l.v[3])) + ((l.v[4] + l.v[5]) + (l.v[6] + l.v[7]));
}

#if defined(__SSE2__)
struct Vec {
    __m128d v;
};
inline Vec vload(const double* p) { return Vec{_mm_loadu_pd(p)}; }
inline void vstore(double* p, Vec x) { _mm_storeu_pd(p, x.v); }
inline Vec vmuladd(Vec acc, Vec a, const double* b) { return Vec{_mm_add_pd(acc.v, _mm_mul_pd(a.v, _mm_loadu_pd(b)))}; }
#else
struct Vec {
    double v[2];
};
inline Vec vload(const double* p) { return Vec{{p[0], p[1]}}; }
inline void vstore(double* p, Vec x) {
    p[0] = x.v[0];
    p[1] = x.v[1];
}
inline Vec vmuladd(Vec acc, Vec a, const double* b) { return Vec{{acc.v[0] + a.v[0] * b[0], acc.v[1] + a.v[1] * b[1]}}; }
#endif

// The factors are read once per solve in one sequential walk; asking for
// the data 8 KB ahead keeps enough of it on its way from memory while the
// lanes of the present rows are summed. (The address is only a hint: it may
// lie beyond the factors, where nothing is read.)
inline void prefetch_ahead(const double* p) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + 8192));
}

// The blocks of eight columns of a row segment: nb blocks from position j
// (column j + 1 a multiple of 8), lane k of block t taking column
// j + 8t + 1 + k, added into the lane sums out[r] of each right-hand side.
// One version per vector width (model/simd.hpp); all give the same bits.
template <int NR>
void blocks_sse2(const double* a, const double* const* b, int j, int nb, Lanes* out) {
    // The loops over r and k are unrolled so that the accumulators stay in
    // registers.
    Vec acc[NR][4];
    const double* bp[NR];
#pragma GCC unroll 8
    for (int r = 0; r < NR; ++r) {
        bp[r] = b[r];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) acc[r][k] = vload(out[r].v + 2 * k);
    }
    for (int t = 0; t < nb; ++t, j += 8) {
        prefetch_ahead(a + j);
        // One pair of factor values at a time against every right-hand
        // side: twelve accumulators for three sides still fit the sixteen
        // SSE2 registers.
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const Vec f = vload(a + j + 2 * k);
#pragma GCC unroll 8
            for (int r = 0; r < NR; ++r) acc[r][k] = vmuladd(acc[r][k], f, bp[r] + j + 2 * k);
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < NR; ++r)
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) vstore(out[r].v + 2 * k, acc[r][k]);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define CHANNEL_LU_AVX2 1

// Four lanes per register: lanes 0-3 and 4-7 of each right-hand side.
template <int NR>
__attribute__((target("avx2"))) void blocks_avx2(const double* a, const double* const* b, int j, int nb, Lanes* out) {
    __m256d acc[NR][2];
    const double* bp[NR];
#pragma GCC unroll 8
    for (int r = 0; r < NR; ++r) {
        bp[r] = b[r];
        acc[r][0] = _mm256_loadu_pd(out[r].v);
        acc[r][1] = _mm256_loadu_pd(out[r].v + 4);
    }
    for (int t = 0; t < nb; ++t, j += 8) {
        prefetch_ahead(a + j);
#pragma GCC unroll 2
        for (int k = 0; k < 2; ++k) {
            const __m256d f = _mm256_loadu_pd(a + j + 4 * k);
#pragma GCC unroll 8
            for (int r = 0; r < NR; ++r)
                acc[r][k] = _mm256_add_pd(acc[r][k], _mm256_mul_pd(f, _mm256_loadu_pd(bp[r] + j + 4 * k)));
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < NR; ++r) {
        _mm256_storeu_pd(out[r].v, acc[r][0]);
        _mm256_storeu_pd(out[r].v + 4, acc[r][1]);
    }
}
#endif

// The blocks in the widest form in use. (Eight lanes in one 512-bit
// register measured no faster than four in two: the rows start at any
// alignment, so most of those loads span two cache lines.)
template <int NR, bool Wide>
inline void blocks(const double* a, const double* const* b, int j, int nb, Lanes* out) {
#ifdef CHANNEL_LU_AVX2
    if (Wide) {
        blocks_avx2<NR>(a, b, j, nb, out);
        return;
    }
#endif
    blocks_sse2<NR>(a, b, j, nb, out);
}

// Lane sums of row a against NR right-hand sides b[r] over positions j0..j1.
template <int NR, bool Wide>
inline void lanes(const double* a, const double* const* b, int j0, int j1, Lanes* out) {
    for (int r = 0; r < NR; ++r)
        for (double& x : out[r].v) x = 0.0;
    int j = j0;
    // Head: up to the end of the first block of eight columns.
    for (; j <= j1 && ((j + 1) & 7) != 0; ++j)
        for (int r = 0; r < NR; ++r) out[r].v[(j + 1) & 7] += a[j] * b[r][j];
    if (j + 7 <= j1) {
        const int nb = (j1 - j + 1) / 8;
        blocks<NR, Wide>(a, b, j, nb, out);
        j += 8 * nb;
    }
    for (; j <= j1; ++j)
        for (int r = 0; r < NR; ++r) out[r].v[(j + 1) & 7] += a[j] * b[r][j];
}

// Forward and back substitution of NR right-hand sides in one pass over
// the factors.
template <int NR, bool Wide>
void solve(const LuFactors& a, int n, const i32* indx, double* const* b) {
    const double* v = a.v;
    int i0[NR];
    for (int r = 0; r < NR; ++r) i0[r] = 0;
    int start = 0;  // smallest first non-zero row over the right-hand sides found so far
    Lanes acc[NR];
    for (int i = 1; i <= n; ++i) {
        const int l = indx[i - 1];
        double sum[NR];
        for (int r = 0; r < NR; ++r) {
            sum[r] = b[r][l - 1];
            b[r][l - 1] = b[r][i - 1];
        }
        if (start != 0) {
            // Columns before a right-hand side's own first non-zero row hold
            // zeros for it; their products leave its lane sums unchanged.
            lanes<NR, Wide>(v + LuFactors::l_offset(i), b, start - 1, i - 2, acc);
            for (int r = 0; r < NR; ++r)
                if (i0[r] != 0) sum[r] = sum[r] - combine(acc[r]);
        }
        for (int r = 0; r < NR; ++r) {
            if (i0[r] == 0 && sum[r] != 0.0) {
                i0[r] = i;
                if (start == 0) start = i;
            }
            b[r][i - 1] = sum[r];
        }
    }
    for (int i = n; i >= 1; --i) {
        const double* row = v + a.u_offset(i) - (i - 1);  // row[j-1] = a(i,j), j >= i
        lanes<NR, Wide>(row, b, i, n - 1, acc);
        for (int r = 0; r < NR; ++r) b[r][i - 1] = (b[r][i - 1] - combine(acc[r])) / row[i - 1];
    }
}

// The solve in the vector width in use.
template <int NR>
void solve_any(const LuFactors& a, int n, const i32* indx, double* const* b) {
    if (simd::level() >= simd::kAvx2)
        solve<NR, true>(a, n, indx, b);
    else
        solve<NR, false>(a, n, indx, b);
}

}  // namespace

void lubksb(const LuFactors& a, int n, const i32* indx, double* b) {
    double* const rows[1] = {b};
    solve_any<1>(a, n, indx, rows);
}

void lubksb_multi(const LuFactors& a, int n, const i32* indx, double* const* b, int nrhs) {
    // The shared pass relies on the entries before a right-hand side's first
    // non-zero row staying zero, which holds for interchanges in the form the
    // decomposition leaves (each row swapped with itself or a later one).
    // Other interchanges get one solve per right-hand side.
    bool forward = true;
    for (int i = 1; i <= n; ++i) forward = forward && indx[i - 1] >= i;
    if (!forward && nrhs > 1) {
        for (int r = 0; r < nrhs; ++r) lubksb(a, n, indx, b[r]);
        return;
    }
    switch (nrhs) {
        case 0: return;
        case 1: solve_any<1>(a, n, indx, b); return;
        case 2: solve_any<2>(a, n, indx, b); return;
        case 3: solve_any<3>(a, n, indx, b); return;
        case 4: solve_any<4>(a, n, indx, b); return;
        default:
            // Four at a time.
            for (int r = 0; r < nrhs; r += 4) lubksb_multi(a, n, indx, b + r, nrhs - r < 4 ? nrhs - r : 4);
            return;
    }
}

void ludcmp(double* a, int lda, int n, i32* indx, double& d) {
    auto A = [&](int i, int j) -> double& {
        return a[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(lda) + static_cast<std::size_t>(j - 1)];
    };
    std::vector<double> vv(static_cast<std::size_t>(n) + 1);
    d = 1.0;
    for (int i = 1; i <= n; ++i) {
        double m = 0.0;
        for (int j = 1; j <= n; ++j) {
            double t = std::fabs(A(i, j));
            if (t > m) m = t;
        }
        if (m == 0.0) textio::stop("singular matrix in ludcmp");
        vv[static_cast<std::size_t>(i)] = 1.0 / m;
    }
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= j - 1; ++i) {
            double sum = A(i, j);
            for (int k = 1; k <= i - 1; ++k) sum -= A(i, k) * A(k, j);
            A(i, j) = sum;
        }
        double m = 0.0;
        int r = j;
        for (int i = j; i <= n; ++i) {
            double sum = A(i, j);
            for (int k = 1; k <= j - 1; ++k) sum -= A(i, k) * A(k, j);
            A(i, j) = sum;
            double t = vv[static_cast<std::size_t>(i)] * std::fabs(sum);
            if (t >= m) {
                m = t;
                r = i;
            }
        }
        if (r != j) {
            for (int k = 1; k <= n; ++k) {
                double t = A(r, k);
                A(r, k) = A(j, k);
                A(j, k) = t;
            }
            d = -d;
            vv[static_cast<std::size_t>(r)] = vv[static_cast<std::size_t>(j)];
        }
        indx[j - 1] = r;
        if (A(j, j) == 0.0) A(j, j) = 1.0e-20;
        if (j < n) {
            double f = 1.0 / A(j, j);
            for (int i = j + 1; i <= n; ++i) A(i, j) *= f;
        }
    }
}

void pack_lu(const double* a, int lda, int n, LuFactors& out) {
    out.n = n;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            out.at(i, j) = a[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(lda) + static_cast<std::size_t>(j - 1)];
}

}  // namespace chan
