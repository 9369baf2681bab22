// The scalar special functions called directly. "Exact" figures are computed from this
// library's own formulas and constants (they carry the approximation error of those constants,
// far above the 1e-13 relative tolerance, so a wrong branch, order or constant shows);
// "reference" figures are the mathematical values within the approximation's accuracy.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/numeric_constants.h"
#include "numerics/numerics.h"

namespace mervato {
namespace {

// Checks the scalar routines beneath the built-ins by direct calls, with no argument frame around
// them. Most tests fill an array of Case with computed and expected values and pass each entry to
// check, where the tolerance selects the kind of comparison. The incomplete functions report
// failure through their return value, so two small wrappers turn that into a number a Case can
// hold. Prime factors are lists and have a table of their own in the last test.
struct Case {
    const char* what;
    // Evaluated while the table is being built, before check sets its trace, so the label
    // accompanies a failed comparison but not a crash inside the routine.
    double got;
    double want;
    double tolerance;  // 0: equal (NaN matches NaN); > 0 absolute; < 0 relative
};

// NaN is tested first, whatever the tolerance, because it never compares equal to itself and both
// EXPECT_EQ and EXPECT_NEAR would reject it.
void check(const Case& c) {
    SCOPED_TRACE(c.what);
    if (std::isnan(c.want)) {
        EXPECT_TRUE(std::isnan(c.got)) << c.got;
    } else if (c.tolerance == 0) {
        // Infinities need this exact form, since Inf - Inf is NaN and no difference could be
        // bounded. It also treats 0 and -0 as equal.
        EXPECT_EQ(c.got, c.want);
    } else if (c.tolerance > 0) {
        EXPECT_NEAR(c.got, c.want, c.tolerance);
    } else {
        // The bound scales with the expected value: -1e-13 against 120 allows 1.2e-11. The
        // absolute value keeps the bound positive for negative figures such as gamma(-0.5).
        EXPECT_NEAR(c.got, c.want, -c.tolerance * std::fabs(c.want));
    }
}

// Tight enough to reject even the true mathematical value: erf(0.5) is expected about 1.2e-11
// below it, while this allows only some 5e-14. A more accurate formula would therefore need new
// figures in these rows.
constexpr double kOwn = -1e-13;  // relative, for figures of this library's formulas

// The two figures around 1.5 differ by about 1.2e-9, a hundred times what the slope of erf
// explains over a step of 1e-10. The rest is the gap between series and fraction, so moving the
// boundary makes a row fail.
TEST(SpecialFunctions, ErrorFunctions) {
    const Case cases[] = {
        {"erf(0)", erf_eval(0, kErf), 0, 0},
        {"erfc(0)", erf_eval(0, kErfc), 1, 0},
        {"erfcx(0)", erf_eval(0, kErfcx), 1, 0},
        {"erf(Inf)", erf_eval(kInf, kErf), 1, 0},
        {"erf(-Inf)", erf_eval(-kInf, kErf), -1, 0},
        {"erfc(-Inf)", erf_eval(-kInf, kErfc), 2, 0},
        {"erfcx(Inf)", erf_eval(kInf, kErfcx), 0, 0},
        {"erfcx(-Inf)", erf_eval(-kInf, kErfcx), kInf, 0},
        {"erf(NaN)", erf_eval(kNaN, kErf), kNaN, 0},
        {"erfc(NaN)", erf_eval(kNaN, kErfc), kNaN, 0},
        // 1.5 itself takes the series, anything above it the fraction.
        {"erf(1.5), series", erf_eval(1.5, kErf), 0.9661051465932691, kOwn},
        {"erf(1.5000000001), fraction", erf_eval(1.5000000001, kErf), 0.9661051477773168, kOwn},
        {"erf(-1.5000000001)", erf_eval(-1.5000000001, kErf), -0.9661051477773168, kOwn},
        {"erf(0.5)", erf_eval(0.5, kErf), 0.5204998778007922, kOwn},
        {"erf(0.5) reference", erf_eval(0.5, kErf), 0.5204998778130465, 1.5e-9},
        {"erfc(3) reference", erf_eval(3, kErfc), 2.2090496998585438e-05, 1e-13},
        {"erfc(-3) reference", erf_eval(-3, kErfc), 2 - 2.2090496998585438e-05, 1e-13},
        {"erfcx(3) reference", erf_eval(3, kErfcx), 0.17900115118138998, 1e-9},
        {"erfcx(1) reference", erf_eval(1, kErfcx), 0.42758357615580705, 1e-9},
    };
    for (const Case& c : cases)
        check(c);
}

// The pair at 0.7 and -0.7 checks that the tail branch is odd. For erfcinv(1e-20), going through 1
// - y would round to 1 and give Inf instead of 6.6.
TEST(SpecialFunctions, InverseErrorFunctions) {
    const Case cases[] = {
        {"erfinv(1)", erfinv_eval(1), kInf, 0},
        {"erfinv(-1)", erfinv_eval(-1), -kInf, 0},
        {"erfinv(1.5)", erfinv_eval(1.5), kNaN, 0},
        {"erfinv(NaN)", erfinv_eval(kNaN), kNaN, 0},
        {"erfinv(0.5), central", erfinv_eval(0.5), 0.4769362762105922, kOwn},
        {"erfinv(0.7), tail", erfinv_eval(0.7), 0.7328690779906818, kOwn},
        {"erfinv(-0.7), tail", erfinv_eval(-0.7), -0.7328690779906818, kOwn},
        {"erfcinv(0)", erfcinv_eval(0), kInf, 0},
        {"erfcinv(2)", erfcinv_eval(2), -kInf, 0},
        {"erfcinv(-0.1)", erfcinv_eval(-0.1), kNaN, 0},
        {"erfcinv(1)", erfcinv_eval(1), 0, 0},
        // Small arguments keep their digits (1 - y would round them away).
        {"erfcinv(1e-20)", erfcinv_eval(1e-20), 6.601580622355142, -1e-10},
        {"erfcinv(1e-10)", erfcinv_eval(1e-10), 4.572824967389485, -1e-10},
        {"erfcinv(0.3)", erfcinv_eval(0.3), 0.7328690779592169, 5e-9},
        {"erfcinv(0.5)", erfcinv_eval(0.5), 0.4769362762044699, 5e-9},
    };
    for (const Case& c : cases)
        check(c);
}

// The flag selects the factorial, so 5 gives 24 without it and 120 with it. The largest finite
// cases sit just below overflow, at 171.6 for gamma and 170 for the factorial. The flag also
// changes -Inf, from -Inf to NaN.
TEST(SpecialFunctions, GammaAndFactorial) {
    const Case cases[] = {
        {"gamma(0.5)", gamma_eval(0.5, false), 1.772453850905516, kOwn},
        {"gamma(5)", gamma_eval(5, false), 24, 0},
        {"gamma(-0.5)", gamma_eval(-0.5, false), -3.5449077018110318, kOwn},
        {"gamma(0)", gamma_eval(0, false), -kInf, 0},
        {"gamma(-1)", gamma_eval(-1, false), kInf, 0},
        {"gamma(-2)", gamma_eval(-2, false), -kInf, 0},
        {"gamma(171.6)", gamma_eval(171.6, false), 1.5858969096672583e308, kOwn},
        {"gamma(172)", gamma_eval(172, false), kInf, 0},
        {"gamma(1e-17)", gamma_eval(1e-17, false), kInf, 0},
        {"gamma(-Inf)", gamma_eval(-kInf, false), -kInf, 0},
        {"gamma(Inf)", gamma_eval(kInf, false), kInf, 0},
        {"gamma(NaN)", gamma_eval(kNaN, false), kNaN, 0},
        {"gamma(12.5) reference", gamma_eval(12.5, false), 136843365.46556583, -1e-12},
        {"gamma(0.1) reference", gamma_eval(0.1, false), 9.513507698668732, -1e-12},
        {"5!", gamma_eval(5, true), 120, 0},
        {"170!", gamma_eval(170, true), 7.257415615308056e306, kOwn},
        {"171!", gamma_eval(171, true), kInf, 0},
        {"(-1)!", gamma_eval(-1, true), kNaN, 0},
        {"2.5!", gamma_eval(2.5, true), kNaN, 0},
        {"(-Inf)!", gamma_eval(-kInf, true), kNaN, 0},
        {"NaN!", gamma_eval(kNaN, true), kNaN, 0},
        {"Inf!", gamma_eval(kInf, true), kInf, 0},
        {"gammaln(0)", gammaln_eval(0), kInf, 0},
        {"gammaln(10) reference", gammaln_eval(10), 12.801827480081469, 2e-10},
        {"gammaln(0.5) reference", gammaln_eval(0.5), 0.5723649429247001, 2e-10},
    };
    for (const Case& c : cases)
        check(c);
}

// Folds failure into NaN, which suits the rows below because each of them expects a finite value.
double gammainc_or_nan(double a, double x) {
    // Lies outside the range 0 to 1 of P, so a routine that reports success without writing its
    // result is noticed.
    double p = -1;
    return gammainc_eval(a, x, &p) ? p : kNaN;
}
// Cannot use NaN for failure as the wrapper above does, because betainc_eval succeeds with NaN
// when x lies outside 0 to 1, as for 1.2.
double betainc_or_nan(double x, double a, double b) {
    double r = -1;
    return betainc_eval(x, a, b, &r) ? r : -100;  // -100 marks a failure
}

// The arguments are chosen to reach both methods: P(2, x) uses the series at 1 and the fraction at
// 5. I_0.9(2, 3) is found by exchange as 1 - I_0.1(3, 2) = 1 - 0.0037 = 0.9963.
TEST(SpecialFunctions, IncompleteFunctions) {
    const double e = 2.718281828459045;
    const Case cases[] = {
        {"P(2, 0)", gammainc_or_nan(2, 0), 0, 0},
        {"P(2, 1), series", gammainc_or_nan(2, 1), 1 - 2 / e, 2e-12},
        {"P(2, 5), fraction", gammainc_or_nan(2, 5), 1 - 6 / (e * e * e * e * e), 2e-12},
        {"P(1, 3), fraction", gammainc_or_nan(1, 3), 1 - 1 / (e * e * e), 2e-12},
        {"I_0(2, 3)", betainc_or_nan(0, 2, 3), 0, 0},
        {"I_1(2, 3)", betainc_or_nan(1, 2, 3), 1, 0},
        {"I_1.2(2, 3)", betainc_or_nan(1.2, 2, 3), kNaN, 0},
        {"I_-0.1(2, 3)", betainc_or_nan(-0.1, 2, 3), kNaN, 0},
        {"I_0.5(2, 3)", betainc_or_nan(0.5, 2, 3), 0.6875, 2e-12},
        {"I_0.9(2, 3), exchanged", betainc_or_nan(0.9, 2, 3), 0.9963, 2e-12},
        {"B(-1, 2)", beta_eval(-1, 2), kNaN, 0},
        {"B(NaN, 2)", beta_eval(kNaN, 2), kNaN, 0},
        {"B(2, 3)", beta_eval(2, 3), 1.0 / 12, 1e-11},
    };
    for (const Case& c : cases)
        check(c);
    // A start value that is neither 0 nor NaN shows whether a failed call touches the caller's
    // result.
    double p = 0.25;
    EXPECT_FALSE(gammainc_eval(1, kNaN, &p)) << "a NaN limit never converges";
    EXPECT_EQ(p, 0.25) << "and writes nothing";
    EXPECT_FALSE(gammainc_eval(kNaN, 1, &p));
}

TEST(SpecialFunctions, DilogarithmAndPrimeFactors) {
    const double d1 = diln_eval(1);
    EXPECT_EQ(d1, 0);
    // EXPECT_EQ accepts either zero, so the sign has to be read separately.
    EXPECT_TRUE(std::signbit(d1)) << "diln(1) is -0";
    // The reference values follow diln(x) = -Li2(1 - x), which gives pi^2 / 12 at 2 and is
    // negative below 1. Zero, negative and NaN arguments give NaN.
    const Case cases[] = {
        {"diln(0.5)", diln_eval(0.5), -0.5822405168057574, kOwn},
        {"diln(0.5) reference", diln_eval(0.5), -0.5822405264650125, 1e-8},
        {"diln(2) reference", diln_eval(2), std::numbers::pi * std::numbers::pi / 12, 1e-8},
        {"diln(0.1) reference", diln_eval(0.1), -1.2997147230049593, 1e-8},
        {"diln(0)", diln_eval(0), kNaN, 0},
        {"diln(-1)", diln_eval(-1), kNaN, 0},
        {"diln(NaN)", diln_eval(kNaN), kNaN, 0},
    };
    for (const Case& c : cases)
        check(c);

    // Expected factors are listed in ascending order and repeated by multiplicity, with none for
    // 1.
    struct Factors {
        uint32_t n;
        std::vector<uint32_t> want;
    };
    // Values near 2^32 guard against wrapping: to prove 4294967291 prime, trial division must go
    // up to 65535, and 65536 squared no longer fits in 32 bits.
    const Factors table[] = {
        {1, {}},
        {2, {2}},
        {360, {2, 2, 2, 3, 3, 5}},
        {49, {7, 7}},
        {25, {5, 5}},
        {4294967291u, {4294967291u}},
        {4294967295u, {3, 5, 17, 257, 65537}},
        {2147483648u, std::vector<uint32_t>(31, 2)},
        {4294836225u, {3, 3, 5, 5, 17, 17, 257, 257}},  // 65535^2
        {4294967279u, {4294967279u}},
    };
    for (const Factors& f : table) {
        SCOPED_TRACE(f.n);
        // A 32-bit number has at most 31 prime factors, reached by 2^31 = 2147483648, so 32
        // entries suffice.
        uint32_t out[32];
        const int count = prime_factors(f.n, out);
        EXPECT_EQ(std::vector<uint32_t>(out, out + count), f.want);
        // With a null output the routine only counts, and that count must match the one from the
        // call that stores the factors.
        EXPECT_EQ(prime_factors(f.n, nullptr), count);
    }
}

}  // namespace
}  // namespace mervato
