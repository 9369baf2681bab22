/*
 * Draws the figure view's mouse cursors as small Cairo pictures and turns them into toolkit images
 * and cursors. A cursor value indexes a table giving a picture and a hot spot; the picture's lines
 * are gathered into one Cairo path, which is stroked twice, and the pixels are then copied into a
 * wxImage. The shape helpers only add to the current path, so colour, line width and stroking are
 * settled in figure_cursor_image alone. A table entry without a picture yields an invalid image,
 * which make_figure_cursor replaces with the system arrow.
 */
#include "host/wx/figure_cursors.h"

#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace mervato {

namespace {

constexpr int kSide = 32;

enum class Picture {
    none,
    pointing_hand,
    zoom_in,
    zoom_out,
    zoom_in_wide,
    zoom_out_wide,
    open_hand,
    closed_hand,
    cupped_arrow,
    rotate,
    circled_cross,
    move,
    diagonal_arrows,
};

// The hot spot counts pixels from the top left corner and is not read when the picture is none.
// Values may share a picture: 9 and 10 both give the cupped arrow, whose tip at (12.5, 19.5) lies
// in the hot pixel (12, 19).
struct CursorShape {
    Picture picture;
    int hot_x, hot_y;
};

// Indexed by the value of figure_cursor_at.
constexpr std::array<CursorShape, kLastFigureCursor + 1> kShapes = {{
    {Picture::none, 0, 0},
    {Picture::pointing_hand, 13, 7},
    {Picture::zoom_in, 13, 14},
    {Picture::zoom_out, 13, 14},
    {Picture::zoom_in_wide, 13, 14},
    {Picture::zoom_out_wide, 13, 14},
    {Picture::open_hand, 13, 15},
    {Picture::closed_hand, 13, 15},
    {Picture::none, 0, 0},
    {Picture::cupped_arrow, 12, 19},
    {Picture::cupped_arrow, 12, 19},
    {Picture::rotate, 14, 20},
    {Picture::circled_cross, 15, 17},
    {Picture::move, 15, 17},
    {Picture::diagonal_arrows, 13, 16},
}};

// The barbs end 4 pixels behind the tip and 3 to either side: at (14.5, 11.5) pointing along (1,
// 0) they end at (10.5, 14.5) and (10.5, 8.5).
void arrow_head(cairo_t* cr, double x, double y, double dx, double dy) {
    // A head of 4 pixels at (x, y) pointing along (dx, dy), a unit vector.
    cairo_move_to(cr, x - 4 * dx - 3 * dy, y - 4 * dy + 3 * dx);
    cairo_line_to(cr, x, y);
    cairo_line_to(cr, x - 4 * dx + 3 * dy, y - 4 * dy - 3 * dx);
}

// The two ends must differ, because the head's direction is their difference divided by the
// length.
void arrow(cairo_t* cr, double x0, double y0, double x1, double y1) {
    const double length = std::hypot(x1 - x0, y1 - y0);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    arrow_head(cr, x1, y1, (x1 - x0) / length, (y1 - y0) / length);
}

void magnifier(cairo_t* cr, bool plus, bool wide) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 13.5, 14.5, 7, 0, 2 * std::numbers::pi);
    cairo_move_to(cr, 18.5, 19.5);
    cairo_line_to(cr, 25.5, 26.5);
    cairo_move_to(cr, 10.5, 14.5);
    cairo_line_to(cr, 16.5, 14.5);
    if (plus) {
        cairo_move_to(cr, 13.5, 11.5);
        cairo_line_to(cr, 13.5, 17.5);
    }
    if (wide) {
        arrow(cr, 14.5, 29.5, 2.5, 29.5);
        arrow(cr, 14.5, 29.5, 29.5, 29.5);
    }
}

// Both hands share the palm and differ in their fingers: open ones rise 9 pixels to y = 5.5 and
// fan out, their tips shifted by -1.5, -0.5, 0.5 and 1.5; closed ones rise 3 pixels, straight up.
void hand(cairo_t* cr, bool open) {
    cairo_rectangle(cr, 8.5, 14.5, 12, 11);
    const double finger = open ? 9 : 3;
    for (int i = 0; i < 4; ++i) {
        const double x = 8.5 + 3 * i;
        cairo_move_to(cr, x, 14.5);
        cairo_line_to(cr, x + (open ? i - 1.5 : 0), 14.5 - finger);
        cairo_line_to(cr, x + 3 + (open ? i - 1.5 : 0), 14.5 - finger);
        cairo_line_to(cr, x + 3, 14.5);
    }
    cairo_move_to(cr, 8.5, 20.5);
    cairo_line_to(cr, open ? 3.5 : 6.5, open ? 15.5 : 18.5);
}

// Adds the picture's lines to the path.
void add_picture(cairo_t* cr, Picture picture) {
    switch (picture) {
        case Picture::none: break;
        case Picture::pointing_hand:
            cairo_rectangle(cr, 11.5, 7.5, 4, 9);
            cairo_rectangle(cr, 8.5, 16.5, 13, 11);
            break;
        case Picture::zoom_in: magnifier(cr, true, false); break;
        case Picture::zoom_out: magnifier(cr, false, false); break;
        case Picture::zoom_in_wide: magnifier(cr, true, true); break;
        case Picture::zoom_out_wide: magnifier(cr, false, true); break;
        case Picture::open_hand: hand(cr, true); break;
        case Picture::closed_hand: hand(cr, false); break;
        case Picture::cupped_arrow:
            arrow(cr, 12.5, 3.5, 12.5, 19.5);
            cairo_move_to(cr, 4.5, 16.5);
            cairo_curve_to(cr, 4.5, 27.5, 20.5, 27.5, 20.5, 16.5);
            break;
        case Picture::rotate:
            cairo_new_sub_path(cr);
            cairo_arc(cr, 14.5, 20.5, 9, std::numbers::pi, 1.5 * std::numbers::pi);
            arrow_head(cr, 14.5, 11.5, 1, 0);
            // Without a new sub-path Cairo would join the first arrow head's last point to the
            // start of this arc with a line.
            cairo_new_sub_path(cr);
            cairo_arc(cr, 14.5, 20.5, 9, 0, 0.5 * std::numbers::pi);
            arrow_head(cr, 14.5, 29.5, -1, 0);
            break;
        case Picture::circled_cross:
            cairo_new_sub_path(cr);
            cairo_arc(cr, 15.5, 17.5, 9, 0, 2 * std::numbers::pi);
            cairo_move_to(cr, 9.5, 11.5);
            cairo_line_to(cr, 21.5, 23.5);
            cairo_move_to(cr, 21.5, 11.5);
            cairo_line_to(cr, 9.5, 23.5);
            break;
        case Picture::move:
            arrow(cr, 15.5, 17.5, 15.5, 4.5);
            arrow(cr, 15.5, 17.5, 15.5, 30.5);
            arrow(cr, 15.5, 17.5, 2.5, 17.5);
            arrow(cr, 15.5, 17.5, 28.5, 17.5);
            break;
        case Picture::diagonal_arrows:
            arrow(cr, 13.5, 16.5, 4.5, 7.5);
            arrow(cr, 13.5, 16.5, 22.5, 7.5);
            arrow(cr, 13.5, 16.5, 4.5, 25.5);
            arrow(cr, 13.5, 16.5, 22.5, 25.5);
            break;
    }
}

}  // namespace

wxImage figure_cursor_image(int value) {
    if (value < 0 || value > kLastFigureCursor) return wxImage();
    const CursorShape& shape = kShapes[static_cast<size_t>(value)];
    if (shape.picture == Picture::none) return wxImage();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t* cr = cairo_create(surface);
    // The pixel loop below relies on this: blended edge pixels would have partial alpha and
    // premultiplied colours.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    add_picture(cr, shape.picture);
    // A white outline under black lines shows on every background.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 3);
    // Keeps the path, so that the black stroke follows the same lines and leaves one pixel of
    // white on either side.
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    // Cairo must finish pending drawing before its pixel memory is read directly.
    cairo_surface_flush(surface);
    wxImage image(kSide, kSide);
    image.InitAlpha();
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint32_t argb = 0;
            // Cairo stores each pixel as a 32-bit word in native byte order, so reading it whole
            // makes the shifts right on any machine.
            std::memcpy(&argb, data + y * stride + 4 * x, 4);
            const unsigned char alpha = static_cast<unsigned char>(argb >> 24);
            // Unantialiased pixels are either opaque or empty, so no premultiplication remains.
            const unsigned char grey = static_cast<unsigned char>(argb & 0xFF);
            // One channel serves for all three since only black and white are drawn: 0xFFFFFFFF
            // gives opaque 255, 0xFF000000 opaque 0, and an untouched 0 stays transparent.
            image.SetRGB(x, y, grey, grey, grey);
            image.SetAlpha(x, y, alpha);
        }
    }
    // The pixel pointer belongs to the surface, which therefore lives until the copy is done.
    cairo_surface_destroy(surface);
    // The hot spot travels as image options, which wxCursor reads when it is built from the image.
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, shape.hot_x);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, shape.hot_y);
    return image;
}

wxCursor make_figure_cursor(int value) {
    // Checked apart from the image, since out-of-range values and arrow values both give an
    // invalid image but need different results here.
    if (value < 0 || value > kLastFigureCursor) return wxCursor();
    const wxImage image = figure_cursor_image(value);
    return image.IsOk() ? wxCursor(image) : wxCursor(wxCURSOR_ARROW);
}

}  // namespace mervato
