// Binomial coefficients, factors, primality, gcd and lcm, the dilogarithm and the elliptic
// functions called as handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "numerics_fixture.h"

namespace mervato::testing {
namespace {

// Drives the number theory and elliptic handlers through tables whose rows give a label, the
// arguments to push, the call and the expected value or error code. The constants below fix the
// argument count and the user word, so one handler can serve several functions. Where a table row
// cannot express the check, as with a signed zero, several results or values left behind by a
// failed call, the tests push arguments on the context and read results by position, with index 0
// on top. The last test bypasses the context and calls the evaluator with its own scratch array.
const Call kNchoosek = handler_call(nchoosek_builtin, 2);
const Call kFactor = handler_call(factor_builtin, 1);
const Call kIsprime = handler_call(isprime_builtin, 1);
// gcd and lcm share one handler, and only the user word, 'd' or 'm', tells it which result to
// give.
const Call kGcd = handler_call(gcd_builtin, 2, 'd');
const Call kLcm = handler_call(gcd_builtin, 2, 'm');
const Call kDiln = handler_call(diln_builtin, 1);
// The letter picks the kind here: 'e' for the integral of the second kind, 'f' for the first.
const Call kEllipe = handler_call(elliptic_integral_builtin, 2, 'e');
const Call kEllipf = handler_call(elliptic_integral_builtin, 2, 'f');

using NumberTheory = OperatorTest;

// A scalar operand is paired with each element of the other one, so (10, [0 3 10]) gives 1, 120
// and 1. With no tolerance given, the larger cases pin the very double each path returns, and a
// change in the rounding of the gammaln path shows up here. One bad pair fails the whole call: (5,
// 2) is valid, but (5, 6) beside it has k above n.
TEST_F(NumberTheory, BinomialCoefficients) {
    run({
        {"nchoosek(5, 2)", {num(5), num(2)}, kNchoosek, is(10)},
        {"nchoosek(5, 0)", {num(5), num(0)}, kNchoosek, is(1)},
        {"nchoosek(33, 16): the product", {num(33), num(16)}, kNchoosek, is(1166803110)},
        {"nchoosek(40, 20): through gammaln", {num(40), num(20)}, kNchoosek, is(137846528822)},
        {"nchoosek(10, [0 3 10])", {num(10), row({0, 3, 10})}, kNchoosek, dbl({1, 3}, {1, 120, 1})},
        {"nchoosek([4 6], 2)", {row({4, 6}), num(2)}, kNchoosek, dbl({1, 2}, {6, 15})},
        {"nchoosek(3, 4)", {num(3), num(4)}, kNchoosek, fails(err::badArg)},
        {"nchoosek(2.5, 1)", {num(2.5), num(1)}, kNchoosek, fails(err::badArg)},
        {"nchoosek(-1, 0)", {num(-1), num(0)}, kNchoosek, fails(err::badArg)},
        {"nchoosek(NaN, 1)", {num(kNaN), num(1)}, kNchoosek, fails(err::badArg)},
        {"nchoosek([5 5], [2 6]): any bad element",
         {row({5, 5}), row({2, 6})},
         kNchoosek,
         fails(err::badArg)},
        {"nchoosek(int8, 1)",
         {int_scalar(ArrayClass::int8, 5), num(1)},
         kNchoosek,
         fails(err::wrongType46)},
    });
}

// factor lists prime factors in ascending order with repeats, 360 = 2*2*2*3*3*5, and gives a 0 x 0
// empty for 1. Its upper limit lies just below 2^32: 4294967295 is accepted and 4294967296 is
// refused. Zero has a different error code from negative, fractional or too large values. The two
// functions treat fractions differently: factor refuses 2.5, while isprime rounds it to 3 and
// answers true. isprime keeps the shape of its argument.
TEST_F(NumberTheory, FactorAndIsprime) {
    run({
        {"factor(1)", {num(1)}, kFactor, dbl({0, 0}, {})},
        {"factor(360)", {num(360)}, kFactor, dbl({1, 6}, {2, 2, 2, 3, 3, 5})},
        {"factor(4294967291)", {num(4294967291.0)}, kFactor, is(4294967291.0)},
        {"factor(4294967295)", {num(4294967295.0)}, kFactor, dbl({1, 5}, {3, 5, 17, 257, 65537})},
        {"factor(uint8(12))", {int_scalar(ArrayClass::uint8, 12)}, kFactor, dbl({1, 3}, {2, 2, 3})},
        {"factor(0)", {num(0)}, kFactor, fails(err::badArg)},
        {"factor(-4)", {num(-4)}, kFactor, fails(err::nonIntArg)},
        {"factor(2^32)", {num(4294967296.0)}, kFactor, fails(err::nonIntArg)},
        {"factor(2.5)", {num(2.5)}, kFactor, fails(err::nonIntArg)},
        {"factor([2 3])", {row({2, 3})}, kFactor, fails(err::nonScalarArg)},
        {"factor(list)", {scalar_list({7})}, kFactor, fails(err::wrongType46)},
        {"isprime([0 1 2 3 4 97])",
         {row({0, 1, 2, 3, 4, 97})},
         kIsprime,
         lgl_is({1, 6}, {0, 0, 1, 1, 0, 1})},
        {"isprime(uint8(7))", {int_scalar(ArrayClass::uint8, 7)}, kIsprime, lgl_is({1, 1}, {1})},
        {"isprime(4294967291)", {num(4294967291.0)}, kIsprime, lgl_is({1, 1}, {1})},
        {"isprime(2 x 3)",
         {mat(2, 3, {5, 6, 7, 8, 9, 11})},
         kIsprime,
         lgl_is({2, 3}, {1, 0, 1, 0, 0, 1})},
        {"isprime(2.5): rounded to 3", {num(2.5)}, kIsprime, lgl_is({1, 1}, {1})},
        {"isprime(list)", {scalar_list({7})}, kIsprime, fails(err::wrongType46)},
    });
}

// The gcd comes out non-negative whatever the signs, but the lcm keeps a negative sign, as (-4, 6)
// giving -12 shows. The cases with zeros matter because lcm is usually a product divided by the
// gcd, which for (0, 0) would be 0 / 0; the expected result is 0.
TEST_F(NumberTheory, GcdAndLcm) {
    // Both operands exceed 32 bits. 2^40 is 32 * 2^35, and 32 and 3 share no factor, so the gcd is
    // 2^35 and the lcm is 32 * 3 * 2^35 = 3 * 2^40, still exact in a double.
    const double p40 = 1099511627776.0, p35 = 34359738368.0;
    run({
        {"gcd(12, 18)", {num(12), num(18)}, kGcd, is(6)},
        {"lcm(4, 6)", {num(4), num(6)}, kLcm, is(12)},
        {"lcm(-4, 6)", {num(-4), num(6)}, kLcm, is(-12)},
        {"gcd(-12, 18)", {num(-12), num(18)}, kGcd, is(6)},
        {"gcd(0, 5)", {num(0), num(5)}, kGcd, is(5)},
        {"gcd(0, -5)", {num(0), num(-5)}, kGcd, is(5)},
        {"lcm(0, 5)", {num(0), num(5)}, kLcm, is(0)},
        {"gcd(0, 0)", {num(0), num(0)}, kGcd, is(0)},
        {"lcm(0, 0)", {num(0), num(0)}, kLcm, is(0)},
        {"gcd(2^40, 3 2^35)", {num(p40), num(3 * p35)}, kGcd, is(p35)},
        {"lcm(2^40, 3 2^35)", {num(p40), num(3 * p35)}, kLcm, is(3 * p40)},
        {"gcd(12, [18 8 7])", {num(12), row({18, 8, 7})}, kGcd, dbl({1, 3}, {6, 4, 1})},
        {"gcd(2.5, 5)", {num(2.5), num(5)}, kGcd, fails(err::badArg)},
        {"gcd(Inf, 5)", {num(kInf), num(5)}, kGcd, fails(err::badArg)},
        {"lcm(5, NaN)", {num(5), num(kNaN)}, kLcm, fails(err::badArg)},
    });
}

// Arguments of 0 and -1 yield NaN in their own element and leave the result for 0.5 intact,
// whereas a char argument fails the call. The value at 2 is pi^2 / 12, checked only to 1e-8.
TEST_F(NumberTheory, Dilogarithm) {
    run({
        {"diln([0.5 0 -1])",
         {row({0.5, 0, -1})},
         kDiln,
         within(dbl({1, 3}, {-0.5822405168057574, kNaN, kNaN}), 1e-15)},
        {"diln(2)", {num(2)}, kDiln, is(std::numbers::pi * std::numbers::pi / 12, 1e-8)},
        {"diln(char)", {str("a")}, kDiln, fails(err::wrongType46)},
    });
    // This case is run by hand because 0 == -0 holds: the equality check alone would accept either
    // zero, so the sign bit is read as well.
    num(1)(ctx);
    ASSERT_EQ(kDiln(ctx), 0);
    double x = 1;
    ASSERT_EQ(get_real_scalar(ctx, 0, &x), 0);
    EXPECT_EQ(x, 0);
    EXPECT_TRUE(std::signbit(x)) << "diln(1) is -0";
}

// Closed forms serve as references where they exist. With parameter 0 both integrals equal the
// angle. With parameter 1 the second kind is sin(phi) up to pi/2 and grows by 2 per half turn,
// hence 2 at pi and 4 at 2 pi, and the first kind is atanh(sin(phi)). Parameter 2 is still real at
// 0.3, since 2 * sin(0.3)^2 is about 0.175, below 1.
TEST_F(NumberTheory, IncompleteEllipticIntegrals) {
    // The complete integral from ellipke_eval is the reference for the incomplete one at pi/2, so
    // the two routines are checked against each other. The null pointer stands where the second
    // integral would go.
    double K = 0;
    ASSERT_TRUE(ellipke_eval(0.5, 2.220446049250313e-16, &K, nullptr));
    run({
        {"ellipf(0.7, 0)", {num(0.7), num(0)}, kEllipf, is(0.7)},
        {"ellipe(0.7, 0)", {num(0.7), num(0)}, kEllipe, is(0.7)},
        {"ellipf(pi/2, 0.5) is K(0.5)",
         {num(std::numbers::pi / 2), num(0.5)},
         kEllipf,
         is(K, 1e-12)},
        {"ellipe(0.3, 2): reciprocal parameter",
         {num(0.3), num(2)},
         kEllipe,
         is(0.29091187342645974, 1e-14)},
        {"ellipe(0.8, -0.5): negative parameter",
         {num(0.8), num(-0.5)},
         kEllipe,
         is(0.8361440994385636, 1e-14)},
        {"ellipe([pi 2pi], 1)",
         {row({std::numbers::pi, 2 * std::numbers::pi}), num(1)},
         kEllipe,
         within(dbl({1, 2}, {2, 4}), 1e-15)},
        {"ellipe(-pi/4, 1)",
         {num(-std::numbers::pi / 4), num(1)},
         kEllipe,
         is(-std::sqrt(0.5), 1e-15)},
        {"ellipf(0.5, [0.2 0.9])",
         {num(0.5), row({0.2, 0.9})},
         kEllipf,
         within(dbl({1, 2}, {0.504048813523907, 0.5197639424376904}), 1e-9)},
        {"ellipf(0.5, 1)", {num(0.5), num(1)}, kEllipf, is(std::atanh(std::sin(0.5)), 1e-15)},
        {"ellipe(single, 1)", {sgl({1, 1}, {1}), num(1)}, kEllipe, fails(err::wrongType46)},
    });
}

// At u = 0 the functions are sn = 0 and cn = dn = 1 for every parameter, so the first loop can
// compare exactly, including at the end points 0 and 1.
TEST_F(NumberTheory, JacobiFunctionsAndCompleteIntegrals) {
    for (double m : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(m);
        num(0)(ctx);
        num(m)(ctx);
        // Taken after the two arguments are pushed: they are replaced by three results, so the top
        // must rise by exactly one descriptor.
        const int32_t top = ctx->descriptor_top;
        ASSERT_EQ(jacobi_builtin(ctx, 2, 3, reinterpret_cast<void*>(intptr_t{'j'})), 0);
        EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords);
        // None of the expected values is -1, so a result that was not written cannot pass.
        double sn = -1, cn = -1, dn = -1;
        ASSERT_EQ(get_real_scalar(ctx, 0, &sn), 0);
        ASSERT_EQ(get_real_scalar(ctx, 1, &cn), 0);
        ASSERT_EQ(get_real_scalar(ctx, 2, &dn), 0);
        EXPECT_EQ(sn, 0);
        EXPECT_EQ(cn, 1);
        EXPECT_EQ(dn, 1);
        drop_below(ctx, 0, 3);
    }
    // Three results: sn on top, then cn, then dn.
    num(0.5)(ctx);
    num(0.3)(ctx);
    ASSERT_EQ(jacobi_builtin(ctx, 2, 3, reinterpret_cast<void*>(intptr_t{'j'})), 0);
    // The values satisfy the identities sn^2 + cn^2 = 1 and dn^2 = 1 - m sn^2: 0.22488 + 0.77512 =
    // 1, and 1 - 0.3 * 0.22488 = 0.93254, whose root is 0.96568.
    const double want[3] = {0.4742156227, 0.8804087364, 0.9656789647};
    for (int k = 0; k < 3; ++k) {
        double v = 0;
        ASSERT_EQ(get_real_scalar(ctx, k, &v), 0);
        EXPECT_NEAR(v, want[k], 1e-10) << k;
    }
    drop_below(ctx, 0, 3);

    // User word 'a' asks the Jacobi handler for the amplitude alone. With parameter 0 the
    // amplitude is u itself up to whole turns, and the case below expects 10 - 2 pi = 3.7168.
    const Call ellipam = handler_call(jacobi_builtin, 2, 'a');
    const Call ellipke = handler_call(ellipke_builtin, 1);
    run({
        {"ellipam(10, 0)", {num(10), num(0)}, ellipam, is(3.7168146928204138, 1e-15)},
        {"ellipam([0 1], 1)",
         {row({0, 1}), num(1)},
         ellipam,
         within(dbl({1, 2}, {0, 0.8657694832396586}), 1e-15)},
        {"ellipam(1, 0.5, 1): a tolerance that the first mean meets",
         {num(1), num(0.5), num(1)},
         handler_call(jacobi_builtin, 3, 'a'),
         is(1)},
        {"ellipke(0)", {num(0)}, ellipke, is(std::numbers::pi / 2)},
        {"ellipke(1)", {num(1)}, ellipke, is(kInf)},
        {"ellipke(0.5)", {num(0.5)}, ellipke, is(1.8540746773013719, 1e-14)},
    });
    // Parameters outside [0, 1] and a tolerance never met fail after the results were pushed.
    struct Failing {
        const char* what;
        std::vector<double> args;
        BuiltinHandler handler;
        intptr_t user;
    };
    const Failing failing[] = {
        {"ellipj(0.5, 1.2)", {0.5, 1.2}, jacobi_builtin, 'j'},
        {"ellipam(0.5, NaN)", {0.5, kNaN}, jacobi_builtin, 'a'},
        {"ellipke(-0.5)", {-0.5}, ellipke_builtin, 0},
        {"ellipke(0.5, -1)", {0.5, -1}, ellipke_builtin, 0},
    };
    for (const Failing& f : failing) {
        SCOPED_TRACE(f.what);
        // Both marks are taken before the arguments go on, so restoring them discards arguments
        // and any partial results together, without having to know how many values the failed call
        // left.
        const int32_t top = ctx->descriptor_top, used = ctx->data_used;
        for (double a : f.args)
            num(a)(ctx);
        EXPECT_EQ(
            f.handler(ctx, static_cast<int>(f.args.size()), 1, reinterpret_cast<void*>(f.user)),
            err::noConvergence);
        ctx->descriptor_top = top;
        ctx->data_used = used;
    }
    // [K, E]: K on top.
    row({0, 0.5})(ctx);
    ASSERT_EQ(ellipke_builtin(ctx, 1, 2, nullptr), 0);
    expect_value(ctx, 0, within(dbl({1, 2}, {std::numbers::pi / 2, 1.8540746773013719}), 1e-14));
    expect_value(ctx, 1, within(dbl({1, 2}, {std::numbers::pi / 2, 1.3506438810476755}), 1e-14));
    drop_below(ctx, 0, 2);
    // At parameter 1 the first integral diverges while the second is exactly 1, so an infinite K
    // must not spoil E.
    num(1)(ctx);
    ASSERT_EQ(ellipke_builtin(ctx, 1, 2, nullptr), 0);
    expect_value(ctx, 0, is(kInf));
    expect_value(ctx, 1, is(1));
}

TEST(Elliptic, JacobiScratchIsBounded) {
    double scratch[8];
    double sn = 0;
    // Two entries per array hold the first mean only: the AGM needs more.
    EXPECT_FALSE(
        ellipj_eval(0.5, 0.3, 2.220446049250313e-16, nullptr, &sn, nullptr, nullptr, scratch, 8));
    // Eight doubles at two entries per array make four arrays, so three doubles cannot hold even
    // one entry for each.
    EXPECT_FALSE(ellipj_eval(0.5, 0.3, 1e-16, nullptr, &sn, nullptr, nullptr, scratch, 3));
    // A coarse tolerance fits.
    EXPECT_TRUE(ellipj_eval(0.5, 0.3, 0.6, nullptr, &sn, nullptr, nullptr, scratch, 8));
    // Size and tolerance match the call that succeeds above, so only the NaN parameter can make
    // this one fail.
    EXPECT_FALSE(ellipj_eval(0.5, kNaN, 0.6, nullptr, &sn, nullptr, nullptr, scratch, 8));
}

}  // namespace
}  // namespace mervato::testing
