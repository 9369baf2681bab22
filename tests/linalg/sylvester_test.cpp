// Sylvester and Lyapunov solvers: residuals on random stable operands whose Schur forms hold
// complex pairs, the Kronecker form on small ones, the exact workspace between guard values, and
// the handlers' room check.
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
// The guards are compared with EXPECT_EQ, so a kernel that writes even a slightly different number
// into a guard cell is noticed.
constexpr double kGuard = -12345.678;

// A random non-symmetric matrix shifted left of the imaginary axis (scale < 1 scales it into
// the unit disc instead): its eigenvalues come mostly in complex pairs.
Matrix stable(std::mt19937& gen, int n, double scale = 0.0) {
    std::normal_distribution<double> normal;
    Matrix A(static_cast<size_t>(n) * n);
    for (double& v : A)
        v = normal(gen);
    // The largest absolute row sum bounds the magnitude of every eigenvalue of A, so it serves
    // both as the shift and as the divisor below. It has to be complete before the entries are
    // changed in place.
    double row_max = 0.0;
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j)
            s += std::fabs(A[i * n + j]);
        row_max = std::max(row_max, s);
    }
    // Shifting the diagonal by row_max + 0.5 leaves every real part at -0.5 or less; scaling
    // leaves every eigenvalue at magnitude scale or less. For n = 1 with the entry 2, the shift
    // gives 2 - 2.5 = -0.5, and scale 0.95 gives 0.95.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            A[i * n + j] = scale > 0.0 ? scale * A[i * n + j] / row_max
                                       : A[i * n + j] - (i == j ? row_max + 0.5 : 0.0);
    return A;
}

Matrix random(std::mt19937& gen, int rows, int cols) {
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Matrix C(static_cast<size_t>(rows) * cols);
    for (double& v : C)
        v = uniform(gen);
    return C;
}

// X·Y (r x k times k x c); trans_y uses Y' (Y c x k).
Matrix mul(const Matrix& X, const Matrix& Y, int r, int k, int c, bool trans_y = false) {
    // The product is accumulated into P, so it must start at zero. All matrices are stored by
    // rows, which is why the transposed case reads Y[j * k + q], the element (q, j) of Y'.
    Matrix P(static_cast<size_t>(r) * c, 0.0);
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j)
            for (int q = 0; q < k; ++q)
                P[i * c + j] += X[i * k + q] * (trans_y ? Y[j * k + q] : Y[q * c + j]);
    return P;
}

// Sums all entries, so this is not the column-sum norm. It still satisfies norm1(X·Y) <= norm1(X)
// * norm1(Y), which makes the products in the residual limits a fair scale.
double norm1(const Matrix& M) {
    double s = 0.0;
    for (double v : M)
        s += std::fabs(v);
    return s;
}

// Runs the kernel in exactly sylvester_work_size(m, n) doubles between guards.
bool solve_guarded(Matrix A, int m, Matrix* B, int n, Matrix& C, bool discrete = false) {
    // A is a copy, so the caller's matrix stays intact for the residual. B is handed through by
    // pointer, so callers pass a scratch copy of it, and C receives the solution.
    const int64_t size = sylvester_work_size(m, n);
    // Eight extra doubles give four guards on each side; the kernel gets the address of the fifth
    // cell.
    std::vector<double> work(static_cast<size_t>(size) + 8, kGuard);
    const bool ok = discrete ? dlyap_solve(A.data(), m, C.data(), work.data() + 4)
                             : sylvester_solve(A.data(), m, B ? B->data() : nullptr, n, C.data(),
                                               work.data() + 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(work[k], kGuard);
        EXPECT_EQ(work[work.size() - 1 - k], kGuard);
    }
    return ok;
}

// Where m is above 0, the summands are m², n², 4m², mn and 4m: for 2 and 3 that is 4 + 9 + 16 + 6
// + 8 = 43. With m = 0 those that depend on m vanish, yet 5 doubles are still expected beside n².
TEST(Sylvester, WorkSizeCoversTheSharedArea) {
    const struct {
        int32_t m, n;
        int64_t size;
    } cases[] = {{1, 1, 1 + 1 + 9},
                 {2, 3, 4 + 9 + 16 + 6 + 8},
                 {1, 10, 1 + 100 + 4 + 10 + 4},
                 {0, 5, 25 + 5},
                 {3, 0, 9 + 36 + 12}};
    for (const auto& c : cases)
        EXPECT_EQ(sylvester_work_size(c.m, c.n), c.size) << c.m << " " << c.n;
}

TEST(Sylvester, RandomStableOperandsSolveTheEquation) {
    std::mt19937 gen(51);
    for (int trial = 0; trial < 40; ++trial) {
        const int m = 1 + static_cast<int>(gen() % 20), n = 1 + static_cast<int>(gen() % 20);
        // Both spectra have real parts of at most -0.5, so no eigenvalue of A and one of B add up
        // to zero, and the equation has exactly one solution.
        const Matrix A = stable(gen, m), B = stable(gen, n), C = random(gen, m, n);
        // The solver overwrites the right side with X, so C itself is kept for the residual.
        Matrix X = C, Bw = B;
        ASSERT_TRUE(solve_guarded(A, m, &Bw, n, X)) << trial;
        Matrix R = mul(A, X, m, m, n);
        const Matrix XB = mul(X, B, m, n, n);
        // R becomes AX + XB + C, which is zero for an exact solution.
        for (size_t q = 0; q < R.size(); ++q)
            R[q] += XB[q] + C[q];
        EXPECT_LE(norm1(R), 1e-12 * ((norm1(A) + norm1(B)) * norm1(X) + norm1(C)))
            << trial << " m " << m << " n " << n;
    }
}

TEST(Sylvester, LyapunovOfASymmetricRightSideIsSymmetric) {
    std::mt19937 gen(7);
    for (int trial = 0; trial < 20; ++trial) {
        const int n = 1 + static_cast<int>(gen() % 20);
        const Matrix A = stable(gen, n);
        Matrix C = random(gen, n, n);
        // Copies the upper triangle onto the lower one, so C is symmetric to the last bit.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j)
                C[i * n + j] = C[j * n + i];
        Matrix X = C;
        // A null B selects the Lyapunov form AX + XA' + C = 0, in which both dimensions are n.
        ASSERT_TRUE(solve_guarded(A, n, nullptr, n, X)) << trial;
        Matrix R = mul(A, X, n, n, n);
        const Matrix XA = mul(X, A, n, n, n, true);
        double asym = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                R[i * n + j] += XA[i * n + j] + C[i * n + j];
                asym = std::max(asym, std::fabs(X[i * n + j] - X[j * n + i]));
            }
        EXPECT_LE(norm1(R), 1e-12 * (2 * norm1(A) * norm1(X) + norm1(C))) << trial;
        // The solution is symmetric in exact arithmetic; the limit allows only rounding
        // differences relative to the size of X.
        EXPECT_LE(asym, 1e-13 * norm1(X)) << trial;
    }
}

TEST(Sylvester, DiscreteLyapunovInsideTheUnitDisc) {
    std::mt19937 gen(3);
    for (int trial = 0; trial < 20; ++trial) {
        const int n = 1 + static_cast<int>(gen() % 20);
        // With eigenvalues of magnitude at most 0.95, the product of two stays at or below 0.9025
        // and never reaches 1, so AXA' - X + C = 0 has exactly one solution.
        const Matrix A = stable(gen, n, 0.95), C = random(gen, n, n);
        Matrix X = C;
        ASSERT_TRUE(solve_guarded(A, n, nullptr, n, X, true)) << trial;
        Matrix R = mul(mul(A, X, n, n, n), A, n, n, n, true);
        for (size_t q = 0; q < R.size(); ++q)
            R[q] += C[q] - X[q];
        EXPECT_LE(norm1(R), 1e-12 * (2 * norm1(A) * norm1(X) + norm1(C))) << trial;
    }
}

TEST(Sylvester, SmallProblemsMatchTheKroneckerForm) {
    // (I ⊗ A + B' ⊗ I) vec(X) = -vec(C) with vec stacking columns.
    std::mt19937 gen(11);
    for (int m = 1; m <= 4; ++m)
        for (int n = 1; n <= 4; ++n) {
            const Matrix A = stable(gen, m), B = stable(gen, n), C = random(gen, m, n);
            const int k = m * n;
            Matrix K(static_cast<size_t>(k) * k, 0.0), rhs(k);
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < m; ++i) {
                    // Unknowns are numbered by columns while the matrices are stored by rows: for
                    // m = 2, element (1, 2) has the number 2 * 2 + 1 = 5.
                    const int row = j * m + i;
                    rhs[row] = -C[i * n + j];
                    // Row (i, j) of the system is the sum of A(i, q) X(q, j) plus the sum of X(i,
                    // q) B(q, j). The two loops meet on the diagonal, hence the += into a zeroed
                    // K.
                    for (int q = 0; q < m; ++q)
                        K[row * k + j * m + q] += A[i * m + q];
                    for (int q = 0; q < n; ++q)
                        K[row * k + q * m + i] += B[q * n + j];
                }
            std::vector<int32_t> perm(k);
            gauss_solve_real(K.data(), rhs.data(), k, 1, perm.data(), false);
            Matrix X = C, Bw = B;
            ASSERT_TRUE(solve_guarded(A, m, &Bw, n, X));
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < m; ++i)
                    EXPECT_NEAR(X[i * n + j], rhs[j * m + i],
                                1e-10 * (1 + std::fabs(rhs[j * m + i])))
                        << m << "x" << n << " at " << i << "," << j;
        }
}

TEST(Sylvester, HandlersNeedExactlyTheirWorkspace) {
    // lyap([-1 0; 0 -2], eye(2)) = diag(0.5, 0.25); dlyap(diag(0.5, 0), eye(2)) = diag(4/3, 1).
    alignas(8) static uint8_t block[sizeof(EngineContext) + (1 << 16)];
    // On diagonal operands each diagonal element is a scalar equation. For lyap, 2ax + 1 = 0 gives
    // 0.5 for a = -1 and 0.25 for a = -2; for dlyap, x = 1 / (1 - a²) gives 1 / 0.75 = 4/3 for a =
    // 0.5.
    const struct {
        BuiltinHandler handler;
        double a[4];
        double x[4];
    } cases[] = {{lyap, {-1, 0, 0, -2}, {0.5, 0, 0, 0.25}},
                 {dlyap, {0.5, 0, 0, 0}, {4.0 / 3, 0, 0, 1}}};
    for (const auto& c : cases) {
        EngineContext* ctx = nullptr;
        ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
        reset_engine(ctx);
        double* re = nullptr;
        ASSERT_EQ(push_matrix(ctx, 2, 2, &re, nullptr), 0);
        std::copy(c.a, c.a + 4, re);
        ASSERT_EQ(push_matrix(ctx, 2, 2, &re, nullptr), 0);
        const double identity[4] = {1, 0, 0, 1};
        std::copy(identity, identity + 4, re);
        // Taken after both operands are pushed, so the workspace is all that is still needed
        // beyond this mark.
        const int32_t used = ctx->data_used, top = ctx->descriptor_top;
        const int32_t needed = static_cast<int32_t>(sylvester_work_size(2, 2));
        // One double short, the call must fail and leave both operands on the stack, since the
        // same call is repeated below without pushing them again.
        ctx->data_capacity = used + needed - 1;
        EXPECT_EQ(c.handler(ctx, 2, 1, nullptr), err::dataOverflow);
        EXPECT_EQ(ctx->data_used, used);
        EXPECT_EQ(ctx->descriptor_top, top);
        ctx->data_capacity = used + needed;
        ASSERT_EQ(c.handler(ctx, 2, 1, nullptr), 0);
        int32_t rows = 0, cols = 0;
        ASSERT_EQ(get_matrix(ctx, 0, &rows, &cols, &re, nullptr), 0);
        // Stops the test before the loop could read past a smaller result.
        ASSERT_EQ(rows * cols, 4);
        for (int q = 0; q < 4; ++q)
            EXPECT_NEAR(re[q], c.x[q], 1e-15) << q;
    }
}

}  // namespace
}  // namespace mervato
