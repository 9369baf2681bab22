// The circular and hyperbolic handlers: every letter with and without the reciprocal flag, real
// arguments inside and outside the real domain of the inverses, complex arguments through the
// pivoting quotient and the principal values, the overflow limits, and the refused classes.
#include "support/elementary_cases.h"

namespace mervato::testing {
namespace {

// A lower-case letter selects a function and its capital the inverse: 'c' is cos and 'C' acos. The
// letter 'n' is sinc. With reciprocal set, 'c' becomes sec, and 'C' becomes asec, the acos of 1 /
// x. The three arguments pick the handler and not the sin of the math library.
Call circ(char l, int reciprocal = 0) {
    return [=](EngineContext* c) { return sin(c, l, reciprocal); };
}
// The letters work as in circ, except that 'n' is refused here.
Call hyp(char l, int reciprocal = 0) {
    return [=](EngineContext* c) { return sinh(c, l, reciprocal); };
}

using CircularTest = OperatorTest;

const double inf = kInf;
const double pi = 3.141592653589793;
const double half_pi = 1.5707963267948966;

TEST_F(CircularTest, CircularOfRealArguments) {
    run({
        {"cos(0)", {num(0)}, circ('c'), real1(1)},
        {"sin of a 2 x 2", {mat(2, 2, {0, 0.5, -0.5, 1})}, circ('s'),
         dbl({2, 2}, {0, std::sin(0.5), std::sin(-0.5), std::sin(1.0)})},
        {"tan(0.5)", {num(0.5)}, circ('t'), real1(std::tan(0.5))},
        {"atan(1)", {num(1)}, circ('T'), real1(0.7853981633974483)},
        {"acsc(2)", {num(2)}, circ('S', 1), real1(0.5235987755982989)},
        {"sinc([0 0.5])", {row({0, 0.5})}, circ('n'), dbl({1, 2}, {1, 0.6366197723675814})},
        {"sec(0)", {num(0)}, circ('c', 1), real1(1)},
        {"csc(0)", {num(0)}, circ('s', 1), real1(inf)},
        {"cot(0)", {num(0)}, circ('t', 1), real1(inf)},
        {"asec(2)", {num(2)}, circ('C', 1), real1(1.0471975511965979)},
        {"acot(0)", {num(0)}, circ('T', 1), real1(half_pi)},
        {"acos(2)", {num(2)}, circ('C'), about(cplx1(0, 1.3169578969248164))},
        {"acos(-2)", {num(-2)}, circ('C'), about(cplx1(pi, -1.3169578969248166))},
        {"asin(2)", {num(2)}, circ('S'), about(cplx1(half_pi, -1.3169578969248166))},
        {"asin(-2)", {num(-2)}, circ('S'), about(cplx1(-half_pi, 1.3169578969248166))},
        {"asin([0.5 2])", {row({0.5, 2})}, circ('S'),
         about(cdbl({1, 2}, {0.5235987755982989, half_pi}, {0, -1.3169578969248166}))},
        // x - sqrt(x^2 - 1) would cancel to 0 and give an infinite imaginary part.
        {"acos(1e10)", {num(1e10)}, circ('C'), about(cplx1(0, 23.718998110500402))},
        {"asin(-1e10)", {num(-1e10)}, circ('S'), about(cplx1(-half_pi, 23.718998110500402))},
        {"acos(NaN) stays real", {num(kNaN)}, circ('C'), real1(kNaN)},
        {"acos of a 2 x 1 x 2, the third leaving",
         {nd({2, 1, 2}, {1, 0, 2, -1})},
         circ('C'),
         about(cdbl({2, 1, 2}, {0, half_pi, 0, pi}, {0, 0, 1.3169578969248164, 0}))},
    });
}

// For an argument of 1000, sinh and cosh both overflow and their plain quotient would be NaN, yet
// tanh must be 1. At 1e300 the square overflows too, while the result is just ln(2e300), about
// 691.47. The imaginary part of atanh is pi / 2 on both sides of the domain, for 2 as for -2.
TEST_F(CircularTest, HyperbolicOfRealArguments) {
    run({
        {"tanh(1)", {num(1)}, hyp('t'), real1(0.7615941559557649)},
        {"tanh([1000 -1000])", {row({1000, -1000})}, hyp('t'), dbl({1, 2}, {1, -1})},
        {"coth(1000)", {num(1000)}, hyp('t', 1), real1(1)},
        {"sinh(1000)", {num(1000)}, hyp('s'), real1(inf)},
        {"cosh(-1000)", {num(-1000)}, hyp('c'), real1(inf)},
        {"sech(1000)", {num(1000)}, hyp('c', 1), real1(0)},
        {"atanh(2)", {num(2)}, hyp('T'), cplx1(0.5493061443340549, half_pi)},
        {"atanh(-2)", {num(-2)}, hyp('T'), cplx1(-0.5493061443340549, half_pi)},
        {"atanh(0.5)", {num(0.5)}, hyp('T'), real1(0.5493061443340549)},
        {"asinh(1)", {num(1)}, hyp('S'), real1(0.8813735870195429)},
        {"acosh(1)", {num(1)}, hyp('C'), real1(0)},
        {"acosh(0.5)", {num(0.5)}, hyp('C'), cplx1(0, 1.0471975511965976)},
        {"acosh(-2)", {num(-2)}, hyp('C'), cplx1(1.3169578969248166, pi)},
        {"acosh(-1)", {num(-1)}, hyp('C'), cplx1(0, pi)},
        {"asech(-0.5)", {num(-0.5)}, hyp('C', 1), cplx1(1.3169578969248166, pi)},
        {"csch(1)", {num(1)}, hyp('s', 1), real1(0.8509181282393216)},
        {"acsch(2)", {num(2)}, hyp('S', 1), real1(0.48121182505960347)},
        {"acoth(2)", {num(2)}, hyp('T', 1), real1(0.5493061443340549)},
        {"asinh(1e300)", {num(1e300)}, hyp('S'), relative(real1(691.4686750787736), 1e-15)},
        {"asinh(-1e300)", {num(-1e300)}, hyp('S'), relative(real1(-691.4686750787736), 1e-15)},
        {"acosh(1e300)", {num(1e300)}, hyp('C'), relative(real1(691.4686750787736), 1e-15)},
        {"acosh(-1e300)", {num(-1e300)}, hyp('C'),
         relative(cplx1(691.4686750787736, pi), 1e-15)},
        {"acosh([2 1 0.5]), the plane added at the third",
         {row({2, 1, 0.5})},
         hyp('C'),
         about(cdbl({1, 3}, {1.3169578969248166, 0, 0}, {0, 0, 1.0471975511965976}))},
    });
}

// A complex argument gives a complex result even when its imaginary part is zero. Squaring 1e200
// would overflow, while acosh there is ln(2 |z|), about 461.56, with the angle pi / 4. For asinh
// at -1e10, the sum x + sqrt(x^2 + 1) would cancel to 0 and its logarithm would be infinite. The
// real part of acosh stays positive left of the imaginary axis, as at -2 + 0.1i.
TEST_F(CircularTest, ComplexArguments) {
    run({
        {"sin(1i)", {cplx(0, 1)}, circ('s'), cplx1(0, 1.1752011936438014)},
        {"cosh(1i)", {cplx(0, 1)}, hyp('c'), cplx1(0.5403023058681398, 0)},
        {"tanh(1 + 1i)", {cplx(1, 1)}, hyp('t'), cplx1(1.0839233273386946, 0.27175258531951185)},
        {"tan(1 + 1i)", {cplx(1, 1)}, circ('t'), cplx1(0.27175258531951185, 1.0839233273386946)},
        {"tanh(complex(1000, 1))", {cplx(1000, 1)}, hyp('t'), cplx1(1, 0)},
        {"tanh(complex(-1000, 1))", {cplx(-1000, 1)}, hyp('t'), cplx1(-1, 0)},
        {"tan(complex(1, 1000))", {cplx(1, 1000)}, circ('t'), cplx1(0, 1)},
        {"tan(complex(1, -1000))", {cplx(1, -1000)}, circ('t'), cplx1(0, -1)},
        {"acosh(complex(-2, 0))", {cplx(-2, 0)}, hyp('C'), cplx1(1.3169578969248166, pi)},
        {"acosh(complex(-2, 0.1))", {cplx(-2, 0.1)}, hyp('C'),
         about(cplx1(1.3188765472109005, 3.083953449538381))},
        {"acosh(-1i)", {cplx(0, -1)}, hyp('C'), about(cplx1(0.881373587019543, -half_pi))},
        {"acosh(complex(2, 0))", {cplx(2, 0)}, hyp('C'), about(cplx1(1.3169578969248166, 0))},
        {"acosh(complex(1e200, 1e200))", {cplx(1e200, 1e200)}, hyp('C'),
         relative(cplx1(461.55673936964905, 0.7853981633974483), 1e-15)},
        {"asinh(complex(1e200, 1e200))", {cplx(1e200, 1e200)}, hyp('S'),
         relative(cplx1(461.55673936964905, 0.7853981633974483), 1e-15)},
        {"asinh(complex(-1e10, 0))", {cplx(-1e10, 0)}, hyp('S'),
         about(cplx1(-23.718998110500402, 0))},
        {"asinh(2i)", {cplx(0, 2)}, hyp('S'), about(cplx1(1.3169578969248166, half_pi))},
        {"atanh(complex(0.5, 0))", {cplx(0.5, 0)}, hyp('T'), about(cplx1(0.5493061443340549, 0))},
        {"csc(complex(0, 0))", {cplx(0, 0)}, circ('s', 1), cplx1(inf, 0)},
        {"sec(1i)", {cplx(0, 1)}, circ('c', 1), about(cplx1(0.6480542736638855, 0))},
        {"acos(complex(2, 0)), as acos(2)", {cplx(2, 0)}, circ('C'),
         about(cplx1(0, 1.3169578969248164))},
        {"asin(complex(0.5, 0))", {cplx(0.5, 0)}, circ('S'), about(cplx1(0.5235987755982989, 0))},
        {"atan(1i / 2)", {cplx(0, 0.5)}, circ('T'), about(cplx1(0, 0.5493061443340549))},
        {"acot(complex(0, 2))", {cplx(0, 2)}, circ('T', 1),
         about(cplx1(0, -0.5493061443340549))},
        {"sinc(complex(0, 0))", {cplx(0, 0)}, circ('n'), cplx1(1, 0)},
        {"sinc(complex(0.5, 0))", {cplx(0.5, 0)}, circ('n'), about(cplx1(0.6366197723675814, 0))},
        {"sinh of a 2 x 1 x 2", {nd({2, 1, 2}, {0, 0, 1, 0}, {0, 1, 0, 0})}, hyp('s'),
         about(cdbl({2, 1, 2}, {0, 0, 1.1752011936438014, 0}, {0, 0.8414709848078965, 0, 0}))},
    });
}

TEST_F(CircularTest, RefusedValuesAndLetters) {
    // The four calls cover both handlers, each with a plain function and with a reciprocal
    // inverse, and each call meets the whole list of refused values.
    for (const Call& call : {circ('s'), circ('C', 1), hyp('s'), hyp('T', 1)})
        for (const auto& [what, value] : refused_values())
            run_case(ctx, {what, {value}, call, fails(err::wrongType46)});
    // The letter 'n' is valid for the circular handler alone. It is tried here with a complex
    // argument, the other letters with real ones.
    run({
        {"sin letter 'x'", {num(2)}, circ('x'), fails(err::notSupported)},
        {"sin letter 'Q', reciprocal", {num(2)}, circ('Q', 1), fails(err::notSupported)},
        {"sinh letter 'n'", {cplx(2, 1)}, hyp('n'), fails(err::notSupported)},
        {"sinh letter 'Q', reciprocal", {num(2)}, hyp('Q', 1), fails(err::notSupported)},
    });
}

// A real argument that needs its plane where none is left: the error of make_complex, the
// elements before kept.
TEST_F(CircularTest, NoRoomForTheImaginaryPlane) {
    // This filler leaves three free units. The row of two doubles below takes two of them, so one
    // is left where an imaginary plane for two elements needs two.
    push_rows(ctx, 1, ctx->data_capacity - ctx->data_used - 3, {});
    push_rows(ctx, 1, 2, {0.5, 2});
    // The first element, 0.5, lies inside the domain of atanh and needs no plane. The second, 2,
    // is the one that asks for it and fails.
    EXPECT_EQ(sinh(ctx, 'T', 0), err::dataOverflow);
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(get_double_array(ctx, 0, nullptr, nullptr, nullptr, &re, &im), 0);
    // The value is still real after the failure, so no half-made plane is left attached.
    EXPECT_EQ(im, nullptr);
    // The handler works in place: element one already holds atanh(0.5), while element two still
    // holds its argument 2. A caller that sees the error must not take the value for the untouched
    // argument.
    EXPECT_EQ(re[0], 0.5493061443340549);
    EXPECT_EQ(re[1], 2.0);
}

}  // namespace
}  // namespace mervato::testing
