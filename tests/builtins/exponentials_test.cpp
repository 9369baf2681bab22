// Rounding, magnitude and sign, the exponential family, reallog and realsqrt, and atan2: the
// exact figures of each function, real and complex, the shapes kept in place, the imaginary
// plane added only where an element leaves the real domain, and the refused classes.
#include "support/elementary_cases.h"

namespace mervato::testing {
namespace {

// Binds one option letter to a handler, giving the single-argument Call that the case tables take.
// The handler pointer and the letter are captured by value because the returned closure outlives
// this function's parameters.
Call letter(int (*handler)(EngineContext*, char), char l) {
    return [=](EngineContext* c) { return handler(c, l); };
}
// Does the same for handlers that take no letter, so one table can hold both kinds side by side.
Call plain(int (*handler)(EngineContext*)) {
    return [=](EngineContext* c) { return handler(c); };
}

using ExponentialsTest = OperatorTest;

// Short names keep the tables readable. Inside this namespace they hide any function called nan
// that the C math header declares globally.
const double nan = kNaN;
const double inf = kInf;

// Halves round upward, not away from zero: 2.5 gives 3 but -2.5 gives -2, and a complex value
// follows the same rule in each part. Computing floor(x + 0.5) without care would break three of
// the cases. 0.49999999999999994 + 0.5 rounds to 1 and would give 1 instead of 0. For 2^52 + 1 and
// its negative, neighbouring doubles are 1 apart, so the added half is itself rounded and moves
// the integer.
TEST_F(ExponentialsTest, RoundingMagnitudeAndSign) {
    const Call round = letter(fix, 'r');
    // The abs cases with 1e300 need a scaled modulus, since squaring either part overflows to Inf.
    // For real input angle gives pi just for values below zero, so NaN and -0 give 0; for complex
    // input the sign of a zero imaginary part counts, and -1 - 0i gives -pi. A complex sign is z
    // divided by its modulus, so 3 + 4i becomes 0.6 + 0.8i, while a complex zero must stay zero
    // instead of becoming 0/0.
    run({
        {"round([2.5 -2.5 0.49999])", {row({2.5, -2.5, 0.49999})}, round, dbl({1, 3}, {3, -2, 0})},
        {"fix(-2.7)", {num(-2.7)}, letter(fix, 't'), real1(-2)},
        {"fix([2.7 -0.5])", {row({2.7, -0.5})}, letter(fix, 't'), dbl({1, 2}, {2, -0.0})},
        {"floor([-1.5 1.5])", {row({-1.5, 1.5})}, letter(fix, 'f'), dbl({1, 2}, {-2, 1})},
        {"ceil([-1.5 1.5])", {row({-1.5, 1.5})}, letter(fix, 'c'), dbl({1, 2}, {-1, 2})},
        {"round(2.5 - 2.5i)", {cplx(2.5, -2.5)}, round, cplx1(3, -2)},
        {"round(complex(1.2, 0)) stays complex", {cplx(1.2, 0)}, round, cplx1(1, 0)},
        {"round(2^52 + 1)", {num(4503599627370497.0)}, round, real1(4503599627370497.0)},
        {"round(-(2^52 + 1))", {num(-4503599627370497.0)}, round, real1(-4503599627370497.0)},
        {"round(0.49999999999999994)", {num(0.49999999999999994)}, round, real1(0)},
        {"round([NaN Inf -Inf])", {row({nan, inf, -inf})}, round, dbl({1, 3}, {nan, inf, -inf})},
        {"floor of a 2 x 1 x 2 complex",
         {nd({2, 1, 2}, {1.5, -1.5, 2, 0.1}, {-0.5, 0.5, 3.9, -3.9})},
         letter(fix, 'f'),
         cdbl({2, 1, 2}, {1, -2, 2, 0}, {-1, 0, 3, -4})},

        {"abs(3 + 4i)", {cplx(3, 4)}, plain(abs), real1(5)},
        {"abs(1e300 + 1e300i)", {cplx(1e300, 1e300)}, plain(abs), real1(1.4142135623730952e300)},
        {"abs([-2 3; -0 -Inf])", {mat(2, 2, {-2, 3, -0.0, -inf})}, plain(abs),
         dbl({2, 2}, {2, 3, 0, inf})},
        {"abs of a 2 x 1 x 2 complex", {nd({2, 1, 2}, {3, 0, -5, 0}, {-4, 0, 12, -2})},
         plain(abs), dbl({2, 1, 2}, {5, 0, 13, 2})},
        {"angle(-1)", {num(-1)}, plain(angle), real1(3.141592653589793)},
        {"angle([NaN 2 -0])", {row({nan, 2, -0.0})}, plain(angle), dbl({1, 3}, {0, 0, 0})},
        {"angle(1 + 1i)", {cplx(1, 1)}, plain(angle), real1(0.7853981633974483)},
        {"angle(-1 - 0i)", {cplx(-1, -0.0)}, plain(angle), real1(-3.141592653589793)},
        {"sign(3 + 4i)", {cplx(3, 4)}, plain(sign), cplx1(0.6, 0.8)},
        {"sign([0 -2 NaN 5])", {row({0, -2, nan, 5})}, plain(sign), dbl({1, 4}, {0, -1, 0, 1})},
        {"sign(complex(0, 0))", {cplx(0, 0)}, plain(sign), cplx1(0, 0)},
        {"sign(-2i)", {cplx(0, -2)}, plain(sign), cplx1(0, -1)},
        {"sign of a 2 x 2", {mat(2, 2, {-0.5, 0, 7, -inf})}, plain(sign),
         dbl({2, 2}, {-1, 0, 1, -1})},
    });
}

// Here log and sqrt switch to a complex result at the first element that is not >= 0. NaN fails
// that comparison too, so it takes the negative branch: sqrt(NaN) is 0 with NaN as its imaginary
// part, and log(NaN) has imaginary part pi. Zero passes, so log(0) is a real -Inf. Elements that
// stay in the real domain get 0 in the new plane.
TEST_F(ExponentialsTest, ExponentialsOfRealArguments) {
    // One handler serves the whole family and the letter picks the function. In the other bases
    // the imaginary part pi is scaled along with the real part: pi / ln 10 is 1.3643763538418412
    // and pi / ln 2 is 4.532360141827194.
    const Call log = letter(exp, 'l'), log10 = letter(exp, '1'), log2 = letter(exp, '2');
    const Call sqrt = letter(exp, 's'), expm1 = letter(exp, 'E'), log1p = letter(exp, 'L');
    // Tiny arguments show why expm1 and log1p need their own method: 1 + 1e-20 rounds to 1, so
    // exp(x) - 1 and log(1 + x) would both return 0 instead of 1e-20. The argument 709.5 lies just
    // below the point near 709.78 where exp overflows, so its result must still be finite, while
    // 710 gives Inf. Unlike log, log1p leaves a value below -1 as a real NaN and adds no plane.
    run({
        {"log(-1)", {num(-1)}, log, cplx1(0, 3.141592653589793)},
        {"log10(-10)", {num(-10)}, log10, cplx1(1, 1.3643763538418412)},
        {"log2(-8)", {num(-8)}, log2, cplx1(3, 4.532360141827194)},
        {"log2([8 0.125])", {row({8, 0.125})}, log2, dbl({1, 2}, {3, -3})},
        {"log10([1000 1e-3])", {row({1000, 1e-3})}, log10, dbl({1, 2}, {3, -3})},
        {"log([1 -1])", {row({1, -1})}, log, cdbl({1, 2}, {0, 0}, {0, 3.141592653589793})},
        {"log([0 Inf])", {row({0, inf})}, log, dbl({1, 2}, {-inf, inf})},
        {"log([1 NaN])", {row({1, nan})}, log, cdbl({1, 2}, {0, nan}, {0, 3.141592653589793})},
        {"log of a 2 x 1 x 2, one negative",
         {nd({2, 1, 2}, {1, 1, -1, 1})},
         log,
         cdbl({2, 1, 2}, {0, 0, 0, 0}, {0, 0, 3.141592653589793, 0})},
        {"sqrt(NaN)", {num(nan)}, sqrt, cplx1(0, nan)},
        {"sqrt(-4)", {num(-4)}, sqrt, cplx1(0, 2)},
        {"sqrt([4 9])", {row({4, 9})}, sqrt, dbl({1, 2}, {2, 3})},
        {"sqrt(-Inf)", {num(-inf)}, sqrt, cplx1(0, inf)},
        {"sqrt of a 2 x 2", {mat(2, 2, {4, -9, 0, 1})}, sqrt,
         cdbl({2, 2}, {2, 0, 0, 1}, {0, 3, 0, 0})},
        {"exp([Inf -Inf 0])", {row({inf, -inf, 0})}, letter(exp, 'e'), dbl({1, 3}, {inf, 0, 1})},
        {"expm1(1e-20)", {num(1e-20)}, expm1, real1(1e-20)},
        {"expm1(-800)", {num(-800)}, expm1, real1(-1)},
        {"expm1(1)", {num(1)}, expm1, real1(1.718281828459045)},
        {"expm1(709.5)", {num(709.5)}, expm1, real1(1.3549863193146328e308)},
        {"expm1([710 Inf NaN])", {row({710, inf, nan})}, expm1, dbl({1, 3}, {inf, inf, nan})},
        {"log1p(0)", {num(0)}, log1p, real1(0)},
        {"log1p(1e-20)", {num(1e-20)}, log1p, real1(1e-20)},
        {"log1p(-1)", {num(-1)}, log1p, real1(-inf)},
        {"log1p(-2)", {num(-2)}, log1p, real1(nan)},
        {"log1p(1e306)", {num(1e306)}, log1p, real1(704.591038456178)},
        {"log1p(Inf)", {num(inf)}, log1p, real1(inf)},
        {"log of []", {mat(0, 0, {})}, log, dbl({0, 0}, {})},
    });
}

// A complex argument keeps its imaginary plane even when the result is real in value, as with the
// square root of complex(4, 0).
TEST_F(ExponentialsTest, ExponentialsOfComplexArguments) {
    const Call log = letter(exp, 'l');
    // For 3e200 + 4e200i the squares overflow, yet the modulus is 5e200 and the logarithm ln 5 +
    // 200 ln 10 = 462.126, so the modulus must be scaled or the logarithm split. The square root
    // is the principal one: for -3 - 4i the modulus is 5, the real part sqrt((5 - 3) / 2) = 1 and
    // the imaginary part -sqrt((5 + 3) / 2) = -2. The tiny imaginary part of exp(pi i) is the sine
    // of the double nearest pi.
    run({
        {"exp(pi i)", {cplx(0, 3.141592653589793)}, letter(exp, 'e'),
         cplx1(-1, 1.2246467991473532e-16)},
        {"log(1i)", {cplx(0, 1)}, log, cplx1(0, 1.5707963267948966)},
        {"sqrt(-3 - 4i)", {cplx(-3, -4)}, letter(exp, 's'), cplx1(1, -2)},
        {"sqrt(complex(0, 0))", {cplx(0, 0)}, letter(exp, 's'), cplx1(0, 0)},
        {"sqrt(complex(4, 0)) stays complex", {cplx(4, 0)}, letter(exp, 's'), cplx1(2, 0)},
        {"log(complex(3e200, 4e200))", {cplx(3e200, 4e200)}, log,
         relative(cplx1(462.12645651124325, 0.9272952180016122), 1e-15)},
        {"log(complex(1e300, 1e300))", {cplx(1e300, 1e300)}, log,
         relative(cplx1(691.1221014884936, 0.7853981633974483), 1e-15)},
        {"log10(complex(1e300, 1e300))", {cplx(1e300, 1e300)}, letter(exp, '1'),
         relative(cplx1(300.15051499783197, 0.3410940884604603), 1e-15)},
        {"log2(complex(1e300, 1e300))", {cplx(1e300, 1e300)}, letter(exp, '2'),
         relative(cplx1(997.0784284662087, 1.1330900354567985), 1e-15)},
        {"log10(complex(-10, 0))", {cplx(-10, 0)}, letter(exp, '1'),
         about(cplx1(1, 1.3643763538418412))},
        {"expm1(complex(0, 0)) leaves z", {cplx(0, 0)}, letter(exp, 'E'), cplx1(0, 0)},
        {"expm1(1i)", {cplx(0, 1)}, letter(exp, 'E'),
         about(cplx1(-0.45969769413186023, 0.8414709848078965))},
        {"expm1(complex(-800, 0))", {cplx(-800, 0)}, letter(exp, 'E'), cplx1(-1, 0)},
        {"log1p(complex(0, 0)) leaves z", {cplx(0, 0)}, letter(exp, 'L'), cplx1(0, 0)},
        {"log1p(1i)", {cplx(0, 1)}, letter(exp, 'L'),
         about(cplx1(0.34657359027997264, 0.7853981633974483))},
        {"log1p(complex(e - 1, 0))", {cplx(1.718281828459045, 0)}, letter(exp, 'L'),
         about(cplx1(1, 0))},
    });
}

// These variants work on the real plane alone and return a real result: realsqrt(4 + 3i) is
// sqrt(4) = 2, and a negative real part gives NaN where log and sqrt would turn complex. Singles
// and integers are refused, complex or not.
TEST_F(ExponentialsTest, RealOnlyVariants) {
    run({
        {"reallog(-1)", {num(-1)}, letter(reallog, 'l'), real1(nan)},
        {"reallog([1 -1])", {row({1, -1})}, letter(reallog, 'l'), dbl({1, 2}, {0, nan})},
        {"realsqrt(4 + 3i)", {cplx(4, 3)}, letter(reallog, 's'), real1(2)},
        {"realsqrt of a 2 x 1 x 2 complex", {nd({2, 1, 2}, {4, 9, -1, 0}, {1, 1, 1, 1})},
         letter(reallog, 's'), dbl({2, 1, 2}, {2, 3, nan, 0})},
        {"realsqrt(int8(4))", {int_scalar(ArrayClass::int8, 4)}, letter(reallog, 's'),
         fails(err::wrongType46)},
        {"reallog of a complex single", {sgl({1, 1}, {1}, {2})}, letter(reallog, 'l'),
         fails(err::wrongType46)},
    });
}

// The first argument is y and the second x, and a scalar on either side is spread over the other's
// shape. An imaginary part is ignored, so 1 + 5i counts as 1. For x = -1 the sign of a zero y
// chooses between pi and -pi. Two arrays must agree in shape.
TEST_F(ExponentialsTest, Atan2) {
    const Call f = plain(atan2);
    run({
        {"atan2(1, [1 -1])", {num(1), row({1, -1})}, f,
         dbl({1, 2}, {0.7853981633974483, 2.356194490192345})},
        {"atan2(1 + 5i, 1)", {cplx(1, 5), num(1)}, f, real1(0.7853981633974483)},
        {"atan2(ones(2, 3), 2)", {mat(2, 3, {1, 1, 1, 1, 1, 1}), num(2)}, f,
         dbl({2, 3}, std::vector<double>(6, 0.4636476090008061))},
        {"atan2(2 x 1 x 2, same)", {nd({2, 1, 2}, {1, -1, 0, -0.0}), nd({2, 1, 2}, {0, 0, -1, -1})},
         f, dbl({2, 1, 2}, {1.5707963267948966, -1.5707963267948966, 3.141592653589793,
                            -3.141592653589793})},
        {"atan2([1 2], [1 2 3])", {row({1, 2}), row({1, 2, 3})}, f, fails(err::incompSize)},
        {"atan2(int8(1), 1)", {int_scalar(ArrayClass::int8, 1), num(1)}, f,
         fails(err::wrongType46)},
        {"atan2(single(1), 1)", {sgl({1, 1}, {1}), num(1)}, f, fails(err::wrongType46)},
        {"atan2(1, 'a')", {num(1), str("a")}, f, fails(err::wrongType46)},
    });
}

TEST_F(ExponentialsTest, RefusedValuesAndLetters) {
    const std::vector<std::pair<std::string, Call>> handlers = {
        {"abs", plain(abs)},           {"angle", plain(angle)},
        {"sign", plain(sign)},         {"round", letter(fix, 'r')},
        {"log", letter(exp, 'l')},     {"sqrt", letter(exp, 's')},
        {"reallog", letter(reallog, 'l')},
    };
    // Each handler meets each refused value, and the case name joins both, so a failure shows the
    // pair at fault.
    for (const auto& [name, call] : handlers)
        for (const auto& [what, value] : refused_values())
            run_case(ctx, {name + " of " + what, {value}, call, fails(err::wrongType46)});
    // The number comes first here, so the refused value is the second operand and the check of x
    // is exercised as well.
    for (const auto& [what, value] : refused_values())
        run_case(ctx, {"atan2(1, " + what + ")", {num(1), value}, plain(atan2),
                       fails(err::wrongType46)});
    // The arguments are ones these handlers accept, so the error can come from the unknown letter
    // alone. exp is tried with a real and a complex value to cover both kinds of argument.
    run({
        {"fix letter 'x'", {num(1.5)}, letter(fix, 'x'), fails(err::notSupported)},
        {"exp letter 'x'", {num(1.5)}, letter(exp, 'x'), fails(err::notSupported)},
        {"exp letter 'x' of a complex", {cplx(1, 2)}, letter(exp, 'x'), fails(err::notSupported)},
        {"reallog letter 'x'", {cplx(1, 2)}, letter(reallog, 'x'), fails(err::notSupported)},
    });
}

// With no room for the imaginary plane, log([1 -1]) stops at the second element with the
// error of make_complex; the first already holds its result.
TEST_F(ExponentialsTest, NoRoomForTheImaginaryPlane) {
    // A filler leaves three units: two for the argument, one short of its plane.
    push_rows(ctx, 1, ctx->data_capacity - ctx->data_used - 3, {});
    push_rows(ctx, 1, 2, {1, -1});
    // Asserted because the overflow below depends on it: with two units free, the plane for two
    // elements would fit and the call would succeed.
    ASSERT_EQ(ctx->data_capacity - ctx->data_used, 1);
    EXPECT_EQ(exp(ctx, 'l'), err::dataOverflow);
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(get_double_array(ctx, 0, nullptr, nullptr, nullptr, &re, &im), 0);
    EXPECT_EQ(im, nullptr);
    EXPECT_EQ(re[0], 0.0);
    // The failing element still holds its input, so the plane must be requested before the element
    // is overwritten.
    EXPECT_EQ(re[1], -1.0);
}

}  // namespace
}  // namespace mervato::testing
