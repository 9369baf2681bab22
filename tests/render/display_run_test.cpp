// The display-list renderer's run: frame layout, the framing calls around the elements, the
// title, the walk from marker to marker and what it does with malformed elements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/numeric_constants.h"
#include "mv/mv.h"
#include "render/render.h"
#include "render/support/display_list_builder.h"
#include "render/support/recording_driver.h"
#include "render/support/render_subplot.h"

namespace mervato {
namespace {

using testing::DisplayListBuilder;
using testing::ExactList;
using testing::Recording;

struct RunResult {
    bool more = false;
    int32_t pos = 0;
};

RunResult render(ExactList& list, Subplot& s, const GraphicsDriver* driver, Recording* r,
           bool layout_only = false, int32_t pos = 0) {
    std::vector<double> scratch(1024);
    RunResult run;
    run.pos = pos;
    run.more = render_display_run(list.data(), list.length, scratch.data(), int32_t(scratch.size()),
                                  &s, &run.pos, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  TextFieldState{-1, {0, 0, 0}}, layout_only, driver, r);
    return run;
}

int polylines(const Recording& r) {
    int n = 0;
    for (const std::string& line : r.lines) n += line.rfind("draw_polyline", 0) == 0 ? 1 : 0;
    return n;
}

ExactList marker_only() {
    return DisplayListBuilder().marker(0).exact();
}

TEST(DisplayRun, LaysOutAStaleFrameFromTheDriverOrFixedCells) {
    struct Case {
        const char* name;
        double top, bottom;
        int driver;  // 0 none, 1 without measure_text, 2 full
        double cell_width, cell_height;
        double inner[4];
    };
    const Case cases[] = {
        {"measured", 0, 300, 2, 7, 12, {35, 396.5, 24, 276}},
        {"fixed cell, driver margins", 0, 300, 1, 10, 12, {50, 395, 24, 276}},
        {"no driver", 0, 300, 0, 10, 12, {50, 395, 18, 282}},
        {"y growing upward", 300, 0, 2, 7, -12, {35, 396.5, 276, 24}},
    };
    for (const Case& c : cases) {
        Subplot s = testing::render_subplot(0, 400, c.top, c.bottom);
        GraphicsDriver driver = testing::recording_driver();
        if (c.driver == 1) driver.measure_text = nullptr;
        Recording r;
        ExactList list = marker_only();
        render(list, s, c.driver == 0 ? nullptr : &driver, &r);
        EXPECT_EQ(s.char_width, c.cell_width) << c.name;
        EXPECT_EQ(s.char_height, c.cell_height) << c.name;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.inner[i], c.inner[i]) << c.name << " " << i;
        EXPECT_TRUE(scale_frame_valid(&s)) << c.name;
    }
}

TEST(DisplayRun, AYTitleThatDoesNotFitBesideTheFrameWidensTheLeftMargin) {
    // Text cells of 7 px: a title needs its width and one cell (half beside the frame, half
    // before the subplot's edge), "amplitude" ten cells against the driver's five.
    struct Case {
        const char* name;
        const char* y_title;
        const char* second_title;  // with a second y axis, whose margin is the left one
        bool is_3d, polar;
        double left, right;  // the inner frame's left and right edges
    };
    const Case cases[] = {
        {"no title", "", nullptr, false, false, 35, 396.5},
        {"a title that fits", "gain", nullptr, false, false, 35, 396.5},
        {"a title that does not fit", "amplitude", nullptr, false, false, 70, 396.5},
        {"the wider of two titles", "amplitude", "twelve chars", false, false, 91, 309},
        {"a 3-D subplot", "amplitude", nullptr, true, false, 35, 396.5},
        {"a polar subplot", "amplitude", nullptr, false, true, 35, 396.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Subplot s = testing::render_subplot(0, 400, 0, 300);
        std::strcpy(s.labels[1], c.y_title);
        if (c.second_title != nullptr) {
            s.has_second_y = 1;
            std::strcpy(s.labels[2], c.second_title);
        }
        scale_set_3d(&s, c.is_3d);
        s.polar = c.polar;
        GraphicsDriver driver = testing::recording_driver();
        Recording r;
        ExactList list = marker_only();
        render(list, s, &driver, &r);
        EXPECT_EQ(s.inner[0], c.left);
        EXPECT_EQ(s.inner[1], c.right);
    }

    // A valid frame is laid out again when a new title needs other room, and only then.
    Subplot s = testing::render_subplot(0, 400, 0, 300);
    GraphicsDriver driver = testing::recording_driver();
    ExactList list = marker_only();
    const struct {
        const char* y_title;
        bool laid_out;  // the character cell is measured before the frame's clip
        double left;
    } steps[] = {
        {"amplitude", true, 70}, {"response", true, 63}, {"response", false, 63}, {"", true, 35}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.y_title);
        std::memset(s.labels[1], 0, kSubplotLabelChars);
        std::strcpy(s.labels[1], step.y_title);
        Recording r;
        render(list, s, &driver, &r);
        bool cell_measured = false;
        for (size_t i = 0; i < r.lines.size() && r.lines[i].rfind("push_clip", 0) != 0; ++i)
            cell_measured |= r.lines[i] == "measure_text(\"0\")";
        EXPECT_EQ(cell_measured, step.laid_out);
        EXPECT_TRUE(scale_frame_valid(&s));
        EXPECT_EQ(s.inner[0], step.left);
    }
}

TEST(DisplayRun, YTickLabelsWiderThanTheMarginWidenIt) {
    // Cells of 7 px: a label needs its width and one cell, "maximum" eight cells against the
    // driver's five; y labels of 0 .. 10 are at most two characters and fit.
    struct Case {
        const char* name;
        double y_scale_factor;  // labels show y times this
        bool second_y;          // a second y axis, whose margin is the left one
        std::vector<std::pair<int, std::string>> ticks;  // custom ticks at 5: axis and label
        double left, right;  // the inner frame's left and right edges
    };
    const Case cases[] = {
        {"labels that fit", 1, false, {}, 35, 396.5},
        {"a wide numeric label", 0.001, false, {}, 42, 396.5},  // "0.001": six cells
        {"a wide custom y label", 1, false, {{1, "maximum"}}, 56, 396.5},
        {"the widest of several", 1, false, {{1, "mid"}, {1, "the top"}, {1, "max"}}, 56, 396.5},
        {"a wide label on the second axis", 1, true, {{1, "maximum"}}, 56, 344},
        {"a wide custom x label", 1, false, {{0, "maximum"}}, 35, 396.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Subplot s = testing::render_subplot(0, 400, 0, 300);
        s.scale_factor[1] = c.y_scale_factor;
        s.has_second_y = c.second_y;
        DisplayListBuilder b;
        b.marker(0);
        if (c.second_y) b.second_y(true);
        for (const auto& [axis, label] : c.ticks) b.ticks(axis, {5}, {}, label);
        ExactList list = b.exact();
        GraphicsDriver driver = testing::recording_driver();
        Recording r;
        render(list, s, &driver, &r);
        EXPECT_EQ(s.inner[0], c.left);
        EXPECT_EQ(s.inner[1], c.right);
    }

    // A valid frame is laid out again when its labels need other room: wider labels from new
    // ticks, and the driver's margin again when they are gone.
    Subplot s = testing::render_subplot(0, 400, 0, 300);
    GraphicsDriver driver = testing::recording_driver();
    const struct {
        const char* label;
        double left;
    } steps[] = {{"maximum", 56}, {"maximum", 56}, {"top", 35}, {"the very top", 91}, {"", 35}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        DisplayListBuilder b;
        b.marker(0);
        if (*step.label != 0) b.ticks(1, {5}, {}, step.label);
        ExactList list = b.exact();
        Recording r;
        render(list, s, &driver, &r);
        EXPECT_TRUE(scale_frame_valid(&s));
        EXPECT_EQ(s.inner[0], step.left);
    }
}

TEST(DisplayRun, FramesAnEmptyRunWithClipsFillAndTitle) {
    const std::string long_title(55, 'T'), full_title(64, 'T');
    struct Case {
        const char* name;
        uint32_t options;
        bool scaled;
        std::string title;
        bool layout_only;
        std::vector<std::string> expected;
    };
    const std::string inner_clip = "push_clip(35, 396.5, 24, 276)";
    const std::string outer_clip = "push_clip(0, 400, 0, 300)";
    const Case cases[] = {
        {"framed", 0x108000, true, "", false,
         {"measure_text(\"0\")", inner_clip, "fill_rect(35, 24, 396.5, 276, 1)",
          "measure_text(\"M\")", "pop_clip()", outer_clip, "pop_clip()"}},
        {"not scaled", 0x108000, false, "", false,
         {"measure_text(\"0\")", inner_clip, "fill_rect(35, 24, 396.5, 276, 2)",
          "measure_text(\"M\")", "pop_clip()", outer_clip, "pop_clip()"}},
        {"frame option clear", 0x100000, true, "", false,
         {"measure_text(\"0\")", inner_clip, "fill_rect(35, 24, 396.5, 276, 2)",
          "measure_text(\"M\")", "pop_clip()", outer_clip, "pop_clip()"}},
        {"titled", 0x118000, true, "Gain", false,
         {"measure_text(\"0\")", inner_clip, "fill_rect(35, 24, 396.5, 276, 1)",
          "measure_text(\"M\")", "pop_clip()", outer_clip,
          "draw_text(35, 12, \"Gain\", 4, flags 1, null)", "pop_clip()"}},
        // Titles long enough to reach the subplot's right edge are measured: 55 characters of
        // 7 px from the frame's left side would end 20 px past it and move left by as much; 64
        // are wider than the subplot and start at its left edge.
        {"long title", 0x118000, true, long_title, false,
         {"measure_text(\"0\")", inner_clip, "fill_rect(35, 24, 396.5, 276, 1)",
          "measure_text(\"M\")", "pop_clip()", outer_clip,
          "measure_text(\"" + long_title + "\")",
          "draw_text(15, 12, \"" + long_title + "\", 55, flags 1, null)", "pop_clip()"}},
        {"full title", 0x118000, true, full_title, false,
         {"measure_text(\"0\")", inner_clip, "fill_rect(35, 24, 396.5, 276, 1)",
          "measure_text(\"M\")", "pop_clip()", outer_clip,
          "measure_text(\"" + full_title + "\")",
          "draw_text(0, 12, \"" + full_title + "\", 64, flags 1, null)", "pop_clip()"}},
        {"layout only", 0x118000, true, "Gain", true,
         {"measure_text(\"0\")", "measure_text(\"M\")"}},
    };
    for (const Case& c : cases) {
        Subplot s = testing::render_subplot(0, 400, 0, 300, c.options, c.scaled);
        std::memcpy(s.title, c.title.data(), c.title.size());
        GraphicsDriver driver = testing::recording_driver();
        Recording r;
        ExactList list = marker_only();
        const RunResult run = render(list, s, &driver, &r, c.layout_only);
        EXPECT_EQ(r.lines, c.expected) << c.name;
        EXPECT_FALSE(run.more);
        EXPECT_EQ(run.pos, list.length);
        EXPECT_EQ(s.inner[1], 396.5) << c.name;  // laid out in every mode
    }
    // The title needs the margin option as well as the label option.
    Subplot s = testing::render_subplot(0, 400, 0, 300, 0x18000);
    std::memcpy(s.title, "Gain", 4);
    GraphicsDriver driver = testing::recording_driver();
    Recording r;
    ExactList list = marker_only();
    render(list, s, &driver, &r);
    for (const std::string& line : r.lines) EXPECT_EQ(line.rfind("draw_text", 0), std::string::npos);
}

TEST(DisplayRun, StopsAtTheNextMarkerAndClearsTheSecondAxis) {
    PlotStyle style;
    init_plot_style(&style);
    DisplayListBuilder b;
    b.marker(0).second_y(true).curve(style, {1, 2}, {1, 2});
    const int32_t next = b.position();
    b.marker(1).second_y(true);
    ExactList list = b.exact();
    Subplot s = testing::render_subplot(0, 400, 0, 300);
    GraphicsDriver driver = testing::recording_driver();
    Recording r;
    RunResult run = render(list, s, &driver, &r);
    EXPECT_TRUE(run.more);
    EXPECT_EQ(run.pos, next);
    EXPECT_EQ(s.transform_on_second_y, 0);
    run = render(list, s, &driver, &r, false, run.pos);
    EXPECT_FALSE(run.more);
    EXPECT_EQ(run.pos, list.length);
    EXPECT_EQ(s.transform_on_second_y, 0);
    EXPECT_EQ(r.open_clips, 0);
}

TEST(DisplayRun, CurvesAfterASecondAxisSwitchUseTheSecondYMap) {
    PlotStyle style;
    init_plot_style(&style);
    DisplayListBuilder b;
    b.marker(0).curve(style, {1}, {2}).second_y(true).curve(style, {1}, {2});
    b.second_y(false).curve(style, {1}, {2});
    ExactList list = b.exact();
    Subplot s = testing::render_subplot(0, 400, 0, 300, testing::kPlotOptionsNoAxes);
    GraphicsDriver driver = testing::recording_driver();
    Recording r;
    render(list, s, &driver, &r, true);  // lays the frame out
    s.map[kMapYOffset] = 200;
    s.map[kMapYFactor] = -10;
    s.map[kMapY2Offset] = 100;
    s.map[kMapY2Factor] = -5;
    render(list, s, &driver, &r);
    std::vector<double> ys;
    for (const testing::DrawCall& call : r.calls) {
        if (!call.marker) ys.push_back(call.points[0].second);
    }
    EXPECT_EQ(ys, (std::vector<double>{180, 90, 180}));
    EXPECT_EQ(s.transform_on_second_y, 0);
}

TEST(DisplayRun, NullStylesTakeTheDefaults) {
    PlotStyle style;
    init_plot_style(&style);
    DisplayListBuilder b;
    b.marker(0).legend({style}, "sin");
    ExactList list = b.exact();
    Subplot s = testing::render_subplot(0, 400, 0, 300);
    GraphicsDriver driver = testing::recording_driver();
    Recording r;
    render(list, s, &driver, &r);
    ASSERT_FALSE(r.calls.empty());
    const PlotStyle& box = r.calls[0].style;  // the legend box comes first
    EXPECT_EQ(r.calls[0].points.size(), 5u);
    EXPECT_EQ(box.line_kind, '_');
    EXPECT_EQ(box.marker, 0);
    EXPECT_EQ(box.flags, kStyleAutoColours);
    EXPECT_EQ(box.line_colour, kColourBlack);
    EXPECT_EQ(box.fill_colour, kColourBlack);
    EXPECT_EQ(box.marker_edge_colour, kColourWhite);
    EXPECT_EQ(box.marker_face_colour, kColourWhite);
}

TEST(DisplayRun, SecondAxisSwitchAppliesToTheElementsAfterIt) {
    DisplayListBuilder b;
    b.second_y(true).second_y(false);
    ExactList list = b.exact();
    Subplot s = testing::render_subplot(0, 400, 0, 300);
    RenderRunState run{};
    run.subplot = &s;
    ElementView on, off;
    ASSERT_TRUE(on.open(list.data(), list.length, 0));
    ASSERT_TRUE(off.open(list.data(), list.length, on.next()));
    const ElementDispatchRow* row = element_dispatch_row(on.kind());
    ASSERT_NE(row, nullptr);
    row->main(run, on);
    EXPECT_EQ(s.transform_on_second_y, 1);
    row->main(run, off);
    EXPECT_EQ(s.transform_on_second_y, 0);
}

// Malformed elements between a valid curve run's marker and the next marker. An element that
// cannot be read in place is skipped and the walk goes on to the next marker; a length word that
// cannot be trusted ends the walk at the list's end. The list ends at the end of its memory.
TEST(DisplayRun, MalformedElementsAreSkippedOrEndTheWalk) {
    PlotStyle style;
    init_plot_style(&style);
    std::vector<double> legend_styles(8, 0.0);
    struct Case {
        const char* name;
        std::vector<double> element;
        bool walk_goes_on;
    };
    const auto curve_with_n = [&](double n) {
        DisplayListBuilder e;
        e.curve(style, {1, 2, 3}, {1, 2, 3});
        e.words()[12] = n;
        return e.words();
    };
    std::vector<double> legend_long_n = {62, -1, 1, 0, 5, 3};
    legend_long_n.insert(legend_long_n.end(), legend_styles.begin(), legend_styles.end());
    legend_long_n.push_back(0);
    legend_long_n[3] = double(legend_long_n.size() - 4);
    std::vector<double> legend_long_text = legend_long_n;
    legend_long_text[4] = 1;
    legend_long_text[5] = 100;
    const Case cases[] = {
        {"length word NaN", {1, -1, 1, kNaN, 0}, false},
        {"length word negative", {1, -1, 1, -2, 0}, false},
        {"length word fractional", {1, -1, 1, 0.5, 0}, false},
        {"length word past the list", {1, -1, 1, 1000, 0}, false},
        {"curve of 1e9 points", curve_with_n(1e9), true},
        {"curve of NaN points", curve_with_n(kNaN), true},
        {"curve of -1 points", curve_with_n(-1), true},
        {"polyline group past its element", {9, -1, 1, 7, 0, 0, 0, 0, 5, 1, 2}, true},
        {"legend lines past the element", legend_long_n, true},
        {"legend text past the element", legend_long_text, true},
        {"kind NaN", {kNaN, -1, 1, 1, 0}, true},
        {"kind -5", {-5, -1, 1, 1, 0}, true},
        {"kind 1e300", {1e300, -1, 1, 1, 0}, true},
    };
    for (const Case& c : cases) {
        DisplayListBuilder b;
        b.marker(0).raw(c.element).curve(style, {1, 2}, {1, 2});
        const int32_t next = b.position();
        b.marker(1);
        ExactList list = b.exact();
        Subplot s = testing::render_subplot(0, 400, 0, 300, testing::kPlotOptionsNoAxes);
        GraphicsDriver driver = testing::recording_driver();
        Recording r;
        const RunResult run = render(list, s, &driver, &r);
        EXPECT_EQ(run.more, c.walk_goes_on) << c.name;
        EXPECT_EQ(run.pos, c.walk_goes_on ? next : list.length) << c.name;
        EXPECT_EQ(r.open_clips, 0) << c.name;
        // Past a skipped element the two-point curve is drawn; nothing else draws a polyline.
        EXPECT_EQ(polylines(r), c.walk_goes_on ? 1 : 0) << c.name;
        // The layout-only walk takes the same way.
        const RunResult layout = render(list, s, &driver, &r, true);
        EXPECT_EQ(layout.pos, run.pos) << c.name;
    }
}

TEST(ElementReader, BoundsEveryReadByTheElement) {
    // [kind 1, id, curve, 6 words: 3, 10, 20, 30, text word, pad] then one word of another element.
    DisplayListBuilder b;
    b.raw({1, -1, 1, 6, 3, 10, 20, 30, 0, 0, 99});
    ExactList list = b.exact();
    ElementView e;
    ASSERT_TRUE(e.open(list.data(), list.length, 0));
    EXPECT_EQ(e.next(), 10);
    EXPECT_EQ(e.words(), 10);
    EXPECT_TRUE(std::isnan(e.word(10)));  // the next element's word is outside
    EXPECT_EQ(e.word(9), 0);

    struct CountCase {
        double value;
        int64_t per_item, extra;
        bool ok;
        int32_t n;
    };
    const CountCase counts[] = {
        {3, 1, 0, true, 3},     {3, 1, 2, true, 3},    {3, 1, 3, false, 0}, {3, 2, 0, false, 0},
        {1e9, 1, 0, false, 0},  {kNaN, 1, 0, false, 0}, {-1, 1, 0, false, 0},
        {2.5, 1, 0, false, 0},  {0, 100, 5, true, 0},  {1e300, 0, 0, false, 0},
    };
    for (const CountCase& c : counts) {
        list.data()[4] = c.value;
        int32_t n = -1;
        EXPECT_EQ(e.count(4, c.per_item, c.extra, &n), c.ok) << c.value << " " << c.per_item;
        EXPECT_EQ(n, c.n);
    }
    EXPECT_NE(e.text(8, 16), nullptr);
    EXPECT_EQ(e.text(8, 17), nullptr);
    EXPECT_EQ(e.text(8, -1), nullptr);
    EXPECT_EQ(e.text(8, 1.5), nullptr);
    EXPECT_EQ(e.text(8, kNaN), nullptr);
    EXPECT_NE(e.data(4, 6), nullptr);
    EXPECT_EQ(e.data(4, 7), nullptr);

    PlotStyle style{};
    EXPECT_TRUE(e.load_style(true, nullptr, &style));
    EXPECT_FALSE(e.load_style(false, nullptr, &style));  // the full style needs 8 slots
    ElementView shorter;
    list.data()[3] = 3;
    ASSERT_TRUE(shorter.open(list.data(), list.length, 0));
    EXPECT_FALSE(shorter.load_style(true, nullptr, &style));

    struct KindCase {
        double word;
        int32_t kind;
    };
    const KindCase kinds[] = {{76.5, 76}, {kNaN, 0}, {-5, -5}, {1e300, 0}, {-1e300, 0}, {15, 15}};
    for (const KindCase& k : kinds) {
        list.data()[0] = k.word;
        EXPECT_EQ(e.kind(), k.kind) << k.word;
    }
    EXPECT_EQ(element_dispatch_row(-5), nullptr);
    EXPECT_EQ(element_dispatch_row(0), nullptr);
    EXPECT_EQ(element_dispatch_row(77), nullptr);

    // Headers that do not fit the list.
    EXPECT_FALSE(e.open(list.data(), 3, 0));
    EXPECT_FALSE(e.open(list.data(), list.length, list.length));
    EXPECT_FALSE(e.open(list.data(), list.length, -1));
}

}  // namespace
}  // namespace mervato
