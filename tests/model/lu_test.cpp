#include "model/lu.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/widths.hpp"
#include "textio/io.hpp"

namespace {

// A well-conditioned test matrix with off-diagonal structure.
std::vector<double> matrix(int n) {
    std::vector<double> a(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[static_cast<std::size_t>(i) * n + j] = (i == j ? n + 2.0 : 0.0) + std::sin(1.0 + i * 7 + j * 3);
    return a;
}

struct Factored {
    chan::StatePtr st = chan::make_state();
    std::vector<chan::i32> indx;
};

Factored factor(int n) {
    Factored f;
    std::vector<double> a = matrix(n);
    f.indx.resize(static_cast<std::size_t>(n));
    double d;
    chan::ludcmp(a.data(), n, n, f.indx.data(), d);
    chan::pack_lu(a.data(), n, n, f.st->patch.aa);
    return f;
}

}  // namespace

TEST(Lu, SolvesKnownSystem) {
    for (int n : {1, 2, 7, 8, 9, 33}) {
        Factored f = factor(n);
        std::vector<double> a = matrix(n), x(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n), 0.0);
        for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = 1.0 + 0.25 * i;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) b[static_cast<std::size_t>(i)] += a[static_cast<std::size_t>(i) * n + j] * x[static_cast<std::size_t>(j)];
        chan::lubksb(f.st->patch.aa, n, f.indx.data(), b.data());
        for (int i = 0; i < n; ++i) EXPECT_NEAR(b[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)], 1e-12) << n << " " << i;
    }
}

TEST(Lu, LeadingZerosAndMultipleRightHandSides) {
    const int n = 29;
    Factored f = factor(n);
    // Three right-hand sides with different leading zeros (after the
    // permutation); the one-pass solve equals the separate solves bit for bit.
    std::vector<std::vector<double>> rhs(3, std::vector<double>(n));
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < n; ++i) rhs[r][static_cast<std::size_t>(i)] = (i < 5 * r) ? 0.0 : std::cos(0.3 * i + r);
    std::vector<std::vector<double>> one = rhs;
    for (auto& b : one) chan::lubksb(f.st->patch.aa, n, f.indx.data(), b.data());
    std::vector<std::vector<double>> multi = rhs;
    double* ptrs[3] = {multi[0].data(), multi[1].data(), multi[2].data()};
    chan::lubksb_multi(f.st->patch.aa, n, f.indx.data(), ptrs, 3);
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < n; ++i) EXPECT_EQ(multi[r][static_cast<std::size_t>(i)], one[r][static_cast<std::size_t>(i)]);
    // An all-zero right-hand side gives zeros.
    std::vector<double> z(n, 0.0);
    chan::lubksb(f.st->patch.aa, n, f.indx.data(), z.data());
    for (double v : z) EXPECT_EQ(v, 0.0);
}

TEST(Lu, MultipleRightHandSidesWithBackwardInterchanges) {
    // Interchanges that swap a row with an earlier one can move a non-zero
    // value into the leading rows; every right-hand side still gets exactly
    // its own solution.
    const int n = 4;
    chan::StatePtr st = chan::make_state();
    chan::LuFactors& a = st->patch.aa;
    a.n = n;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) a.at(i, j) = (i == j) ? 2.0 + i : 0.3 * (i + 2 * j) / (i + j);
    chan::i32 indx[4] = {1, 2, 1, 4};
    std::vector<double> b1 = {1, 0, 0, 0}, b2 = {0, 1, 5, 0};
    std::vector<double> s1 = b1, s2 = b2;
    chan::lubksb(a, n, indx, s1.data());
    chan::lubksb(a, n, indx, s2.data());
    double* ptrs[2] = {b1.data(), b2.data()};
    chan::lubksb_multi(a, n, indx, ptrs, 2);
    EXPECT_EQ(b1, s1);
    EXPECT_EQ(b2, s2);
}

TEST(Lu, SkipsLeadingZerosOfThePermutedRightHandSide) {
    // Identity permutation and unit L: the forward pass keeps the zeros.
    const int n = 4;
    chan::StatePtr st = chan::make_state();
    chan::LuFactors& a = st->patch.aa;
    a.n = n;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) a.at(i, j) = (i == j) ? 2.0 : (j < i ? 0.5 : 0.0);
    chan::i32 indx[4] = {1, 2, 3, 4};
    double b[4] = {0.0, 0.0, 4.0, 6.0};
    chan::lubksb(a, n, indx, b);
    EXPECT_EQ(b[0], 0.0);
    EXPECT_EQ(b[1], 0.0);
    EXPECT_EQ(b[2], 2.0);       // (4) / 2
    EXPECT_EQ(b[3], (6.0 - 0.5 * 4.0) / 2.0);
}

TEST(Lu, SingularRowStops) {
    std::vector<double> a = {1.0, 2.0, 0.0, 0.0};
    chan::i32 indx[2];
    double d;
    try {
        chan::ludcmp(a.data(), 2, 2, indx, d);
        ADD_FAILURE();
    } catch (const textio::Stop& s) {
        EXPECT_EQ(s.message, "singular matrix in ludcmp");
    }
}

namespace {

// The substitution written out one product at a time: the products of a row
// go to eight lanes by column mod 8 in column order, and the lanes are
// combined as ((0+1)+(2+3))+((4+5)+(6+7)). a is the row-major factor matrix.
void reference_solve(const std::vector<double>& a, int n, const chan::i32* indx, double* b) {
    auto A = [&](int i, int j) { return a[static_cast<std::size_t>(i - 1) * n + static_cast<std::size_t>(j - 1)]; };
    auto combine = [](const double* l) { return ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7])); };
    int i0 = 0;
    for (int i = 1; i <= n; ++i) {
        const int l = indx[i - 1];
        double sum = b[l - 1];
        b[l - 1] = b[i - 1];
        if (i0 != 0) {
            double lane[8] = {};
            for (int j = i0; j <= i - 1; ++j) lane[j % 8] += A(i, j) * b[j - 1];
            sum = sum - combine(lane);
        } else if (sum != 0.0) {
            i0 = i;
        }
        b[i - 1] = sum;
    }
    for (int i = n; i >= 1; --i) {
        double lane[8] = {};
        for (int j = i + 1; j <= n; ++j) lane[j % 8] += A(i, j) * b[j - 1];
        b[i - 1] = (b[i - 1] - combine(lane)) / A(i, i);
    }
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

}  // namespace

TEST(Lu, SumsFollowTheFixedLanePatternBitForBit) {
    // Orders around the block length of eight, right-hand sides with
    // different numbers of leading zeros and widely spread magnitudes, so
    // that any other summation order shows in the last bits; every vector
    // width the processor has.
    testsupport::at_every_width([](int lv) {
        for (int n : {1, 2, 7, 8, 9, 15, 16, 17, 23, 64, 101, 203}) {
            Factored f = factor(n);
            std::vector<double> a = matrix(n);
            std::vector<chan::i32> indx(static_cast<std::size_t>(n));
            double d;
            chan::ludcmp(a.data(), n, n, indx.data(), d);
            for (int nrhs = 1; nrhs <= 9; ++nrhs) {
                std::vector<std::vector<double>> rhs(static_cast<std::size_t>(nrhs), std::vector<double>(static_cast<std::size_t>(n)));
                for (int r = 0; r < nrhs; ++r)
                    for (int i = 0; i < n; ++i)
                        rhs[r][static_cast<std::size_t>(i)] =
                            i < (3 * r + nrhs) % (n + 1) ? 0.0 : std::sin(1.7 * i + r) * std::exp(std::cos(0.9 * i * (r + 1)) * 9.0);
                std::vector<std::vector<double>> want = rhs;
                for (auto& b : want) reference_solve(a, n, indx.data(), b.data());
                std::vector<std::vector<double>> got = rhs;
                if (nrhs == 1) {
                    chan::lubksb(f.st->patch.aa, n, f.indx.data(), got[0].data());
                } else {
                    std::vector<double*> ptrs;
                    for (auto& b : got) ptrs.push_back(b.data());
                    chan::lubksb_multi(f.st->patch.aa, n, f.indx.data(), ptrs.data(), nrhs);
                }
                for (int r = 0; r < nrhs; ++r)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ(bits(got[r][static_cast<std::size_t>(i)]), bits(want[r][static_cast<std::size_t>(i)]))
                            << "width " << lv << " n " << n << " nrhs " << nrhs << " rhs " << r << " row " << i + 1;
            }
        }
    });
}
