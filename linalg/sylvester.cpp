// Sylvester and Lyapunov equations by the Hessenberg-Schur method: A goes to Hessenberg form (real
// Schur form for the Lyapunov equation), B to real Schur form, and the transformed equation is
// solved one column, or one pair of columns for a 2-by-2 block, at a time by elimination. The
// discrete Lyapunov equation goes through the Cayley transform.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "builtins/matrix_kernels.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "engine/value.h"
#include "engine/value_stack.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

using Index = std::ptrdiff_t;

void transpose_square(double* A, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j)
            std::swap(A[static_cast<Index>(i) * n + j], A[static_cast<Index>(j) * n + i]);
}

// P (m x n) = U' C for U m x m and C m x n.
void transposed_product(const double* U, const double* C, int32_t m, int32_t n, double* P) {
    std::fill(P, P + static_cast<Index>(m) * n, 0.0);
    for (int32_t k = 0; k < m; ++k)
        for (int32_t i = 0; i < m; ++i) {
            const double u = U[static_cast<Index>(k) * m + i];
            if (u == 0.0) continue;
            double* p = P + static_cast<Index>(i) * n;
            const double* c = C + static_cast<Index>(k) * n;
            for (int32_t j = 0; j < n; ++j)
                p[j] += u * c[j];
        }
}

// P (m x n) = C V' for C m x n and V n x n.
void product_with_transpose(const double* C, const double* V, int32_t m, int32_t n, double* P) {
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (int32_t k = 0; k < n; ++k)
                s += C[static_cast<Index>(i) * n + k] * V[static_cast<Index>(j) * n + k];
            P[static_cast<Index>(i) * n + j] = s;
        }
}

}  // namespace

int64_t sylvester_work_size(int32_t m, int32_t n) {
    const int64_t mm = static_cast<int64_t>(m) * m, nn = static_cast<int64_t>(n) * n;
    const int64_t mn = static_cast<int64_t>(m) * n;
    return mm + nn +
           std::max({static_cast<int64_t>(m), static_cast<int64_t>(n), mn,
                     4 * mm + mn + 4 * static_cast<int64_t>(m)});
}

bool sylvester_solve(double* A, int32_t m, double* B, int32_t n, double* C, double* work) {
    if (B == nullptr) n = m;
    if (m == 0 || n == 0) return true;
    const Index mm = static_cast<Index>(m) * m, mn = static_cast<Index>(m) * n;
    double* U = work;
    double* V = work + mm;
    double* shared = V + static_cast<Index>(n) * n;
    uint8_t pairs = 0;
    if (B != nullptr) {
        hessenberg_real(A, m, U, shared);
        transpose_square(B, n);
        if (!schur_real(B, n, V, &pairs, shared)) return false;
        transpose_square(B, n);
    } else {
        if (!schur_real(A, m, U, &pairs, shared)) return false;
        V = U;
    }
    // F = -U' C V replaces C.
    transposed_product(U, C, m, n, shared);
    matmul_real(m, n, n, shared, V, C);
    for (Index q = 0; q < mn; ++q)
        C[q] = -C[q];
    // S(j, e): B as transposed back, or T' from A's Schur form.
    const auto s = [&](int32_t j, int32_t e) {
        return B != nullptr ? B[static_cast<Index>(j) * n + e] : A[static_cast<Index>(e) * m + j];
    };
    double* Y = shared;
    double* system = Y + mn;
    double* rhs = system + 4 * mm;
    int32_t* pivots = reinterpret_cast<int32_t*>(rhs + 2 * m);
    // rhs[offset + i] = F(i, col) - sum over j > e of Y(i, j) S(j, col).
    const auto right_side = [&](int32_t e, int32_t col, double* r) {
        for (int32_t i = 0; i < m; ++i) {
            double v = C[static_cast<Index>(i) * n + col];
            for (int32_t j = e + 1; j < n; ++j)
                v -= Y[static_cast<Index>(i) * n + j] * s(j, col);
            r[i] = v;
        }
    };
    // The block of system (order `order`) at (r0, c0) becomes H + shift I.
    const auto place_h = [&](int32_t order, int32_t r0, int32_t c0, double shift) {
        for (int32_t i = 0; i < m; ++i) {
            double* row = system + static_cast<Index>(r0 + i) * order + c0;
            std::memcpy(row, A + static_cast<Index>(i) * m,
                        sizeof(double) * static_cast<size_t>(m));
            row[i] += shift;
        }
    };
    int32_t e = n - 1;
    while (e >= 0) {
        if (e == 0 || s(e - 1, e) == 0.0) {
            place_h(m, 0, 0, s(e, e));
            right_side(e, e, rhs);
            gauss_solve_real(system, rhs, m, 1, pivots, false);
            for (int32_t i = 0; i < m; ++i)
                Y[static_cast<Index>(i) * n + e] = rhs[i];
            e -= 1;
            continue;
        }
        const int32_t order = 2 * m;
        std::fill(system, system + 4 * mm, 0.0);
        place_h(order, 0, 0, s(e - 1, e - 1));
        place_h(order, m, m, s(e, e));
        for (int32_t i = 0; i < m; ++i) {
            system[static_cast<Index>(i) * order + m + i] = s(e, e - 1);
            system[static_cast<Index>(m + i) * order + i] = s(e - 1, e);
        }
        right_side(e, e - 1, rhs);
        right_side(e, e, rhs + m);
        gauss_solve_real(system, rhs, order, 1, pivots, false);
        for (int32_t i = 0; i < m; ++i) {
            Y[static_cast<Index>(i) * n + e - 1] = rhs[i];
            Y[static_cast<Index>(i) * n + e] = rhs[m + i];
        }
        e -= 2;
    }
    // X = U Y V' over C.
    matmul_real(m, m, n, U, Y, C);
    product_with_transpose(C, V, m, n, Y);
    std::memcpy(C, Y, sizeof(double) * static_cast<size_t>(mn));
    return true;
}

bool dlyap_solve(double* A, int32_t n, double* C, double* work) {
    if (n == 0) return true;
    const Index nn = static_cast<Index>(n) * n;
    double* W = work + nn;
    int32_t* pivots = reinterpret_cast<int32_t*>(work + 2 * nn);
    std::memcpy(W, A, sizeof(double) * static_cast<size_t>(nn));
    for (int32_t i = 0; i < n; ++i) {
        W[static_cast<Index>(i) * n + i] += 1.0;
        A[static_cast<Index>(i) * n + i] -= 1.0;
    }
    // A becomes the Cayley transform Bc = (A + I)^-1 (A - I).
    gauss_solve_real(W, A, n, n, pivots, false);
    // C = (I - Bc) C (I - Bc)' / 2, through W = Bc C - C and (W Bc' - W) / 2.
    matmul_real(n, n, n, A, C, W);
    for (Index q = 0; q < nn; ++q)
        W[q] -= C[q];
    product_with_transpose(W, A, n, n, C);
    for (Index q = 0; q < nn; ++q)
        C[q] = (C[q] - W[q]) / 2;
    return sylvester_solve(A, n, nullptr, n, C, work);
}

namespace {

// A real double matrix argument at depth: its size and data, or 46.
int real_matrix(EngineContext* ctx, int depth, int32_t* rows, int32_t* cols, double** data) {
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    if (!is_plain_double(d) || is_complex(d)) return err::wrongType46;
    double* im = nullptr;
    return get_matrix(ctx, depth, rows, cols, data, &im);
}

}  // namespace

int lyap(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    int32_t rows[3] = {}, cols[3] = {};
    double* data[3] = {};
    // Index k: argument k from the first.
    for (int k = 0; k < nargin; ++k)
        if (int e = real_matrix(ctx, nargin - 1 - k, &rows[k], &cols[k], &data[k])) return e;
    const int c = nargin - 1;
    const int32_t m = rows[c], n = cols[c];
    if (nargin == 3 ? rows[1] != n || cols[1] != n : m != n) return err::incompSize;
    if (rows[0] != m || cols[0] != m) return err::incompSize;
    void* scratch = nullptr;
    const int64_t units = sylvester_work_size(m, n);
    if (units > INT32_MAX || reserve_scratch(ctx, static_cast<int32_t>(units), &scratch) != 0)
        return err::dataOverflow;
    if (!sylvester_solve(data[0], m, nargin == 3 ? data[1] : nullptr, n, data[c],
                         static_cast<double*>(scratch)))
        return err::noConvergence;
    drop_below(ctx, 1, nargin - 1);
    return err::ok;
}

int dlyap(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    int32_t a_rows = 0, a_cols = 0, c_rows = 0, c_cols = 0;
    double *A = nullptr, *C = nullptr;
    if (int e = real_matrix(ctx, 1, &a_rows, &a_cols, &A)) return e;
    if (int e = real_matrix(ctx, 0, &c_rows, &c_cols, &C)) return e;
    const int32_t n = c_rows;
    if (c_cols != n || a_rows != n || a_cols != n) return err::badSize;
    void* scratch = nullptr;
    const int64_t units = sylvester_work_size(n, n);
    if (units > INT32_MAX || reserve_scratch(ctx, static_cast<int32_t>(units), &scratch) != 0)
        return err::dataOverflow;
    if (!dlyap_solve(A, n, C, static_cast<double*>(scratch))) return err::noConvergence;
    drop_below(ctx, 1, 1);
    return err::ok;
}

}  // namespace mervato
