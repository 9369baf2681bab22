// Nyquist and Nichols curve routines: the element they draw, the limits they set, their results,
// the given-frequency path and their room tests.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "curve_fixture.h"
#include "engine/numeric_constants.h"

namespace mervato {
namespace {

using namespace testing;
using Call = CurveRun::Call;

const Model& kG1 = kFirstOrder;

std::complex<double> g_at(const Model& m, double w, bool discrete = false) {
    double re = 0, im = 0;
    eval_rational_tf_at(m.num.data(), int(m.num.size()) - 1, m.den.data(), int(m.den.size()) - 1,
                        discrete ? std::cos(w) : 0, discrete ? std::sin(w) : w, &re, &im);
    return {re, im};
}

CurveElement only_element(CurveRun& run, const Call& call) {
    if (int e = run.run(call)) {
        ADD_FAILURE() << "error " << e;
        return {};
    }
    const auto e = testing::curve_elements(run.list, call.length);
    EXPECT_EQ(e.size(), 1u);
    return e.empty() ? CurveElement{} : e[0];
}

// The limits a fresh subplot gets from the points alone.
void expect_limits_of(const Subplot& s, Vec x, Vec y) {
    Subplot want;
    testing::frame_subplot(&want);
    scale_extend_limits_by_data(&want, x.data(), y.data(), nullptr, int32_t(x.size()));
    for (int axis : {kAxisX, kAxisY}) {
        EXPECT_EQ(s.minimum[axis], want.minimum[axis]) << axis;
        EXPECT_EQ(s.maximum[axis], want.maximum[axis]) << axis;
        EXPECT_EQ(s.axis_state[axis], want.axis_state[axis]) << axis;
    }
}

TEST(NyquistCurve, FirstOrderElementAndLimits) {
    for (bool negfreq : {false, true}) {
        SCOPED_TRACE(negfreq);
        CurveRun run;
        if (negfreq) run.options({{"NegFreq", {1}}});
        run.styles[0].line_colour = 0xFF00FF00;
        Call call{compute_nyquist_curve, kG1};
        call.id = 4;
        call.curve = 2;
        const CurveElement e = only_element(run, call);
        EXPECT_EQ(e.kind, 2);
        EXPECT_EQ(e.id, 4);
        EXPECT_EQ(e.curve, 2);
        EXPECT_EQ(e.words, 3 * e.n + 9);
        EXPECT_EQ(run.length, 13 + 3 * e.n);
        EXPECT_EQ(e.style, testing::style_doubles(run.styles[0]));
        ASSERT_GT(e.n, 10);
        EXPECT_EQ(e.x.front(), 1);
        EXPECT_EQ(e.f.front(), 0);
        EXPECT_EQ(e.f.back(), negfreq ? -kInf : kInf);
        for (int i = 0; i + 1 < e.n; ++i) {
            const std::complex<double> g = g_at(kG1, e.f[i]);
            EXPECT_NEAR(e.x[i], g.real(), 1e-12);
            EXPECT_NEAR(e.y[i], g.imag(), 1e-12);
        }
        expect_limits_of(run.subplot, {-5, 5}, {-5, 5});
    }
}

TEST(NyquistCurve, Results) {
    // Nyquist: [re, im, w], [re, im] (traced without frequencies) and w.
    for (int nargout : {1, 2, 3}) {
        SCOPED_TRACE(nargout);
        CurveRun run;
        Call call{compute_nyquist_curve, kG1};
        call.nargout = nargout;
        call.length = 3;
        ASSERT_EQ(run.run(call), 0);
        EXPECT_EQ(run.length, 3);
        ASSERT_EQ(run.pushed(), nargout);
        const Vec first = run.result(0);
        ASSERT_GT(first.size(), 10u);
        if (nargout == 1) {
            EXPECT_EQ(first.front(), 0);
            EXPECT_EQ(first.back(), kInf);
            continue;
        }
        const Vec im = run.result(1);
        ASSERT_EQ(im.size(), first.size());
        EXPECT_EQ(first.front(), 1);
        for (size_t i = 0; i < first.size(); ++i)
            EXPECT_NEAR(std::abs(std::complex<double>(first[i] - 0.5, im[i])), 0.5, 1e-12);
        if (nargout == 3) {
            const Vec w = run.result(2);
            for (size_t i = 0; i + 1 < w.size(); ++i)
                EXPECT_NEAR(im[i], g_at(kG1, w[i]).imag(), 1e-12);
        }
    }
    // Without a subplot: the default box and resolutions.
    for (auto routine : {compute_nyquist_curve, compute_nichols_curve}) {
        CurveRun bare;
        Call call{routine, kG1};
        call.nargout = 3;
        call.with_subplot = false;
        ASSERT_EQ(bare.run(call), 0);
        ASSERT_EQ(bare.pushed(), 3);
        EXPECT_GT(bare.result(0).size(), 10u);
    }
    // Nichols: [mag, ph] at given frequencies; the delay lowers the phases, NegFreq does not
    // apply.
    CurveRun nichols;
    nichols.options({{"Delay", {1}}, {"NegFreq", {1}}});
    Call call{compute_nichols_curve, kG1};
    call.nargout = 2;
    call.points = {0.5, 1, 2, 4};
    call.given = true;
    ASSERT_EQ(nichols.run(call), 0);
    const Vec mag = nichols.result(0), ph = nichols.result(1);
    ASSERT_EQ(mag.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const double w = call.points[i];
        EXPECT_NEAR(mag[i], 1 / std::sqrt(1 + w * w), 1e-15);
        EXPECT_NEAR(ph[i], -std::atan(w) - w, 1e-14);
    }
}

TEST(NicholsCurve, GivenFrequenciesKeepThePhaseContinuous) {
    // The phase of 1/(s+1)^3 passes -pi at w = sqrt(3) without a jump.
    CurveRun run;
    Call call{compute_nichols_curve, Model::tf({1}, {1, 3, 3, 1})};
    call.points = {0.1, 1, 2, 10, 100};
    call.given = true;
    const CurveElement e = only_element(run, call);
    ASSERT_EQ(e.n, 5);
    EXPECT_EQ(e.f, call.points);
    for (int i = 0; i < 5; ++i) {
        const double w = call.points[i];
        EXPECT_NEAR(e.x[i], -3 * std::atan(w), 1e-14) << i;
        EXPECT_NEAR(e.y[i], std::pow(1 + w * w, -1.5), 1e-15) << i;
    }
    expect_limits_of(run.subplot, e.x, e.y);
}

TEST(NyquistCurve, GivenFrequencies) {
    // Neither the delay nor NegFreq applies to a given vector.
    CurveRun run;
    run.options({{"Delay", {1}}, {"NegFreq", {1}}});
    Call call{compute_nyquist_curve, kG1};
    call.points = {0.5, 1, 2};
    call.given = true;
    const CurveElement e = only_element(run, call);
    ASSERT_EQ(e.n, 3);
    EXPECT_EQ(e.f, call.points);
    for (int i = 0; i < 3; ++i) {
        const std::complex<double> g = 1.0 / std::complex<double>(1, call.points[i]);
        EXPECT_NEAR(e.x[i], g.real(), 1e-15);
        EXPECT_NEAR(e.y[i], g.imag(), 1e-15);
    }
    // Discrete: G at z = e^(j w T), the given values kept.
    CurveRun d;
    call = {compute_nyquist_curve, Model::tf({0.5}, {1, -0.5})};
    call.discrete = 1;
    call.period = 0.1;
    call.points = {1, 10};
    call.given = true;
    const CurveElement de = only_element(d, call);
    ASSERT_EQ(de.n, 2);
    EXPECT_EQ(de.f, call.points);
    EXPECT_NEAR(de.x[1], g_at(call.model, 1.0, true).real(), 1e-15);
}

TEST(NyquistCurve, DiscreteTraces) {
    // dnyquist passes the period 1: frequencies are theta.
    CurveRun run;
    Call call{compute_nyquist_curve, Model::tf({0.5}, {1, -0.5})};
    call.discrete = 1;
    const CurveElement e = only_element(run, call);
    ASSERT_GT(e.n, 10);
    EXPECT_EQ(e.x.front(), 1);
    EXPECT_EQ(e.y.front(), 0);
    EXPECT_NEAR(e.x.back(), -1.0 / 3, 1e-15);
    EXPECT_EQ(e.f.front(), 0);
    EXPECT_EQ(e.f.back(), std::numbers::pi);
    // With a period of 0.5 the returned frequencies are theta / 0.5.
    CurveRun half;
    call.period = 0.5;
    call.nargout = 1;
    ASSERT_EQ(half.run(call), 0);
    const Vec w = half.result(0);
    ASSERT_EQ(int(w.size()), e.n);
    for (int i = 0; i < e.n; ++i)
        EXPECT_EQ(w[i], e.f[i] / 0.5);
}

TEST(NyquistCurve, EdgeModels) {
    // A constant: no points fit (max points 0), an empty element.
    CurveRun constant;
    const CurveElement c = only_element(constant, {compute_nyquist_curve, Model::tf({2}, {1})});
    EXPECT_EQ(c.n, 0);
    EXPECT_EQ(c.words, 9);
    // A reversed range: the two end points.
    CurveRun reversed;
    reversed.options({{"Range", {10, 1}}});
    const CurveElement r = only_element(reversed, {compute_nyquist_curve, kG1});
    ASSERT_EQ(r.n, 2);
    EXPECT_NEAR(r.f[0], 10, 1e-13);
    EXPECT_NEAR(r.f[1], 1, 1e-14);
    // An improper model: refused when traced in continuous time, drawn otherwise.
    const Model improper = Model::tf({1, 2, 3}, {1, 1});
    CurveRun traced;
    EXPECT_EQ(traced.run({compute_nyquist_curve, improper}), err::incompSize);
    EXPECT_EQ(traced.length, 0);
    CurveRun given;
    Call call{compute_nyquist_curve, improper};
    call.points = {1, 2};
    call.given = true;
    EXPECT_EQ(only_element(given, call).n, 2);
    CurveRun discrete;
    call = {compute_nyquist_curve, improper};
    call.discrete = 1;
    EXPECT_GT(only_element(discrete, call).n, 2);
    // An unstable pole at s = 1: the circle |G + 0.5| = 0.5 from -1 to 0, every point finite.
    CurveRun unstable;
    const CurveElement u = only_element(unstable, {compute_nyquist_curve, Model::tf({1}, {1, -1})});
    ASSERT_GT(u.n, 10);
    EXPECT_EQ(u.x.front(), -1);
    EXPECT_NEAR(u.x.back(), 0, 1e-15);
    for (int i = 0; i < u.n; ++i) {
        ASSERT_TRUE(std::isfinite(u.x[i]) && std::isfinite(u.y[i])) << i;
        EXPECT_NEAR(std::abs(std::complex<double>(u.x[i] + 0.5, u.y[i])), 0.5, 1e-12);
    }
}

TEST(NyquistCurve, FixedAxesSetTheBox) {
    // A box around the start of the curve: the part outside collapses to a few points.
    CurveRun run;
    scale_set_limits(&run.subplot, 0.4, 1.1, -0.1, 0.1);
    const CurveElement e = only_element(run, {compute_nyquist_curve, kG1});
    int outside = 0;
    for (int i = 0; i < e.n; ++i)
        outside += e.x[i] < 0.4 || e.y[i] < -0.1;
    EXPECT_GT(e.n, 5);
    EXPECT_LE(outside, 8);
    // Fixed limits are not extended.
    EXPECT_EQ(run.subplot.minimum[kAxisX], 0.4);
}

TEST(NicholsCurve, IntegratorLimits) {
    CurveRun run;
    const CurveElement e = only_element(run, {compute_nichols_curve, Model::tf({1}, {1, 0})});
    ASSERT_GT(e.n, 3);
    double x0 = kInf, x1 = -kInf, y0 = kInf;
    for (int i = 0; i < e.n; ++i) {
        x0 = std::min(x0, e.x[i]);
        x1 = std::max(x1, e.x[i]);
        y0 = std::min(y0, e.y[i]);
    }
    expect_limits_of(run.subplot, {x0, x1}, {y0, 5});
    // Without an integrator every point counts.
    CurveRun plain;
    const CurveElement p = only_element(plain, {compute_nichols_curve, kG1});
    expect_limits_of(plain.subplot, p.x, p.y);
    EXPECT_EQ(p.x.front(), 0);
    EXPECT_EQ(p.y.front(), 1);
}

// The smallest capacity that draws (length 20 before), with every guard intact on the way.
int32_t smallest_capacity(Call call) {
    call.length = 20;
    int32_t lo = call.length, hi = 1 << 16;
    while (lo + 1 < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        CurveRun run;
        call.capacity = mid;
        const int e = run.run(call);
        EXPECT_TRUE(run.guards_intact()) << mid;
        if (e == 0) {
            hi = mid;
        } else {
            EXPECT_EQ(e, mverr::plotOverflow);
            EXPECT_EQ(run.length, call.length);
            lo = mid;
        }
    }
    return hi;
}

TEST(NyquistNicholsRoom, Tests) {
    const Model third = Model::tf({1}, {1, 3, 3, 1});
    // Traced Nyquist: R = capacity - length - 12 of at least 800 den_degree + 10.
    EXPECT_EQ(smallest_capacity({compute_nyquist_curve, third}), 20 + 12 + 800 * 3 + 10);
    // Given frequencies: the element's words and one more.
    Call given{compute_nyquist_curve, third};
    given.points = {1, 2, 3, 4};
    given.given = true;
    EXPECT_EQ(smallest_capacity(given), 20 + 12 + 13 + 1);
    given.routine = compute_nichols_curve;
    EXPECT_EQ(smallest_capacity(given), 20 + 12 + 13 + 1);
    // Traced Nichols: the mapped model and the stack, then an empty curve until 5 points fit.
    Call nichols{compute_nichols_curve, third};
    EXPECT_EQ(smallest_capacity(nichols), 20 + 12 + 33 + 3 * 4);
    nichols.discrete = 1;
    EXPECT_EQ(smallest_capacity(nichols), 20 + 12 + 33);
    struct Case {
        uint8_t discrete;
        int32_t room;
        int n;
    };
    for (const Case& c : {Case{0, 33 + 12, 0}, Case{0, 32 + 12 + 14, 0}, Case{0, 32 + 12 + 15, 3},
                          Case{1, 33, 0}, Case{1, 32 + 15, 3}}) {
        CurveRun run;
        nichols.discrete = c.discrete;
        nichols.length = 20;
        nichols.capacity = 20 + 12 + c.room;
        const CurveElement e = only_element(run, nichols);
        EXPECT_EQ(e.n, c.n) << c.room;
        EXPECT_TRUE(run.guards_intact());
    }
}

}  // namespace
}  // namespace mervato
