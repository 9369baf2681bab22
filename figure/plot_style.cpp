// Plot styles: defaults, the style slots of a drawn display element, and the marker and
// arrow-head drawing. Bytes and colours travel inside the slot doubles as raw little-endian bytes
// (copied, never loaded as a double value, so that no bit pattern is altered on the way).
#include "figure/plot_style.h"

#include <cmath>
#include <cstring>

namespace mervato {

namespace {

// Offsets in doubles from the start of an element. Slots 4 to 7 hold the line part and 8 to 11 the
// marker part, which is the split that line_only makes. Store and load share these numbers, so
// changing one makes already stored elements read wrongly.
constexpr int kSlotWidth = 4, kSlotKindFlags = 5, kSlotLineColour = 6, kSlotFillColour = 7,
              kSlotMarkerSize = 8, kSlotMarker = 9, kSlotEdgeColour = 10, kSlotFaceColour = 11;

// The six spare bytes are written as zeros, so equal styles always give identical slots.
void write_slot_bytes(double* slot, uint8_t first, uint8_t second) {
    const uint8_t bytes[8] = {first, second, 0, 0, 0, 0, 0, 0};
    std::memcpy(slot, bytes, sizeof bytes);
}

// The colour takes the first four bytes of the slot, the only ones slot_colour reads back; the
// rest become 0.
void write_slot_colour(double* slot, uint32_t colour) {
    uint8_t bytes[8] = {};
    std::memcpy(bytes, &colour, sizeof colour);
    std::memcpy(slot, bytes, sizeof bytes);
}

// index must be 0 to 7; nothing checks it.
uint8_t slot_byte(const double* slot, int index) {
    uint8_t bytes[8];
    std::memcpy(bytes, slot, sizeof bytes);
    return bytes[index];
}

uint32_t slot_colour(const double* slot) {
    uint32_t colour;
    std::memcpy(&colour, slot, sizeof colour);
    return colour;
}

// A stored width or size truncated toward zero; anything that is not a finite int32 reads 0.
int32_t slot_int32(double value) {
    // The range is tested before the cast because converting an out-of-range double to int32_t is
    // undefined. The bounds allow for truncation: 2147483647.9 still passes and gives 2147483647,
    // while 2147483648.0 reads 0.
    if (!std::isfinite(value) || value <= -2147483649.0 || value >= 2147483648.0) return 0;
    return static_cast<int32_t>(value);
}

// Calls the callback without a null test; both render functions return early when draw_polyline is
// null.
void polyline(const GraphicsDriver& driver, const double* x, const double* y, int n,
              const PlotStyle& style, void* device) {
    driver.draw_polyline(x, y, n, &style, device);
}

void segment(const GraphicsDriver& driver, double x1, double y1, double x2, double y2,
             const PlotStyle& style, void* device) {
    const double xs[2] = {x1, x2};
    const double ys[2] = {y1, y2};
    driver.draw_polyline(xs, ys, 2, &style, device);
}

// The symbol a marker is drawn as on this driver: '.' is a small 'o', 'o' a diamond without an
// ellipse callback, and '^'/'v' swap on a device whose y grows upward so '^' points up.
char effective_symbol(char marker, const GraphicsDriver& driver) {
    // The order matters: '.' becomes 'o' first, so without an ellipse callback it also ends as a
    // diamond.
    char symbol = marker == '.' ? 'o' : marker;
    if (symbol == 'o' && driver.draw_marker == nullptr) symbol = 'd';
    // The '^' outline in render_markers has its apex at the smaller y, which is upward only where
    // device y grows downward.
    if (driver.y_up != 0) {
        if (symbol == '^') {
            symbol = 'v';
        } else if (symbol == 'v') {
            symbol = '^';
        }
    }
    return symbol;
}

}  // namespace

// By default there is a solid line and no marker, and width and size 0 select the defaults. The
// values follow the field order of PlotStyle, so reordering the struct means reordering them too.
PlotStyle* init_plot_style(PlotStyle* style) {
    *style = PlotStyle{0, 0, '_', 0, kStyleAutoColours, 0,
                       kColourBlack, kColourBlack, kColourBlack, kColourWhite};
    return style;
}

// e counts doubles, not elements. Colours are written even when kStyleAutoColours is set; loading
// then ignores them.
void display_element_store_style(double* list, int32_t e, const PlotStyle& style,
                                 bool line_only) {
    double* element = list + e;
    element[kSlotWidth] = style.line_width;
    write_slot_bytes(element + kSlotKindFlags, static_cast<uint8_t>(style.line_kind), style.flags);
    write_slot_colour(element + kSlotLineColour, style.line_colour);
    write_slot_colour(element + kSlotFillColour, style.fill_colour);
    // Slots 8 to 11 stay untouched, so a line-only element needs no room for them.
    if (line_only) return;
    element[kSlotMarkerSize] = style.marker_size;
    write_slot_bytes(element + kSlotMarker, static_cast<uint8_t>(style.marker), 0);
    write_slot_colour(element + kSlotEdgeColour, style.marker_edge_colour);
    write_slot_colour(element + kSlotFaceColour, style.marker_face_colour);
}

// The result is built in a local and copied out last, so out may be the same object as base. With
// line_only the marker fields keep the values of base or the defaults.
void display_element_load_style(const double* list, int32_t e, bool line_only,
                                const PlotStyle* base, PlotStyle* out) {
    PlotStyle style;
    if (base != nullptr) {
        style = *base;
    } else {
        init_plot_style(&style);
    }
    const double* element = list + e;
    style.line_width = slot_int32(element[kSlotWidth]);
    style.line_kind = static_cast<char>(slot_byte(element + kSlotKindFlags, 0));
    style.flags = slot_byte(element + kSlotKindFlags, 1);
    // The flags just read from the slot decide this, not those of base, so they must be loaded
    // before any colour.
    const bool read_colours = (style.flags & kStyleAutoColours) == 0;
    if (read_colours) {
        style.line_colour = slot_colour(element + kSlotLineColour);
        style.fill_colour = slot_colour(element + kSlotFillColour);
    }
    if (!line_only) {
        style.marker_size = slot_int32(element[kSlotMarkerSize]);
        style.marker = static_cast<char>(slot_byte(element + kSlotMarker, 0));
        if (read_colours) {
            style.marker_edge_colour = slot_colour(element + kSlotEdgeColour);
            style.marker_face_colour = slot_colour(element + kSlotFaceColour);
        }
    }
    style.reserved = 0;
    *out = style;
}

// The curve is drawn first so that the markers lie over it. With n = 0 the loop draws nothing.
void render_markers(const double* x, const double* y, int n, const PlotStyle& style,
                    const GraphicsDriver& driver, void* device) {
    if (driver.draw_polyline == nullptr) return;
    polyline(driver, x, y, n, style, device);
    if (driver.polyline_draws_markers != 0) return;

    // Sizes are in millionths: 5000000 gives 5.0 device units, and zero or a negative size gives
    // 8.
    double s = style.marker_size > 0 ? style.marker_size * 1e-6 : 8.0;
    // Markers get their own pen: the edge colour and a solid line, so a dashed curve, or one with
    // line kind 0, still has whole outlines. A '.' is filled with its edge colour and so shows as
    // one solid dot.
    PlotStyle mark = style;
    mark.line_colour = style.marker_edge_colour;
    mark.line_kind = '_';
    mark.fill_colour = style.marker == '.' ? style.marker_edge_colour : style.marker_face_colour;
    mark.flags = static_cast<uint8_t>(style.flags | kStyleFilled);
    // At the default size a '.' is 8 / 5 = 1.6 across, a radius of 0.8.
    if (style.marker == '.') s /= 5;
    const char symbol = effective_symbol(style.marker, driver);
    const double h = s / 2;  // half the size: the reach of every symbol from its point
    const double t = s / 3;  // the base of the triangles and the slant of '*'

    for (int i = 0; i < n; ++i) {
        const double px = x[i], py = y[i];
        switch (symbol) {
        case 'o':
            // No null test is needed here: effective_symbol leaves 'o' only when draw_marker
            // exists.
            driver.draw_marker(px, py, h, h, &mark, device);
            break;
        case 'x':
            segment(driver, px - h, py - h, px + h, py + h, mark, device);
            segment(driver, px - h, py + h, px + h, py - h, mark, device);
            break;
        case '+':
            segment(driver, px - h, py, px + h, py, mark, device);
            segment(driver, px, py - h, px, py + h, mark, device);
            break;
        case '*':
            segment(driver, px - t, py + h, px + t, py - h, mark, device);
            segment(driver, px + t, py + h, px - t, py - h, mark, device);
            segment(driver, px - h, py, px + h, py, mark, device);
            break;
        case '[': {
            // The first corner is repeated because draw_polyline strokes an open line; four points
            // would leave one side missing.
            const double xs[5] = {px - h, px - h, px + h, px + h, px - h};
            const double ys[5] = {py - h, py + h, py + h, py - h, py - h};
            polyline(driver, xs, ys, 5, mark, device);
            break;
        }
        case 'd': {
            const double xs[5] = {px + h, px, px - h, px, px + h};
            const double ys[5] = {py, py + h, py, py - h, py};
            polyline(driver, xs, ys, 5, mark, device);
            break;
        }
        // At the default size h is 4 and t about 2.67, so the apex lies 4 from the point and the
        // base 2.67 on the other side.
        case '^': {
            const double xs[4] = {px, px - h, px + h, px};
            const double ys[4] = {py - h, py + t, py + t, py - h};
            polyline(driver, xs, ys, 4, mark, device);
            break;
        }
        case 'v': {
            const double xs[4] = {px, px - h, px + h, px};
            const double ys[4] = {py + h, py - t, py - t, py + h};
            polyline(driver, xs, ys, 4, mark, device);
            break;
        }
        case '<': {
            const double xs[4] = {px - h, px + t, px + t, px - h};
            const double ys[4] = {py, py - h, py + h, py};
            polyline(driver, xs, ys, 4, mark, device);
            break;
        }
        case '>': {
            const double xs[4] = {px + h, px - t, px - t, px + h};
            const double ys[4] = {py, py - h, py + h, py};
            polyline(driver, xs, ys, 4, mark, device);
            break;
        }
        default:
            // The symbol is the same for all points, so this leaves at the first one, with the
            // curve already drawn.
            return;  // no marker, or a symbol without a drawing
        }
    }
}

// Draws only the head, not the shaft.
void render_arrow_head(double tip_x, double tip_y, double tail_x, double tail_y,
                       const PlotStyle& style, const GraphicsDriver& driver, void* device) {
    if (driver.draw_polyline == nullptr) return;
    const double dx = tip_x - tail_x, dy = tip_y - tail_y;
    const double length = std::hypot(dx, dy);
    if (!(length > 0)) return;  // tip on the tail (or a NaN point): no direction to draw
    const double s = style.marker_size > 0 ? style.marker_size * 1e-6 : 6.0;
    const double k = s / length;
    // Each barb lies 2s behind the tip and s to one side. With the tip at (10, 0), the tail at (0,
    // 0) and s = 6, k is 0.6 and the barbs are (-2, 6) and (-2, -6).
    const double xs[4] = {tip_x + k * (-2 * dx - dy), tip_x, tip_x + k * (-2 * dx + dy), 0};
    const double ys[4] = {tip_y + k * (dx - 2 * dy), tip_y, tip_y + k * (-dx - 2 * dy), 0};
    PlotStyle head = style;
    head.line_colour = style.marker_edge_colour;
    // Keeps a driver whose draw_polyline also draws markers from putting them on the corners of
    // the head.
    head.marker = 0;
    head.line_kind = '_';
    // Without a face the head is an open V from barb to tip to barb.
    if ((style.flags & kStyleNoMarkerFace) != 0) {
        polyline(driver, xs, ys, 3, head, device);
        return;
    }
    head.fill_colour = style.marker_face_colour;
    head.flags = static_cast<uint8_t>(style.flags | kStyleFilled);
    // Repeating the first barb closes the outline along the back of the head.
    const double closed_x[4] = {xs[0], xs[1], xs[2], xs[0]};
    const double closed_y[4] = {ys[0], ys[1], ys[2], ys[0]};
    polyline(driver, closed_x, closed_y, 4, head, device);
}

}  // namespace mervato
