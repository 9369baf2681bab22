// The drawing of curves, stems and arrow heads, straight lines, circles and ellipses, bars and
// polyline lists, each element run alone through its procedure on the linear test subplot
// (x' = 5 + 10 x, y' = 100 - 10 y, frame 0..100 both ways).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/numeric_constants.h"
#include "run_fixture.h"

namespace mervato {
namespace {

using testing::curve_element;
using testing::DrawCall;
using testing::plain_style;
using testing::Recording;
using testing::RunFixture;
using testing::styled_element;
using Points = std::vector<std::pair<double, double>>;

DrawCall polyline(Points points) {
    DrawCall c;
    c.points = std::move(points);
    return c;
}

DrawCall marker(double x, double y, double r) {
    DrawCall c;
    c.marker = true;
    c.points = {{x, y}, {r, r}};
    return c;
}

// The calls' kinds and points (styles compared where a test is about them).
void expect_shapes(const std::vector<DrawCall>& actual, const std::vector<DrawCall>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].marker, expected[i].marker);
        ASSERT_EQ(actual[i].points.size(), expected[i].points.size());
        for (size_t k = 0; k < actual[i].points.size(); ++k) {
            EXPECT_DOUBLE_EQ(actual[i].points[k].first, expected[i].points[k].first) << k;
            EXPECT_DOUBLE_EQ(actual[i].points[k].second, expected[i].points[k].second) << k;
        }
    }
}

// Five points with one unusable point in the middle: two polylines, each with its own markers
// (the 'o' marker of half size 4 is an ellipse). Leading and trailing unusable points draw
// nothing.
TEST(Curves, UnusablePointsCutTheCurveIntoRuns) {
    struct Case {
        std::vector<double> xs, ys;
        std::vector<DrawCall> expected;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4},
         {1, 2, kNaN, 4, 5},
         {polyline({{5, 90}, {15, 80}}), marker(5, 90, 4), marker(15, 80, 4),
          polyline({{35, 60}, {45, 50}}), marker(35, 60, 4), marker(45, 50, 4)}},
        {{kInf, 1, 2, 3, kNaN},
         {1, 2, 3, 4, 5},
         {polyline({{15, 80}, {25, 70}, {35, 60}}), marker(15, 80, 4), marker(25, 70, 4),
          marker(35, 60, 4)}},
        {{0, 1, 2}, {kNaN, -kInf, kNaN}, {}},
    };
    for (const Case& c : cases) {
        RunFixture f;
        f.draw(draw_curve_element, curve_element(plain_style('_', 'o'), c.xs, c.ys));
        expect_shapes(f.recording.calls, c.expected);
        for (const DrawCall& call : f.recording.calls) {
            if (!call.marker) {
                EXPECT_EQ(call.style.line_kind, '_');
            }
        }
    }
}

// The far limit of the 100 x 100 frame is 20000: a point beyond it on one axis keeps the
// other coordinate; beyond it on both, both shrink by 20000 / (|x'| + |y'|).
TEST(Curves, PointsBeyondTheFarLimitArePulledIn) {
    struct Case {
        double x, y;              // data
        double clamped_x, clamped_y;  // pixels
    };
    const Case cases[] = {
        {9999.5, 5, 20000, 50},
        {-10000.5, 5, -20000, 50},
        {2, -5000, 25, 20000},
        {2, 5010, 25, -20000},
        {2999.5, -3990, 30000.0 * 2 / 7, 40000.0 * 2 / 7},
        {1999.5, -10, 20000, 200},  // exactly at the limit: kept
    };
    for (const Case& c : cases) {
        RunFixture f;
        f.draw(draw_curve_element, curve_element(plain_style('_', 0), {c.x, 0}, {c.y, 0}));
        expect_shapes(f.recording.calls, {polyline({{c.clamped_x, c.clamped_y}, {5, 100}})});
    }
}

// Stems run from the projected base at the point's own x (y = 0, or 1 on a logarithmic y axis);
// in a polar subplot from the projected origin. The stems have the curve's line without marker;
// the run after them has no line, only its markers, and a run after a gap still gets its stems.
TEST(Curves, StemsStartAtTheBaseAndTheRunKeepsOnlyItsMarkers) {
    struct Case {
        uint32_t scale_options;
        double y_offset, y_factor;
        bool polar;
        double base_x, base_y;  // NaN base_x: the point's own x
    };
    const Case cases[] = {
        {0, 100, -10, false, kNaN, 100},
        {kScaleYLog, 80, -20, false, kNaN, 80},
        {kScaleYDb, 80, -20, false, kNaN, 80},
        {0, 100, -10, true, 5, 100},
    };
    for (const Case& c : cases) {
        RunFixture f;
        f.subplot.scale_options = c.scale_options;
        f.subplot.map[kMapYOffset] = c.y_offset;
        f.subplot.map[kMapYFactor] = c.y_factor;
        f.subplot.polar = c.polar ? 1 : 0;
        f.draw(draw_curve_element,
               curve_element(plain_style('_', 'o', kStyleStems), {1, kNaN, 3}, {1, 5, 2}));
        const double y1 = c.y_offset + c.y_factor * (c.scale_options ? 0 : 1);
        const double y3 = c.y_offset + c.y_factor * (c.scale_options ? std::log(2.0) : 2);
        auto base = [&](double x) { return std::isnan(c.base_x) ? x : c.base_x; };
        expect_shapes(f.recording.calls,
                      {polyline({{base(15), c.base_y}, {15, y1}}), polyline({{15, y1}}),
                       marker(15, y1, 4), polyline({{base(35), c.base_y}, {35, y3}}),
                       polyline({{35, y3}}), marker(35, y3, 4)});
        const std::vector<DrawCall>& calls = f.recording.calls;
        for (size_t i : {0u, 3u}) {
            EXPECT_EQ(calls[i].style.line_kind, '_');
            EXPECT_EQ(calls[i].style.marker, 0);
        }
        for (size_t i : {1u, 4u})
            EXPECT_EQ(calls[i].style.line_kind, 0);
    }
}

// Arrow heads: at the start with point 0 as the tip and point 1 as the tail, at the end with the
// last point as the tip; both points must be usable, and a one-point curve has no head.
TEST(Curves, ArrowHeadsAtTheEndsOfTheCurve) {
    struct Case {
        uint8_t flags;
        std::vector<double> ys;
        size_t curve_calls;  // the polylines of the curve's runs
        std::vector<std::array<double, 4>> heads;  // tip x, y, tail x, y
    };
    const Case cases[] = {
        {kStyleArrowEnd, {1, 2, 4}, 1, {{25, 60, 15, 80}}},
        {kStyleArrowStart, {1, 2, 4}, 1, {{5, 90, 15, 80}}},
        {kStyleArrowStart | kStyleArrowEnd, {1, 2, 4}, 1, {{5, 90, 15, 80}, {25, 60, 15, 80}}},
        {kStyleArrowStart | kStyleArrowEnd, {1, kNaN, 4}, 2, {}},
        {kStyleArrowStart | kStyleArrowEnd, {1}, 1, {}},
    };
    for (const Case& c : cases) {
        RunFixture f;
        std::vector<double> xs = {0, 1, 2};
        xs.resize(c.ys.size());
        const PlotStyle style = plain_style('_', 0, c.flags);
        f.draw(draw_curve_element, curve_element(style, xs, c.ys));

        // The curve's own polylines first, then the heads as render_arrow_head draws them.
        Recording heads;
        for (const auto& h : c.heads)
            render_arrow_head(h[0], h[1], h[2], h[3], style, f.driver, &heads);
        ASSERT_EQ(f.recording.calls.size(), c.curve_calls + heads.calls.size());
        expect_shapes(std::vector<DrawCall>(f.recording.calls.begin() + long(c.curve_calls),
                                            f.recording.calls.end()),
                      heads.calls);
    }
}

// A curve needs 3n doubles of scratch; layout-only runs and drivers without draw_polyline draw
// nothing.
TEST(Curves, NothingWithoutScratchPolylineOrDrawing) {
    const std::vector<double> e = curve_element(plain_style('_', 'o'), {0, 1}, {1, 2});
    {
        RunFixture f;
        f.scratch.resize(5);
        f.draw(draw_curve_element, e);
        EXPECT_TRUE(f.recording.calls.empty());
        f.scratch.resize(6);
        f.draw(draw_curve_element, e);
        EXPECT_EQ(f.recording.calls.size(), 3u);
    }
    {
        RunFixture f;
        f.driver.draw_polyline = nullptr;
        f.draw(draw_curve_element, e);
        EXPECT_TRUE(f.recording.calls.empty());
    }
    {
        RunFixture f;
        std::vector<double> list = e;
        RenderRunState run = f.state(list);
        run.layout_only = true;
        ElementView view;
        ASSERT_TRUE(view.open(list.data(), run.length, 0));
        draw_curve_element(run, view);
        EXPECT_TRUE(f.recording.calls.empty());
    }
}

}  // namespace
}  // namespace mervato
