// The graphics driver: the table of drawing callbacks through which everything the engine draws
// reaches the host, followed by the layout metrics. Every slot may be null; a caller tests a slot
// before calling it and skips that drawing step when it is null. The last argument of every
// callback is the host's opaque output device, handed through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mervato {

struct PlotStyle;  // figure/plot_style.h

struct GraphicsDriver {
    // Saves the device state and narrows the clip region to x1..x2 by y1..y2 (both x bounds
    // first, unlike the rectangle callbacks below).
    void (*push_clip)(double x1, double x2, double y1, double y2, void* device);
    // Restores the state saved by the matching push_clip; calls nest.
    void (*pop_clip)(void* device);
    // With n > 0: fills the polygon with the fill colour when the style has the filled flag, and
    // draws the open polyline with the line colour, width and dash when it has a line kind.
    void (*draw_polyline)(const double* x, const double* y, int n, const PlotStyle* style,
                          void* device);
    // An ellipse of centre (x, y) and radii rx, ry with the style's pen and, filled, its brush.
    void (*draw_marker)(double x, double y, double rx, double ry, const PlotStyle* style,
                        void* device);
    void (*reserved_4)();  // null in every driver; never called
    // One line of UTF-8 text (not terminated) placed by flags: 1 left end, 2 right end, 4 top,
    // 8 bottom, neither of a pair: centred. A null colour takes select_font's colour or black.
    void (*draw_text)(double x, double y, const char* text, int length, uint32_t flags,
                      const uint32_t* colour, void* device);
    // Fills the outputs that are not null: extent, descent (zero or negative) and axis height.
    void (*measure_text)(const char* text, int length, double* width, double* height,
                         double* descent, double* axis, void* device);
    // Makes a font current (style 1 bold, 2 italic, 4 underline); a null name goes back to the
    // default figure font and forgets the colour.
    void (*select_font)(const char* name, double size, int style, const uint32_t* colour,
                        void* device);
    // Draws (low byte of on 1) or erases (0) the overlay outline of a subplot frame.
    void (*draw_selection_frame)(double x1, double y1, double x2, double y2, int on,
                                 void* device);
    // Self-inverting dotted rectangle: drawing it twice restores the picture.
    void (*draw_focus_rect)(double x1, double y1, double x2, double y2, void* device);
    // width x height samples from the top-left (x, y), each an xrep by yrep block; with green and
    // blue both given the arrays are colour planes, else the first is grey.
    void (*draw_image)(double x, double y, int width, int height, int xrep, int yrep,
                       const uint8_t* red_or_grey, const uint8_t* green, const uint8_t* blue,
                       void* device);
    // The size of one device unit for image sampling.
    void (*get_scale)(double* sx, double* sy, void* device);
    // Fills the rectangle (corners in any order): kind 1 white, else the background colour.
    void (*fill_rect)(double x1, double y1, double x2, double y2, int kind, void* device);
    void (*reserved_13)();  // null in every driver; never called

    double margin_left;    // subplot frame margins, in widths of "0" (left, right) ...
    double margin_right;
    double margin_top;     // ... and heights of "0" (first and second vertical bound)
    double margin_bottom;
    double width_scale;    // device units to the handler variables _width and _height
    double height_scale;
    double spacing_x;      // spacing units in device units (legend, layout grid)
    double spacing_y;
    double hit_tolerance;  // hit distance of a point on a display element, device units
    uint8_t y_up;                    // nonzero when device y grows upward
    uint8_t polyline_draws_markers;  // nonzero when draw_polyline also draws the markers
    uint8_t reserved[6];
};

// Fourteen callback pointers, nine metric doubles, two flag bytes and six reserved bytes. The
// record holds pointers, so it takes its natural size; nothing saved depends on it.
inline constexpr size_t kDriverCallbackBytes = 14 * sizeof(void (*)());
static_assert(offsetof(GraphicsDriver, margin_left) == kDriverCallbackBytes);
static_assert(offsetof(GraphicsDriver, hit_tolerance) == kDriverCallbackBytes + 64);
static_assert(offsetof(GraphicsDriver, y_up) == kDriverCallbackBytes + 72);
static_assert(offsetof(GraphicsDriver, polyline_draws_markers) == kDriverCallbackBytes + 73);
static_assert(sizeof(GraphicsDriver) == kDriverCallbackBytes + 80);

// Writes the metrics of a screen view: margins 5.0, 0.5, 2.0 and 2.0 text cells, scales 1 and 1,
// spacing 8 and 8, hit tolerance 20; the flags stay as they are.
inline void set_screen_metrics(GraphicsDriver& driver) {
    driver.margin_left = 5.0;
    driver.margin_right = 0.5;
    driver.margin_top = 2.0;
    driver.margin_bottom = 2.0;
    driver.width_scale = 1.0;
    driver.height_scale = 1.0;
    driver.spacing_x = 8.0;
    driver.spacing_y = 8.0;
    driver.hit_tolerance = 20.0;
}

}  // namespace mervato
