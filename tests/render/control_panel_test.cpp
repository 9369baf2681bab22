// Control panels through whole renderer runs: rows and scrolling, the look of each control, the
// words each writes back (the same in layout-only mode), tab stops, and malformed controls.
// Frame 0..400 x 0..300 with y down unless a test says otherwise; the subplot has no scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/numeric_constants.h"
#include "mv/mv.h"
#include "render/control_panel.h"
#include "render/render_run.h"
#include "render/support/control_elements.h"
#include "render/support/display_list_builder.h"
#include "render/support/recording_driver.h"

namespace mervato {
namespace {

using testing::append;
using testing::button;
using testing::DisplayListBuilder;
using testing::ExactList;
using testing::packed;
using testing::popup;
using testing::Recording;
using testing::slider;
using testing::tab_stops;
using testing::text_field;
using testing::text_row;

// The pad of the fake measure, 0.4 x the height of "M", as the renderer computes it.
const double kPad = 0.4 * testing::kFakeTextHeight;

// ---- The panel ----

struct Panel {
    // Value-initialised, so the axis states start at 0; the scroll tests treat that state as a
    // panel that has not been scrolled yet.
    Subplot subplot{};
    // Each panel owns its copy of the driver table, so a test can set measure_text or draw_image
    // to null, or to capture_image, before run() without touching other tests.
    GraphicsDriver driver = testing::recording_driver();
    Recording recording;
    DisplayListBuilder list;
    // Empty until run() has been called. The builder in list keeps the words as they were before
    // the run, so the two can be compared to see what the renderer wrote back.
    std::vector<double> words;  // the list after the run

    // A subplot without scale whose frame and outer rectangle are given (left 0, right 400).
    explicit Panel(double top = 0, double bottom = 300, double outer_top = -20) {
        scale_init_2d(&subplot, true);
        // The order is left, right, top, bottom. A top larger than the bottom gives a frame whose
        // y grows upward, which is how the y-up cases are built.
        const double inner[4] = {0, 400, top, bottom};
        const double outer[4] = {0, 400, outer_top, bottom};
        std::memcpy(subplot.inner, inner, sizeof inner);
        std::memcpy(subplot.outer, outer, sizeof outer);
        subplot.char_width = 10;
        // The sign follows the direction of y: the height is negative when top is the larger
        // value.
        subplot.char_height = top > bottom ? -12 : 12;
        subplot.frame_stale = 0;
        list.marker(0);
    }

    // Appends one element and returns the index of its first word. Offsets given to at() count
    // from that index, and the payload begins four words after it.
    int32_t add(DisplayElementKind kind, const std::vector<double>& payload, double id = -1,
                double curve = 1) {
        // Must be read before the element is appended, since afterwards the position lies past it.
        const int32_t at = list.position();
        list.element(kind, payload, id, curve);
        return at;
    }

    // Renders an exact-length copy of the list, so the builder's own words stay unchanged. Driver
    // overrides, axis states and scroll offsets have to be set before this call. The default text
    // field state is the one without focus, with -1 as its first member.
    void run(bool layout_only = false, TextFieldState text_field = {-1, {0, 0, 0}}) {
        ExactList exact = list.exact();
        std::vector<double> scratch(256);
        int32_t pos = 0;
        render_display_run(exact.data(), exact.length, scratch.data(), int32_t(scratch.size()),
                           &subplot, &pos, nullptr, nullptr, nullptr, nullptr, nullptr, text_field,
                           layout_only, &driver, &recording);
        // Taken after the render, so it holds the positions the controls wrote into their own
        // elements.
        words.assign(exact.data(), exact.data() + exact.length);
    }

    // Copies count words starting at word first of the element, header included. There is no
    // bounds check, and words is empty before run(), so call this only after a run and within the
    // list.
    std::vector<double> at(int32_t element, int first, int count) const {
        return std::vector<double>(words.begin() + element + first,
                                   words.begin() + element + first + count);
    }
    // The logged calls that start with the prefix, in order.
    std::vector<std::string> calls(const std::string& prefix) const {
        // rfind with start position 0 can match only at the beginning of the line, which makes it
        // a starts-with test.
        std::vector<std::string> out;
        for (const std::string& line : recording.lines)
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }
    // Compares whole lines, unlike calls(), and gives the first match. The result of -1 for a
    // missing line sorts before every real index, so an "is drawn later" comparison fails when the
    // later line is absent.
    int index_of(const std::string& line) const {
        const auto it = std::find(recording.lines.begin(), recording.lines.end(), line);
        return it == recording.lines.end() ? -1 : int(it - recording.lines.begin());
    }
    bool logged(const std::string& line) const { return index_of(line) >= 0; }
};

// The images drawn during a run, with their samples.
struct Image {
    double x, y;
    // The sample grid is width x height; xrep and yrep say how often it repeats. The bevel test
    // relies on width * xrep being the drawn width in pixels.
    int width, height, xrep, yrep;
    std::vector<uint8_t> red, green, blue;  // green and blue empty for grey
};
// Global because capture_image ignores its user pointer. Tests that install that callback clear
// the vector first, or images from an earlier test would be counted too.
std::vector<Image> g_images;

// Stands in for the driver's draw_image. The samples are copied, so the record does not depend on
// the caller's buffers after the call. The red plane must be present: for a grey image it carries
// the grey levels.
void capture_image(double x, double y, int width, int height, int xrep, int yrep,
                   const uint8_t* red, const uint8_t* green, const uint8_t* blue, void*) {
    // The number of stored samples, before any repetition by xrep and yrep.
    const size_t n = size_t(width) * size_t(height);
    Image image{x, y, width, height, xrep, yrep, {red, red + n}, {}, {}};
    if (green != nullptr && blue != nullptr) {
        image.green.assign(green, green + n);
        image.blue.assign(blue, blue + n);
    }
    g_images.push_back(std::move(image));
}

// Builds the start of a logged polyline call: the point count, then the points. The text stops
// before the style arguments, so it is meant as a prefix for calls(), not for logged(), which
// needs the full line. The leading count keeps a two-point line from matching a longer one with
// the same first points.
std::string polyline(const std::vector<std::pair<double, double>>& points) {
    std::string out = "draw_polyline(" + std::to_string(points.size());
    for (const auto& [x, y] : points)
        out += ", (" + testing::format_number(x) + ", " + testing::format_number(y) + ")";
    return out;
}

// ---- Columns and rows ----

TEST(ControlPanel, ColumnPositions) {
    // With a single stop, its distance from the left edge is the step for later columns: column 3
    // lies at 10 + 3 * 30 = 100.
    const double one[1] = {30};
    // Stops are distances from the left edge for columns 1, 2 and 3. Beyond them the last gap
    // repeats: column 5 lies at 10 + 60 + 2 * (60 - 50) = 90.
    const double three[3] = {20, 50, 60};
    struct Case {
        const char* name;
        double left, right;
        int columns;
        const double* tabs;
        int tab_count, column;
        double x;
    };
    // Without stops the frame width is divided by the column count, but a column is at least 80
    // wide: 200 / 4 = 50 becomes 80, so column 3 starts at 240, beyond the right edge at 200. When
    // left exceeds right, distances are subtracted instead, as in 400 - 100 = 300.
    const Case cases[] = {
        {"even columns", 0, 400, 4, nullptr, 0, 3, 300},
        {"narrow frame: 80 px", 0, 200, 4, nullptr, 0, 3, 240},
        {"reversed frame", 400, 0, 4, nullptr, 0, 1, 300},
        {"reversed narrow", 200, 0, 4, nullptr, 0, 1, 120},
        {"one stop repeats", 10, 400, 4, one, 1, 3, 100},
        {"column 0 at left", 10, 400, 4, three, 3, 0, 10},
        {"within the stops", 10, 400, 4, three, 3, 2, 60},
        {"past the stops", 10, 400, 4, three, 3, 5, 90},
        {"stops from the right", 400, 0, 4, three, 3, 1, 380},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(
            control_column_x(c.left, c.right, c.columns, c.tabs, c.tab_count, c.column), c.x)
            << c.name;
    }
}

// Five rows of 20 need 100 pixels in a frame of 60, so the scroll extent is 40. The first row is
// centred 10 inside the frame top and moves toward the top by the offset. A "..." mark appears at
// an end where rows are hidden.
TEST(ControlPanel, ScrollsAPanelTallerThanItsFrame) {
    struct Case {
        const char* name;
        double top, bottom, outer_top;  // 60 px high, 20 px under the outer top: rows of 20
        double offset;                  // -1: a fresh subplot (axis state 0)
        double first_row, kept_offset;
        bool top_mark, bottom_mark;
    };
    // Worked values for y down: offset 10 moves the first row from 30 to 20; offset 60 is limited
    // to the extent, giving 30 - 40 = -10 and no bottom mark. With y up the shift is added
    // instead: 70 becomes 80.
    const Case cases[] = {
        {"fresh", 20, 80, 0, -1, 30, 0, false, true},
        {"scrolled by 10", 20, 80, 0, 10, 20, 10, true, true},
        {"offset beyond the extent", 20, 80, 0, 60, -10, 40, true, false},
        {"y up, fresh", 80, 20, 100, -1, 70, 0, false, true},
        {"y up, scrolled by 10", 80, 20, 100, 10, 80, 10, true, true},
    };
    for (const Case& c : cases) {
        Panel p(c.top, c.bottom, c.outer_top);
        // Without a measuring callback the row height follows from the space between the frame and
        // the outer top, here 20, instead of the fake font.
        p.driver.measure_text = nullptr;
        // A negative offset stands for the untouched subplot: neither the axis state nor a scroll
        // offset is set, and the run itself must turn scrolling on.
        if (c.offset >= 0) {
            p.subplot.axis_state[kAxisY] = kAxisFixed;
            subplot_set_scroll_offset(&p.subplot, false, c.offset);
        }
        p.add(kElementTextLine, text_row("a\nb\nc\nd\ne"));
        p.run();
        // A non-zero y axis state after the run means the panel is scrollable. The opposite
        // result, 0, is checked in the test for a panel that fits.
        EXPECT_NE(p.subplot.axis_state[kAxisY], 0) << c.name;
        EXPECT_EQ(subplot_scroll_extent(&p.subplot, false), 40) << c.name;
        EXPECT_EQ(subplot_scroll_offset(&p.subplot, false), c.kept_offset) << c.name;
        const std::string first =
            "draw_text(0, " + testing::format_number(c.first_row) + ", \"a\", 1, flags 1, null)";
        EXPECT_TRUE(p.logged(first)) << c.name << "\n" << p.recording.text();
        // The upper mark sits halfway between the frame top and the outer top: 10 for 20 and 0, or
        // 90 for 80 and 100 with y up. The lower mark sits on the frame bottom.
        const std::string top_mark = "draw_text(400, " +
                                     testing::format_number((c.top + c.outer_top) / 2) +
                                     ", \"...\", 3, flags 2, null)";
        const std::string bottom_mark =
            "draw_text(400, " + testing::format_number(c.bottom) + ", \"...\", 3, flags 6, null)";
        EXPECT_EQ(p.logged(top_mark), c.top_mark) << c.name;
        EXPECT_EQ(p.logged(bottom_mark), c.bottom_mark) << c.name;
    }
}

TEST(ControlPanel, APanelThatFitsIsCentredAndStopsScrolling) {
    Panel p;
    p.driver.measure_text = nullptr;  // rows of 20
    // Starts as if the panel had been scrollable, so that the run has to reset the state to 0
    // because two rows of 20 fit in 300.
    p.subplot.axis_state[kAxisY] = kAxisFixed;
    // The trailing newline adds no empty row: "three" follows directly, and the panel has two rows
    // in total.
    p.add(kElementTextLine, text_row("one\ttwo\n"));
    p.add(kElementTextLine, text_row("three"));
    p.run();
    EXPECT_EQ(p.subplot.axis_state[kAxisY], 0);
    // Two rows centred: 150 - 10 and 150 + 10; the tab makes two columns of 200.
    EXPECT_TRUE(p.logged("draw_text(0, 140, \"one\", 3, flags 1, null)"));
    EXPECT_TRUE(p.logged("draw_text(200, 140, \"two\", 3, flags 1, null)"));
    EXPECT_TRUE(p.logged("draw_text(0, 160, \"three\", 5, flags 1, null)"));
    // Scroll marks are drawn at x 400, so no text starting there means neither mark was drawn.
    EXPECT_TRUE(p.calls("draw_text(400").empty());
}

// ---- Sliders ----

TEST(ControlPanel, SlidersShareARowByColumn) {
    // Both sliders fit in one row because the second asks for column 2. The 400-wide frame has
    // four columns of 100 here; the label takes the slider's own column and the track the next
    // one.
    Panel p;
    const int32_t a = p.add(kElementSlider, slider(0, 3, 0, {1}, {double(kColourBlack)}, "a"));
    const int32_t b =
        p.add(kElementSlider, slider(0, 3, 2, {2}, {double(kColourBlack)}, "b"), -1, 2);
    p.run();
    const double row = 150;  // one row: the slider in column 2 shares it
    // Words 7 to 10 hold the track rectangle: its two x limits, then its y limits, one pad on
    // either side of the row centre.
    EXPECT_EQ(p.at(a, 7, 4), (std::vector<double>{100, 200, row - kPad, row + kPad}));
    EXPECT_EQ(p.at(b, 7, 4), (std::vector<double>{300, 400, row - kPad, row + kPad}));
    EXPECT_TRUE(p.logged("draw_text(0, 150, \"a\", 1, flags 1, null)"));
    EXPECT_TRUE(p.logged("draw_text(200, 150, \"b\", 1, flags 1, null)"));
}

TEST(ControlPanel, LogarithmicSliderThumbAndItsColours) {
    g_images.clear();
    Panel p;
    p.driver.draw_image = capture_image;
    // Column -1 leaves the track the right half of the frame, 200 to 400. On a logarithmic scale
    // 10 is halfway between 1 and 100, so the thumb is centred near x 300.
    const int32_t s =
        p.add(kElementSliderVariant, slider(1, 100, -1, {10}, {double(0xFF0000FFu)}, "Gain"));
    p.run();
    EXPECT_EQ(p.at(s, 7, 2), (std::vector<double>{200, 400}));
    const double row = 150, h = kPad;
    const double t = 200 + 200 * std::log(10.0) / std::log(100.0) - 0.5;  // 299.5
    // The coloured image is the knob; images with grey samples have empty green and blue planes.
    // The pointers stay valid because nothing is added to g_images after the run.
    std::vector<const Image*> knob;
    for (const Image& image : g_images)
        if (!image.green.empty()) knob.push_back(&image);
    ASSERT_EQ(knob.size(), 1u);
    EXPECT_NEAR(knob[0]->x, 298.5, 1e-9);
    EXPECT_NEAR(knob[0]->y, row - h - 1, 1e-9);
    // The height is cut to whole pixels: with a pad of 4.8, 2 * 4.8 + 3 = 12.6 gives 12
    // repetitions.
    EXPECT_EQ(knob[0]->yrep, int(2 * h + 3));
    // Four samples across: a light edge of 250, two samples of the slider's colour, and a dark
    // edge of 150. The colour word 0xFF0000FF is pure red, so red lies in its lowest byte and the
    // middle samples of green and blue are 0.
    EXPECT_EQ(knob[0]->red, (std::vector<uint8_t>{250, 255, 255, 150}));
    EXPECT_EQ(knob[0]->green, (std::vector<uint8_t>{250, 0, 0, 150}));
    EXPECT_EQ(knob[0]->blue, (std::vector<uint8_t>{250, 0, 0, 150}));
    // The grey rows above and below the knob.
    const auto grey_at = [&](double x, double y) {
        // Positions are compared with a tolerance, since the thumb position comes from a quotient
        // of logarithms.
        return std::any_of(g_images.begin(), g_images.end(), [&](const Image& i) {
            return std::fabs(i.x - x) < 1e-9 && std::fabs(i.y - y) < 1e-9 && i.width == 3 &&
                   i.green.empty();
        });
    };
    EXPECT_TRUE(grey_at(t - 1, row - h - 2));
    EXPECT_TRUE(grey_at(t, row + h + 1));
}

TEST(ControlPanel, SliderThumbsOnlyWithinAUsableRange) {
    struct Case {
        const char* name;
        DisplayElementKind kind;
        double lo, hi;
        std::vector<double> values;
        int thumbs;
    };
    // Both ends of the range count as inside. Values outside it and NaN get no thumb, nor does a
    // range with equal ends, where a position would need a division by zero, nor a logarithmic
    // range that is not positive. The track is still drawn in all these cases.
    const Case cases[] = {
        {"inside and both ends", kElementSlider, 0, 10, {0, 5, 10}, 3},
        {"outside the range", kElementSlider, 0, 10, {-1, 11, kNaN}, 0},
        {"empty range", kElementSlider, 4, 4, {4}, 0},
        {"logarithmic from 0", kElementSliderVariant, 0, 10, {5}, 0},
        {"logarithmic negative", kElementSliderVariant, -10, -1, {-5}, 0},
    };
    for (const Case& c : cases) {
        Panel p;
        p.driver.draw_image = nullptr;  // thumbs are then rectangles 1 px wide
        // The slider element takes one colour for each value, so the two lists must have equal
        // length.
        std::vector<double> colours(c.values.size(), double(kColourBlack));
        p.add(c.kind, slider(c.lo, c.hi, -1, c.values, colours, ""));
        p.run();
        // The track's white box and outline, then one rectangle per thumb.
        EXPECT_EQ(int(p.calls("draw_polyline").size()), 2 + c.thumbs) << c.name;
    }
}

TEST(ControlPanel, DraggedSliderUsesTheRangeKeptAtThePress) {
    Panel p;
    p.driver.draw_image = nullptr;
    p.add(kElementSlider, slider(0, 10, -1, {5}, {double(kColourBlack)}, ""), 7, 1);
    // The id 7 and curve 1 match those of the element added above, so the stored range 0 to 20
    // applies to this slider in place of its own 0 to 10.
    subplot_set_active_control(&p.subplot, 7, 1, 0, 20);
    // The flag is added with |= so that bits already present in the axis state are kept.
    p.subplot.axis_state[kAxisX] |= kAxisDragging;
    p.run();
    // Track 200..400: 5 in 0..20 lies at a quarter, not at the middle. The track's white box
    // and outline come first.
    ASSERT_EQ(p.recording.calls.size(), 3u) << p.recording.text();
    // The thumb is one pixel wide around its centre: 200 + 200 * 5 / 20 = 250 gives 249.5 to
    // 250.5. The element's own range would have put its left edge at 299.5.
    EXPECT_EQ(p.recording.calls[2].points[0].first, 249.5);
    EXPECT_EQ(p.recording.calls[2].points[1].first, 250.5);
}

// ---- Buttons ----

TEST(ControlPanel, CheckBoxesOneRowEach) {
    Panel p;
    const int32_t first = p.add(kElementCheckBox, button(1, double(kColourBlack), "x"));
    const int32_t second = p.add(kElementCheckBox, button(0, double(kColourBlack), "y"), -1, 2);
    p.run();
    // With the fake measure a row is 14 high, so two rows centred on 150 have their centres at 143
    // and 157.
    const double r1 = 150 - 7, r2 = 150 + 7, P = kPad;
    EXPECT_EQ(p.at(first, 5, 3), (std::vector<double>{2, r1 - P, r1 + P}));
    EXPECT_EQ(p.at(second, 5, 3), (std::vector<double>{2, r2 - P, r2 + P}));
    // The cross spans the box, a square with sides of two pads starting at x 200. It is expected
    // once, since only the first box has the value 1.
    const std::string diagonal = polyline({{200, r1 - P}, {200 + 2 * P, r1 + P}});
    const std::string other = polyline({{200, r1 + P}, {200 + 2 * P, r1 - P}});
    EXPECT_EQ(p.calls(diagonal).size(), 1u);
    EXPECT_EQ(p.calls(other).size(), 1u);
    // Box (white, outline) twice, the diagonals once.
    EXPECT_EQ(p.calls("draw_polyline").size(), 6u);
    // The label starts one pad after the box: 200 + 3 * 4.8 = 214.4.
    const std::string label_x = testing::format_number(200 + 3 * P);
    EXPECT_TRUE(p.logged("draw_text(" + label_x + ", 143, \"x\", 1, flags 1, null)"));
    EXPECT_TRUE(p.logged("draw_text(" + label_x + ", 157, \"y\", 1, flags 1, null)"));
}

TEST(ControlPanel, RadioButtonDotAndPushButtonBox) {
    Panel p;
    // Without draw_image the push button's bevel falls back to polylines, which the recording can
    // be searched for.
    p.driver.draw_image = nullptr;
    p.add(kElementRadioButton, button(1, double(0xFF00FF00u), "on"));
    p.add(kElementButton, button(1, double(kColourBlack), "Go"), -1, 2);
    p.add(kElementButton, button(0, double(kColourBlack), "Stop"), -1, 3);
    p.run();
    const double P = kPad;
    // The radio button makes three marker calls, the last being the dot for its value of 1. In the
    // dot's record the first point is the centre and the second the size, two pixels smaller than
    // the pad.
    const std::vector<std::string> markers = p.calls("draw_marker");
    ASSERT_EQ(markers.size(), 3u);
    const testing::DrawCall& dot = p.recording.calls[2];
    ASSERT_TRUE(dot.marker);
    EXPECT_EQ(dot.points[0], std::make_pair(200 + P, 136.0));
    EXPECT_EQ(dot.points[1], std::make_pair(P - 2, P - 2));
    EXPECT_NE(markers[2].find("flags 0x05 colours ff00ff00 ff00ff00"), std::string::npos)
        << markers[2];
    // Push buttons: pressed labels move by one pixel; the box runs from x - 1 to x + 2P + w.
    const double w = 14, row2 = 150, row3 = 164;
    EXPECT_TRUE(p.logged("draw_text(" + testing::format_number(200 + P + w / 2 + 1) + ", " +
                         testing::format_number(row2 + 1) + ", \"Go\", 2, flags 0, 0xff000000)"));
    EXPECT_TRUE(p.logged("draw_text(" + testing::format_number(200 + P + 28 / 2.0) + ", " +
                         testing::format_number(row3) + ", \"Stop\", 4, flags 0, 0xff000000)"));
    const double right = 200 + 2 * P + w;
    // Two calls share these corners because the plain box is a filled area followed by its
    // outline.
    EXPECT_EQ(p.calls(polyline({{199, row2 - P},
                                {right, row2 - P},
                                {right, row2 + P},
                                {199, row2 + P},
                                {199, row2 - P}}))
                  .size(),
              2u)
        << p.recording.text();
}

// ---- Popup menus ----

TEST(ControlPanel, ClosedPopupShowsItsSelection) {
    Panel p;
    // Selections count from 1, so 2 picks "square"; -1 as the second argument keeps the menu
    // closed.
    const int32_t m = p.add(kElementPopupMenu, popup(2, -1, {"sine", "square"}));
    p.run();
    const double row = 150, h = 12, P = kPad;
    // Words 9 to 12 hold the box. Its width is six characters of 7 plus a pad on both sides, 42 +
    // 9.6 = 51.6, and its height is the text height of 12.
    EXPECT_EQ(p.at(m, 9, 4),
              (std::vector<double>{200, 200 + 42 + 2 * P, row - h / 2, row + h / 2}));
    EXPECT_TRUE(p.logged("draw_text(0, 150, \"Mode\", 4, flags 1, null)"));
    EXPECT_TRUE(p.logged("draw_text(204.8, 150, \"square\", 6, flags 1, null)"));
    EXPECT_FALSE(p.logged("draw_text(204.8, 150, \"sine\", 4, flags 1, null)"));
}

TEST(ControlPanel, OpenPopupDrawnLastAroundItsSelection) {
    struct Case {
        const char* name;
        double top, bottom, sign;  // sign: +1 when y grows toward the bottom
    };
    const Case cases[] = {{"y down", 0, 300, 1}, {"y up", 300, 0, -1}};
    for (const Case& c : cases) {
        // The outer top is placed 20 beyond the frame top in whichever direction is up.
        Panel p(c.top, c.bottom, c.top - c.sign * 20);
        p.driver.draw_image = nullptr;
        // Four items with the third selected: the open list is shifted so that this item stays on
        // the menu's own row.
        p.add(kElementPopupMenu, popup(3, 3, {"a", "b", "c", "d"}));
        p.add(kElementTextLine, text_row("after"), -1, 1);
        p.run();
        // The popup and the text make two rows of 14, so the popup's centre is 7 toward the top
        // from 150. Items are stacked at the text height of 12, not at the row height; s is that
        // step with the sign of y.
        const double row = 150 - c.sign * 7, h = 12, s = c.sign * h;
        // The box: two items toward the top, one toward the bottom.
        const double toward_top = row - s / 2 - 2 * s, toward_bottom = row + s / 2 + s;
        // The box is logged from the smaller y to the larger one in both directions. With y down,
        // the row at 143 gives 143 - 6 - 24 = 113 and 143 + 6 + 12 = 161.
        const double y0 = std::min(toward_top, toward_bottom),
                     y1 = std::max(toward_top, toward_bottom);
        const double right = 200 + 7.0 + 2 * kPad;
        const std::string box =
            polyline({{200, y0}, {right, y0}, {right, y1}, {200, y1}, {200, y0}});
        // If the box was not drawn, the empty string is looked up instead and gives -1, so the
        // order check below fails without indexing an empty vector.
        const int box_at = p.index_of(p.calls(box).empty() ? "" : p.calls(box)[0]);
        EXPECT_GT(box_at, p.index_of("draw_text(0, " + testing::format_number(row + c.sign * 14) +
                                     ", \"after\", 5, flags 1, null)"))
            << c.name << "\n"
            << p.recording.text();
        // Item k is centred k - 2 steps from the row, so k = 2 lies on it. That item is written in
        // white over the dark bar; the others pass no colour.
        for (int k = 0; k < 4; ++k) {
            const std::string colour = k == 2 ? "0xffffffff" : "null";
            const std::string item(1, char('a' + k));
            EXPECT_TRUE(p.logged("draw_text(204.8, " + testing::format_number(row + (k - 2) * s) +
                                 ", \"" + item + "\", 1, flags 1, " + colour + ")"))
                << c.name << " item " << item;
        }
        // The highlight covers one item height and starts at its top edge, so with y up its first
        // y is the larger one, unlike the box.
        const std::string bar = polyline({{200, row - s / 2},
                                          {right, row - s / 2},
                                          {right, row + s / 2},
                                          {200, row + s / 2},
                                          {200, row - s / 2}});
        ASSERT_EQ(p.calls(bar).size(), 1u) << c.name;
        EXPECT_NE(p.calls(bar)[0].find("flags 0x05"), std::string::npos) << c.name;
    }
}

// ---- Tab stops ----

TEST(ControlPanel, TabStopsWrittenBackAndUsedByLaterRows) {
    struct Case {
        const char* name;
        bool measuring;
        int n;
        std::string headings;
        std::vector<double> stops;
    };
    // Stops add up the heading widths. Unmeasured, "ab" and "cde" give 20 and 20 + 30 = 50.
    // Measured, the leading \b reserves three pads for a box: 14 + 3 * 4.8 = 28.4, and then 28.4 +
    // 21 = 49.4.
    const Case cases[] = {
        {"ten pixels a character", false, 2, "ab\tcde", {20, 50}},
        {"measured, a box heading", true, 2, "\bab\tcde", {28.4, 49.4}},
        {"no more than n", false, 1, "ab\tcde", {20}},
        {"numeric widths", false, 2, "xxx\txxxxx\t", {30, 80}},
    };
    for (const Case& c : cases) {
        Panel p;
        if (!c.measuring) p.driver.measure_text = nullptr;
        const int32_t tabs = p.add(kElementTabStops, tab_stops(c.n, c.headings));
        p.add(kElementTextLine, text_row("x\ty"));
        p.run();
        // Word 4 of the element is the stop count, and the stops follow from word 5.
        for (int k = 0; k < c.n; ++k)
            EXPECT_NEAR(p.words[size_t(tabs) + 5 + size_t(k)], c.stops[size_t(k)], 1e-9) << c.name;
        // The word after the last stop is the byte length of the headings. In the case with n = 1
        // and two headings, a second stop written there would overwrite it.
        EXPECT_EQ(p.words[size_t(tabs) + 5 + size_t(c.n)], double(c.headings.size())) << c.name;
        // The second column of the row after the stops lies at the first stop.
        const std::string second_column = testing::format_number(p.words[size_t(tabs) + 5]);
        EXPECT_EQ(p.calls("draw_text(" + second_column + ", ").size(), 1u) << c.name << "\n"
                                                                           << p.recording.text();
    }
}

// ---- Text fields ----

TEST(ControlPanel, TextFieldSelectionAndCaret) {
    struct Case {
        const char* name;
        bool focused;
        int32_t caret, end;
        bool fill;
        double caret_x;  // 0: none
    };
    const double x2 = 400;
    // An end of 32000 exceeds the text and is limited to its length, which selects everything. A
    // caret equal to the end is an insertion point: after two of four right-aligned characters,
    // two remain to its right, so it lies 14 left of the edge.
    const Case cases[] = {
        {"whole text selected", true, 0, 32000, true, 0},
        {"caret in the value", true, 2, 2, false, x2 - 14},
        {"not focused", false, 0, 32000, false, 0},
    };
    for (const Case& c : cases) {
        Panel p;
        const int32_t f = p.add(kElementTextField, text_field(0, "Gain", "3.25"));
        // Focus needs the field's own word position in the list, which add() returned; without
        // focus both identifiers are -1.
        const TextFieldState state{c.focused ? 0 : -1, {c.focused ? f : -1, c.caret, c.end}};
        p.run(false, state);
        // The half height here is 0.4 x the row height of 14, that is 5.6, not the pad of 4.8 used
        // for sliders and buttons.
        const double row = 150, top = row - 0.4 * 14, bottom = row + 0.4 * 14;
        EXPECT_EQ(p.at(f, 4, 4), (std::vector<double>{200, x2, top, bottom})) << c.name;
        // The selection covers the value's four characters, 28 pixels back from the right edge.
        const std::string fill =
            polyline({{x2 - 28, top}, {x2, top}, {x2, bottom}, {x2 - 28, bottom}, {x2 - 28, top}});
        EXPECT_EQ(p.calls(fill).size(), c.fill ? 1u : 0u) << c.name << "\n" << p.recording.text();
        if (c.fill) {
            EXPECT_NE(p.calls(fill)[0].find("colours ffffffff ff00ffff"), std::string::npos);
        }
        EXPECT_TRUE(p.logged("draw_text(400, 150, \"3.25\", 4, flags 2, 0xff0000ff)")) << c.name;
        const std::string caret = polyline({{c.caret_x, top}, {c.caret_x, bottom}});
        EXPECT_EQ(p.calls(caret).size(), c.caret_x != 0 ? 1u : 0u) << c.name;
    }
}

// ---- Layout only ----

TEST(ControlPanel, LayoutOnlyWritesTheSameWordsWithoutDrawing) {
    // Fills a panel with the same list each time. The tab stops come first, so the positions they
    // write affect the rows after them, and the mix includes a slider sharing a row and an open
    // popup.
    const auto build = [](Panel& p) {
        p.add(kElementTabStops, tab_stops(2, "Name\tValue"));
        p.add(kElementTextLine, text_row("a\tb"));
        p.add(kElementSlider, slider(0, 1, -1, {0.5}, {double(kColourBlack)}, "s"));
        p.add(kElementSliderVariant, slider(1, 10, 2, {2}, {double(kColourBlack)}, "t"), -1, 2);
        p.add(kElementCheckBox, button(1, double(kColourBlack), "c"));
        p.add(kElementPopupMenu, popup(1, 1, {"one", "two"}));
        p.add(kElementTextField, text_field(0, "f", "1"));
        p.add(kElementTextField, text_field(2, "g", "2"), -1, 2);
    };
    // Two separate panels, so that state left in the subplot by the first run cannot influence the
    // second.
    Panel drawn, laid_out;
    build(drawn);
    build(laid_out);
    drawn.run();
    laid_out.run(true);
    // Vectors are compared element by element, so a NaN in the list would make them differ; the
    // controls here contain none.
    EXPECT_EQ(laid_out.words, drawn.words);
    EXPECT_NE(laid_out.words, laid_out.list.words());  // something was written
    // Text has to be measured for layout, so those calls are allowed; anything else in the log
    // would be drawing.
    for (const std::string& line : laid_out.recording.lines)
        EXPECT_EQ(line.rfind("measure_text", 0), 0u) << line;
}

TEST(ControlPanel, ControlsAcrossLayOutSlidersOnly) {
    Panel p;
    p.driver.measure_text = nullptr;  // L = 20
    // The value 1 selects the layout across: sliders stand upright next to each other, and other
    // controls are left out.
    p.add(kElementControlLayout, {1});
    const int32_t row = p.add(kElementTextLine, text_row("hidden"));
    const int32_t box = p.add(kElementCheckBox, button(1, double(kColourBlack), "c"));
    const int32_t a = p.add(kElementSlider, slider(0, 1, -1, {0.5}, {double(kColourBlack)}, "a"));
    const int32_t b =
        p.add(kElementSlider, slider(0, 1, -1, {0.5}, {double(kColourBlack)}, "b"), -1, 2);
    p.run();
    (void)row;
    // The box keeps the zeros it was built with, since a control that is not laid out gets no
    // position written back.
    EXPECT_EQ(p.at(box, 5, 3), (std::vector<double>{0, 0, 0}));
    // Rows of 20 across, centred: x 190 and 210; two columns from the frame bottom up.
    EXPECT_EQ(p.at(a, 7, 4), (std::vector<double>{150, 0, 185, 195}));
    EXPECT_EQ(p.at(b, 7, 4), (std::vector<double>{150, 0, 205, 215}));
    EXPECT_TRUE(p.logged("draw_text(190, 300, \"a\", 1, flags 8, null)"));
    // Searching the whole log covers measuring as well as drawing calls.
    EXPECT_EQ(p.recording.text().find("hidden"), std::string::npos) << p.recording.text();
}

// ---- Bevel boxes ----

TEST(ControlPanel, BevelBoxRowsFromImagePieces) {
    struct Case {
        const char* name;
        bool pressed;
        uint8_t light, dark, face;
    };
    // Pressing swaps the light and dark edges and darkens the face, so the box appears sunken.
    const Case cases[] = {{"raised", false, 250, 127, 220}, {"pressed", true, 127, 250, 200}};
    for (const Case& c : cases) {
        g_images.clear();
        Panel p;
        p.driver.draw_image = capture_image;
        PlotStyle style;
        init_plot_style(&style);
        // Called directly rather than through run(), so the style has to be initialised here. The
        // coordinates are left, right, top and bottom.
        draw_bevel_box(10, 160, 20, 30, c.pressed, &style, &p.subplot, &p.driver, &p.recording);
        // One image for the top edge, three for the face and one for the bottom edge. The face
        // needs three because 151 pixels are split into pieces of at most 64.
        ASSERT_EQ(g_images.size(), 5u) << c.name;
        const Image& top = g_images.front();
        const Image& bottom = g_images.back();
        EXPECT_EQ(top.y, 20) << c.name;  // the light edge on the frame-top side
        // Both end pixels are included: 160 - 10 + 1 = 151.
        EXPECT_EQ(top.width * top.xrep, 151) << c.name;
        EXPECT_EQ(top.red, std::vector<uint8_t>(size_t(top.width), c.light)) << c.name;
        // A raised box reaches one pixel further down. Its face fills y 21 to 30 with the dark
        // edge at 31; pressed, the face has nine rows and the edge is at 30.
        EXPECT_EQ(bottom.y, c.pressed ? 30 : 31) << c.name;
        // The bottom edge starts one pixel in, which leaves the corner to the left edge.
        EXPECT_EQ(bottom.x, 11) << c.name;
        EXPECT_EQ(bottom.red, std::vector<uint8_t>(size_t(bottom.width), c.dark)) << c.name;
        std::vector<uint8_t> face_row;
        // Joins the face pieces in drawing order. Each must start where the samples collected so
        // far end, which rules out gaps and overlaps.
        for (size_t i = 1; i < 4; ++i) {
            const Image& piece = g_images[i];
            EXPECT_LE(piece.width, 64) << c.name;
            EXPECT_EQ(piece.x, 10 + double(face_row.size())) << c.name;
            EXPECT_EQ(piece.y, 21) << c.name;
            EXPECT_EQ(piece.yrep, c.pressed ? 9 : 10) << c.name;
            face_row.insert(face_row.end(), piece.red.begin(), piece.red.end());
        }
        ASSERT_EQ(face_row.size(), 151u) << c.name;
        // The vertical edges are part of the face row: its first sample is the left edge and its
        // last the right edge, with the face level between them.
        EXPECT_EQ(face_row.front(), c.light) << c.name;
        EXPECT_EQ(face_row.back(), c.dark) << c.name;
        EXPECT_TRUE(std::all_of(face_row.begin() + 1, face_row.end() - 1, [&](uint8_t v) {
            return v == c.face;
        })) << c.name;
    }
}

TEST(ControlPanel, BevelBoxOnAYUpFrameAndWithoutImages) {
    g_images.clear();
    Panel up(300, 0, 320);
    up.driver.draw_image = capture_image;
    PlotStyle style;
    init_plot_style(&style);
    // On this frame 30 is the top and 20 the bottom, so the arguments keep their top-then-bottom
    // order although the values decrease.
    draw_bevel_box(10, 20, 30, 20, false, &style, &up.subplot, &up.driver, &up.recording);
    ASSERT_FALSE(g_images.empty());
    EXPECT_EQ(g_images.front().y, 31);  // the light edge at the larger y, now the top
    EXPECT_EQ(g_images.back().y, 20);

    Panel plain;
    plain.driver.draw_image = nullptr;
    // The same function without an image callback: a white fill with no line first, then the
    // outline, so that the fill does not cover it.
    draw_bevel_box(10, 20, 30, 40, false, &style, &plain.subplot, &plain.driver, &plain.recording);
    const std::vector<std::string> lines = plain.calls("draw_polyline");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("line none marker none flags 0x04 colours ffffffff ffffffff"),
              std::string::npos);
    EXPECT_NE(lines[1].find("line '_'"), std::string::npos);
}

// ---- Malformed controls ----

std::vector<double> with_word(std::vector<double> payload, size_t k, double v) {
    // k counts words from the start of the element, as at() does, so the four header words are
    // subtracted; k must be at least 4. The payload is taken by value, which leaves the caller's
    // vector intact.
    payload[k - 4] = v;
    return payload;
}

TEST(ControlPanel, MalformedControlsAreSkipped) {
    // Starts from a well-formed menu with the single item "ab", then changes one count so that the
    // text area no longer holds the terminators it needs.
    std::vector<double> no_terminators = popup(1, -1, {"ab"});
    no_terminators[4] = 2;  // count the label's bytes as the items, no NUL among them
    // Text-field areas of two whole words: without any zero byte, and with the label's only.
    std::vector<double> field_unterminated = {0, 0, 0, 0, 0, 1, 0, 33};
    // Sixteen characters fill two 8-byte words exactly, so packing leaves no zero padding that
    // could pass for a terminator.
    append(field_unterminated, packed("labelabcdefghijk"));
    std::vector<double> value_unterminated = {0, 0, 0, 0, 0, 1, 0, 33};
    // The explicit length of 16 is needed because a string built from the bare literal would end
    // at the embedded NUL.
    append(value_unterminated, packed(std::string("label\0abcdefghij", 16)));
    struct Case {
        const char* name;
        DisplayElementKind kind;
        std::vector<double> payload;
    };
    // Most cases change one length or count in a valid control. The offsets fit these payloads: a
    // slider's label length is word 14 only with one thumb, whose value and colour precede it, and
    // a heading length is word 6 only with one stop. The count of 2^31 is one more than a 32-bit
    // signed integer can hold.
    const Case cases[] = {
        {"popup with more items than texts", kElementPopupMenu,
         with_word(popup(1, -1, {"a", "b"}), 6, 3)},
        {"popup item text without terminator", kElementPopupMenu, no_terminators},
        {"popup texts past the end", kElementPopupMenu, with_word(popup(1, -1, {"a"}), 8, 900)},
        {"popup count NaN", kElementPopupMenu, with_word(popup(1, -1, {"a"}), 6, kNaN)},
        {"slider thumbs past the end", kElementSlider,
         with_word(slider(0, 1, -1, {0.5}, {0}, "s"), 11, 5)},
        {"slider thumbs 2^31", kElementSlider,
         with_word(slider(0, 1, -1, {0.5}, {0}, "s"), 11, 2147483648.0)},
        {"slider label past the end", kElementSlider,
         with_word(slider(0, 1, -1, {0.5}, {0}, "s"), 14, 100)},
        {"button label past the end", kElementCheckBox, with_word(button(1, 0, "x"), 9, 9)},
        {"text field without terminators", kElementTextField, field_unterminated},
        {"text field value without terminator", kElementTextField, value_unterminated},
        {"text row past the end", kElementTextLine, with_word(text_row("ab"), 4, 9)},
        {"tab stops past the end", kElementTabStops, with_word(tab_stops(2, "a\tb"), 4, 4)},
        {"tab headings past the end", kElementTabStops, with_word(tab_stops(1, "a"), 6, 30)},
    };
    for (const Case& c : cases) {
        Panel p;
        const int32_t e = p.add(c.kind, c.payload);
        p.run();
        // run() works on a copy, so the builder still has the words from before the run.
        const std::vector<double> before = p.list.words();
        for (size_t k = 0; k < before.size(); ++k) {
            // NaN never equals itself, so a word that was NaN before and after counts as
            // unchanged; the case with a NaN item count needs this.
            if (!(std::isnan(before[k]) && std::isnan(p.words[k]))) {
                EXPECT_EQ(p.words[k], before[k]) << c.name << " word " << k - size_t(e);
            }
        }
        EXPECT_TRUE(p.calls("draw_text").empty()) << c.name << "\n" << p.recording.text();
        EXPECT_TRUE(p.calls("draw_polyline").empty()) << c.name;
        EXPECT_TRUE(p.calls("draw_image").empty()) << c.name;
    }
}

}  // namespace
}  // namespace mervato
