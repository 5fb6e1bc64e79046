#include "model/lu.hpp"

#include <cmath>
#include <vector>

#include "textio/io.hpp"

namespace chan {

namespace {

// Sum of a[j] * b[j] for j = j0..j1 (0-based positions of the same
// columns), lane = (column) mod 8 with column = j + 1.
inline double dot8(const double* a, const double* b, int j0, int j1) {
    double acc[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    int j = j0;
    for (; j <= j1 && ((j + 1) & 7) != 0; ++j) acc[(j + 1) & 7] += a[j] * b[j];
    for (; j + 7 <= j1; j += 8) {
        // j + 1 is a multiple of 8 here: lane k takes column j + 1 + k.
        for (int k = 0; k < 8; ++k) acc[k] += a[j + k] * b[j + k];
    }
    for (; j <= j1; ++j) acc[(j + 1) & 7] += a[j] * b[j];
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

}  // namespace

void lubksb(const LuFactors& a, int n, const i32* indx, double* b) {
    const double* v = a.v;
    int i0 = 0;  // 1-based first row with a non-zero value, 0 while none
    for (int i = 1; i <= n; ++i) {
        int l = indx[i - 1];
        double sum = b[l - 1];
        b[l - 1] = b[i - 1];
        if (i0 != 0) {
            const double* row = v + LuFactors::l_offset(i);  // row[j-1] = a(i,j)
            sum = sum - dot8(row, b, i0 - 1, i - 2);
        } else if (sum != 0.0) {
            i0 = i;
        }
        b[i - 1] = sum;
    }
    for (int i = n; i >= 1; --i) {
        const double* row = v + a.u_offset(i) - (i - 1);  // row[j-1] = a(i,j), j >= i
        double s = dot8(row, b, i, n - 1);
        b[i - 1] = (b[i - 1] - s) / row[i - 1];
    }
}

void lubksb_multi(const LuFactors& a, int n, const i32* indx, double* const* b, int nrhs) {
    if (nrhs == 1) {
        lubksb(a, n, indx, b[0]);
        return;
    }
    constexpr int kMax = 8;
    // The shared pass below relies on the entries before a right-hand side's
    // first non-zero row staying zero, which holds for interchanges in the
    // form the decomposition leaves (each row swapped with itself or a later
    // one). Other interchanges get one solve per right-hand side.
    bool forward = true;
    for (int i = 1; i <= n; ++i) forward = forward && indx[i - 1] >= i;
    if (nrhs > kMax || !forward) {
        for (int r = 0; r < nrhs; ++r) lubksb(a, n, indx, b[r]);
        return;
    }
    const double* v = a.v;
    int i0[kMax] = {0, 0, 0, 0, 0, 0, 0, 0};
    int start = 0;  // smallest first non-zero row over the right-hand sides found so far
    for (int i = 1; i <= n; ++i) {
        int l = indx[i - 1];
        double sum[kMax];
        for (int r = 0; r < nrhs; ++r) {
            sum[r] = b[r][l - 1];
            b[r][l - 1] = b[r][i - 1];
        }
        if (start != 0) {
            // Columns before a right-hand side's own first non-zero row hold
            // zeros for it; their products leave its partial sums unchanged.
            const double* row = v + LuFactors::l_offset(i);
            double acc[kMax][8] = {};
            int j = start - 1;
            int j1 = i - 2;
            for (; j <= j1 && ((j + 1) & 7) != 0; ++j)
                for (int r = 0; r < nrhs; ++r) acc[r][(j + 1) & 7] += row[j] * b[r][j];
            for (; j + 7 <= j1; j += 8)
                for (int r = 0; r < nrhs; ++r)
                    for (int k = 0; k < 8; ++k) acc[r][k] += row[j + k] * b[r][j + k];
            for (; j <= j1; ++j)
                for (int r = 0; r < nrhs; ++r) acc[r][(j + 1) & 7] += row[j] * b[r][j];
            for (int r = 0; r < nrhs; ++r) {
                if (i0[r] != 0) {
                    double s = ((acc[r][0] + acc[r][1]) + (acc[r][2] + acc[r][3])) +
                               ((acc[r][4] + acc[r][5]) + (acc[r][6] + acc[r][7]));
                    sum[r] = sum[r] - s;
                }
            }
        }
        for (int r = 0; r < nrhs; ++r) {
            if (i0[r] == 0 && sum[r] != 0.0) {
                i0[r] = i;
                if (start == 0) start = i;
            }
            b[r][i - 1] = sum[r];
        }
    }
    for (int i = n; i >= 1; --i) {
        const double* row = v + a.u_offset(i) - (i - 1);
        double acc[kMax][8] = {};
        int j = i;
        int j1 = n - 1;
        for (; j <= j1 && ((j + 1) & 7) != 0; ++j)
            for (int r = 0; r < nrhs; ++r) acc[r][(j + 1) & 7] += row[j] * b[r][j];
        for (; j + 7 <= j1; j += 8)
            for (int r = 0; r < nrhs; ++r)
                for (int k = 0; k < 8; ++k) acc[r][k] += row[j + k] * b[r][j + k];
        for (; j <= j1; ++j)
            for (int r = 0; r < nrhs; ++r) acc[r][(j + 1) & 7] += row[j] * b[r][j];
        for (int r = 0; r < nrhs; ++r) {
            double s = ((acc[r][0] + acc[r][1]) + (acc[r][2] + acc[r][3])) +
                       ((acc[r][4] + acc[r][5]) + (acc[r][6] + acc[r][7]));
            b[r][i - 1] = (b[r][i - 1] - s) / row[i - 1];
        }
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
