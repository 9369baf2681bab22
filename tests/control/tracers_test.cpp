// The adaptive Nyquist and Nichols tracers: every stored point lies on the model at its stored
// frequency, the ends and the box rules hold, and nothing is written outside the room.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "control/control.h"
#include "engine/numeric_constants.h"
#include "guarded_work.h"

namespace mervato {
namespace {

using testing::GuardedWork;
using Vec = std::vector<double>;

struct Curve {
    int n = 0;
    Vec x, y, f;
};

// Reads a traced curve out of the room and checks that nothing past the room was touched.
Curve read_curve(const double* out, int written, bool with_frequency) {
    Curve c;
    c.n = static_cast<int>(out[0]);
    EXPECT_EQ(written, (with_frequency ? 3 : 2) * c.n + 1);
    c.x.assign(out + 1, out + 1 + c.n);
    c.y.assign(out + 1 + c.n, out + 1 + 2 * c.n);
    if (with_frequency) c.f.assign(out + 1 + 2 * c.n, out + 1 + 3 * c.n);
    return c;
}

struct Tf {
    Vec num, den;
    std::complex<double> at(double w, bool continuous, double delay = 0) const {
        double re = 0, im = 0;
        const double x = continuous ? 0 : std::cos(w), y = continuous ? w : std::sin(w);
        eval_rational_tf_at(num.data(), int(num.size()) - 1, den.data(), int(den.size()) - 1, x, y,
                            &re, &im);
        std::complex<double> g(re, im);
        if (continuous && delay != 0) g *= std::polar(1.0, -w * delay);
        return g;
    }
};

struct Box {
    double xmin, xmax, ymin, ymax;
};
constexpr Box kWide{-50, 50, -50, 50};

Curve nyquist_continuous(const Tf& g, Box b, bool negfreq, double lower, double upper,
                         double delay = 0, bool with_frequency = true, int room = 20000) {
    GuardedWork out(room);
    const int n = int(g.den.size()) - 1;
    const int written = trace_nyquist_continuous(
        g.den.data(), n, g.num.data(), int(g.num.size()) - 1, 0.05, with_frequency, b.xmin, b.xmax,
        b.ymin, b.ymax, negfreq, delay, lower, upper, out.data(), room, 400 * n);
    EXPECT_TRUE(out.intact());
    return read_curve(out.data(), written, with_frequency);
}

// Every finite-frequency point equals G at its stored frequency; infinite frequencies carry
// G's limit, 0 for these strictly proper models.
void expect_on_model(const Tf& g, const Curve& c, bool continuous, double delay = 0) {
    for (int i = 0; i < c.n; ++i) {
        const std::complex<double> v =
            std::isinf(c.f[i]) ? std::complex<double>(0, 0) : g.at(c.f[i], continuous, delay);
        EXPECT_NEAR(c.x[i], v.real(), 1e-12) << "point " << i << " at " << c.f[i];
        EXPECT_NEAR(c.y[i], v.imag(), 1e-12) << "point " << i << " at " << c.f[i];
    }
}

const Tf kFirstOrder{{1}, {1, 1}};

TEST(NyquistTracer, FirstOrderIsTheHalfCircleFromOneToZero) {
    for (bool negfreq : {false, true}) {
        SCOPED_TRACE(negfreq);
        const Curve c = nyquist_continuous(kFirstOrder, kWide, negfreq, 0, 0);
        ASSERT_GT(c.n, 10);
        EXPECT_EQ(c.x.front(), 1);
        EXPECT_EQ(c.y.front(), 0);
        EXPECT_EQ(c.f.front(), 0);
        EXPECT_NEAR(c.x.back(), 0, 1e-15);
        EXPECT_NEAR(c.y.back(), 0, 1e-15);
        EXPECT_EQ(c.f.back(), negfreq ? -kInf : kInf);
        expect_on_model(kFirstOrder, c, true);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_NEAR(std::abs(std::complex<double>(c.x[i] - 0.5, c.y[i])), 0.5, 1e-12);
            // Positive frequencies run below the real axis, negative ones above it.
            EXPECT_LE(negfreq ? -c.y[i] : c.y[i], 1e-300);
            if (i > 0) {
                EXPECT_LT(negfreq ? c.f[i] : c.f[i - 1], negfreq ? c.f[i - 1] : c.f[i]);
            }
        }
        // Inside the box consecutive points stay within about the resolution.
        for (int i = 1; i < c.n; ++i)
            EXPECT_LT(std::abs(c.x[i] - c.x[i - 1]) + std::abs(c.y[i] - c.y[i - 1]), 0.1);
    }
}

TEST(NyquistTracer, DelayRotatesEveryPoint) {
    const Curve c = nyquist_continuous(kFirstOrder, kWide, false, 0, 20, 0.5);
    ASSERT_GT(c.n, 10);
    expect_on_model(kFirstOrder, c, true, 0.5);
    EXPECT_NEAR(c.f.back(), 20, 20 * 1e-14);
}

TEST(NyquistTracer, IntegratorStartsJustOutsideTheBox) {
    const Tf g{{1}, {1, 1, 0}};
    const Curve c = nyquist_continuous(g, kWide, false, 0, 0);
    ASSERT_GT(c.n, 3);
    expect_on_model(g, c, true);
    auto inside = [&](int i) { return std::abs(c.x[i]) <= 50 && std::abs(c.y[i]) <= 50; };
    EXPECT_FALSE(inside(0));
    EXPECT_TRUE(inside(1));
    // The entry was refined: the first point lies just below the box's lower edge.
    EXPECT_LT(c.y[0], -50);
    EXPECT_GT(c.y[0], -50.5);
}

TEST(NyquistTracer, RunsOutsideTheBoxCollapse) {
    const Curve c = nyquist_continuous(kFirstOrder, {0.4, 1.1, -0.1, 0.1}, false, 0, 0);
    ASSERT_GT(c.n, 3);
    expect_on_model(kFirstOrder, c, true);
    auto region = [&](int i) {
        const int col = c.x[i] > 1.1 ? 2 : c.x[i] < 0.4 ? 0 : 1;
        const int row = c.y[i] > 0.1 ? 2 : c.y[i] < -0.1 ? 0 : 1;
        return row * 3 + col;
    };
    for (int i = 2; i < c.n; ++i) {
        if (region(i) != 4) {
            EXPECT_FALSE(region(i) == region(i - 1) && region(i) == region(i - 2)) << i;
        }
    }
    // The curve leaves the box and does not come back: few points outside.
    int outside = 0;
    for (int i = 0; i < c.n; ++i)
        outside += region(i) != 4;
    EXPECT_LE(outside, 8);
}

TEST(NyquistTracer, EndsAndLimits) {
    // A reversed range stores its two end points only.
    const Curve reversed = nyquist_continuous(kFirstOrder, kWide, false, 10, 1);
    ASSERT_EQ(reversed.n, 2);
    EXPECT_NEAR(reversed.f[0], 10, 1e-13);
    EXPECT_NEAR(reversed.f[1], 1, 1e-14);
    expect_on_model(kFirstOrder, reversed, true);
    // A given range starts and ends at its bounds in radians per second.
    const Curve range = nyquist_continuous(kFirstOrder, kWide, false, 1, 10);
    EXPECT_NEAR(range.f.front(), 1, 1e-14);
    EXPECT_NEAR(range.f.back(), 10, 10 * 1e-14);
    expect_on_model(kFirstOrder, range, true);
    // Room for fewer than 5 points gives an empty curve; room for 5 traces (stopping 3
    // points before the capacity, so with 3 points).
    const int sub = 3 * 2;  // the mapped model of a first-order system
    for (int room : {sub + 32 + 14, sub + 32 + 15}) {
        const Curve c = nyquist_continuous(kFirstOrder, kWide, false, 0, 0, 0, true, room);
        EXPECT_EQ(c.n, room == sub + 32 + 14 ? 0 : 3) << room;
    }
    // Without frequencies: two arrays only.
    const Curve plain = nyquist_continuous(kFirstOrder, kWide, false, 0, 0, 0, false);
    EXPECT_GT(plain.n, 10);
    EXPECT_EQ(plain.x.front(), 1);
}

TEST(NyquistTracer, UnstablePoleAtOne) {
    // s = 1 maps to z = infinity: the mapped denominator loses its leading coefficient.
    const Tf g{{1}, {1, -1}};
    const Curve c = nyquist_continuous(g, kWide, false, 0, 0);
    ASSERT_GT(c.n, 10);
    EXPECT_EQ(c.x.front(), -1);
    EXPECT_NEAR(c.x.back(), 0, 1e-15);
    for (int i = 0; i < c.n; ++i) {
        EXPECT_TRUE(std::isfinite(c.x[i]) && std::isfinite(c.y[i]));
        EXPECT_NEAR(std::abs(std::complex<double>(c.x[i] + 0.5, c.y[i])), 0.5, 1e-12);
    }
    expect_on_model(g, c, true);
}

TEST(NyquistTracer, DiscreteRunsOverTheta) {
    const Tf g{{0.5}, {1, -0.5}};
    GuardedWork out(10000);
    const int written =
        trace_nyquist_discrete(g.den.data(), 1, g.num.data(), 0, 0.05, 1, -50, 50, -50, 50, 0, 0,
                               std::numbers::pi, out.data(), 10000, 400);
    ASSERT_TRUE(out.intact());
    const Curve c = read_curve(out.data(), written, true);
    ASSERT_GT(c.n, 10);
    EXPECT_EQ(c.x.front(), 1);
    EXPECT_NEAR(c.x.back(), -1.0 / 3, 1e-15);
    EXPECT_EQ(c.f.front(), 0);
    EXPECT_EQ(c.f.back(), std::numbers::pi);
    expect_on_model(g, c, false);
}

TEST(NyquistTracer, HugeOrDegenerateRangesEnd) {
    // A box the curve leaves at once: runs outside collapse, so only the bound on the steps
    // ends a huge range; at 1e300 a step no longer moves theta.
    const Tf g{{0.5}, {1, -0.5}};
    struct Case {
        double lo, hi;
    };
    for (const Case& c : {Case{0, 1e300}, Case{-1e300, std::numbers::pi}, Case{1e300, 2e300},
                          Case{std::nan(""), std::numbers::pi}, Case{-kInf, std::numbers::pi}}) {
        GuardedWork out(10000);
        const int written = trace_nyquist_discrete(g.den.data(), 1, g.num.data(), 0, 0.05, 1, 5, 6,
                                                   5, 6, 0, c.lo, c.hi, out.data(), 10000, 400);
        EXPECT_TRUE(out.intact()) << c.lo;
        const Curve curve = read_curve(out.data(), written, true);
        EXPECT_GE(curve.n, 2) << c.lo;
    }
}

TEST(NicholsTracer, ThirdOrderPhaseRunsContinuously) {
    const Tf g{{1}, {1, 3, 3, 1}};
    const int room = 20000;
    GuardedWork out(room);
    const int written =
        trace_nichols_continuous(g.den.data(), 3, g.num.data(), 0, 0.05, 0.05, 0, 1, -1e18, 1e18,
                                 -1e18, 1e18, 0, 0, 0, 0, out.data(), room, 300);
    ASSERT_TRUE(out.intact());
    const Curve c = read_curve(out.data(), written, true);
    ASSERT_GT(c.n, 10);
    EXPECT_EQ(c.x.front(), 0);
    EXPECT_EQ(c.y.front(), 1);
    for (int i = 1; i < c.n; ++i) {
        EXPECT_LT(std::abs(c.x[i] - c.x[i - 1]), std::numbers::pi);
        EXPECT_LE(c.x[i], c.x[i - 1] + 1e-15);
        EXPECT_GT(c.x[i], -1.5 * std::numbers::pi - 1e-12);
    }
    for (int i = 0; i + 1 < c.n; ++i) {
        const std::complex<double> v = g.at(c.f[i], true);
        EXPECT_NEAR(c.y[i], std::abs(v), 1e-12);
        EXPECT_NEAR(std::remainder(c.x[i] - std::arg(v), 2 * std::numbers::pi), 0, 1e-12) << i;
    }
    EXPECT_EQ(c.f.back(), kInf);
    EXPECT_EQ(c.y.back(), 0);
    EXPECT_EQ(c.x.back(), c.x[c.n - 2]);
    EXPECT_LT(c.x.back(), -1.4 * std::numbers::pi);
}

TEST(NicholsTracer, DelayLowersThePhaseAndLogMagnitudeTraces) {
    const Tf g{{1}, {1, 1}};
    const int room = 20000;
    for (uint8_t log_magnitude : {0, 1}) {
        SCOPED_TRACE(int(log_magnitude));
        GuardedWork out(room);
        const int written = trace_nichols_continuous(g.den.data(), 1, g.num.data(), 0, 0.05, 0.05,
                                                     log_magnitude, 1, -1e18, 1e18, -1e18, 1e18, 1,
                                                     0.5, 0, 10, out.data(), room, 100);
        ASSERT_TRUE(out.intact());
        const Curve c = read_curve(out.data(), written, true);
        ASSERT_GT(c.n, 5);
        for (int i = 0; i < c.n; ++i) {
            const double w = c.f[i];
            EXPECT_LE(w, 0);
            EXPECT_NEAR(c.y[i], 1 / std::sqrt(1 + w * w), 1e-12);
            // The mirrored curve's phase rises: +atan(|w|) + 0.5 |w|.
            EXPECT_NEAR(c.x[i], -std::atan(w) - 0.5 * w, 1e-12) << i;
        }
        EXPECT_NEAR(c.f.back(), -10, 1e-13);
    }
}

TEST(NicholsTracer, TooLittleRoomGivesAnEmptyCurve) {
    const double den[] = {1, 1}, num[] = {1};
    GuardedWork out(33);
    EXPECT_EQ(trace_nichols_discrete(den, 1, num, 0, 0.05, 0.05, 0, 1, -1, 1, -1, 1, 0, 0,
                                     std::numbers::pi, out.data(), 33, 100),
              1);
    EXPECT_EQ(out.data()[0], 0);
    EXPECT_TRUE(out.intact());
}

}  // namespace
}  // namespace mervato
