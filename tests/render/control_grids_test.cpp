// The control-design grids through the recording driver: the grid level decides what a kind-49
// or kind-50 element draws, the z-plane curves' points and buffering, the s-plane circles' reach,
// the Hall chart's size test and the Nichols chart's periodic copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "mv/mv.h"
#include "render/decorations.h"
#include "render/element_procedures.h"
#include "run_fixture.h"

namespace mervato {
namespace {

using testing::DrawCall;
using testing::Recording;

// The frame (0, 400) x (0, 300), y down, showing x0..x1 by y0..y1.
Subplot showing(double x0, double x1, double y0, double y1) {
    Subplot s = testing::linear_subplot();
    const double frame[4] = {0, 400, 0, 300};
    std::memcpy(s.inner, frame, sizeof frame);
    std::memcpy(s.outer, frame, sizeof frame);
    s.map[kMapXFactor] = 400 / (x1 - x0);
    s.map[kMapXOffset] = -x0 * s.map[kMapXFactor];
    s.map[kMapYFactor] = -300 / (y1 - y0);
    s.map[kMapYOffset] = 300 - y0 * s.map[kMapYFactor];
    s.minimum[kAxisX] = x0;
    s.maximum[kAxisX] = x1;
    s.minimum[kAxisY] = y0;
    s.maximum[kAxisY] = y1;
    return s;
}

// A polyline's points back in data units.
std::vector<std::pair<double, double>> data_points(const Subplot& s, const DrawCall& c) {
    std::vector<std::pair<double, double>> out;
    for (const auto& [px, py] : c.points) {
        out.emplace_back((px - s.map[kMapXOffset]) / s.map[kMapXFactor],
                         (py - s.map[kMapYOffset]) / s.map[kMapYFactor]);
    }
    return out;
}

struct Grid {
    GraphicsDriver driver = testing::recording_driver();
    Recording recording;
    PlotStyle style{};
    Grid() { init_plot_style(&style); }
    int markers() const {
        int n = 0;
        for (const DrawCall& c : recording.calls) n += c.marker;
        return n;
    }
    int polylines() const { return static_cast<int>(recording.calls.size()) - markers(); }
};

TEST(ControlGrids, GridLevelChoosesWhatAnElementDraws) {
    struct Case {
        int kind;
        uint32_t level;
        int markers, polylines;
    };
    // zgrid: the unit circle, then 9 damping curves (1/10 .. 9/10) and 10 frequency curves
    // (pi/10 .. pi), each with its mirror; the damping curves come in pieces of 16 points.
    const Case cases[] = {
        {49, 0, 0, 0},
        {49, 0x2000, 1, 0},
        {50, 0, 0, 0},
        {50, 0x2000, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SCOPED_TRACE(c.level);
        testing::RunFixture f;
        f.subplot = showing(-1.5, 1.5, -1.5, 1.5);
        f.subplot.plot_options = (f.subplot.plot_options & ~kPlotGridLevel) | c.level;
        PlotStyle line;
        init_plot_style(&line);
        f.draw(draw_grid_element, testing::styled_element(c.kind, line, true, {}));
        int markers = 0;
        for (const DrawCall& call : f.recording.calls) markers += call.marker;
        EXPECT_EQ(markers, c.markers);
        EXPECT_EQ(static_cast<int>(f.recording.calls.size()) - markers, c.polylines);
    }

    Grid full;
    Subplot s = showing(-1.5, 1.5, -1.5, 1.5);
    draw_zgrid(&s, 10, 10, &full.style, true, &full.driver, &full.recording);
    EXPECT_EQ(full.markers(), 1);
    Grid damping, frequency;
    for (int k = 1; k <= 9; ++k)
        draw_z_damping_curve(&s, k / 10.0, &damping.style, &damping.driver, &damping.recording);
    for (int k = 1; k <= 10; ++k)
        draw_z_natural_frequency_curve(&s, k * std::numbers::pi / 10, &frequency.style,
                                       &frequency.driver, &frequency.recording);
    EXPECT_EQ(full.polylines(), damping.polylines() + frequency.polylines());
    EXPECT_EQ(frequency.polylines(), 20);
}

TEST(ControlGrids, ZPlaneCurves) {
    Subplot s = showing(-1.5, 1.5, -1.5, 1.5);
    // Damping 0: the unit circle's halves in pieces of at most 16 points, the last ending on
    // the negative real axis where the chord of its last step crosses it.
    Grid zero;
    draw_z_damping_curve(&s, 0, &zero.style, &zero.driver, &zero.recording);
    ASSERT_GE(zero.recording.calls.size(), 2u);
    ASSERT_EQ(zero.recording.calls.size() % 2, 0u);
    for (size_t k = 0; k < zero.recording.calls.size(); ++k) {
        const auto points = data_points(s, zero.recording.calls[k]);
        EXPECT_LE(points.size(), 16u);
        for (const auto& [x, y] : points) {
            EXPECT_NEAR(std::hypot(x, y), 1, y == 0 ? 1e-3 : 1e-9);
            EXPECT_TRUE(k % 2 == 0 ? y >= -1e-12 : y <= 1e-12);  // upper, then its mirror
        }
    }
    const auto last = data_points(s, zero.recording.calls[zero.recording.calls.size() - 2]);
    EXPECT_NEAR(last.back().first, -1, 1e-3);
    EXPECT_EQ(last.back().second, 0);

    Grid one;
    draw_z_damping_curve(&s, 1, &one.style, &one.driver, &one.recording);
    ASSERT_EQ(one.recording.calls.size(), 1u);
    const auto segment = data_points(s, one.recording.calls[0]);
    ASSERT_EQ(segment.size(), 2u);
    EXPECT_NEAR(segment[0].first, 0, 1e-12);
    EXPECT_NEAR(segment[1].first, 1, 1e-12);

    Grid outside;
    for (const double zeta : {-0.1, 1.1, std::nan("")})
        draw_z_damping_curve(&s, zeta, &outside.style, &outside.driver, &outside.recording);
    EXPECT_TRUE(outside.recording.calls.empty());

    Grid frequency;
    const double wn = 1.2;
    draw_z_natural_frequency_curve(&s, wn, &frequency.style, &frequency.driver,
                                   &frequency.recording);
    ASSERT_EQ(frequency.recording.calls.size(), 2u);
    const auto upper = data_points(s, frequency.recording.calls[0]);
    const auto lower = data_points(s, frequency.recording.calls[1]);
    ASSERT_EQ(upper.size(), 16u);
    EXPECT_NEAR(upper.front().first, std::cos(wn), 1e-12);
    EXPECT_NEAR(upper.front().second, std::sin(wn), 1e-12);
    EXPECT_NEAR(upper.back().first, std::exp(-wn), 1e-12);
    EXPECT_NEAR(upper.back().second, 0, 1e-12);
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(lower[i].second, -upper[i].second, 1e-12);
}

TEST(ControlGrids, SPlaneCirclesReachThePowerOfTenAboveTheLeftEnd) {
    struct Case {
        double x0;
        double first_radius;
    };
    for (const Case c : {Case{-25, std::numbers::pi}, Case{-35, 10 * std::numbers::pi}}) {
        SCOPED_TRACE(c.x0);
        Grid g;
        Subplot s = showing(c.x0, 5, -20, 20);
        draw_sgrid(&s, 10, 10, &g.style, true, &g.driver, &g.recording);
        std::vector<double> radii;
        for (const DrawCall& call : g.recording.calls)
            if (call.marker) radii.push_back(call.points[1].first / s.map[kMapXFactor]);
        ASSERT_EQ(radii.size(), 10u);
        for (int k = 0; k < 10; ++k) EXPECT_NEAR(radii[k], (k + 1) * c.first_radius, 1e-9);
        // The imaginary axis and nine damping lines through the origin.
        EXPECT_EQ(g.polylines(), 10);
    }
    Grid line;
    Subplot s = showing(-10, 2, -5, 5);
    draw_s_damping_line(&s, 0.6, &line.style, &line.driver, &line.recording);
    ASSERT_EQ(line.recording.calls.size(), 1u);
    const auto points = data_points(s, line.recording.calls[0]);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_NEAR(points[0].first, -10, 1e-12);
    EXPECT_NEAR(points[0].second, 10 * 0.8 / 0.6, 1e-9);
    EXPECT_NEAR(points[2].second, -10 * 0.8 / 0.6, 1e-9);
}

TEST(ControlGrids, HallChartSizesItsCircles) {
    // Stored limits whose ranges add up to 3: s = 0.3, so the magnitude pair of 5 and 1/5
    // (radius 0.208) is left out.
    Grid g;
    Subplot s = showing(-2, -0.5, -0.75, 0.75);
    draw_hgrid(&s, &g.style, true, &g.driver, &g.recording);
    EXPECT_EQ(g.markers(), 18);
    EXPECT_EQ(g.polylines(), 2);
    for (const DrawCall& call : g.recording.calls) {
        if (!call.marker) continue;
        EXPECT_GT(std::fabs(call.points[1].first / s.map[kMapXFactor] - 0.20833333333333334), 1e-9);
    }
    Grid basic;
    draw_hgrid(&s, &basic.style, false, &basic.driver, &basic.recording);
    EXPECT_EQ(basic.markers(), 1);
    EXPECT_EQ(basic.polylines(), 1);
}

TEST(ControlGrids, NicholsContoursRepeatEveryTwoPi) {
    // Visible phase -40 .. 0: copies k = 0 .. 4 (ceil(40 / 2 pi) = 7 limited to 4).
    Grid g;
    Subplot s = showing(-40, 0, 0.1, 2);
    draw_nichols_contour(&s, 2, &g.style, &g.driver, &g.recording);
    ASSERT_EQ(g.recording.calls.size(), 20u);  // two arcs and their mirrors, five times each
    const double period = 2 * std::numbers::pi * s.map[kMapXFactor];
    for (int copy = 1; copy < 5; ++copy) {
        const DrawCall& a = g.recording.calls[0];
        const DrawCall& b = g.recording.calls[copy];
        for (size_t i = 0; i < a.points.size(); ++i) {
            EXPECT_NEAR(b.points[i].first, a.points[i].first - copy * period, 1e-9);
            EXPECT_EQ(b.points[i].second, a.points[i].second);
        }
    }
    // Closed-loop magnitude 2 on its arcs: |G / (1 + G)| = 2 at every point.
    for (const DrawCall& c : g.recording.calls) {
        for (const auto& [phase, magnitude] : data_points(s, c)) {
            const double gr = magnitude * std::cos(phase), gi = magnitude * std::sin(phase);
            EXPECT_NEAR(std::hypot(gr, gi) / std::hypot(1 + gr, gi), 2, 1e-6);
        }
    }
    // M = 1: the open curve and its mirror, only when the visible top reaches 0.5.
    Grid open;
    draw_nichols_contour(&s, 1, &open.style, &open.driver, &open.recording);
    EXPECT_EQ(open.recording.calls.size(), 10u);
    Grid low;
    Subplot under = showing(-40, 0, 0.1, 0.4);
    draw_nichols_contour(&under, 1, &low.style, &low.driver, &low.recording);
    EXPECT_TRUE(low.recording.calls.empty());
    // The chart: five phase lines at -pi - 2 pi k, the unit magnitude, seven contours.
    Grid chart;
    draw_ngrid(&s, &chart.style, false, &chart.driver, &chart.recording);
    EXPECT_EQ(chart.recording.calls.size(), 6u);
}

}  // namespace
}  // namespace mervato
