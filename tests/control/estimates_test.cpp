// Transfer-function evaluation, the default frequency ranges and time horizons, and the
// state-space frequency response, against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "control/control.h"
#include "guarded_work.h"

namespace mervato::testing {
namespace {

using Poly = std::vector<double>;

// The finite cases go through both branches of a scaled complex division, as in 1/(2 + j) = 0.4 -
// 0.2j. At 1e200 j, squaring the denominator would overflow, yet -1e-200 is expected.
TEST(EvalRationalTf, ClosedFormsAndPoles) {
    const double nan = std::nan("");
    const struct {
        const char* what;
        Poly num, den;
        double x, y, re, im;
    } cases[] = {
        {"1/(s+1) at j", {1}, {1, 1}, 0, 1, 0.5, -0.5},
        {"1/(s+2) at j, |b| < |a|", {1}, {1, 2}, 0, 1, 0.4, -0.2},
        {"s/(s+1) at j, |b| >= |a|", {1, 0}, {1, 1}, 0, 1, 0.5, 0.5},
        {"1/(s+1) at its pole", {1}, {1, 1}, -1, 0, HUGE_VAL, 0},
        {"0/(s+1) at its pole", {0}, {1, 1}, -1, 0, nan, 0},
        {"s/(s^2+1) at its pole", {1, 0}, {1, 0, 1}, 0, 1, nan, nan},
        {"1/(s+1) far up the axis", {1}, {1, 1}, 0, 1e200, 0, -1e-200},
    };
    for (const auto& c : cases) {
        // The start value 7 matches no expected result, so an output that is never written is
        // noticed.
        double re = 7, im = 7;
        eval_rational_tf_at(c.num.data(), static_cast<int>(c.num.size()) - 1, c.den.data(),
                            static_cast<int>(c.den.size()) - 1, c.x, c.y, &re, &im);
        for (auto [got, want] : {std::pair{re, c.re}, std::pair{im, c.im}}) {
            // NaN compares unequal to everything and inf - inf is NaN, so neither can go through
            // the tolerance check and each gets its own branch.
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << c.what;
            else if (std::isinf(want))
                EXPECT_EQ(got, want) << c.what;
            else
                EXPECT_NEAR(got, want, 1e-12 * std::fabs(want)) << c.what;
        }
    }
}

TEST(FreqRange, FromPolesOnBothAxes) {
    // (s+1)(s+2)...(s+6)(s+2e6)
    Poly wide = {1};
    // Each pass multiplies the polynomial by s + p. It runs from the end so that wide[k - 1] is
    // still the old value: {1, 1} times s + 2 becomes {1, 1, 0}, then {1, 3, 2}.
    for (double p : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 2e6}) {
        wide.push_back(0);
        for (size_t k = wide.size() - 1; k > 0; --k)
            wide[k] += p * wide[k - 1];
    }
    // For poles at -1 and -2 the range goes a decade beyond each, 0.1 to 20. The pole at 2e6 would
    // give 2e7, but the upper end stops at 1e6. The linear form starts at 0, except at degree 0,
    // where the defaults stand.
    const struct {
        const char* what;
        Poly den;
        double log_lo, log_hi, lin_lo, lin_hi;
    } cases[] = {
        {"s^2 + 3s + 2", {1, 3, 2}, 0.1, 20, 0, 20},
        {"degree 0", {4}, 1, 10, 1, 10},
        {"s(s+1)", {1, 1, 0}, 1e-3, 10, 0, 10},
        {"degree 7 with a pole at 2e6", wide, 100, 1e6, 0, 1e6},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.den.size()) - 1;
        for (uint8_t logarithmic : {1, 0}) {
            GuardedWork work(3 * n + 1);
            const Poly before = c.den;
            double lo = -1, hi = -1;
            freq_range_from_tf(c.den.data(), n, logarithmic, work.data(), &lo, &hi);
            // The tolerance is tied to hi because the expected lower end may be 0, which would
            // leave a relative tolerance of nothing.
            EXPECT_NEAR(lo, logarithmic ? c.log_lo : c.lin_lo, 1e-9 * hi) << c.what;
            EXPECT_NEAR(hi, logarithmic ? c.log_hi : c.lin_hi, 1e-9 * hi) << c.what;
            EXPECT_TRUE(work.intact()) << c.what;
            EXPECT_EQ(c.den, before) << c.what;
        }
    }
}

// A is the companion matrix of s^2 + 3s + 2, so the result must match the transfer-function case
// above. The work is n^2 + 3n doubles, 4 + 6 here.
TEST(FreqRange, FromStateMatrix) {
    const double A[] = {0, 1, -2, -3};
    GuardedWork work(4 + 6);
    double lo = 0, hi = 0;
    freq_range_from_ss(A, 2, 1, work.data(), &lo, &hi);
    EXPECT_NEAR(lo, 0.1, 1e-12);
    EXPECT_NEAR(hi, 20, 1e-12);
    EXPECT_TRUE(work.intact());
    EXPECT_EQ(A[2], -2);
    // The eigenvalue iteration fails on a NaN: the defaults.
    const double bad[] = {0, 1, std::nan(""), -3};
    freq_range_from_ss(bad, 2, 1, work.data(), &lo, &hi);
    // lo and hi still held 0.1 and 20 from the first call, so these values prove that the failing
    // call wrote its defaults.
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 10);
}

// The horizon is ten time constants: a pole at -2 gives 10/2 = 5. When only poles at 0 remain, as
// for s^2, the answer is 0 and has to be exact, since the tolerance is then 0 too.
TEST(TimeHorizon, FromPolesAndEigenvalues) {
    const struct {
        const char* what;
        Poly den;
        double T;
    } cases[] = {
        {"s + 2", {1, 2}, 5},
        {"s(s+1): the pole at 0 is skipped", {1, 1, 0}, 10},
        {"s^2", {1, 0, 0}, 0},
        {"degree 0", {3}, 10},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.den.size()) - 1;
        GuardedWork work(3 * n + 1);
        double T = -1;
        time_horizon_from_poles(c.den.data(), n, work.data(), &T);
        EXPECT_NEAR(T, c.T, 1e-12 * c.T) << c.what;
        EXPECT_TRUE(work.intact()) << c.what;
    }
    // -0.0011 I of order 150: 150 * 10/0.0011 is capped.
    const int n = 150;
    std::vector<double> A(n * n, 0.0);
    for (int i = 0; i < n; ++i)
        A[i * (n + 1)] = -0.0011;
    GuardedWork big(n * n + 3 * n);
    double T = 0;
    time_horizon_from_ss(A.data(), n, big.data(), &T);
    // Uncapped, the horizon would be about 1.36e6, so this equality can only come from the limit.
    EXPECT_EQ(T, 1e6);
    EXPECT_TRUE(big.intact());
}

// A pole z stands for s = ln(z)/Ts. For z = 0.5 and Ts = 0.1 that is -6.93, and 10/6.93 = 1.4427.
// A pole at z = 1 maps to s = 0 and is skipped.
TEST(TimeHorizon, DiscretePolesMapThroughTheLogarithm) {
    const Poly half = {1, -0.5}, one = {1, -1};
    GuardedWork work(4);
    double T = 0;
    time_horizon_from_poles_discrete(half.data(), 1, 0.1, work.data(), &T);
    EXPECT_NEAR(T, 1.4426950408889634, 1e-12);
    time_horizon_from_poles_discrete(one.data(), 1, 0.1, work.data(), &T);
    EXPECT_EQ(T, 0);
    const double A[] = {0.5};
    double Tss = 0;
    time_horizon_from_ss_discrete(A, 1, 0.1, work.data(), &Tss);
    EXPECT_NEAR(Tss, 1.4426950408889634, 1e-12);
    EXPECT_TRUE(work.intact());
}

TEST(SsFreqResponse, FirstOrderWithAndWithoutD) {
    const double A[] = {-1}, B[] = {1}, C1[] = {1}, C2[] = {1, 2}, D2[] = {3, 4};
    GuardedWork work(2 + 2 + 1);
    double re[2] = {}, im[2] = {};
    ss_freq_response(A, B, C1, nullptr, 1, 1, 0, 1, re, im, work.data());
    EXPECT_NEAR(re[0], 0.5, 1e-15);
    EXPECT_NEAR(im[0], -0.5, 1e-15);
    EXPECT_TRUE(work.intact());
    GuardedWork work2(2 + 4 + 1);
    ss_freq_response(A, B, C2, D2, 1, 2, 0, 1, re, im, work2.data());
    EXPECT_NEAR(re[0], 3.5, 1e-15);
    EXPECT_NEAR(im[0], -0.5, 1e-15);
    EXPECT_NEAR(re[1], 5, 1e-15);
    EXPECT_NEAR(im[1], -1, 1e-15);
    EXPECT_TRUE(work2.intact());
    // At an eigenvalue: whatever the solver gives, no error and no write outside.
    ss_freq_response(A, B, C1, nullptr, 1, 1, -1, 0, re, im, work.data());
    EXPECT_TRUE(work.intact());
}

TEST(SsFreqResponse, AgreesWithTheTransferFunctionOfEachOutput) {
    std::mt19937 rng(67);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n = 1; n <= 12; ++n)
        for (int p = 1; p <= 3; ++p) {
            // Stable: a negative shift dominates the random part.
            std::vector<double> A(n * n), B(n), C(p * n), D(p);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    A[i * n + j] = u(rng) / n - (i == j ? 1.5 : 0.0);
            for (double& v : B) v = u(rng);
            for (double& v : C) v = u(rng);
            for (double& v : D) v = u(rng);
            std::vector<double> num(p * (n + 1)), den(n + 1), cp(n * (n + 4) + 1);
            // num receives one row of n + 1 coefficients for each output, all over the one
            // denominator. The loop below steps through it by i * (n + 1).
            ss2tf_kernel(A.data(), B.data(), C.data(), D.data(), 0, n, 1, p, cp.data(),
                         num.data(), den.data());
            GuardedWork work(2 * n * n + 2 * n * p + n);
            for (int k = 0; k < 20; ++k) {
                const double w = 0.05 + 0.4 * k;
                // The first ten points lie on the imaginary axis, as for a continuous model, and
                // the last ten on the unit circle, as for a discrete one.
                const double x = k < 10 ? 0 : std::cos(w), y = k < 10 ? w : std::sin(w);
                double re[3], im[3];
                ss_freq_response(A.data(), B.data(), C.data(), D.data(), n, p, x, y, re, im,
                                 work.data());
                for (int i = 0; i < p; ++i) {
                    double tr = 0, ti = 0;
                    eval_rational_tf_at(num.data() + i * (n + 1), n, den.data(), n, x, y, &tr,
                                        &ti);
                    // Both parts are judged against the magnitude, because one of them may nearly
                    // vanish while the response itself does not.
                    const double scale = std::hypot(tr, ti);
                    EXPECT_NEAR(re[i], tr, 1e-9 * scale) << n << " " << p << " " << k;
                    EXPECT_NEAR(im[i], ti, 1e-9 * scale) << n << " " << p << " " << k;
                }
            }
            ASSERT_TRUE(work.intact());
        }
}

// With B and C as identities the response is diagonal, so its singular values are 1/|1 + jw| and
// 1/|2 + jw|, the larger first. At w = 1 they are 0.707 and 0.447.
TEST(SsFreqResponseMulti, SingularValuesOfTheResponseMatrix) {
    const double A[] = {-1, 0, 0, -2}, I[] = {1, 0, 0, 1};
    GuardedWork work(ss_freq_response_multi_work(2, 2, 2));
    for (double w : {0.0, 1.0, 10.0}) {
        double sv[2] = {};
        EXPECT_EQ(ss_freq_response_multi(A, I, I, nullptr, 2, 2, 2, 0, w, sv, work.data()), 0);
        EXPECT_NEAR(sv[0], 1 / std::hypot(1, w), 1e-14) << w;
        EXPECT_NEAR(sv[1], 1 / std::hypot(2, w), 1e-14) << w;
    }
    EXPECT_TRUE(work.intact());
    // Two outputs, three inputs: rank 2, the third value vanishes.
    const double A3[] = {-1, 0.2, 0, -3}, B3[] = {1, 2, 0.5, -1, 0.3, 2}, C3[] = {1, 0, 0.4, 1};
    const double D3[] = {0.1, 0, 0.2, 0, 0.3, 0};
    GuardedWork work3(ss_freq_response_multi_work(2, 3, 2));
    // There is one value per input, even though a matrix with two rows has at most two that are
    // not 0. The buffer must therefore have room for three.
    double sv[3] = {};
    EXPECT_EQ(ss_freq_response_multi(A3, B3, C3, D3, 2, 3, 2, 0, 0.7, sv, work3.data()), 0);
    EXPECT_GT(sv[0], 0);
    EXPECT_LT(sv[2], 1e-15 * sv[0]);
    EXPECT_TRUE(work3.intact());
}

}  // namespace
}  // namespace mervato::testing
