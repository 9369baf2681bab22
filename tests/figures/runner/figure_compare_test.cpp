/*
 * Pins down both comparisons at the edges of their tolerances. The picture test changes a growing
 * number of pixels of a grey image and checks the verdict, the counts and the marks in the
 * difference image, then the cases where no comparison is possible. The log test runs pairs of
 * lines through same_log_line and expects noise in decimals to pass and any other change to fail.
 */
#include "figure_compare.h"

#include <gtest/gtest.h>

namespace mervato::testing {
namespace {

// A 100 x 50 picture: 25 pixels (0.5 %) may differ.
TEST(FigureCompare, ToleranceInChannelsAndInShare) {
    const struct {
        int pixels;      // changed along the first row
        uint32_t value;  // their new value (the background is 0x808080)
        bool matches;
        long differing;
    } cases[] = {
        {0, 0, true, 0},
        {100, 0xA0A0A0, true, 0},   // 32 in every channel: within the tolerance
        {100, 0x80A180, false, 100},  // 33 in green alone
        {25, 0x000000, true, 25},
        {26, 0x000000, false, 26},
        {26, 0x80805F, false, 26},  // blue alone
    };
    // The background must stay 0x808080, since the distances in the table are measured from it:
    // 0x80 - 0x5F = 33 in the last row.
    RasterSettings grey;
    grey.background_colour = 0x808080;
    const RasterImage reference(100, 50, grey);
    for (const auto& c : cases) {
        RasterImage picture(100, 50, grey);
        // Up to 100 pixels fill row 0 from the left; a larger count would wrap to the next row.
        for (int i = 0; i < c.pixels; ++i) picture.set_pixel(i % 100, i / 100, c.value);
        RasterImage difference(100, 50);
        const PictureComparison result = compare_pictures(picture, reference, &difference);
        EXPECT_EQ(result.matches(), c.matches) << c.pixels << " " << std::hex << c.value;
        EXPECT_EQ(result.differing, c.differing);
        EXPECT_EQ(result.allowed, 25);
        // Pixel (0, 0) is the first one changed, and (99, 49) lies in the last row, which no case
        // reaches, so it must keep its faded colour.
        if (c.differing > 0) {
            EXPECT_EQ(difference.pixel(0, 0), 0xFF0000u);
            EXPECT_NE(difference.pixel(99, 49), 0xFF0000u);
        }
    }
    // Sizes that differ and a file that cannot be read both end before any pixel is read, so no
    // difference image is needed.
    const RasterImage taller(100, 51, grey);
    EXPECT_FALSE(compare_pictures(taller, reference, nullptr).matches());
    EXPECT_FALSE(compare_pictures(RasterImage("/nonexistent.png"), reference, nullptr).matches());
}

TEST(FigureCompare, LogLinesCompareDecimalNumbersWithinTheTolerance) {
    // For 1e+20 the bound is 1e-9 * 1e+20 = 1e+11: a gap of about 1e+10 passes, one of 1e+19 does
    // not. Near zero the bound is 1e-9 itself. An escaped quote must not end a quoted text, or the
    // 0.5 behind it would be compared as a number.
    const struct {
        const char* expected;
        const char* actual;
        bool same;
    } cases[] = {
        {"draw_polyline(2, (128.98999999999998, 77.42400000000004))",
         "draw_polyline(2, (128.99, 77.424000000000007))", true},
        {"push_clip(0, 800, 0, 600)", "push_clip(0, 799.99999999999989, 0, 600)", true},
        {"x(5.6843418860808015e-14)", "x(0)", true},
        {"x(1e+20)", "x(1.0000000001e+20)", true},
        {"x(-1.5)", "x(-1.5000000001)", true},
        // A real difference in a coordinate, far beyond the last bits.
        {"x(128.98999999999998)", "x(128.99001)", false},
        {"x(1e+20)", "x(1.1e+20)", false},
        {"x(0.5)", "x(-0.5)", false},
        // Counts, flags, colours and texts are exact.
        {"draw_polyline(5, p)", "draw_polyline(6, p)", false},
        {"colours ff000000 00e5e5e5", "colours ff000000 00e5e5e6", false},
        {"colours 0e000000", "colours 0e000001", false},
        {"flags 0x05", "flags 0x04", false},
        {"measure_text(\"0.5\")", "measure_text(\"0.5\")", true},
        {"measure_text(\"0.5\")", "measure_text(\"0.50000000001\")", false},
        {"draw_text(1, 2, \"a \\\" 0.5\", 1)", "draw_text(1, 2, \"a \\\" 0.5000000001\", 1)", false},
        {"select_font(\"Times\", 9.6)", "select_font(\"Arial\", 9.6)", false},
        {"x(1.5)", "x(1.5) ", false},
        {"x(1.5, 2)", "x(1.5)", false},
        {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(same_log_line(c.expected, c.actual), c.same) << c.expected << " | " << c.actual;
}

}  // namespace
}  // namespace mervato::testing
