#include "render/raster/raster_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "figure/figure.h"

namespace mervato {
namespace {

constexpr uint32_t kRed = 0xFF0000FFu;   // 0xAABBGGRR
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kGrey = 0xE5E5E5u;    // the default background, as 0xRRGGBB

PlotStyle line_style(char kind, int32_t width = 0, uint8_t flags = 0, uint32_t colour = kRed) {
    PlotStyle style{};
    init_plot_style(&style);
    style.line_kind = kind;
    style.line_width = width;
    style.flags = flags;
    style.line_colour = colour;
    style.fill_colour = colour;
    return style;
}

class Raster : public ::testing::Test {
protected:
    static constexpr int kWidth = 120;
    static constexpr int kHeight = 90;
    Raster() : image(kWidth, kHeight) {}

    void* dev() { return &image.device(); }
    std::vector<uint32_t> pixels() const {
        std::vector<uint32_t> out;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) out.push_back(image.pixel(x, y));
        return out;
    }
    // Pixels that are not the background.
    int painted(int x0 = 0, int y0 = 0, int x1 = kWidth, int y1 = kHeight) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += image.pixel(x, y) != kGrey;
        return n;
    }
    void polyline(std::vector<double> x, std::vector<double> y, const PlotStyle& style) {
        driver.draw_polyline(x.data(), y.data(), int(x.size()), &style, dev());
    }
    // The painted rows of column x.
    int thickness(int x) const {
        int n = 0;
        for (int y = 0; y < kHeight; ++y) n += image.pixel(x, y) != kGrey;
        return n;
    }

    const GraphicsDriver driver = raster_graphics_driver();
    RasterImage image;
};

TEST_F(Raster, DriverHasTheScreenMetricsAndNoOverlaySlot) {
    EXPECT_EQ(driver.draw_selection_frame, nullptr);
    EXPECT_EQ(driver.reserved_4, nullptr);
    EXPECT_EQ(driver.reserved_13, nullptr);
    const double metrics[] = {driver.margin_left,  driver.margin_right, driver.margin_top,
                              driver.margin_bottom, driver.width_scale, driver.height_scale,
                              driver.spacing_x,     driver.spacing_y,   driver.hit_tolerance};
    const double expected[] = {5.0, 0.5, 2.0, 2.0, 1.0, 1.0, 8.0, 8.0, 20.0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(metrics[i], expected[i]) << i;
    double sx = 0, sy = 0;
    driver.get_scale(&sx, &sy, dev());
    EXPECT_EQ(sx, 1.0);
    EXPECT_EQ(sy, 1.0);
}

TEST_F(Raster, FillRectKindOneIsWhiteOthersTheBackground) {
    const struct {
        int kind;
        uint32_t background;  // 0x00BBGGRR
        uint32_t pixel;       // 0xRRGGBB
    } cases[] = {{1, 0xE5E5E5, 0xFFFFFF}, {0, 0xE5E5E5, 0xE5E5E5}, {2, 0xE5E5E5, 0xE5E5E5},
                 {1, 0x0000FF, 0xFFFFFF}, {0, 0x0000FF, 0xFF0000}};
    for (const auto& c : cases) {
        image.device().settings().background_colour = c.background;
        // Corners in any order; right and bottom edges excluded.
        driver.fill_rect(30.9, 20, 10, 10.2, c.kind, dev());
        EXPECT_EQ(image.pixel(10, 10), c.pixel) << c.kind;
        EXPECT_EQ(image.pixel(29, 19), c.pixel) << c.kind;
        driver.fill_rect(0, 0, kWidth, kHeight, 2, dev());
        image.device().settings().background_colour = 0xE5E5E5;
    }
    driver.fill_rect(std::nan(""), 0, 50, 50, 1, dev());
    driver.fill_rect(-1e300, -1e300, 1e300, 1e300, 1, dev());
    EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(image.pixel(kWidth - 1, kHeight - 1), 0xFFFFFFu);
}

TEST_F(Raster, FilledPolygonTakesTheFillColour) {
    PlotStyle style = line_style(0, 0, kStyleFilled);
    style.fill_colour = kRed;
    polyline({10, 50, 50, 10}, {10, 10, 50, 50}, style);
    EXPECT_EQ(image.pixel(30, 30), 0xFF0000u);
    EXPECT_EQ(image.pixel(9, 30), kGrey);
    EXPECT_EQ(image.pixel(52, 30), kGrey);
    // An open red line over a blue fill: outline red, inside blue.
    style = line_style('_', 0, kStyleFilled);
    style.fill_colour = kBlue;
    polyline({60, 100, 100, 60}, {10, 10, 50, 50}, style);
    EXPECT_EQ(image.pixel(80, 30), 0x0000FFu);
    EXPECT_EQ(image.pixel(80, 10), 0xFF0000u);
    // A marker-only style draws nothing here.
    PlotStyle markers = line_style(0);
    markers.marker = 'o';
    const std::vector<uint32_t> before = pixels();
    polyline({0, 100}, {80, 80}, markers);
    EXPECT_EQ(pixels(), before);
}

TEST_F(Raster, ClipsNestAndPopRestoresTheOuterClip) {
    driver.push_clip(10, 100, 10, 80, dev());
    driver.push_clip(40, 60, 30, 50, dev());
    polyline({0, 119}, {40, 40}, line_style('_'));
    EXPECT_EQ(painted(), 20);  // columns 40 .. 59 of row 40
    EXPECT_EQ(painted(40, 40, 60, 41), 20);
    driver.pop_clip(dev());
    polyline({0, 119}, {60, 60}, line_style('_'));
    EXPECT_EQ(painted(0, 60, kWidth, 61), 90);  // columns 10 .. 99
    driver.pop_clip(dev());
    EXPECT_EQ(image.device().clip_depth(), 0);
    driver.pop_clip(dev());  // unmatched: ignored, drawing goes on
    polyline({0, 119}, {70, 70}, line_style('_'));
    EXPECT_EQ(painted(0, 70, kWidth, 71), kWidth);
    // A clip rectangle with NaN lets nothing through until it is popped.
    driver.push_clip(std::nan(""), 100, 0, 100, dev());
    polyline({0, 119}, {5, 5}, line_style('_'));
    driver.pop_clip(dev());
    EXPECT_EQ(painted(0, 5, kWidth, 6), 0);
}

TEST_F(Raster, PenWidthsAndDashes) {
    const struct {
        int32_t width;
        uint8_t flags;
        bool thick_lines;
        int rows;
    } widths[] = {{0, 0, false, 1},       {0, kStyleThick, false, 2}, {0, kStyleThick, true, 4},
                  {0, 0, true, 2},        {500000, 0, false, 1},      {3000000, 0, false, 3},
                  {3000000, 0, true, 3}};
    for (const auto& c : widths) {
        RasterImage fresh(kWidth, kHeight);
        fresh.device().settings().thick_lines = c.thick_lines;
        const PlotStyle style = line_style('_', c.width, c.flags);
        const double x[] = {10, 110}, y[] = {40, 40};
        driver.draw_polyline(x, y, 2, &style, &fresh.device());
        int rows = 0;
        for (int row = 0; row < kHeight; ++row) rows += fresh.pixel(60, row) == 0xFF0000u;
        EXPECT_EQ(rows, c.rows) << c.width << " " << int(c.flags) << " " << c.thick_lines;
    }
    // Dashes only on one-pixel pens: a gap somewhere in the dashed, dotted and dash-dot lines.
    const struct {
        char kind;
        int32_t width;
        bool gaps;
    } dashes[] = {{'-', 0, true},        {':', 0, true},        {'!', 0, true},
                  {'-', 2000000, false}, {'_', 0, false},       {'-', 500000, false}};
    for (const auto& c : dashes) {
        RasterImage fresh(kWidth, kHeight);
        const PlotStyle style = line_style(c.kind, c.width);
        const double x[] = {0, 119}, y[] = {40, 40};
        driver.draw_polyline(x, y, 2, &style, &fresh.device());
        int gaps = 0;
        for (int col = 0; col < kWidth; ++col) gaps += fresh.pixel(col, 40) != 0xFF0000u;
        EXPECT_EQ(gaps > 0, c.gaps) << c.kind << " " << c.width;
    }
}

// Horizontal and vertical lines lie on the pixel grid: every pixel they touch takes the full
// colour, as many rows (or columns) as the pen is wide, wherever the coordinate's fraction.
TEST_F(Raster, AxisAlignedLinesCoverWholePixels) {
    const struct {
        double x0, y0, x1, y1;
        int32_t width;    // millionths; 0 is the one-pixel pen
        int across;       // rows (columns) the line covers at its middle
        int first;        // the first of them
    } cases[] = {
        {10, 40, 110, 40, 0, 1, 40},          {10.2, 40.7, 110.9, 40.7, 0, 1, 40},
        {60.6, 5.5, 60.6, 80.2, 0, 1, 60},    {10, 40.9, 110, 40.9, 2000000, 2, 40},
        {10, 40.1, 110, 40.1, 3000000, 3, 39}, {60.3, 5, 60.3, 80, 4000000, 4, 59},
    };
    for (const auto& c : cases) {
        RasterImage fresh(kWidth, kHeight);
        const PlotStyle style = line_style('_', c.width);
        const double x[] = {c.x0, c.x1}, y[] = {c.y0, c.y1};
        driver.draw_polyline(x, y, 2, &style, &fresh.device());
        const bool horizontal = c.y0 == c.y1;
        int full = 0, first = -1, partial = 0;
        for (int i = 0; i < (horizontal ? kHeight : kWidth); ++i) {
            const uint32_t p = horizontal ? fresh.pixel(60, i) : fresh.pixel(i, 40);
            if (p == 0xFF0000u && first < 0) first = i;
            full += p == 0xFF0000u;
            partial += p != 0xFF0000u && p != kGrey;
        }
        EXPECT_EQ(full, c.across) << c.x0 << " " << c.y0 << " " << c.width;
        EXPECT_EQ(first, c.first) << c.x0 << " " << c.y0 << " " << c.width;
        EXPECT_EQ(partial, 0) << c.x0 << " " << c.y0 << " " << c.width;
        if (c.width == 0) {  // the caps of the one-pixel pen stay inside the end pixels
            int anywhere = 0;
            for (int py = 0; py < kHeight; ++py)
                for (int px = 0; px < kWidth; ++px) {
                    const uint32_t p = fresh.pixel(px, py);
                    anywhere += p != 0xFF0000u && p != kGrey;
                }
            EXPECT_EQ(anywhere, 0) << c.x0 << " " << c.y0;
        }
    }
}

// How much of a pixel a red line over the background covers, from its green channel.
double red_coverage(uint32_t pixel) {
    return (0xE5 - double((pixel >> 8) & 0xFF)) / 0xE5;
}

// A sloped line is antialiased where it lies: each column it crosses holds partly covered pixels
// whose coverage adds up to the line's height across that column, centred on the line, so that
// moving the line by a quarter pixel moves the centre with it. The same line given as thousands
// of points, 0.025 pixels apart (merged and stroked in pieces), lies in the same place and is as
// thick.
TEST_F(Raster, SlopedLinesAreSmoothAndKeepTheirFractions) {
    const double height = std::sqrt(1.25);  // a one-pixel line of slope 1/2, measured down a column
    for (const int points : {2, 4001}) {
        for (double shift : {0.0, 0.25, 0.6}) {
            SCOPED_TRACE(::testing::Message() << points << " points");
            RasterImage fresh(kWidth, kHeight);
            const PlotStyle style = line_style('_');
            std::vector<double> x, y;
            for (int i = 0; i < points; ++i) {
                x.push_back(10 + 100.0 * i / (points - 1));
                y.push_back(20 + shift + 50.0 * i / (points - 1));
            }
            driver.draw_polyline(x.data(), y.data(), points, &style, &fresh.device());
            for (int column = 21; column <= 101; column += 10) {
                double sum = 0, moment = 0;
                int partial = 0;
                for (int row = 0; row < kHeight; ++row) {
                    const double c = red_coverage(fresh.pixel(column, row));
                    sum += c;
                    moment += c * (row + 0.5);
                    partial += c > 0.1 && c < 0.9;
                }
                // The line runs from the centre of pixel (10, 20) at this shift.
                const double middle = 20.5 + shift + (column - 10) / 2.0;
                // Where two pieces of a long stroke meet, the edge of their shared round end is
                // laid twice: up to a seventh of a pixel more ink in that column.
                EXPECT_NEAR(sum, height, points == 2 ? 0.1 : 0.15) << shift << " " << column;
                EXPECT_NEAR(moment / sum, middle, 0.1) << shift << " " << column;
                EXPECT_GE(partial, 1) << shift << " " << column;
            }
        }
    }
}

// A filled polygon's sloped edge is smooth, its horizontal and vertical edges crisp.
TEST_F(Raster, FilledPolygonEdges) {
    PlotStyle style = line_style(0, 0, kStyleFilled);
    style.fill_colour = kRed;
    polyline({20.3, 100.6, 20.3}, {10.4, 80.2, 80.2}, style);  // right angle at the lower left
    int sloped_partial = 0;
    for (int row = 15; row < 75; ++row) {
        int partial = 0;
        for (int column = 0; column < kWidth; ++column) {
            const double c = red_coverage(image.pixel(column, row));
            partial += c > 0.05 && c < 0.95;
        }
        EXPECT_LE(partial, 3) << row;  // only the sloped edge is soft
        sloped_partial += partial;
        EXPECT_EQ(image.pixel(19, row), kGrey) << row;  // the vertical edge: column 20 ...
        EXPECT_EQ(image.pixel(20, row), 0xFF0000u) << row;
    }
    EXPECT_GE(sloped_partial, 40);
    for (int column = 25; column < 80; ++column) {  // ... and the horizontal one, row 80
        EXPECT_EQ(image.pixel(column, 80), 0xFF0000u) << column;
        EXPECT_EQ(image.pixel(column, 81), kGrey) << column;
    }
}

TEST_F(Raster, BadAndHugeCoordinatesAreMended) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN point breaks the polyline: nothing between its neighbours.
    polyline({10, 50, nan, 90, 110}, {20, 20, 20, 20, 20}, line_style('_'));
    EXPECT_EQ(image.pixel(30, 20), 0xFF0000u);
    EXPECT_EQ(image.pixel(70, 20), kGrey);
    EXPECT_EQ(image.pixel(100, 20), 0xFF0000u);
    // A far end is clipped before truncation: the visible part lies on its segment only.
    polyline({10, 1e300}, {40, 40}, line_style('_'));
    EXPECT_EQ(painted(0, 40, kWidth, 41), kWidth - 10);
    polyline({-1e308, 1.7e308}, {60, 60}, line_style('_'));
    EXPECT_EQ(painted(0, 60, kWidth, 61), kWidth);
    polyline({30, 30}, {-1e300, 80}, line_style('_'));
    EXPECT_EQ(painted(30, 0, 31, kHeight), 81);  // rows 0 .. 80
    EXPECT_EQ(painted(29, 0, 30, kHeight), 3);   // only the three horizontal lines
    // An infinite end is no point at all.
    std::vector<uint32_t> drawn = pixels();
    polyline({50, 50}, {-std::numeric_limits<double>::infinity(), 80}, line_style('_'));
    EXPECT_EQ(pixels(), drawn);
    // Huge polygons are clipped too; markers, text, focus rectangles and images are not drawn.
    const std::vector<uint32_t> before = pixels();
    const uint8_t grey[] = {0};
    const double bad[] = {nan, 1e300, -1e300, std::numeric_limits<double>::infinity()};
    for (double v : bad) {
        const PlotStyle filled = line_style('_', 0, kStyleFilled);
        driver.draw_marker(v, 10, 3, 3, &filled, dev());
        driver.draw_marker(10, 10, v, v, &filled, dev());
        driver.draw_text(v, 10, "text", 4, 1, nullptr, dev());
        driver.draw_focus_rect(10, 10, 50, v, dev());
        driver.draw_image(v, 0, 1, 1, 3, 3, grey, nullptr, nullptr, dev());
    }
    EXPECT_EQ(pixels(), before);
    PlotStyle big = line_style(0, 0, kStyleFilled);
    big.fill_colour = kBlue;
    polyline({-1e300, 1e300, 1e300, -1e300}, {-1e300, -1e300, 1e300, 1e300}, big);
    EXPECT_EQ(image.pixel(5, 5), 0x0000FFu);
    EXPECT_EQ(image.pixel(kWidth - 1, kHeight - 1), 0x0000FFu);
}

TEST_F(Raster, MarkerSizes) {
    const struct {
        double rx, ry;
        int painted;
    } cases[] = {{0.7, 0.7, 4}, {0.5, 0.5, 1}, {0.7, 0.5, 1}, {0, 0, 1}, {6000, 1, 0},
                 {3, 0.2, 7},   {0.2, 3, 7}};
    for (const auto& c : cases) {
        RasterImage fresh(kWidth, kHeight);
        const PlotStyle style = line_style('_');
        driver.draw_marker(40.9, 40.9, c.rx, c.ry, &style, &fresh.device());
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) n += fresh.pixel(x, y) != kGrey;
        EXPECT_EQ(n, c.painted) << c.rx << " " << c.ry;
        if (c.painted == 1) {
            EXPECT_EQ(fresh.pixel(40, 40), 0xFF0000u);
        }
    }
    // A filled circle: fill colour inside, line colour on its edge, symmetric about the centre.
    PlotStyle style = line_style('_', 0, kStyleFilled);
    style.fill_colour = kBlue;
    driver.draw_marker(60, 45, 10, 10, &style, dev());
    // The antialiased edge: mostly the line colour where it crosses the axes.
    const auto nearly_red = [](uint32_t p) {
        return (p >> 16) >= 0xF0 && ((p >> 8) & 0xFF) <= 0x10 && (p & 0xFF) <= 0x10;
    };
    EXPECT_EQ(image.pixel(60, 45), 0x0000FFu);
    EXPECT_TRUE(nearly_red(image.pixel(50, 45))) << std::hex << image.pixel(50, 45);
    EXPECT_TRUE(nearly_red(image.pixel(60, 35))) << std::hex << image.pixel(60, 35);
    EXPECT_EQ(image.pixel(48, 45), kGrey);
    EXPECT_EQ(painted(0, 0, 60, kHeight), painted(60, 0, kWidth, kHeight));  // columns 50 .. 69
    // Neither filled nor lined: nothing.
    const std::vector<uint32_t> before = pixels();
    const PlotStyle none = line_style(0);
    driver.draw_marker(20, 20, 5, 5, &none, dev());
    EXPECT_EQ(pixels(), before);
}

TEST_F(Raster, FocusRectangleDrawnTwiceRestoresThePicture) {
    polyline({0, 119}, {0, 89}, line_style('_', 3000000));
    const std::vector<uint32_t> before = pixels();
    driver.draw_focus_rect(80, 70, 10, 5, dev());
    const std::vector<uint32_t> once = pixels();
    int changed = 0;
    for (size_t i = 0; i < once.size(); ++i) changed += once[i] != before[i];
    EXPECT_EQ(changed, (70 + 65) * 2 / 2 - 2);  // every other pixel of the 70 x 65 outline
    EXPECT_NE(image.pixel(10, 6), image.pixel(10, 5)) << "dotted";
    driver.draw_focus_rect(10, 5, 80, 70, dev());
    EXPECT_EQ(pixels(), before);
    // Beyond the range it is not drawn; partly inside it is.
    driver.draw_focus_rect(2500, 5, 2500, 50, dev());
    driver.draw_focus_rect(-3, -5, -1, 50, dev());
    EXPECT_EQ(pixels(), before);
    driver.draw_focus_rect(-5, 5, 10, 50, dev());
    EXPECT_NE(pixels(), before);
}

TEST_F(Raster, ImagesRepeatEachSampleAsABlock) {
    const uint8_t grey[] = {0, 255};
    driver.draw_image(10.7, 20, 2, 1, 3, 2, grey, nullptr, nullptr, dev());
    for (int y = 19; y <= 22; ++y)
        for (int x = 9; x <= 16; ++x) {
            uint32_t expected = kGrey;
            if (y >= 20 && y < 22 && x >= 10 && x < 13) expected = 0x000000;
            if (y >= 20 && y < 22 && x >= 13 && x < 16) expected = 0xFFFFFF;
            EXPECT_EQ(image.pixel(x, y), expected) << x << " " << y;
        }
    const uint8_t r[] = {255, 1}, g[] = {0, 2}, b[] = {0, 3};
    driver.draw_image(50, 50, 1, 2, 1, 1, r, g, b, dev());
    EXPECT_EQ(image.pixel(50, 50), 0xFF0000u);
    EXPECT_EQ(image.pixel(50, 51), 0x010203u);
    const std::vector<uint32_t> before = pixels();
    driver.draw_image(60, 60, 2, 1, 0, 2, grey, nullptr, nullptr, dev());
    driver.draw_image(60, 60, 2, 1, 2, 0, grey, nullptr, nullptr, dev());
    driver.draw_image(60, 60, -2, 1, 2, 2, grey, nullptr, nullptr, dev());
    EXPECT_EQ(pixels(), before);
}

// The bounding box of the pixels that are neither background nor white.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Ink ink_of(const RasterImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != kGrey) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

TEST_F(Raster, TextIsPlacedByItsFlags) {
    double width = 0, height = 0;
    driver.measure_text("H", 1, &width, &height, nullptr, nullptr, dev());
    const int cx = int(width), cy = int(std::lround(height / 1.1));
    const struct {
        uint32_t flags;
        int left_min, left_max, right_max;  // bounds of the ink's columns, relative to x = 60
    } cases[] = {
        {1 | 8, 0, cx, cx},        // left end, bottom
        {2 | 4, -cx - 1, 0, 0},    // right end, top
        {6, -cx - 1, 0, 0},        // to the left and below
        {9, 0, cx, cx},
    };
    for (const auto& c : cases) {
        RasterImage fresh(kWidth, kHeight);
        driver.draw_text(60, 45, "H", 1, c.flags, nullptr, &fresh.device());
        const Ink ink = ink_of(fresh);
        ASSERT_GE(ink.right, 0) << c.flags;
        EXPECT_GE(ink.left - 60, c.left_min) << c.flags;
        EXPECT_LE(ink.left - 60, c.left_max) << c.flags;
        EXPECT_LE(ink.right - 60, c.right_max) << c.flags;
        if ((c.flags & 4) != 0) {
            EXPECT_GE(ink.top, 46) << c.flags;
            EXPECT_LE(ink.bottom, 46 + cy) << c.flags;
        }
        if ((c.flags & 8) != 0) {
            EXPECT_LE(ink.bottom, 44) << c.flags;
            EXPECT_GE(ink.top, 44 - cy) << c.flags;
        }
    }
    // Centred both ways: the ink straddles the point.
    driver.draw_text(60, 45, "H", 1, 0, nullptr, dev());
    const Ink ink = ink_of(image);
    EXPECT_LT(ink.left, 60);
    EXPECT_GT(ink.right, 60);
    EXPECT_LT(ink.top, 45);
    EXPECT_GT(ink.bottom, 44);
}

TEST_F(Raster, MeasureText) {
    double width = -1, height = -1, descent = 1, axis = -1;
    driver.measure_text("Hg", 2, &width, &height, &descent, &axis, dev());
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    // The height is 1.1 times a whole pixel extent.
    EXPECT_NEAR(height / 1.1, std::round(height / 1.1), 1e-9);
    EXPECT_LE(descent, 0);
    EXPECT_LT(descent, -1);  // a real font has a descent
    EXPECT_GT(axis, 0);
    EXPECT_LT(axis, height / 2);
    double empty = -1;
    driver.measure_text("", 0, &empty, nullptr, nullptr, nullptr, dev());
    EXPECT_EQ(empty, 0);
    driver.measure_text("x", 1, nullptr, nullptr, nullptr, nullptr, dev());  // nothing asked
    // Invalid and four-byte UTF-8 sequences are dropped, not drawn as garbage.
    double clean = 0, dirty = 0;
    driver.measure_text("ab", 2, &clean, nullptr, nullptr, nullptr, dev());
    driver.measure_text("a\xF0\x9F\x98\x80\xC3\xFF\xED\xA0\x80" "b", 11, &dirty, nullptr, nullptr,
                        nullptr, dev());
    EXPECT_EQ(dirty, clean);
    double accented = 0;
    driver.measure_text("a\xC3\xA9", 3, &accented, nullptr, nullptr, nullptr, dev());
    EXPECT_GT(accented, clean / 2 + 1);
}

double text_width(const GraphicsDriver& driver, void* device, const char* font, double size,
                  int style = 0) {
    if (font != nullptr) driver.select_font(font, size, style, nullptr, device);
    double width = 0;
    driver.measure_text("Wide glyphs: iii MMM", 20, &width, nullptr, nullptr, nullptr, device);
    return width;
}

TEST_F(Raster, FontsResolveAndANullNameRestoresTheDefault) {
    const double standard = text_width(driver, dev(), nullptr, 0);
    const struct {
        const char* alias;
        const char* face;
        const char* other;
    } cases[] = {{"Times", "Liberation Serif", "Liberation Mono"},
                 {"Arial", "Liberation Sans", "Liberation Serif"},
                 {"Courier", "Liberation Mono", "Liberation Sans"}};
    for (const auto& c : cases) {
        const double alias = text_width(driver, dev(), c.alias, 20);
        EXPECT_EQ(alias, text_width(driver, dev(), c.face, 20)) << c.alias;
        EXPECT_NE(alias, text_width(driver, dev(), c.other, 20)) << c.alias;
    }
    EXPECT_NE(text_width(driver, dev(), "Liberation Sans", 20, 1),
              text_width(driver, dev(), "Liberation Sans", 20, 0))
        << "bold";
    driver.select_font(nullptr, 0, 0, nullptr, dev());
    EXPECT_EQ(text_width(driver, dev(), nullptr, 0), standard);
}

// Every face resolves to one named family, whatever else the machine has installed.
TEST_F(Raster, FacesResolveToExplicitFamilies) {
    const std::string long_name(200, 'x');
    const struct {
        const char* face;
        const char* family;
    } cases[] = {
        {"Arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
        {"Times", "Liberation Serif"},         {"TIMES NEW ROMAN", "Liberation Serif"},
        {"Courier", "Liberation Mono"},        {"Courier New", "Liberation Mono"},
        {"serif", "DejaVu Serif"},             {"monospace", "DejaVu Sans Mono"},
        {"DejaVu Serif", "DejaVu Serif"},      {"Liberation Mono", "Liberation Mono"},
        {"Symbol", kFallbackFontFamily},       {"No Such Face", kFallbackFontFamily},
        {"", kFallbackFontFamily},             {nullptr, kFallbackFontFamily},
        {long_name.c_str(), kFallbackFontFamily},
    };
    for (int round = 0; round < 2; ++round)  // the second round answers from what it remembers
        for (const auto& c : cases)
            EXPECT_STREQ(resolve_font_family(c.face), c.family) << (c.face ? c.face : "null");
    // A face that is not installed draws in the fallback family, not the configuration's choice.
    EXPECT_EQ(text_width(driver, dev(), "No Such Face", 20),
              text_width(driver, dev(), kFallbackFontFamily, 20));
}

// An empty name is the default figure font's face at the given size (0: the default size) and
// style, unlike a null name, which drops size and style too.
TEST_F(Raster, AnEmptyFontNameKeepsTheDefaultFace) {
    const double standard = text_width(driver, dev(), nullptr, 0);
    EXPECT_EQ(text_width(driver, dev(), "", 0), standard);
    const double large = text_width(driver, dev(), "", 20, 1);
    EXPECT_EQ(large, text_width(driver, dev(), "Arial", 20, 1));
    EXPECT_NE(large, text_width(driver, dev(), "Courier", 20, 1));
    EXPECT_NE(large, standard);
}

TEST_F(Raster, SelectFontColourHoldsUntilTheNextSelect) {
    auto has_colour = [&](uint32_t rgb) {
        for (uint32_t p : pixels())
            if (p == rgb) return true;
        return false;
    };
    const uint32_t green = 0xFF00FF00u;
    driver.select_font("Liberation Sans", 30, 1, &kBlue, dev());
    driver.draw_text(5, 5, "MMM", 3, 5, nullptr, dev());
    EXPECT_TRUE(has_colour(0x0000FF));
    driver.draw_text(5, 45, "MMM", 3, 5, &green, dev());  // a given colour wins
    EXPECT_TRUE(has_colour(0x00FF00));
    driver.fill_rect(0, 0, kWidth, kHeight, 0, dev());
    driver.draw_text(5, 5, "MMM", 3, 5, nullptr, dev());
    EXPECT_TRUE(has_colour(0x0000FF)) << "still the font's colour";
    driver.select_font("Liberation Sans", 30, 1, nullptr, dev());
    driver.fill_rect(0, 0, kWidth, kHeight, 0, dev());
    driver.draw_text(5, 5, "MMM", 3, 5, nullptr, dev());
    EXPECT_FALSE(has_colour(0x0000FF));
    EXPECT_TRUE(has_colour(0x000000));
    driver.select_font("Liberation Sans", 30, 0, &kBlue, dev());
    driver.select_font(nullptr, 0, 0, nullptr, dev());
    driver.fill_rect(0, 0, kWidth, kHeight, 0, dev());
    driver.draw_text(5, 5, "MMM", 3, 5, nullptr, dev());
    EXPECT_FALSE(has_colour(0x0000FF));
    EXPECT_TRUE(has_colour(0x000000));
}

TEST_F(Raster, PngRoundTrip) {
    polyline({0, 119}, {0, 89}, line_style('_', 3000000));
    driver.draw_text(60, 45, "Gain", 4, 0, nullptr, dev());
    const std::string path = ::testing::TempDir() + "raster_round_trip.png";
    ASSERT_TRUE(image.write_png(path.c_str()));
    const RasterImage back(path.c_str());
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back.width(), kWidth);
    ASSERT_EQ(back.height(), kHeight);
    EXPECT_EQ(back.pixel(60, 45), image.pixel(60, 45));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ASSERT_EQ(back.pixel(x, y), image.pixel(x, y));
    std::remove(path.c_str());
    EXPECT_FALSE(RasterImage((path + ".missing").c_str()).ok());
}

// Noise does not compress: its file is written in several data chunks, each read back whole.
// A file that cannot be made is reported.
TEST(RasterPng, NoiseRoundTripsThroughSeveralDataChunksAndAnUnwritablePathFails) {
    RasterImage noise(300, 200, RasterSettings{});
    uint32_t state = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            noise.set_pixel(x, y, state >> 8);
        }
    const std::string path = ::testing::TempDir() + "raster_noise.png";
    ASSERT_TRUE(noise.write_png(path.c_str()));
    const RasterImage back(path.c_str());
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back.width(), 300);
    ASSERT_EQ(back.height(), 200);
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x) ASSERT_EQ(back.pixel(x, y), noise.pixel(x, y));
    std::remove(path.c_str());
    EXPECT_FALSE(noise.write_png((::testing::TempDir() + "no such folder/noise.png").c_str()));
}

}  // namespace
}  // namespace mervato
