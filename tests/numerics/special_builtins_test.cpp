// The built-ins over the special functions called as handlers: the argument frame (classes,
// sizes, which argument the result overwrites), the in-place families and the two-argument
// built-ins.
#include <gtest/gtest.h>

#include "numerics_fixture.h"

namespace mervato::testing {
namespace {

// Calls the handlers of the special-function built-ins with tables of cases, each holding a label,
// the arguments, the call and the expected array, scalar or error. The constants here fix the
// handler, the number of arguments and, where one handler serves several functions, the integer
// that picks the function. The tests hand them to run, going from single arguments and element
// classes to the shape of results, failed convergence and the edge values of hypot and nthroot.
const Call kErf = handler_call(erf_builtin, 1, 1);
const Call kErfc = handler_call(erf_builtin, 1, 2);
const Call kErfcx = handler_call(erf_builtin, 1, 3);
// The inverses share erf_builtin with the forward functions; only the selector, 11 or 12, tells
// them apart.
const Call kErfinv = handler_call(erf_builtin, 1, 11);
const Call kErfcinv = handler_call(erf_builtin, 1, 12);
const Call kGamma = handler_call(gamma_builtin, 1, 1);
const Call kGammaln = handler_call(gamma_builtin, 1, 2);
// Factorial goes through the gamma handler under its own selector, so 5 gives 120 here but 24
// through kGamma.
const Call kFactorial = handler_call(gamma_builtin, 1, 3);
// The built-in takes the limit x first and the parameter a second, the reverse of gammainc_eval(a,
// x, &p).
const Call kGammainc = handler_call(gammainc_builtin, 2);
const Call kBeta = handler_call(beta_builtin, 2, 1);
const Call kBetaln = handler_call(beta_builtin, 2, 2);
// The third value is not a selector here but the address of the routine to apply, so that routine
// must keep the signature of betainc_eval.
const Call kBetainc = handler_call(betainc_builtin, 3, reinterpret_cast<intptr_t>(&betainc_eval));
const Call kHypot = handler_call(hypot_builtin, 2);
const Call kNthroot = handler_call(nthroot_builtin, 2);

using SpecialBuiltins = OperatorTest;

// Poles and overflow give values, not errors: gamma at 0, -1 and -2 gives infinities of
// alternating sign, gamma(172) and 171! give Inf, and the factorial of a negative or fractional
// number is NaN.
TEST_F(SpecialBuiltins, OneArgumentFamiliesWorkInPlace) {
    // In this namespace kErf is the Call defined above and hides the library's constant, so the
    // kind passed to erf_eval has to be written mervato::kErf.
    run({
        {"erf([0 Inf -Inf NaN])",
         {row({0, kInf, -kInf, kNaN})},
         kErf,
         dbl({1, 4}, {0, 1, -1, kNaN})},
        {"erfc([0 -Inf])", {row({0, -kInf})}, kErfc, dbl({1, 2}, {1, 2})},
        {"erfcx([0 Inf -Inf])", {row({0, kInf, -kInf})}, kErfcx, dbl({1, 3}, {1, 0, kInf})},
        {"erfinv([1 -1 1.5])", {row({1, -1, 1.5})}, kErfinv, dbl({1, 3}, {kInf, -kInf, kNaN})},
        {"erfcinv([0 2 -0.1])", {row({0, 2, -0.1})}, kErfcinv, dbl({1, 3}, {kInf, -kInf, kNaN})},
        {"erfcinv(1e-20)", {num(1e-20)}, kErfcinv, is(6.601580622355142, 1e-9)},
        {"gamma([5 0 -1 -2 172])",
         {row({5, 0, -1, -2, 172})},
         kGamma,
         dbl({1, 5}, {24, -kInf, kInf, -kInf, kInf})},
        {"gammaln([-1 0 NaN])", {row({-1, 0, kNaN})}, kGammaln, dbl({1, 3}, {kNaN, kInf, kNaN})},
        {"gammaln(10)", {num(10)}, kGammaln, is(12.801827480081469, 2e-10)},
        {"factorial([5 171 -1 2.5 Inf])",
         {row({5, 171, -1, 2.5, kInf})},
         kFactorial,
         dbl({1, 5}, {120, kInf, kNaN, kNaN, kInf})},
        // The imaginary part is ignored and the result is real.
        {"erf(1 + 2i)", {cplx(1, 2)}, kErf, is(erf_eval(1, mervato::kErf))},
        {"gamma(0.5 - 3i)", {cplx(0.5, -3)}, kGamma, is(gamma_eval(0.5, false))},
        // n-d arrays keep their dimensions.
        {"gamma(2 x 1 x 2)",
         {raw_doubles({2, 1, 2}, {1, 2, 3, 4})},
         kGamma,
         dbl({2, 1, 2}, {1, 1, 2, 6})},
        {"erf([])", {mat(0, 0, {})}, kErf, dbl({0, 0}, {})},
    });
}

// No other class is converted to double, not even a logical or a single; the call fails instead.
TEST_F(SpecialBuiltins, OnlyDoublesAreTaken) {
    for (const Call& call : {kErf, kGamma}) {
        run({
            {"int8", {int_scalar(ArrayClass::int8, 1)}, call, fails(err::wrongType46)},
            {"single", {sgl({1, 1}, {1})}, call, fails(err::wrongType46)},
            {"char", {str("a")}, call, fails(err::wrongType46)},
            {"logical", {lgl({1})}, call, fails(err::wrongType46)},
            {"list", {scalar_list({1})}, call, fails(err::wrongType46)},
        });
    }
    // The wrong class sits in the first, second or middle position with doubles around it, so a
    // handler that checks only its first argument would fail here.
    run({
        {"gammainc(int8, 2)",
         {int_scalar(ArrayClass::int8, 1), num(2)},
         kGammainc,
         fails(err::wrongType46)},
        {"hypot(3, single)", {num(3), sgl({1, 1}, {4})}, kHypot, fails(err::wrongType46)},
        {"betainc(0.5, list, 1)",
         {num(0.5), scalar_list({1}), num(1)},
         kBetainc,
         fails(err::wrongType46)},
        {"nthroot(char, 3)", {str("a"), num(3)}, kNthroot, fails(err::wrongType46)},
    });
}

// The result takes the size of the array argument wherever it stands, and scalars are paired with
// each of its elements. Two arrays must agree in dimensions, not just in element count: [1 2] with
// [1; 2] fails although both hold two numbers.
TEST_F(SpecialBuiltins, ResultOverwritesTheFirstArrayArgument) {
    // For a = 2 the function has the closed form P(2, x) = 1 - (1 + x) / e^x, which at x = 1 is 1
    // - 2 / e, about 0.2642.
    const double p1 = 1 - 2 / 2.718281828459045;  // P(2, 1)
    // For whole a and b the betainc figures are binomial sums: I_0.5(2, 3) is the chance of at
    // least 2 heads in 4 tosses, (6 + 4 + 1) / 16 = 0.6875, and exchanging a and b gives 5 / 16 =
    // 0.3125.
    run({
        {"gammainc([0.5 1], 2)",
         {row({0, 1}), num(2)},
         kGammainc,
         within(dbl({1, 2}, {0, p1}), 2e-12)},
        {"gammainc(1, [2 1])",
         {num(1), row({2, 1})},
         kGammainc,
         within(dbl({1, 2}, {p1, 1 - 1 / 2.718281828459045}), 5e-12)},
        {"gammainc(1, 2)", {num(1), num(2)}, kGammainc, is(p1, 2e-12)},
        {"gammainc(0, 2)", {num(0), num(2)}, kGammainc, is(0)},
        {"betainc(0.5, [2 2], 3) (the second argument)",
         {num(0.5), row({2, 2}), num(3)},
         kBetainc,
         within(dbl({1, 2}, {0.6875, 0.6875}), 2e-12)},
        {"betainc([0 1 1.2], 2, 3)",
         {row({0, 1, 1.2}), num(2), num(3)},
         kBetainc,
         dbl({1, 3}, {0, 1, kNaN})},
        {"betainc(x, a, b) of 2 x 2 arrays",
         {mat(2, 2, {0, 0.5, 1, 0.5}), mat(2, 2, {2, 2, 2, 3}), mat(2, 2, {3, 3, 3, 2})},
         kBetainc,
         within(dbl({2, 2}, {0, 0.6875, 1, 0.3125}), 2e-12)},
        {"beta([-1 2], 2)",
         {row({-1, 2}), num(3)},
         kBeta,
         within(dbl({1, 2}, {kNaN, 1.0 / 12}), 1e-11)},
        {"betaln(2, 3)", {num(2), num(3)}, kBetaln, is(-2.4849066497880004, 1e-10)},
        {"betaln(2, -3)", {num(2), num(-3)}, kBetaln, is(kNaN)},
        {"betaln(2 + 1i, [3 3])",
         {cplx(2, 1), row({3, 3})},
         kBetaln,
         within(dbl({1, 2}, {-2.4849066497880004, -2.4849066497880004}), 1e-10)},
        {"gammainc([1 2], [1 2 3])",
         {row({1, 2}), row({1, 2, 3})},
         kGammainc,
         fails(err::incompSize)},
        {"betainc(0.5, [1 2], [1; 2])",
         {num(0.5), row({1, 2}), mat(2, 1, {1, 2})},
         kBetainc,
         fails(err::incompSize)},
    });
}

TEST_F(SpecialBuiltins, NonConvergenceFailsWithNine) {
    // One element that does not converge fails the whole call, even when, as with [1 NaN], the
    // element before it has a value.
    run({
        {"gammainc(NaN, 1)", {num(kNaN), num(1)}, kGammainc, fails_converted(err::noConvergence)},
        {"gammainc([1 NaN], 1)",
         {row({1, kNaN}), num(1)},
         kGammainc,
         fails_converted(err::noConvergence)},
    });
    // The routine the row names is the one applied.
    const Call failing = handler_call(
        betainc_builtin, 3,
        reinterpret_cast<intptr_t>(+[](double, double, double, double*) { return false; }));
    // The same arguments give 0.6875 through betainc_eval, so the error here must come from the
    // substituted routine, which returns false.
    run({{"betainc through a failing routine",
          {num(0.5), num(2), num(3)},
          failing,
          fails(err::noConvergence)}});
}

// Complex input to hypot counts by its magnitude, so 4i beside 3 gives 5. A negative number has a
// real nthroot only for an odd degree, which may itself be negative: the root of -32 for -5 is
// -0.5.
TEST_F(SpecialBuiltins, HypotAndNthroot) {
    // Squaring 1e308 overflows and squaring 1e-310 underflows to 0, so these rows fail if hypot
    // squares its arguments unscaled. The order of Inf and NaN matters too, and std::hypot, which
    // returns Inf both ways, would break the first of those two rows.
    run({
        {"hypot(3, 4)", {num(3), num(4)}, kHypot, is(5)},
        {"hypot(3 + 4i, 0)", {cplx(3, 4), num(0)}, kHypot, is(5)},
        {"hypot(0, 0)", {num(0), num(0)}, kHypot, is(0)},
        {"hypot(1e308, 1e308)", {num(1e308), num(1e308)}, kHypot, is(1.4142135623730951e308)},
        {"hypot(1e-310, 1e-310)",
         {num(1e-310), num(1e-310)},
         kHypot,
         is(1.4142135623731e-310, 1e-323)},
        {"hypot(Inf, NaN)", {num(kInf), num(kNaN)}, kHypot, is(kNaN)},
        {"hypot(NaN, Inf)", {num(kNaN), num(kInf)}, kHypot, is(kInf)},
        {"hypot([3 5], [4i 12])",
         {row({3, 5}), cmat(1, 2, {0, 12}, {4, 0})},
         kHypot,
         dbl({1, 2}, {5, 13})},
        {"hypot([1 2], [1 2 3])", {row({1, 2}), row({1, 2, 3})}, kHypot, fails(err::incompSize)},
        {"nthroot(-27, 3)", {num(-27), num(3)}, kNthroot, is(-3)},
        {"nthroot(-16, 4)", {num(-16), num(4)}, kNthroot, is(kNaN)},
        {"nthroot(-8, 3e10)", {num(-8), num(3e10)}, kNthroot, is(kNaN)},
        {"nthroot([8 27], 3)", {row({8, 27}), num(3)}, kNthroot, dbl({1, 2}, {2, 3})},
        {"nthroot(8, [3 1])", {num(8), row({3, 1})}, kNthroot, dbl({1, 2}, {2, 8})},
        {"nthroot(-32, -5)", {num(-32), num(-5)}, kNthroot, is(-0.5)},
    });
}

}  // namespace
}  // namespace mervato::testing
