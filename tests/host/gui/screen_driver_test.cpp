// The screen, print and null drivers: their slots and starting metrics, and the clip and fill
// callbacks drawing into an image surface through the screen device.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/wx/screen_driver.h"
#include "tests/host/gui/support/recording_view_host.h"

namespace mervato {
namespace {

struct Metrics {
    double left, right, top, bottom, width_scale, height_scale, spacing_x, spacing_y, tolerance;
};

Metrics metrics_of(const GraphicsDriver& d) {
    return {d.margin_left, d.margin_right,  d.margin_top, d.margin_bottom, d.width_scale,
            d.height_scale, d.spacing_x, d.spacing_y, d.hit_tolerance};
}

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
    const Case cases[] = {
        {"screen", &screen_graphics_driver, {5, 0.5, 1.5, 1.5, 1, 1, 8, 8, 20}, {0, 1, 12}},
        {"print", &print_graphics_driver, {5, 0.5, 1.5, 1.5, 1, 1, 24, 24, 20}, {0, 1, 12}},
        {"null", &null_graphics_driver, {0, 0, 0, 0, 1, 1, 8, 8, 20}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_metrics(*c.driver, c.metrics);
        EXPECT_EQ(filled_slots(*c.driver), c.slots);
    }
    EXPECT_EQ(screen_graphics_driver.push_clip, print_graphics_driver.push_clip);
    EXPECT_EQ(screen_graphics_driver.pop_clip, print_graphics_driver.pop_clip);
    EXPECT_EQ(screen_graphics_driver.fill_rect, print_graphics_driver.fill_rect);
}

// An RGB image surface with a screen device over it.
class Canvas {
  public:
    Canvas(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
          cr_(cairo_create(surface_)) {
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_paint(cr_);
        device_.cairo = cr_;
    }
    ~Canvas() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    ScreenDevice* device() { return &device_; }
    cairo_t* cairo() const { return cr_; }
    // 0xRRGGBB.
    uint32_t pixel(int x, int y) {
        cairo_surface_flush(surface_);
        const unsigned char* row =
            cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        uint32_t v = 0;
        std::memcpy(&v, row + 4 * x, 4);
        return v & 0xFFFFFF;
    }

  private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
    ScreenDevice device_;
};

TEST(ScreenDriver, FillRectUsesWhiteOrTheBackgroundColour) {
    set_background_colour(0x3366CC);
    EXPECT_EQ(background_colour(), 0x3366CCu);
    Canvas canvas(40, 30);
    const GraphicsDriver& d = screen_graphics_driver;
    // Corners in any order; device units are truncated toward zero.
    d.fill_rect(40.0, 30.0, 0.0, 0.0, 0, canvas.device());
    d.fill_rect(10.9, 5.2, 20.7, 15.9, 1, canvas.device());
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    const Probe probes[] = {
        {0, 0, 0xCC6633},   {39, 29, 0xCC6633}, {9, 10, 0xCC6633}, {10, 5, 0xFFFFFF},
        {19, 14, 0xFFFFFF}, {20, 10, 0xCC6633}, {15, 15, 0xCC6633},
    };
    for (const Probe& p : probes) EXPECT_EQ(canvas.pixel(p.x, p.y), p.rgb) << p.x << ", " << p.y;
    set_background_colour(0xE5E5E5);
}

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
    d.pop_clip(canvas.device());
    d.pop_clip(canvas.device());
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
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

TEST(ScreenDriver, CallbacksWithoutADeviceDrawNothing) {
    const GraphicsDriver& d = screen_graphics_driver;
    d.push_clip(0, 10, 0, 10, nullptr);
    d.fill_rect(0, 0, 10, 10, 1, nullptr);
    d.pop_clip(nullptr);
    ScreenDevice empty;
    d.push_clip(0, 10, 0, 10, &empty);
    d.fill_rect(0, 0, 10, 10, 0, &empty);
    d.pop_clip(&empty);
}

TEST(ScreenDriver, HugeAndNonFiniteCoordinatesArePinned) {
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    struct Case {
        const char* what;
        double x1, y1, x2, y2;
        std::vector<Probe> probes;
    };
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

// Runs after the tests above: the paint rewrites the screen metrics.
TEST(DrawFigureView, PaintsThroughTheKeptSurfaceElseStraightIntoTheWindow) {
    set_background_colour(0x3366CC);
    gui_testing::RecordingHost host;
    Canvas window(80, 70);
    int32_t width = 0, height = 0;
    _cairo_surface* surface = nullptr;
    struct Case {
        const char* what;
        int client_width, client_height;
        std::vector<std::string> resizes;
        bool kept;  // the surface of the previous paint is used again
    };
    const Case cases[] = {
        {"first paint", 80, 70, {"resize 0 80 0 70", "redraw"}, false},
        {"same size", 80, 70, {}, true},
        {"new size", 70, 60, {"resize 0 70 0 60", "redraw"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.calls.clear();
        _cairo_surface* previous = surface;
        draw_figure_view(&host, 0, window.cairo(), nullptr, c.client_width, c.client_height,
                         &width, &height, &surface);
        EXPECT_EQ(host.only({"resize", "redraw"}), c.resizes);
        EXPECT_EQ(width, c.client_width);
        EXPECT_EQ(height, c.client_height);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface == previous, c.kept);
        EXPECT_NE(host.drawn_on, window.cairo());
        EXPECT_EQ(host.device, nullptr);
        EXPECT_TRUE(host.metrics_ok);
        // The off-screen picture was copied to the window.
        EXPECT_EQ(window.pixel(0, 0), 0xCC6633u);
        EXPECT_EQ(window.pixel(30, 30), 0xFFFFFFu);
        EXPECT_EQ(window.pixel(c.client_width - 1, c.client_height - 1), 0xCC6633u);
    }
    // An empty client has no surface: the instance draws into the window itself.
    draw_figure_view(&host, 0, window.cairo(), nullptr, 0, 0, &width, &height, &surface);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(host.drawn_on, window.cairo());
    EXPECT_EQ(host.device, nullptr);
    set_background_colour(0xE5E5E5);
}

}  // namespace
}  // namespace mervato
