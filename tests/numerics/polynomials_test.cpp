// The polynomial built-ins called as handlers: evaluation, derivatives, integrals, roots (with
// leading zero coefficients and the kernel's failure) and polynomials from roots or matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "numerics_fixture.h"

namespace mervato::testing {
namespace {

// Checks the polynomial handlers on coefficient vectors that run from the highest power down to
// the constant. Tables cover the calls with one result, each row pairing pushed arguments with a
// value or an error code. Calls with two results, or with roots whose order is left open, are made
// directly: the test pushes the arguments, checks the status, reads results by position from the
// top and drops them before the next case. One test chains two handlers, leaving the output of
// poly in place as the input of roots.
const Call kPolyval = handler_call(polyval_builtin, 2);
// The digit in these names is the argument count, which changes the meaning: a second argument
// makes polyder differentiate a product, gives polyint its constant and tells roots the dimension
// to work along.
const Call kPolyder1 = handler_call(polyder_builtin, 1);
const Call kPolyder2 = handler_call(polyder_builtin, 2);
const Call kPolyint1 = handler_call(polyint_builtin, 1);
const Call kPolyint2 = handler_call(polyint_builtin, 2);
const Call kRoots1 = handler_call(roots_builtin, 1);
const Call kRoots2 = handler_call(roots_builtin, 2);
const Call kPoly = handler_call(poly_builtin, 1);

using Polynomials = OperatorTest;

// The result has the shape of the points, even with three dimensions, and not that of the
// coefficients. An empty polynomial evaluates to 0 everywhere. The result is complex as soon as
// either operand is: [1i 1] at 1i gives 1i * 1i + 1 = 0 and at 2 gives 1 + 2i. The real-only case
// [1 2 3] at 2 is 4 + 4 + 3 = 11.
TEST_F(Polynomials, Polyval) {
    run({
        {"polyval([1 2 3], 2)", {row({1, 2, 3}), num(2)}, kPolyval, dbl({1, 1}, {11})},
        {"polyval([], [1 2])", {mat(0, 0, {}), row({1, 2})}, kPolyval, dbl({1, 2}, {0, 0})},
        {"polyval([1 0], [1 2; 3 4])",
         {row({1, 0}), mat(2, 2, {1, 2, 3, 4})},
         kPolyval,
         dbl({2, 2}, {1, 2, 3, 4})},
        {"polyval([1 -1 2], 0:6)",
         {row({1, -1, 2}), row({0, 1, 2, 3, 4, 5, 6})},
         kPolyval,
         dbl({1, 7}, {2, 2, 4, 8, 14, 22, 32})},
        {"polyval([1; 2], 3) takes a column",
         {mat(2, 1, {1, 2}), num(3)},
         kPolyval,
         dbl({1, 1}, {5})},
        {"polyval([1 1i], 2)",
         {cmat(1, 2, {1, 0}, {0, 1}), num(2)},
         kPolyval,
         cdbl({1, 1}, {2}, {1})},
        {"polyval([1 2], [1i 2])",
         {row({1, 2}), cmat(1, 2, {0, 2}, {1, 0})},
         kPolyval,
         cdbl({1, 2}, {2, 4}, {1, 0})},
        {"polyval([1i 1], [1i 2]): both complex",
         {cmat(1, 2, {0, 1}, {1, 0}), cmat(1, 2, {0, 2}, {1, 0})},
         kPolyval,
         cdbl({1, 2}, {0, 1}, {0, 2})},
        {"polyval([2 1], 2 x 1 x 2)",
         {row({2, 1}), raw_doubles({2, 1, 2}, {0, 1, 2, 3})},
         kPolyval,
         dbl({2, 1, 2}, {1, 3, 5, 7})},
        {"polyval([1 2; 3 4], 1)",
         {mat(2, 2, {1, 2, 3, 4}), num(1)},
         kPolyval,
         fails(err::nonVector)},
        {"polyval({1}, 1)", {scalar_list({1}), num(1)}, kPolyval, fails(err::wrongType46)},
        {"polyval(1, {1})", {num(1), scalar_list({1})}, kPolyval, fails(err::wrongType46)},
    });
}

// With two arguments the product is differentiated: (x + 2)(x^2 + 3x + 1) = x^3 + 5x^2 + 7x + 2
// gives 3x^2 + 10x + 7. The result is a row even for a column argument. The derivative of a
// constant is a 0 x 0 empty, not a zero coefficient, and callers must allow for that.
TEST_F(Polynomials, PolyderOfOnePolynomialOrAProduct) {
    run({
        {"polyder([1 2 3])", {row({1, 2, 3})}, kPolyder1, dbl({1, 2}, {2, 2})},
        {"polyder(5)", {num(5)}, kPolyder1, dbl({0, 0}, {})},
        {"polyder([])", {mat(0, 0, {})}, kPolyder1, dbl({0, 0}, {})},
        {"polyder([1; 0; 0]) takes a column",
         {mat(3, 1, {1, 0, 0})},
         kPolyder1,
         dbl({1, 2}, {2, 0})},
        {"polyder([1i 1])", {cmat(1, 2, {0, 1}, {1, 0})}, kPolyder1, cdbl({1, 1}, {0}, {1})},
        {"polyder([1 1], [1 -1])", {row({1, 1}), row({1, -1})}, kPolyder2, dbl({1, 2}, {2, 0})},
        {"polyder([1 2], [1 3 1])",
         {row({1, 2}), row({1, 3, 1})},
         kPolyder2,
         dbl({1, 3}, {3, 10, 7})},
        {"polyder(1i, [1 1])", {cplx(0, 1), row({1, 1})}, kPolyder2, cdbl({1, 1}, {0}, {1})},
        {"polyder([1 2; 3 4])", {mat(2, 2, {1, 2, 3, 4})}, kPolyder1, fails(err::nonVector)},
        {"polyder(1, [1 2; 3 4])",
         {num(1), mat(2, 2, {1, 2, 3, 4})},
         kPolyder2,
         fails(err::nonVector)},
        {"polyder(list)", {scalar_list({1})}, kPolyder1, fails(err::wrongType46)},
        {"polyder(1, 'a')", {num(1), str("a")}, kPolyder2, fails(err::wrongType46)},
    });
}

// Asking for two results turns the same two arguments into a quotient a / b instead of a product.
// The numerator is a'b - ab' and the denominator is b squared, so x / 1i gives 1i over -1.
TEST_F(Polynomials, PolyderOfAQuotientGivesNumeratorOnTop) {
    const struct {
        const char* what;
        Builder a, b;
        Expect num, den;
    } cases[] = {
        {"1 / (x + 1)", num(1), row({1, 1}), dbl({1, 1}, {-1}), dbl({1, 3}, {1, 2, 1})},
        // (x^2 + 1) / (x - 2): num = 2x (x - 2) - (x^2 + 1) = x^2 - 4x - 1.
        {"(x^2 + 1) / (x - 2)", row({1, 0, 1}), row({1, -2}), dbl({1, 3}, {1, -4, -1}),
         dbl({1, 3}, {1, -4, 4})},
        {"x / 1i", row({1, 0}), cplx(0, 1), cdbl({1, 1}, {0}, {1}), cdbl({1, 1}, {-1}, {0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Recorded before the arguments are pushed, so the later check proves that both were
        // consumed and exactly two results remain.
        const int32_t top = ctx->descriptor_top;
        c.a(ctx);
        c.b(ctx);
        ASSERT_EQ(polyder_builtin(ctx, 2, 2, nullptr), 0);
        EXPECT_EQ(ctx->descriptor_top, top + 2 * kDescriptorWords);
        expect_value(ctx, 0, c.num);
        expect_value(ctx, 1, c.den);
        drop_below(ctx, 0, 2);
    }
    // Two results need the denominator: nothing of one argument is read.
    row({1, 2})(ctx);
    // The snapshot is compared after the error to show that the refused call leaves its argument
    // on the stack unchanged.
    const auto before = top_values(ctx, 1);
    EXPECT_EQ(polyder_builtin(ctx, 1, 2, nullptr), err::tooFewArgin);
    EXPECT_EQ(top_values(ctx, 1), before);
}

// Each coefficient is divided by its new power and the constant is appended, 0 when none is given:
// [2i 4 6i] with constant 1 becomes 2i/3, 4/2, 6i and 1. A complex constant alone makes the whole
// result complex. An empty polynomial stays empty instead of turning into a lone constant, and the
// constant must be a scalar.
TEST_F(Polynomials, Polyint) {
    run({
        {"polyint([3 2 1])", {row({3, 2, 1})}, kPolyint1, dbl({1, 4}, {1, 1, 1, 0})},
        {"polyint([3 2 1], 5)", {row({3, 2, 1}), num(5)}, kPolyint2, dbl({1, 4}, {1, 1, 1, 5})},
        {"polyint([1; 2])", {mat(2, 1, {1, 2})}, kPolyint1, dbl({1, 3}, {0.5, 2, 0})},
        {"polyint([1 2], 1i)",
         {row({1, 2}), cplx(0, 1)},
         kPolyint2,
         cdbl({1, 3}, {0.5, 2, 0}, {0, 0, 1})},
        {"polyint([2i 4 6i], 1)",
         {cmat(1, 3, {0, 4, 0}, {2, 0, 6}), num(1)},
         kPolyint2,
         cdbl({1, 4}, {0, 2, 0, 1}, {2.0 / 3, 0, 6, 0})},
        {"polyint([4 + 1i, 2 - 2i], -1i)",
         {cmat(1, 2, {4, 2}, {1, -2}), cplx(0, -1)},
         kPolyint2,
         cdbl({1, 3}, {2, 2, 0}, {0.5, -2, -1})},
        {"polyint([])", {mat(0, 0, {})}, kPolyint1, dbl({0, 0}, {})},
        {"polyint([1 2; 3 4])", {mat(2, 2, {1, 2, 3, 4})}, kPolyint1, fails(err::nonVector)},
        {"polyint([1 2], [1 2])", {row({1, 2}), row({1, 2})}, kPolyint2, fails(err::wrongType46)},
        {"polyint(int8)", {int_scalar(ArrayClass::int8, 1)}, kPolyint1, fails(err::wrongType46)},
    });
}

// A vector is one polynomial whichever way it lies, but a matrix holds one per column unless the
// second argument says otherwise. For [1 -3; -4 2] the columns x - 4 and -3x + 2 give 4 and 2/3,
// while along dimension 2 the rows x - 3 and -4x + 2 give 3 and 0.5. An explicit dimension 1 on a
// row leaves three constants, hence the empty result. A NaN coefficient is reported as a failure
// to converge.
TEST_F(Polynomials, Roots) {
    const double third = 2.0 / 3;
    run({
        {"roots([1 -3 2])", {row({1, -3, 2})}, kRoots1, within(dbl({2, 1}, {2, 1}), 1e-14)},
        {"roots([1 -3 2]')", {mat(3, 1, {1, -3, 2})}, kRoots1, within(dbl({2, 1}, {2, 1}), 1e-14)},
        {"roots([1 0 1])", {row({1, 0, 1})}, kRoots1, within(cdbl({2, 1}, {0, 0}, {1, -1}), 1e-14)},
        {"roots([1 -3 2], 2)",
         {row({1, -3, 2}), num(2)},
         kRoots2,
         within(dbl({2, 1}, {2, 1}), 1e-14)},
        {"roots([1 -3 2], 1)", {row({1, -3, 2}), num(1)}, kRoots2, dbl({0, 0}, {})},
        {"roots(5)", {num(5)}, kRoots1, dbl({0, 0}, {})},
        {"roots([])", {mat(0, 0, {})}, kRoots1, dbl({0, 0}, {})},
        {"roots([1 -3; -3 2])",
         {mat(2, 2, {1, -3, -3, 2})},
         kRoots1,
         within(dbl({1, 2}, {3, third}), 1e-15)},
        {"roots([1 -3; -4 2])",
         {mat(2, 2, {1, -3, -4, 2})},
         kRoots1,
         within(dbl({1, 2}, {4, third}), 1e-15)},
        {"roots([1 -3; -4 2], 2)",
         {mat(2, 2, {1, -3, -4, 2}), num(2)},
         kRoots2,
         within(dbl({1, 2}, {3, 0.5}), 1e-15)},
        {"roots([1i 1])",
         {cmat(1, 2, {0, 1}, {1, 0})},
         kRoots1,
         within(cdbl({1, 1}, {0}, {1}), 1e-15)},
        // Complex coefficients keep a complex result even for real roots.
        {"roots([1i -3i])",
         {cmat(1, 2, {0, 0}, {1, -3})},
         kRoots1,
         within(cdbl({1, 1}, {3}, {0}), 1e-15)},
        {"roots([1 2], 3)", {row({1, 2}), num(3)}, kRoots2, fails(err::badArg)},
        {"roots([1 -3 2], 0)", {row({1, -3, 2}), num(0)}, kRoots2, fails(err::badArg)},
        {"roots([1 NaN 1])", {row({1, kNaN, 1})}, kRoots1, fails(err::noConvergence)},
        {"roots({1})", {scalar_list({1})}, kRoots1, fails(err::wrongType46)},
        {"roots([1 2], [1 2])", {row({1, 2}), row({1, 2})}, kRoots2, fails(err::wrongType46)},
    });
}

// The number of roots follows from the length of the vector, not from the true degree: a zero
// leading coefficient becomes a root at infinity placed after the finite ones, so [0 0 1 -1] gives
// 1, Inf, Inf. When all the coefficients are zero the roots are NaN. In the complex case 1i x + 1
// + 1i = 0 yields x = -1 + 1i, and its root at infinity has a zero imaginary part.
TEST_F(Polynomials, LeadingZerosGiveRootsAtInfinity) {
    run({
        {"roots([0 1 -2])", {row({0, 1, -2})}, kRoots1, dbl({2, 1}, {2, kInf})},
        {"roots([0 0 1 -1])", {row({0, 0, 1, -1})}, kRoots1, dbl({3, 1}, {1, kInf, kInf})},
        {"roots([0 0 0])", {row({0, 0, 0})}, kRoots1, dbl({2, 1}, {kNaN, kNaN})},
        {"roots([0 5])", {row({0, 5})}, kRoots1, dbl({1, 1}, {kInf})},
        {"roots([0 1i 1+1i])",
         {cmat(1, 3, {0, 0, 1}, {0, 1, 1})},
         kRoots1,
         cdbl({2, 1}, {-1, kInf}, {1, 0})},
    });
    // A quadratic after the zero: its roots first, the root at infinity last.
    row({0, 1, -3, 2})(ctx);
    ASSERT_EQ(kRoots1(ctx), 0);
    double *re = nullptr, *im = nullptr;
    int32_t rows = 0, cols = 0;
    ASSERT_EQ(get_matrix(ctx, 0, &rows, &cols, &re, &im), 0);
    ASSERT_EQ(rows * cols, 3);
    EXPECT_EQ(im, nullptr);
    // Only the place of the infinite root is fixed. The two finite roots may come in either order,
    // so the larger and the smaller are compared.
    EXPECT_NEAR(std::max(re[0], re[1]), 2, 1e-14);
    EXPECT_NEAR(std::min(re[0], re[1]), 1, 1e-14);
    EXPECT_EQ(re[2], kInf);
    // The pointers read above belong to this result; they are fetched again by get_matrix after
    // the next call.
    drop_below(ctx, 0, 1);
    // Two column polynomials: [0; 1; -3] is x - 3 with a zero leading coefficient.
    mat(3, 2, {0, 1, 1, -3, -3, 2})(ctx);
    ASSERT_EQ(kRoots1(ctx), 0);
    ASSERT_EQ(get_matrix(ctx, 0, &rows, &cols, &re, &im), 0);
    ASSERT_EQ(rows, 2);
    ASSERT_EQ(cols, 2);
    EXPECT_EQ(im, nullptr);
    // Elements lie row by row, so re[0] and re[2] form column 0, the roots of the first
    // polynomial, and re[1] and re[3] those of the second.
    std::vector<double> first = {re[0], re[2]}, second = {re[1], re[3]};
    // Sorting removes any dependence on the solver's order and puts infinity last, where first[1]
    // expects it.
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_NEAR(first[0], 3, 1e-14);
    EXPECT_EQ(first[1], kInf);
    EXPECT_NEAR(second[0], 1, 1e-14);
    EXPECT_NEAR(second[1], 2, 1e-14);
}

// Round trip through both handlers: the coefficients that poly leaves on top are consumed by
// roots, so an error in either shows up as a displaced root.
TEST_F(Polynomials, RootsOfAPolyComeBack) {
    // Kept in ascending order, because the computed roots are sorted and then compared position by
    // position.
    const std::vector<double> known = {-6, -4.5, -3, -2, -1, -0.5, 0.5, 1.5, 2.5, 3.5, 5, 7};
    row(known)(ctx);
    ASSERT_EQ(kPoly(ctx), 0);
    ASSERT_EQ(kRoots1(ctx), 0);
    double *re = nullptr, *im = nullptr;
    int32_t rows = 0, cols = 0;
    ASSERT_EQ(get_matrix(ctx, 0, &rows, &cols, &re, &im), 0);
    ASSERT_EQ(rows, 12);
    ASSERT_EQ(cols, 1);
    EXPECT_EQ(im, nullptr) << "real roots give a real column";
    std::vector<double> got(re, re + 12);
    std::sort(got.begin(), got.end());
    // The roots of a degree 12 polynomial react strongly to rounding in its coefficients, so the
    // tolerance is loose and grows with the root: 1.5e-8 at 0.5 and 8e-8 at 7.
    for (size_t k = 0; k < known.size(); ++k)
        EXPECT_NEAR(got[k], known[k], 1e-8 * (1 + std::fabs(known[k]))) << k;
}

// A vector is taken as the roots, a square matrix as the source of a characteristic polynomial: [1
// 2; 3 4] has trace 5 and determinant -2, hence 1, -5, -2. The triangular [1i 1; 0 2] has
// eigenvalues 1i and 2, so it must match the vector [1i 2], x^2 - (2 + 1i)x + 2i. A conjugate pair
// gives a real result, and no roots give the constant 1, the empty product. A matrix that is not
// square is refused.
TEST_F(Polynomials, Poly) {
    run({
        {"poly([2 3])", {row({2, 3})}, kPoly, dbl({1, 3}, {1, -5, 6})},
        {"poly([2; 3])", {mat(2, 1, {2, 3})}, kPoly, dbl({1, 3}, {1, -5, 6})},
        {"poly(3)", {num(3)}, kPoly, dbl({1, 2}, {1, -3})},
        {"poly([])", {mat(0, 0, {})}, kPoly, dbl({1, 1}, {1})},
        {"poly([1 2; 3 4])",
         {mat(2, 2, {1, 2, 3, 4})},
         kPoly,
         within(dbl({1, 3}, {1, -5, -2}), 1e-13)},
        {"poly([1i -1i])", {cmat(1, 2, {0, 0}, {1, -1})}, kPoly, dbl({1, 3}, {1, 0, 1})},
        {"poly([1i 2])", {cmat(1, 2, {0, 2}, {1, 0})}, kPoly, cdbl({1, 3}, {1, -2, 0}, {0, -1, 2})},
        {"poly([1i 1; 0 2])",
         {cmat(2, 2, {0, 1, 0, 2}, {1, 0, 0, 0})},
         kPoly,
         within(cdbl({1, 3}, {1, -2, 0}, {0, -1, 2}), 1e-14)},
        {"poly([1 2 3; 4 5 6])", {mat(2, 3, {1, 2, 3, 4, 5, 6})}, kPoly, fails(err::nonVector)},
        {"poly({1})", {scalar_list({1})}, kPoly, fails(err::wrongType46)},
    });
}

}  // namespace
}  // namespace mervato::testing
