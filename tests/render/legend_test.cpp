// The legend box: its layout in each corner of the frame (the fake text metrics make a line
// 7 pixels per byte by 12, so s = 6), the fit test, the hit test and the drawing of the box,
// the samples and the texts, directly and as a display element.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/legend.h"
#include "run_fixture.h"

namespace mervato {
namespace {

using testing::plain_style;
using testing::RunFixture;

// The frame (50, 450, 20, 320) inside the outer rectangle (0, 500, 0, 340).
Subplot legend_subplot(double top = 20, double bottom = 320, double right = 450) {
    Subplot s = testing::linear_subplot();
    const double inner[4] = {50, right, top, bottom};
    const double outer[4] = {0, 500, 0, 340};
    std::memcpy(s.inner, inner, sizeof inner);
    std::memcpy(s.outer, outer, sizeof outer);
    s.plot_options = kPlotOptionsReset;
    return s;
}

struct Layout {
    double centre_x, centre_y, half_width, half_height, sample_x, first_y, step, size;
};

const char kText[] = "sin\ncos";

TEST(LegendLayout, CornersFramingAndDirection) {
    struct Case {
        const char* name;
        uint32_t corner;  // 0x40000 left, 0x80000 bottom
        bool framed, y_up, measure;
        Layout expected;
    };
    const Case cases[] = {
        {"top right", 0, true, false, true, {422.5, 44, 19.5, 16, 410, 38, 12, 6}},
        {"bottom left", 0xC0000, true, false, true, {77.5, 296, 19.5, 16, 65, 290, 12, 6}},
        {"top left", 0x40000, true, false, true, {77.5, 44, 19.5, 16, 65, 38, 12, 6}},
        {"bottom right", 0x80000, true, false, true, {422.5, 296, 19.5, 16, 410, 290, 12, 6}},
        {"unframed", 0, false, false, true, {429.5, 37, 19.5, 16, 417, 31, 12, 6}},
        {"y up, top", 0, true, true, true, {422.5, 296, 19.5, 16, 410, 302, -12, 6}},
        {"y up, bottom", 0x80000, true, true, true, {422.5, 44, 19.5, 16, 410, 50, -12, 6}},
        // Without measuring: a character is spacing_x wide, a line as high as the top margin.
        {"no measure", 0, true, false, false, {420, 52, 22, 24, 406, 42, 20, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Subplot s = c.y_up ? legend_subplot(320, 20) : legend_subplot();
        s.plot_options |= c.corner;
        GraphicsDriver driver = testing::recording_driver();
        if (!c.measure) driver.measure_text = nullptr;
        testing::Recording r;
        Layout l{};
        ASSERT_TRUE(legend_layout(&s, 2, kText, 7, c.framed, &driver, &r, &l.centre_x,
                                  &l.centre_y, &l.half_width, &l.half_height, &l.sample_x,
                                  &l.first_y, &l.step, &l.size));
        EXPECT_DOUBLE_EQ(l.centre_x, c.expected.centre_x);
        EXPECT_DOUBLE_EQ(l.centre_y, c.expected.centre_y);
        EXPECT_DOUBLE_EQ(l.half_width, c.expected.half_width);
        EXPECT_DOUBLE_EQ(l.half_height, c.expected.half_height);
        EXPECT_DOUBLE_EQ(l.sample_x, c.expected.sample_x);
        EXPECT_DOUBLE_EQ(l.first_y, c.expected.first_y);
        EXPECT_DOUBLE_EQ(l.step, c.expected.step);
        EXPECT_DOUBLE_EQ(l.size, c.expected.size);
        // The optional outputs may be left out.
        double cx = 0;
        EXPECT_TRUE(legend_layout(&s, 2, kText, 7, c.framed, &driver, &r, &cx, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_DOUBLE_EQ(cx, c.expected.centre_x);
    }
}

// The box (39 x 32 framed) fits when it leaves two spacing units (two pixels unframed) of the
// frame's width and height; a legend that does not fit is neither drawn nor hit.
TEST(LegendLayout, FitsOnlyWithRoomAroundTheBox) {
    struct Case {
        double right, bottom;
        bool framed, fits;
    };
    const Case cases[] = {
        {105, 320, true, true},   {104, 320, true, false}, {450, 68, true, true},
        {450, 67, true, false},   {91, 54, false, true},   {90, 320, false, false},
        {450, 53, false, false},  {100, 320, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::format_number(c.right) + " " + testing::format_number(c.bottom));
        const Subplot s = legend_subplot(20, c.bottom, c.right);
        GraphicsDriver driver = testing::recording_driver();
        testing::Recording r;
        double cx = 0, cy = 0;
        EXPECT_EQ(legend_layout(&s, 2, kText, 7, c.framed, &driver, &r, &cx, &cy, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr),
                  c.fits);
        EXPECT_EQ(legend_hit_test(&s, 2, kText, 7, c.framed, &driver, &r, cx, cy), c.fits);
        const std::vector<double> styles(16, 0.0);
        PlotStyle box;
        init_plot_style(&box);
        r = testing::Recording{};
        draw_legend(&s, 2, 7, kText, styles.data(), c.framed, &box, &driver, &r);
        EXPECT_EQ(r.calls.size(), c.fits ? 1u : 0u);
    }
}

TEST(LegendHitTest, StrictlyInsideTheBox) {
    const Subplot s = legend_subplot();
    GraphicsDriver driver = testing::recording_driver();
    testing::Recording r;
    const std::pair<std::pair<double, double>, bool> cases[] = {
        {{422.5, 44}, true},  {{403, 44}, false},   {{403.5, 44}, true}, {{442, 44}, false},
        {{422.5, 28}, false}, {{422.5, 28.5}, true}, {{422.5, 60}, false}, {{300, 44}, false},
    };
    for (const auto& [point, hit] : cases) {
        EXPECT_EQ(legend_hit_test(&s, 2, kText, 7, true, &driver, &r, point.first, point.second),
                  hit)
            << point.first << ", " << point.second;
    }
}

// The eight doubles of each style, as a legend element holds them.
std::vector<double> style_words(const std::vector<PlotStyle>& styles) {
    std::vector<double> words;
    for (const PlotStyle& style : styles) {
        std::vector<double> e(12, 0.0);
        display_element_store_style(e.data(), 0, style, false);
        words.insert(words.end(), e.begin() + 4, e.end());
    }
    return words;
}

std::vector<std::string> texts_drawn(const testing::Recording& r) {
    std::vector<std::string> out;
    for (const std::string& line : r.lines) {
        if (line.rfind("draw_text(", 0) == 0) out.push_back(line);
    }
    return out;
}

using Points = std::vector<std::pair<double, double>>;

// The box in the legend style, then per line: a filled square for a filled style, the line
// sample, one marker over it, and the text from the sample's right.
TEST(DrawLegend, BoxSamplesAndTexts) {
    const Subplot s = legend_subplot();
    GraphicsDriver driver = testing::recording_driver();
    testing::Recording r;
    PlotStyle box;
    init_plot_style(&box);
    box.flags = kStyleFilled;
    const PlotStyle line_and_marker = plain_style('-', 'o');
    const PlotStyle filled = plain_style(0, 0, kStyleFilled);
    const std::vector<double> styles = style_words({line_and_marker, filled});
    draw_legend(&s, 2, 7, kText, styles.data(), true, &box, &driver, &r);

    const auto& calls = r.calls;
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].points, (Points{{403, 28}, {442, 28}, {442, 60}, {403, 60}, {403, 28}}));
    EXPECT_EQ(calls[0].style.flags, kStyleFilled);
    EXPECT_EQ(calls[1].points, (Points{{407, 38}, {413, 38}}));
    EXPECT_EQ(calls[1].style.line_kind, '-');
    EXPECT_EQ(calls[1].style.marker, 0);
    EXPECT_EQ(calls[2].points, (Points{{410, 38}}));  // the marker's own one-point polyline
    EXPECT_EQ(calls[2].style.line_kind, 0);
    EXPECT_TRUE(calls[3].marker);
    EXPECT_EQ(calls[3].points, (Points{{410, 38}, {4, 4}}));
    EXPECT_EQ(calls[4].points, (Points{{407, 47}, {413, 47}, {413, 53}, {407, 53}}));
    EXPECT_EQ(calls[4].style.line_kind, 0);
    EXPECT_EQ(calls[4].style.flags, kStyleFilled);
    EXPECT_EQ(texts_drawn(r),
              (std::vector<std::string>{"draw_text(417, 38, \"sin\", 3, flags 1, null)",
                                        "draw_text(417, 50, \"cos\", 3, flags 1, null)"}));
}

// Lines past the text's last one are empty; a newline ends each line.
TEST(DrawLegend, MissingLinesAreEmpty) {
    const Subplot s = legend_subplot();
    GraphicsDriver driver = testing::recording_driver();
    const PlotStyle none = plain_style(0, 0);
    const std::vector<double> styles = style_words({none, none, none});
    struct Case {
        const char* text;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"sin",
         {"draw_text(417, 38, \"sin\", 3, flags 1, null)",
          "draw_text(417, 50, \"\", 0, flags 1, null)",
          "draw_text(417, 62, \"\", 0, flags 1, null)"}},
        {"a\n\nb\nc",
         {"draw_text(431, 38, \"a\", 1, flags 1, null)",
          "draw_text(431, 50, \"\", 0, flags 1, null)",
          "draw_text(431, 62, \"b\", 1, flags 1, null)"}},
    };
    for (const Case& c : cases) {
        testing::Recording r;
        draw_legend(&s, 3, static_cast<int32_t>(std::strlen(c.text)), c.text, styles.data(), true,
                    nullptr, &driver, &r);
        EXPECT_EQ(texts_drawn(r), c.texts);
    }
}

// [n][text length][n styles][text]: drawn only with the legend option; an element whose
// counts run past its end is skipped.
std::vector<double> legend_element(const std::vector<PlotStyle>& styles, const std::string& text,
                                   double n, double length) {
    std::vector<double> e = {62, -1, -1, 0, n, length};
    const std::vector<double> words = style_words(styles);
    e.insert(e.end(), words.begin(), words.end());
    std::vector<double> packed((text.size() + 7) / 8, 0.0);
    std::memcpy(packed.data(), text.data(), text.size());
    e.insert(e.end(), packed.begin(), packed.end());
    e[3] = static_cast<double>(e.size() - 4);
    return e;
}

TEST(LegendElement, DrawnWithTheLegendOptionWhenWellFormed) {
    const PlotStyle red = plain_style('_', 0);
    struct Case {
        uint32_t options;
        double n, length;
        size_t polylines;
    };
    const Case cases[] = {
        {kPlotOptionsReset, 2, 7, 3},
        {kPlotOptionsReset & ~kPlotLegend, 2, 7, 0},
        {kPlotOptionsReset, 3, 7, 0},    // the styles run past the element
        {kPlotOptionsReset, 2, 9, 0},    // the text runs past the element
        {kPlotOptionsReset, 2.5, 7, 0},  // not a whole count
        {kPlotOptionsReset, -1, 7, 0},
        {kPlotOptionsReset, 2, -1, 0},
    };
    for (const Case& c : cases) {
        RunFixture f;
        f.subplot = legend_subplot();
        f.subplot.plot_options = c.options;
        f.draw(draw_legend_element, legend_element({red, red}, kText, c.n, c.length));
        EXPECT_EQ(f.recording.calls.size(), c.polylines);
        if (c.polylines > 0) {
            EXPECT_EQ(f.recording.calls[0].style.fill_colour, f.legend_style.fill_colour);
            EXPECT_EQ(texts_drawn(f.recording).size(), 2u);
        }
    }
}

}  // namespace
}  // namespace mervato
