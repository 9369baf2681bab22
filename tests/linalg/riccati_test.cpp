// Riccati handler on random stabilisable systems with and without R and S: the residual of the
// equation, X's symmetry, and L as the stable eigenvalues of the closed loop A - B K. Also the
// room check and the values left on the stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "builtins/matrix_kernels.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "engine/value_stack.h"
#include "linalg/linalg.h"

namespace mervato {
namespace {

using Matrix = std::vector<double>;

Matrix mul(const Matrix& X, const Matrix& Y, int r, int k, int c) {
    Matrix P(static_cast<size_t>(r) * c, 0.0);
    for (int i = 0; i < r; ++i)
        for (int q = 0; q < k; ++q)
            for (int j = 0; j < c; ++j)
                P[i * c + j] += X[i * k + q] * Y[q * c + j];
    return P;
}

Matrix transpose(const Matrix& X, int r, int c) {
    Matrix T(X.size());
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j)
            T[j * r + i] = X[i * c + j];
    return T;
}

Matrix add(Matrix X, const Matrix& Y, double f = 1.0) {
    for (size_t q = 0; q < X.size(); ++q)
        X[q] += f * Y[q];
    return X;
}

double max_abs(const Matrix& X) {
    double m = 0.0;
    for (double v : X)
        m = std::max(m, std::fabs(v));
    return m;
}

// M^-1 Y for M k x k and Y k x c, by the project's elimination.
Matrix left_divide(Matrix M, Matrix Y, int k, int c) {
    std::vector<int32_t> perm(k);
    gauss_solve_real(M.data(), Y.data(), k, c, perm.data(), false);
    return Y;
}

Matrix random(std::mt19937& gen, int r, int c) {
    std::normal_distribution<double> normal;
    Matrix X(static_cast<size_t>(r) * c);
    for (double& v : X)
        v = normal(gen);
    return X;
}

// F F' + shift I: symmetric positive definite.
Matrix gram(std::mt19937& gen, int n, double shift) {
    const Matrix F = random(gen, n, n);
    Matrix G = mul(F, transpose(F, n, n), n, n, n);
    for (int i = 0; i < n; ++i)
        G[i * n + i] += shift;
    return G;
}

class Riccati : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
        reset_engine(ctx);
        base = ctx->descriptor_top;
    }
    void push(const Matrix& X, int r, int c) {
        double* re = nullptr;
        ASSERT_EQ(push_matrix(ctx, r, c, &re, nullptr), 0);
        std::copy(X.begin(), X.end(), re);
    }
    // The value at depth as real and imaginary parts.
    void read(int depth, int r, int c, Matrix* re, Matrix* im) {
        int32_t rows = 0, cols = 0;
        double *pr = nullptr, *pi = nullptr;
        ASSERT_EQ(get_matrix(ctx, depth, &rows, &cols, &pr, &pi), 0);
        ASSERT_EQ(rows, r);
        ASSERT_EQ(cols, c);
        re->assign(pr, pr + r * c);
        if (im != nullptr) im->assign(r * c, 0.0);
        if (im != nullptr && pi != nullptr) im->assign(pi, pi + r * c);
    }
    alignas(8) static inline uint8_t block[sizeof(EngineContext) + (1 << 20)];
    EngineContext* ctx = nullptr;
    int32_t base = 0;
};

// Residuals are measured against the largest entry of the largest term times n, which bounds
// that term's norm.

// The eigenvalues in L are those of A - B K, each matched to a distinct nearest one.
void expect_closed_loop(const Matrix& A, const Matrix& B, const Matrix& K, const Matrix& L_re,
                        const Matrix& L_im, int n, int m, bool discrete, int trial) {
    Matrix F = add(A, mul(B, K, n, m, n), -1.0);
    std::vector<int> work(n);
    Matrix wr(n), wi(n);
    ASSERT_TRUE(eig_general_real(F.data(), n, work.data(), wr.data(), wi.data()));
    const double tol = 1e-10 * (1 + max_abs(A) * n + max_abs(B) * max_abs(K) * n * m);
    std::vector<bool> used(n, false);
    for (int i = 0; i < n; ++i) {
        int best = -1;
        double distance = 0.0;
        for (int j = 0; j < n; ++j) {
            const double d = std::hypot(wr[j] - L_re[i], wi[j] - L_im[i]);
            if (!used[j] && (best < 0 || d < distance)) {
                best = j;
                distance = d;
            }
        }
        used[best] = true;
        EXPECT_LE(distance, tol) << trial << " eigenvalue " << i;
        if (discrete)
            EXPECT_LT(std::hypot(L_re[i], L_im[i]), 1.0) << trial;
        else
            EXPECT_LT(L_re[i], 0.0) << trial;
    }
}

TEST_F(Riccati, RandomSystemsSolveTheContinuousEquation) {
    std::mt19937 gen(99);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 1 + static_cast<int>(gen() % 10), m = 1 + static_cast<int>(gen() % 3);
        const int nargin = 3 + trial % 3;  // without R, with R, with R and S
        const Matrix A = random(gen, n, n), B = random(gen, n, m), Q = gram(gen, n, 1.0);
        Matrix R(static_cast<size_t>(m) * m, 0.0), S(static_cast<size_t>(n) * m, 0.0);
        for (int i = 0; i < m; ++i)
            R[i * m + i] = 1.0;
        if (nargin >= 4) R = gram(gen, m, 1.0);
        if (nargin == 5) S = add(S, random(gen, n, m), 0.1);
        push(A, n, n);
        push(B, n, m);
        push(Q, n, n);
        if (nargin >= 4) push(R, m, m);
        if (nargin == 5) push(S, n, m);
        ASSERT_EQ(riccati(ctx, nargin, 3, reinterpret_cast<void*>('c')), 0) << trial;
        Matrix X, L_re, L_im, K;
        read(0, n, n, &X, nullptr);
        read(1, n, 1, &L_re, &L_im);
        read(2, m, n, &K, nullptr);
        drop_below(ctx, 0, 3);
        // A'X + XA - (XB + S) R^-1 (B'X + S') + Q, and K = R^-1 (B'X + S').
        const Matrix XA = mul(X, A, n, n, n);
        const Matrix P = add(mul(X, B, n, n, m), S);
        const Matrix Kx = left_divide(R, transpose(P, n, m), m, n);
        const Matrix quadratic = mul(P, Kx, n, m, n);
        const Matrix residual = add(add(add(transpose(XA, n, n), XA), quadratic, -1.0), Q);
        const double scale = std::max({max_abs(XA), max_abs(quadratic), max_abs(Q)});
        EXPECT_LE(max_abs(residual), 1e-10 * n * scale) << trial << " n " << n << " m " << m;
        EXPECT_LE(max_abs(add(X, transpose(X, n, n), -1.0)), 1e-10 * max_abs(X)) << trial;
        EXPECT_LE(max_abs(add(K, Kx, -1.0)), 1e-10 * (1 + max_abs(K))) << trial;
        expect_closed_loop(A, B, K, L_re, L_im, n, m, false, trial);
    }
    EXPECT_EQ(ctx->descriptor_top, base);
}

TEST_F(Riccati, RandomSystemsSolveTheDiscreteEquation) {
    std::mt19937 gen(100);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 1 + static_cast<int>(gen() % 10), m = 1 + static_cast<int>(gen() % 3);
        const int nargin = 3 + trial % 2;
        // Spectral radius near 1.5: a few unstable modes, and an X whose size stays moderate
        // (the Schur method's accuracy falls with the growth of the unstable modes).
        const Matrix A = add(Matrix(static_cast<size_t>(n) * n, 0.0), random(gen, n, n),
                             1.5 / std::sqrt(static_cast<double>(n)));
        const Matrix B = random(gen, n, m), Q = gram(gen, n, 1.0);
        Matrix R(static_cast<size_t>(m) * m, 0.0);
        for (int i = 0; i < m; ++i)
            R[i * m + i] = 1.0;
        if (nargin == 4) R = gram(gen, m, 1.0);
        push(A, n, n);
        push(B, n, m);
        push(Q, n, n);
        if (nargin == 4) push(R, m, m);
        ASSERT_EQ(riccati(ctx, nargin, 3, reinterpret_cast<void*>('d')), 0) << trial;
        Matrix X, L_re, L_im, K;
        read(0, n, n, &X, nullptr);
        read(1, n, 1, &L_re, &L_im);
        read(2, m, n, &K, nullptr);
        drop_below(ctx, 0, 3);
        // A'XA - X - A'XB (R + B'XB)^-1 B'XA + Q, and K = (R + B'XB)^-1 B'XA.
        const Matrix At = transpose(A, n, n), Bt = transpose(B, n, m);
        const Matrix AtXA = mul(mul(At, X, n, n, n), A, n, n, n);
        const Matrix BtX = mul(Bt, X, m, n, n);
        const Matrix Kx = left_divide(add(R, mul(BtX, B, m, n, m)), mul(BtX, A, m, n, n), m, n);
        const Matrix quadratic = mul(transpose(mul(BtX, A, m, n, n), m, n), Kx, n, m, n);
        const Matrix residual = add(add(add(AtXA, X, -1.0), quadratic, -1.0), Q);
        const double scale = std::max({max_abs(AtXA), max_abs(X), max_abs(quadratic), max_abs(Q)});
        EXPECT_LE(max_abs(residual), 1e-10 * n * scale) << trial << " n " << n << " m " << m;
        EXPECT_LE(max_abs(add(X, transpose(X, n, n), -1.0)), 1e-10 * max_abs(X)) << trial;
        EXPECT_LE(max_abs(add(K, Kx, -1.0)), 1e-10 * (1 + max_abs(K))) << trial;
        expect_closed_loop(A, B, K, L_re, L_im, n, m, true, trial);
    }
    EXPECT_EQ(ctx->descriptor_top, base);
}

TEST_F(Riccati, ResultCountsLeaveOnlyTheResults) {
    // care(-1, 1, 1): X = sqrt(2) - 1, L = -sqrt(2), K = X.
    const double expected[3] = {std::sqrt(2.0) - 1, -std::sqrt(2.0), std::sqrt(2.0) - 1};
    for (int nargout = 1; nargout <= 3; ++nargout) {
        for (double v : {-1.0, 1.0, 1.0})
            push({v}, 1, 1);
        const int32_t top = ctx->descriptor_top;
        ASSERT_EQ(riccati(ctx, 3, nargout, reinterpret_cast<void*>('c')), 0);
        EXPECT_EQ(ctx->descriptor_top, top + (nargout - 3) * kDescriptorWords);
        for (int k = 0; k < nargout; ++k) {
            double x = 0.0;
            ASSERT_EQ(get_real_scalar(ctx, k, &x), 0);
            EXPECT_NEAR(x, expected[k], 1e-15) << nargout << " " << k;
        }
        drop_below(ctx, 0, nargout);
    }
    EXPECT_EQ(ctx->descriptor_top, base);
}

TEST_F(Riccati, MissingRoomLeavesTheArguments) {
    for (double v : {-1.0, 1.0, 1.0})
        push({v}, 1, 1);
    const int32_t used = ctx->data_used, top = ctx->descriptor_top;
    ctx->data_capacity = used + 8;
    EXPECT_EQ(riccati(ctx, 3, 3, reinterpret_cast<void*>('d')), err::dataOverflow);
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(ctx->descriptor_top, top);
}

}  // namespace
}  // namespace mervato
