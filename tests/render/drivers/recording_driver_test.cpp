/*
 * Checks a driver whose callbacks log what they are asked to draw instead of drawing it. The tests
 * take a table of callbacks from recording_driver(), call its slots directly and pass a Recording
 * as the last argument, which is where the log lines, the call count and the clip balance end up.
 * The comparisons are on exact text, so the spelling of numbers, strings, styles and image hashes
 * is part of what is being held fixed. With null_sink set, the same callbacks keep their counters
 * but store no log.
 */
#include "render/support/recording_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace mervato {
namespace {

using testing::Recording;

// init_plot_style has to run before the assignments, because it supplies the fields that are not
// set here. They show up in the expected text further down as size 0 and the last three colours,
// ff000000 ff000000 ffffffff.
PlotStyle red_circles() {
    PlotStyle style{};
    init_plot_style(&style);
    style.line_width = 1500000;
    style.line_kind = '-';
    style.marker = 'o';
    style.flags = kStyleFilled;
    style.line_colour = 0xFF0000FFu;
    return style;
}

TEST(RecordingDriver, StartsWithTheScreenMetricsAndEverySlotButTheOverlay) {
    const GraphicsDriver d = testing::recording_driver();
    EXPECT_EQ(d.margin_left, 5.0);
    EXPECT_EQ(d.margin_right, 0.5);
    EXPECT_EQ(d.margin_top, 2.0);
    EXPECT_EQ(d.margin_bottom, 2.0);
    EXPECT_EQ(d.width_scale, 1.0);
    EXPECT_EQ(d.height_scale, 1.0);
    EXPECT_EQ(d.spacing_x, 8.0);
    EXPECT_EQ(d.spacing_y, 8.0);
    EXPECT_EQ(d.hit_tolerance, 20.0);
    EXPECT_EQ(d.y_up, 0);
    EXPECT_EQ(d.polyline_draws_markers, 0);
    // The overlay slot is left null on purpose: a driver that has it is handled differently when
    // subplots are drawn. A test that wants it installs record_selection_frame itself.
    EXPECT_EQ(d.draw_selection_frame, nullptr);
    EXPECT_EQ(d.reserved_4, nullptr);
    EXPECT_EQ(d.reserved_13, nullptr);
    // The slots have different function types, so each is cast to const void* to let one loop
    // check them all.
    for (const void* slot : {(const void*)d.push_clip, (const void*)d.pop_clip,
                             (const void*)d.draw_polyline, (const void*)d.draw_marker,
                             (const void*)d.draw_text, (const void*)d.measure_text,
                             (const void*)d.select_font, (const void*)d.draw_focus_rect,
                             (const void*)d.draw_image, (const void*)d.get_scale,
                             (const void*)d.fill_rect})
        EXPECT_NE(slot, nullptr);
}

TEST(RecordingDriver, NumbersAreShortestRoundTrip) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value;
        const char* text;
    } cases[] = {{396.5, "396.5"}, {0.1, "0.1"},     {1.0 / 3, "0.3333333333333333"},
                 {-0.0, "-0"},     {1e300, "1e+300"}, {35, "35"},
                 {nan, "nan"},     {-INFINITY, "-inf"}, {123456789012, "123456789012"}};
    // NaN compares unequal even to itself, so it is checked by its text alone. For -0.0 the text
    // check is also the one that matters, since -0.0 == 0.0 would let a lost sign pass the round
    // trip.
    for (const auto& c : cases) {
        EXPECT_EQ(testing::format_number(c.value), c.text);
        if (!std::isnan(c.value)) {
            EXPECT_EQ(std::stod(testing::format_number(c.value)), c.value) << c.text;
        }
    }
}

TEST(RecordingDriver, LogsEachCallWithItsArguments) {
    const GraphicsDriver d = testing::recording_driver();
    const PlotStyle style = red_circles();
    const double xs[] = {1, 2.5, 3}, ys[] = {4, -5, 1e300};
    const uint32_t blue = 0xFFFF0000u;
    const uint8_t grey[] = {1, 2, 3, 4, 5, 6};
    const std::string s = testing::format_style(style);
    // Spelled out once in full, so that the cases below can reuse s without hiding a change in
    // format_style.
    EXPECT_EQ(s, "{width 1500000 size 0 line '-' marker 'o' flags 0x04 colours ff0000ff "
                 "ff000000 ff000000 ffffffff}");
    // Each call takes a void* because that is how the driver callbacks receive their Recording.
    // The text cases also fix the length and escaping rules: a length of 4 logs only "Gain" of
    // "Gain and more", and the two bytes above ASCII come out as \xc3\xa9.
    const struct {
        std::function<void(void*)> call;
        std::string line;
    } cases[] = {
        {[&](void* r) { d.push_clip(35, 396.5, 24, 276, r); }, "push_clip(35, 396.5, 24, 276)"},
        {[&](void* r) { d.pop_clip(r); }, "pop_clip()"},
        {[&](void* r) { d.draw_polyline(xs, ys, 3, &style, r); },
         "draw_polyline(3, (1, 4), (2.5, -5), (3, 1e+300), " + s + ")"},
        {[&](void* r) { d.draw_polyline(xs, ys, 0, nullptr, r); }, "draw_polyline(0, null)"},
        {[&](void* r) { d.draw_marker(10, 20, 3, 0.5, &style, r); },
         "draw_marker(10, 20, 3, 0.5, " + s + ")"},
        {[&](void* r) { d.draw_text(35, 12, "Gain and more", 4, 1, nullptr, r); },
         "draw_text(35, 12, \"Gain\", 4, flags 1, null)"},
        {[&](void* r) { d.draw_text(0, 0, "a\"\\\xC3\xA9", 5, 6, &blue, r); },
         "draw_text(0, 0, \"a\\\"\\\\\\xc3\\xa9\", 5, flags 6, 0xffff0000)"},
        {[&](void* r) { d.measure_text("0", 1, nullptr, nullptr, nullptr, nullptr, r); },
         "measure_text(\"0\")"},
        {[&](void* r) { d.select_font("Times", 10.5, 3, &blue, r); },
         "select_font(\"Times\", 10.5, 3, 0xffff0000)"},
        {[&](void* r) { d.select_font(nullptr, 0, 0, nullptr, r); },
         "select_font(null, 0, 0, null)"},
        {[&](void* r) { testing::record_selection_frame(1, 2, 3, 4, 1, r); },
         "draw_selection_frame(1, 2, 3, 4, 1)"},
        {[&](void* r) { d.draw_focus_rect(-5, 2, 10, 4, r); }, "draw_focus_rect(-5, 2, 10, 4)"},
        {[&](void* r) { d.draw_image(1, 2, 3, 2, 3, 2, grey, nullptr, nullptr, r); },
         "draw_image(1, 2, 3, 2, 3, 2, grey 9746a713f3a6584a)"},
        {[&](void* r) {
             // Both start at 0 so that reading 1.0 afterwards proves get_scale wrote them.
             double sx = 0, sy = 0;
             d.get_scale(&sx, &sy, r);
             EXPECT_EQ(sx, 1.0);
             EXPECT_EQ(sy, 1.0);
         },
         "get_scale()"},
        {[&](void* r) { d.fill_rect(0, 0, 640, 480, 0, r); }, "fill_rect(0, 0, 640, 480, 0)"},
    };
    for (const auto& c : cases) {
        // A new Recording for each case keeps the line at index 0 and makes the expected count
        // exactly 1. The size is asserted first because lines[0] on an empty vector would be
        // undefined behaviour.
        Recording r;
        c.call(&r);
        ASSERT_EQ(r.lines.size(), 1u) << c.line;
        EXPECT_EQ(r.lines[0], c.line);
        EXPECT_EQ(r.call_count, 1);
    }
}

TEST(RecordingDriver, ImageHashFollowsEveryPlaneGiven) {
    const GraphicsDriver d = testing::recording_driver();
    const uint8_t a[] = {1, 2, 3, 4}, b[] = {1, 2, 3, 5};
    // Draws one image into a throwaway Recording and returns its log line. A null g or bl stands
    // for a plane that is not given.
    auto line = [&](const uint8_t* r, const uint8_t* g, const uint8_t* bl, int w, int h) {
        Recording rec;
        d.draw_image(0, 0, w, h, 1, 1, r, g, bl, &rec);
        return rec.lines.at(0);
    };
    EXPECT_EQ(line(a, nullptr, nullptr, 2, 2), line(a, nullptr, nullptr, 2, 2));
    EXPECT_NE(line(a, nullptr, nullptr, 2, 2), line(b, nullptr, nullptr, 2, 2));
    EXPECT_NE(line(a, a, a, 2, 2), line(a, a, b, 2, 2));  // the last byte of the blue plane
    // Green without blue is a grey image: the green plane is not read.
    EXPECT_EQ(line(a, b, nullptr, 2, 2), line(a, nullptr, nullptr, 2, 2));
    EXPECT_NE(line(a, nullptr, nullptr, 2, 1), line(a, nullptr, nullptr, 2, 2));
    // A negative size reads no byte: its hash is that of an empty image.
    auto hash = [](const std::string& l) { return l.substr(l.rfind(' ') + 1); };
    // Only the text after the last space is compared, as the rest of the two lines differs in the
    // logged sizes. The null plane is allowed here because a width of -1 leaves nothing to read.
    EXPECT_EQ(hash(line(nullptr, nullptr, nullptr, -1, 2)), hash(line(a, nullptr, nullptr, 0, 0)));
}

TEST(RecordingDriver, FakeMeasureFillsOnlyTheOutputsAsked) {
    const GraphicsDriver d = testing::recording_driver();
    Recording r;
    double width = -1, height = -1, descent = -1, axis = -1;
    d.measure_text("sin", 3, &width, &height, &descent, &axis, &r);
    // The fake width is 7 per character, so "sin" gives 3 * 7 = 21 and "ab" in the next test gives
    // 14. The other three values are fixed.
    EXPECT_EQ(width, 21.0);
    EXPECT_EQ(height, 12.0);
    EXPECT_EQ(descent, -3.0);
    EXPECT_EQ(axis, 4.0);
    width = -1;
    descent = 7;
    d.measure_text("", 0, &width, nullptr, nullptr, nullptr, &r);
    EXPECT_EQ(width, 0.0);
    EXPECT_EQ(descent, 7.0);
    EXPECT_EQ(r.text(), "measure_text(\"sin\")\nmeasure_text(\"\")\n");
}

TEST(RecordingDriver, NullSinkOnlyCountsAndStillMeasures) {
    GraphicsDriver d = testing::recording_driver();
    Recording r;
    // From here on the calls leave lines, calls and clips empty, but call_count and open_clips
    // still move and measure_text still answers.
    r.null_sink = true;
    const double x[] = {0, 1}, y[] = {0, 1};
    double width = 0;
    d.push_clip(0, 1, 0, 1, &r);
    d.draw_polyline(x, y, 2, nullptr, &r);
    d.measure_text("ab", 2, &width, nullptr, nullptr, nullptr, &r);
    EXPECT_EQ(r.open_clips, 1);
    d.pop_clip(&r);
    EXPECT_EQ(r.call_count, 4);
    EXPECT_EQ(width, 14.0);
    EXPECT_TRUE(r.lines.empty() && r.calls.empty() && r.clips.empty());
    EXPECT_EQ(r.open_clips, 0);
    EXPECT_FALSE(r.clip_underflow);
    // One pop more than there were pushes: the flag records the imbalance, which the open_clips
    // count of 0 just before could not show.
    d.pop_clip(&r);
    EXPECT_TRUE(r.clip_underflow);
}

}  // namespace
}  // namespace mervato
