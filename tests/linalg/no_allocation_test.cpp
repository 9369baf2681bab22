// The linear-algebra handlers allocate nothing: LAPACK's workspace and the native kernels'
// scratch are the free data stack. This program counts every call of the global operator new
// while the "!lapack" and native handlers and the kernels run on real and complex, square and
// rectangular operands.
#include <gtest/gtest.h>

#include <cstring>

#include "common/allocation_counter.h"
#include "engine/engine.h"
#include "linalg/linalg.h"

namespace mervato {
namespace {

using testing::allocations;

// One static arena serves each test: create_engine_context() sets the engine up in it, with 1 MiB
// beside the context for operands and scratch. A test reads the allocation counter, pushes
// operands, runs handlers or kernels and reads the counter again; after that it checks the kept
// errors, the stack level and the count.
alignas(8) uint8_t block[sizeof(EngineContext) + (1 << 20)];

// Pushes a fixed row-major pattern: 1 to 5 from the squares modulo 7, plus 10 on the diagonal, so
// a 2 x 2 matrix holds 11, 2, 5, 13. In a tall matrix the step of cols + 1 wraps: 5 x 3 also gets
// the 10 at k = 12, row 4, column 0.
void push(EngineContext* ctx, int32_t rows, int32_t cols, bool complex) {
    double* re = nullptr;
    double* im = nullptr;
    ASSERT_EQ(push_matrix(ctx, rows, cols, &re, complex ? &im : nullptr), 0);
    const int32_t n = rows * cols;
    for (int32_t k = 0; k < n; ++k) {
        re[k] = 1.0 + k * k % 7 + (k % (cols + 1) == 0 ? 10.0 : 0.0);
        if (im) im[k] = 0.5 * (k % 3);
    }
}

// A fresh context for each test. Failed expectations allocate their messages, so each handler
// call's error is kept and checked after the counted part.
class NoAllocation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
        reset_engine(ctx);
        // Taken after the reset and before any operand, so this is the level a balanced test comes
        // back to.
        used = ctx->data_used;
    }
    /// Calls a handler and drops its results.
    void call(BuiltinHandler h, int nargin, int nargout, intptr_t user = 0) {
        // An option letter such as 'c' travels as the value of the user pointer, not as an
        // address.
        errors[calls++] = h(ctx, nargin, nargout, reinterpret_cast<void*>(user));
        // Removes the results only. A handler has to take its own arguments off, or the level
        // check below fails.
        drop_below(ctx, 0, nargout);
    }
    /// Every call succeeded and the data stack is back where it started.
    void expect_calls_succeeded() const {
        for (int i = 0; i < calls; ++i)
            EXPECT_EQ(errors[i], 0) << "call " << i;
        EXPECT_EQ(ctx->data_used, used);
    }

    EngineContext* ctx = nullptr;
    int32_t used = 0;
    // call() relies on a test staying within these 64 entries; the longest makes 18 calls in each
    // of two passes, 36 in all.
    int errors[64] = {};
    int calls = 0;
};

TEST_F(NoAllocation, LapackHandlers) {
    const long before = allocations.load();
    for (bool complex : {false, true}) {
        push(ctx, 4, 4, complex);
        // The negated flag keeps the kinds mixed: in both passes one operand is real and the other
        // complex.
        push(ctx, 4, 2, !complex);
        call(lapack_mldivide, 2, 1);
        push(ctx, 2, 4, complex);
        push(ctx, 4, 4, !complex);
        call(lapack_mrdivide, 2, 1);
        // Non-square divisors. 5 x 3 under 5 x 2 has more equations than unknowns; 2 x 3 over 5 x
        // 3 below has a 2 x 5 quotient, with fewer equations than unknowns.
        push(ctx, 5, 3, complex);
        push(ctx, 5, 2, complex);
        call(lapack_mldivide, 2, 1);
        push(ctx, 2, 3, complex);
        push(ctx, 5, 3, complex);
        call(lapack_mrdivide, 2, 1);
        push(ctx, 3, 3, complex);
        call(lapack_inv, 1, 1);
        push(ctx, 3, 4, complex);
        call(lapack_lu, 1, 3);
        push(ctx, 3, 3, complex);
        call(lapack_det, 1, 1);
        push(ctx, 3, 3, complex);
        call(lapack_rcond, 1, 1);
        push(ctx, 2, 5, complex);
        call(lapack_pinv, 1, 1);
    }
    // Read before the first expectation, whose failure message would itself be counted.
    const long after = allocations.load();
    expect_calls_succeeded();
    EXPECT_EQ(after, before);
}

TEST_F(NoAllocation, LapackDecompositionsAndMatrixFunctions) {
    const long before = allocations.load();
    for (bool complex : {false, true}) {
        push(ctx, 5, 3, complex);
        call(lapack_svd, 1, 3);
        push(ctx, 3, 5, complex);
        push_real(ctx, 0);
        call(lapack_svd, 2, 3);
        push(ctx, 3, 4, complex);
        // One handler serves two variants, told apart by the letter in the user pointer.
        call(lapack_cond, 1, 1, 'c');
        push(ctx, 3, 4, complex);
        call(lapack_cond, 1, 1, 'r');
        push(ctx, 4, 3, complex);
        call(lapack_orth, 1, 1);
        push(ctx, 2, 5, complex);
        call(lapack_null, 1, 1);
        push(ctx, 4, 3, complex);
        call(lapack_qr, 1, 3);
        push(ctx, 3, 3, complex);  // diagonally dominant: positive definite
        call(lapack_chol, 1, 1);
        push(ctx, 4, 4, complex);
        call(lapack_eig, 1, 2);
        push(ctx, 4, 4, complex);
        push(ctx, 4, 4, !complex);
        call(lapack_eig, 2, 2);
        push(ctx, 4, 4, complex);
        call(lapack_schur, 1, 2);
        push(ctx, 4, 4, !complex);
        push(ctx, 4, 4, complex);
        call(lapack_qz, 2, 4);
        push(ctx, 4, 4, complex);
        call(lapack_hess, 1, 2);
        push(ctx, 4, 4, complex);
        call(lapack_balance, 1, 2);
        push(ctx, 4, 4, complex);
        call(lapack_logm, 1, 2, 'l');
        push(ctx, 4, 4, complex);
        call(lapack_logm, 1, 2, 's');
        push(ctx, 4, 4, complex);
        // The native handler runs with the same two letters as lapack_logm above.
        call(matrix_function_builtin, 1, 2, 's');
        push(ctx, 4, 4, complex);
        call(matrix_function_builtin, 1, 2, 'l');
    }
    const long after = allocations.load();
    expect_calls_succeeded();
    EXPECT_EQ(after, before);
}

TEST_F(NoAllocation, NativeFactorisationsAndSingularValues) {
    // The kernels directly, on static arrays.
    static double a[6 * 4], re[6 * 4], im[6 * 4], w[8], v[32], q[48], work[256];
    static int32_t order[8];
    // Without the shift the values cycle through 1, 3, 5, 2, 4. Entry 4 with shift 0.5 is 1 + 28 %
    // 5 + 0.5 * 1 = 4.5.
    auto fill = [](double* x, int n, double shift) {
        for (int i = 0; i < n; ++i)
            x[i] = 1.0 + (i * 7 % 5) + shift * (i % 3);
    };
    const long before = allocations.load();
    // a is refilled before each real kernel, so none starts from what the last one left there.
    // These direct calls are made for the count alone; their results are not compared.
    fill(a, 24, 0.5);
    qr_real(a, 6, 4, q, order, work);
    fill(re, 24, 0.5);
    fill(im, 24, -0.25);
    qr_complex(re, im, 4, 6, q, q + 16, order, work);
    fill(a, 24, 0.5);
    lu_factor_real(a, 4, 6, order);
    fill(re, 24, 0.5);
    lu_factor_complex(re, im, 6, 4, order);
    fill(a, 16, 0.0);
    cholesky_real(a, 4);
    cholesky_complex(re, im, 4);
    fill(a, 24, 0.5);
    svd_real(a, 6, 4, w, v, work);
    fill(re, 24, 0.5);
    svd_values_complex(re, im, 4, 6, w, work);
    // This call sets the array sizes: two 6 x 4 parts of 24 entries fill q's 48, and two 4 x 4
    // parts of 16 fill v's 32.
    svd_complex(re, im, 6, 4, w, q, q + 24, 4, v, v + 16, 4, work);
    for (bool complex : {false, true}) {
        push(ctx, 5, 3, complex);
        call(qr_builtin, 1, 3);
        push(ctx, 3, 5, complex);
        push_real(ctx, 0);
        call(qr_builtin, 2, 2);
        push(ctx, 4, 3, complex);
        call(lu_builtin, 1, 3);
        push(ctx, 3, 4, complex);
        call(lu_builtin, 1, 2);
        // Positive definite whichever triangle is read: the diagonal is 11 and 13 with zero
        // imaginary parts, and the second pivot is at least 13 - 25/11 for the real operand and 13
        // - 26/11 for the complex one.
        push(ctx, 2, 2, complex);
        call(chol_builtin, 1, 1);
        push(ctx, 4, 3, complex);
        call(svd_builtin, 1, 1);
        push(ctx, 4, 3, complex);
        call(svd_builtin, 1, 3);
        push(ctx, 3, 5, complex);
        push_real(ctx, 0);
        call(svd_builtin, 2, 3);
        push(ctx, 3, 4, complex);
        call(rank_builtin, 1, 1);
        push(ctx, 3, 3, complex);
        call(cond_builtin, 1, 1);
        push(ctx, 2, 5, complex);
        call(pinv_builtin, 1, 1);
        push(ctx, 4, 3, complex);
        call(orth_builtin, 1, 1);
        push(ctx, 2, 4, complex);
        call(null_builtin, 1, 1);
        push(ctx, 3, 3, complex);
        call(norm_builtin, 1, 1);
        push(ctx, 1, 5, complex);
        push_real(ctx, 3);
        call(norm_builtin, 2, 1);
    }
    const long after = allocations.load();
    expect_calls_succeeded();
    EXPECT_EQ(after, before);
}

// The eigenvalue family: its handlers on real and complex operands, and the kernels they do not
// reach (polynomials and roots) on small fixed cases.
TEST_F(NoAllocation, EigenvalueFamily) {
    // Entries depend on i + j alone, so the matrix is exactly symmetric, which push()'s pattern is
    // not: (1, 2) and (2, 1) are both 1/4.
    auto push_symmetric = [&](int32_t n) {
        double* re = nullptr;
        ASSERT_EQ(push_matrix(ctx, n, n, &re, nullptr), 0);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j)
                re[i * n + j] = 1.0 / (1 + i + j);
    };
    double p[5] = {1, -2, 3, -4, 5}, p_im[5] = {0, 1, 0, 0, 2}, re[4], im[4];
    // 64 doubles cover the 2 * 4 * 4 + 2 * 4 = 40 that polynomials_test.cpp gives the root drivers
    // for degree 4.
    double work[64], c[5], ci[5];
    const long before = allocations.load();
    for (bool complex : {false, true}) {
        push(ctx, 4, 1, complex);
        call(householder_builtin, 1, 2);
        push(ctx, 3, 3, complex);
        push(ctx, 3, 1, !complex);
        // These asserts may stand inside the counted part because a passing one allocates nothing.
        ASSERT_EQ(push_real(ctx, 0.5), 0);
        ASSERT_EQ(push_string(ctx, 1, "r"), 0);
        call(householderapply_builtin, 4, 1);
        push(ctx, 5, 5, complex);
        call(hess_builtin, 1, 2);
        push(ctx, 5, 5, complex);
        ASSERT_EQ(push_string(ctx, 1, "c"), 0);
        call(schur_builtin, 2, 2);
        push(ctx, 4, 4, complex);
        call(balance_builtin, 1, 2);
        push(ctx, 5, 5, complex);
        call(eig_builtin, 1, 1);
    }
    push_symmetric(4);
    call(eig_builtin, 1, 2);
    poly_from_real_roots(p, 4, c);
    poly_from_complex_roots(p, p_im, 4, c, ci);
    double A[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10}, A_im[9] = {0, 1, 0, 0, 0, 0, 1, 0, 0};
    int order[3];
    charpoly_complex_matrix(A, A_im, 3, c, ci, order);
    // The same figures as A in a fresh array, so that neither kernel sees what the other did to
    // its input. The polynomials below get their own copies for the same reason.
    double B[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    charpoly_matrix(B, 3, c, work);
    double q[5] = {1, -2, 3, -4, 5};
    const uint8_t real_roots = poly_roots_real(q, 4, re, im, work);
    double r_re[5] = {1, -2, 3, -4, 5}, r_im[5] = {0, 1, 0, 0, 2};
    const uint8_t complex_roots = poly_roots_complex(r_re, r_im, 4, re, im, work);
    double l[5] = {1, -2, 3, -4, 5};
    const uint8_t laguerre = poly_roots_laguerre(l, 4, re, im);
    const long after = allocations.load();
    expect_calls_succeeded();
    // Six handlers in each of two passes, and the symmetric eig_builtin call.
    EXPECT_EQ(calls, 13);
    EXPECT_NE(real_roots, kRootsNotConverged);
    EXPECT_NE(complex_roots, kRootsNotConverged);
    EXPECT_NE(laguerre, kRootsNotConverged);
    EXPECT_EQ(after, before);
}

TEST_F(NoAllocation, FourierTransformAndLinearProgramming) {
    static double x_re[60], x_im[60], y_re[60], y_im[60], work[200];
    for (int k = 0; k < 60; ++k) {
        x_re[k] = k % 7;
        x_im[k] = k % 5;
    }
    int statuses[3] = {-1, -1, -1};
    const long before = allocations.load();
    // Both calls span the 60 entries, as 2 x 30 and then 3 x 20 without imaginary input. The
    // lengths 30 = 2 * 3 * 5 and 20 = 2 * 2 * 5 bring in several radices.
    statuses[0] = fft_mixed_radix(x_re, x_im, 30, 1, 2, 30, y_re, y_im, false, work, 200, ctx);
    statuses[1] = fft_mixed_radix(x_re, nullptr, 20, 3, 3, 1, y_re, y_im, true, work, 200, ctx);
    // Operands in push order, stored by rows. Shorter lists are zero-filled to four values, but
    // only rows * cols of them are copied.
    const struct {
        int32_t rows, cols;
        double values[4];
    } args[] = {{1, 2, {-1, -2}}, {2, 2, {1, 1, 1, 0}}, {2, 1, {4, 3}}, {2, 1, {0, 0}}};
    for (const auto& a : args) {
        double* re = nullptr;
        push_matrix(ctx, a.rows, a.cols, &re, nullptr);
        for (int k = 0; k < a.rows * a.cols; ++k)
            re[k] = a.values[k];
    }
    // Called without call(), so its status is kept with the transforms' and its single result is
    // dropped by hand.
    statuses[2] = linprog(ctx, 4, 1, nullptr);
    drop_below(ctx, 0, 1);
    const long after = allocations.load();
    EXPECT_EQ(statuses[0], 0);
    EXPECT_EQ(statuses[1], 0);
    EXPECT_EQ(statuses[2], 0);
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(after, before);
}

TEST_F(NoAllocation, LyapunovAndRiccati) {
    // Operands with complex pairs in their Schur forms: push() puts a large diagonal on a
    // non-symmetric pattern; the oscillator keeps a pair in the Hamiltonian matrix.
    const long before = allocations.load();
    // The three-operand form takes unlike sizes: 4 x 4 and 3 x 3 factors need a 4 x 3 right side.
    push(ctx, 4, 4, false);
    push(ctx, 3, 3, false);
    push(ctx, 4, 3, false);
    call(lyap, 3, 1, 0);
    push(ctx, 3, 3, false);
    push(ctx, 3, 3, false);
    call(lyap, 2, 1, 0);
    push(ctx, 3, 3, false);
    push(ctx, 3, 3, false);
    call(dlyap, 2, 1, 0);
    // The letter picks the continuous or the discrete equation. The operands are A, B, Q and R for
    // three states and two inputs, hence 3 x 2 and 2 x 2.
    for (intptr_t kind : {'c', 'd'}) {
        push(ctx, 3, 3, false);
        push(ctx, 3, 2, false);
        push(ctx, 3, 3, false);
        push(ctx, 2, 2, false);
        call(riccati, 4, 3, kind);
    }
    double* re = nullptr;
    const double oscillator[3][4] = {{0, 1, -1, 0}, {0, 1}, {1, 0, 0, 1}};
    const int32_t shapes[3][2] = {{2, 2}, {2, 1}, {2, 2}};
    for (int a = 0; a < 3; ++a) {
        push_matrix(ctx, shapes[a][0], shapes[a][1], &re, nullptr);
        for (int q = 0; q < shapes[a][0] * shapes[a][1]; ++q)
            re[q] = oscillator[a][q];
    }
    call(riccati, 3, 3, 'c');
    const long after = allocations.load();
    // Three Lyapunov calls, one Riccati call for each letter, and the oscillator.
    EXPECT_EQ(calls, 6);
    expect_calls_succeeded();
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace mervato
