// Plot styles: the record layout and defaults, storing into and loading from the style slots of
// a display element, and the exact calls that markers and arrow heads make on a recording driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "figure/figure.h"
#include "render/support/recording_driver.h"

namespace mervato {
namespace {

using testing::DrawCall;
using testing::Recording;
using Points = std::vector<std::pair<double, double>>;

// Marks slots that must stay untouched. No test stores this value, and it is exact in binary, so
// plain equality works.
constexpr double kSentinel = -12345.5;

// Copies the raw eight bytes of one slot, because some slots hold packed characters, flags or
// colours and not a number. The slot is an index into the whole list, not relative to an element.
std::vector<uint8_t> slot_bytes(const std::vector<double>& list, int slot) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &list[size_t(slot)], 8);
    return bytes;
}

// Gives the fields distinct values, so that two swapped slots or colour channels show up. Sizes
// are in millionths: 6000000 is drawn as a marker of size 6. The flags are assigned, not added,
// which drops the automatic-colours bit from the defaults and lets the stored colours be read
// back.
PlotStyle sample_style() {
    PlotStyle style;
    init_plot_style(&style);
    style.line_width = 1500000;
    style.marker_size = 6000000;
    style.line_kind = ':';
    style.marker = 'x';
    style.flags = kStyleThick | kStyleArrowEnd;
    style.line_colour = 0xFF0000FFu;
    style.fill_colour = 0x80FF0000u;
    style.marker_edge_colour = 0xFF00FF00u;
    style.marker_face_colour = 0x7F123456u;
    return style;
}

// Compares the records byte by byte, so it also covers bytes that no test names.
bool same_style(const PlotStyle& a, const PlotStyle& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(PlotStyle, DefaultsAreTheDocumentedValues) {
    PlotStyle style;
    // Fills the record with a pattern first, so a byte that the initialiser skips stays 0x5A and
    // fails the comparison.
    std::memset(&style, 0x5A, sizeof style);
    EXPECT_EQ(init_plot_style(&style), &style);
    const PlotStyle expected{0, 0, '_', 0, 0x01, 0, 0xFF000000u, 0xFF000000u, 0xFF000000u,
                             0xFFFFFFFFu};
    EXPECT_TRUE(same_style(style, expected));
}

TEST(PlotStyle, StoreWritesWholeSlotsAndLineOnlyKeepsTheMarkerSlots) {
    // The element starts at index 1, so its slot n is list[n + 1]. Slots 4 to 11 fill list[5] to
    // list[12], leaving a sentinel on each side to catch writes out of range.
    std::vector<double> list(14, kSentinel);
    const PlotStyle style = sample_style();
    display_element_store_style(list.data(), 1, style, false);
    EXPECT_EQ(list[5], 1500000.0);
    EXPECT_EQ(list[9], 6000000.0);
    // The line kind comes first and the flags second. The zeros after them show that the whole
    // slot is overwritten, since leftover sentinel bytes would differ. The colour checks below
    // expect the low byte first: 0x80FF0000 is stored as 00 00 FF 80.
    EXPECT_EQ(slot_bytes(list, 6), (std::vector<uint8_t>{':', 0x12, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(slot_bytes(list, 7), (std::vector<uint8_t>{0xFF, 0, 0, 0xFF, 0, 0, 0, 0}));
    EXPECT_EQ(slot_bytes(list, 8), (std::vector<uint8_t>{0, 0, 0xFF, 0x80, 0, 0, 0, 0}));
    EXPECT_EQ(slot_bytes(list, 10), (std::vector<uint8_t>{'x', 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(slot_bytes(list, 11), (std::vector<uint8_t>{0, 0xFF, 0, 0xFF, 0, 0, 0, 0}));
    EXPECT_EQ(slot_bytes(list, 12), (std::vector<uint8_t>{0x56, 0x34, 0x12, 0x7F, 0, 0, 0, 0}));
    EXPECT_EQ(list[0], kSentinel);  // nothing before slot 4 of the element
    EXPECT_EQ(list[13], kSentinel);

    std::vector<double> line_only(12, kSentinel);
    display_element_store_style(line_only.data(), 0, style, true);
    EXPECT_EQ(line_only[4], 1500000.0);
    // Slots 8 to 11 hold the marker size, the marker and its two colours; a line-only store must
    // not touch them.
    for (int slot = 8; slot <= 11; ++slot) EXPECT_EQ(line_only[size_t(slot)], kSentinel);
}

TEST(PlotStyle, StoreThenLoadGivesTheStyleBack) {
    std::vector<double> list(12, kSentinel);
    const PlotStyle style = sample_style();
    display_element_store_style(list.data(), 0, style, false);
    // The record is left uninitialised on purpose of the check: the load has to fill all of it,
    // even without a base style.
    PlotStyle loaded;
    display_element_load_style(list.data(), 0, false, nullptr, &loaded);
    EXPECT_TRUE(same_style(loaded, style));
}

// With the automatic-colours flag stored, the sizes and the marker come from the element but all
// four colours come from the base. With the flag cleared the line colour is read from the element,
// while a line-only load still takes the marker fields from the base: size 2000000, not the stored
// 9.
TEST(PlotStyle, LoadKeepsTheBaseWhereTheFlagsSaySo) {
    PlotStyle base = sample_style();
    base.marker_size = 2000000;
    base.marker = 'o';
    PlotStyle stored;
    init_plot_style(&stored);  // automatic colours: the stored colours are black and white
    stored.line_width = 3;
    stored.marker_size = 9;
    stored.marker = '+';
    std::vector<double> list(12, 0.0);
    display_element_store_style(list.data(), 0, stored, false);

    PlotStyle loaded;
    display_element_load_style(list.data(), 0, false, &base, &loaded);
    EXPECT_EQ(loaded.line_width, 3);
    EXPECT_EQ(loaded.marker_size, 9);
    EXPECT_EQ(loaded.marker, '+');
    EXPECT_EQ(loaded.flags, kStyleAutoColours);
    EXPECT_EQ(loaded.line_colour, base.line_colour);
    EXPECT_EQ(loaded.fill_colour, base.fill_colour);
    EXPECT_EQ(loaded.marker_edge_colour, base.marker_edge_colour);
    EXPECT_EQ(loaded.marker_face_colour, base.marker_face_colour);

    stored.flags = 0;  // colours given: they are read, but line-only still keeps the marker part
    display_element_store_style(list.data(), 0, stored, false);
    display_element_load_style(list.data(), 0, true, &base, &loaded);
    EXPECT_EQ(loaded.line_colour, 0xFF000000u);
    EXPECT_EQ(loaded.marker_size, 2000000);
    EXPECT_EQ(loaded.marker, 'o');
    EXPECT_EQ(loaded.marker_edge_colour, base.marker_edge_colour);
    EXPECT_EQ(loaded.marker_face_colour, base.marker_face_colour);

    display_element_load_style(list.data(), 0, false, nullptr, &loaded);  // defaults as base
    EXPECT_EQ(loaded.line_kind, '_');
}

// Values are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN, infinities and values beyond
// 32 bits such as 3e9 give 0, because converting them directly to an integer is undefined in C++.
// 2147483647 is the largest value that is kept.
TEST(PlotStyle, StoredSizesAreTruncatedAndUnusableOnesReadZero) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double stored;
        int32_t width;
    } cases[] = {{2.9, 2},       {-2.9, -2},   {std::nan(""), 0}, {inf, 0},
                 {-inf, 0},      {3e9, 0},     {-3e9, 0},         {2147483647.0, 2147483647}};
    for (const auto& c : cases) {
        std::vector<double> list(12, 0.0);
        // Slot 4 holds the line width and slot 8 the marker size, so each case checks both
        // conversions.
        list[4] = c.stored;
        list[8] = c.stored;
        PlotStyle loaded;
        display_element_load_style(list.data(), 0, false, nullptr, &loaded);
        EXPECT_EQ(loaded.line_width, c.width) << c.stored;
        EXPECT_EQ(loaded.marker_size, c.width) << c.stored;
    }
}

// The calls after the curve's own polyline, for one point (10, 20) and marker size 6.
std::vector<DrawCall> marker_calls(char marker, int32_t size, const GraphicsDriver& driver) {
    PlotStyle style = sample_style();
    style.marker = marker;
    style.marker_size = size;
    const double x = 10, y = 20;
    Recording recording;
    render_markers(&x, &y, 1, style, driver, &recording);
    EXPECT_FALSE(recording.calls.empty());
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
    // this return protects the calls[0] accesses below.
    if (recording.calls.empty()) return {};
    EXPECT_FALSE(recording.calls[0].marker);
    // The curve itself must be drawn first and with the caller's style unchanged; only the calls
    // after it are returned.
    EXPECT_TRUE(same_style(recording.calls[0].style, style));
    return {recording.calls.begin() + 1, recording.calls.end()};
}

// Size 6 gives a half-width of 3, so shapes around (10, 20) reach from 7 to 13 and from 17 to 23.
// The star's diagonals are narrower, from 8 to 12. A triangle has its tip 3 from the centre and
// its base 2 beyond it: '^' runs from y = 17 to y = 22. Closed shapes repeat their first point,
// and 0 or an unknown symbol draws nothing.
TEST(Markers, EachSymbolDrawsItsShape) {
    const struct {
        char symbol;
        std::vector<Points> polylines;
    } cases[] = {
        {'x', {{{7, 17}, {13, 23}}, {{7, 23}, {13, 17}}}},
        {'+', {{{7, 20}, {13, 20}}, {{10, 17}, {10, 23}}}},
        {'*', {{{8, 23}, {12, 17}}, {{12, 23}, {8, 17}}, {{7, 20}, {13, 20}}}},
        {'[', {{{7, 17}, {7, 23}, {13, 23}, {13, 17}, {7, 17}}}},
        {'d', {{{13, 20}, {10, 23}, {7, 20}, {10, 17}, {13, 20}}}},
        {'^', {{{10, 17}, {7, 22}, {13, 22}, {10, 17}}}},
        {'v', {{{10, 23}, {7, 18}, {13, 18}, {10, 23}}}},
        {'<', {{{7, 20}, {12, 17}, {12, 23}, {7, 20}}}},
        {'>', {{{13, 20}, {8, 17}, {8, 23}, {13, 20}}}},
        {0, {}},
        {'q', {}},
    };
    const GraphicsDriver driver = testing::recording_driver();
    for (const auto& c : cases) {
        const std::vector<DrawCall> calls = marker_calls(c.symbol, 6000000, driver);
        // The sizes must match before the loop, because it uses the index of each call in the
        // expected list too.
        ASSERT_EQ(calls.size(), c.polylines.size()) << c.symbol;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_FALSE(calls[i].marker);
            EXPECT_EQ(calls[i].points, c.polylines[i]) << c.symbol << " call " << i;
        }
    }
}

TEST(Markers, MarkerStyleAndSizes) {
    const GraphicsDriver driver = testing::recording_driver();
    const PlotStyle curve = sample_style();
    std::vector<DrawCall> calls = marker_calls('o', 6000000, driver);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].marker);
    // For a marker call the recording keeps the centre as the first point and the two radii as the
    // second, here half of 6.
    EXPECT_EQ(calls[0].points, (Points{{10, 20}, {3, 3}}));
    const PlotStyle& mark = calls[0].style;
    // The symbol's outline takes the marker edge colour and a '_' line even though the curve is
    // ':', and its fill takes the face colour. The width is still the curve's, and the filled flag
    // is added to the existing ones.
    EXPECT_EQ(mark.line_colour, curve.marker_edge_colour);
    EXPECT_EQ(mark.line_kind, '_');
    EXPECT_EQ(mark.fill_colour, curve.marker_face_colour);
    EXPECT_EQ(mark.flags, curve.flags | kStyleFilled);
    EXPECT_EQ(mark.line_width, curve.line_width);

    const struct {
        int32_t size;
        double radius;
    } sizes[] = {{0, 4}, {2000000, 1}, {-5, 4}};
    for (const auto& c : sizes) {
        calls = marker_calls('o', c.size, driver);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].points[1], std::make_pair(c.radius, c.radius)) << c.size;
    }

    calls = marker_calls('.', 6000000, driver);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].marker);
    // A dot has a fifth of the normal radius, 3 / 5 = 0.6, and is filled with the edge colour, not
    // the face colour.
    EXPECT_DOUBLE_EQ(calls[0].points[1].first, 0.6);
    EXPECT_DOUBLE_EQ(calls[0].points[1].second, 0.6);
    EXPECT_EQ(calls[0].style.fill_colour, curve.marker_edge_colour);

    GraphicsDriver no_ellipse = driver;
    // Without the marker callback the dot becomes a closed diamond of the same radius, sent as a
    // polyline that starts at the right-hand point.
    no_ellipse.draw_marker = nullptr;
    calls = marker_calls('.', 6000000, no_ellipse);
    ASSERT_EQ(calls.size(), 1u);
    const Points diamond{{10.6, 20}, {10, 20.6}, {9.4, 20}, {10, 19.4}, {10.6, 20}};
    ASSERT_EQ(calls[0].points.size(), diamond.size());
    for (size_t i = 0; i < diamond.size(); ++i) {
        EXPECT_DOUBLE_EQ(calls[0].points[i].first, diamond[i].first);
        EXPECT_DOUBLE_EQ(calls[0].points[i].second, diamond[i].second);
    }
    EXPECT_EQ(calls[0].style.fill_colour, curve.marker_edge_colour);
}

TEST(Markers, DriverFlagsAndMissingCallbacks) {
    GraphicsDriver up = testing::recording_driver();
    // When the driver's y grows upward, the two vertical triangles swap their points, so the tip
    // of '^' moves from y = 17 to y = 23 and still points up on the screen.
    up.y_up = 1;
    EXPECT_EQ(marker_calls('^', 6000000, up)[0].points,
              (Points{{10, 23}, {7, 18}, {13, 18}, {10, 23}}));
    EXPECT_EQ(marker_calls('v', 6000000, up)[0].points,
              (Points{{10, 17}, {7, 22}, {13, 22}, {10, 17}}));

    GraphicsDriver draws_markers = testing::recording_driver();
    draws_markers.polyline_draws_markers = 1;
    const double xs[3] = {1, 2, 3}, ys[3] = {4, 5, 6};
    Recording recording;
    render_markers(xs, ys, 3, sample_style(), draws_markers, &recording);
    // A driver that draws markers along with its polylines gets the curve alone; separate symbols
    // would draw them twice.
    EXPECT_EQ(recording.calls.size(), 1u);

    GraphicsDriver no_polyline = testing::recording_driver();
    // Circles normally go to the marker callback, which is still present here, yet without a
    // polyline callback neither function makes a call.
    no_polyline.draw_polyline = nullptr;
    PlotStyle circles = sample_style();
    circles.marker = 'o';
    recording.calls.clear();
    render_markers(xs, ys, 3, circles, no_polyline, &recording);
    render_arrow_head(10, 0, 0, 0, circles, no_polyline, &recording);
    EXPECT_TRUE(recording.calls.empty());

    recording.calls.clear();  // every point, in order
    render_markers(xs, ys, 3, circles, testing::recording_driver(), &recording);
    // One call for the curve and one for each of the three points, so index 3 is the last point,
    // (3, 6).
    ASSERT_EQ(recording.calls.size(), 4u);
    EXPECT_EQ(recording.calls[3].points[0], std::make_pair(3.0, 6.0));
}

TEST(ArrowHeads, OpenAndFilledHeads) {
    const GraphicsDriver driver = testing::recording_driver();
    PlotStyle style = sample_style();
    style.marker_size = 0;
    style.flags = kStyleNoMarkerFace | kStyleArrowEnd;
    Recording recording;
    render_arrow_head(10, 0, 0, 0, style, driver, &recording);
    ASSERT_EQ(recording.calls.size(), 1u);
    // The first coordinate pair is the tip and the second the start of the shaft. Size 0 uses the
    // default of 6: the head is 12 long and 6 to each side, so its base lies at 10 - 12 = -2, even
    // past the start of the 10-long shaft. Without a marker face it is an open line of three
    // points.
    EXPECT_EQ(recording.calls[0].points, (Points{{-2, 6}, {10, 0}, {-2, -6}}));
    const PlotStyle& open = recording.calls[0].style;
    EXPECT_EQ(open.line_colour, style.marker_edge_colour);
    EXPECT_EQ(open.marker, 0);
    EXPECT_EQ(open.line_kind, '_');
    EXPECT_EQ(open.flags, style.flags);

    style.flags = kStyleArrowEnd;
    recording.calls.clear();
    render_arrow_head(10, 0, 0, 0, style, driver, &recording);
    ASSERT_EQ(recording.calls.size(), 1u);
    // With a face the first point is repeated to close the triangle, and the style gains the face
    // colour and the filled flag.
    EXPECT_EQ(recording.calls[0].points, (Points{{-2, 6}, {10, 0}, {-2, -6}, {-2, 6}}));
    EXPECT_EQ(recording.calls[0].style.fill_colour, style.marker_face_colour);
    EXPECT_EQ(recording.calls[0].style.flags, kStyleArrowEnd | kStyleFilled);

    style.marker_size = 3000000;  // half the default: the head is half as long and wide
    // The recording keeps adding calls, so it must be emptied before each head or calls[0] would
    // still be the previous one.
    recording.calls.clear();
    render_arrow_head(10, 0, 0, 0, style, driver, &recording);
    EXPECT_EQ(recording.calls[0].points, (Points{{4, 3}, {10, 0}, {4, -3}, {4, 3}}));

    recording.calls.clear();  // a vertical shaft: the head turns with it
    render_arrow_head(0, 10, 0, 0, style, driver, &recording);
    // The direction is (0, 1), so the base centre is (0, 10 - 6) = (0, 4). The side vector (-1, 0)
    // times 3 gives the first corner (-3, 4), and its opposite gives (3, 4).
    EXPECT_EQ(recording.calls[0].points, (Points{{-3, 4}, {0, 10}, {3, 4}, {-3, 4}}));

    recording.calls.clear();
    // Tip and start coincide, so the shaft has no direction and no head is drawn.
    render_arrow_head(5, 5, 5, 5, style, driver, &recording);
    EXPECT_TRUE(recording.calls.empty());
}

}  // namespace
}  // namespace mervato
