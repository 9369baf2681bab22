// pdf, cdf and icdf called as handlers: the argument rules and the order of their checks, the
// routines of the distributions against closed forms and published tables, and the quantile
// solvers against the cdf they invert.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics_fixture.h"

namespace mervato::testing {
namespace {

// Checks one handler in three roles, chosen by the letter passed as its data: 'p' for the density,
// 'c' for the cumulative probability, 'i' for the quantile. Tables given to run fix the argument
// rules and the array results, while call_scalar fetches single numbers for comparisons with their
// own tolerance. Expected values come from closed forms, from reference figures, or from the
// handler itself when a quantile is fed back to its cdf. Arguments are the name, the point or
// probability, then the parameters.
Call pdf(int nargin) {
    return handler_call(distribution_builtin, nargin, 'p');
}
Call cdf(int nargin) {
    return handler_call(distribution_builtin, nargin, 'c');
}
Call icdf(int nargin) {
    return handler_call(distribution_builtin, nargin, 'i');
}

/// The scalar result of a call with scalar arguments, NaN when it fails.
double call_scalar(EngineContext* ctx, char kind, const char* name, std::vector<double> args) {
    // Both marks are put back on success and on failure, so arguments left behind by a failed call
    // can't disturb the next one.
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    str(name)(ctx);
    for (double a : args)
        num(a)(ctx);
    // The name counts as an argument: {0.975, 10} for "t" makes nargin 3.
    const int nargin = static_cast<int>(args.size()) + 1;
    // Callers can't tell a failed call from a result that is itself NaN.
    double x = kNaN;
    if (distribution_builtin(ctx, nargin, 1, reinterpret_cast<void*>(intptr_t{kind})) == 0) {
        EXPECT_EQ(get_real_scalar(ctx, 0, &x), 0);
    }
    ctx->descriptor_top = top;
    ctx->data_used = used;
    return x;
}

using Distributions = OperatorTest;

// The rows fix the order of the checks: icdf('exp', 0.5) reports the missing parameter, and the
// same name with the right count gives notSupported. Scalars stretch to the size of the array
// arguments, but arrays must agree with each other, so 1 x 2 against 1 x 3 fails.
TEST_F(Distributions, ArgumentChecksComeBeforeAnyElement) {
    run({
        {"cdf('chi2', 2)", {str("chi2"), num(2)}, cdf(2), fails(err::tooFewArgin)},
        {"cdf('chi2', 2, 3, 4)",
         {str("chi2"), num(2), num(3), num(4)},
         cdf(4),
         fails(err::tooManyArgin)},
        {"icdf('exp', 0.5, 1)", {str("exp"), num(0.5), num(1)}, icdf(3), fails(err::notSupported)},
        {"icdf('exp', 0.5): the count first",
         {str("exp"), num(0.5)},
         icdf(2),
         fails(err::tooFewArgin)},
        {"icdf('weib', 0.5, 1, 2)",
         {str("weib"), num(0.5), num(1), num(2)},
         icdf(4),
         fails(err::notSupported)},
        {"cdf('Normal', 0): names compare exactly",
         {str("Normal"), num(0)},
         cdf(2),
         fails(err::unknownOpt)},
        {"cdf('', 0)", {str(""), num(0)}, cdf(2), fails(err::unknownOpt)},
        {"cdf('a very long distribution name', 0)",
         {str("a very long distribution name"), num(0)},
         cdf(2),
         fails(err::unknownOpt)},
        {"cdf(5, 1)", {num(5), num(1)}, cdf(2), fails(err::wrongType46)},
        {"cdf('norm', [0 1], 0, [1 1 1])",
         {str("norm"), row({0, 1}), num(0), row({1, 1, 1})},
         cdf(4),
         fails(err::incompSize)},
        {"cdf('norm', {1})", {str("norm"), scalar_list({1})}, cdf(2), fails(err::wrongType)},
        {"pdf('rayl', 1, 2, 3)",
         {str("rayl"), num(1), num(2), num(3)},
         pdf(4),
         fails(err::tooManyArgin)},
    });
}

// The two rows for icdf at 0.975 do different work: the first pins the figure the routine
// computes, the second bounds its distance from the reference, which is about 6e-10. The uniform
// density includes its left end but not its right, so it is 0 at 1. A probability above 1 gives
// NaN in its own element without failing the call, whereas 0 and 1 give the ends of the support.
TEST_F(Distributions, NormalAndUniform) {
    run({
        {"cdf('norm', 0)", {str("norm"), num(0)}, cdf(2), is(0.5)},
        {"pdf('normal', 0)", {str("normal"), num(0)}, pdf(2), is(0.39894228040143265, 1e-16)},
        {"cdf('norm', 1)", {str("norm"), num(1)}, cdf(2), is(0.8413447460685429, 1e-10)},
        {"icdf('norm', 0.975, 0, 1)",
         {str("norm"), num(0.975), num(0), num(1)},
         icdf(4),
         is(1.9599639851406176, 2e-13)},
        {"icdf('norm', 0.975) reference",
         {str("norm"), num(0.975)},
         icdf(2),
         is(1.959963984540054, 2e-9)},
        {"icdf('norm', [1 0 1.5])",
         {str("norm"), row({1, 0, 1.5})},
         icdf(2),
         dbl({1, 3}, {kInf, -kInf, kNaN})},
        {"cdf('norm', 3, 1): the default sigma",
         {str("norm"), num(3), num(1)},
         cdf(3),
         is(0.9772498680518208, 1e-10)},
        {"cdf('unif', 0.25)", {str("unif"), num(0.25)}, cdf(2), is(0.25)},
        {"pdf('uniform', [0 0.5 1])",
         {str("uniform"), row({0, 0.5, 1})},
         pdf(2),
         dbl({1, 3}, {1, 1, 0})},
        {"icdf('unif', [0 0.5 1 2], 2, 4)",
         {str("unif"), row({0, 0.5, 1, 2}), num(2), num(4)},
         icdf(4),
         dbl({1, 4}, {2, 3, 4, kNaN})},
        // Integer and logical arguments are converted to double first.
        {"cdf('norm', int8(1))",
         {str("norm"), int_scalar(ArrayClass::int8, 1)},
         cdf(2),
         is(0.8413447460685429, 1e-10)},
        {"cdf('norm', true)", {str("norm"), lgl({1})}, cdf(2), is(0.8413447460685429, 1e-10)},
        {"cdf('norm', [0 1; 2 3], 0, [1 1; 1 1]) is 2 x 2",
         {str("norm"), mat(2, 2, {0, 1, 2, 3}), num(0), mat(2, 2, {1, 1, 1, 1})},
         cdf(4),
         within(dbl({2, 2}, {0.5, 0.8413447460685429, 0.9772498680518208, 0.9986501019683699}),
                1e-10)},
    });
    // A uniform distribution with b < a fails after its result was pushed.
    str("unif")(ctx);
    num(0.5)(ctx);
    num(2)(ctx);
    num(1)(ctx);
    EXPECT_EQ(cdf(4)(ctx), err::noConvergence);
}

TEST_F(Distributions, StudentChiSquareAndFAgainstTables) {
    struct Case {
        char kind;
        const char* name;
        std::vector<double> args;
        double want, relative;
    };
    // Several figures can be derived by hand. With 1 degree of freedom t is the Cauchy
    // distribution, so its cdf at 1 is 0.5 + atan(1) / pi = 0.75. The 0.95 quantile of F with (1,
    // 1) is the square of the t quantile 12.7062, and chi2 with 2 degrees gives -2 ln 0.05 =
    // 5.99146. At 400 degrees the gamma function leaves the range of a double, Gamma(200) being
    // about 4e372, so the densities need logarithms.
    const Case cases[] = {
        {'i', "t", {0.975, 1}, 12.706204736174707, 1e-8},
        {'i', "t", {0.975, 10}, 2.228138851986274, 1e-8},
        {'i', "student", {0.025, 10}, -2.228138851986274, 1e-8},
        {'i', "chi2", {0.95, 1}, 3.841458820694124, 1e-9},
        {'i', "chisquare", {0.95, 2}, 5.991464547107979, 1e-9},
        {'i', "f", {0.95, 1, 1}, 161.4476387965, 1e-8},
        {'i', "f", {0.95, 5, 10}, 3.325834530413011, 1e-8},
        {'c', "t", {0, 5}, 0.5, 0},
        {'c', "t", {1, 1}, 0.75, 0},
        {'c', "t", {2, 3}, 0.9303370157205785, 1e-9},
        {'c', "t", {-2, 3}, 1 - 0.9303370157205785, 1e-8},
        {'c', "chi2", {3.841458820694124, 1}, 0.95, 1e-9},
        {'c', "f", {161.4476387965, 1, 1}, 0.95, 1e-9},
        // Repaired solver: a bounce across the switch of the incomplete beta, and p = 0.5.
        {'i', "t", {0.75, 1}, 1, 1e-9},
        {'i', "t", {0.5, 3}, 0, 0},
        {'i', "beta", {0.5, 2, 2}, 0.5, 1e-9},
        {'i', "beta", {0, 2, 3}, 0, 0},
        {'i', "beta", {1, 2, 3}, 1, 0},
        {'i', "gamma", {0.5, 2, 1e6}, 1678346.9900166608, 1e-9},
        {'i', "logn", {0.5}, 1, 1e-12},
        {'i', "logn", {1}, kInf, 0},
        // Large parameters: the densities in logarithms.
        {'p', "t", {0, 400}, 0.3986930196379281, 1e-9},
        {'p', "chi2", {400, 400}, 0.014098863842959709, 1e-9},
        {'p', "t", {0, 5}, 0.3796066898224944, 1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.kind) + " " + c.name + " " + std::to_string(c.args[0]));
        const double got = call_scalar(ctx, c.kind, c.name, c.args);
        // Infinity is compared for equality because the difference of two infinities is NaN; a
        // relative of 0 asks for the exact value too.
        if (std::isinf(c.want) || c.relative == 0) {
            EXPECT_EQ(got, c.want);
        } else {
            // The tolerance scales with the value: 1e-8 of 12.7062 allows about 1.3e-7. At 0 that
            // product vanishes, hence the extra 1e-12.
            EXPECT_NEAR(got, c.want, c.relative * std::fabs(c.want) + (c.want == 0 ? 1e-12 : 0));
        }
    }
    EXPECT_TRUE(std::isnan(call_scalar(ctx, 'c', "t", {1, 2.5}))) << "n must be an integer";
    EXPECT_TRUE(std::isnan(call_scalar(ctx, 'p', "f", {0, 2, 3})));
}

TEST_F(Distributions, QuantilesInvertTheirCdf) {
    struct Family {
        const char* name;
        double a, b;
    };
    const Family families[] = {
        {"gamma", 0.5, 1},  {"gamma", 2, 1}, {"gamma", 10, 1},  {"gamma", 100, 1},
        {"beta", 0.5, 0.5}, {"beta", 2, 3},  {"beta", 0.5, 50},
    };
    for (const Family& f : families) {
        for (double p : {0.01, 0.5, 0.99}) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(f.a) + " " +
                         std::to_string(f.b) + " p " + std::to_string(p));
            const double x = call_scalar(ctx, 'i', f.name, {p, f.a, f.b});
            // The error is measured in p and not in x, so 1e-9 means the same for a steep and a
            // flat cdf. The families include densities that are unbounded at an end of the
            // support, such as gamma with 0.5 and beta with 0.5, 0.5.
            EXPECT_NEAR(call_scalar(ctx, 'c', f.name, {x, f.a, f.b}), p, 1e-9);
        }
    }
}

TEST_F(Distributions, SupportStartsAtZero) {
    // Below the support every density and every cdf is 0.
    struct Case {
        const char* name;
        std::vector<double> params;
    };
    const Case cases[] = {
        {"chi2", {3}},     {"f", {2, 3}},        {"exp", {2}},     {"rayl", {2}},    {"chi", {3}},
        {"gamma", {2, 1}}, {"half-normal", {1}}, {"logn", {0, 1}}, {"weib", {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The point -1 goes first and the parameters follow, as the handler expects them.
        std::vector<double> args{-1};
        args.insert(args.end(), c.params.begin(), c.params.end());
        EXPECT_EQ(call_scalar(ctx, 'p', c.name, args), 0);
        EXPECT_EQ(call_scalar(ctx, 'c', c.name, args), 0);
    }
    EXPECT_EQ(call_scalar(ctx, 'p', "chi2", {0, 2}), 0);
    // A chi variable is the root of a chi-square one, so this is the chi2 cdf at 1 * 1 with the
    // same 3 degrees of freedom.
    EXPECT_NEAR(call_scalar(ctx, 'c', "chi", {1, 3}), 0.19874804309760857, 2e-14);
    EXPECT_EQ(call_scalar(ctx, 'c', "beta", {1, 2, 3}), 1);
    EXPECT_EQ(call_scalar(ctx, 'c', "beta", {0, 2, 3}), 0);
    EXPECT_NEAR(call_scalar(ctx, 'c', "weibull", {1, 2, 1}), 0.6321205588285577, 1e-15);
    // With a first parameter of 1 the Weibull distribution becomes the exponential one; the
    // comparison is exact, so both routines must round alike.
    for (double x : {0.1, 1.0, 3.5})
        for (double b : {0.5, 2.0})
            EXPECT_EQ(call_scalar(ctx, 'c', "weibull", {x, 1, b}),
                      call_scalar(ctx, 'c', "exp", {x, b}));
    EXPECT_NEAR(call_scalar(ctx, 'c', "cauchy", {1, 0, 1}), 0.75, 1e-15);
    // Laplace is symmetric about 0, so the values at -1 and 1 are the tail 0.5 / e = 0.1839 and
    // its complement 0.8161.
    EXPECT_NEAR(call_scalar(ctx, 'c', "laplace", {-1, 0, 1}), 0.5 * std::exp(-1.0), 1e-15);
    EXPECT_NEAR(call_scalar(ctx, 'c', "laplace", {1, 0, 1}), 1 - 0.5 * std::exp(-1.0), 1e-15);
    EXPECT_NEAR(call_scalar(ctx, 'p', "rayleigh", {1, 1}), std::exp(-0.5), 1e-15);
}

}  // namespace
}  // namespace mervato::testing
