// Continuous and discrete algebraic Riccati equations by the Schur method: the Hamiltonian
// (continuous) or symplectic (discrete) matrix M of order 2n goes to Schur form, adjacent
// eigenvalues are exchanged by plane rotations until the n stable ones lead, and
// X = U21 U11^-1 from the first n Schur vectors.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "builtins/matrix_kernels.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "engine/typed_arrays.h"
#include "engine/value.h"
#include "engine/value_stack.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

using Index = std::ptrdiff_t;
using Cx = std::complex<double>;

// Row-major view of an r x c plane.
struct Plane {
    double* data;
    int32_t cols;
    double& operator()(int32_t i, int32_t j) const {
        return data[static_cast<Index>(i) * cols + j];
    }
};

// P (r x c) = X Y' for X r x k and Y c x k.
void times_transpose(const double* X, const double* Y, int32_t r, int32_t k, int32_t c, Plane P,
                     double sign) {
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < c; ++j) {
            double s = 0.0;
            for (int32_t q = 0; q < k; ++q)
                s += X[static_cast<Index>(i) * k + q] * Y[static_cast<Index>(j) * k + q];
            P(i, j) += sign * s;
        }
}

void copy_transposed(const double* A, int32_t n, double* T) {
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            T[static_cast<Index>(j) * n + i] = A[static_cast<Index>(i) * n + j];
}

// Y = B R^-1 (B n x m) into Y, through a copy of R in Rt.
void right_divide(const double* B, const double* R, int32_t n, int32_t m, double* Y, double* Rt,
                  int32_t* pivots) {
    std::memcpy(Y, B, sizeof(double) * static_cast<size_t>(n) * m);
    if (R == nullptr) return;
    std::memcpy(Rt, R, sizeof(double) * static_cast<size_t>(m) * m);
    gauss_solve_real_cm(Rt, Y, m, n, pivots);
}

struct Arguments {
    const double *A, *B, *Q, *R, *S;
    int32_t n, m;
    bool gram;  // B holds G = B R^-1 B'
};

// The Hamiltonian matrix of the continuous equation.
void build_care(const Arguments& a, Plane M, double* N, double* Rt, int32_t* pivots) {
    const int32_t n = a.n, m = a.m;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            M(i, j) = a.A[static_cast<Index>(i) * n + j];
            M(i, n + j) = a.gram ? -a.B[static_cast<Index>(i) * n + j] : 0.0;
            M(n + i, j) = -a.Q[static_cast<Index>(i) * n + j];
        }
    if (!a.gram) {
        right_divide(a.B, a.R, n, m, N, Rt, pivots);
        for (Index q = 0; q < static_cast<Index>(n) * m; ++q)
            N[q] = -N[q];
        if (a.S != nullptr) times_transpose(N, a.S, n, m, n, M, 1.0);
        times_transpose(N, a.B, n, m, n, Plane{M.data + n, M.cols}, 1.0);
        if (a.S != nullptr) {
            right_divide(a.S, a.R, n, m, N, Rt, pivots);
            times_transpose(N, a.S, n, m, n, Plane{M.data + static_cast<Index>(n) * M.cols, M.cols},
                            1.0);
        }
    }
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            M(n + i, n + j) = -M(j, i);
}

// The symplectic matrix of the discrete equation; T1 (n x n) and T2 (n x n) are temporaries.
void build_dare(const Arguments& a, Plane M, double* N, double* Rt, double* T1, double* T2,
                int32_t* pivots) {
    const int32_t n = a.n, m = a.m;
    const Index nn = static_cast<Index>(n) * n;
    right_divide(a.B, a.R, n, m, N, Rt, pivots);
    std::fill(T1, T1 + nn, 0.0);
    times_transpose(N, a.B, n, m, n, Plane{T1, n}, 1.0);  // T1 = G
    // W = (-A')^-1 Q in M21.
    copy_transposed(a.A, n, T2);
    for (Index q = 0; q < nn; ++q)
        T2[q] = -T2[q];
    double* W = N + static_cast<Index>(n) * std::max(n, m);  // after N's room
    std::memcpy(W, a.Q, sizeof(double) * static_cast<size_t>(nn));
    gauss_solve_real(T2, W, n, n, pivots, false);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            double s = a.A[static_cast<Index>(i) * n + j];
            for (int32_t q = 0; q < n; ++q)
                s -= T1[static_cast<Index>(i) * n + q] * W[static_cast<Index>(q) * n + j];
            M(i, j) = s;
            M(n + i, j) = W[static_cast<Index>(i) * n + j];
        }
    // M22 = A'^-1 (Y A' = I), M12 = -(G A'^-1) (Y A' = G).
    for (int pass = 0; pass < 2; ++pass) {
        copy_transposed(a.A, n, T2);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j)
                W[static_cast<Index>(i) * n + j] =
                    pass == 0 ? (i == j ? 1.0 : 0.0) : T1[static_cast<Index>(i) * n + j];
        gauss_solve_real_cm(T2, W, n, n, pivots);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) {
                const double w = W[static_cast<Index>(i) * n + j];
                if (pass == 0)
                    M(n + i, n + j) = w;
                else
                    M(i, n + j) = -w;
            }
    }
}

double measure(Cx z, bool discrete) {
    return discrete ? std::norm(z) - 1.0 : z.real();
}

// The rotation that exchanges T(p, p) and T(p+1, p+1): c = |b| / h and s = a conj(b) / (|b| h)
// for a = T(p+1, p+1) - T(p, p), b = T(p, p+1) and h = sqrt(|a|^2 + |b|^2); finite for every b,
// and the permutation c = 0, s = a / |a| when b = 0.
void swap_rotation(Cx a, Cx b, double* c, Cx* s) {
    const double ab = std::abs(b), h = std::hypot(std::abs(a), ab);
    if (!(h > 0.0)) {
        *c = 0.0;
        *s = 1.0;
        return;
    }
    *c = ab / h;
    *s = ab > 0.0 ? (a / h) * (std::conj(b) / ab) : a / std::abs(a);
}

// Moves the stable eigenvalues of the Schur form (T, U) of order k to the front.
void reorder(double* T_re, double* T_im, double* U_re, double* U_im, int32_t k, bool discrete,
             double* measures) {
    const bool complex = T_im != nullptr;
    const auto at = [&](int32_t i, int32_t j) { return static_cast<Index>(i) * k + j; };
    const auto load = [&](const double* re, const double* im, Index q) {
        return Cx(re[q], complex ? im[q] : 0.0);
    };
    const auto store = [&](double* re, double* im, Index q, Cx z) {
        re[q] = z.real();
        if (complex) im[q] = z.imag();
    };
    for (int32_t i = 0; i < k; ++i)
        measures[i] = measure(load(T_re, T_im, at(i, i)), discrete);
    for (;;) {
        int32_t p = 0;
        while (p + 1 < k && !(measures[p] > 0.0 && !(measures[p + 1] > 0.0)))
            ++p;
        if (p + 1 >= k) return;
        double c = 0.0;
        Cx s;
        swap_rotation(load(T_re, T_im, at(p + 1, p + 1)) - load(T_re, T_im, at(p, p)),
                      load(T_re, T_im, at(p, p + 1)), &c, &s);
        const auto columns = [&](double* re, double* im, int32_t rows) {
            for (int32_t i = 0; i < rows; ++i) {
                const Cx x = load(re, im, at(i, p)), y = load(re, im, at(i, p + 1));
                store(re, im, at(i, p), c * x + s * y);
                store(re, im, at(i, p + 1), c * y - std::conj(s) * x);
            }
        };
        columns(U_re, U_im, k);
        columns(T_re, T_im, p + 2);
        for (int32_t j = p; j < k; ++j) {
            const Cx x = load(T_re, T_im, at(p, j)), y = load(T_re, T_im, at(p + 1, j));
            store(T_re, T_im, at(p, j), c * x + std::conj(s) * y);
            store(T_re, T_im, at(p + 1, j), c * y - s * x);
        }
        if (!complex) {
            T_re[at(p + 1, p)] = 0.0;
        }
        std::swap(measures[p], measures[p + 1]);
    }
}

// A real matrix argument (46, or 45 for a logical read where a matrix belongs).
int matrix_argument(EngineContext* ctx, int depth, int32_t* rows, int32_t* cols,
                    const double** data) {
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    if (!is_plain_double(d) || is_complex(d))
        return is_logical(ctx, depth) ? err::wrongType : err::wrongType46;
    double* re = nullptr;
    double* im = nullptr;
    const int e = get_matrix(ctx, depth, rows, cols, &re, &im);
    *data = re;
    return e;
}

}  // namespace

int riccati(EngineContext* ctx, int nargin, int nargout, void* user) {
    const bool discrete = reinterpret_cast<intptr_t>(user) == 'd';
    Arguments a{};
    if (!discrete && nargin == 4 && is_logical(ctx, 0)) {
        uint8_t gram = 0;
        if (int e = get_bool(ctx, 0, &gram)) return e;
        if (gram != 0 && nargout >= 3) return err::tooManyArgout;
        drop_below(ctx, 0, 1);
        nargin = 3;
        a.gram = gram != 0;
    }
    int32_t rows[5] = {}, cols[5] = {};
    const double* data[5] = {};
    for (int k = 0; k < nargin; ++k)
        if (int e = matrix_argument(ctx, nargin - 1 - k, &rows[k], &cols[k], &data[k])) {
            // Only care takes a logical, and only fourth of four.
            return e == err::wrongType && !(discrete && k == 3) ? err::wrongType46 : e;
        }
    if (a.gram && rows[1] != cols[1]) return err::nonSquareSize;
    const int32_t n = rows[1], m = a.gram ? rows[1] : cols[1];
    const auto square = [&](int k, int32_t order) { return rows[k] == order && cols[k] == order; };
    if (!square(0, n) || !square(2, n)) return err::incompSize;
    if (nargin >= 4 && !square(3, m)) return err::incompSize;
    if (nargin >= 5 && (rows[4] != n || cols[4] != m)) return err::incompSize;
    a.A = data[0];
    a.B = data[1];
    a.Q = data[2];
    a.R = nargin >= 4 ? data[3] : nullptr;
    a.S = nargin >= 5 ? data[4] : nullptr;
    a.n = n;
    a.m = m;
    // The computation values: X, M (two planes), an n x max(n, m) temporary followed by an
    // n x n one, an m x m temporary, U (two planes).
    const int32_t k = 2 * n, wide = std::max(n, m);
    double *X = nullptr, *M = nullptr, *M_im = nullptr, *N = nullptr, *Rt = nullptr;
    double *U = nullptr, *U_im = nullptr;
    int pushed = 0;
    const auto fail = [&](int e) {
        drop_below(ctx, 0, pushed);
        return e;
    };
    if (int e = push_matrix(ctx, n, n, &X, nullptr)) return fail(e);
    ++pushed;
    if (int e = push_matrix(ctx, k, k, &M, &M_im)) return fail(e);
    ++pushed;
    if (int e = push_matrix(ctx, n, wide + n, &N, nullptr)) return fail(e);
    ++pushed;
    if (int e = push_matrix(ctx, std::max(m, n), std::max(m, n), &Rt, nullptr)) return fail(e);
    ++pushed;
    if (int e = push_matrix(ctx, k, k, &U, &U_im)) return fail(e);
    ++pushed;
    // The scratch lies at the high end of the free room; L and K, pushed later at its low end,
    // get room of their own below the part in use.
    void* scratch = nullptr;
    const int32_t pivot_units = (wide + 1) / 2;
    const int32_t result_units = 2 * n + m * n + 8;
    if (reserve_scratch(ctx, result_units + pivot_units + k, &scratch) != 0)
        return fail(err::dataOverflow);
    int32_t* pivots = reinterpret_cast<int32_t*>(static_cast<double*>(scratch) + result_units);
    double* reduction = static_cast<double*>(scratch) + result_units + pivot_units;
    const Index nn = static_cast<Index>(n) * n;
    Plane Mp{M, k};
    if (discrete)
        build_dare(a, Mp, N, Rt, X, U, pivots);
    else
        build_care(a, Mp, N, Rt, pivots);
    uint8_t pairs = 0;
    if (!schur_real(M, k, U, &pairs, reduction)) return fail(err::noConvergence);
    const bool complex = pairs != 0;
    if (complex) schur_real_to_complex(M, M_im, U, U_im, k);
    reorder(M, complex ? M_im : nullptr, U, complex ? U_im : nullptr, k, discrete, reduction);
    // L's values, then X U11 = U21 with both over M's storage.
    double* L_re = reduction;
    double* L_im = reduction + n;
    for (int32_t i = 0; i < n; ++i) {
        L_re[i] = M[static_cast<Index>(i) * k + i];
        L_im[i] = complex ? M_im[static_cast<Index>(i) * k + i] : 0.0;
    }
    const int planes = complex ? 2 : 1;
    double* u11 = M;
    double* u21 = M + planes * nn;
    for (int p = 0; p < planes; ++p) {
        const double* src = p == 0 ? U : U_im;
        for (int32_t i = 0; i < n; ++i) {
            std::memcpy(u11 + p * nn + static_cast<Index>(i) * n, src + static_cast<Index>(i) * k,
                        sizeof(double) * static_cast<size_t>(n));
            std::memcpy(u21 + p * nn + static_cast<Index>(i) * n,
                        src + static_cast<Index>(n + i) * k,
                        sizeof(double) * static_cast<size_t>(n));
        }
    }
    if (complex)
        gauss_solve_complex_cm(u11, u21, n, n, pivots);
    else
        gauss_solve_real_cm(u11, u21, n, n, pivots);
    std::memcpy(X, u21, sizeof(double) * static_cast<size_t>(nn));
    int results = 1;
    if (nargout >= 2) {
        double *lr = nullptr, *li = nullptr;
        if (int e = push_matrix(ctx, n, 1, &lr, complex ? &li : nullptr)) return fail(e);
        ++pushed;
        ++results;
        for (int32_t i = 0; i < n; ++i) {
            lr[i] = L_re[i];
            if (complex) li[i] = L_im[i];
        }
    }
    if (nargout >= 3) {
        double* K = nullptr;
        if (int e = push_matrix(ctx, m, n, &K, nullptr)) return fail(e);
        ++pushed;
        ++results;
        // P = X B (+ S) in N.
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < m; ++j) {
                double s = !discrete && a.S != nullptr ? a.S[static_cast<Index>(i) * m + j] : 0.0;
                for (int32_t q = 0; q < n; ++q)
                    s += X[static_cast<Index>(i) * n + q] * a.B[static_cast<Index>(q) * m + j];
                N[static_cast<Index>(i) * m + j] = s;
            }
        if (discrete) {
            // Rt = R + B' P (I + B' P without R), K = P' A, Rt K = K.
            for (int32_t i = 0; i < m; ++i)
                for (int32_t j = 0; j < m; ++j) {
                    double s = a.R != nullptr ? a.R[static_cast<Index>(i) * m + j] : (i == j);
                    for (int32_t q = 0; q < n; ++q)
                        s += a.B[static_cast<Index>(q) * m + i] * N[static_cast<Index>(q) * m + j];
                    Rt[static_cast<Index>(i) * m + j] = s;
                }
            for (int32_t i = 0; i < m; ++i)
                for (int32_t j = 0; j < n; ++j) {
                    double s = 0.0;
                    for (int32_t q = 0; q < n; ++q)
                        s += N[static_cast<Index>(q) * m + i] * a.A[static_cast<Index>(q) * n + j];
                    K[static_cast<Index>(i) * n + j] = s;
                }
            gauss_solve_real(Rt, K, m, n, pivots, false);
        } else {
            if (a.R != nullptr) {
                std::memcpy(Rt, a.R, sizeof(double) * static_cast<size_t>(m) * m);
                gauss_solve_real_cm(Rt, N, m, n, pivots);
            }
            for (int32_t i = 0; i < m; ++i)
                for (int32_t j = 0; j < n; ++j)
                    K[static_cast<Index>(i) * n + j] = N[static_cast<Index>(j) * m + i];
        }
    }
    // [args, X, M, N, Rt, U, results after X] -> [X first, then L, K].
    drop_below(ctx, results - 1, 4);
    reverse_top(ctx, results);
    drop_below(ctx, results, nargin);
    return err::ok;
}

}  // namespace mervato
