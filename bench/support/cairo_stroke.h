// The peer of the benchmarks that time the raster and screen drivers' polylines: the points
// stroked straight with Cairo with the drivers' one-pixel pen (round caps and joins, Cairo's
// default antialiasing), in black.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace mervato::bench {

/// Strokes the n points (already at pixel centres) as one path.
inline void stroke_with_cairo(cairo_t* cr, const double* x, const double* y, int32_t n) {
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_width(cr, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_new_path(cr);
    cairo_move_to(cr, x[0], y[0]);
    for (int32_t i = 1; i < n; ++i) cairo_line_to(cr, x[i], y[i]);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace mervato::bench
