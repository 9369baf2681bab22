// The matrix exponential: A is scaled by the smallest power of two e with e/2 above its infinity
// norm (at most 2^30), the degree-6 diagonal Pade approximant N/D is formed and solved by
// Gaussian elimination, and the result is squared back e-fold. A broken poll stops the work
// between column products, in the elimination or in a squaring; E is then partial.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "builtins/matrix_kernels.h"

namespace mervato {

namespace {

using Index = std::ptrdiff_t;

constexpr double kMaxScale = 1073741824.0;  // 2^30
constexpr int kDegree = 6;

double scale_for(double nrm) {
    double e = 1.0;
    while (e < kMaxScale && !(e / 2 > nrm))
        e = 2 * e;
    return e;
}

// c_j = c_(j-1)·(7 - j) / (j·(13 - j)), c_1 = 1/2.
double next_coefficient(double c, int j) {
    return c * (7 - j) / (j * (13 - j));
}

// X = A·X for n x n planes, column by column through col (n doubles).
void multiply_in_place(const double* A, double* X, int32_t n, double* col, WorkPoll* poll) {
    for (int32_t c = 0; c < n; ++c) {
        if (work_done(poll, int64_t{n} * n)) return;
        for (int32_t p = 0; p < n; ++p)
            col[p] = X[static_cast<Index>(p) * n + c];
        for (int32_t i = 0; i < n; ++i) {
            const double* a = A + static_cast<Index>(i) * n;
            double s = 0.0;
            for (int32_t p = 0; p < n; ++p)
                s += a[p] * col[p];
            X[static_cast<Index>(i) * n + c] = s;
        }
    }
}

void multiply_in_place_complex(const double* A, double* X, int32_t n, double* col_re,
                               double* col_im, WorkPoll* poll) {
    const Index nn = static_cast<Index>(n) * n;
    const double* ar = A;
    const double* ai = A + nn;
    double* xr = X;
    double* xi = X + nn;
    for (int32_t c = 0; c < n; ++c) {
        if (work_done(poll, 4 * int64_t{n} * n)) return;
        for (int32_t p = 0; p < n; ++p) {
            col_re[p] = xr[static_cast<Index>(p) * n + c];
            col_im[p] = xi[static_cast<Index>(p) * n + c];
        }
        for (int32_t i = 0; i < n; ++i) {
            const double* ur = ar + static_cast<Index>(i) * n;
            const double* ui = ai + static_cast<Index>(i) * n;
            double sr = 0.0, si = 0.0;
            for (int32_t p = 0; p < n; ++p) {
                sr += ur[p] * col_re[p] - ui[p] * col_im[p];
                si += ur[p] * col_im[p] + ui[p] * col_re[p];
            }
            xr[static_cast<Index>(i) * n + c] = sr;
            xi[static_cast<Index>(i) * n + c] = si;
        }
    }
}

// N (in E) and D of the approximant from the scaled A and the power X (both `planes` planes);
// the identity goes on the real planes' diagonals.
template <typename Multiply>
void pade(const double* A, int32_t n, int planes, double* E, double* X, double* D,
          WorkPoll* poll, Multiply multiply) {
    const Index count = static_cast<Index>(planes) * n * n;
    for (Index q = 0; q < count; ++q) {
        X[q] = A[q];
        E[q] = A[q] / 2;
        D[q] = -A[q] / 2;
    }
    for (int32_t i = 0; i < n; ++i) {
        E[static_cast<Index>(i) * n + i] += 1.0;
        D[static_cast<Index>(i) * n + i] += 1.0;
    }
    double c = 0.5;
    for (int j = 2; j <= kDegree; ++j) {
        c = next_coefficient(c, j);
        multiply();
        if (poll != nullptr && poll->broken()) return;
        for (Index q = 0; q < count; ++q) {
            const double t = c * X[q];
            E[q] = E[q] + t;
            D[q] = j % 2 == 0 ? D[q] + t : D[q] - t;
        }
    }
}

// Squares E e-fold, alternating between E and X; the result ends in E.
template <typename Square>
void square_back(double e, double* E, double* X, Index count, WorkPoll* poll, Square square) {
    bool in_x = false;
    while (e > 1) {
        if (poll != nullptr && poll->broken()) return;
        if (in_x) {
            square(X, E);
        } else {
            square(E, X);
        }
        in_x = !in_x;
        e /= 2;
    }
    if (in_x) std::memcpy(E, X, 8 * static_cast<size_t>(count));
}

}  // namespace

double norm_inf_real(const double* A, int32_t n) {
    double best = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (int32_t j = 0; j < n; ++j)
            s += std::fabs(A[static_cast<Index>(i) * n + j]);
        if (s > best || std::isnan(s)) best = s;
    }
    return best;
}

double norm_inf_complex(const double* A_re, const double* A_im, int32_t n) {
    double best = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            const Index q = static_cast<Index>(i) * n + j;
            s += std::sqrt(A_re[q] * A_re[q] + A_im[q] * A_im[q]);
        }
        if (s > best || std::isnan(s)) best = s;
    }
    return best;
}

void expm_pade(double* A, int32_t n, double* E, double* work, WorkPoll* poll) {
    const Index nn = static_cast<Index>(n) * n;
    double* col = work;
    double* X = work + n;
    double* D = X + nn;
    const double e = scale_for(norm_inf_real(A, n));
    for (Index q = 0; q < nn; ++q)
        A[q] = A[q] / e;
    pade(A, n, 1, E, X, D, poll, [&] { multiply_in_place(A, X, n, col, poll); });
    if (poll != nullptr && poll->broken()) return;
    gauss_solve_real(D, E, n, n, reinterpret_cast<int32_t*>(col), false, poll);
    square_back(e, E, X, nn, poll, [&](const double* from, double* to) {
        matmul_real(n, n, n, from, from, to, poll);
    });
}

void expm_complex(double* A, int32_t n, double* E, double* work, WorkPoll* poll) {
    const Index nn = static_cast<Index>(n) * n;
    double* col_re = work;
    double* col_im = work + n;
    double* X = work + 2 * static_cast<Index>(n);
    double* D = X + 2 * nn;
    const double e = scale_for(norm_inf_complex(A, A + nn, n));
    for (Index q = 0; q < 2 * nn; ++q)
        A[q] = A[q] / e;
    pade(A, n, 2, E, X, D, poll, [&] { multiply_in_place_complex(A, X, n, col_re, col_im, poll); });
    if (poll != nullptr && poll->broken()) return;
    gauss_solve_complex(D, E, n, n, reinterpret_cast<int32_t*>(col_re), poll);
    square_back(e, E, X, 2 * nn, poll, [&](const double* from, double* to) {
        matmul_complex(n, n, n, from, from, to, poll);
    });
}

}  // namespace mervato
