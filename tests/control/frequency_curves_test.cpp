// Bode magnitude, Bode phase and singular-value curves: their frequency grids, their values for
// transfer functions and state-space models, their results, and their room tests.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "curve_fixture.h"

namespace mervato {
namespace {

using namespace testing;
using Call = CurveRun::Call;

const Model& kG1 = kFirstOrder;

// When want is 0 only an exact match passes, and a NaN fails because its comparison is false.
void expect_relative(double got, double want, double tolerance, const char* what, int k) {
    EXPECT_LE(std::fabs(got - want), tolerance * std::fabs(want)) << what << " at point " << k;
}

// The abscissas of a generated grid: each the previous times r (or plus h), the last exactly wh.
void expect_grid(const Vec& x, bool logarithmic, double wl, double wh) {
    // This must be an assertion: the loop and x.back() rely on the grid not being empty.
    ASSERT_EQ(x.size(), 200u);
    // 200 points have 199 steps between them. From 0.1 to 10 on a logarithmic axis the ratio is
    // 100^(1/199), about 1.0234.
    const double step = logarithmic ? std::pow(wh / wl, 1.0 / 199) : (wh - wl) / 199;
    // The points are compared for equality, so the expected grid has to be accumulated step by
    // step as well. A closed form such as wl * step^k would round differently.
    double a = wl;
    for (size_t k = 0; k + 1 < x.size(); ++k) {
        EXPECT_EQ(x[k], a) << k;
        a = logarithmic ? a * step : a + step;
    }
    EXPECT_EQ(x.back(), wh);
}

// The check does not stop the test on a failed run, so callers assert the number of elements
// before they index the result.
std::vector<CurveElement> drawn(CurveRun& run, Call call) {
    EXPECT_EQ(run.run(call), 0);
    return testing::curve_elements(run.list);
}

// For 1/(s + 1) the default range is a decade either side of 1, with the lower end at 0 on a
// linear axis. A discrete model ends at pi/period, which is 10 pi for 0.1, and its logarithmic
// grid starts a thousandth of that.
TEST(FrequencyCurves, Grids) {
    struct Case {
        const char* name;
        uint32_t scale;
        Model model;
        uint8_t discrete;
        double period;
        bool logarithmic;
        double wl, wh;
    };
    const Model dz = Model::tf({1}, {1, -0.5});
    const Case cases[] = {
        {"log x", 0x01, kG1, 0, 1, true, 0.1, 10},
        {"linear x", 0, kG1, 0, 1, false, 0, 10},
        {"x in dB", 0x08, kG1, 0, 1, true, 0.1, 10},
        {"discrete linear", 0, dz, 1, 0.1, false, 0, 10 * std::numbers::pi},
        {"discrete log", 0x01, dz, 1, 0.1, true, std::numbers::pi / 100, 10 * std::numbers::pi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurveRun run;
        run.scale_bits(c.scale);
        Call call{compute_bode_magnitude_curve, c.model};
        call.discrete = c.discrete;
        call.period = c.period;
        const auto e = drawn(run, call);
        ASSERT_EQ(e.size(), 1u);
        expect_grid(e[0].x, c.logarithmic, c.wl, c.wh);
    }
}

TEST(FrequencyCurves, GivenFrequenciesAndRanges) {
    // Given frequencies are taken as they stand for both kinds of model, with no generated grid
    // and no cut at pi/period.
    for (uint8_t discrete : {0, 1}) {
        CurveRun run;
        Call call{compute_bode_magnitude_curve, kG1};
        call.discrete = discrete;
        call.period = 0.1;
        call.points = {0.5, 1, 2};
        call.given = true;
        const auto e = drawn(run, call);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].x, (Vec{0.5, 1, 2}));
        // An element takes two words per point, x and y, and nine more, so three points make 15.
        EXPECT_EQ(e[0].words, 2 * 3 + 9);
    }
    // A range with upper > lower is used; [10, 1] and [0, 0] are not.
    struct Case {
        Vec range;
        double wl, wh;
    };
    // A range that is reversed, empty in width or missing is not an error: the grid falls back to
    // the model's own 0.1 to 10.
    for (const Case& c : {Case{{1, 100}, 1, 100}, Case{{10, 1}, 0.1, 10}, Case{{0, 0}, 0.1, 10},
                          Case{{}, 0.1, 10}}) {
        CurveRun run;
        run.scale_bits(0x01);
        run.options({{"Range", c.range}});
        const auto e = drawn(run, {compute_bode_magnitude_curve, kG1});
        ASSERT_EQ(e.size(), 1u);
        expect_grid(e[0].x, true, c.wl, c.wh);
    }
    // A Range of three elements is refused.
    CurveRun bad;
    bad.options({{"Range", {1, 2, 3}}});
    EXPECT_EQ(bad.run({compute_bode_magnitude_curve, kG1}), err::badSize);
    // The wrong size is found before anything is drawn, so the list is still empty.
    EXPECT_EQ(bad.length, 0);
}

// Fixed limits replace the model's default range. The visible range reaches below 0, but
// frequencies do not, so the curve starts at 0 and runs to the upper visible limit.
TEST(FrequencyCurves, FixedLimitsGiveTheVisibleRange) {
    CurveRun run;
    scale_set_limits(&run.subplot, -1, 50, 0, 1);
    double lo = 0, hi = 0;
    scale_visible_x_range(&run.subplot, &lo, &hi);
    // Without a negative lower end the check on the first point would not exercise the cut at 0.
    ASSERT_LT(lo, 0);
    const auto e = drawn(run, {compute_bode_magnitude_curve, kG1});
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].x.front(), 0);
    EXPECT_EQ(e[0].x.back(), hi);
}

TEST(FrequencyCurves, TransferFunctionValues) {
    struct Case {
        const char* name;
        ResponseCurveCallback routine;
        Model model;
        uint32_t scale;
        double delay;
        Vec range;
        std::function<double(double)> want;
        double tolerance;  // relative, or absolute when the value may be 0
        bool relative;
    };
    // Several phases run past -pi and so need unwrapping: with the delay the curve ends at
    // -atan(20) - 10, about -11.52, and the sixth-order one near -8.83. The double integrator and
    // the negative gain settle that a half turn is drawn as -pi, not +pi.
    const Case cases[] = {
        {"magnitude",
         compute_bode_magnitude_curve,
         kG1,
         0x01,
         0,
         {},
         [](double w) { return 1 / std::sqrt(1 + w * w); },
         1e-13,
         true},
        {"phase",
         compute_bode_phase_curve,
         kG1,
         0x01,
         0,
         {},
         [](double w) { return -std::atan(w); },
         1e-13,
         true},
        {"phase with delay",
         compute_bode_phase_curve,
         kG1,
         0,
         0.5,
         {0, 20},
         [](double w) { return -std::atan(w) - 0.5 * w; },
         1e-12,
         false},
        {"sixth order",
         compute_bode_phase_curve,
         Model::tf({1}, {1, 6, 15, 20, 15, 6, 1}),
         0x01,
         0,
         {0.1, 10},
         [](double w) { return -6 * std::atan(w); },
         1e-12,
         false},
        {"double integrator",
         compute_bode_phase_curve,
         Model::tf({1}, {1, 0, 0}),
         0x01,
         0,
         {},
         [](double) { return -std::numbers::pi; },
         1e-15,
         false},
        {"negative gain",
         compute_bode_phase_curve,
         Model::tf({-1}, {1}),
         0,
         0,
         {},
         [](double) { return -std::numbers::pi; },
         1e-15,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurveRun run;
        run.scale_bits(c.scale);
        if (c.delay != 0 || !c.range.empty())
            run.options({{"Delay", {c.delay}}, {"Range", c.range}});
        const auto e = drawn(run, {c.routine, c.model});
        ASSERT_EQ(e.size(), 1u);
        // The formula is evaluated at the abscissas that were drawn, so this test does not depend
        // on how the grid is spaced.
        for (int k = 0; k < e[0].n; ++k) {
            const double want = c.want(e[0].x[k]);
            if (c.relative)
                expect_relative(e[0].y[k], want, c.tolerance, c.name, k);
            else
                EXPECT_NEAR(e[0].y[k], want, c.tolerance) << k;
        }
    }
}

TEST(FrequencyCurves, DiscreteMagnitudeAndNaNPhase) {
    CurveRun run;
    Call call{compute_bode_magnitude_curve, Model::tf({0.5}, {1, -0.5})};
    call.discrete = 1;
    call.period = 0.1;
    const auto e = drawn(run, call);
    ASSERT_EQ(e.size(), 1u);
    // |0.5 / (e^(jt) - 0.5)| with t = 0.1 w is 0.5 / sqrt(1.25 - cos t). It falls from 1 at w = 0
    // to 1/3 at w = 10 pi, the two ends checked below.
    for (int k = 0; k < e[0].n; ++k)
        expect_relative(e[0].y[k], 0.5 / std::sqrt(1.25 - std::cos(0.1 * e[0].x[k])), 1e-13,
                        "dbodemag", k);
    EXPECT_NEAR(e[0].y.front(), 1, 1e-15);
    EXPECT_NEAR(e[0].y.back(), 1.0 / 3, 1e-15);

    // 0/0 at w = 0; the point after the NaN is taken as it comes.
    CurveRun phase;
    const auto p = drawn(phase, {compute_bode_phase_curve, Model::tf({1, 0}, {1, 0})});
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].x[0], 0);
    EXPECT_TRUE(std::isnan(p[0].y[0]));
    // Unwrapping compares a point with the one before it, so a NaN could spread along the whole
    // curve. The remaining points must be exactly 0.
    for (int k = 1; k < p[0].n; ++k)
        EXPECT_EQ(p[0].y[k], 0) << k;
}

// G(jw) of a state-space model against its transfer function.
double tf_abs(const Vec& num, const Vec& den, double w, bool phase = false) {
    double re = 0, im = 0;
    eval_rational_tf_at(num.data(), int(num.size()) - 1, den.data(), int(den.size()) - 1, 0, w, &re,
                        &im);
    // The angle is the principal one, without unwrapping, so it can only be compared with curves
    // that stay within -pi to pi.
    return phase ? std::atan2(im, re) : std::hypot(re, im);
}

TEST(FrequencyCurves, StateSpaceCurves) {
    // Two outputs: 1/(s^2 + 3s + 2) and s/(s^2 + 3s + 2), both with the curve number 1.
    const Model two = Model::ss(2, 1, 2, {0, 1, -2, -3}, {0, 1}, {1, 0, 0, 1}, {0, 0});
    for (auto routine : {compute_bode_magnitude_curve, compute_bode_phase_curve}) {
        const bool phase = routine == compute_bode_phase_curve;
        CurveRun run;
        run.scale_bits(0x01);
        // Different colours make the style check below tell the two outputs apart, which the
        // shared curve number cannot do.
        run.styles[0].line_colour = 0xFF0000FF;
        run.styles[1].line_colour = 0xFFFF0000;
        const auto e = drawn(run, {routine, two});
        ASSERT_EQ(e.size(), 2u);
        const Vec nums[] = {{1}, {1, 0}};
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(e[c].curve, 1);
            EXPECT_EQ(e[c].style, testing::style_doubles(run.styles[c]));
            EXPECT_EQ(e[c].x, e[0].x);
            for (int k = 0; k < e[c].n; ++k) {
                const double want = tf_abs(nums[c], {1, 3, 2}, e[c].x[k], phase);
                // Magnitudes are judged relative to their value, but phases absolutely, because a
                // phase may pass through 0.
                EXPECT_NEAR(e[c].y[k], want, 1e-12 * (phase ? 1 : std::fabs(want))) << c << k;
            }
        }
    }
    // Badly scaled: balanced on the way.
    CurveRun run;
    // The transfer function is 1e6 / ((s + 1)(s + 2)): the large coupling in A is the whole gain.
    // The looser 1e-10 leaves room for that spread.
    const Model stiff = Model::ss(2, 1, 1, {-1, 1e6, 0, -2}, {0, 1}, {1, 0}, {0});
    const auto e = drawn(run, {compute_bode_magnitude_curve, stiff});
    ASSERT_EQ(e.size(), 1u);
    for (int k = 0; k < e[0].n; ++k)
        expect_relative(e[0].y[k], tf_abs({1e6}, {1, 3, 2}, e[0].x[k]), 1e-10, "stiff", k);
}

// The diagonal model has the singular values 1/|1 + jw| and 1/|2 + jw|, and the first curve
// carries the larger one at each frequency.
TEST(FrequencyCurves, SingularValues) {
    CurveRun run;
    const Model diag = Model::ss(2, 2, 2, {-1, 0, 0, -2}, {1, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 0});
    const auto e = drawn(run, {compute_sigma_curve, diag});
    ASSERT_EQ(e.size(), 2u);
    for (int k = 0; k < e[0].n; ++k) {
        const double w = e[0].x[k];
        expect_relative(e[0].y[k], 1 / std::sqrt(1 + w * w), 1e-13, "first", k);
        expect_relative(e[1].y[k], 1 / std::sqrt(4 + w * w), 1e-13, "second", k);
    }
    // Three inputs, two outputs: the third singular value is 0.
    CurveRun wide;
    wide.scale_bits(0x01);
    const Model m23 =
        Model::ss(2, 3, 2, {-1, 0.5, 0, -3}, {1, 0, 2, 0, 1, -1}, {1, 1, 0, 2}, {0, 0, 0, 0, 0, 0});
    const auto w3 = drawn(wide, {compute_sigma_curve, m23});
    // The number of curves follows the inputs, not the rank, so a curve that is 0 up to rounding
    // is still drawn.
    ASSERT_EQ(w3.size(), 3u);
    for (int k = 0; k < w3[0].n; ++k)
        EXPECT_LE(w3[2].y[k], 1e-15 * w3[0].y[k]) << k;
}

TEST(FrequencyCurves, Results) {
    // [m, w]: the responses on top, then the frequencies; no element.
    CurveRun run;
    Call call{compute_bode_magnitude_curve, kG1};
    call.nargout = 2;
    call.length = 7;
    ASSERT_EQ(run.run(call), 0);
    // The list keeps its earlier length of 7: when results are asked for, they go to the stack and
    // nothing is drawn.
    EXPECT_EQ(run.length, 7);
    ASSERT_EQ(run.pushed(), 2);
    int32_t rows = 0, cols = 0;
    run.result_size(0, &rows, &cols);
    EXPECT_EQ(rows, 200);
    EXPECT_EQ(cols, 1);
    const Vec m = run.result(0), w = run.result(1);
    ASSERT_EQ(w.size(), 200u);
    for (int k = 0; k < 200; ++k)
        expect_relative(m[k], 1 / std::sqrt(1 + w[k] * w[k]), 1e-13, "m", k);

    // Two outputs: row i holds both at w(i); one result gives m only.
    CurveRun two;
    // Assigning a new Call resets the remaining fields to their defaults, so nargout and the
    // points have to be set again afterwards.
    call = {compute_bode_magnitude_curve,
            Model::ss(2, 1, 2, {0, 1, -2, -3}, {0, 1}, {1, 0, 0, 1}, {0, 0})};
    call.nargout = 1;
    call.points = {0.5, 2};
    call.given = true;
    ASSERT_EQ(two.run(call), 0);
    ASSERT_EQ(two.pushed(), 1);
    two.result_size(0, &rows, &cols);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 2);
    const Vec r = two.result(0);
    // The result is stored row by row, one row per frequency: r[1] is the second output at 0.5,
    // and r[2] the first output at 2.
    EXPECT_NEAR(r[1], tf_abs({1, 0}, {1, 3, 2}, 0.5), 1e-15);
    EXPECT_NEAR(r[2], tf_abs({1}, {1, 3, 2}, 2), 1e-15);

    // A statement leaves the no-value marker after drawing.
    CurveRun statement;
    call = {compute_bode_magnitude_curve, kG1};
    // A nargout of -1 stands for a call as a statement, which draws and still leaves one value on
    // the stack. The 413 below are 2 * 200 doubles of points and 13 more.
    call.nargout = -1;
    ASSERT_EQ(statement.run(call), 0);
    EXPECT_EQ(statement.pushed(), 1);
    EXPECT_EQ(statement.length, 413);
}

TEST(FrequencyCurves, RoomTests) {
    const Model two = Model::ss(2, 1, 2, {0, 1, -2, -3}, {0, 1}, {1, 0, 0, 1}, {0, 0});
    const Model m23 = Model::ss(2, 3, 2, {-1, 0.5, 0, -3}, {1, 0, 2, 0, 1, -1}, {1, 1, 0, 2}, {});
    struct Case {
        ResponseCurveCallback routine;
        Model model;
    };
    const Case cases[] = {{compute_bode_magnitude_curve, kG1}, {compute_bode_phase_curve, kG1},
                          {compute_bode_magnitude_curve, two}, {compute_bode_phase_curve, two},
                          {compute_sigma_curve, two},          {compute_sigma_curve, m23}};
    for (const Case& c : cases) {
        for (uint32_t scale : {0u, 0x01u}) {
            Call call{c.routine, c.model};
            // A list that already has content checks that the room test counts from the current
            // length and not from 0.
            call.length = 11;
            const int32_t least = least_capacity(call, scale);
            // Draws, and the list then holds the curves exactly.
            CurveRun run;
            run.scale_bits(scale);
            // Running again at exactly the least capacity shows that the room test is sufficient:
            // the drawing succeeds, the guards stay intact and the length stays within the limit.
            call.capacity = least;
            ASSERT_EQ(run.run(call), 0);
            EXPECT_TRUE(run.guards_intact());
            EXPECT_LE(run.length, least);
        }
    }
    // A first-order transfer function with 200 points needs its 413 doubles and one more.
    for (uint32_t scale : {0u, 0x01u}) {
        Call call{compute_bode_magnitude_curve, kG1};
        call.length = 30;
        // The least capacity includes the 30 doubles already in the list, and it is the same for
        // linear and logarithmic axes.
        EXPECT_EQ(least_capacity(call, scale), 30 + 414);
    }
}

TEST(FrequencyCurves, BalancingChangesOnlyTheBuildersCopies) {
    Model stiff = Model::ss(2, 1, 1, {-1, 1e6, 0, -2}, {0, 1}, {1, 0}, {0});
    double scale[2] = {0, 0};
    // The call works in place through ref, so it changes stiff's own matrices.
    balance_state_space_model(&stiff.ref, scale);
    // The similarity keeps the products C_j B_j and the eigenvalues.
    EXPECT_NE(stiff.a[1], 1e6);
    EXPECT_EQ(stiff.a[0], -1);
    EXPECT_EQ(stiff.a[3], -2);
    // Scaling the states multiplies a[1], c[0] and b[1] by factors that cancel, so their product,
    // the gain of 1e6, has to survive. The diagonal of A, which holds the eigenvalues here, is not
    // scaled at all.
    EXPECT_DOUBLE_EQ(stiff.a[1] * stiff.c[0] * stiff.b[1], 1e6);
    Model tf = kG1;
    // A transfer function has no states to scale, so the call must leave its coefficients alone.
    balance_state_space_model(&tf.ref, scale);
    EXPECT_EQ(tf.den, kG1.den);
}

}  // namespace
}  // namespace mervato
