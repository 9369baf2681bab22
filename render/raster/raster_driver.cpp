#include "render/raster/raster_driver.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "figure/figure.h"
#include "render/raster/raster_geometry.h"

namespace mervato {

using raster::Point;
using raster::placeable;
using raster::truncated;

struct RasterDevice::State {
    cairo_t* cr = nullptr;
    RasterSettings settings;
    PangoLayout* layout = nullptr;
    PangoFontDescription* font = nullptr;  // made by select_font; null: the default figure font
    bool underline = false;
    bool font_colour_set = false;
    uint32_t font_colour = 0;
    int clip_depth = 0;
    int font_metrics_queries = 0;
    // A filled polygon's points and its clipping's scratch, and the points of one unbroken run of
    // a polyline, kept from one drawing to the next.
    std::vector<raster::Point> polygon, clipped, clip_work, run;
    std::vector<size_t> run_ends;
};

namespace {

// Segments with both ends beyond the same one of these bounds are not drawn.
constexpr double kSegmentSkipBound = 20000.0;
// Markers with a radius above this are not drawn.
constexpr double kLargestMarkerRadius = 5000.0;

RasterDevice::State& state_of(void* device) {
    return static_cast<RasterDevice*>(device)->state();
}

void set_colour(cairo_t* cr, uint32_t abgr) {
    cairo_set_source_rgb(cr, (abgr & 0xFF) / 255.0, ((abgr >> 8) & 0xFF) / 255.0,
                         ((abgr >> 16) & 0xFF) / 255.0);
}

// The pen of a style: width in pixels (0 draws one pixel wide), dash and colour.
struct Pen {
    int width;
    char dash;  // the line kind when dashes apply, else 0
    uint32_t colour;
};

Pen pen_for(const PlotStyle& style, const RasterSettings& settings) {
    Pen pen{};
    if (style.line_kind == 0) return {1, 0, style.fill_colour};
    if (style.line_width > 0) {
        pen.width = style.line_width / 1000000;
    } else {
        pen.width = (style.flags & kStyleThick) != 0 ? 2 : 1;
        if (settings.thick_lines) pen.width *= 2;
    }
    pen.dash = pen.width == 1 ? style.line_kind : 0;
    pen.colour = style.line_colour;
    return pen;
}

bool dashed(const Pen& pen) {
    return pen.dash == '-' || pen.dash == ':' || pen.dash == '!';
}

// The width a pen strokes with: pens below one pixel draw one pixel wide.
int stroke_width(const Pen& pen) {
    return pen.width < 1 ? 1 : pen.width;
}

// Lines made only of horizontal and vertical segments take square caps and mitred corners, so
// that their ends and corners fill whole pixels as their length does; every other line has round
// caps and joins.
enum class Corners { round, square };

void select_pen(cairo_t* cr, const Pen& pen, Corners corners = Corners::round) {
    static const double dashed[] = {18, 6};
    static const double dotted[] = {3, 3};
    static const double dash_dot[] = {9, 6, 3, 6};
    const bool square = corners == Corners::square;
    cairo_set_line_width(cr, stroke_width(pen));
    cairo_set_line_cap(cr, square ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, square ? CAIRO_LINE_JOIN_MITER : CAIRO_LINE_JOIN_ROUND);
    switch (pen.dash) {
        case '-': cairo_set_dash(cr, dashed, 2, 0); break;
        case ':': cairo_set_dash(cr, dotted, 2, 0); break;
        case '!': cairo_set_dash(cr, dash_dot, 4, 0); break;
        default: cairo_set_dash(cr, nullptr, 0, 0); break;
    }
    set_colour(cr, pen.colour);
}

// A pixel centre of a truncated coordinate.
double centre(double v) {
    return truncated(v) + 0.5;
}

// A whole coordinate names a pixel, whose centre lies half a unit further on; a coordinate with a
// fraction lies that much beyond the centre.
double continuous(double v) {
    return v + 0.5;
}

// The coordinate laid on the pixel grid for a pen of the width, so that the line covers whole
// pixels: one of odd width runs through the centre of the pixel the coordinate names (truncated,
// as rectangles and clips are), one of even width along that pixel's far edge.
double on_grid(double v, int width) {
    return (width & 1) != 0 ? centre(v) : truncated(v) + 1.0;
}

bool axis_aligned(const Point& a, const Point& b) {
    return a.x == b.x || a.y == b.y;
}

// True when every segment of the n points (closed: and the one back to the first) is horizontal
// or vertical.
bool all_axis_aligned(const Point* p, size_t n, bool closed) {
    for (size_t i = 1; i < n; ++i)
        if (!axis_aligned(p[i - 1], p[i])) return false;
    return !closed || n == 0 || axis_aligned(p[n - 1], p[0]);
}

// Where point i of the n points (closed: a polygon) lands. Every end of a horizontal or vertical
// segment lies on the pixel grid, so that axes, grid lines, ticks and boxes stay crisp under
// antialiasing; every other point keeps its fraction, so that sloped lines and curves run
// smoothly instead of stepping from pixel to pixel.
Point placed(const Point* p, size_t n, size_t i, bool closed, int width) {
    const bool has_before = i > 0 || closed, has_after = i + 1 < n || closed;
    const Point& before = p[i > 0 ? i - 1 : n - 1];
    const Point& after = p[i + 1 < n ? i + 1 : 0];
    const bool crisp = (has_before && axis_aligned(before, p[i])) ||
                       (has_after && axis_aligned(p[i], after));
    if (crisp) return {on_grid(p[i].x, width), on_grid(p[i].y, width)};
    return {continuous(p[i].x), continuous(p[i].y)};
}

// Adds points from .. to - 1 of the n points to the path as one subpath, closed when asked.
void add_run(cairo_t* cr, const Point* p, size_t n, bool closed, int width, size_t from = 0,
             size_t to = SIZE_MAX) {
    to = std::min(to, n);
    for (size_t i = from; i < to; ++i) {
        const Point at = placed(p, n, i, closed, width);
        if (i == from) {
            cairo_move_to(cr, at.x, at.y);
        } else {
            cairo_line_to(cr, at.x, at.y);
        }
    }
    if (closed) cairo_close_path(cr);
}

// A point of a run lying within this many pixels, on both axes, of the point kept before it is
// dropped, unless it ends the run. Antialiased strokes cost by the segments laid over one another,
// so a curve of far more points than pixels is drawn through about four points per pixel, and no
// drawn point moves by more than a quarter pixel.
constexpr double kMergeDistance = 0.25;

bool close_together(const Point& a, const Point& b) {
    return std::fabs(a.x - b.x) <= kMergeDistance && std::fabs(a.y - b.y) <= kMergeDistance;
}

// Drops the points of points[first ..] that lie close together with the point kept before them,
// keeping the first and the last.
void merge_close_points(std::vector<Point>& points, size_t first) {
    if (points.size() - first < 3) return;
    size_t kept = first + 2;  // points[first .. kept - 1] are kept so far; the last of them may go
    for (size_t i = first + 2; i < points.size(); ++i) {
        if (close_together(points[kept - 2], points[kept - 1])) {
            points[kept - 1] = points[i];
        } else {
            points[kept++] = points[i];
        }
    }
    points.resize(kept);
}

// A long solid run is stroked in pieces of this many segments, each piece on its own. The
// antialiasing rasteriser's cost grows with the edges that cross each row of a stroke, so a dense
// curve stroked whole costs many times what its pieces cost (a 10^5-point sine across 800 pixels:
// about 20 times). Round caps where pieces meet draw the round join they replace; only the
// antialiased edge of that join is laid twice, a little darker.
constexpr size_t kStrokePiece = 256;

// Strokes the runs of a polyline (run k ends before point ends[k]) with the pen: those made only
// of horizontal and vertical segments first, with square corners, then the others.
void stroke_runs(cairo_t* cr, const std::vector<Point>& points, const std::vector<size_t>& ends,
                 const Pen& pen) {
    const int width = stroke_width(pen);
    for (const Corners corners : {Corners::square, Corners::round}) {
        bool any = false;
        size_t first = 0;
        for (const size_t end : ends) {
            const Point* run = points.data() + first;
            const size_t n = end - first;
            first = end;
            if (all_axis_aligned(run, n, false) != (corners == Corners::square)) continue;
            // Dashes start again with each stroke, so a dashed run is stroked whole.
            if (corners == Corners::round && !dashed(pen) && n > kStrokePiece + 1) {
                for (size_t k = 0; k + 1 < n; k += kStrokePiece) {
                    add_run(cr, run, n, false, width, k, k + kStrokePiece + 1);
                    select_pen(cr, pen, corners);
                    cairo_stroke(cr);
                }
                continue;
            }
            add_run(cr, run, n, false, width);
            any = true;
        }
        if (!any) continue;
        select_pen(cr, pen, corners);
        cairo_stroke(cr);
    }
}

// Fills the pixels of columns x0 .. x1 - 1 and rows y0 .. y1 - 1 with the current source.
void fill_pixels(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cr);
}

void raster_push_clip(double x1, double x2, double y1, double y2, void* device) {
    RasterDevice::State& s = state_of(device);
    cairo_save(s.cr);
    s.clip_depth += 1;
    if (std::isnan(x1) || std::isnan(x2) || std::isnan(y1) || std::isnan(y2)) {
        cairo_rectangle(s.cr, 0, 0, 0, 0);  // nothing can be drawn inside an unknown rectangle
    } else {
        const double l = truncated(std::min(x1, x2)), r = truncated(std::max(x1, x2));
        const double t = truncated(std::min(y1, y2)), b = truncated(std::max(y1, y2));
        cairo_rectangle(s.cr, l, t, r - l, b - t);
    }
    cairo_clip(s.cr);
}

void raster_pop_clip(void* device) {
    RasterDevice::State& s = state_of(device);
    if (s.clip_depth == 0) return;  // an unmatched pop would break the context
    s.clip_depth -= 1;
    cairo_restore(s.cr);
}

void raster_polyline(const double* x, const double* y, int n, const PlotStyle* style,
                     void* device) {
    RasterDevice::State& s = state_of(device);
    if (n <= 0 || x == nullptr || y == nullptr || style == nullptr) return;
    const bool filled = (style->flags & kStyleFilled) != 0;
    const bool lined = style->line_kind != 0;
    if (!filled && !lined) return;
    cairo_t* cr = s.cr;
    const Pen pen = pen_for(*style, s.settings);
    const int width = stroke_width(pen);
    cairo_new_path(cr);
    if (filled) {
        std::vector<Point>& points = s.polygon;
        std::vector<Point>& clipped = s.clipped;
        points.clear();
        for (int i = 0; i < n; ++i)
            if (raster::finite_point(x[i], y[i])) points.push_back({x[i], y[i]});
        raster::clip_polygon(points, clipped, s.clip_work);
        if (!clipped.empty()) {
            merge_close_points(clipped, 0);
            add_run(cr, clipped.data(), clipped.size(), true, width);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            set_colour(cr, style->fill_colour);
            cairo_fill_preserve(cr);
            // The polygon's outline, with the pen of the style.
            select_pen(cr, pen,
                       all_axis_aligned(clipped.data(), clipped.size(), true) ? Corners::square
                                                                             : Corners::round);
            cairo_stroke(cr);
        }
        cairo_new_path(cr);
    }
    if (!lined) return;
    // The unbroken runs of the line: a run ends where a point is missing or an end was clipped.
    std::vector<Point>& run = s.run;
    std::vector<size_t>& ends = s.run_ends;
    run.clear();
    ends.clear();
    const auto end_run = [&] {
        const size_t first = ends.empty() ? 0 : ends.back();
        if (run.size() - first >= 2) {
            merge_close_points(run, first);
            ends.push_back(run.size());
        } else {
            run.resize(first);
        }
    };
    bool open = false;  // the run ends at point i - 1
    for (int i = 1; i < n; ++i) {
        Point a{x[i - 1], y[i - 1]}, b{x[i], y[i]};
        if (!raster::finite_point(a.x, a.y) || !raster::finite_point(b.x, b.y)) {
            open = false;
            continue;
        }
        const double k = kSegmentSkipBound;
        if ((a.x < -k && b.x < -k) || (a.x > k && b.x > k) || (a.y < -k && b.y < -k) ||
            (a.y > k && b.y > k)) {
            open = false;
            continue;
        }
        const Point start = a;
        if (!raster::clip_segment(a, b)) {
            open = false;
            continue;
        }
        if (!open || a.x != start.x || a.y != start.y) {
            end_run();
            run.push_back(a);
        }
        run.push_back(b);
        open = b.x == x[i] && b.y == y[i];
    }
    end_run();
    stroke_runs(cr, run, ends, pen);
}

void raster_marker(double x, double y, double rx, double ry, const PlotStyle* style,
                   void* device) {
    RasterDevice::State& s = state_of(device);
    if (style == nullptr || !placeable(x) || !placeable(y) || !placeable(rx) || !placeable(ry))
        return;
    if (rx > kLargestMarkerRadius || ry > kLargestMarkerRadius) return;
    const bool filled = (style->flags & kStyleFilled) != 0;
    if (!filled && style->line_kind == 0) return;
    cairo_t* cr = s.cr;
    const Pen pen = pen_for(*style, s.settings);
    cairo_new_path(cr);
    if (rx >= 1 && ry >= 1) {
        // The ellipse inscribed in the pixels of the rectangle, its right and bottom excluded.
        const double l = truncated(x - rx), r = truncated(x + rx);
        const double t = truncated(y - ry), b = truncated(y + ry);
        const double hx = (r - l - 1) / 2, hy = (b - t - 1) / 2;
        cairo_save(cr);
        cairo_translate(cr, (l + r) / 2, (t + b) / 2);
        cairo_scale(cr, std::max(hx, 0.5), std::max(hy, 0.5));
        cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
        cairo_restore(cr);
        if (filled) {
            set_colour(cr, style->fill_colour);
            cairo_fill_preserve(cr);
        }
        select_pen(cr, pen);
        cairo_stroke(cr);
    } else if (rx >= 1 || ry >= 1) {
        const double dx = rx >= 1 ? rx : 0, dy = rx >= 1 ? 0 : ry;
        const int width = stroke_width(pen);
        cairo_move_to(cr, on_grid(x - dx, width), on_grid(y - dy, width));
        cairo_line_to(cr, on_grid(x + dx, width), on_grid(y + dy, width));
        select_pen(cr, pen, Corners::square);
        cairo_stroke(cr);
    } else {
        const double px = truncated(x), py = truncated(y);
        set_colour(cr, pen.colour);
        if (rx > 0.6 && ry > 0.6) {
            fill_pixels(cr, px - 1, py - 1, px + 1, py + 1);
        } else {
            fill_pixels(cr, px, py, px + 1, py + 1);
        }
    }
}

// The text as valid UTF-8 of one- to three-byte sequences: invalid and four-byte sequences,
// surrogates and nul bytes are dropped.
std::string decoded_text(const char* text, int length) {
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        int size = 0;
        uint32_t code = 0;
        if (lead < 0x80) {
            size = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            size = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            size = 3;
            code = lead & 0x0F;
        }
        if (size == 0 || i + size > length) {
            i += 1;
            continue;
        }
        bool valid = true;
        for (int k = 1; k < size; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if (!valid) {
            i += 1;
            continue;
        }
        const bool overlong = size == 3 && code < 0x800;
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        if (code != 0 && !overlong && !surrogate) out.append(text + i, size);
        i += size;
    }
    return out;
}

// Puts the text and the current font into the layout; answers the logical extent.
PangoRectangle lay_out(RasterDevice::State& s, const std::string& text) {
    pango_cairo_update_layout(s.cr, s.layout);
    pango_layout_set_text(s.layout, text.data(), int(text.size()));
    if (s.font != nullptr) {
        pango_layout_set_font_description(s.layout, s.font);
    } else {
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, resolve_font_family(s.settings.figure_font));
        pango_font_description_set_absolute_size(font,
                                                 s.settings.figure_font_size * PANGO_SCALE);
        pango_layout_set_font_description(s.layout, font);
        pango_font_description_free(font);
    }
    PangoAttrList* attributes = nullptr;
    if (s.underline) {
        attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    }
    pango_layout_set_attributes(s.layout, attributes);
    if (attributes != nullptr) pango_attr_list_unref(attributes);
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(s.layout, nullptr, &logical);
    return logical;
}

void raster_text(double x, double y, const char* text, int length, uint32_t flags,
                 const uint32_t* colour, void* device) {
    RasterDevice::State& s = state_of(device);
    if (text == nullptr || length <= 0 || !placeable(x) || !placeable(y)) return;
    const PangoRectangle extent = lay_out(s, decoded_text(text, length));
    const int cx = extent.width, cy = extent.height;
    // The point is the text's bottom-left corner, moved by the placement flags.
    const int down = (flags & 4) != 0 ? cy + 1 : (flags & 8) != 0 ? -1 : cy / 2;
    const int right = (flags & 1) != 0 ? 0 : (flags & 2) != 0 ? -cx - 1 : -cx / 2;
    const double left = truncated(x) + right, bottom = truncated(y) + down;
    uint32_t used = 0xFF000000u;
    if (colour != nullptr) {
        used = *colour;
    } else if (s.font_colour_set) {
        used = s.font_colour;
    }
    set_colour(s.cr, used);
    cairo_move_to(s.cr, left - extent.x, bottom - cy - extent.y);
    pango_cairo_show_layout(s.cr, s.layout);
    cairo_new_path(s.cr);
}

void raster_measure(const char* text, int length, double* width, double* height,
                    double* descent, double* axis, void* device) {
    RasterDevice::State& s = state_of(device);
    if (width == nullptr && height == nullptr && descent == nullptr && axis == nullptr) return;
    const std::string decoded = text == nullptr || length <= 0 ? std::string()
                                                               : decoded_text(text, length);
    const PangoRectangle extent = lay_out(s, decoded);
    const double cy = extent.height;
    if (width != nullptr) *width = extent.width;
    if (height != nullptr) *height = cy * 1.1;
    if (descent == nullptr && axis == nullptr) return;
    s.font_metrics_queries += 1;
    PangoFontMetrics* metrics = pango_context_get_metrics(
        pango_layout_get_context(s.layout), pango_layout_get_font_description(s.layout), nullptr);
    double font_ascent = 0, font_descent = 0;
    if (metrics != nullptr) {
        font_ascent = double(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
        font_descent = double(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
        pango_font_metrics_unref(metrics);
    }
    double d = 0, a = cy / 2;
    if (font_ascent + font_descent > 0) {
        const double r = cy / (font_ascent + font_descent);
        d = -r * font_descent;
        a = font_ascent * r * 0.4;
    }
    if (descent != nullptr) *descent = std::min(d, 0.0);
    if (axis != nullptr) *axis = a;
}

void raster_select_font(const char* name, double size, int style, const uint32_t* colour,
                        void* device) {
    RasterDevice::State& s = state_of(device);
    if (s.font != nullptr) pango_font_description_free(s.font);
    s.font = nullptr;
    s.underline = false;
    s.font_colour_set = false;
    if (name == nullptr) return;
    // An empty name (a font call that names no face) keeps the default figure font's face.
    const std::string face = name[0] == 0 ? std::string(s.settings.figure_font)
                                          : decoded_text(name, int(std::strlen(name)));
    double pixels = std::isfinite(size) ? std::fabs(truncated(size)) : 0;
    if (pixels < 1) pixels = s.settings.figure_font_size;
    s.font = pango_font_description_new();
    pango_font_description_set_family(s.font, resolve_font_family(face.c_str()));
    pango_font_description_set_absolute_size(s.font, pixels * PANGO_SCALE);
    pango_font_description_set_weight(s.font,
                                      (style & 1) != 0 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(s.font,
                                     (style & 2) != 0 ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    s.underline = (style & 4) != 0;
    if (colour != nullptr) {
        s.font_colour = *colour;
        s.font_colour_set = true;
    }
}

void raster_focus_rect(double x1, double y1, double x2, double y2, void* device) {
    RasterDevice::State& s = state_of(device);
    if (!placeable(x1) || !placeable(y1) || !placeable(x2) || !placeable(y2)) return;
    const double k = raster::kFocusRectBound;
    if ((x1 < 0 && x2 < 0) || (x1 > k && x2 > k) || (y1 < 0 && y2 < 0) || (y1 > k && y2 > k))
        return;
    const long l = long(std::trunc(std::min(x1, x2))), r = long(std::trunc(std::max(x1, x2)));
    const long t = long(std::trunc(std::min(y1, y2))), b = long(std::trunc(std::max(y1, y2)));
    if (r <= l || b <= t) return;
    // Every other pixel of the outline (columns l .. r - 1, rows t .. b - 1), inverted by a
    // difference with white, so that drawing the same rectangle again restores them. Only the
    // pixels inside the clip are visited.
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(s.cr, &cx0, &cy0, &cx1, &cy1);
    const long first_x = std::max(l, long(std::floor(cx0))), last_x = std::min(r - 1, long(std::ceil(cx1)));
    const long first_y = std::max(t, long(std::floor(cy0))), last_y = std::min(b - 1, long(std::ceil(cy1)));
    cairo_t* cr = s.cr;
    cairo_save(cr);
    cairo_new_path(cr);
    auto dot = [&](long px, long py) {
        if (((px + py) & 1) == 0) cairo_rectangle(cr, double(px), double(py), 1, 1);
    };
    for (long px = first_x; px <= last_x; ++px) {
        if (t >= first_y && t <= last_y) dot(px, t);
        if (b - 1 != t && b - 1 >= first_y && b - 1 <= last_y) dot(px, b - 1);
    }
    for (long py = std::max(first_y, t + 1); py <= std::min(last_y, b - 2); ++py) {
        if (l >= first_x && l <= last_x) dot(l, py);
        if (r - 1 != l && r - 1 >= first_x && r - 1 <= last_x) dot(r - 1, py);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_restore(cr);
}

void raster_image(double x, double y, int width, int height, int xrep, int yrep,
                  const uint8_t* red_or_grey, const uint8_t* green, const uint8_t* blue,
                  void* device) {
    RasterDevice::State& s = state_of(device);
    if (xrep < 1 || yrep < 1 || width < 1 || height < 1 || red_or_grey == nullptr) return;
    if (!placeable(x) || !placeable(y)) return;
    if (double(width) * xrep > kRasterCoordinateLimit ||
        double(height) * yrep > kRasterCoordinateLimit)
        return;
    cairo_surface_t* samples = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(samples) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(samples);
        return;
    }
    const bool colour = green != nullptr && blue != nullptr;
    unsigned char* data = cairo_image_surface_get_data(samples);
    const int stride = cairo_image_surface_get_stride(samples);
    for (int row = 0; row < height; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(data + size_t(row) * stride);
        const size_t base = size_t(row) * width;
        for (int q = 0; q < width; ++q) {
            const uint32_t r = red_or_grey[base + q];
            const uint32_t g = colour ? green[base + q] : r;
            const uint32_t b = colour ? blue[base + q] : r;
            out[q] = (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(samples);
    cairo_t* cr = s.cr;
    cairo_save(cr);
    cairo_translate(cr, truncated(x), truncated(y));
    cairo_scale(cr, xrep, yrep);
    cairo_set_source_surface(cr, samples, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(samples);
}

void raster_get_scale(double* sx, double* sy, void*) {
    if (sx != nullptr) *sx = 1.0;
    if (sy != nullptr) *sy = 1.0;
}

void raster_fill_rect(double x1, double y1, double x2, double y2, int kind, void* device) {
    RasterDevice::State& s = state_of(device);
    if (std::isnan(x1) || std::isnan(x2) || std::isnan(y1) || std::isnan(y2)) return;
    const double l = truncated(std::min(x1, x2)), r = truncated(std::max(x1, x2));
    const double t = truncated(std::min(y1, y2)), b = truncated(std::max(y1, y2));
    set_colour(s.cr, kind == 1 ? 0xFFFFFFu : s.settings.background_colour);
    cairo_new_path(s.cr);
    fill_pixels(s.cr, l, t, r, b);
}

}  // namespace

RasterDevice::RasterDevice(cairo_t* context, const RasterSettings& settings)
    : state_(new State) {
    state_->cr = cairo_reference(context);
    state_->settings = settings;
    cairo_set_antialias(context, CAIRO_ANTIALIAS_DEFAULT);
    state_->layout = pango_cairo_create_layout(context);
    PangoContext* pango = pango_layout_get_context(state_->layout);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(pango, 96.0);
    pango_layout_context_changed(state_->layout);
}

RasterDevice::~RasterDevice() {
    for (; state_->clip_depth > 0; --state_->clip_depth) cairo_restore(state_->cr);
    if (state_->font != nullptr) pango_font_description_free(state_->font);
    g_object_unref(state_->layout);
    cairo_destroy(state_->cr);
    delete state_;
}

RasterSettings& RasterDevice::settings() {
    return state_->settings;
}

cairo_t* RasterDevice::context() const {
    return state_->cr;
}

int RasterDevice::clip_depth() const {
    return state_->clip_depth;
}

int RasterDevice::font_metrics_queries() const {
    return state_->font_metrics_queries;
}

GraphicsDriver raster_graphics_driver() {
    GraphicsDriver driver{};
    driver.push_clip = raster_push_clip;
    driver.pop_clip = raster_pop_clip;
    driver.draw_polyline = raster_polyline;
    driver.draw_marker = raster_marker;
    driver.draw_text = raster_text;
    driver.measure_text = raster_measure;
    driver.select_font = raster_select_font;
    driver.draw_focus_rect = raster_focus_rect;
    driver.draw_image = raster_image;
    driver.get_scale = raster_get_scale;
    driver.fill_rect = raster_fill_rect;
    set_screen_metrics(driver);
    return driver;
}

}  // namespace mervato
