// The screen and print drivers' callbacks over Cairo and the view's off-screen paint. Every
// callback but the clip and fill ones goes through the raster driver's callback on the device's
// raster device, which draws on the same context with this driver's settings.
#include "host/wx/screen_driver.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <wx/colordlg.h>
#include <wx/font.h>
#include <wx/settings.h>

#include "host/host_internal.h"
#include "render/raster/raster_geometry.h"

namespace mervato {

namespace {

struct DriverState {
    uint32_t background = static_cast<uint32_t>(kBackgroundDefault);
    bool thick_lines = false;
    const wxFont* figure_font = nullptr;
};

DriverState& state() {
    static DriverState s;
    return s;
}

// A device is only valid during the host operation that set it; a callback arriving without one
// (a nested loop's paint cleared it) draws nothing.
cairo_t* context_of(void* device) {
    return device != nullptr ? static_cast<ScreenDevice*>(device)->cairo : nullptr;
}

constexpr uint32_t kWhite = 0xFFFFFF;

// The figure background on the device: the paper's white when printing.
uint32_t background_of(void* device) {
    return static_cast<ScreenDevice*>(device)->on_paper ? kWhite : state().background;
}

// The raster device of a screen device, its settings brought up to date; null without one.
RasterDevice* raster_of(void* device) {
    if (device == nullptr) return nullptr;
    RasterDevice* raster = static_cast<ScreenDevice*>(device)->raster;
    if (raster == nullptr) return nullptr;
    RasterSettings& settings = raster->settings();
    settings.thick_lines = state().thick_lines;
    settings.background_colour = background_of(device);
    return raster;
}

const GraphicsDriver& raster_driver() {
    static const GraphicsDriver driver = raster_graphics_driver();
    return driver;
}

void screen_polyline(const double* x, const double* y, int n, const PlotStyle* style,
                     void* device) {
    if (RasterDevice* raster = raster_of(device))
        raster_driver().draw_polyline(x, y, n, style, raster);
}

void screen_marker(double x, double y, double rx, double ry, const PlotStyle* style, void* device) {
    if (RasterDevice* raster = raster_of(device))
        raster_driver().draw_marker(x, y, rx, ry, style, raster);
}

void screen_text(double x, double y, const char* text, int length, uint32_t flags,
                 const uint32_t* colour, void* device) {
    if (RasterDevice* raster = raster_of(device))
        raster_driver().draw_text(x, y, text, length, flags, colour, raster);
}

void screen_measure(const char* text, int length, double* width, double* height, double* descent,
                    double* axis, void* device) {
    if (RasterDevice* raster = raster_of(device))
        raster_driver().measure_text(text, length, width, height, descent, axis, raster);
}

void screen_select_font(const char* name, double size, int style, const uint32_t* colour,
                        void* device) {
    if (RasterDevice* raster = raster_of(device))
        raster_driver().select_font(name, size, style, colour, raster);
}

// True for the surfaces of copies and printers, which keep shapes instead of pixels.
bool without_pixels(cairo_t* cr) {
    switch (cairo_surface_get_type(cairo_get_target(cr))) {
        case CAIRO_SURFACE_TYPE_PDF:
        case CAIRO_SURFACE_TYPE_PS:
        case CAIRO_SURFACE_TYPE_SVG:
        case CAIRO_SURFACE_TYPE_RECORDING:
        case CAIRO_SURFACE_TYPE_SCRIPT: return true;
        default: return false;
    }
}

// Strokes one side of a dotted outline: a 1-unit line through the pixel centres from (x0, y0)
// along (dx, dy) over length units, dashed so that its first pixel is drawn when on is set.
void dotted_side(cairo_t* cr, double x0, double y0, double dx, double dy, double length,
                 bool on) {
    static const double dots[] = {1.0, 1.0};
    if (length <= 0) return;
    cairo_set_dash(cr, dots, 2, on ? 0.0 : 1.0);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x0 + dx * length, y0 + dy * length);
    cairo_stroke(cr);
}

// The focus rectangle of a device without pixels to invert: the pixels the raster driver
// inverts (every other one of the outline's columns left .. right - 1 and rows top ..
// bottom - 1) drawn black, as dashes laid on pixel boundaries.
void dotted_outline(cairo_t* cr, double x1, double y1, double x2, double y2) {
    using raster::placeable;
    if (!placeable(x1) || !placeable(y1) || !placeable(x2) || !placeable(y2)) return;
    const double k = raster::kFocusRectBound;
    if ((x1 < 0 && x2 < 0) || (x1 > k && x2 > k) || (y1 < 0 && y2 < 0) || (y1 > k && y2 > k))
        return;
    const long left = long(std::trunc(std::min(x1, x2)));
    const long right = long(std::trunc(std::max(x1, x2)));
    const long top = long(std::trunc(std::min(y1, y2)));
    const long bottom = long(std::trunc(std::max(y1, y2)));
    if (right <= left || bottom <= top) return;
    // A pixel (x, y) of the outline is drawn when x + y is even.
    auto even = [](long x, long y) { return ((x + y) & 1) == 0; };
    const double width = double(right - left), inner = double(bottom - top - 2);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    dotted_side(cr, double(left), top + 0.5, 1, 0, width, even(left, top));
    if (bottom - 1 != top)
        dotted_side(cr, double(left), bottom - 0.5, 1, 0, width, even(left, bottom - 1));
    dotted_side(cr, left + 0.5, double(top + 1), 0, 1, inner, even(left, top + 1));
    if (right - 1 != left)
        dotted_side(cr, right - 0.5, double(top + 1), 0, 1, inner, even(right - 1, top + 1));
    cairo_restore(cr);
}

void screen_focus_rect(double x1, double y1, double x2, double y2, void* device) {
    RasterDevice* raster = raster_of(device);
    if (raster == nullptr) return;
    if (without_pixels(context_of(device))) {
        dotted_outline(context_of(device), x1, y1, x2, y2);
        return;
    }
    raster_driver().draw_focus_rect(x1, y1, x2, y2, raster);
}

// Images magnified beyond this many pixels on either axis are not drawn.
constexpr int64_t kLargestImageSide = 32768;

void screen_image(double x, double y, int width, int height, int xrep, int yrep,
                  const uint8_t* red_or_grey, const uint8_t* green, const uint8_t* blue,
                  void* device) {
    if (int64_t{width} * xrep > kLargestImageSide || int64_t{height} * yrep > kLargestImageSide)
        return;
    if (RasterDevice* raster = raster_of(device))
        raster_driver().draw_image(x, y, width, height, xrep, yrep, red_or_grey, green, blue,
                                   raster);
}

// The scale needs no device: one device unit is one pixel on every device.
void screen_get_scale(double* sx, double* sy, void*) {
    raster_driver().get_scale(sx, sy, nullptr);
}

// Device units become integers by truncation toward zero. Cairo keeps coordinates in 24.8 fixed
// point, so values are pinned to +-2^20 (far outside any window) and NaN counts as 0.
double device_unit(double v) {
    constexpr double kLimit = 1048576.0;
    if (std::isnan(v)) return 0.0;
    if (v > kLimit) return kLimit;
    if (v < -kLimit) return -kLimit;
    return std::trunc(v);
}

// The rectangle between two corners given in any order, in whole device units.
void add_rectangle(cairo_t* cr, double x1, double y1, double x2, double y2) {
    const double ax = device_unit(x1), bx = device_unit(x2);
    const double ay = device_unit(y1), by = device_unit(y2);
    const double left = ax < bx ? ax : bx, top = ay < by ? ay : by;
    cairo_rectangle(cr, left, top, (ax < bx ? bx : ax) - left, (ay < by ? by : ay) - top);
}

void set_source_colour(cairo_t* cr, uint32_t colour) {
    cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                         ((colour >> 16) & 0xFF) / 255.0);
}

// Both x bounds come first here, unlike in the rectangle callbacks.
void screen_push_clip(double x1, double x2, double y1, double y2, void* device) {
    cairo_t* cr = context_of(device);
    if (cr == nullptr) return;
    cairo_save(cr);
    add_rectangle(cr, x1, y1, x2, y2);
    cairo_clip(cr);
}

void screen_pop_clip(void* device) {
    cairo_t* cr = context_of(device);
    if (cr != nullptr) cairo_restore(cr);
}

void screen_fill_rect(double x1, double y1, double x2, double y2, int kind, void* device) {
    cairo_t* cr = context_of(device);
    if (cr == nullptr) return;
    cairo_save(cr);
    // Backgrounds are whole rectangles: unantialiased, neighbouring ones meet without a blended
    // seam on a printer's context, whose unit is not one pixel.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    set_source_colour(cr, kind == 1 ? kWhite : background_of(device));
    add_rectangle(cr, x1, y1, x2, y2);
    cairo_fill(cr);
    cairo_restore(cr);
}

constexpr GraphicsDriver make_driver(double margin_top, double margin_bottom, double spacing) {
    GraphicsDriver d{};
    d.push_clip = screen_push_clip;
    d.pop_clip = screen_pop_clip;
    d.draw_polyline = screen_polyline;
    d.draw_marker = screen_marker;
    d.draw_text = screen_text;
    d.measure_text = screen_measure;
    d.select_font = screen_select_font;
    d.draw_focus_rect = screen_focus_rect;
    d.draw_image = screen_image;
    d.get_scale = screen_get_scale;
    d.fill_rect = screen_fill_rect;
    d.margin_left = 5.0;
    d.margin_right = 0.5;
    d.margin_top = margin_top;
    d.margin_bottom = margin_bottom;
    d.width_scale = 1.0;
    d.height_scale = 1.0;
    d.spacing_x = spacing;
    d.spacing_y = spacing;
    d.hit_tolerance = 20.0;
    return d;
}

constexpr GraphicsDriver make_null_driver() {
    GraphicsDriver d{};
    d.width_scale = 1.0;
    d.height_scale = 1.0;
    d.spacing_x = 8.0;
    d.spacing_y = 8.0;
    d.hit_tolerance = 20.0;
    return d;
}

// Fills the whole clip area with the system window colour.
void fill_window_colour(cairo_t* cr) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    if (x2 <= x1 || y2 <= y1) return;
    const wxColour c = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    cairo_save(cr);
    cairo_set_source_rgb(cr, c.Red() / 255.0, c.Green() / 255.0, c.Blue() / 255.0);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Draws the instance and answers mv_draw's status. A scene that the plot memory could not hold
// even after growing is not shown in part: the context is left in the window colour.
int draw_instance(EngineHost* host, int32_t instance, cairo_t* cr, const wxFont* font) {
    // The raster device sets the context's antialiasing; the context is given back as it was.
    cairo_save(cr);
    int status = 0;
    {
        RasterDevice raster(cr, screen_raster_settings(font));
        ScreenDevice device{cr, font, &raster};
        host->mv_set_graphics_user(&device);
        fill_window_colour(cr);
        status = host->mv_draw(instance);
        // The device lives on this stack frame only.
        host->mv_set_graphics_user(nullptr);
    }
    cairo_restore(cr);
    if (scene_beyond_plot_memory(status)) fill_window_colour(cr);
    return status;
}

}  // namespace

// Screen: margins stored as 1.5 until the view writes its metrics.
GraphicsDriver screen_graphics_driver = make_driver(1.5, 1.5, 8.0);
// Printing lays the figure out in screen pixels (print_figure): the spacing is the screen's.
GraphicsDriver print_graphics_driver = make_driver(1.5, 1.5, 8.0);
GraphicsDriver null_graphics_driver = make_null_driver();

RasterSettings screen_raster_settings(const wxFont* font) {
    RasterSettings settings;
    settings.background_colour = state().background;
    settings.thick_lines = state().thick_lines;
    if (font == nullptr || !font->IsOk()) return settings;
    const wxString name = font->GetFaceName();
    const wxScopedCharBuffer face = name.utf8_str();
    if (face.length() > 0)
        std::snprintf(settings.figure_font, sizeof settings.figure_font, "%s", face.data());
    const int pixels = font->GetPixelSize().GetHeight();
    if (pixels > 0) settings.figure_font_size = pixels;
    return settings;
}

void set_background_colour(uint32_t colour) { state().background = colour & 0xFFFFFFu; }
uint32_t background_colour() { return state().background; }
void set_thick_lines(bool on) { state().thick_lines = on; }
bool thick_lines() { return state().thick_lines; }
void set_default_figure_font(const wxFont* font) { state().figure_font = font; }
const wxFont* default_figure_font() { return state().figure_font; }

bool choose_background_colour(wxWindow* parent) {
    const uint32_t bgr = state().background;
    wxColourData data;
    data.SetChooseFull(true);
    data.SetColour(wxColour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
    wxColourDialog dialog(parent, &data);
    if (dialog.ShowModal() != wxID_OK) return false;
    const wxColour c = dialog.GetColourData().GetColour();
    set_background_colour(static_cast<uint32_t>(c.Red()) | (static_cast<uint32_t>(c.Green()) << 8) |
                          (static_cast<uint32_t>(c.Blue()) << 16));
    return true;
}

void install_screen_driver(EngineHost* host) {
    set_screen_metrics(screen_graphics_driver);
    host->mv_set_graphics_driver(&screen_graphics_driver);
}

ViewPicture::~ViewPicture() {
    if (surface != nullptr) cairo_surface_destroy(surface);
}

namespace {

void forget_surface(ViewPicture* picture) {
    if (picture->surface != nullptr) cairo_surface_destroy(picture->surface);
    picture->surface = nullptr;
    picture->current = false;
}

// An image surface of the client size in device pixels, drawn on in client units; null when it
// cannot be made.
cairo_surface_t* make_picture_surface(int width, int height, double scale) {
    const double w = std::ceil(width * scale), h = std::ceil(height * scale);
    if (w > INT32_MAX || h > INT32_MAX) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(w), int(h));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_set_device_scale(surface, scale, scale);
    return surface;
}

}  // namespace

double window_scale(cairo_t* window) {
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(cairo_get_target(window), &sx, &sy);
    return std::isfinite(sx) && sx > 0 ? sx : 1.0;
}

bool view_picture_due(const ViewPicture& picture, int client_width, int client_height,
                      double scale) {
    return !picture.current || client_width != picture.width || client_height != picture.height ||
           scale != picture.scale;
}

int render_view_picture(EngineHost* host, int32_t instance, const wxFont* font, int client_width,
                        int client_height, double scale, ViewPicture* picture) {
    install_screen_driver(host);
    if (client_width != picture->width || client_height != picture->height) {
        picture->width = client_width;
        picture->height = client_height;
        forget_surface(picture);
        host->mv_resize(instance, 0.0, client_width, 0.0, client_height);
        host->mv_redraw(instance);
    }
    if (scale != picture->scale) {
        picture->scale = scale;
        forget_surface(picture);
    }
    if (picture->surface == nullptr && client_width > 0 && client_height > 0)
        picture->surface = make_picture_surface(client_width, client_height, scale);
    if (picture->surface == nullptr || picture->current) return picture->status;
    // Current from the start of the draw: a change that a nested loop makes meanwhile clears
    // it again, and the next paint draws that change.
    picture->current = true;
    cairo_t* off = cairo_create(picture->surface);
    picture->status = draw_instance(host, instance, off, font);
    cairo_destroy(off);
    return picture->status;
}

void copy_view_picture(cairo_t* window, const ViewPicture& picture, int client_width,
                       int client_height) {
    if (picture.surface == nullptr) {
        fill_window_colour(window);
        return;
    }
    cairo_save(window);
    cairo_set_operator(window, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(window, picture.surface, 0, 0);
    cairo_rectangle(window, 0, 0, client_width, client_height);
    cairo_fill(window);
    cairo_restore(window);
}

int draw_figure_view(EngineHost* host, int32_t instance, _cairo* window, const wxFont* font,
                     int client_width, int client_height, ViewPicture* picture) {
    const int status = render_view_picture(host, instance, font, client_width, client_height,
                                           window_scale(window), picture);
    if (picture->surface == nullptr) return draw_instance(host, instance, window, font);
    copy_view_picture(window, *picture, client_width, client_height);
    return status;
}

}  // namespace mervato
