// The renderer allocates nothing: this program counts every call of the global operator new
// while the curve figures of the benchmarks are rendered subplot by subplot and painted whole
// through the recording driver's null sink, while a control panel is laid out and drawn, while
// a figure is pressed, dragged, released and hovered, while a slider of a panel is dragged,
// while a subplot is zoomed, a camera turned and a grid cell moved, while a subplot is decorated
// (in 2-D and with the 3-D box) and a root-region image drawn, while a formula and images under a
// colour map are drawn, while the depth sorter orders and splits primitives in its caller's
// buffer, and while a lit surface is sorted and drawn in 3-D.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/allocation_counter.h"
#include "render/decorations.h"
#include "render/figure_interaction.h"
#include "render/render.h"
#include "render/support/control_elements.h"
#include "render/support/curve_figures.h"
#include "render/support/display_list_builder.h"
#include "render/support/polygon_sets.h"
#include "render/support/render_subplot.h"
#include "mv/mv_errors.h"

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

TEST(NoAllocation, LayingOutAndDrawingAControlPanel) {
    testing::CurveFigure figure(testing::kPanelBody, 400, 300);
    ASSERT_EQ(figure.status, 0);
    testing::NullSink null;
    const long before = allocations.load();
    for (const int option : {int(kRenderLayoutOnly), 0}) {
        int32_t position = 0;
        render_subplot_at(figure.ctx(), figure.instance, &position, option, &null.driver,
                          &null.recording);
    }
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_GT(null.recording.call_count, 0);
}

// A clock and a status line that record nothing, as a host's do.
double still_clock(void*, int, int) {
    return 0;
}
double g_slots[8];

// Opens and initialises the application with the null sink as its driver, no status line and
// the still clock; the instance, or -1 when it cannot be opened.
int32_t open_quietly(testing::MVTestHost& host, const std::string& text, testing::NullSink& null) {
    int32_t instance = -1;
    if (mv_open_file(host.holder(), &instance, nullptr, "f.mv", 4, nullptr, text.data(),
                     static_cast<int32_t>(text.size()), false, nullptr, nullptr, nullptr) != 0 ||
        mv_init_instance(host.holder(), instance) != 0) {
        return -1;
    }
    mv_set_graphics_driver(host.ctx(), &null.driver);
    mv_set_graphics_user(host.ctx(), &null.recording);
    mv_set_status_callback(host.ctx(), nullptr, nullptr);
    mv_set_clock_callback(host.ctx(), &still_clock, g_slots, sizeof(double));
    return instance;
}

// Opens the application quietly and draws it at 400 x 300; the instance, or -1 when it cannot
// be opened or redrawn.
int32_t open_drawn(testing::MVTestHost& host, const std::string& text, testing::NullSink& null) {
    const int32_t instance = open_quietly(host, text, null);
    if (instance < 0) return -1;
    mv_resize(host.holder(), instance, 0, 400, 0, 300);
    if (mv_redraw(host.holder(), instance) != 0) return -1;
    mv_draw(host.ctx(), instance);
    return instance;
}

TEST(NoAllocation, MouseEvents) {
    testing::MVTestHost host{size_t{16} << 20, size_t{64} << 20};
    const std::string text =
        "variables x y n\ninit (x, y, n) = deal(1, 1, 0)\nfigure \"F\"\ndraw d(x, y)\n"
        "mousedown (n) = deal(n + 1)\nmousedrag (x, y) = deal(_x1, _y1)\n"
        "mouseup (n) = deal(n + 1)\nmouseover (_msg) = deal('over')\n"
        "functions {@\nfunction d(x, y)\n  scale([0 10 0 10]);\n  plot(x, y, 'o', 1);\n@}\n";
    testing::NullSink null;
    const int32_t instance = open_drawn(host, text, null);
    ASSERT_GE(instance, 0);
    const Subplot& s = mv_find_instance(host.ctx(), instance)->subplots[0];
    const auto px = [&](double x) { return s.map[kMapXOffset] + s.map[kMapXFactor] * x; };
    const auto py = [&](double y) { return s.map[kMapYOffset] + s.map[kMapYFactor] * y; };
    const double x0 = px(1), y0 = py(1), x1 = px(3), y1 = py(4);

    const long before = allocations.load();
    const int pressed = figure_mouse_down(host.holder(), instance, x0, y0, false);
    const int dragged = figure_mouse_drag(host.holder(), instance, x1, y1, false);
    const int released = figure_mouse_up(host.holder(), instance, false);
    const int hovered = figure_mouse_over(host.holder(), instance, x1, y1, false);
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(pressed, kStatusRepaint);
    EXPECT_EQ(dragged, kStatusRepaint);
    EXPECT_EQ(released, kStatusRepaint);
    EXPECT_EQ(hovered, 0);
    EXPECT_EQ(host.ctx()->event.id, 1) << "the hover finds the point where the drag left it";
    mv_set_graphics_driver(host.ctx(), nullptr);
}

TEST(NoAllocation, ZoomCameraAndGridMove) {
    testing::MVTestHost host{size_t{16} << 20, size_t{64} << 20};
    const std::string text =
        "variables x\ninit (x) = deal(1)\nfigure \"F\"\ndraw d(x)\nfigure \"G\"\ndraw g()\n"
        "functions {@\nfunction d(x)\n  plot([0 10], [0 10 * x]);\n"
        "function g()\n  plot3([0 1 1], [0 0 1], [0 1 1]);\n@}\n";
    testing::NullSink null;
    const int32_t instance = open_quietly(host, text, null);
    ASSERT_GE(instance, 0);
    instance_set_subplot_grid(host.ctx(), instance, 1, 2);
    const int32_t shown = subplot_figure_index(host.ctx(), instance, 0, 0);
    ASSERT_GE(shown, 0);
    // The second figure follows the first in the file.
    const int32_t* words = mv_record_words(host.ctx());
    int32_t header = 0;
    ASSERT_EQ(mv_first_record(host.ctx(), instance, &header), 0);
    int32_t second = shown + words[header + shown + 1];
    while (words[header + second] != kRecordFigure) second += words[header + second + 1];
    ASSERT_EQ(subplot_assign_figure(host.ctx(), instance, 0, 1, second, true), 0);
    mv_resize(host.holder(), instance, 0, 800, 0, 300);
    ASSERT_EQ(mv_redraw(host.holder(), instance), 0);
    mv_draw(host.ctx(), instance);
    MVEngineContext** h = host.holder();

    const long before = allocations.load();
    set_interaction_mode(h, kModeZoom);
    const int zoom_press = figure_mouse_down(h, instance, 100, 100, false);
    figure_mouse_drag(h, instance, 200, 200, false);
    const int zoomed = figure_mouse_up(h, instance, false);
    set_interaction_mode(h, kModeDrag);
    const int camera_press = figure_mouse_down(h, instance, 600, 150, false);
    const int turned = figure_mouse_drag(h, instance, 650, 160, false);
    figure_mouse_up(h, instance, false);
    set_interaction_mode(h, kModeSelect);
    const int select_press = figure_mouse_down(h, instance, 100, 150, false);
    const int moved = figure_mouse_drag(h, instance, 600, 150, false);
    figure_mouse_up(h, instance, false);
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(zoom_press, 0);
    EXPECT_EQ(zoomed, kStatusRepaint);
    EXPECT_EQ(camera_press, 0);
    EXPECT_EQ(turned, kStatusRepaint);
    EXPECT_EQ(select_press, 0);
    EXPECT_EQ(moved, kStatusRepaint);
    EXPECT_EQ(subplot_figure_index(host.ctx(), instance, 0, 1), shown) << "the cells exchanged";
    mv_set_graphics_driver(host.ctx(), nullptr);
}

// A slider of a panel pressed, dragged and released: the press and every drag step lay the
// redrawn panel out again before they hit it.
TEST(NoAllocation, ControlDrag) {
    testing::MVTestHost host{size_t{16} << 20, size_t{64} << 20};
    const std::string text =
        "variables g\ninit (g) = deal(2)\nfigure \"F\"\ndraw d(g)\n"
        "mousedrag (g) = deal(_x1)\n"
        "functions {@\nfunction d(g)\n  button('x\\ny', [1; 0], 'c');\n"
        "  slider('Gain', g, [0 10], id=4);\n  popupmenu('Mode', {'a', 'b'}, 1);\n@}\n";
    testing::NullSink null;
    const int32_t instance = open_drawn(host, text, null);
    ASSERT_GE(instance, 0);

    // Four rows of 14 around y 150: the slider's is the third.
    const double row = 150 + 7;
    const long before = allocations.load();
    const int pressed = figure_mouse_down(host.holder(), instance, 300, row, false);
    const int dragged = figure_mouse_drag(host.holder(), instance, 380, row, false);
    const int released = figure_mouse_up(host.holder(), instance, false);
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(pressed, kStatusRepaint);
    EXPECT_EQ(dragged, kStatusRepaint);
    EXPECT_EQ(released, kStatusRepaint);
    EXPECT_EQ(host.ctx()->event.valid, 0) << "the release clears the event";
    EXPECT_EQ(mv_find_instance(host.ctx(), instance)->subplots[0].active_control.id, 4);
    mv_set_graphics_driver(host.ctx(), nullptr);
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

    // The 3-D box with grids, ticks and labels, orthographic and in perspective.
    Subplot box;
    std::memset(&box, 0, sizeof box);
    scale_init_3d(&box);
    scale_set_3d(&box, true);
    const double range[2] = {0, 10};
    scale_extend_limits_by_data(&box, range, range, range, 2);
    box.plot_options = kPlotOptionsReset | kPlotXGrid | kPlotYGrid | kPlotZGrid;
    std::memcpy(box.labels[0], "x title", 7);
    const long box_before = allocations.load();
    const long box_calls = null.recording.call_count;
    for (bool perspective : {false, true}) {
        camera_set_orthographic(&box, !perspective);
        draw_box_3d(&box, &style, &style, &style, &null.driver, &null.recording);
        draw_box_labels_3d(&box, &style, &style, &null.driver, &null.recording);
    }
    EXPECT_EQ(allocations.load() - box_before, 0);
    EXPECT_GT(null.recording.call_count - box_calls, 100);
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

// Counts the emitted primitives of a sorter's flush.
void count_emitted(void* user, int32_t, int32_t, int32_t, float, float, float) {
    ++*static_cast<int*>(user);
}
void count_emitted(void* user, int32_t, int32_t, int32_t, const float*, const float*,
                   const float*, const int32_t*) {
    ++*static_cast<int*>(user);
}
void count_emitted(void* user, int32_t, int32_t, int32_t, const float*, const float*,
                   const float*, const int32_t*, bool) {
    ++*static_cast<int*>(user);
}

TEST(NoAllocation, SortingAndSplittingDepthPrimitives) {
    std::vector<double> buffer(6 + 12 * 64);
    const long before = allocations.load();
    DepthSorter* sorter = depth_sorter_init(buffer.data(), int64_t{8} * 774, true);
    // Two triangles crossing each other, a segment piercing both and a point.
    depth_sorter_add_triangle(sorter, 0, -1, 0, 10, 10, -40, 90, 10, -40, 50, 90, 40, true, true,
                              7);
    depth_sorter_add_triangle(sorter, 1, -1, 0, 10, 90, -40, 90, 90, -40, 50, 10, 40, true, true,
                              7);
    depth_sorter_add_segment(sorter, 2, -1, 0, 40, 30, -60, 60, 60, 60);
    depth_sorter_add_point(sorter, 3, -1, 0, 50, 50, 0);
    int emitted = 0;
    depth_sorter_flush(sorter, count_emitted, count_emitted, count_emitted, &emitted);
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_GT(emitted, 4);
}

// A lit surface in a 3-D subplot: its faces projected, triangulated, sorted, shaded and coloured
// through the colour map, with a 3-D text among them.
TEST(NoAllocation, RenderingALitSurface) {
    constexpr int kSide = 20;
    testing::DisplayListBuilder b;
    b.marker(0);
    b.element(kElementColourMap, {2, 0, 1, 0, 1, 1, 0});
    b.element(kElementMaterial, {0.3, 0.7});
    b.raw(testing::surface_element(kSide, 0x04 | 0x02 | 0x100));
    std::vector<double> text = {0.5, 1, 9, 0, 5};
    testing::DisplayListBuilder::append_text(text, "label");
    b.element(kElementText3D, text);
    b.element(kElementLights, {0.6, 0, 0.8, 1, 1, 1});
    testing::ExactList list = b.exact();
    Subplot subplot;
    std::memset(&subplot, 0, sizeof subplot);
    scale_init_3d(&subplot);
    scale_set_3d(&subplot, true);
    scale_set_frame(&subplot, 0, 800, 0, 600);
    const double xs[2] = {0, 1}, ys[2] = {0, 2}, zs[2] = {0, 10};
    scale_extend_limits_by_data(&subplot, xs, ys, zs, 2);
    scale_fit_limits(&subplot, false, 0);
    scale_invalidate_frame(&subplot);
    std::vector<double> scratch(1 << 16);
    testing::NullSink null;

    const long before = allocations.load();
    int32_t position = 0;
    render_display_run(list.data(), list.length, scratch.data(), int32_t(scratch.size()), &subplot,
                       &position, nullptr, nullptr, nullptr, nullptr, nullptr,
                       TextFieldState{-1, {0, 0, 0}}, false, &null.driver, &null.recording);
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_GT(null.recording.call_count, 2 * (kSide - 1) * (kSide - 1));
    EXPECT_EQ(null.recording.open_clips, 0);
}

}  // namespace
}  // namespace mervato
