// The renderer allocates nothing: this program counts every call of the global operator new
// while the curve figures of the benchmarks are rendered subplot by subplot and painted whole
// through the recording driver's null sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/allocation_counter.h"
#include "render/render.h"
#include "render/support/curve_figures.h"
#include "render/support/display_list_builder.h"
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

// A formula and a text through the application's draw, and a 16-bit image under a colour map
// in each mode through one run of a hand-made list.
TEST(NoAllocation, RenderingAFormulaAndAnImage) {
    testing::CurveFigure figure(
        "plot(1:4, 1:4);\n  text(2, 3, 'label', Size=14);\n"
        "  math(3, 2, '<math><mfrac><mi>a</mi><msqrt><mn>2</mn></msqrt></mfrac><mo>+</mo>"
        "<msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup><mfenced><mi>b</mi></mfenced></math>');",
        800, 600);
    ASSERT_EQ(figure.status, 0);
    testing::NullSink null;
    testing::Recording& sink = null.recording;

    std::vector<double> samples;
    testing::DisplayListBuilder::append_text(samples, std::string(2 * 64 * 48, '\x5a'));
    testing::DisplayListBuilder b;
    b.marker(0);
    for (int mode = 0; mode < 4; ++mode) {
        std::vector<double> payload = {double(mode << 2), 48, 64, 1, 1, 8, 8};
        payload.insert(payload.end(), samples.begin(), samples.end());
        b.element(kElementImage16, payload);
    }
    b.element(kElementColourMap, {2, 0, 1, 0, 1, 0, 1});
    testing::ExactList list = b.exact();
    Subplot subplot = testing::render_subplot(0, 800, 0, 600);
    std::vector<double> scratch(1 << 16);

    const long before = allocations.load();
    int32_t position = 0;
    EXPECT_TRUE(render_subplot_at(figure.ctx(), figure.instance, &position, 0, &null.driver,
                                  &sink));
    EXPECT_EQ(allocations.load() - before, 0);
    const long drawn = sink.call_count;
    position = 0;
    render_display_run(list.data(), list.length, scratch.data(), int32_t(scratch.size()),
                       &subplot, &position, nullptr, nullptr, nullptr, nullptr, nullptr,
                       TextFieldState{-1, {0, 0, 0}}, false, &null.driver, &sink);
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_GT(drawn, 20);
    EXPECT_GT(sink.call_count - drawn, 4 * 48);
    EXPECT_EQ(sink.open_clips, 0);
}

}  // namespace
}  // namespace mervato
