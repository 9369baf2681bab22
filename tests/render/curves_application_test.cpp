// Curves drawn end to end: an application's draw handler plots, the engine paints the instance
// through the recording driver, and the curves reach the driver at their projected points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv/mv.h"
#include "render/support/curve_figures.h"
#include "render/support/render_subplot.h"
#include "render/support/recording_driver.h"

namespace mervato {
namespace {

using Points = std::vector<std::pair<double, double>>;

// Inside the clip of the subplot's frame: the red line through the three projected points, then
// the blue curve's polyline without line and a marker at each point.
TEST(CurvesPainted, PlotLineThenMarkers) {
    testing::CurveFigure figure(
        "plot([1 2 3], [1 4 9], 'r');\n  plot([1 2 3], [1 4 9], 'bo');", 400, 300);
    ASSERT_EQ(figure.status, 0);
    figure.record()->subplots[0].plot_options = testing::kPlotOptionsNoAxes;
    GraphicsDriver driver = testing::recording_driver();
    testing::Recording painting;
    mv_set_graphics_driver(figure.ctx(), &driver);
    mv_set_graphics_user(figure.ctx(), &painting);
    mv_draw(figure.ctx(), figure.instance);
    mv_set_graphics_driver(figure.ctx(), nullptr);

    const Subplot& s = figure.record()->subplots[0];
    Points points;
    for (double x : {1.0, 2.0, 3.0}) {
        points.emplace_back(s.map[kMapXOffset] + s.map[kMapXFactor] * x,
                            s.map[kMapYOffset] + s.map[kMapYFactor] * x * x);
    }
    const auto& calls = painting.calls;
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_FALSE(calls[0].marker);
    EXPECT_EQ(calls[0].points, points);
    EXPECT_EQ(calls[0].style.line_colour, 0xFF0000FFu);
    EXPECT_EQ(calls[0].style.line_kind, '_');
    EXPECT_EQ(calls[1].points, points);
    EXPECT_EQ(calls[1].style.line_kind, 0);
    EXPECT_EQ(calls[1].style.marker, 'o');
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(calls[2 + i].marker);
        EXPECT_EQ(calls[2 + i].points[0], points[i]);
        EXPECT_EQ(calls[2 + i].style.line_colour, 0xFFFF0000u);
    }

    // The curves are drawn between the push and the pop of the frame's clip.
    const std::vector<std::string>& lines = painting.lines;
    const std::string frame_clip = "push_clip(" + testing::format_number(s.inner[0]) + ", " +
                                   testing::format_number(s.inner[1]) + ", " +
                                   testing::format_number(s.inner[2]) + ", " +
                                   testing::format_number(s.inner[3]) + ")";
    size_t clip = lines.size(), first = lines.size(), pop = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == frame_clip && clip == lines.size()) clip = i;
        if (lines[i].rfind("draw_polyline(3", 0) == 0 && first == lines.size()) first = i;
        if (lines[i] == "pop_clip()" && clip < i && pop == lines.size()) pop = i;
    }
    EXPECT_LT(clip, first);
    EXPECT_LT(first, pop);
    EXPECT_EQ(painting.open_clips, 0);
}

}  // namespace
}  // namespace mervato
