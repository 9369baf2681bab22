// 2-D decoration through the recording driver (text cells 7 by 12): the frame, ticks pointing
// into it, numeric labels and their room beside the titles, decibel and second y axes, custom
// ticks, rectangular and polar grids, and walks that stay bounded on degenerate ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "render/decorations.h"
#include "render/support/recording_driver.h"

namespace mervato {
namespace {

using testing::DrawCall;
using testing::Recording;

constexpr double kLeft = 35, kRight = 435, kTop = 20, kBottom = 320;

// The frame (35, 435, 20, 320) in the outer rectangle (0, 500, 0, 340), showing x 0..10 and
// y 0..1 exactly (x' = 35 + 40 x, y' = 320 - 300 y).
Subplot axes_subplot(uint32_t options = kPlotOptionsReset) {
    Subplot s;
    std::memset(&s, 0, sizeof s);
    scale_init_2d(&s, true);
    const double inner[4] = {kLeft, kRight, kTop, kBottom};
    const double outer[4] = {0, 500, 0, 340};
    std::memcpy(s.inner, inner, sizeof inner);
    std::memcpy(s.outer, outer, sizeof outer);
    s.scaled = 1;
    s.axis_state[kAxisX] = s.axis_state[kAxisY] = s.axis_state[kAxisY2] = kAxisLocked;
    s.map[kMapXOffset] = 35;
    s.map[kMapXFactor] = 40;
    s.map[kMapYOffset] = 320;
    s.map[kMapYFactor] = -300;
    s.char_width = 7;
    s.char_height = 12;
    s.plot_options = options;
    return s;
}

void set_title(char* field, const char* text) {
    std::memset(field, 0, kSubplotLabelChars);
    std::memcpy(field, text, std::strlen(text));
}

struct Decoration {
    GraphicsDriver driver = testing::recording_driver();
    Recording recording;
    PlotStyle style{};

    Decoration() { init_plot_style(&style); }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const std::string& line : recording.lines)
            if (line.rfind("draw_text(", 0) == 0) out.push_back(line);
        return out;
    }
    // The two-point polylines: ticks and grid lines.
    std::vector<DrawCall> segments() const {
        std::vector<DrawCall> out;
        for (const DrawCall& c : recording.calls)
            if (!c.marker && c.points.size() == 2) out.push_back(c);
        return out;
    }
};

std::string text_call(double x, double y, const std::string& text, int flags) {
    return "draw_text(" + testing::format_number(x) + ", " + testing::format_number(y) + ", \"" +
           text + "\", " + std::to_string(text.size()) + ", flags " + std::to_string(flags) +
           ", null)";
}

// Which edge a tick starts on and how long it is, checking that it points into the frame.
struct Tick {
    char edge;  // 'b', 't', 'l', 'r'
    double at, length;
};
Tick tick_of(const DrawCall& c) {
    const auto [x0, y0] = c.points[0];
    const auto [x1, y1] = c.points[1];
    if (x0 == x1) {
        EXPECT_TRUE(y0 == kBottom || y0 == kTop);
        EXPECT_EQ(y0 == kBottom ? y0 - y1 : y1 - y0, std::fabs(y1 - y0)) << "points outward";
        return {y0 == kBottom ? 'b' : 't', x0, std::fabs(y1 - y0)};
    }
    EXPECT_EQ(y0, y1);
    EXPECT_TRUE(x0 == kLeft || x0 == kRight);
    EXPECT_EQ(x0 == kLeft ? x1 - x0 : x0 - x1, std::fabs(x1 - x0)) << "points outward";
    return {x0 == kLeft ? 'l' : 'r', y0, std::fabs(x1 - x0)};
}

TEST(Axes2d, FrameAndTicksPointingInward) {
    Decoration d;
    Subplot s = axes_subplot();
    draw_axes_2d(&s, &d.style, &d.driver, &d.recording);
    ASSERT_FALSE(d.recording.calls.empty());
    const DrawCall& frame = d.recording.calls[0];
    ASSERT_EQ(frame.points.size(), 5u);
    EXPECT_EQ(frame.points.front(), frame.points.back());
    int per_edge[4] = {};  // b, t, l, r
    for (const DrawCall& c : d.segments()) {
        const Tick t = tick_of(c);
        EXPECT_TRUE(t.length == 2 || t.length == 4) << t.length;
        per_edge[std::string("btlr").find(t.edge)] += 1;
    }
    // x: minors every 0.5 (20) and the major at 0, on both edges; y: minors every 0.05 and 0.
    EXPECT_EQ(per_edge[0], 21);
    EXPECT_EQ(per_edge[1], 21);
    EXPECT_EQ(per_edge[2], 21);
    EXPECT_EQ(per_edge[3], 21);

    // Without the tick bits no tick; with only the x axis-line bit two edges.
    Decoration bare;
    s.plot_options = 0x1 | 0x10 | kPlotMargin;
    draw_axes_2d(&s, &bare.style, &bare.driver, &bare.recording);
    EXPECT_EQ(bare.recording.calls.size(), 1u);
    Decoration x_lines;
    s.plot_options = 0x1;
    draw_axes_2d(&s, &x_lines.style, &x_lines.driver, &x_lines.recording);
    ASSERT_EQ(x_lines.recording.calls.size(), 2u);
    EXPECT_EQ(x_lines.recording.calls[0].points,
              (std::vector<std::pair<double, double>>{{kLeft, kBottom}, {kRight, kBottom}}));
    EXPECT_EQ(x_lines.recording.calls[1].points,
              (std::vector<std::pair<double, double>>{{kLeft, kTop}, {kRight, kTop}}));

    // Ticks point into the frame whichever way its y runs.
    Decoration up;
    Subplot flipped = axes_subplot();
    std::swap(flipped.inner[2], flipped.inner[3]);
    flipped.map[kMapYOffset] = 20;
    flipped.map[kMapYFactor] = 300;
    draw_axes_2d(&flipped, &up.style, &up.driver, &up.recording);
    for (const DrawCall& c : up.segments()) {
        const auto [x0, y0] = c.points[0];
        const auto [x1, y1] = c.points[1];
        if (x0 != x1) continue;
        EXPECT_TRUE(y0 == 20 ? y1 > y0 : y1 < y0) << y0 << " -> " << y1;
    }
}

TEST(Axes2d, XLabelsAndTitleRoom) {
    Decoration d;
    Subplot s = axes_subplot();
    draw_axes_2d(&s, &d.style, &d.driver, &d.recording);
    std::vector<std::string> x_labels;
    for (const std::string& t : d.texts())
        if (t.find("flags 4") != std::string::npos) x_labels.push_back(t);
    EXPECT_EQ(x_labels, (std::vector<std::string>{
                            text_call(35, 321.8, "0", 4), text_call(115, 321.8, "2", 4),
                            text_call(195, 321.8, "4", 4), text_call(275, 321.8, "6", 4),
                            text_call(355, 321.8, "8", 4)}));

    // A 12-character title reserves 84 + 7 px at the right: "8" goes, the title follows.
    Decoration titled;
    set_title(s.labels[0], "twelve chars");
    draw_axes_2d(&s, &titled.style, &titled.driver, &titled.recording);
    std::vector<std::string> bottom_texts;
    for (const std::string& t : titled.texts())
        if (t.find(", 321.8,") != std::string::npos) bottom_texts.push_back(t);
    ASSERT_EQ(bottom_texts.size(), 5u);
    EXPECT_EQ(bottom_texts[3], text_call(275, 321.8, "6", 4));
    EXPECT_EQ(bottom_texts[4], text_call(435, 321.8, "twelve chars", 6));

    // Without the margin bit neither labels nor titles.
    Decoration no_margin;
    s.plot_options &= ~kPlotMargin;
    draw_axes_2d(&s, &no_margin.style, &no_margin.driver, &no_margin.recording);
    EXPECT_TRUE(no_margin.texts().empty());
}

TEST(Axes2d, YLabelPrecisionAndDecibelTitle) {
    Decoration d;
    Subplot s = axes_subplot();
    draw_axes_2d(&s, &d.style, &d.driver, &d.recording);
    std::vector<std::string> y_labels;
    for (const std::string& t : d.texts())
        if (t.find("flags 2") != std::string::npos) y_labels.push_back(t);
    // u = 1/30, w = 24/300: labels every 0.1 with one decimal, at the left of the frame.
    ASSERT_EQ(y_labels.size(), 10u);
    EXPECT_EQ(y_labels[0], text_call(31.5, 320, "0", 2));
    EXPECT_EQ(y_labels[3], text_call(31.5, 320 - 300 * (3 * 0.1), "0.3", 2));

    // A decibel axis over 0.01 .. 1 (-40 .. 0 dB) titled "gain": the title and "[dB]" below it.
    Decoration db;
    Subplot g = axes_subplot();
    g.scale_options = kScaleYDb;
    g.map[kMapYOffset] = 20;
    g.map[kMapYFactor] = -300 / std::log(100.0);
    set_title(g.labels[1], "gain");
    draw_axes_2d(&g, &db.style, &db.driver, &db.recording);
    const std::vector<std::string> texts = db.texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], text_call(31.5, 20, "gain", 6));
    EXPECT_EQ(texts.back(), text_call(31.5, 32, "[dB]", 6));
    bool minus_forty = false;
    for (const std::string& t : texts) minus_forty |= t.find("\"-40\"") != std::string::npos;
    EXPECT_TRUE(minus_forty);

    // Without a title no "[dB]"; a visible top at or below 0 draws nothing for the axis.
    Decoration untitled;
    set_title(g.labels[1], "");
    draw_axes_2d(&g, &untitled.style, &untitled.driver, &untitled.recording);
    for (const std::string& t : untitled.texts()) EXPECT_EQ(t.find("[dB]"), std::string::npos);
}

TEST(Axes2d, SecondYAxisTicksOneSideEach) {
    Decoration d;
    Subplot s = axes_subplot();
    s.has_second_y = 1;
    s.map[kMapY2Offset] = 320;
    s.map[kMapY2Factor] = -3;  // 0 .. 100
    set_title(s.labels[2], "right");
    draw_axes_2d(&s, &d.style, &d.driver, &d.recording);
    int left_ticks = 0, right_ticks = 0;
    for (const DrawCall& c : d.segments()) {
        const Tick t = tick_of(c);
        left_ticks += t.edge == 'l';
        right_ticks += t.edge == 'r';
        if (t.edge == 'r') {
            // The second axis' ticks follow its own map: 0 .. 100 over the frame.
            const double value = (320 - t.at) / 3;
            EXPECT_NEAR(value, std::round(value), 1e-9);
        }
    }
    EXPECT_GT(left_ticks, 0);
    EXPECT_GT(right_ticks, 0);
    bool primary = false, second = false, title = false;
    for (const std::string& t : d.texts()) {
        primary |= t == text_call(31.5, 320, "0", 2);
        second |= t == text_call(438.5, 50, "90", 1);
        title |= t == text_call(438.5, 20, "right", 5);
    }
    EXPECT_TRUE(primary);
    EXPECT_TRUE(second);
    EXPECT_TRUE(title);
    EXPECT_EQ(s.plot_on_second_y, 0);
    EXPECT_EQ(s.transform_on_second_y, 0);
}

TEST(Axes2d, CustomTicksAndTheirLabels) {
    Decoration d;
    Subplot s = axes_subplot();
    const double majors[5] = {1, 2, 10, 4, 5};  // 10 lies on the edge: not drawn, still counted
    const double minors[2] = {1.5, -1};
    const char text[] = "a\nb";
    draw_custom_ticks(&s, &d.style, 0, 5, majors, 2, minors, 3, text, &d.driver, &d.recording);
    std::vector<double> lengths;
    for (const DrawCall& c : d.segments()) lengths.push_back(tick_of(c).length);
    EXPECT_EQ(lengths, (std::vector<double>{2, 2, 4, 4, 4, 4, 4, 4, 4, 4}));
    EXPECT_EQ(d.texts(), (std::vector<std::string>{
                             text_call(75, 321.8, "a", 4), text_call(115, 321.8, "b", 4),
                             text_call(195, 321.8, "b", 4), text_call(235, 321.8, "a", 4)}));

    // With a second y axis a y tick of the second axis goes to the right edge only.
    Decoration right;
    s.has_second_y = 1;
    s.transform_on_second_y = 1;
    s.map[kMapY2Offset] = 320;
    s.map[kMapY2Factor] = -300;
    const double y_majors[1] = {0.5};
    draw_custom_ticks(&s, &right.style, 1, 1, y_majors, 0, nullptr, 1, "c", &right.driver,
                      &right.recording);
    ASSERT_EQ(right.segments().size(), 1u);
    EXPECT_EQ(tick_of(right.segments()[0]).edge, 'r');
    EXPECT_EQ(right.texts(), (std::vector<std::string>{text_call(438.5, 170, "c", 1)}));
}

TEST(Axes2d, TitlesStartNoFurtherLeftThanTheSubplot) {
    // A 16-character x title (112 px) over a frame 65 px wide in a subplot 100 px wide: ending at
    // the frame's right edge it would start at -12, so it moves right by 12.
    Decoration d;
    Subplot s = axes_subplot();
    s.inner[1] = 100;
    s.outer[1] = 100;
    s.map[kMapXFactor] = 6.5;
    set_title(s.labels[0], "sixteen chars ab");
    draw_axes_2d(&s, &d.style, &d.driver, &d.recording);
    const std::vector<std::string> texts = d.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), text_call(112, 321.8, "sixteen chars ab", 6)),
              texts.end());

    // A driver that cannot measure puts a wide y title where the layout says.
    Decoration unmeasured;
    unmeasured.driver.measure_text = nullptr;
    Subplot y = axes_subplot();
    set_title(y.labels[1], "amplitude");
    draw_axes_2d(&y, &unmeasured.style, &unmeasured.driver, &unmeasured.recording);
    EXPECT_EQ(unmeasured.texts().back(), text_call(31.5, 20, "amplitude", 6));
}

// A draw_text line's x, text and flags, and where the text (7 px a character) starts.
struct Placed {
    double x;
    std::string text;
    int flags;
    double start() const {
        const double width = 7.0 * double(text.size());
        return (flags & 1) != 0 ? x : (flags & 2) != 0 ? x - width : x - width / 2;
    }
    double end() const { return start() + 7.0 * double(text.size()); }
};
std::vector<Placed> placed_texts(const Decoration& d) {
    std::vector<Placed> out;
    for (const std::string& line : d.texts()) {
        Placed p{};
        char buffer[64] = {};
        std::sscanf(line.c_str(), "draw_text(%lf, %*f, \"%63[^\"]\", %*d, flags %d", &p.x, buffer,
                    &p.flags);
        p.text = buffer;
        out.push_back(p);
    }
    return out;
}

TEST(Axes2d, TextsAtTheRightEndOfTheFrameEndNoFurtherRightThanTheSubplot) {
    // Each case drawn in a subplot reaching far to the right, then in one ending `margin` px right
    // of the frame: the texts that would cross that edge end at it, the others keep their places.
    struct Case {
        const char* name;
        double x1;              // the visible x range is 0 .. x1
        double x_scale_factor;  // labels show x times this
        double margin;
        const char* second_title;  // with a second y axis over 0 .. 100
        std::vector<std::string> moved;
    };
    const Case cases[] = {
        // 0 .. 0.00101: the last label "0.001" is centred 4 px left of the frame's right end.
        {"last x label", 0.00101, 1, 3.5, nullptr, {"0.001"}},
        // The same axis scaled by a thousandth: "1e-6".
        {"scaled x label", 0.00101, 0.001, 3.5, nullptr, {"1e-6"}},
        // Five character cells right of the frame for the second axis: its labels fit, its title
        // starting half a cell right of the frame does not.
        {"second y title", 10, 1, 35, "twelve chars", {"twelve chars"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Subplot s = axes_subplot();
        s.map[kMapXFactor] = 400 / c.x1;
        s.scale_factor[0] = c.x_scale_factor;
        if (c.second_title != nullptr) {
            s.has_second_y = 1;
            s.map[kMapY2Offset] = 320;
            s.map[kMapY2Factor] = -3;
            set_title(s.labels[2], c.second_title);
        }
        s.outer[1] = 1e4;
        Decoration wide;
        draw_axes_2d(&s, &wide.style, &wide.driver, &wide.recording);
        s.outer[1] = kRight + c.margin;
        Decoration cut;
        draw_axes_2d(&s, &cut.style, &cut.driver, &cut.recording);
        const std::vector<Placed> before = placed_texts(wide), after = placed_texts(cut);
        ASSERT_EQ(after.size(), before.size());
        std::vector<std::string> moved;
        for (size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(after[i].text);
            if (before[i].end() > s.outer[1]) {
                moved.push_back(after[i].text);
                EXPECT_DOUBLE_EQ(after[i].end(), s.outer[1]);
            } else {
                EXPECT_EQ(after[i].x, before[i].x);
            }
        }
        EXPECT_EQ(moved, c.moved);
    }
}

TEST(Grid2d, LinesAtMinorTicksAndPolarGrids) {
    Decoration d;
    Subplot s = axes_subplot(kPlotOptionsReset | kPlotXGrid | kPlotYGrid);
    draw_grid_2d(&s, &d.style, &d.driver, &d.recording);
    int vertical = 0, horizontal = 0;
    for (const DrawCall& c : d.segments()) {
        if (c.points[0].first == c.points[1].first) {
            EXPECT_EQ(c.points[0].second, kBottom);
            EXPECT_EQ(c.points[1].second, kTop);
            ++vertical;
        } else {
            EXPECT_EQ(c.points[0].first, kLeft);
            EXPECT_EQ(c.points[1].first, kRight);
            ++horizontal;
        }
    }
    EXPECT_EQ(vertical, 20);    // every 0.5 from 0 below 10
    EXPECT_EQ(horizontal, 20);  // every 0.05 from 0 below 1

    // Polar, x -3 .. 5 and y -2 .. 4 on a square map: 12 lines through the origin, circles of
    // radius s, 2 s, ... and labels along x from 0 to 5.
    Decoration polar;
    Subplot p = axes_subplot(kPlotOptionsReset | kPlotXGrid | kPlotYGrid);
    p.polar = 1;
    p.map[kMapXOffset] = 35 + 3 * 50;
    p.map[kMapXFactor] = 50;
    p.map[kMapYOffset] = 320 - 2 * 50;
    p.map[kMapYFactor] = -50;
    draw_grid_2d(&p, &polar.style, &polar.driver, &polar.recording);
    int lines = 0;
    std::vector<double> radii;
    for (const DrawCall& c : polar.recording.calls) {
        if (c.marker) {
            EXPECT_EQ(c.points[0], std::make_pair(185.0, 220.0));
            radii.push_back(c.points[1].first / 50);
        } else {
            ++lines;
        }
    }
    EXPECT_EQ(lines, 12);
    ASSERT_GE(radii.size(), 2u);
    for (size_t i = 0; i < radii.size(); ++i) EXPECT_NEAR(radii[i], (i + 1) * radii[0], 1e-12);
    EXPECT_LT(radii.back(), std::sqrt(25.0 + 16.0));

    Decoration labels;
    draw_axes_2d(&p, &labels.style, &labels.driver, &labels.recording);
    const std::vector<std::string> texts = labels.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), text_call(185, 321.8, "0", 4));
    for (const std::string& t : texts) EXPECT_NE(t.find("flags 4"), std::string::npos) << t;
}

TEST(Axes2d, WalksStayBoundedOnDegenerateRanges) {
    // x 1e16 .. 1e16 + 4 over 400 px: at most 400 / 10 + 2 ticks per edge.
    Decoration d;
    Subplot s = axes_subplot(kPlotOptionsReset | kPlotXGrid);
    s.map[kMapXFactor] = 100;
    s.map[kMapXOffset] = 35 - 1e18;
    draw_grid_2d(&s, &d.style, &d.driver, &d.recording);
    draw_axes_2d(&s, &d.style, &d.driver, &d.recording);
    int bottom_ticks = 0;
    for (const DrawCall& c : d.segments())
        bottom_ticks += c.points[0].second == kBottom && c.points[1].second != kTop;
    EXPECT_LE(bottom_ticks, 2 * 42);

    // A logarithmic axis whose visible range starts at 0, below it or not at a number draws
    // no tick (a map too steep to invert shows the axis limits).
    for (const double lower : {0.0, -1.0, std::nan("")}) {
        Decoration log;
        Subplot l = axes_subplot();
        l.scale_options = kScaleXLog;
        l.map[kMapXFactor] = 2e9;
        l.minimum[kAxisX] = lower;
        l.maximum[kAxisX] = 100;
        draw_grid_2d(&l, &log.style, &log.driver, &log.recording);
        draw_axes_2d(&l, &log.style, &log.driver, &log.recording);
        for (const DrawCall& c : log.segments()) EXPECT_NE(tick_of(c).edge, 'b');
    }
}

}  // namespace
}  // namespace mervato
