// The native factorisation and singular-value handlers on pushed arguments: the room they need
// (exactly that much works, one unit less fails with the matrix untouched), the direct call
// of svd with three results, and the results that scripts cannot see bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/numeric_constants.h"
#include "linalg/lapack_fixture.h"

namespace mervato::testing {
namespace {

// The arguments are pushed in the order listed, so the matrix, always first, lies deepest, with
// any switch above it.
struct RoomCase {
    const char* label;
    BuiltinHandler handler;
    std::vector<Builder> args;
    int nargout;
};

// The value is captured by copy, because the builder runs after this function has returned.
Builder real_scalar(double x) {
    return [=](EngineContext* c) { push_real(c, x); };
}

TEST(NativeLinalgHandlers, LeastRoomAndOneUnitLess) {
    // The shapes are square, tall, wide and a single row, both real and complex, since the space
    // for factors and scratch depends on the shape, the type and the number of results.
    const Builder sq3 = real_matrix(3, 3, {4, 1, 2, 1, 5, 3, 2, 1, 6});
    const Builder csq3 =
        complex_matrix(3, 3, {4, 1, 2, 1, 5, 3, 2, 1, 6}, {0, 1, -1, -1, 0, 1, 1, -1, 0});
    const Builder tall = real_matrix(4, 2, {1, 1, 2, 1, 3, 1, 4, 1});
    const Builder ctall = complex_matrix(4, 2, {1, 1, 2, 1, 3, 1, 4, 1}, {0, 1, 1, 0, 2, 0, 0, 1});
    const Builder wide = real_matrix(2, 5, {1, 2, 3, 4, 5, 0, 1, 0, 1, 1});
    const Builder cwide = complex_matrix(2, 4, {1, 2, 3, 4, 0, 1, 0, 1}, {1, 0, 0, 1, 1, 1, 0, 0});
    const Builder row = real_matrix(1, 3, {1, 1, 1});
    const std::vector<RoomCase> cases = {
        {"qr 1", qr_builtin, {tall}, 1},
        {"qr 2 economy", qr_builtin, {tall, real_scalar(0)}, 2},
        {"qr 3 complex", qr_builtin, {csq3}, 3},
        {"lu 1", lu_builtin, {sq3}, 1},
        {"lu 2 tall", lu_builtin, {tall}, 2},
        {"lu 3 complex wide", lu_builtin, {cwide}, 3},
        {"svd values", svd_builtin, {tall}, 1},
        {"svd values complex", svd_builtin, {ctall}, 1},
        {"svd tall", svd_builtin, {tall}, 3},
        {"svd tall economy", svd_builtin, {tall, real_scalar(0)}, 3},
        {"svd wide economy", svd_builtin, {wide, real_scalar(0)}, 3},
        {"svd row economy", svd_builtin, {row, real_scalar(0)}, 3},
        {"svd complex wide", svd_builtin, {cwide}, 3},
        {"svd complex tall economy", svd_builtin, {ctall, real_scalar(0)}, 3},
        {"rank", rank_builtin, {wide}, 1},
        {"rank complex", rank_builtin, {ctall}, 1},
        {"cond", cond_builtin, {sq3}, 1},
        {"pinv", pinv_builtin, {tall}, 1},
        {"pinv complex wide", pinv_builtin, {cwide}, 1},
        {"norm 2", norm_builtin, {sq3}, 1},
        {"norm 2 complex", norm_builtin, {csq3}, 1},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Runs without a limit on the room, to give the reference results and to show that the
        // arguments themselves are valid.
        const Outcome large = run_handler(c.handler, c.args, c.nargout);
        ASSERT_EQ(large.error, 0);
        const int64_t room = least_room(c.handler, c.args, c.nargout);
        const Outcome exact = run_handler(c.handler, c.args, c.nargout, room);
        ASSERT_EQ(exact.error, 0);
        // Compared without a tolerance: the amount of free space must not influence the numbers.
        EXPECT_EQ(exact.values, large.values);
        // Makes sure that room - 1 below is not negative.
        ASSERT_GT(room, 0);
        // In this outcome both lists run from the top of the stack down, so arguments.back() is
        // the matrix and values[0] is whatever is on top after the failure. The comparison thus
        // expects a switch to be gone and the matrix to be the top entry.
        const Outcome less = run_handler(c.handler, c.args, c.nargout, room - 1);
        EXPECT_EQ(less.error, err::dataOverflow);
        // The matrix is untouched (a switch may have been taken off above it).
        EXPECT_EQ(less.values[0], less.arguments.back());
    }
}

// An economy decomposition of a wide real matrix has an S smaller than the kernel's values.
TEST(NativeLinalgHandlers, EconomySvdOfARowInTheLeastRoom) {
    // [1 1 1] has the single non-zero singular value sqrt(3), with U = ±1 and each entry of V =
    // ±1/sqrt(3), about 0.577.
    const std::vector<Builder> args = {real_matrix(1, 3, {1, 1, 1}), real_scalar(0)};
    const Outcome o = run_handler(svd_builtin, args, 3, least_room(svd_builtin, args, 3));
    ASSERT_EQ(o.error, 0);
    const Mat u = as_matrix(o.values[0]), s = as_matrix(o.values[1]), v = as_matrix(o.values[2]);
    // The economy sizes are 1-by-1 for U and S and 3-by-1 for V. They are asserted first because
    // the checks below index into the data.
    ASSERT_EQ(u.rows * u.cols, 1);
    ASSERT_EQ(s.rows * s.cols, 1);
    ASSERT_EQ(v.rows, 3);
    ASSERT_EQ(v.cols, 1);
    // A singular vector is determined only up to its sign, so U is compared by magnitude.
    EXPECT_NEAR(std::fabs(u.re[0]), 1.0, 4 * kEps);
    EXPECT_NEAR(s.re[0], std::sqrt(3.0), 4 * kEps);
    // The entries of V must share one sign, whichever the first one has.
    for (double x : v.re)
        EXPECT_NEAR(x, v.re[0] > 0 ? 1 / std::sqrt(3.0) : -1 / std::sqrt(3.0), 4 * kEps);
    // The signs of U and V must belong together: their product with the singular value has to give
    // back the matrix entry 1.
    EXPECT_NEAR(u.re[0] * v.re[0] * s.re[0], 1.0, 8 * kEps);
}

// What eig relies on: one argument and three results leave U on top, S beneath, V deepest.
TEST(NativeLinalgHandlers, DirectSvdCallLeavesUThenSThenV) {
    const struct {
        const char* label;
        Builder a;
        int32_t m, n;
        bool complex;
    } cases[] = {
        {"real tall", real_matrix(3, 2, {1, 2, 3, 4, 5, 7}), 3, 2, false},
        {"real wide", real_matrix(2, 3, {1, 2, 3, 4, 5, 7}), 2, 3, false},
        {"complex square", complex_matrix(2, 2, {0, 1, -1, 0}, {1, 0, 0, 1}), 2, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome o = run_handler(svd_builtin, {c.a}, 3);
        ASSERT_EQ(o.error, 0);
        // Results are listed from the top of the stack down, which is the order this test pins.
        const Mat u = as_matrix(o.values[0]), s = as_matrix(o.values[1]),
                  v = as_matrix(o.values[2]);
        // Without the economy switch, U is m-by-m, S has the shape of the matrix and V is n-by-n.
        // The 3-by-2 case gives 3, 3, 3, 2, 2, 2.
        EXPECT_EQ(std::vector<int32_t>({u.rows, u.cols, s.rows, s.cols, v.rows, v.cols}),
                  std::vector<int32_t>({c.m, c.m, c.m, c.n, c.n, c.n}));
        // U and V are complex exactly when the matrix is, while S stays real even then, because
        // singular values are real.
        EXPECT_EQ(u.im.empty(), !c.complex);
        EXPECT_TRUE(s.im.empty());
        EXPECT_EQ(v.im.empty(), !c.complex);
        // S is stored by rows, so neighbouring diagonal entries are n + 1 apart: for n = 3 the
        // first comparison is between elements 0 and 4. The complex matrix [i 1; -1 i] has the
        // singular values 2 and 0, so the order is also checked with a zero.
        for (int32_t k = 1; k < std::min(c.m, c.n); ++k)
            EXPECT_GE(s.re[(k - 1) * c.n + k - 1], s.re[k * c.n + k]);
    }
}

TEST(NativeLinalgHandlers, ErrorsOfTheSingularValueRows) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A list tagged as a cell array, which the numeric handlers must refuse before they read it as
    // a matrix.
    const Builder cell = [](EngineContext* c) {
        push_test_list(c, list_kind_word(ListKind::cell_array));
    };
    // A list whose kind word is 100. The norm handler reports a different error for it than for a
    // cell, so the table has a row for each.
    const Builder object = [](EngineContext* c) { push_test_list(c, 100); };
    // Each row has one reason to fail: the number of results, the number of arguments, the type,
    // the shape, or data on which the iteration doesn't converge.
    const struct {
        const char* label;
        BuiltinHandler handler;
        std::vector<Builder> args;
        int nargout;
        int error;
    } cases[] = {
        {"svd two results", svd_builtin, {real_matrix(2, 2, {1, 2, 3, 4})}, 2, err::tooFewArgout},
        {"svd values with a switch",
         svd_builtin,
         {real_matrix(2, 2, {1, 2, 3, 4}), real_scalar(0)},
         1,
         err::tooFewArgout},
        {"svd of a complex NaN",
         svd_builtin,
         {complex_matrix(2, 2, {1, nan, 3, 4}, {1, 0, 0, 1})},
         3,
         err::noConvergence},
        {"svd of a cell", svd_builtin, {cell}, 1, err::wrongType46},
        {"rank with three",
         rank_builtin,
         {real_matrix(1, 2, {1, 2}), real_scalar(1), real_scalar(2)},
         1,
         err::tooManyArgin},
        {"pinv with three",
         pinv_builtin,
         {real_matrix(1, 2, {1, 2}), real_scalar(1), real_scalar(2)},
         1,
         err::tooManyArgin},
        {"orth with two",
         orth_builtin,
         {real_matrix(1, 2, {1, 2}), real_scalar(1)},
         1,
         err::tooManyArgin},
        {"null with two",
         null_builtin,
         {real_matrix(1, 2, {1, 2}), real_scalar(1)},
         1,
         err::tooManyArgin},
        {"cond of a cell", cond_builtin, {cell}, 1, err::wrongType46},
        {"qr of an object", qr_builtin, {object}, 1, err::wrongType46},
        {"lu of a cell", lu_builtin, {cell}, 1, err::wrongType46},
        {"chol not square",
         chol_builtin,
         {real_matrix(2, 3, {1, 1, 1, 1, 1, 1})},
         1,
         err::nonSquareSize},
        {"norm of a cell", norm_builtin, {cell}, 1, err::wrongType},
        {"norm of an object", norm_builtin, {object}, 1, err::wrongType46},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Checks the error code alone; what remains on the stack after these failures is not
        // looked at.
        EXPECT_EQ(run_handler(c.handler, c.args, c.nargout).error, c.error);
    }
}

// Results whose last bit matters: unscaled sums stay exactly the plain formula's, scaled ones
// are within an ulp of the true figure.
TEST(NativeLinalgHandlers, NormScaling) {
    // Squaring 1e200 gives 1e400, beyond the range of a double, and squaring 1e-200 gives 0. A
    // plain sum of squares would return infinity or 0 for those rows, so they need scaling.
    const struct {
        const char* label;
        std::vector<Builder> args;
        double expected;
    } cases[] = {
        {"[3 4]", {real_matrix(1, 2, {3, 4})}, 5.0},
        {"fro of [1 2; 3 4]",
         {real_matrix(2, 2, {1, 2, 3, 4}),
          [](EngineContext* c) {
              // The option is pushed as text above the matrix and selects the Frobenius norm, for
              // example sqrt(1 + 4 + 9 + 16) = sqrt(30).
              push_test_text(c, {'f', 'r', 'o'});
          }},
         std::sqrt(30.0)},
        {"plain sum",
         {real_matrix(1, 3, {0.1, 0.2, 0.3})},
         std::sqrt(0.1 * 0.1 + 0.2 * 0.2 + 0.3 * 0.3)},
        {"[1e200 1e200]", {real_matrix(1, 2, {1e200, 1e200})}, 1.414213562373095e200},
        {"[1e-200 1e-200]", {real_matrix(1, 2, {1e-200, 1e-200})}, 1.414213562373095e-200},
        {"fro of 1e200s",
         {real_matrix(2, 2, {1e200, 1e200, 1e200, 1e200}),
          [](EngineContext* c) {
              push_test_text(c, {'f', 'r', 'o'});
          }},
         2e200},
        {"complex 1e200", {complex_matrix(1, 1, {3e200}, {4e200})}, 5e200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome o = run_handler(norm_builtin, c.args, 1);
        ASSERT_EQ(o.error, 0);
        const double got = as_matrix(o.values[0]).re[0];
        // The bound is relative, so that one rule serves results from 1e-200 to 1e200.
        EXPECT_LE(std::fabs(got - c.expected), std::fabs(c.expected) * kEps) << got;
        // Picks out the rows of ordinary size, where the sum is not scaled and must equal the
        // formula in the table to the last bit. A scaled result has extra roundings and is held to
        // the bound above.
        if (std::fabs(c.expected) < 1e100 && std::fabs(c.expected) > 1e-100) {
            EXPECT_EQ(got, c.expected);
        }
    }
}

// The pseudo-inverse of an invertible matrix is its inverse, within 10 n eps κ(A)².
TEST(NativeLinalgHandlers, PinvOfInvertibleMatricesIsTheInverse) {
    // One generator serves every size and type in turn, so each case gets fresh numbers, and the
    // fixed seed makes them repeatable.
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int32_t n : {1, 3, 8})
        for (bool complex : {false, true}) {
            SCOPED_TRACE(::testing::Message() << n << " complex " << complex);
            std::vector<double> re(n * n), im(n * n);
            for (int32_t k = 0; k < n * n; ++k) {
                // The places where k is a multiple of n + 1 are the diagonal, for n = 3 the places
                // 0, 4 and 8. Adding 2 moves those entries into [1, 3), which for n = 1 rules out
                // a divisor near zero.
                re[k] = d(gen) + (k % (n + 1) == 0 ? 2.0 : 0.0);
                // Nothing is drawn for a real matrix, so the type of one case changes the numbers
                // that later cases see.
                im[k] = complex ? d(gen) : 0.0;
            }
            const Builder a = complex ? complex_matrix(n, n, re, im) : real_matrix(n, n, re);
            const Outcome p = run_handler(pinv_builtin, {a}, 1);
            // The same builder feeds all three handlers, so the inverse and the condition number
            // belong to the matrix that pinv received.
            const Outcome inv = run_handler(lapack_inv, {a}, 1);
            const Outcome c = run_handler(cond_builtin, {a}, 1);
            ASSERT_EQ(p.error, 0);
            ASSERT_EQ(inv.error, 0);
            ASSERT_EQ(c.error, 0);
            const double kappa = as_matrix(c.values[0]).re[0];
            const Mat x = as_matrix(p.values[0]), y = as_matrix(inv.values[0]);
            // A real matrix must give a result without an imaginary part, and a complex one a
            // result that has it; the loop below indexes x.im on that basis.
            ASSERT_EQ(x.im.empty(), !complex);
            double scale = 0.0;
            for (double v : y.re)
                scale = std::max(scale, std::fabs(v));
            // The bound is absolute and follows the largest entry, since a relative one would be
            // too strict for entries near zero. With n = 3, kappa = 10 and scale = 1 it is 3000 *
            // kEps.
            const double tol = 10 * n * kEps * kappa * kappa * scale;
            for (size_t k = 0; k < y.re.size(); ++k) {
                EXPECT_NEAR(x.re[k], y.re[k], tol);
                if (complex) {
                    EXPECT_NEAR(x.im[k], y.im[k], tol);
                }
            }
        }
}

}  // namespace
}  // namespace mervato::testing
