// Frequency response of a state-space model at one complex point s: G(s) = C (sI - A)^-1 B + D,
// through one complex solve X (sI - A) = C per call. Complex matrices are a real plane followed
// by an imaginary plane.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "builtins/builtins.h"
#include "control/control.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

// M = sI - A as two n x n planes.
void build_shifted(const double* A, int n, double x, double y, double* M) {
    const int64_t nn = static_cast<int64_t>(n) * n;
    for (int64_t k = 0; k < nn; ++k) {
        M[k] = -A[k];
        M[nn + k] = 0;
    }
    for (int i = 0; i < n; ++i) {
        M[i * (n + 1)] += x;
        M[nn + i * (n + 1)] = y;
    }
}

// X = C (sI - A)^-1 into R (two p x n planes); M is destroyed, the solver's ints follow R.
void solve_rows(const double* C, int n, int p, double* M, double* R) {
    const int64_t pn = static_cast<int64_t>(p) * n;
    std::memcpy(R, C, sizeof(double) * static_cast<size_t>(pn));
    std::fill(R + pn, R + 2 * pn, 0.0);
    gauss_solve_complex_cm(M, R, n, p, reinterpret_cast<int32_t*>(R + 2 * pn));
}

}  // namespace

void ss_freq_response(const double* A, const double* B, const double* C, const double* D, int n,
                      int p, double x, double y, double* re, double* im, double* work) {
    double* R = work + 2 * static_cast<int64_t>(n) * n;
    build_shifted(A, n, x, y, work);
    solve_rows(C, n, p, work, R);
    const double* X_im = R + static_cast<int64_t>(p) * n;
    for (int i = 0; i < p; ++i) {
        double sr = D ? D[i] : 0.0, si = 0;
        for (int k = 0; k < n; ++k) {
            sr += R[i * n + k] * B[k];
            si += X_im[i * n + k] * B[k];
        }
        re[i] = sr;
        im[i] = si;
    }
}

int64_t ss_freq_response_multi_work(int n, int m, int p) {
    const int64_t front = 2 * std::max<int64_t>(int64_t{m} * p, int64_t{n} * n);
    const int64_t solve = 2 * int64_t{n} * p + n;
    const int64_t svd = 4 * int64_t{p} * m + 5 * int64_t{m} + 1;
    return front + std::max(solve, svd);
}

int ss_freq_response_multi(const double* A, const double* B, const double* C, const double* D,
                           int n, int m, int p, double x, double y, double* sv, double* work) {
    double* R = work + 2 * std::max<int64_t>(int64_t{m} * p, int64_t{n} * n);
    build_shifted(A, n, x, y, work);
    solve_rows(C, n, p, work, R);
    // G = X B + D over M's place, which the solve no longer needs.
    const double* X_im = R + static_cast<int64_t>(p) * n;
    double* G_re = work;
    double* G_im = work + static_cast<int64_t>(p) * m;
    for (int i = 0; i < p; ++i)
        for (int k = 0; k < m; ++k) {
            double sr = D ? D[i * m + k] : 0.0, si = 0;
            for (int l = 0; l < n; ++l) {
                sr += R[i * n + l] * B[l * m + k];
                si += X_im[i * n + l] * B[l * m + k];
            }
            G_re[i * m + k] = sr;
            G_im[i * m + k] = si;
        }
    svd_values_complex(G_re, G_im, p, m, sv, R);
    return 0;
}

}  // namespace mervato
