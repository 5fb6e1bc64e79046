// Energy of a test ion of every free species at one point, without inserting
// it: direct Coulomb terms with the ions of the cell (and the overlap flag),
// the potentials of the ions and of the present induced charges, the self
// energy of the test ion with the induced charges it would cause, its Born
// energy, and the energy of the other ions in those induced charges.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/geometry.hpp"
#include "model/lu.hpp"
#include "model/simd.hpp"
#include "sampling/sampling.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define CHANNEL_ERGTP_WIDE 1
#endif

namespace chan {

namespace {

// The energy of the ions of the cell in the induced charges of the test
// ion: for every element j, ion q (species and list order) and free species
// s, the term area(j)*qs_q*q(i)*DHTP(s,j)/(2*dpi(q,j)) where dpi(q,j) >
// rborn(i), added into one sum per s in that order. The quotients do not
// depend on each other, the sums do: for a tile of kTile elements the
// quotients are made ion by ion, over the tile's elements in one vector
// operation (each ion's distances read in order), and then added up element
// by element and ion by ion. A term left out is a zero in the tile; adding
// +0 to a sum that started at +0 leaves its bits as they are. The rows,
// charges and terms are the work arrays iondpi, ionqs and ionterm of tpwork.
constexpr int kTile = kTermTile;

// The terms of one free species (charge qi, Born radius rb, solution h over
// the tile) for the ions m < nion (element distances rows[m], scaled charge
// qs[m]) and the elements j0 + jj, jj < nj, into out[m*kTile + jj]. area and
// h point at element j0. The kernels take it by value: a copy of their own
// stays in registers, where the vector stores cannot reach it.
struct TileArgs {
    const double* area;
    const double* h;
    const double* const* rows;
    const double* qs;
    int j0;
    int nj;
    int nion;
    double qi;
    double rb;
    double* out;
};

// The distances of the ions are read a tile at a time, one cache line from
// each of many rows, too many rows for the processor to see the pattern;
// asking for the line four tiles ahead keeps them coming. (Only a hint: the
// address may lie beyond the row.)
inline void prefetch_ahead(const double* d) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(d) + 4 * kTile * sizeof(double)));
}

void terms_plain(TileArgs t) {
    for (int m = 0; m < t.nion; ++m) {
        const double* d = t.rows[m] + t.j0;
        double* o = t.out + static_cast<std::size_t>(m) * kTile;
        for (int jj = 0; jj < t.nj; ++jj) {
            const double aq = t.area[jj] * t.qs[m];
            o[jj] = d[jj] > t.rb ? ((aq * t.qi) * t.h[jj]) / (2.0 * d[jj]) : 0.0;
        }
    }
}

#if defined(__SSE2__)
void terms_sse2(TileArgs t) {
    const __m128d qi = _mm_set1_pd(t.qi);
    const __m128d rb = _mm_set1_pd(t.rb);
    const __m128d two = _mm_set1_pd(2.0);
    for (int m = 0; m < t.nion; ++m) {
        const double* d = t.rows[m] + t.j0;
        prefetch_ahead(d);
        double* o = t.out + static_cast<std::size_t>(m) * kTile;
        const __m128d q = _mm_set1_pd(t.qs[m]);
#pragma GCC unroll 4
        for (int jj = 0; jj < kTile; jj += 2) {
            const __m128d dv = _mm_loadu_pd(d + jj);
            const __m128d aq = _mm_mul_pd(_mm_loadu_pd(t.area + jj), q);
            const __m128d x = _mm_div_pd(_mm_mul_pd(_mm_mul_pd(aq, qi), _mm_loadu_pd(t.h + jj)), _mm_mul_pd(two, dv));
            _mm_storeu_pd(o + jj, _mm_and_pd(_mm_cmpgt_pd(dv, rb), x));
        }
    }
}
#endif

#ifdef CHANNEL_ERGTP_WIDE
__attribute__((target("avx2"))) void terms_avx2(TileArgs t) {
    const __m256d qi = _mm256_set1_pd(t.qi);
    const __m256d rb = _mm256_set1_pd(t.rb);
    const __m256d two = _mm256_set1_pd(2.0);
    for (int m = 0; m < t.nion; ++m) {
        const double* d = t.rows[m] + t.j0;
        prefetch_ahead(d);
        double* o = t.out + static_cast<std::size_t>(m) * kTile;
        const __m256d q = _mm256_set1_pd(t.qs[m]);
#pragma GCC unroll 2
        for (int jj = 0; jj < kTile; jj += 4) {
            const __m256d dv = _mm256_loadu_pd(d + jj);
            const __m256d aq = _mm256_mul_pd(_mm256_loadu_pd(t.area + jj), q);
            const __m256d x =
                _mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(aq, qi), _mm256_loadu_pd(t.h + jj)), _mm256_mul_pd(two, dv));
            _mm256_storeu_pd(o + jj, _mm256_and_pd(_mm256_cmp_pd(dv, rb, _CMP_GT_OQ), x));
        }
    }
}

__attribute__((target("avx512f"))) void terms_avx512(TileArgs t) {
    const __m512d qi = _mm512_set1_pd(t.qi);
    const __m512d rb = _mm512_set1_pd(t.rb);
    const __m512d two = _mm512_set1_pd(2.0);
    const __m512d area = _mm512_loadu_pd(t.area);
    const __m512d h = _mm512_loadu_pd(t.h);
    for (int m = 0; m < t.nion; ++m) {
        prefetch_ahead(t.rows[m] + t.j0);
        const __m512d dv = _mm512_loadu_pd(t.rows[m] + t.j0);
        const __m512d aq = _mm512_mul_pd(area, _mm512_set1_pd(t.qs[m]));
        const __m512d x = _mm512_div_pd(_mm512_mul_pd(_mm512_mul_pd(aq, qi), h), _mm512_mul_pd(two, dv));
        _mm512_storeu_pd(t.out + static_cast<std::size_t>(m) * kTile,
                         _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(dv, rb, _CMP_GT_OQ), x));
    }
}
#endif

void terms(const TileArgs& t) {
    if (t.nj < kTile) {
        terms_plain(t);
        return;
    }
#ifdef CHANNEL_ERGTP_WIDE
    switch (simd::level()) {
        case simd::kAvx512: terms_avx512(t); return;
        case simd::kAvx2: terms_avx2(t); return;
        default: break;
    }
#endif
#if defined(__SSE2__)
    terms_sse2(t);
#else
    terms_plain(t);
#endif
}

// Adds the tile's terms, element by element, ion by ion, one sum per
// species (NF of them, kept in registers).
template <int NF>
void add_tile(double* uo, const double* terms, int nion, int nj) {
    double u[NF];
    for (int s = 0; s < NF; ++s) u[s] = uo[s];
    const std::size_t stride = static_cast<std::size_t>(nion) * kTile;
    for (int jj = 0; jj < nj; ++jj) {
        const double* t = terms + jj;
        for (int m = 0; m < nion; ++m, t += kTile)
#pragma GCC unroll 7
            for (int s = 0; s < NF; ++s) u[s] += t[s * stride];
    }
    for (int s = 0; s < NF; ++s) uo[s] = u[s];
}

void add_tile(double* uo, const double* terms, int nf, int nion, int nj) {
    switch (nf) {
        case 1: add_tile<1>(uo, terms, nion, nj); break;
        case 2: add_tile<2>(uo, terms, nion, nj); break;
        case 3: add_tile<3>(uo, terms, nion, nj); break;
        case 4: add_tile<4>(uo, terms, nion, nj); break;
        case 5: add_tile<5>(uo, terms, nion, nj); break;
        case 6: add_tile<6>(uo, terms, nion, nj); break;
        case 7: add_tile<7>(uo, terms, nion, nj); break;
        default: break;
    }
}

// UOTHER(s) for s = 1..nfree; qi and rbi indexed by s.
void other_ions(State& st, const double* qi, const double* rbi) {
    const auto& sp = st.spec;
    const auto& cf = st.conf;
    const auto& pt = st.patch;
    auto& w = st.tpwork;
    const int nfree = st.occ.nfree;
    const int npatch = pt.npatch;
    const double** rows = w.iondpi;
    double* qs = w.ionqs;
    double* out = w.ionterm;
    int nion = 0;
    for (int a = 1; a <= sp.nspec; ++a)
        for (int m = 1; m <= cf.N(a); ++m) {
            rows[nion] = pt.dpi.at(cf.islot(a, m));
            qs[nion] = sp.qs(a);
            ++nion;
        }
    double uo[kMaxSpec];
    for (int s = 0; s < nfree; ++s) uo[s] = 0.0;
    for (int j0 = 0; j0 < npatch; j0 += kTile) {
        const int nj = npatch - j0 < kTile ? npatch - j0 : kTile;
        for (int s = 1; s <= nfree; ++s)
            terms(TileArgs{pt.area.data() + j0, w.DHTP.at(s) + j0, rows, qs, j0, nj, nion, qi[s], rbi[s],
                           out + static_cast<std::size_t>(s - 1) * nion * kTile});
        add_tile(uo, out, nfree, nion, nj);
    }
    for (int s = 1; s <= nfree; ++s) w.UOTHER(s) = uo[s - 1];
}

}  // namespace

void ergtp(State& st, double x, double y, double z, double r, TestEnergies& out) {
    const auto& sp = st.spec;
    const auto& cf = st.conf;
    const auto& pt = st.patch;
    auto& w = st.tpwork;
    const int nfree = st.occ.nfree;
    const int nstr = sp.nstr;
    const int nspec = sp.nspec;
    const double qstar = sp.qstar;

    // Per test species: charge, scaled charge, Born radius, permittivity.
    double qi[kMaxSpec + 1];
    double qsi[kMaxSpec + 1];
    double rbi[kMaxSpec + 1];
    double reps[kMaxSpec + 1];  // 1/permittivity at the point
    for (int s = 1; s <= nfree; ++s) {
        const int i = nstr + s;
        out.OVRLHS(s) = false;
        out.UCHS(s) = 0.0;
        out.UCHSI(s) = 0.0;
        out.UMFI(s) = 0.0;
        out.UMFP(s) = 0.0;
        out.USELF(s) = 0.0;
        out.UBORN(s) = 0.0;
        w.EPSEFI(s) = caleps(st, z, r, i);
        qi[s] = sp.q(i);
        qsi[s] = sp.qs(i);
        rbi[s] = sp.rborn(i);
        reps[s] = 1.0 / w.EPSEFI(s);
    }

    // Direct part: every ion of the cell, for every test species. An overlap
    // only sets the flag; the remaining ions are still visited.
    for (int a = 1; a <= nspec; ++a) {
        const double qsq = sp.qs(a);
        const int n = cf.N(a);
        for (int m = 1; m <= n; ++m) {
            const int q = cf.islot(a, m);
            const double dx = x - cf.x(q);
            const double dy = y - cf.y(q);
            const double dz = z - cf.z(q);
            const double d2 = dx * dx + dy * dy + dz * dz;
            const double d = std::sqrt(d2);
            const double eq = sp.epsi(q);
            const double umfi = (qstar * qsq) / (eq * d);
            // The quotients of the pair term, formed once per ion.
            const double req = 1.0 / eq;
            const double d2x = 2.0 * d;
            for (int s = 1; s <= nfree; ++s) out.UMFI(s) += umfi;
            for (int s = 1; s <= nfree; ++s) {
                if (d2 > sp.dd2(nstr + s, a)) {
                    const double u = ((qsi[s] * qsq) * (reps[s] + req)) / d2x;
                    out.UCHS(s) += u;
                    out.UCHSI(s) += u;
                } else {
                    out.OVRLHS(s) = true;  // contact counts as overlap
                }
            }
        }
    }

    if (st.reg3.lhomo) return;

    // Present induced charges at the point, and the right-hand sides that a
    // test ion of unit valence would add. An element at or inside the Born
    // radius of the test species is left out of its terms.
    const int npatch = pt.npatch;
    const double pi = st.const_.pi;
    for (int j = 1; j <= npatch; ++j) {
        const double dxj = pt.xc(j) - x;
        const double dyj = pt.yc(j) - y;
        const double dzj = pt.zc(j) - z;
        const double dj = std::sqrt(dxj * dxj + dyj * dyj + dzj * dzj);
        w.RIONP(j) = dj;
        const double wj = ((qstar * pt.sig(j)) * pt.area(j)) / (2.0 * dj);
        const double dot = dxj * pt.xn(j) + dyj * pt.yn(j) + dzj * pt.zn(j);
        const double d3 = (dj * dj) * dj;
        for (int s = 1; s <= nfree; ++s) {
            if (dj > rbi[s]) {
                out.UCHS(s) += qi[s] * wj;
                out.UMFP(s) += wj;
                w.OVRLIP(s, j) = false;
                w.DCNEW(s, j) = (((-qstar) * pt.deps(j)) * dot) / (((w.EPSEFI(s) * 4.0) * pi) * d3);
            } else {
                w.DCNEW(s, j) = 0.0;
                w.OVRLIP(s, j) = true;
            }
        }
    }

    // Induced charges of the test ion: the free species solved in one pass
    // over the factors (each solution equals its own separate solve). Where
    // the species see the same permittivity at the point and leave out the
    // same elements, their right-hand sides are the same bits; such a
    // right-hand side is solved once and its solution copied.
    if (nfree > 0) {
        double* rows[kMaxSpec];
        int same[kMaxSpec + 1];  // the first species with the same right-hand side
        int nrows = 0;
        const std::size_t bytes = static_cast<std::size_t>(npatch) * sizeof(double);
        for (int s = 1; s <= nfree; ++s) {
            const double* src = w.DCNEW.at(s);
            same[s] = s;
            for (int t = 1; t < s && same[s] == s; ++t)
                if (same[t] == t && std::memcmp(src, w.DCNEW.at(t), bytes) == 0) same[s] = t;
            if (same[s] != s) continue;
            double* dst = w.DHTP.at(s);
            for (int j = 0; j < npatch; ++j) dst[j] = src[j];
            rows[nrows++] = dst;
        }
        lubksb_multi(pt.aa, npatch, pt.indx.data(), rows, nrows);
        for (int s = 1; s <= nfree; ++s) {
            if (same[s] == s) continue;
            const double* src = w.DHTP.at(same[s]);
            double* dst = w.DHTP.at(s);
            for (int j = 0; j < npatch; ++j) dst[j] = src[j];
        }
    }

    // Born and self energies.
    const double epsw = st.geom.epsw;
    for (int s = 1; s <= nfree; ++s) {
        out.UBORN(s) = ((-(1.0 / epsw - 1.0 / w.EPSEFI(s))) * (qsi[s] * qsi[s])) / (2.0 * rbi[s]);
        const double q2 = qi[s] * qi[s];
        double self = 0.0;
        for (int j = 1; j <= npatch; ++j) {
            if (!w.OVRLIP(s, j)) self += (((w.DHTP(s, j) * qstar) * pt.area(j)) * q2) / (2.0 * w.RIONP(j));
        }
        out.USELF(s) = self;
    }

    // The ions of the cell in the induced charges of the test ion, summed
    // element by element, ions in species and list order. The radius
    // compared is the Born radius of the test species.
    other_ions(st, qi, rbi);

    for (int s = 1; s <= nfree; ++s)
        out.UCHS(s) = ((out.UCHS(s) + out.USELF(s)) + out.UBORN(s)) + w.UOTHER(s);
}

}  // namespace chan
