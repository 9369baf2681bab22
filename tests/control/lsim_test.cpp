// Linear simulation: responses to ramps, steps and initial states checked point by point against
// their closed forms (a triangle hold is exact for piecewise-linear inputs), the grids the
// routine chooses, tOnly, stairs, delay and range, the results, the refusals and room tests,
// and the three kernels on small figures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "curve_fixture.h"
#include "mv/mv_errors.h"

namespace mervato {
namespace {

using namespace testing;

const Model kOneState = Model::ss(1, 1, 1, {-1}, {1}, {1}, {0});
// Two decoupled states seen through two outputs: e^-t + e^-2t and e^-t - e^-2t for an impulse.
const Model kTwoOutputs = Model::ss(2, 1, 2, {-1, 0, 0, -2}, {1, 1}, {1, 1, 1, -1}, {0, 0});

Vec range_of(double from, double step, int count) {
    Vec v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        v[size_t(i)] = from + i * step;
    return v;
}

Vec ones(size_t n) {
    return Vec(n, 1.0);
}

// Exact at the samples: within 1e-10 (1 + |y|).
void expect_closed_form(const Vec& x, const Vec& y, const std::function<double(double)>& f,
                        const std::string& what) {
    ASSERT_EQ(x.size(), y.size()) << what;
    for (size_t k = 0; k < x.size(); ++k) {
        const double want = f(x[k]);
        EXPECT_NEAR(y[k], want, 1e-10 * (1 + std::fabs(want))) << what << " at t = " << x[k];
    }
}

double ramp_response(double t) {
    return t <= 0 ? 0 : t - 1 + std::exp(-t);
}
// The input min(t, 1): a ramp held at 1 from t = 1.
double knee_response(double t) {
    return ramp_response(t) - ramp_response(t - 1);
}
Vec knee(const Vec& t) {
    Vec u(t.size());
    for (size_t i = 0; i < t.size(); ++i)
        u[i] = std::min(t[i], 1.0);
    return u;
}

struct Sim {
    Sim(Model m, Vec times, Vec input)
        : model(std::move(m)), t(std::move(times)), u(std::move(input)) {}
    Model model;
    Vec t, u, x0;
    uint8_t discrete = 0;
    double period = 1;
    int32_t nargout = 0;
    int32_t capacity = 400000;
};

struct SimRun {
    int status = -1;
    Vec list;
    int32_t length = 0;
    bool guards = false;
};

// Calls the routine on a guarded list of the capacity, starting empty.
SimRun simulate(CurveRun& run, const Sim& s) {
    GuardedWork work(s.capacity);
    Model model = s.model;
    const bool ss = model.ref.kind == kLtiStateSpace;
    const auto ns = static_cast<int32_t>(ss ? s.u.size() / size_t(model.ref.ss.m) : s.u.size());
    SimRun r;
    r.status = compute_lsim_curve(
        run.ctx, s.nargout, work.data(), s.capacity, &r.length, &model.ref, s.discrete, ns,
        s.period, s.t.empty() ? nullptr : s.t.data(), s.u.data(),
        s.x0.empty() ? nullptr : s.x0.data(), run.depth, run.styles, -1, 1, &run.subplot);
    r.list.assign(work.data(), work.data() + r.length);
    r.guards = work.intact();
    return r;
}

std::vector<CurveElement> drawn(CurveRun& run, const Sim& s) {
    const SimRun r = simulate(run, s);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.guards);
    return curve_elements(r.list);
}

TEST(Lsim, RampResponsesAreExactOnTheirGrids) {
    const Vec fine = range_of(0, 0.05, 201), coarse = range_of(0, 0.1, 101);
    for (const Model& model : {kFirstOrder, kOneState}) {
        for (const Vec& t : {fine, coarse}) {
            const std::string what = std::string(model.ref.kind ? "ss" : "tf") + " with " +
                                     std::to_string(t.size()) + " samples";
            CurveRun run;
            const auto e = drawn(run, {model, t, t});
            ASSERT_EQ(e.size(), 1u) << what;
            EXPECT_EQ(e[0].n, 201) << what;
            expect_closed_form(e[0].x, e[0].y, ramp_response, what);
            for (int k = 0; k < e[0].n; ++k)
                EXPECT_NEAR(e[0].x[size_t(k)], 0.05 * k, 1e-12) << what;
            EXPECT_NEAR(e[0].x.back(), 10, 1e-12) << what;
            // The automatic limits cover the curve.
            EXPECT_LE(run.subplot.minimum[kAxisY], 0) << what;
            EXPECT_GE(run.subplot.maximum[kAxisY], e[0].y.back()) << what;
        }
    }
}

// The grid: given uniform samples from 200 on are used directly, other inputs are resampled onto
// 201 points; a state-space model follows a finer sampling up to 1000 points.
TEST(Lsim, GridsFollowTheSamples) {
    // Uneven times: a quadratic spacing over [0, 10].
    auto uneven = [](int count) {
        Vec t(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            t[size_t(i)] = 10 * (double(i) / (count - 1)) * (double(i) / (count - 1));
        return t;
    };
    const struct {
        const char* name;
        Model model;
        Vec t;
        int points;
        double step;
    } cases[] = {
        {"100 uneven", kFirstOrder, uneven(100), 201, 0.05},
        {"500 uniform", kFirstOrder, range_of(0, 0.02, 500), 500, 0.02},
        {"500 uneven", kFirstOrder, uneven(500), 201, 0.05},
        {"199 uniform", kFirstOrder, range_of(0, 0.05, 199), 201, 9.9 / 200},
        {"ss every 0.001", kOneState, range_of(0, 0.001, 10001), 1000, 10.0 / 999},
        {"ss every 0.02", kOneState, range_of(0, 0.02, 501), 501, 0.02},
        {"ss every 0.1", kOneState, range_of(0, 0.1, 101), 201, 0.05},
    };
    for (const auto& c : cases) {
        CurveRun run;
        const auto e = drawn(run, {c.model, c.t, c.t});
        ASSERT_EQ(e.size(), 1u) << c.name;
        EXPECT_EQ(e[0].n, c.points) << c.name;
        EXPECT_EQ(e[0].x.front(), 0) << c.name;
        EXPECT_NEAR(e[0].x.back(), c.t.back(), 1e-9) << c.name;
        EXPECT_NEAR(e[0].x[1] - e[0].x[0], c.step, 1e-12) << c.name;
        expect_closed_form(e[0].x, e[0].y, ramp_response, c.name);
    }
}

TEST(Lsim, InitialStateGivesTheFreeResponse) {
    CurveRun run;
    Sim s{kOneState, range_of(0, 0.1, 101), Vec(101, 0.0)};
    s.x0 = {2};
    const auto e = drawn(run, s);
    ASSERT_EQ(e.size(), 1u);
    ASSERT_EQ(e[0].n, 201);
    EXPECT_EQ(e[0].x[0], 0);
    EXPECT_EQ(e[0].y[0], 2);  // C x0 at time 0
    expect_closed_form(
        e[0].x, e[0].y, [](double t) { return 2 * std::exp(-t); }, "free");

    // In discrete time the state starts at x0 too: y_k = 4 0.5^k.
    Sim d{Model::ss(1, 1, 1, {0.5}, {1}, {1}, {0}), {}, Vec(6, 0.0)};
    d.discrete = 1;
    d.x0 = {4};
    const auto de = drawn(run, d);
    ASSERT_EQ(de.size(), 1u);
    EXPECT_EQ(de[0].x, (Vec{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(de[0].y, (Vec{4, 2, 1, 0.5, 0.25, 0.125}));
}

// The input at the last sample time is the last sample, and the time range starts at time 0
// whatever the range: an input held at 1 up to t = 10 still drives the last point, and a range
// of [5, 10] draws the same values as the whole run.
TEST(Lsim, InputHeldToItsLastSampleAndAlignedFromTimeZero) {
    for (const Model& model : {kFirstOrder, kOneState}) {
        const char* form = model.ref.kind ? "ss" : "tf";
        CurveRun run;
        const Vec t = range_of(0, 0.1, 101);
        const auto e = drawn(run, {model, t, knee(t)});
        ASSERT_EQ(e.size(), 1u);
        EXPECT_NEAR(e[0].y.back(), 1 + std::exp(-10) - std::exp(-9), 1e-10) << form;
        expect_closed_form(e[0].x, e[0].y, knee_response, form);

        run.options({{"Range", {5, 10}}});
        const auto late = drawn(run, {model, t, t});
        ASSERT_EQ(late.size(), 1u);
        EXPECT_NEAR(late[0].x.front(), 5, 1e-9) << form;
        EXPECT_NEAR(late[0].x.back(), 10, 1e-9) << form;
        expect_closed_form(late[0].x, late[0].y, ramp_response, form);
    }
}

TEST(Lsim, DelayShiftsTheResponse) {
    for (const Model& model : {kFirstOrder, kOneState}) {
        CurveRun run;
        run.options({{"Delay", {2}}, {"Offset", {5}}});
        const Vec t = range_of(0, 0.05, 201);
        const auto e = drawn(run, {model, t, t});
        ASSERT_EQ(e.size(), 1u);
        ASSERT_GE(e[0].n, 200);
        EXPECT_NEAR(e[0].x.front(), 0, 1e-12);
        EXPECT_NEAR(e[0].x.back(), 10, 1e-9);
        // 0 up to time 2, then the response to the ramp two time units late; no offset.
        expect_closed_form(
            e[0].x, e[0].y, [](double x) { return ramp_response(x - 2); },
            model.ref.kind ? "ss" : "tf");
    }
}

TEST(Lsim, TimesOnlyGivesOnePointPerGivenTime) {
    Vec t(37);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = 10 * (double(i) / 36) * (double(i) / 36);
    for (const Model& model : {kFirstOrder, kOneState}) {
        const char* form = model.ref.kind ? "ss" : "tf";
        CurveRun run;
        run.options({{"tOnly", {1}}});
        const auto e = drawn(run, {model, t, t});
        ASSERT_EQ(e.size(), 1u) << form;
        EXPECT_EQ(e[0].n, 37) << form;
        EXPECT_EQ(e[0].x, t) << form;
        // Interpolated between grid points; exact at the first and last.
        for (size_t i = 0; i < t.size(); ++i)
            EXPECT_NEAR(e[0].y[i], ramp_response(t[i]), 2e-3) << form << " " << t[i];
        EXPECT_NEAR(e[0].y.back(), 9 + std::exp(-10), 1e-10) << form;
        EXPECT_EQ(e[0].y.front(), 0) << form;
    }
}

TEST(Lsim, DiscreteModelsRunSampleBySample) {
    const Model tf = Model::tf({0.5}, {1, -0.5});
    const Model ss = Model::ss(1, 1, 1, {0.5}, {1}, {0.5}, {0});
    for (const Model& model : {tf, ss}) {
        const char* form = model.ref.kind ? "ss" : "tf";
        CurveRun run;
        Sim s{model, {}, ones(11)};
        s.discrete = 1;
        s.period = 0.5;
        auto e = drawn(run, s);
        ASSERT_EQ(e.size(), 1u) << form;
        ASSERT_EQ(e[0].n, 11) << form;
        for (int k = 0; k <= 10; ++k) {
            EXPECT_DOUBLE_EQ(e[0].x[size_t(k)], 0.5 * k) << form;
            EXPECT_DOUBLE_EQ(e[0].y[size_t(k)], 1 - std::pow(0.5, k)) << form;
        }

        // Stairs: every sample held for one period.
        run.styles[0].flags |= kStyleStairs;
        e = drawn(run, s);
        ASSERT_EQ(e.size(), 1u) << form;
        ASSERT_EQ(e[0].n, 22) << form;
        for (int k = 0; k <= 10; ++k) {
            EXPECT_DOUBLE_EQ(e[0].x[size_t(2 * k)], 0.5 * k) << form;
            EXPECT_DOUBLE_EQ(e[0].x[size_t(2 * k + 1)], 0.5 * k + 0.5) << form;
            EXPECT_DOUBLE_EQ(e[0].y[size_t(2 * k)], 1 - std::pow(0.5, k)) << form;
            EXPECT_EQ(e[0].y[size_t(2 * k + 1)], e[0].y[size_t(2 * k)]) << form;
        }
    }
}

TEST(Lsim, StateSpaceOutputsBecomeCurvesOneToP) {
    CurveRun run;
    run.styles[0] = coloured(0xFF0000FFu);
    run.styles[1] = coloured(0xFFFF0000u);
    const Vec t = range_of(0, 0.05, 201);
    const auto e = drawn(run, {kTwoOutputs, t, t});
    ASSERT_EQ(e.size(), 2u);
    // The ramp through 1/(s + 2): t/2 - 1/4 + e^-2t / 4.
    auto second = [](double x) { return x / 2 - 0.25 + std::exp(-2 * x) / 4; };
    const std::function<double(double)> want[2] = {
        [&](double x) { return ramp_response(x) + second(x); },
        [&](double x) { return ramp_response(x) - second(x); }};
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(e[size_t(c)].kind, 1);
        EXPECT_EQ(e[size_t(c)].curve, c + 1);
        EXPECT_EQ(e[size_t(c)].words, 2 * 201 + 9);
        EXPECT_EQ(e[size_t(c)].style, style_doubles(run.styles[c]));
        EXPECT_EQ(e[size_t(c)].x, e[0].x);
        expect_closed_form(e[size_t(c)].x, e[size_t(c)].y, want[c], "output");
    }
}

TEST(Lsim, ResultsInsteadOfCurves) {
    const Vec t = range_of(0, 0.05, 201);
    for (const Model& model : {kFirstOrder, kTwoOutputs}) {
        CurveRun run;
        Sim s{model, t, t};
        s.nargout = 2;
        const int32_t before = run.ctx->descriptor_top;
        const SimRun r = simulate(run, s);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.length, 0);
        ASSERT_EQ(run.ctx->descriptor_top - before, 2 * kDescriptorWords);
        const int32_t p = model.ref.kind ? 2 : 1;
        int32_t rows = 0, cols = 0;
        run.result_size(0, &rows, &cols);
        EXPECT_EQ(rows, 201);
        EXPECT_EQ(cols, p);
        run.result_size(1, &rows, &cols);
        EXPECT_EQ(rows, 201);
        EXPECT_EQ(cols, 1);
        const Vec y = run.result(0), times = run.result(1);
        EXPECT_NEAR(times.back(), 10, 1e-12);
        // The ramp through 1/(s + 1), plus through 1/(s + 2) for the first of two outputs.
        const double second = model.ref.kind ? 4.75 + std::exp(-20) / 4 : 0;
        EXPECT_NEAR(y[size_t(200 * p)], 9 + std::exp(-10) + second, 1e-9);
    }
    // No time range: an empty response.
    CurveRun run;
    Sim s{kOneState, {0}, {1}};
    s.nargout = 2;
    ASSERT_EQ(simulate(run, s).status, 0);
    int32_t rows = -1, cols = -1;
    run.result_size(0, &rows, &cols);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(cols, 0);
}

TEST(Lsim, RefusalsLeaveTheListAlone) {
    const Vec t = range_of(0, 0.05, 201);
    const struct {
        const char* name;
        Model model;
        Vec range;
        int status;
    } cases[] = {
        {"tf beyond a million steps", kFirstOrder, {1e7, 1e7 + 1}, err::objTooLarge},
        {"ss beyond a million steps", kOneState, {1e7, 1e7 + 1}, err::objTooLarge},
        {"improper", Model::tf({1, 2, 3}, {1, 1}), {}, err::incompSize},
    };
    for (const auto& c : cases) {
        CurveRun run;
        if (!c.range.empty()) run.options({{"Range", c.range}});
        const SimRun r = simulate(run, {c.model, t, t});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.length, 0) << c.name;
        EXPECT_TRUE(r.guards) << c.name;
    }
}

// The smallest capacity that succeeds: one double less gives 10001 with the list's length and
// guards intact, at any room every write stays inside the list.
TEST(Lsim, RoomTestsComeBeforeAnyWrite) {
    const Vec even = range_of(0, 0.05, 201), coarse = range_of(0, 0.1, 101);
    const Vec uneven = {0, 0.5, 1.5, 2, 4};
    struct Case {
        const char* name;
        Sim sim;
        Vec tonly;
        bool stairs;
    };
    Sim discrete_tf{Model::tf({0.5}, {1, -0.5}), {}, ones(11)};
    discrete_tf.discrete = 1;
    Sim discrete_ss{kTwoOutputs, {}, ones(11)};
    discrete_ss.discrete = 1;
    const Case cases[] = {
        {"tf direct", {kFirstOrder, even, even}, {}, false},
        {"tf resampled", {kFirstOrder, coarse, coarse}, {}, false},
        {"tf tOnly", {kFirstOrder, uneven, uneven}, {1}, false},
        {"tf stairs", {kFirstOrder, coarse, coarse}, {}, true},
        {"ss", {kTwoOutputs, coarse, ones(101)}, {}, false},
        {"ss tOnly", {kTwoOutputs, uneven, ones(5)}, {1}, false},
        {"ss stairs", {kTwoOutputs, uneven, ones(5)}, {}, true},
        {"discrete tf", discrete_tf, {}, false},
        {"discrete ss", discrete_ss, {}, true},
    };
    for (const Case& c : cases) {
        CurveRun run;
        if (c.stairs) run.styles[0].flags |= kStyleStairs;
        if (!c.tonly.empty()) run.options({{"tOnly", c.tonly}});
        auto status = [&](int32_t capacity) {
            Sim s = c.sim;
            s.capacity = capacity;
            const SimRun r = simulate(run, s);
            EXPECT_TRUE(r.guards) << c.name << " at " << capacity;
            if (r.status != 0) {
                EXPECT_EQ(r.length, 0) << c.name << " at " << capacity;
            }
            return r.status;
        };
        int32_t lo = 1, hi = 40000;  // status(hi) succeeds
        ASSERT_EQ(status(hi), 0) << c.name;
        while (hi - lo > 1) {
            const int32_t mid = (lo + hi) / 2;
            (status(mid) == 0 ? hi : lo) = mid;
        }
        EXPECT_EQ(status(hi - 1), mverr::plotOverflow) << c.name;
        EXPECT_EQ(status(hi), 0) << c.name;
    }
}

TEST(LsimKernels, ResampleCurvesAtTimes) {
    const struct {
        const char* name;
        Vec data;  // abscissas, then the curves
        int32_t nc;
        Vec times;
        Vec want;  // times, then the curves
    } cases[] = {
        {"before, between, at the last, beyond",
         {0, 1, 2, 0, 10, 20, 5, 5, 5},
         2,
         {-1, 0.5, 2, 3},
         {-1, 0.5, 2, 3, 0, 5, 20, 20, 0, 5, 5, 5}},
        {"beyond without the last", {0, 1, 2, 0, 10, 20}, 1, {0.5, 2.5, 3}, {0.5, 2.5, 3, 5, 5, 5}},
        {"all beyond", {0, 1, 0, 10}, 1, {2, 3}, {2, 3, 0, 0}},
        {"held steps", {0, 1, 1, 2, 0, 0, 1, 1}, 1, {0.5, 1, 1.5}, {0.5, 1, 1.5, 0, 1, 1}},
        {"no curve points", {}, 1, {0, 1}, {0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto na = static_cast<int32_t>(c.data.size() / size_t(c.nc + 1));
        const auto nt = static_cast<int32_t>(c.times.size());
        const int64_t room = int64_t{c.nc + 1} * (nt + std::max(na, nt));
        GuardedWork work(room);
        std::copy(c.data.begin(), c.data.end(), work.data());
        ASSERT_EQ(resample_curves_at_times(work.data(), c.nc, na, room, c.times.data(), nt), 0)
            << c.name;
        EXPECT_EQ(Vec(work.data(), work.data() + c.want.size()), c.want) << c.name;
        EXPECT_TRUE(work.intact()) << c.name;
        std::copy(c.data.begin(), c.data.end(), work.data());
        EXPECT_EQ(resample_curves_at_times(work.data(), c.nc, na, room - 1, c.times.data(), nt),
                  mverr::plotOverflow)
            << c.name;
        EXPECT_EQ(Vec(work.data(), work.data() + c.data.size()), c.data) << c.name;
    }
}

// H = 1/(z - 0.5) driven by ones: y = 0, 1, 1.5, 1.75, 1.875 at samples 0 .. 4. Both kernels
// run the same model: a range from 2 drops samples 0 and 1, one from -2 starts with two zeros.
TEST(LsimKernels, KernelsRunTheSameModel) {
    const double num[] = {1}, den[] = {1, -0.5};
    const double Ad[] = {0.5}, Bd[] = {1}, c[] = {1};
    const double u[] = {1, 1, 1, 1, 1};
    const struct {
        double t0, t1;
        Vec times, values;
    } cases[] = {
        {0, 4, {0, 1, 2, 3, 4}, {0, 1, 1.5, 1.75, 1.875}},
        {2, 4, {2, 3, 4}, {1.5, 1.75, 1.875}},
        {-2, 2, {-2, -1, 0, 1, 2}, {0, 0, 0, 1, 1.5}},
        {0, 6, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 1.5, 1.75, 1.875, 1.9375, 0.96875}},
    };
    for (const auto& k : cases) {
        const size_t n = k.times.size();
        // The transfer-function kernel holds the points it drops until the end.
        const auto room = static_cast<int32_t>(1 + 2 * (k.t1 - std::min(k.t0, 0.0) + 1));
        GuardedWork list(room);
        int32_t pos = 0;
        ASSERT_EQ(
            simulate_tf_samples(num, 0, den, 1, u, 5, 1, k.t0, k.t1, 0, 0, list.data(), room, &pos),
            0);
        EXPECT_EQ(pos, int32_t(1 + 2 * n));
        EXPECT_EQ(list.data()[0], double(n));
        EXPECT_EQ(Vec(list.data() + 1, list.data() + 1 + n), k.times) << k.t0;
        EXPECT_EQ(Vec(list.data() + 1 + n, list.data() + 1 + 2 * n), k.values) << k.t0;
        EXPECT_TRUE(list.intact());
        pos = 0;
        EXPECT_EQ(simulate_tf_samples(num, 0, den, 1, u, 5, 1, k.t0, k.t1, 0, 0, list.data(),
                                      room - 1, &pos),
                  mverr::plotOverflow);

        // The state-space kernel: its state after the 2n values.
        GuardedWork out(int64_t(2 * n + 2));
        int32_t count = -1;
        ASSERT_EQ(simulate_ss_samples(Ad, Bd, c, nullptr, 1, 1, 1, u, 5, 1, k.t0, k.t1, 0, nullptr,
                                      0, out.data(), int64_t(2 * n + 2), &count),
                  0);
        ASSERT_EQ(count, int32_t(n));
        EXPECT_EQ(Vec(out.data(), out.data() + n), k.times) << k.t0;
        EXPECT_EQ(Vec(out.data() + n, out.data() + 2 * n), k.values) << k.t0;
        EXPECT_TRUE(out.intact());
        EXPECT_EQ(simulate_ss_samples(Ad, Bd, c, nullptr, 1, 1, 1, u, 5, 1, k.t0, k.t1, 0, nullptr,
                                      0, out.data(), int64_t(2 * n + 1), &count),
                  mverr::plotOverflow);
    }
    // A step that is not positive gives an empty curve; a NaN range fails on room.
    GuardedWork list(4);
    int32_t pos = 0;
    ASSERT_EQ(simulate_tf_samples(num, 0, den, 1, u, 5, 0, 0, 4, 0, 0, list.data(), 4, &pos), 0);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(list.data()[0], 0);
    pos = 0;
    EXPECT_EQ(
        simulate_tf_samples(num, 0, den, 1, u, 5, 1, 0, std::nan(""), 0, 0, list.data(), 4, &pos),
        mverr::plotOverflow);
    // Room for the two points of a range far from time 0, but too many steps to reach it.
    GuardedWork out(8);
    int32_t count = -1;
    EXPECT_EQ(simulate_ss_samples(Ad, Bd, c, nullptr, 1, 1, 1, u, 5, 1, 1e12, 1e12 + 1, 0, nullptr,
                                  0, out.data(), 8, &count),
              err::objTooLarge);
    EXPECT_TRUE(out.intact());
}

}  // namespace
}  // namespace mervato
