// The renderer allocates nothing: this program counts every call of the global operator new
// while the curve figures of the benchmarks are rendered subplot by subplot and painted whole
// through the recording driver's null sink.
#include <gtest/gtest.h>

#include "common/allocation_counter.h"
#include "render/decorations.h"
#include "render/render.h"
#include "render/support/curve_figures.h"
#include "render/support/render_subplot.h"

namespace mervato {
namespace {

using testing::allocations;

TEST(NoAllocation, RenderingCurveFigures) {
    struct Case {
        const char* body;
        int32_t rows, columns;
    };
    const Case cases[] = {{testing::kSineBody, 1, 1}, {testing::kShortCurvesBody, 2, 2}};
    for (const Case& c : cases) {
        testing::CurveFigure figure(c.body, 800, 600, c.rows, c.columns);
        ASSERT_EQ(figure.status, 0);
        testing::NullSink null;
        testing::Recording& sink = null.recording;
        mv_set_graphics_driver(figure.ctx(), &null.driver);
        mv_set_graphics_user(figure.ctx(), &sink);

        const long before = allocations.load();
        int32_t position = 0;
        int runs = 0;
        while (render_subplot_at(figure.ctx(), figure.instance, &position, 0, &null.driver, &sink))
            ++runs;
        mv_draw(figure.ctx(), figure.instance);
        EXPECT_EQ(allocations.load() - before, 0);
        EXPECT_EQ(runs, c.rows * c.columns);
        EXPECT_GT(sink.call_count, 0);
        EXPECT_EQ(sink.open_clips, 0);
        mv_set_graphics_driver(figure.ctx(), nullptr);
    }
}

TEST(NoAllocation, DecorationAndRootRegionImage) {
    Subplot s = testing::render_subplot(0, 400, 0, 300, kPlotOptionsReset | kPlotXGrid | kPlotYGrid);
    scale_fit_limits(&s, false, 0);
    testing::NullSink null;
    PlotStyle style;
    init_plot_style(&style);
    const double coefficients[] = {1, 0.5, 0.25, 1};
    const double weights[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<double> scratch(1024);

    const long before = allocations.load();
    draw_grid_2d(&s, &style, &null.driver, &null.recording);
    draw_axes_2d(&s, &style, &null.driver, &null.recording);
    draw_zgrid(&s, 10, 10, &style, true, &null.driver, &null.recording);
    draw_ngrid(&s, &style, true, &null.driver, &null.recording);
    draw_root_region_image(coefficients, weights, 3, 0, nullptr, nullptr, scratch.data(),
                           static_cast<int32_t>(scratch.size()), &s, &null.driver,
                           &null.recording);
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_GT(null.recording.call_count, 100);
}

}  // namespace
}  // namespace mervato
