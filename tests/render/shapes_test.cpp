// Straight lines, circles and ellipses, bars and polyline lists, each element run alone through
// its procedure on the linear test subplot (x' = 5 + 10 x, y' = 100 - 10 y, frame 0..100; the
// visible data are x -0.5 .. 9.5 and y 0 .. 10).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/numeric_constants.h"
#include "run_fixture.h"

namespace mervato {
namespace {

using testing::plain_style;
using testing::RunFixture;
using testing::styled_element;
using Points = std::vector<std::pair<double, double>>;

// The points of every polyline drawn, in order.
std::vector<Points> polylines(const testing::Recording& r) {
    std::vector<Points> out;
    for (const auto& call : r.calls) {
        EXPECT_FALSE(call.marker);
        out.push_back(call.points);
    }
    return out;
}

void expect_points(const std::vector<Points>& actual, const std::vector<Points>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].size(), expected[i].size()) << i;
        for (size_t k = 0; k < actual[i].size(); ++k) {
            EXPECT_NEAR(actual[i][k].first, expected[i][k].first, 1e-9) << i << "," << k;
            EXPECT_NEAR(actual[i][k].second, expected[i][k].second, 1e-9) << i << "," << k;
        }
    }
}

// a x + b y = c across the visible range of x (|b| > |a|) or y; filled, the polygon closes the
// half-plane along the frame side it faces; on a logarithmic axis a line reaching non-positive
// values is not drawn.
TEST(Lines, EquationAcrossTheVisibleRange) {
    struct Case {
        uint32_t scale_options;
        double a, b, c;
        uint8_t flags;
        std::vector<Points> expected;
    };
    const double log5 = 80 - 20 * std::log(5.0);
    const double log2 = 5 + 10 * std::log(2.0);
    const Case cases[] = {
        {0, 0, 1, 5, 0, {{{0, 50}, {100, 50}}}},
        {0, 0, 1, 5, kStyleFilled, {{{0, 50}, {100, 50}, {100, 100}, {0, 100}}}},
        {0, 0, -1, -5, kStyleFilled, {{{0, 50}, {100, 50}, {100, 0}, {0, 0}}}},
        {0, 1, 0, 2, 0, {{{25, 100}, {25, 0}}}},
        {0, 1, 0, 2, kStyleFilled, {{{25, 100}, {25, 0}, {0, 0}, {0, 100}}}},
        {0, -1, 0, -2, kStyleFilled, {{{25, 100}, {25, 0}, {100, 0}, {100, 100}}}},
        {0, 1, -1, 0, 0, {{{5, 100}, {105, 0}}}},  // |a| = |b|: along y
        {kScaleYLog, 0, 1, 5, 0, {{{0, log5}, {100, log5}}}},
        {kScaleYLog, 1, 2, 3, 0, {}},
        {kScaleXLog, 1, 0, 2, 0, {{{log2, 100}, {log2, 0}}}},
        {kScaleXDb, 1, 0.5, -1, 0, {}},
    };
    for (const Case& c : cases) {
        RunFixture f;
        f.subplot.scale_options = c.scale_options;
        if (c.scale_options & kScaleYLogBits) {
            f.subplot.map[kMapYOffset] = 80;
            f.subplot.map[kMapYFactor] = -20;
        }
        f.draw(draw_line_element,
               styled_element(5, plain_style('_', 0, c.flags), true, {c.a, c.b, c.c}));
        expect_points(polylines(f.recording), c.expected);
        for (const auto& call : f.recording.calls) {
            EXPECT_EQ(call.style.line_colour, 0xFF0000FFu);
            EXPECT_EQ(call.style.flags, c.flags);
        }
    }
}

// Circles (kind 6: n at word 8, one radius) and ellipses (kind 7: n at word 4, two radii from
// word 9) are markers of the projected centre with the radii's pixel lengths.
TEST(Circles, MarkersOfProjectedCentresAndRadii) {
    RunFixture f;
    f.draw(draw_circle_element,
           styled_element(6, plain_style('-', 0), true, {2, 2, 0, 3, 0, 1, 0.5}));
    std::vector<double> ellipse = styled_element(7, plain_style('-', 0), true, {0, 2, 3, 1, 2});
    ellipse[4] = 1;
    f.draw(draw_circle_element, ellipse);
    const auto& calls = f.recording.calls;
    ASSERT_EQ(calls.size(), 3u);
    const Points expected[3] = {{{25, 70}, {10, 10}}, {{5, 100}, {5, 5}}, {{25, 70}, {10, 20}}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(calls[i].marker);
        EXPECT_EQ(calls[i].points, expected[i]) << i;
        EXPECT_EQ(calls[i].style.line_kind, '-');
        EXPECT_EQ(calls[i].style.line_colour, 0xFF0000FFu);
    }
}

TEST(Circles, NothingOnLogarithmicAxesIn3DWithoutMarkersOrRoom) {
    const std::vector<double> circle =
        styled_element(6, plain_style('_', 0), true, {2, 2, 0, 3, 0, 1, 0.5});
    enum Change { kNone, kLogX, kLogY, kDbY, kThreeD, kNoMarker, kScratch7, kScratch8 };
    const std::pair<Change, size_t> cases[] = {{kNone, 2},    {kLogX, 0},     {kLogY, 0},
                                               {kDbY, 0},     {kThreeD, 0},   {kNoMarker, 0},
                                               {kScratch7, 0}, {kScratch8, 2}};
    for (const auto& [change, drawn] : cases) {
        RunFixture f;
        if (change == kLogX) f.subplot.scale_options = kScaleXLog;
        if (change == kLogY) f.subplot.scale_options = kScaleYLog;
        if (change == kDbY) f.subplot.scale_options = kScaleYDb;
        if (change == kThreeD) f.subplot.is_3d = 1;
        if (change == kNoMarker) f.driver.draw_marker = nullptr;
        if (change == kScratch7) f.scratch.resize(7);
        if (change == kScratch8) f.scratch.resize(8);
        f.draw(draw_circle_element, circle);
        EXPECT_EQ(f.recording.calls.size(), drawn) << change;
    }
}

// Bars: [flags, width, n, positions, ends, bases (flag 0x02)], each a closed rectangle; flag
// 0x01 lays them horizontally. Coordinates outside the frame move one frame size beyond its
// nearer side; a bar with a NaN corner is skipped.
TEST(Bars, RectanglesPulledToOneFrameBeyondTheEdge) {
    struct Case {
        std::vector<double> payload;
        std::vector<Points> expected;
    };
    const Case cases[] = {
        {{2, 1, 1, 2, 5, 1},
         {{{20, 90}, {30, 90}, {30, 50}, {20, 50}, {20, 90}}}},
        {{0, 1, 1, 2, 5},
         {{{20, 100}, {30, 100}, {30, 50}, {20, 50}, {20, 100}}}},
        {{3, 1, 1, 2, 5, 0},
         {{{5, 85}, {5, 75}, {55, 75}, {55, 85}, {5, 85}}}},
        {{0, 1, 1, -100, 5},
         {{{-100, 100}, {-100, 100}, {-100, 50}, {-100, 50}, {-100, 100}}}},
        {{0, 1, 1, 2, 1000},
         {{{20, 100}, {30, 100}, {30, -100}, {20, -100}, {20, 100}}}},
        {{0, 1, 2, 2, 3, kNaN, 5},
         {{{30, 100}, {40, 100}, {40, 50}, {30, 50}, {30, 100}}}},
        {{0, kNaN, 1, 2, 5}, {}},
    };
    for (const Case& c : cases) {
        RunFixture f;
        f.draw(draw_bar_element, styled_element(8, plain_style('_', 0), true, c.payload));
        expect_points(polylines(f.recording), c.expected);
    }
}

// Polyline lists: groups [m, m x, m y] until a negative count or the element's end. A group that
// runs past the element, or a count that is not a whole number, skips the whole element; a group
// that does not fit in the scratch ends the drawing.
TEST(PolylineLists, GroupsUntilANegativeCount) {
    struct Case {
        std::vector<double> payload;
        size_t scratch;
        std::vector<Points> expected;
    };
    const Points first = {{5, 100}, {15, 90}};
    const Points second = {{25, 80}, {35, 70}, {45, 60}};
    const Case cases[] = {
        {{2, 0, 1, 0, 1, 3, 2, 3, 4, 2, 3, 4, -1, 2, 0, 1, 0, 1}, 64, {first, second}},
        {{2, 0, 1, 0, 1, 3, 2, 3, 4, 2, 3, 4}, 64, {first, second}},
        {{2, 0, 1, 0, 1, 3, 2, 3, 4, 2, 3, 4, -1}, 5, {first}},
        {{2, 0, 1, 0, 1, 3, 2, 3, 4, 2, 3}, 64, {}},
        {{2, 0, 1, 0, 1, 2.5, 2, 3, 4, 2, 3}, 64, {}},
        {{2, 0, 1, 0, 1, kNaN, -1}, 64, {}},
        {{-1, 2, 0, 1, 0, 1}, 64, {}},
        {{0, 2, 0, 1, 0, 1, -1}, 64, {first}},  // an empty group draws nothing
    };
    for (const Case& c : cases) {
        RunFixture f;
        f.scratch.resize(c.scratch);
        f.draw(draw_polyline_list_element, styled_element(9, plain_style(':', 0), true, c.payload));
        expect_points(polylines(f.recording), c.expected);
        for (const auto& call : f.recording.calls)
            EXPECT_EQ(call.style.line_kind, ':');
    }
}

}  // namespace
}  // namespace mervato
