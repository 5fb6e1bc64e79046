#include "model/lu.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
inline Vec vmuladd(Vec acc, const double* a, const double* b) {
    return Vec{_mm_add_pd(acc.v, _mm_mul_pd(_mm_loadu_pd(a), _mm_loadu_pd(b)))};
}
#else
struct Vec {
    double v[2];
};
inline Vec vload(const double* p) { return Vec{{p[0], p[1]}}; }
inline void vstore(double* p, Vec x) {
    p[0] = x.v[0];
    p[1] = x.v[1];
}
inline Vec vmuladd(Vec acc, const double* a, const double* b) {
    return Vec{{acc.v[0] + a[0] * b[0], acc.v[1] + a[1] * b[1]}};
}
#endif

// The factors are read once per solve in one sequential walk; asking for
// the data 8 KB ahead keeps enough of it on its way from memory while the
// lanes of the present rows are summed. (The address is only a hint: it may
// lie beyond the factors, where nothing is read.)
inline void prefetch_ahead(const double* p) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + 8192));
}

// Lane sums of row a against NR right-hand sides b[r] over positions j0..j1.
template <int NR>
inline void lanes(const double* a, const double* const* b, int j0, int j1, Lanes* out) {
    for (int r = 0; r < NR; ++r)
        for (double& x : out[r].v) x = 0.0;
    int j = j0;
    // Head: up to the end of the first block of eight columns.
    for (; j <= j1 && ((j + 1) & 7) != 0; ++j)
        for (int r = 0; r < NR; ++r) out[r].v[(j + 1) & 7] += a[j] * b[r][j];
    if (j + 7 <= j1) {
        // The loops over r and k are unrolled so that the accumulators stay
        // in registers.
        Vec acc[NR][4];
        const double* bp[NR];
#pragma GCC unroll 8
        for (int r = 0; r < NR; ++r) {
            bp[r] = b[r];
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) acc[r][k] = vload(out[r].v + 2 * k);
        }
        // j + 1 is a multiple of 8 here: lane k takes column j + 1 + k.
        for (; j + 7 <= j1; j += 8) {
            prefetch_ahead(a + j);
#pragma GCC unroll 8
            for (int r = 0; r < NR; ++r) {
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) acc[r][k] = vmuladd(acc[r][k], a + j + 2 * k, bp[r] + j + 2 * k);
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < NR; ++r)
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) vstore(out[r].v + 2 * k, acc[r][k]);
    }
    for (; j <= j1; ++j)
        for (int r = 0; r < NR; ++r) out[r].v[(j + 1) & 7] += a[j] * b[r][j];
}

// Forward and back substitution of NR right-hand sides in one pass over
// the factors.
template <int NR>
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
            lanes<NR>(v + LuFactors::l_offset(i), b, start - 1, i - 2, acc);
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
        lanes<NR>(row, b, i, n - 1, acc);
        for (int r = 0; r < NR; ++r) b[r][i - 1] = (b[r][i - 1] - combine(acc[r])) / row[i - 1];
    }
}

}  // namespace

void lubksb(const LuFactors& a, int n, const i32* indx, double* b) {
    double* const rows[1] = {b};
    solve<1>(a, n, indx, rows);
}

void lubksb_multi(const LuFactors& a, int n, const i32* indx, double* const* b, int nrhs) {
    switch (nrhs) {
        case 0: return;
        case 1: solve<1>(a, n, indx, b); return;
        case 2: solve<2>(a, n, indx, b); return;
        case 3: solve<3>(a, n, indx, b); return;
        case 4: solve<4>(a, n, indx, b); return;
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
