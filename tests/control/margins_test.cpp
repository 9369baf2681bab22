// The stability test of discrete polynomials and the margin scan on the unit circle.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "control/control.h"
#include "guarded_work.h"

namespace mervato::testing {
namespace {

using Poly = std::vector<double>;

TEST(RootsInsideUnitCircle, StepDown) {
    const struct {
        Poly c;
        int stable;
    } cases[] = {
        {{1, -0.5}, 1},    {{1, 0, 0.25}, 1}, {{-1, 0.5}, 1},  {{0, 0, 1, 0.5}, 1},
        {{1, 0, 0, 0}, 1}, {{0, 0, 0}, 1},    {{1, -1}, 0},    {{2, -3, 1}, 0},
        {{1, 2.5, 1}, 0},  {{1, 0, 1.01}, 0}, {{1, -1.9, 0.9025}, 1},
    };
    for (const auto& c : cases) {
        Poly copy = c.c;
        EXPECT_EQ(roots_inside_unit_circle(copy.data(), static_cast<int>(copy.size()) - 1),
                  c.stable)
            << ::testing::PrintToString(c.c);
    }
}

TEST(GainPhaseMargins, DiscreteFirstOrderLoop) {
    // L = 0.25/(z - 0.5): phase crossings at z = 1 (L = 0.5) and z = -1 (L = -1/6).
    const Poly num = {0.25}, den = {1, -0.5};
    GuardedWork work(2);
    double pm = -1, wpm = -1, gm[2] = {}, wgm[2] = {};
    ASSERT_EQ(gain_phase_margins(den.data(), 1, num.data(), 0, &pm, &wpm, gm, wgm, work.data()),
              1);
    EXPECT_NEAR(gm[0], -2, 1e-7 * 2);
    EXPECT_NEAR(gm[1], 6, 1e-7 * 6);
    EXPECT_NEAR(wgm[0], 0, 1e-7);
    EXPECT_EQ(wgm[1], std::numbers::pi);
    EXPECT_EQ(pm, 10);  // |L| < 1 everywhere: no gain crossover, wpm untouched
    EXPECT_EQ(wpm, -1);
    EXPECT_TRUE(work.intact());
    EXPECT_EQ(den, (Poly{1, -0.5}));
}

TEST(GainPhaseMargins, UnstableClosedLoopLeavesTheOutputs) {
    const Poly num = {2}, den = {1, -0.5};  // closed loop z + 1.5
    GuardedWork work(2);
    double pm = -1, wpm = -1, gm[2] = {-3, -3}, wgm[2] = {-3, -3};
    EXPECT_EQ(gain_phase_margins(den.data(), 1, num.data(), 0, &pm, &wpm, gm, wgm, work.data()),
              0);
    EXPECT_EQ(pm, -1);
    EXPECT_EQ(gm[0], -3);
    EXPECT_EQ(wgm[1], -3);
    EXPECT_TRUE(work.intact());
}

TEST(GainPhaseMargins, PoleAtOneStartsWithInfiniteMargins) {
    // A discrete integrator 0.5/(z - 1): gm = [-inf, 4] at theta = pi.
    const Poly num = {0.5}, den = {1, -1};
    GuardedWork work(2);
    double pm = 0, wpm = 0, gm[2] = {}, wgm[2] = {};
    ASSERT_EQ(gain_phase_margins(den.data(), 1, num.data(), 0, &pm, &wpm, gm, wgm, work.data()),
              1);
    EXPECT_EQ(gm[0], -HUGE_VAL);
    EXPECT_NEAR(gm[1], 4, 4e-7);
    EXPECT_EQ(wgm[0], 0);
    EXPECT_EQ(wgm[1], std::numbers::pi);
    // |L| = 1 where |z - 1| = 0.5: theta = 2 asin(1/4); the phase there is pi/2 + theta/2.
    const double w = 2 * std::asin(0.25);
    EXPECT_NEAR(wpm, w, 1e-7 * w);
    EXPECT_NEAR(pm, std::numbers::pi / 2 - w / 2, 1e-7);
    EXPECT_TRUE(work.intact());
}

}  // namespace
}  // namespace mervato::testing
