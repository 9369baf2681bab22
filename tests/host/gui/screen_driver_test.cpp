// The screen, print and null drivers: their slots and starting metrics, and the clip and fill
// callbacks drawing into an image surface through the screen device.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <wx/font.h>

#include "figure/figure.h"
#include "host/wx/screen_driver.h"
#include "render/raster/raster_driver.h"
#include "tests/common/allocation_counter.h"
#include "tests/host/gui/support/recording_view_host.h"

namespace mervato {
namespace {

// Tests the drawing callbacks of the graphics drivers by calling them through their slots and
// reading back the pixels they leave in a Cairo image surface. Canvas owns the surface, context,
// raster device and screen device. A test sets the global line or background setting, builds a
// Canvas, calls callbacks with its device pointer, then checks pixels with probes, run lengths,
// ink boxes or colour counts. The thick-line and background settings are process-wide, so tests
// that change them set false and 0xE5E5E5 at their end. The first test needs untouched screen
// metrics and the last rewrites them, so their places matter.
struct Metrics {
    double left, right, top, bottom, width_scale, height_scale, spacing_x, spacing_y, tolerance;
};

Metrics metrics_of(const GraphicsDriver& d) {
    return {d.margin_left, d.margin_right,  d.margin_top, d.margin_bottom, d.width_scale,
            d.height_scale, d.spacing_x, d.spacing_y, d.hit_tolerance};
}

// The comparisons are exact because the expected values, such as 0.5 and 1.5, have exact binary
// forms. The EXPECT macros do not stop the test, so one run reports each metric that differs. The
// two flags at the end are required to be 0 for whichever driver is passed.
void expect_metrics(const GraphicsDriver& d, const Metrics& m) {
    const Metrics got = metrics_of(d);
    EXPECT_EQ(got.left, m.left);
    EXPECT_EQ(got.right, m.right);
    EXPECT_EQ(got.top, m.top);
    EXPECT_EQ(got.bottom, m.bottom);
    EXPECT_EQ(got.width_scale, m.width_scale);
    EXPECT_EQ(got.height_scale, m.height_scale);
    EXPECT_EQ(got.spacing_x, m.spacing_x);
    EXPECT_EQ(got.spacing_y, m.spacing_y);
    EXPECT_EQ(got.tolerance, m.tolerance);
    EXPECT_EQ(d.y_up, 0);
    EXPECT_EQ(d.polyline_draws_markers, 0);
}

// The slots that hold a callback, by number.
std::vector<int> filled_slots(const GraphicsDriver& d) {
    // The position in this array is the slot number the expected lists refer to, so the entries
    // must stay in slot order. The casts bring callbacks of different signatures to one pointer
    // type that can be compared with null.
    const void* slots[] = {
        reinterpret_cast<const void*>(d.push_clip),     reinterpret_cast<const void*>(d.pop_clip),
        reinterpret_cast<const void*>(d.draw_polyline), reinterpret_cast<const void*>(d.draw_marker),
        reinterpret_cast<const void*>(d.reserved_4),    reinterpret_cast<const void*>(d.draw_text),
        reinterpret_cast<const void*>(d.measure_text),  reinterpret_cast<const void*>(d.select_font),
        reinterpret_cast<const void*>(d.draw_selection_frame),
        reinterpret_cast<const void*>(d.draw_focus_rect),
        reinterpret_cast<const void*>(d.draw_image),    reinterpret_cast<const void*>(d.get_scale),
        reinterpret_cast<const void*>(d.fill_rect),     reinterpret_cast<const void*>(d.reserved_13),
    };
    std::vector<int> filled;
    // The bound 14 is the length of the array above and has to change with it. The result is
    // ascending, which lets the caller compare it directly with a sorted list.
    for (int i = 0; i < 14; ++i)
        if (slots[i] != nullptr) filled.push_back(i);
    return filled;
}

// Runs first in this program: no view has rewritten the screen metrics yet.
TEST(ScreenDriver, DriversStartWithTheirSlotsAndMetrics) {
    struct Case {
        const char* what;
        const GraphicsDriver* driver;
        Metrics metrics;
        std::vector<int> slots;
    };
    // Slots 4, 8 and 13 are missing from the screen and print lists: the two reserved ones and the
    // selection frame must be null there. The null driver has no callback at all, yet keeps scales
    // of 1, spacings of 8 and a tolerance of 20.
    const Case cases[] = {
        {"screen", &screen_graphics_driver, {5, 0.5, 1.5, 1.5, 1, 1, 8, 8, 20},
         {0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 12}},
        // Printing lays the figure out in screen pixels: the screen's spacing.
        {"print", &print_graphics_driver, {5, 0.5, 1.5, 1.5, 1, 1, 8, 8, 20},
         {0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 12}},
        {"null", &null_graphics_driver, {0, 0, 0, 0, 1, 1, 8, 8, 20}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_metrics(*c.driver, c.metrics);
        EXPECT_EQ(filled_slots(*c.driver), c.slots);
    }
    // Equal slot lists show only that both drivers fill the same slots. These checks pin that five
    // of the callbacks are the very same functions, so what the later tests show for the screen
    // driver's versions holds for printing too.
    EXPECT_EQ(screen_graphics_driver.push_clip, print_graphics_driver.push_clip);
    EXPECT_EQ(screen_graphics_driver.pop_clip, print_graphics_driver.pop_clip);
    EXPECT_EQ(screen_graphics_driver.fill_rect, print_graphics_driver.fill_rect);
    EXPECT_EQ(screen_graphics_driver.draw_polyline, print_graphics_driver.draw_polyline);
    EXPECT_EQ(screen_graphics_driver.draw_image, print_graphics_driver.draw_image);
}

// An RGB image surface with a screen device over it.
class Canvas {
  public:
    // Members are initialised in the order they are declared, so the surface exists before the
    // context and the context before the raster device built on it. The raster settings are read
    // here, which is why tests set thick lines or the background colour before they create a
    // Canvas.
    Canvas(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
          cr_(cairo_create(surface_)),
          raster_(cr_, screen_raster_settings(nullptr)) {
        // The black paint gives the 0 that tests expect wherever nothing was drawn.
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_paint(cr_);
        // The screen device points into this object, at its context and raster device, so the
        // pointer returned by device() is good only while the Canvas lives.
        device_.cairo = cr_;
        device_.raster = &raster_;
    }
    ~Canvas() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    ScreenDevice* device() { return &device_; }
    const RasterDevice& raster() const { return raster_; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    // Every pixel, row by row.
    std::vector<uint32_t> pixels() {
        // Pixel (x, y) ends up at index y * width + x, which the focus rectangle test relies on.
        // Taking such a copy before and after a call is how tests show that nothing changed.
        std::vector<uint32_t> all;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) all.push_back(pixel(x, y));
        return all;
    }
    cairo_t* cairo() const { return cr_; }
    // 0xRRGGBB.
    uint32_t pixel(int x, int y) {
        // Cairo may hold back drawing until a flush, so the surface data must not be read before
        // it.
        cairo_surface_flush(surface_);
        // Rows are stride bytes apart, which may be more than 4 * width, so the row address cannot
        // be worked out from the width.
        const unsigned char* row =
            cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        uint32_t v = 0;
        // Copying the four bytes gives the value in the machine's own byte order, which is how
        // Cairo stores RGB24, without reading the byte buffer through a pointer of another type.
        // The top byte is unused in this format and is masked off.
        std::memcpy(&v, row + 4 * x, 4);
        return v & 0xFFFFFF;
    }

  private:
    // The order of these four is the order of construction: each of the first three is needed by
    // the one after it.
    cairo_surface_t* surface_;
    cairo_t* cr_;
    RasterDevice raster_;
    ScreenDevice device_;
};

// One expected pixel. The colour is 0xRRGGBB as Canvas::pixel returns it, the reverse of the
// channel order in styles and settings.
struct Probe {
    int x, y;
    uint32_t rgb;
};

void expect_probes(Canvas& canvas, const std::vector<Probe>& probes) {
    for (const Probe& p : probes)
        EXPECT_EQ(canvas.pixel(p.x, p.y), p.rgb) << "at " << p.x << ", " << p.y;
}

PlotStyle style_of(char kind, int32_t width, uint8_t flags, uint32_t line, uint32_t fill) {
    // Value initialisation zeroes the remaining fields, among them the marker, so a style has no
    // marker unless a test adds one. Width is in millionths of a unit: 500000 is half a unit, and
    // 0 asks for the default width. Colours carry red in the lowest byte, so 0x0000FF here shows
    // up as pixel 0xFF0000.
    PlotStyle s{};
    s.line_kind = kind;
    s.line_width = width;
    s.flags = flags;
    s.line_colour = line;
    s.fill_colour = fill;
    return s;
}

// Pixels of one colour in a column between two rows, both included.
int count_in_column(Canvas& canvas, int x, int y0, int y1, uint32_t rgb) {
    // The match is exact, so a blended edge pixel does not count. Across a horizontal line this
    // gives the number of fully coloured rows, its thickness.
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += canvas.pixel(x, y) == rgb ? 1 : 0;
    return n;
}

// True when every channel of the pixel lies within the tolerance of the colour's.
bool near_colour(uint32_t pixel, uint32_t rgb, int tolerance) {
    // Shifts 0, 8 and 16 visit blue, green and red. Against 0xFF0000 with tolerance 0x40, pixel
    // 0xE01010 passes, its differences being 0x1F, 0x10 and 0x10, while 0xA00000 fails because red
    // is off by 0x5F.
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int((pixel >> shift) & 0xFF), b = int((rgb >> shift) & 0xFF);
        if (a - b > tolerance || b - a > tolerance) return false;
    }
    return true;
}

// The lengths of the runs of one colour (within the tolerance in every channel) along a row
// between two columns, both included.
std::vector<int> runs_in_row(Canvas& canvas, int y, int x0, int x1, uint32_t rgb,
                             int tolerance = 0) {
    // A gap closes the current run, so columns on, on, off, on give {2, 1}. Empty runs are not
    // recorded, and a row without the colour gives an empty list.
    std::vector<int> runs;
    int run = 0;
    for (int x = x0; x <= x1; ++x) {
        if (near_colour(canvas.pixel(x, y), rgb, tolerance)) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    // A run that reaches the last column meets no gap to close it, so it is added here. Without
    // this a solid line would give no runs.
    if (run > 0) runs.push_back(run);
    return runs;
}

// Each case draws one horizontal line and measures it twice: down a column for the thickness,
// along the row for the dash pattern. Turning thick lines on doubles the default widths, 1 to 2
// and 2 to 4. A dashed style of width 2 comes out solid, while the same kind at the default thin
// width is broken.
TEST(ScreenDriver, PensFollowTheStyleAndTheThickLineSetting) {
    struct Case {
        const char* what;
        PlotStyle style;
        bool thick_lines;
        int thickness;
        bool solid;
    };
    const uint32_t red = 0xFF0000FFu;  // alpha is ignored
    const Case cases[] = {
        {"default thick", style_of('_', 0, kStyleThick, red, 0), false, 2, true},
        {"default thick, thick lines", style_of('_', 0, kStyleThick, red, 0), true, 4, true},
        {"default thin", style_of('_', 0, 0, red, 0), false, 1, true},
        {"default thin, thick lines", style_of('_', 0, 0, red, 0), true, 2, true},
        {"half a unit", style_of('_', 500000, 0, red, 0), true, 1, true},
        {"dashed at width 2", style_of('-', 2000000, 0, red, 0), false, 2, true},
        {"dotted", style_of(':', 0, 0, red, 0), false, 1, false},
        {"dashed", style_of('-', 0, 0, red, 0), false, 1, false},
        {"dash-dot", style_of('!', 0, 0, red, 0), false, 1, false},
    };
    const double x[] = {10, 190};
    const double y[] = {50, 50};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This must come before the Canvas, whose constructor takes the raster settings from the
        // global state.
        set_thick_lines(c.thick_lines);
        Canvas canvas(200, 200);
        screen_graphics_driver.draw_polyline(x, y, 2, &c.style, canvas.device());
        // The line lies on row 50, so rows 40 to 60 leave room for any expected thickness. For the
        // broken kinds the count of 1 also requires the pattern to be on at column 100, so a
        // change of dash lengths or phase can fail here.
        EXPECT_EQ(count_in_column(canvas, 100, 40, 60, 0xFF0000), c.thickness);
        // Columns 12 to 188 stay two pixels inside the ends at 10 and 190, so the shape of the
        // line ends has no influence. A solid line is then one run of 188 - 12 + 1 = 177.
        const std::vector<int> runs = runs_in_row(canvas, 50, 12, 188, 0xFF0000);
        if (c.solid) {
            EXPECT_EQ(runs, std::vector<int>{177});
        } else {
            // The number of dashes is left open, since only a broken line matters here; the loop
            // further down tells the kinds apart.
            EXPECT_GT(runs.size(), 5u);
        }
        EXPECT_EQ(canvas.pixel(5, 50), 0u);
    }
    // The patterns below and the tests that follow expect thin default lines.
    set_thick_lines(false);
    // The three dash kinds draw three different patterns.
    std::vector<std::vector<int>> patterns;
    for (char kind : {':', '-', '!'}) {
        Canvas canvas(200, 200);
        const PlotStyle s = style_of(kind, 0, 0, 0xFFFFFF, 0);
        screen_graphics_driver.draw_polyline(x, y, 2, &s, canvas.device());
        patterns.push_back(runs_in_row(canvas, 50, 10, 190, 0xFFFFFF));
    }
    EXPECT_NE(patterns[0], patterns[1]);
    EXPECT_NE(patterns[1], patterns[2]);
    EXPECT_NE(patterns[0], patterns[2]);
}

TEST(ScreenDriver, FillOnlyStylesOutlineInTheFillColour) {
    // A marker drawn as a horizontal line shows the pen alone: one pixel of the fill colour.
    Canvas canvas(200, 200);
    // The style has line kind 0, a width of three units and different line and fill colours. A
    // count of one green pixel shows that neither the width nor the line colour is used, as a
    // three-unit pen would cover three rows.
    const PlotStyle fill_only = style_of(0, 3000000, kStyleFilled, 0xFF0000FF, 0xFF00FF00);
    screen_graphics_driver.draw_marker(100, 100, 20, 0.5, &fill_only, canvas.device());
    EXPECT_EQ(count_in_column(canvas, 100, 90, 110, 0x00FF00), 1);
    EXPECT_EQ(count_in_column(canvas, 100, 90, 110, 0xFF0000), 0);
}

// Coordinates may lie far outside the surface or be missing. A segment wholly out of reach is
// dropped, a segment with one far end is drawn as far as the surface goes, and a NaN point ends
// one piece and lets the next start afresh.
TEST(ScreenDriver, PolylinesSkipFarSegmentsAndBreakAtNaN) {
    const PlotStyle white = style_of('_', 0, 0, 0xFFFFFF, 0);
    struct Case {
        const char* what;
        std::vector<double> x, y;
        std::vector<Probe> probes;
    };
    // In the first case the second segment rises from 9 to 10 over 25010 columns, so at column 0
    // it is at about 9.9996 and colours row 10, not row 9. In the NaN case (55, 25) is the middle
    // of the join that must be absent, and columns 51 and 59 lie just past the ends of the two
    // pieces.
    const Case cases[] = {
        {"far segment skipped",
         {-30000, -25000, 10},
         {5, 9, 10},
         {{0, 10, 0xFFFFFF}, {9, 10, 0xFFFFFF}, {11, 10, 0}, {0, 9, 0}, {0, 5, 0}}},
        {"far end clipped",
         {10, 1e12},
         {10, 10},
         {{9, 10, 0}, {10, 10, 0xFFFFFF}, {199, 10, 0xFFFFFF}, {100, 9, 0}, {100, 11, 0}}},
        {"NaN breaks the line",
         {10, 50, NAN, 60, 100},
         {20, 20, NAN, 30, 30},
         {{10, 20, 0xFFFFFF}, {50, 20, 0xFFFFFF}, {60, 30, 0xFFFFFF}, {100, 30, 0xFFFFFF},
          {55, 25, 0}, {51, 20, 0}, {59, 30, 0}}},
        {"nothing from no points", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(200, 200);
        const std::vector<uint32_t> before = canvas.pixels();
        screen_graphics_driver.draw_polyline(c.x.data(), c.y.data(), int(c.x.size()), &white,
                                             canvas.device());
        // With no probes expect_probes would pass whatever was drawn, so the empty case compares
        // the whole picture instead.
        if (c.probes.empty()) {
            EXPECT_EQ(canvas.pixels(), before);
        }
        expect_probes(canvas, c.probes);
    }
}

TEST(ScreenDriver, FilledPolylinesFillAndMarkerOnlyStylesDrawNothing) {
    const double x[] = {20, 180, 100};
    const double y[] = {20, 20, 180};
    Canvas canvas(200, 200);
    const PlotStyle filled = style_of(0, 0, kStyleFilled, 0, 0x00FF00);
    screen_graphics_driver.draw_polyline(x, y, 3, &filled, canvas.device());
    // The triangle has its top side on row 20 and its tip at (100, 180). At row 100 its left side
    // is at x = 60, halfway from 20 to 100, so (30, 100) is outside although it lies within the
    // bounding box.
    expect_probes(canvas, {{100, 60, 0x00FF00}, {100, 21, 0x00FF00}, {10, 10, 0}, {30, 100, 0}});
    Canvas blank(200, 200);
    // Line kind 0 without the filled flag leaves a polyline nothing to draw; the marker character
    // alone does not make it draw markers. The call after it passes a count of -1 with a style
    // that would fill, to show that a negative count draws nothing.
    PlotStyle marker_only = style_of(0, 0, 0, 0xFFFFFF, 0xFFFFFF);
    marker_only.marker = 'o';
    screen_graphics_driver.draw_polyline(x, y, 3, &marker_only, blank.device());
    screen_graphics_driver.draw_polyline(x, y, -1, &filled, blank.device());
    EXPECT_EQ(blank.pixels(), std::vector<uint32_t>(200 * 200, 0));
}

// The radii choose the shape. A radius of 0.5 shrinks that axis to one pixel, so both at 0.5 give
// a dot and one at 0.5 gives a line; 0.7 on both gives a 2 by 2 square. Sizes that are too large
// or not finite draw nothing.
TEST(ScreenDriver, MarkersBySize) {
    const PlotStyle white = style_of('_', 0, 0, 0xFFFFFF, 0);
    struct Case {
        const char* what;
        double rx, ry;
        int white_pixels;
        std::vector<Probe> probes;
    };
    // The centre 100.7 is truncated to pixel 100, not rounded to 101. A radius of 5 therefore
    // covers 95 to 105, which is 11 pixels, and the small square covers 99 and 100 on both axes.
    const Case cases[] = {
        {"2 by 2 square", 0.7, 0.7, 4,
         {{99, 99, 0xFFFFFF}, {100, 100, 0xFFFFFF}, {101, 100, 0}, {100, 101, 0}}},
        {"one pixel", 0.5, 0.5, 1, {{100, 100, 0xFFFFFF}}},
        {"too large", 6000, 6000, 0, {}},
        {"horizontal line", 5, 0.5, 11, {{95, 100, 0xFFFFFF}, {105, 100, 0xFFFFFF}}},
        {"vertical line", 0.5, 5, 11, {{100, 95, 0xFFFFFF}, {100, 105, 0xFFFFFF}}},
        {"not finite", NAN, 3, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(200, 200);
        screen_graphics_driver.draw_marker(100.7, 100.7, c.rx, c.ry, &white, canvas.device());
        const std::vector<uint32_t> all = canvas.pixels();
        // Counting over the whole surface catches stray pixels that the few probes would miss.
        EXPECT_EQ(std::count(all.begin(), all.end(), 0xFFFFFFu), c.white_pixels);
        expect_probes(canvas, c.probes);
    }
    // A filled ellipse: the fill colour inside the pen, whose antialiased edge is one pixel of
    // mostly the pen's colour on either side.
    Canvas canvas(200, 200);
    const PlotStyle filled = style_of('_', 0, kStyleFilled, 0x0000FF, 0x00FF00);
    screen_graphics_driver.draw_marker(100, 100, 10, 10, &filled, canvas.device());
    EXPECT_EQ(canvas.pixel(100, 100), 0x00FF00u);
    // Row 100 cuts the outline once on the left and once on the right, so two runs of one pixel
    // are expected. The tolerance of 0x40 accepts outline pixels that antialiasing has mixed with
    // the fill or the background.
    const std::vector<int> row = runs_in_row(canvas, 100, 80, 120, 0xFF0000, 0x40);
    EXPECT_EQ(row, (std::vector<int>{1, 1}));
    EXPECT_EQ(canvas.pixel(85, 100), 0u);
}

// Drawing the same rectangle twice must bring back the earlier pixels exactly, which lets a caller
// erase it without repainting what lies beneath.
TEST(ScreenDriver, FocusRectanglesInvertThemselves) {
    Canvas canvas(200, 200);
    screen_graphics_driver.fill_rect(0, 0, 100, 200, 1, canvas.device());
    const std::vector<uint32_t> before = canvas.pixels();
    // The arguments are two opposite corners, given here with the larger one first. The outline
    // runs over columns 20 to 59 and rows 40 to 149, so the right and bottom bounds are exclusive,
    // and it lies within the white left half.
    screen_graphics_driver.draw_focus_rect(60, 150, 20, 40, canvas.device());
    const std::vector<uint32_t> once = canvas.pixels();
    int changed = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (once[y * 200 + x] == before[y * 200 + x]) continue;
            ++changed;
            const bool on_outline = ((x == 20 || x == 59) && y >= 40 && y < 150) ||
                                    ((y == 40 || y == 149) && x >= 20 && x < 60);
            EXPECT_TRUE(on_outline) << x << ", " << y;
        }
    }
    // Dotted: every other pixel of the outline.
    EXPECT_EQ(changed, (2 * 40 + 2 * 108) / 2);
    screen_graphics_driver.draw_focus_rect(60, 150, 20, 40, canvas.device());
    EXPECT_EQ(canvas.pixels(), before);
    // Wholly beyond 2000 on one axis: nothing; partly left of 0: drawn.
    screen_graphics_driver.draw_focus_rect(2500, 10, 2500, 50, canvas.device());
    EXPECT_EQ(canvas.pixels(), before);
    // No exact pixels are checked here, only that a negative coordinate does not suppress the
    // whole rectangle.
    screen_graphics_driver.draw_focus_rect(-5, 10, 10, 50, canvas.device());
    EXPECT_NE(canvas.pixels(), before);
}

TEST(ScreenDriver, ImagesAreMagnifiedByRepetition) {
    const uint8_t grey[] = {0x10, 0x20, 0x30, 0x40};
    const uint8_t green[] = {1, 2, 3, 4};
    const uint8_t blue[] = {5, 6, 7, 8};
    Canvas canvas(200, 200);
    // The position truncates to (10, 20) and each sample becomes a 3 by 3 block, so the image
    // covers columns 10 to 15 and rows 20 to 25. Samples run row by row: the third, 0x30, starts
    // the lower half at row 23. Null second and third planes make the first one serve all three
    // channels.
    screen_graphics_driver.draw_image(10.9, 20.9, 2, 2, 3, 3, grey, nullptr, nullptr,
                                      canvas.device());
    expect_probes(canvas, {{10, 20, 0x101010}, {12, 22, 0x101010}, {13, 20, 0x202020},
                           {15, 22, 0x202020}, {10, 23, 0x303030}, {15, 25, 0x404040},
                           {16, 25, 0}, {15, 26, 0}, {9, 20, 0}, {10, 19, 0}});
    // With all three planes given, the first is red, the second green and the third blue: the
    // first samples 0x10, 1 and 5 become 0x100105.
    screen_graphics_driver.draw_image(100, 100, 2, 2, 1, 1, grey, green, blue, canvas.device());
    expect_probes(canvas, {{100, 100, 0x100105}, {101, 100, 0x200206}, {101, 101, 0x400408}});
    // Nothing for a zero repetition or a magnified side above 32768 pixels.
    const std::vector<uint32_t> before = canvas.pixels();
    screen_graphics_driver.draw_image(50, 50, 2, 2, 0, 3, grey, nullptr, nullptr, canvas.device());
    screen_graphics_driver.draw_image(50, 50, 2, 2, 16385, 1, grey, nullptr, nullptr,
                                      canvas.device());
    screen_graphics_driver.draw_image(50, 50, 2, 2, 1, 16385, grey, nullptr, nullptr,
                                      canvas.device());
    EXPECT_EQ(canvas.pixels(), before);
    // 2 x 16384 is still drawn.
    screen_graphics_driver.draw_image(50, 50, 2, 2, 16384, 1, grey, nullptr, nullptr,
                                      canvas.device());
    // Column 199 is 149 pixels into the first sample's block of 16384, so it still shows 0x10.
    EXPECT_EQ(canvas.pixel(199, 50), 0x101010u);
    double sx = 0, sy = 0;
    screen_graphics_driver.get_scale(&sx, &sy, canvas.device());
    EXPECT_EQ(sx, 1.0);
    EXPECT_EQ(sy, 1.0);
}

TEST(ScreenDriver, FillRectUsesWhiteOrTheBackgroundColour) {
    // Set before the Canvas so that its settings carry this colour. Red is in the lowest byte, so
    // 0x3366CC must appear as pixel 0xCC6633. The fifth argument of fill_rect chooses the colour:
    // 0 for this background, 1 for white.
    set_background_colour(0x3366CC);
    EXPECT_EQ(background_colour(), 0x3366CCu);
    Canvas canvas(40, 30);
    const GraphicsDriver& d = screen_graphics_driver;
    // Corners in any order; device units are truncated toward zero.
    d.fill_rect(40.0, 30.0, 0.0, 0.0, 0, canvas.device());
    // Truncation turns the corners into (10, 5) and (20, 15), and the far bounds are exclusive.
    // White therefore covers columns 10 to 19 and rows 5 to 14, and the probes sit on both sides
    // of these edges.
    d.fill_rect(10.9, 5.2, 20.7, 15.9, 1, canvas.device());
    const Probe probes[] = {
        {0, 0, 0xCC6633},   {39, 29, 0xCC6633}, {9, 10, 0xCC6633}, {10, 5, 0xFFFFFF},
        {19, 14, 0xFFFFFF}, {20, 10, 0xCC6633}, {15, 15, 0xCC6633},
    };
    for (const Probe& p : probes) EXPECT_EQ(canvas.pixel(p.x, p.y), p.rgb) << p.x << ", " << p.y;
    set_background_colour(0xE5E5E5);
}

// Both fills ask for the whole surface, so the clip alone decides what changes. The second clip is
// intersected with the first, leaving columns 10 to 24 and rows 2 to 7 white; a clip that replaced
// the first would also whiten (25, 5) and (10, 1).
TEST(ScreenDriver, ClipsNestAndRestore) {
    set_background_colour(0x3366CC);
    Canvas canvas(40, 30);
    const GraphicsDriver& d = screen_graphics_driver;
    // Both x bounds first: x 5..25, y 2..12 filled with the background; then narrowed to
    // x 10..40, y 0..8 filled white.
    d.push_clip(5.0, 25.0, 2.0, 12.0, canvas.device());
    d.fill_rect(0, 0, 40, 30, 0, canvas.device());
    d.push_clip(10.0, 40.0, 0.0, 8.0, canvas.device());
    d.fill_rect(0, 0, 40, 30, 1, canvas.device());
    // Each push needs its own pop. The fill at the end would miss pixel (39, 29) if either clip
    // were still in force.
    d.pop_clip(canvas.device());
    d.pop_clip(canvas.device());
    const Probe probes[] = {
        {10, 2, 0xFFFFFF}, {24, 7, 0xFFFFFF}, {9, 2, 0xCC6633},  {10, 8, 0xCC6633},
        {5, 11, 0xCC6633}, {25, 5, 0x000000}, {4, 5, 0x000000},  {10, 12, 0x000000},
        {10, 1, 0x000000},
    };
    for (const Probe& p : probes) EXPECT_EQ(canvas.pixel(p.x, p.y), p.rgb) << p.x << ", " << p.y;
    // Everything saved was restored: a fill now reaches the whole surface.
    d.fill_rect(0, 0, 40, 30, 1, canvas.device());
    EXPECT_EQ(canvas.pixel(39, 29), 0xFFFFFFu);
    set_background_colour(0xE5E5E5);
}

// A null device pointer and a device with neither context nor raster attached must both be
// accepted by each callback called here. The test passes when the calls return and measure_text
// leaves its output at -1.
TEST(ScreenDriver, CallbacksWithoutADeviceDrawNothing) {
    const GraphicsDriver& d = screen_graphics_driver;
    const PlotStyle style = style_of('_', 0, kStyleFilled, 0, 0);
    const double xy[] = {0, 10};
    const uint8_t grey[] = {1};
    ScreenDevice empty;
    for (void* device : {static_cast<void*>(nullptr), static_cast<void*>(&empty)}) {
        d.push_clip(0, 10, 0, 10, device);
        d.fill_rect(0, 0, 10, 10, 1, device);
        d.draw_polyline(xy, xy, 2, &style, device);
        d.draw_marker(5, 5, 3, 3, &style, device);
        d.draw_focus_rect(0, 0, 10, 10, device);
        d.draw_image(0, 0, 1, 1, 1, 1, grey, nullptr, nullptr, device);
        d.select_font("Arial", 20, 1, nullptr, device);
        d.draw_text(5, 5, "a", 1, 0, nullptr, device);
        double width = -1;
        d.measure_text("a", 1, &width, nullptr, nullptr, nullptr, device);
        EXPECT_EQ(width, -1);
        d.pop_clip(device);
    }
}

// Converting a double outside the int range, or a NaN, to int is undefined in C++, so coordinates
// have to be brought into range first. Huge values and infinities act as bounds far outside the
// surface, and NaN acts as 0.
TEST(ScreenDriver, HugeAndNonFiniteCoordinatesArePinned) {
    struct Case {
        const char* what;
        double x1, y1, x2, y2;
        std::vector<Probe> probes;
    };
    // In the second case the rectangle becomes (0, 0) to (7, 3), so (6, 2) is its last pixel. In
    // the third both x bounds become 0, which leaves no width to fill.
    const Case cases[] = {
        {"beyond the int range", -1e300, -INFINITY, 1e300, 5.0, {{19, 4, 0xFFFFFF}, {19, 5, 0}}},
        {"NaN counts as 0", NAN, NAN, 7.0, 3.0, {{0, 0, 0xFFFFFF}, {6, 2, 0xFFFFFF}, {7, 2, 0}}},
        {"NaN on both sides is empty", NAN, 0.0, NAN, 10.0, {{0, 0, 0}, {0, 9, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(20, 20);
        screen_graphics_driver.fill_rect(c.x1, c.y1, c.x2, c.y2, 1, canvas.device());
        for (const Probe& p : c.probes)
            EXPECT_EQ(canvas.pixel(p.x, p.y), p.rgb) << p.x << ", " << p.y;
    }
}

// The smallest rectangle holding every pixel that is not the given colour; right and bottom are
// exclusive, and all four are 0 when there is none.
struct Box {
    int left, top, right, bottom;
};

Box ink_box(Canvas& canvas, uint32_t paper) {
    // The box starts inside out so that the first inked pixel sets all four sides. One pixel at
    // (3, 4) gives {3, 4, 4, 5}.
    Box box{canvas.width(), canvas.height(), 0, 0};
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (canvas.pixel(x, y) == paper) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                   std::max(box.bottom, y + 1)};
        }
    }
    // An inked pixel makes right at least 1, so a 0 here can only mean that none was found; the
    // inverted starting box is then replaced by zeros.
    return box.right == 0 ? Box{0, 0, 0, 0} : box;
}

int count_colour(Canvas& canvas, uint32_t rgb) {
    const std::vector<uint32_t> all = canvas.pixels();
    return int(std::count(all.begin(), all.end(), rgb));
}

// The text's extent (cx, cy) in the current font, the height taken back from its 1.1 scale.
void extent_of(Canvas& canvas, const char* text, int* cx, int* cy) {
    // A font must have been selected on the canvas before this call. Measured height is the pixel
    // height times 1.1, so 23 pixels come back as about 25.3. Dividing may land slightly below 23,
    // which is why the height is rounded and not truncated.
    double width = 0, height = 0;
    screen_graphics_driver.measure_text(text, int(std::strlen(text)), &width, &height, nullptr,
                                        nullptr, canvas.device());
    *cx = int(width);
    *cy = int(std::lround(height / 1.1));
}

TEST(ScreenDriver, TextLiesInTheBoxOfItsPlacementFlags) {
    // Horizontal: 'c' centred, 'l' left end, 'r' right end; vertical: 'm' middle, 't' top,
    // 'b' bottom, all from the point (100, 100).
    struct Case {
        uint32_t flags;
        char horizontal, vertical;
    };
    // Bits 1 and 2 select the left and right end and bits 4 and 8 the top and bottom; a clear pair
    // means centred on that axis. Flag 6 combines right and top to show that the axes are
    // independent.
    const Case cases[] = {{0, 'c', 'm'}, {1, 'l', 'm'}, {2, 'r', 'm'},
                          {4, 'c', 't'}, {8, 'c', 'b'}, {6, 'r', 't'}};
    const char* text = "Hg0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Canvas canvas(200, 200);
        screen_graphics_driver.select_font("Arial", 20, 0, nullptr, canvas.device());
        int cx = 0, cy = 0;
        extent_of(canvas, text, &cx, &cy);
        // The lower limits keep the later span checks meaningful, since they are fractions of
        // these extents. Expected positions come from the measured extent because the font
        // actually found may differ between machines.
        ASSERT_GT(cx, 20);
        ASSERT_GT(cy, 15);
        const uint32_t white = 0xFFFFFF;
        screen_graphics_driver.draw_text(100.9, 100.9, text, 3, c.flags, &white, canvas.device());
        // The point (100.9, 100.9) truncates to (100, 100). For an extent of 36 by 22, centred
        // text starts at 100 - 18 = 82 and right-aligned text at 63, ending before column 99. With
        // the top flag the box spans rows 101 to 123, with the bottom flag 77 to 99, and in the
        // middle 89 to 111.
        const int left = c.horizontal == 'l' ? 100 : c.horizontal == 'r' ? 100 - cx - 1
                                                                           : 100 - cx / 2;
        const int bottom = c.vertical == 't' ? 100 + cy + 1 : c.vertical == 'b' ? 99
                                                                                 : 100 + cy / 2;
        const Box ink = ink_box(canvas, 0);
        ASSERT_GT(ink.right, 0) << "no ink";
        // Antialiased glyph edges may spill one pixel.
        EXPECT_GE(ink.left, left - 1);
        EXPECT_LE(ink.right, left + cx + 1);
        EXPECT_GE(ink.top, bottom - cy - 1);
        EXPECT_LE(ink.bottom, bottom + 1);
        // The ink spans most of the box, so a misplaced box is caught.
        EXPECT_GT(ink.right - ink.left, cx * 3 / 4);
        EXPECT_GT(ink.bottom - ink.top, cy / 2);
    }
}

TEST(ScreenDriver, TheFontColourHoldsUntilTheNextFontIsSelected) {
    const uint32_t red = 0xFF0000FFu, blue = 0x00FF0000u;
    Canvas canvas(200, 200);
    ScreenDevice* dev = canvas.device();
    const GraphicsDriver& d = screen_graphics_driver;
    // The white fill removes the ink of the previous draw, so each count refers to one draw only.
    // Strokes at size 40 are wide enough to hold pixels of the pure colour, which the exact count
    // needs.
    auto draw_on_white = [&](const uint32_t* colour) {
        d.fill_rect(0, 0, 200, 200, 1, dev);
        d.draw_text(20, 100, "HHH", 3, 1, colour, dev);
    };
    d.select_font("Arial", 40, 0, &red, dev);
    draw_on_white(nullptr);
    EXPECT_GT(count_colour(canvas, 0xFF0000), 50);
    draw_on_white(nullptr);  // still the font's colour
    EXPECT_GT(count_colour(canvas, 0xFF0000), 50);
    draw_on_white(&blue);  // a colour given wins
    EXPECT_GT(count_colour(canvas, 0x0000FF), 50);
    EXPECT_EQ(count_colour(canvas, 0xFF0000), 0);
    struct Then {
        const char* what;
        const char* name;
    };
    for (const Then& t : {Then{"a named font without colour", "Arial"},
                          Then{"the default figure font", nullptr}}) {
        SCOPED_TRACE(t.what);
        // Red is selected again for each case, so that a colour surviving the next select_font
        // would show. Without a colour the text must fall back to black, both for a named face and
        // for the null name that picks the default figure font.
        d.select_font("Arial", 40, 0, &red, dev);
        d.select_font(t.name, 40, 0, nullptr, dev);
        draw_on_white(nullptr);
        EXPECT_GT(count_colour(canvas, 0x000000), 10);
        EXPECT_EQ(count_colour(canvas, 0xFF0000), 0);
    }
}

TEST(ScreenDriver, SelectFontSizesStylesAndFaces) {
    Canvas canvas(200, 200);
    ScreenDevice* dev = canvas.device();
    const GraphicsDriver& d = screen_graphics_driver;
    int cx = 0, cy = 0;
    d.select_font("Arial", 20, 0, nullptr, dev);
    extent_of(canvas, "0", &cx, &cy);
    // The extent is checked as a range because the measured height depends on the font that stands
    // in for Arial.
    EXPECT_GE(cy, 20);
    EXPECT_LE(cy, 26);
    int regular = 0, bold = 0;
    extent_of(canvas, "rtrtrt", &regular, &cy);
    d.select_font("Arial", 20, 1, nullptr, dev);
    extent_of(canvas, "rtrtrt", &bold, &cy);
    EXPECT_GT(bold, regular);
    // Italic slants the ink and underline adds a rule below the baseline.
    auto ink_of = [&](int style) {
        Canvas c(200, 200);
        const uint32_t white = 0xFFFFFF;
        screen_graphics_driver.select_font("Arial", 30, style, nullptr, c.device());
        screen_graphics_driver.draw_text(20, 100, "III", 3, 1, &white, c.device());
        return std::make_pair(ink_box(c, 0), c.pixels());
    };
    const auto plain = ink_of(0), italic = ink_of(2), underlined = ink_of(4);
    EXPECT_NE(italic.second, plain.second);
    EXPECT_GT(underlined.first.bottom, plain.first.bottom);
    EXPECT_GT(underlined.first.right - underlined.first.left,
              plain.first.right - plain.first.left);
    // An unknown face falls back to a substitute and still draws.
    d.select_font("No Such Face At All", 20, 0, nullptr, dev);
    extent_of(canvas, "MMMM", &cx, &cy);
    EXPECT_GT(cx, 20);
    const uint32_t white = 0xFFFFFF;
    d.draw_text(10, 100, "MMMM", 4, 1, &white, dev);
    EXPECT_GT(count_colour(canvas, 0xFFFFFF), 20);
}

TEST(ScreenDriver, MeasureTextFillsOnlyWhatIsAsked) {
    Canvas canvas(200, 200);
    ScreenDevice* dev = canvas.device();
    screen_graphics_driver.select_font("Arial", 20, 0, nullptr, dev);
    // The starting values have the opposite sign of the expected results: descent comes back
    // negative, the others positive. A value that was not written would fail the checks below.
    double width = -1, height = -1, descent = 1, axis = -1;
    screen_graphics_driver.measure_text("Hg", 2, &width, &height, &descent, &axis, dev);
    const double cy = height / 1.1;
    EXPECT_GT(width, 10);
    // Arial-like metrics: descent about a fifth and axis about a third of the extent.
    EXPECT_LT(descent, -0.1 * cy);
    EXPECT_GT(descent, -0.35 * cy);
    EXPECT_GT(axis, 0.2 * cy);
    EXPECT_LT(axis, 0.45 * cy);
    // The font metrics are read only for a descent or an axis; with nothing asked for, nothing
    // is measured and nothing drawn.
    struct Ask {
        const char* what;
        bool width, height, descent, axis;
        int metrics_queries;
    };
    const Ask asks[] = {
        {"width", true, false, false, false, 0},
        {"width and height", true, true, false, false, 0},
        {"descent", false, false, true, false, 1},
        {"axis", false, false, false, true, 1},
        {"nothing", false, false, false, false, 0},
    };
    const std::vector<uint32_t> blank = canvas.pixels();
    for (const Ask& a : asks) {
        SCOPED_TRACE(a.what);
        // The sentinels cannot be mistaken for results: width, height and axis are positive, and
        // descent is negative, so 7 is out of its reach.
        double w = -1, h = -1, d = 7, x = -1;
        // The counter has already advanced through the earlier measurement, so only the difference
        // over this one call is compared.
        const int before = canvas.raster().font_metrics_queries();
        screen_graphics_driver.measure_text("Hg", 2, a.width ? &w : nullptr,
                                            a.height ? &h : nullptr, a.descent ? &d : nullptr,
                                            a.axis ? &x : nullptr, dev);
        EXPECT_EQ(canvas.raster().font_metrics_queries() - before, a.metrics_queries);
        EXPECT_EQ(w, a.width ? width : -1);
        EXPECT_EQ(h, a.height ? height : -1);
        EXPECT_EQ(d, a.descent ? descent : 7);
        EXPECT_EQ(x, a.axis ? axis : -1);
    }
    EXPECT_EQ(canvas.pixels(), blank);
}

TEST(ScreenDriver, TheFigureFontGivesTheRasterDefaults) {
    // The size is given in pixels with a width of 0, which leaves the width to the font. The
    // height of 30 must arrive unchanged as the figure font size.
    const wxFont font(wxFontInfo(wxSize(0, 30)).FaceName("Liberation Serif"));
    ASSERT_TRUE(font.IsOk());
    set_thick_lines(true);
    set_background_colour(0x123456);
    // The settings combine the font passed in with the global thick-line flag and background
    // colour as they are at the time of the call.
    const RasterSettings settings = screen_raster_settings(&font);
    EXPECT_STREQ(settings.figure_font, "Liberation Serif");
    EXPECT_EQ(settings.figure_font_size, 30.0);
    EXPECT_TRUE(settings.thick_lines);
    EXPECT_EQ(settings.background_colour, 0x123456u);
    set_thick_lines(false);
    set_background_colour(0xE5E5E5);
    // Without a font the built-in face name of RasterSettings must remain, and the flag just
    // cleared must show that nothing is kept from the previous call.
    const RasterSettings plain = screen_raster_settings(nullptr);
    EXPECT_STREQ(plain.figure_font, RasterSettings{}.figure_font);
    EXPECT_FALSE(plain.thick_lines);
}

// The callbacks leave memory to Cairo and Pango: none of them calls operator new, whatever the
// number of points (texts short enough to be held in place; a filled polygon's points are kept
// by the device, which grows their room only for a polygon larger than all before).
TEST(ScreenDriver, CallbacksDoNotAllocate) {
    Canvas canvas(200, 200);
    ScreenDevice* dev = canvas.device();
    const GraphicsDriver& d = screen_graphics_driver;
    std::vector<double> xs(1000), ys(1000);
    // The remainders keep the points within 0 to 189, inside the surface, and the factor 7 makes
    // the line jump about so that there are many long segments.
    for (size_t i = 0; i < xs.size(); ++i) {
        xs[i] = double(i % 190);
        ys[i] = double((i * 7) % 190);
    }
    const PlotStyle line = style_of('-', 0, 0, 0xFF, 0);
    const PlotStyle filled_marker = style_of('_', 0, kStyleFilled, 0xFF, 0xFF00);
    const uint8_t grey[] = {1, 2, 3, 4};
    const uint32_t red = 0xFF;
    // The same sequence runs twice, so what the first pass has to set up is in place for the
    // second. The filled polygon of 10 points follows the one of 1000, so it fits in room the
    // device already has.
    auto draw_all = [&] {
        d.push_clip(0, 150, 0, 150, dev);
        d.fill_rect(0, 0, 200, 200, 1, dev);
        d.draw_polyline(xs.data(), ys.data(), int(xs.size()), &line, dev);
        d.draw_polyline(xs.data(), ys.data(), int(xs.size()), &filled_marker, dev);
        d.draw_polyline(xs.data(), ys.data(), 10, &filled_marker, dev);
        d.draw_marker(50, 50, 6, 6, &filled_marker, dev);
        d.draw_marker(60, 50, 0.7, 0.7, &line, dev);
        d.draw_focus_rect(10, 10, 90, 90, dev);
        d.draw_image(100, 100, 2, 2, 5, 5, grey, nullptr, nullptr, dev);
        d.select_font("Arial", 14, 1, &red, dev);
        d.draw_text(20, 120, "Figure 1", 8, 0, nullptr, dev);
        double width = 0, height = 0, descent = 0, axis = 0;
        d.measure_text("Figure 1", 8, &width, &height, &descent, &axis, dev);
        d.select_font(nullptr, 0, 0, nullptr, dev);
        double sx = 0, sy = 0;
        d.get_scale(&sx, &sy, dev);
        d.pop_clip(dev);
    };
    draw_all();  // the font caches fill on first use
    // The counter is read only after the warm-up pass, and the test's own vectors were made before
    // it. Any operator new within the second pass then shows as a difference.
    const long before = testing::allocations.load();
    draw_all();
    EXPECT_EQ(testing::allocations.load() - before, 0);
}

// Runs after the tests above: the paint rewrites the screen metrics.
TEST(DrawFigureView, DrawsThePictureOnlyWhenTheFigureSizeOrScaleChangedElseCopiesIt) {
    set_background_colour(0x3366CC);
    gui_testing::RecordingHost host;
    // One picture is carried through all the cases, so each starts from the state the one before
    // it left. Reordering them would change the expected results.
    ViewPicture picture;
    struct Case {
        const char* what;
        int client_width, client_height;
        double window_scale;
        bool current;  // the picture shows the figure as it is
        std::vector<std::string> resizes;
        bool draws;
        bool kept;  // the surface of the previous paint is used again
    };
    // The figure is drawn when it is not current or when the client size or scale differs from the
    // picture's. Only a new client size tells the host to resize: going from scale 1 to 2 draws
    // into a new surface without a resize call, and a changed figure is drawn again into the
    // surface already there.
    const Case cases[] = {
        {"first paint", 80, 70, 1, false, {"resize 0 80 0 70", "redraw"}, true, false},
        {"an expose", 80, 70, 1, true, {}, false, true},
        {"another expose", 80, 70, 1, true, {}, false, true},
        {"the figure changed", 80, 70, 1, false, {}, true, true},
        {"new size", 70, 60, 1, true, {"resize 0 70 0 60", "redraw"}, true, false},
        {"new scale", 70, 60, 2, true, {}, true, false},
        {"an expose at that scale", 70, 60, 2, true, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A window of the client size at its scale, black until the paint copies the picture.
        const int side_x = int(c.client_width * c.window_scale);
        const int side_y = int(c.client_height * c.window_scale);
        Canvas window(side_x, side_y);
        // The device scale lets the paint work in client units while the surface holds the full
        // pixels: a 70 by 60 client at scale 2 has 140 by 120.
        cairo_surface_set_device_scale(cairo_get_target(window.cairo()), c.window_scale,
                                       c.window_scale);
        host.calls.clear();
        // The test sets the flag by hand in place of a figure change. The paint must leave it
        // true, which is checked below.
        picture.current = c.current;
        // The host's draw count runs on across the cases, so the number from before the paint is
        // needed to tell whether this one drew.
        const int draws = host.draws;
        _cairo_surface* previous = picture.surface;
        draw_figure_view(&host, 0, window.cairo(), nullptr, c.client_width, c.client_height,
                         &picture);
        EXPECT_EQ(host.only({"resize", "redraw"}), c.resizes);
        EXPECT_EQ(host.draws - draws, c.draws ? 1 : 0);
        EXPECT_EQ(picture.width, c.client_width);
        EXPECT_EQ(picture.height, c.client_height);
        EXPECT_TRUE(picture.current);
        ASSERT_NE(picture.surface, nullptr);
        // A remade surface may reuse the freed one's address; its size tells it apart.
        if (c.kept) {
            EXPECT_EQ(picture.surface, previous);
        }
        // The picture has the window's pixels: the client size times the scale.
        EXPECT_EQ(cairo_image_surface_get_width(picture.surface), side_x);
        EXPECT_EQ(cairo_image_surface_get_height(picture.surface), side_y);
        if (c.draws) {
            // Drawing has to go to the picture and reach the window by the copy, otherwise a later
            // expose would have nothing to copy.
            EXPECT_NE(host.drawn_on, window.cairo());
        }
        EXPECT_EQ(host.device, nullptr);
        EXPECT_TRUE(host.metrics_ok);
        // The picture was copied to the window: the white square lies at 20 .. 60 client units.
        const double k = c.window_scale;
        // At scale 2 the square ends at pixel 120, so 119 is its last white pixel and 120 already
        // shows the background. The corner probes show that the copy covers the whole window.
        EXPECT_EQ(window.pixel(0, 0), 0xCC6633u);
        EXPECT_EQ(window.pixel(int(30 * k), int(30 * k)), 0xFFFFFFu);
        EXPECT_EQ(window.pixel(int(60 * k) - 1, int(60 * k) - 1), 0xFFFFFFu);
        EXPECT_EQ(window.pixel(int(60 * k), int(30 * k)), 0xCC6633u);
        EXPECT_EQ(window.pixel(side_x - 1, side_y - 1), 0xCC6633u);
    }
    // An empty client has no surface: the instance draws into the window itself.
    Canvas window(80, 70);
    // The picture still holds a surface from the last case, so the null check after this call also
    // shows that an empty size gives up the earlier surface.
    draw_figure_view(&host, 0, window.cairo(), nullptr, 0, 0, &picture);
    EXPECT_EQ(picture.surface, nullptr);
    EXPECT_EQ(host.drawn_on, window.cairo());
    EXPECT_EQ(host.device, nullptr);
    set_background_colour(0xE5E5E5);
}

}  // namespace
}  // namespace mervato
