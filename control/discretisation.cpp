// Continuous-to-discrete conversion kernels: zero-order and first-order hold through the
// matrix exponential of a block matrix, and matched poles and zeros. Each works in the caller's
// area, laid out as the size functions below count it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "builtins/matrix_kernels.h"
#include "control/control.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

int64_t expm_area(int64_t d) {
    return 4 * d * d + d;  // M, E and the exponential's own d + 2d^2
}

// E = exp(M) of the d x d matrix at work[0, d^2); E at work[d^2, 2d^2), the exponential's work
// after it. Returns E.
double* exponential(double* work, int64_t d) {
    double* E = work + d * d;
    expm_pade(work, static_cast<int32_t>(d), E, E + d * d);
    return E;
}

// M (d x d) zero but for [Ts A, Ts B] in its first n rows.
void scaled_blocks(const double* A, const double* B, int n, int m, int d, double Ts, double* M) {
    std::memset(M, 0, sizeof(double) * static_cast<size_t>(d) * d);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            M[i * d + j] = Ts * A[i * n + j];
        for (int j = 0; j < m; ++j)
            M[i * d + n + j] = Ts * B[i * m + j];
    }
}

}  // namespace

int64_t tf_c2d_zoh_work(int n) {
    return expm_area(int64_t{n} + 1);
}
int64_t ss_c2d_zoh_work(int n, int m) {
    return expm_area(int64_t{n} + m);
}
int64_t ss_c2d_foh_work(int n, int m) {
    return expm_area(int64_t{n} + 2 * int64_t{m});
}
int64_t tf_c2d_foh_work(int n) {
    const int64_t nn = int64_t{n} * n;
    const int64_t shared = std::max(nn + 4 * int64_t{n} + 1, ss_c2d_foh_work(n, 1));
    return 2 * nn + shared + 3 * int64_t{n} + 2;
}
int64_t tf_c2d_matched_work(int m, int n) {
    const int64_t u = std::max(m, n);
    return u * (u + 4) + 1;
}

int tf_c2d_zoh(const double* num, int m, const double* den, int n, double Ts, double* numd,
               double* dend, double* work) {
    // The observable companion form of den, bordered so that the last row of the exponential
    // integrates its output: M (n+1 square) is zero but for the first column and superdiagonal.
    const int N = n + 1;
    double* M = work;
    std::memset(M, 0, sizeof(double) * static_cast<size_t>(N) * N);
    for (int i = 0; i < n; ++i)
        M[i * N] = -Ts * den[i + 1] / den[0];
    M[n * N] = Ts;
    for (int i = 0; i + 1 < n; ++i)
        M[i * N + i + 1] = Ts;
    const double* E = exponential(work, N);
    double* rest = work + 2 * int64_t{N} * N;  // free again after the exponential
    // Phi = E's leading n x n block, v the first n elements of its last row.
    for (int i = 0; i < n; ++i)
        std::memcpy(M + i * n, E + i * N, sizeof(double) * n);
    charpoly_matrix(M, n, dend, rest);
    if (!numd) return 0;
    const double* v = E + n * N;
    double* q = rest + 4 * n + 1;
    // K = Phi - w v with w the numerator's part over den in companion coordinates.
    for (int i = 0; i < n; ++i) {
        const double w = m == n ? num[i + 1] - num[0] * den[i + 1] / den[0]
                                : (i >= n - m - 1 ? num[i - (n - m - 1)] : 0.0);
        for (int j = 0; j < n; ++j)
            M[i * n + j] = E[i * N + j] - w * v[j];
    }
    charpoly_matrix(M, n, q, rest);
    if (m == n) {
        for (int j = 0; j <= n; ++j)
            numd[j] = ((num[0] - 1) * dend[j] + q[j]) / den[0];
    } else {
        for (int j = 1; j <= n; ++j)
            numd[j - 1] = (q[j] - dend[j]) / den[0];
    }
    return 0;
}

void ss_c2d_zoh(const double* A, const double* B, int n, int m, double Ts, double* Ad, double* Bd,
                double* work) {
    const int d = n + m;
    scaled_blocks(A, B, n, m, d, Ts, work);
    const double* E = exponential(work, d);
    for (int i = 0; i < n; ++i) {
        std::memcpy(Ad + i * n, E + i * d, sizeof(double) * n);
        std::memcpy(Bd + i * m, E + i * d + n, sizeof(double) * m);
    }
}

void ss_c2d_foh(const double* A, const double* B, const double* C, const double* D, int n, int m,
                int p, double Ts, double* Ad, double* Bd, double* Dd, double* work, double* x0,
                const double* u0) {
    // M = [Ts A, Ts B, 0; 0, 0, I; 0, 0, 0]; the identity block is not scaled by Ts.
    const int d = n + 2 * m;
    scaled_blocks(A, B, n, m, d, Ts, work);
    for (int j = 0; j < m; ++j)
        work[(n + j) * d + n + m + j] = 1;
    const double* E = exponential(work, d);
    // Phi = E11, G1 = E12, G2 = E13 of the first block row.
    auto G1 = [&](int i, int k) { return E[i * d + n + k]; };
    auto G2 = [&](int i, int k) { return E[i * d + n + m + k]; };
    for (int i = 0; i < n; ++i)
        std::memcpy(Ad + i * n, E + i * d, sizeof(double) * n);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < m; ++k) {
            double s = 0;
            for (int l = 0; l < n; ++l)
                s += Ad[i * n + l] * G2(l, k);
            Bd[i * m + k] = G1(i, k) - G2(i, k) + s;
        }
    for (int i = 0; i < p; ++i)
        for (int k = 0; k < m; ++k) {
            double s = 0;
            for (int l = 0; l < n; ++l)
                s += C[i * n + l] * G2(l, k);
            Dd[i * m + k] = D[i * m + k] + s;
        }
    if (x0)
        for (int i = 0; i < n; ++i) {
            double s = 0;
            for (int k = 0; k < m; ++k)
                s += G2(i, k) * u0[k];
            x0[i] -= s;
        }
}

uint8_t tf_c2d_foh(const double* num, int m, const double* den, int n, double Ts, double* numd,
                   double* dend, double* work) {
    const int64_t nn = int64_t{n} * n;
    const int64_t shared = std::max(nn + 4 * int64_t{n} + 1, ss_c2d_foh_work(n, 1));
    double* A = work;
    double* Ad = A + nn;
    double* area = Ad + nn;
    double* B = area + shared;
    double* C = B + n;
    double* Bd = C + n;
    double* D = Bd + n;
    double* Dd = D + 1;
    tf2ss_kernel(num, m, 1, den, n, A, B, C, D);
    ss_c2d_foh(A, B, C, D, n, 1, 1, Ts, Ad, Bd, Dd, area, nullptr, nullptr);
    return ss2tf_kernel(Ad, Bd, C, Dd, 0, n, 1, 1, area, numd, dend);
}

uint8_t matched_poly(const double* p, int d, int e, double Ts, double* c, double* work) {
    const int u = d + e > d ? d + e : d;
    double* re = work;
    double* im = work + u;
    double* copy = work + 2 * int64_t{u};
    if (d > 0) {
        std::memcpy(copy, p, sizeof(double) * (static_cast<size_t>(d) + 1));
        if (poly_roots_real(copy, d, re, im, copy + u + 1) == kRootsNotConverged)
            return kMatchedNotConverged;
    }
    for (int k = 0; k < d; ++k) {
        const double r = std::exp(Ts * re[k]), a = Ts * im[k];
        re[k] = r * std::cos(a);
        im[k] = r * std::sin(a);
    }
    for (int k = d; k < d + e; ++k) {
        re[k] = -1;
        im[k] = 0;
    }
    return poly_from_complex_roots(re, im, d + e, c, copy);
}

bool tf_c2d_matched(const double* num, int m, const double* den, int n, double Ts, double* numd,
                    double* dend, double* work) {
    if (matched_poly(den, n, 0, Ts, dend, work) == kMatchedNotConverged) return false;
    if (!numd) return true;
    const int e = m < n ? n - m - 1 : 0;
    if (matched_poly(num, m, e, Ts, numd, work) == kMatchedNotConverged) return false;
    // Gain matched at zero frequency (z = 1 against s = 0).
    const int width = m + e + 1;
    double sum_d = 0, sum_n = 0;
    for (int k = 0; k <= n; ++k)
        sum_d += dend[k];
    for (int k = 0; k < width; ++k)
        sum_n += numd[k];
    const double g = sum_d * num[m] / (sum_n * den[n]);
    for (int k = 0; k < width; ++k)
        numd[k] *= g;
    return true;
}

}  // namespace mervato
