// Step, impulse and hybrid step responses called as their builders call them: the time grids
// and their leading points, the values against closed forms, the discrete layouts, the results,
// the room tests and the limits on grid sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "curve_fixture.h"

namespace mervato {
namespace {

using namespace testing;
using Call = CurveRun::Call;
using Fn = std::function<double(double)>;

// Exact at the samples: ZOH recurrences reproduce step responses to rounding.
void expect_close(double got, double want, const char* what, size_t k) {
    // The bound is absolute near zero and relative for large values: 1e-10 at want = 0, but 5.1e-9
    // at want = 50, which t^2/2 reaches at t = 10. It is a non-fatal check, so one bad sample does
    // not hide the later ones.
    EXPECT_LE(std::fabs(got - want), 1e-10 * (1 + std::fabs(want))) << what << " at " << k;
}

// Points from `from` on: x the grid, y the closed form.
void expect_curve(const CurveElement& e, size_t from, const Fn& f, const char* what) {
    // The times come from the curve itself, so a wrong grid still passes here. Tests that care
    // about the grid must check x separately. `from` skips the leading points, which need not
    // follow f.
    for (size_t k = from; k < e.x.size(); ++k)
        expect_close(e.y[k], f(e.x[k]), what, k);
}

// A failed run is reported without stopping, because the fatal ASSERT macros need a function
// returning void. Callers therefore assert the element count before they index the result. The run
// stays with the caller, so its styles, limits and options must be set before this call.
std::vector<CurveElement> drawn(CurveRun& run, Call call) {
    EXPECT_EQ(run.run(call), 0);
    return curve_elements(run.list);
}

// With the default period of 1, sample k of a discrete model lies at t = k, which the expected
// points below rely on.
Call with(ResponseCurveCallback r, const Model& m, uint8_t discrete = 0, double period = 1.0) {
    Call c{r, m};
    c.discrete = discrete;
    c.period = period;
    return c;
}

// The controllable companion form of 1/(s^2 + s + 1), as tf2ss gives it.
Model second_order_ss() {
    // Sized for order 2 with one input and one output: four entries for A, two each for B and C,
    // one for D.
    Vec a(4), b(2), c(2), d(1);
    const double num[] = {1}, den[] = {1, 1, 1};
    tf2ss_kernel(num, 0, 1, den, 2, a.data(), b.data(), c.data(), d.data());
    return Model::ss(2, 1, 1, a, b, c, d);
}

// The poles are -1/2 +- i w. The sine's factor is (1/2)/w = 1/sqrt(3), which makes both the value
// and the slope 0 at t = 0.
double second_order_step(double t) {
    const double w = std::sqrt(3.0) / 2;
    return 1 - std::exp(-t / 2) * (std::cos(w * t) + std::sin(w * t) / std::sqrt(3.0));
}
// This is the derivative of second_order_step, so the two closed forms must be changed together.
double second_order_impulse(double t) {
    const double w = std::sqrt(3.0) / 2;
    return std::exp(-t / 2) * std::sin(w * t) / w;
}

TEST(TimeResponses, StepOfAFirstOrderModelOverItsHorizon) {
    CurveRun run;
    const auto e = drawn(run, with(compute_step_curve, kFirstOrder));
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, 1);
    // 415 is 2 * 203 + 9: an x and a y for each point and nine further words, the same rule the
    // discrete layouts are held to.
    EXPECT_EQ(e[0].words, 415);
    ASSERT_EQ(e[0].n, 203);
    // The jump at the origin, then t = 0.05 k up to the horizon 10 of the pole -1.
    EXPECT_EQ((Vec{e[0].x[0], e[0].x[1], e[0].y[0], e[0].y[1]}), (Vec{0, 0, 0, 0}));
    // The comparison allows a few units in the last place, since a grid may be formed by other
    // operations than 0.05 * k and round differently.
    for (int k = 0; k <= 200; ++k)
        EXPECT_DOUBLE_EQ(e[0].x[2 + k], 0.05 * k) << k;
    expect_curve(e[0], 2, [](double t) { return 1 - std::exp(-t); }, "1 - e^-t");
    // Only enclosure is required of the limits, so an axis wider than the data passes too.
    double x0, x1, y0, y1, z0, z1;
    scale_get_data_limits(&run.subplot, &x0, &x1, &y0, &y1, &z0, &z1);
    EXPECT_LE(x0, 0);
    EXPECT_GE(x1, 10);
    EXPECT_LE(y0, 0);
    EXPECT_GE(y1, e[0].y.back());
}

TEST(TimeResponses, ContinuousClosedForms) {
    // A is diagonal with poles -1 and -2, so each output is a plain sum or difference of e^-t and
    // e^-2t. C is symmetric, so this model cannot tell row storage from column storage.
    const Model two_outputs =
        Model::ss(2, 1, 2, {-1, 0, 0, -2}, {1, 1}, {1, 1, 1, -1}, {0, 0});
    struct Case {
        const char* name;
        ResponseCurveCallback routine;
        Model model;
        // One closed form per output, in the order in which the elements are drawn.
        std::vector<Fn> curves;
    };
    const Case cases[] = {
        {"step 1/(s+1)", compute_step_curve, kFirstOrder, {[](double t) { return 1 - std::exp(-t); }}},
        {"impulse 1/(s+1)", compute_impulse_curve, kFirstOrder, {[](double t) { return std::exp(-t); }}},
        {"step 1/(s^2+s+1)", compute_step_curve, Model::tf({1}, {1, 1, 1}), {second_order_step}},
        {"impulse 1/(s^2+s+1)", compute_impulse_curve, Model::tf({1}, {1, 1, 1}),
         {second_order_impulse}},
        {"impulse 1/s", compute_impulse_curve, Model::tf({1}, {1, 0}), {[](double) { return 1.0; }}},
        {"step of the companion form", compute_step_curve, second_order_ss(), {second_order_step}},
        {"impulse of the companion form", compute_impulse_curve, second_order_ss(),
         {second_order_impulse}},
        {"impulse with two outputs", compute_impulse_curve, two_outputs,
         {[](double t) { return std::exp(-t) + std::exp(-2 * t); },
          [](double t) { return std::exp(-t) - std::exp(-2 * t); }}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurveRun run;
        // The fixed range gives all the models the same 203 points, whatever horizon their poles
        // would lead to; 1/s has its pole at the origin.
        run.options({{"Range", {0, 10}}});
        const auto e = drawn(run, with(c.routine, c.model));
        ASSERT_EQ(e.size(), c.curves.size());
        for (size_t i = 0; i < e.size(); ++i) {
            EXPECT_EQ(e[i].curve, 1);
            ASSERT_EQ(e[i].n, 203);
            // The last time must be exactly 10, without error built up from adding steps.
            EXPECT_EQ(e[i].x[202], 10);
            expect_curve(e[i], 2, c.curves[i], c.name);
        }
    }
    // The overshoot of the second-order step: 1 + e^(-pi/sqrt(3)).
    CurveRun run;
    run.options({{"Range", {0, 10}}});
    const auto e = drawn(run, with(compute_step_curve, Model::tf({1}, {1, 1, 1})));
    ASSERT_EQ(e.size(), 1u);
    // The peak at t = 2 pi/sqrt(3) = 3.6276 falls between the grid times 3.60 and 3.65. The
    // curvature there is about -0.163, so the nearest sample lies some 4e-5 below the true peak,
    // well within the tolerance.
    EXPECT_NEAR(*std::max_element(e[0].y.begin(), e[0].y.end()), 1.1630335, 1e-3);
}

TEST(TimeResponses, OffsetAndDelay) {
    // The same system as a transfer function and in state space, so both forms must treat the
    // options alike.
    for (const Model& m : {kFirstOrder, Model::ss(1, 1, 1, {-1}, {1}, {1}, {0})}) {
        CurveRun run;
        run.options({{"Offset", {2}}, {"Delay", {1}}});
        const auto e = drawn(run, with(compute_step_curve, m));
        ASSERT_EQ(e.size(), 1u);
        ASSERT_EQ(e[0].n, 203);
        // Until the delay has passed the curve rests at the offset: a flat piece from (0, 2) to
        // (1, 2).
        EXPECT_EQ((Vec{e[0].x[0], e[0].y[0], e[0].x[1], e[0].y[1]}), (Vec{0, 2, 1, 2}));
        for (size_t k = 2; k < 203; ++k) {
            EXPECT_NEAR(e[0].x[k], 1 + 0.05 * double(k - 2), 1e-12) << k;
            // The offset 2 plus the delayed step 1 - e^-(t-1). At t = 1 this is 2, so the curve
            // joins the flat piece without a jump.
            expect_close(e[0].y[k], 3 - std::exp(-(e[0].x[k] - 1)), "3 - e^-(t-1)", k);
        }
    }
}

// The points of a discrete curve as (t, y) pairs.
Vec pairs(const CurveElement& e) {
    Vec out;
    for (int32_t k = 0; k < e.n; ++k) {
        out.push_back(e.x[k]);
        out.push_back(e.y[k]);
    }
    return out;
}

TEST(TimeResponses, DiscreteLayoutsAndRanges) {
    // H = 0.5/(z - 0.5), Ts = 1: y_k = 1 - 0.5^k for the step.
    const Model h = Model::tf({0.5}, {1, -0.5});
    // y(0) = 0, y(1) = 0.5, y(2) = 0.75: the model has no feedthrough, so the input first shows at
    // sample 1.
    auto y = [](int k) { return 1 - std::pow(0.5, k); };
    // The leading point (0, 0) coincides with sample 0, so the list starts with the same pair
    // twice and holds 12 points.
    Vec line = {0, 0};
    for (int k = 0; k <= 10; ++k)
        line.insert(line.end(), {double(k), y(k)});
    // Dropping two doubles removes the leading pair. A range that starts after 0 has no leading
    // point, yet its samples still begin at 0.
    const Vec from_zero(line.begin() + 2, line.end());
    enum Layout { kLine, kStairs, kStems, kNoLine };
    struct Case {
        const char* name;
        Vec range;
        Layout layout;
        Vec points;
    };
    // Stairs take two points per sample, the old value and then the new one at the same time: (1,
    // y(0)), (1, y(1)). Stems and markers list each negative sample on its own, while a line needs
    // only the ends of the flat piece, as in (-10, 0), (-1, 0).
    const Case cases[] = {
        {"line", {0, 10}, kLine, line},
        {"still from sample 0", {5, 10}, kLine, from_zero},
        {"stairs",
         {-1, 3},
         kStairs,
         {-1, 0, 0, 0, 0, y(0), 1, y(0), 1, y(1), 2, y(1), 2, y(2), 3, y(2), 3, y(3)}},
        {"stems", {-2, 3}, kStems, {-2, 0, -1, 0, 0, 0, 1, 0.5, 2, 0.75, 3, 0.875}},
        {"markers only", {-2, 1}, kNoLine, {-2, 0, -1, 0, 0, 0, 1, 0.5}},
        {"ending before sample 0", {-10, -5}, kLine, {-10, 0, -1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurveRun run;
        run.options({{"Range", c.range}});
        // kLine changes nothing and so relies on the fixture's default style drawing a line.
        if (c.layout == kStairs) run.styles[0].flags |= kStyleStairs;
        if (c.layout == kStems) run.styles[0].flags |= kStyleStems;
        if (c.layout == kNoLine) run.styles[0].line_kind = 0;
        const auto e = drawn(run, with(compute_step_curve, h, 1));
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].words, 2 * e[0].n + 9);
        const Vec got = pairs(e[0]);
        ASSERT_EQ(got.size(), c.points.size());
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(got[k], c.points[k], 1e-15) << k;
    }
}

TEST(TimeResponses, DiscreteImpulsesAndHorizons) {
    // dimpulse of 0.5/(z - 0.5): 0 at sample 0, then 0.5^k; of the state-space form without
    // feedthrough x+ = 0.5 x + u, y = x: 0, then 0.5^(k-1); both over the horizon of 15 samples.
    struct Case {
        const char* name;
        Model model;
        std::function<double(int)> y;
    };
    // The state-space model is 1/(z - 0.5), twice the transfer function, so sample 1 is 1 here
    // against 0.5 there.
    const Case cases[] = {
        {"transfer function", Model::tf({0.5}, {1, -0.5}),
         [](int k) { return k == 0 ? 0 : std::pow(0.5, k); }},
        {"state space", Model::ss(1, 1, 1, {0.5}, {1}, {1}, {0}),
         [](int k) { return k == 0 ? 0 : std::pow(0.5, k - 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurveRun run;
        const auto e = drawn(run, with(compute_impulse_curve, c.model, 1));
        ASSERT_EQ(e.size(), 1u);
        // One leading point and the samples 0 to 15.
        ASSERT_EQ(e[0].n, 17);
        EXPECT_EQ((Vec{e[0].x[0], e[0].y[0]}), (Vec{0, 0}));
        for (int k = 0; k <= 15; ++k) {
            EXPECT_EQ(e[0].x[1 + k], k);
            EXPECT_DOUBLE_EQ(e[0].y[1 + k], c.y(k)) << k;
        }
    }
    // A pole at z = 1 estimates no horizon: samples 0 .. 10 of the ramp.
    CurveRun run;
    // The step response of 1/(z - 1) adds 1 at each sample, so y_k = k holds without rounding and
    // can be compared exactly.
    const auto e = drawn(run, with(compute_step_curve, Model::tf({1}, {1, -1}), 1));
    ASSERT_EQ(e.size(), 1u);
    ASSERT_EQ(e[0].n, 12);
    for (int k = 0; k <= 10; ++k)
        EXPECT_EQ((Vec{e[0].x[1 + k], e[0].y[1 + k]}), (Vec{double(k), double(k)}));
}

TEST(TimeResponses, ContinuousHorizonsAndRanges) {
    struct Case {
        const char* name;
        ResponseCurveCallback routine;
        Model model;
        Vec range;
        double first, last;
        Fn y;
        // Both the index of the first checked point and the number of leading points, so a curve
        // has 201 + from points.
        size_t from;
        Vec limits = {};  // fixed x limits
    };
    // In the range [100, 101] the response already stands at 1 - e^-5 = 0.993. A simulation
    // started from rest at t = 100 instead of t = 0 would therefore fail.
    const Case cases[] = {
        // Double poles at the origin: no horizon, so [0, 10].
        {"step 1/s^2", compute_step_curve, Model::tf({1}, {1, 0, 0}), {}, 0, 10,
         [](double t) { return t * t / 2; }, 2},
        {"impulse 1/s^2", compute_impulse_curve, Model::tf({1}, {1, 0, 0}), {}, 0, 10,
         [](double t) { return t; }, 2},
        // A range after 0: 201 points on a grid through t0, no leading points.
        {"range [100, 101]", compute_step_curve, Model::tf({0.05}, {1, 0.05}), {100, 101}, 100,
         101, [](double t) { return 1 - std::exp(-0.05 * t); }, 0},
        // Fixed x limits: the visible range.
        {"x limits [2, 4]", compute_step_curve, kFirstOrder, {}, 2, 4,
         [](double t) { return 1 - std::exp(-t); }, 0, {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurveRun run;
        if (!c.range.empty()) run.options({{"Range", c.range}});
        // Only the x limits matter to this test; 0 and 1 for y merely complete the call.
        if (!c.limits.empty()) scale_set_limits(&run.subplot, c.limits[0], c.limits[1], 0, 1);
        const auto e = drawn(run, with(c.routine, c.model));
        ASSERT_EQ(e.size(), 1u);
        ASSERT_EQ(e[0].n, int32_t(201 + c.from));
        EXPECT_EQ(e[0].x[c.from], c.first);
        EXPECT_NEAR(e[0].x.back(), c.last, 1e-12);
        expect_curve(e[0], c.from, c.y, c.name);
    }
}

TEST(TimeResponses, GridsBeyondAMillionStepsAreRefused) {
    struct Case {
        const char* name;
        Model model;
        uint8_t discrete;
        Vec range;
    };
    // The range [1e7, 1e7 + 1] shows only 200 steps of 0.005, but counted from t = 0 the grid has
    // about 2e9. The discrete case exceeds the limit with 2e6 samples of period 1.
    const Case cases[] = {
        {"continuous from sample 0", kFirstOrder, 0, {1e7, 1e7 + 1}},
        {"discrete", Model::tf({0.5}, {1, -0.5}), 1, {0, 2e6}},
        {"state space", Model::ss(1, 1, 1, {-1}, {1}, {1}, {0}), 0, {1e7, 1e7 + 1}},
    };
    for (const Case& c : cases) {
        CurveRun run;
        run.options({{"Range", c.range}});
        EXPECT_EQ(run.run(with(compute_step_curve, c.model, c.discrete)), err::objTooLarge)
            << c.name;
        EXPECT_EQ(run.length, 0) << c.name;
    }
}

TEST(TimeResponses, ResultsInsteadOfElements) {
    const Model two = Model::ss(2, 1, 2, {-1, 0, 0, -2}, {1, 1}, {1, 1, 1, -1}, {0, 0});
    struct Case {
        Model model;
        int32_t cols;
        double horizon;  // 10/|p| summed over the poles
    };
    for (const Case& c : {Case{kFirstOrder, 1, 10}, Case{two, 2, 15}}) {
        CurveRun run;
        Call call = with(compute_step_curve, c.model);
        call.nargout = 2;
        ASSERT_EQ(run.run(call), 0);
        // With outputs requested the values are returned and nothing is added to the drawing list.
        EXPECT_EQ(run.length, 0);
        ASSERT_EQ(run.pushed(), 2);
        int32_t rows = 0, cols = 0;
        run.result_size(0, &rows, &cols);
        // The 203 rows include the two leading points, so the samples start at row 2.
        EXPECT_EQ((std::vector<int32_t>{rows, cols}), (std::vector<int32_t>{203, c.cols}));
        run.result_size(1, &rows, &cols);
        EXPECT_EQ((std::vector<int32_t>{rows, cols}), (std::vector<int32_t>{203, 1}));
        const Vec y = run.result(0), t = run.result(1);
        EXPECT_EQ(t[2], 0);
        EXPECT_EQ(t[202], c.horizon);
        // Row i holds time i: the outputs of the two-output model side by side.
        for (int i = 2; i < 203; ++i)
            expect_close(y[size_t(i) * c.cols], c.cols == 1 ? 1 - std::exp(-t[i])
                                                            : 1.5 - std::exp(-t[i]) -
                                                                  std::exp(-2 * t[i]) / 2,
                         "first output", size_t(i));
    }
}

TEST(TimeResponses, RoomForTheCurvesAndTheScratch) {
    // Its first output is 1/(s+1) + 1/(s+2), in the step test above as 1.5 - e^-t - e^-2t/2.
    const Model two = Model::ss(2, 1, 2, {-1, 0, 0, -2}, {1, 1}, {1, 1, 1, -1}, {0, 0});
    struct Case {
        Model model;
        uint8_t discrete;
    };
    const Case cases[] = {{kFirstOrder, 0}, {two, 0}, {Model::tf({1}, {1, -0.5}), 1}, {two, 1}};
    for (const Case& c : cases) {
        for (int32_t nargout : {0, 1}) {
            Call call = with(compute_step_curve, c.model, c.discrete);
            call.nargout = nargout;
            // The list already holds 7 doubles, so room must be counted from the current length
            // and not from the start.
            call.length = 7;
            const int32_t least = least_capacity(call);
            CurveRun run;
            call.capacity = least;
            // At exactly the least capacity the run must succeed with the guards untouched, which
            // shows that the room test does not accept less than the routine writes.
            ASSERT_EQ(run.run(call), 0);
            EXPECT_TRUE(run.guards_intact());
        }
    }
    // 1/(s + 1): the 419 doubles of the curve and 228 of scratch (the model with room for the
    // impulse's extra coefficient, its discretised form, the hold's 18 doubles of work and the
    // recurrence's 201 samples behind two places), and one more.
    Call call = with(compute_step_curve, kFirstOrder);
    call.length = 7;
    // The samples take 201 + 2 and the hold 18, which leaves 7 of the 228 for the two forms of the
    // model. The total is 655.
    EXPECT_EQ(least_capacity(call), 7 + 419 + 228 + 1);
}

// compute_hstep_curve with a subplot whose x axis may be fixed.
struct Hstep {
    // By default a discrete gain of 1 is held over periods of 0.1 and drives 1/(s + 1).
    // Coefficients run from the highest power down.
    Vec numd{1}, dend{1}, numc{1}, denc{1, 1};
    double T = 0.1;
    int32_t capacity = 100000;
    // Lengths are passed as degrees, hence the - 1. The list is copied into the run because the
    // work array ends with this function, and curve_elements reads it afterwards.
    int run(CurveRun& r) {
        GuardedWork work(capacity);
        int32_t length = 0;
        const int e = compute_hstep_curve(
            work.data(), capacity, &length, numd.data(), int32_t(numd.size()) - 1, dend.data(),
            int32_t(dend.size()) - 1, numc.data(), int32_t(numc.size()) - 1, denc.data(),
            int32_t(denc.size()) - 1, T, r.styles, 7, 2, &r.subplot);
        r.list.assign(work.data(), work.data() + length);
        r.length = length;
        intact = work.intact();
        return e;
    }
    // False until run has checked the guards, so a test that forgets to run fails.
    bool intact = false;
};

TEST(HybridStep, AHeldGainFollowsTheContinuousStep) {
    for (const Vec& gain : {Vec{1}, Vec{2}}) {
        CurveRun run;
        Hstep h;
        // Equal numerator and denominator give a gain of 1 in both rounds. The pair 2/2 also
        // requires a division by the leading coefficient.
        h.numd = h.dend = gain;
        ASSERT_EQ(h.run(run), 0);
        EXPECT_TRUE(h.intact);
        const auto e = curve_elements(run.list);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ((Vec{e[0].kind, e[0].id, e[0].curve}), (Vec{1, 7, 2}));
        // Horizons 10 + 10 over 200 periods: 6 substeps, 1200 fine steps.
        ASSERT_EQ(e[0].n, 1203);
        EXPECT_EQ((Vec{e[0].x[0], e[0].x[1], e[0].y[0], e[0].y[1]}), (Vec{0, 0, 0, 0}));
        EXPECT_NEAR(e[0].x[3] - e[0].x[2], 0.1 / 6, 1e-15);
        expect_curve(e[0], 2, [](double t) { return 1 - std::exp(-t); }, "1 - e^-t");
    }
}

TEST(HybridStep, SubstepsFollowTheVisibleRange) {
    struct Case {
        double x0, x1;
        double step;   // the fine step
        double first;  // the first time after the leading points (none after 0)
        int32_t lead;
    };
    // The substeps per period are 200 divided by the visible periods, but at least 6: 200/10 = 20
    // and 200/5 = 40. In the last case the fine step is 0.0025, so t = 0.5 is sample 200.
    const Case cases[] = {
        {0, 1, 0.1 / 20, 0, 2},      // 10 periods
        {0, 10, 0.1 / 6, 0, 2},      // 100 periods: 200 div 100 raised to 6
        {0.5, 1, 0.1 / 40, 0.5, 0},  // 5 periods from sample 200 on
    };
    for (const Case& c : cases) {
        CurveRun run;
        scale_set_limits(&run.subplot, c.x0, c.x1, 0, 1);
        double lo = 0, hi = 0;
        scale_visible_x_range(&run.subplot, &lo, &hi);
        // The expected steps hold only if the visible range equals the limits set, so this is
        // settled before the run.
        ASSERT_EQ((Vec{lo, hi}), (Vec{c.x0, c.x1}));
        Hstep h;
        // The controller has a state of its own here, but only the times are checked, not the
        // values.
        h.numd = {0.5};
        h.dend = {1, -0.5};
        ASSERT_EQ(h.run(run), 0);
        const auto e = curve_elements(run.list);
        ASSERT_EQ(e.size(), 1u);
        const double step = e[0].x[c.lead + 1] - e[0].x[c.lead];
        EXPECT_NEAR(step, c.step, 1e-15) << c.x1;
        EXPECT_NEAR(e[0].x[c.lead], c.first, 1e-15) << c.x1;
        EXPECT_NEAR(e[0].x.back(), c.x1, 1e-12) << c.x1;
        // With leading points the curve starts at the left edge of the range; without them its
        // first sample is the first point.
        EXPECT_EQ(e[0].x.front(), c.lead ? c.x0 : c.first);
    }
}

TEST(HybridStep, RefusalsAndRoom) {
    CurveRun run;
    // At a period of 0.1 this range spans 1e6 periods, and with at least 6 substeps each that is
    // 6e6 fine steps.
    scale_set_limits(&run.subplot, 0, 1e5, 0, 1);
    Hstep h;
    EXPECT_EQ(h.run(run), err::objTooLarge);
    EXPECT_EQ(run.length, 0);
    CurveRun improper;
    Hstep hi;
    // A numerator of degree 2 over the default denominator of degree 1.
    hi.numc = {1, 2, 3};
    EXPECT_EQ(hi.run(improper), err::incompSize);
    // Too little room leaves the list as it was and writes nothing outside it.
    for (int32_t capacity : {3, 50, 1000}) {
        CurveRun small;
        Hstep hs;
        // The default curve has 1203 points and needs over 2400 doubles for x and y alone, so even
        // 1000 is too few.
        hs.capacity = capacity;
        EXPECT_EQ(hs.run(small), mverr::plotOverflow) << capacity;
        EXPECT_EQ(small.length, 0);
        EXPECT_TRUE(hs.intact);
    }
}

}  // namespace
}  // namespace mervato
