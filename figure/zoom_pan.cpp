// Zoom and pan of a subplot, conversions between pixels and data, and the projection of data
// points to pixels. On a 2-D axis pixel = offset + factor * v, v = ln(data) on a logarithmic
// axis; a 3-D subplot projects through its view matrix. Zoom and pan act on scaled subplots only
// and leave the axes they change locked.
#include <cmath>
#include <limits>

#include "figure/subplot.h"

namespace mervato {

namespace {

// The axis whose map the y conversions use.
int y_map_axis(const Subplot* s) {
    return s->transform_on_second_y ? kAxisY2 : kAxisY;
}

double to_data(const Subplot* s, int axis, double pixel) {
    const double* map = s->map + subplot_map_of(axis);
    const double v = (pixel - map[0]) / map[1];
    return subplot_axis_is_log(s, axis) ? std::exp(v) : v;
}

double to_pixel(const Subplot* s, int axis, double data) {
    const double* map = s->map + subplot_map_of(axis);
    return map[0] + map[1] * (subplot_axis_is_log(s, axis) ? std::log(data) : data);
}

// The data at the frame edges, minimum side first: a degenerate map gives the stored limits and
// a NaN edge its stored limit.
void visible_range(const Subplot* s, int axis, double low_pixel, double high_pixel, double* min,
                   double* max) {
    const bool degenerate = std::fabs(s->map[subplot_map_of(axis) + 1]) > 1e9;
    const double low =
        degenerate ? std::numeric_limits<double>::quiet_NaN() : to_data(s, axis, low_pixel);
    const double high =
        degenerate ? std::numeric_limits<double>::quiet_NaN() : to_data(s, axis, high_pixel);
    if (min) *min = std::isnan(low) ? s->minimum[axis] : low;
    if (max) *max = std::isnan(high) ? s->maximum[axis] : high;
}

// The range that a zoom check measures: the limits, or the frame's data when they coincide.
double zoom_range(const Subplot* s, int axis, bool frame_fallback) {
    const double range = s->maximum[axis] - s->minimum[axis];
    if (range != 0 || !frame_fallback) return range;
    const double* edges = s->inner + (axis == kAxisX ? 0 : 2);
    const int conversion = axis == kAxisX ? kAxisX : y_map_axis(s);
    return std::fabs(to_data(s, conversion, edges[1]) - to_data(s, conversion, edges[0]));
}

// Records the axis's zoom reference on the first check after it has data; then answers whether
// the range may shrink (zooming in) or grow.
bool zoom_allowed(Subplot* s, int index, int axis, double range, bool zooming_in) {
    if (s->axis_state[axis] > kAxisNoData && !s->reference_taken[index]) {
        s->narrowest[index] = 0.05 * range;
        s->widest[index] = 20 * range;
        s->reference_taken[index] = 1;
    }
    if (!s->reference_taken[index]) return true;
    return zooming_in ? range * 0.99 > s->narrowest[index] : range * 1.01 < s->widest[index];
}

// Zoom in by 2 about the data value c.
void halve_about(Subplot* s, int axis, double c) {
    double& min = s->minimum[axis];
    double& max = s->maximum[axis];
    if (subplot_axis_is_log(s, axis)) {
        min = std::sqrt(c * min);
        max = std::sqrt(c * max);
    } else {
        min = (c + min) / 2;
        max = (c + max) / 2;
    }
}

void set_ordered(Subplot* s, int axis, double a, double b) {
    s->minimum[axis] = std::fmin(a, b);
    s->maximum[axis] = std::fmax(a, b);
}

// Zoom out by 2 about the data c, e0 and e1 being the data at the frame edges.
void double_about(Subplot* s, int axis, double c, double e0, double e1) {
    double& min = s->minimum[axis];
    double& max = s->maximum[axis];
    if (subplot_axis_is_log(s, axis)) {
        min = min * min / c;
        max = max * max / c;
    } else {
        min = 2 * e0 - c;
        max = 2 * e1 - c;
    }
}

// Refits the changed axes (bit 1 x, bit 2 y) to their new limits without margin and locks them.
void refit_locked(Subplot* s, int axes) {
    if (axes & 1) s->axis_state[kAxisX] = kAxisFixed;
    if (axes & 2) s->axis_state[kAxisY] = kAxisFixed;
    scale_fit_limits(s, false, 0);
    if (axes & 1) s->axis_state[kAxisX] = kAxisLocked;
    if (axes & 2) s->axis_state[kAxisY] = kAxisLocked;
}

void pan_axis(Subplot* s, int axis, double d) {
    double* map = s->map + subplot_map_of(axis);
    const double factor = map[1];
    map[0] += d;
    if (subplot_axis_is_log(s, axis)) {
        const double ratio = std::exp(-d / factor);
        s->minimum[axis] *= ratio;
        s->maximum[axis] *= ratio;
    } else {
        s->minimum[axis] -= d / factor;
        s->maximum[axis] -= d / factor;
    }
    s->axis_state[axis] = kAxisLocked;
}

void delta_to_data(const Subplot* s, int axis, double d, double* out) {
    if (out == nullptr) return;
    const double factor = s->map[subplot_map_of(axis) + 1];
    *out = subplot_axis_is_log(s, axis) ? std::exp(-d / factor) : d / factor;
}

// One coordinate of a 2-D projection. On a logarithmic axis a point after the first that has no
// logarithm repeats the previous pixel, so a polyline skips it instead of jumping off the frame.
void project_axis(const Subplot* s, int axis, const double* values, int32_t n, double* out) {
    const double* map = s->map + subplot_map_of(axis);
    const double offset = map[0], factor = map[1];
    if (!subplot_axis_is_log(s, axis)) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = offset + factor * values[i];
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const double v = values[i];
        out[i] = i > 0 && !(v > 0) ? out[i - 1] : offset + factor * std::log(v);
    }
}

// The view projection, one loop per case so that each compiles without branches per point.
// In perspective a point at or behind the camera (w >= 0) projects to NaN. The scaled inputs go
// through a block on the stack first: the outputs may overlap the inputs, and with the inputs
// in a block of its own the compiler can vectorise the arithmetic.
template <bool kPerspective, bool kHasZ, bool kDepth>
void project_view_loop(const Subplot* s, const double* xs, const double* ys, const double* zs,
                       int32_t n, double* px, double* py, double* depth) {
    constexpr int32_t kBlock = 256;
    double m[12];
    for (int j = 0; j < 12; ++j)
        m[j] = s->view[j];
    const double ax = s->inverse_aspect[0], ay = s->inverse_aspect[1], az = s->inverse_aspect[2];
    const double xo = s->map[kMapXOffset], xf = s->map[kMapXFactor];
    const double yo = s->map[kMapYOffset], yf = s->map[kMapYFactor];
    double bx[kBlock], by[kBlock], bz[kBlock];
    for (int32_t start = 0; start < n; start += kBlock) {
        const int32_t count = n - start < kBlock ? n - start : kBlock;
        for (int32_t i = 0; i < count; ++i) {
            bx[i] = xs[start + i] * ax;
            by[i] = ys[start + i] * ay;
            bz[i] = kHasZ ? zs[start + i] * az : 0;
        }
        double* ox = px + start;
        double* oy = py + start;
        for (int32_t i = 0; i < count; ++i) {
            const double x = bx[i], y = by[i], z = bz[i];
            const double w = m[8] * x + m[9] * y + m[10] * z + m[11];
            // A NaN divisor makes every output of a point behind the camera NaN.
            const double k =
                kPerspective ? (w < 0 ? w : std::numeric_limits<double>::quiet_NaN()) : m[11];
            const double sv = m[0] * x + m[1] * y + m[2] * z + m[3];
            const double u = m[4] * x + m[5] * y + m[6] * z + m[7];
            ox[i] = xo - sv * xf / k;
            oy[i] = yo - u * yf / k;
            if constexpr (kDepth) depth[start + i] = kPerspective ? k : w;
        }
    }
}

void project_view(const Subplot* s, const double* xs, const double* ys, const double* zs, int32_t n,
                  double* px, double* py, double* depth) {
    const bool perspective = !s->orthographic;
    if (zs && depth) {
        if (perspective)
            project_view_loop<true, true, true>(s, xs, ys, zs, n, px, py, depth);
        else
            project_view_loop<false, true, true>(s, xs, ys, zs, n, px, py, depth);
    } else if (zs) {
        if (perspective)
            project_view_loop<true, true, false>(s, xs, ys, zs, n, px, py, depth);
        else
            project_view_loop<false, true, false>(s, xs, ys, zs, n, px, py, depth);
    } else {
        if (perspective)
            project_view_loop<true, false, false>(s, xs, ys, zs, n, px, py, depth);
        else
            project_view_loop<false, false, false>(s, xs, ys, zs, n, px, py, depth);
    }
}

void size_axis(const Subplot* s, int axis, const double* values, int32_t n, double* out) {
    const double factor = s->map[subplot_map_of(axis) + 1];
    const bool log = subplot_axis_is_log(s, axis);
    for (int32_t i = 0; i < n; ++i)
        out[i] = factor * (log ? std::log(values[i]) : values[i]);
}

}  // namespace

bool scale_check_zoom_range_xy(Subplot* s, bool zooming_in) {
    const bool x = zoom_allowed(s, 0, kAxisX, zoom_range(s, kAxisX, true), zooming_in);
    const bool y = zoom_allowed(s, 1, kAxisY, zoom_range(s, kAxisY, true), zooming_in);
    return x && y;
}

bool scale_check_zoom_range(Subplot* s, bool zooming_in) {
    return zoom_allowed(s, 0, kAxisX, zoom_range(s, kAxisX, false), zooming_in);
}

bool scale_zoom_to_rect(Subplot* s, double xa, double xb, double ya, double yb) {
    if (!s->scaled || !scale_check_zoom_range_xy(s, true)) return false;
    const bool click = std::fabs(s->inner[1] - s->inner[0]) > 50 * std::fabs(xa - xb) ||
                       std::fabs(s->inner[2] - s->inner[3]) > 50 * std::fabs(ya - yb);
    if (s->is_3d) {
        if (click) camera_zoom(s, 2);
    } else if (click) {
        double cx, cy;
        scale_pixel_to_data(s, (xa + xb) / 2, (ya + yb) / 2, &cx, &cy);
        halve_about(s, kAxisX, cx);
        halve_about(s, kAxisY, cy);
    } else {
        double x0, y0, x1, y1;
        scale_pixel_to_data(s, xa, ya, &x0, &y0);
        scale_pixel_to_data(s, xb, yb, &x1, &y1);
        set_ordered(s, kAxisX, x0, x1);
        set_ordered(s, kAxisY, y0, y1);
    }
    refit_locked(s, 3);
    return true;
}

void scale_zoom_about_point(Subplot* s, double px, double py, double f) {
    double c[2];
    scale_pixel_to_data(s, px, py, &c[0], &c[1]);
    for (int axis = kAxisX; axis <= kAxisY; ++axis) {
        double& min = s->minimum[axis];
        double& max = s->maximum[axis];
        const double centre = c[axis];
        if (subplot_axis_is_log(s, axis)) {
            const double lc = std::log(centre);
            min = std::exp((std::log(min) - lc) / f + lc);
            max = std::exp((std::log(max) - lc) / f + lc);
        } else {
            min = centre + (min - centre) / f;
            max = centre + (max - centre) / f;
        }
    }
    refit_locked(s, 3);
}

bool scale_zoom_x_to_range(Subplot* s, double pa, double pb) {
    if (!s->scaled || !scale_check_zoom_range(s, true)) return false;
    if (50 * std::fabs(pa - pb) < std::fabs(s->inner[1] - s->inner[0])) {
        halve_about(s, kAxisX, to_data(s, kAxisX, (pa + pb) / 2));
    } else {
        set_ordered(s, kAxisX, to_data(s, kAxisX, pa), to_data(s, kAxisX, pb));
    }
    refit_locked(s, 1);
    return true;
}

bool scale_zoom_out_rect(Subplot* s, double px, double py) {
    if (!s->scaled || !scale_check_zoom_range_xy(s, false)) return false;
    if (s->is_3d) {
        camera_zoom(s, 0.5);
        return true;
    }
    double cx, cy, x0, x1, y0, y1;
    scale_pixel_to_data(s, px, py, &cx, &cy);
    scale_pixel_to_data(s, s->inner[0], s->inner[3], &x0, &y0);
    scale_pixel_to_data(s, s->inner[1], s->inner[2], &x1, &y1);
    double_about(s, kAxisX, cx, x0, x1);
    double_about(s, kAxisY, cy, y0, y1);
    refit_locked(s, 3);
    return true;
}

bool scale_zoom_out_x(Subplot* s, double px) {
    if (!s->scaled || !scale_check_zoom_range(s, false)) return false;
    double_about(s, kAxisX, to_data(s, kAxisX, px), to_data(s, kAxisX, s->inner[0]),
                 to_data(s, kAxisX, s->inner[1]));
    refit_locked(s, 1);
    return true;
}

bool scale_pan(Subplot* s, double dx, double dy) {
    if (!s->scaled) return false;
    pan_axis(s, kAxisX, dx);
    pan_axis(s, kAxisY, dy);
    pan_axis(s, kAxisY2, dy);
    return true;
}

bool scale_pan_x(Subplot* s, double dx) {
    if (!s->scaled) return false;
    // Equal or pixel scaling ties y to x, so both move together.
    if (s->scale_options & (kScaleEqual | kScalePixel)) return scale_pan(s, dx, 0);
    pan_axis(s, kAxisX, dx);
    return true;
}

void scale_pixel_to_data(const Subplot* s, double px, double py, double* x, double* y) {
    if (x) *x = to_data(s, kAxisX, px);
    if (y) *y = to_data(s, y_map_axis(s), py);
}

void scale_pixel_delta_to_data(const Subplot* s, double dx, double dy, double* x, double* y) {
    delta_to_data(s, kAxisX, dx, x);
    delta_to_data(s, y_map_axis(s), dy, y);
}

void scale_data_line_to_pixels(const Subplot* s, double a, double b, double c, double* p, double* q,
                               double* r) {
    const int y_axis = y_map_axis(s);
    double pp, qq, rr;
    if (a == 0) {
        pp = 0;
        qq = 1;
        rr = to_pixel(s, y_axis, c / b);
    } else if (b == 0) {
        pp = 1;
        qq = 0;
        rr = to_pixel(s, kAxisX, c / a);
    } else {
        // Straight in data is straight in pixels on linear maps only; the offsets come in as is.
        pp = a / s->map[kMapXFactor];
        qq = b / s->map[subplot_map_of(y_axis) + 1];
        rr = c + pp * s->map[kMapXOffset] + qq * s->map[subplot_map_of(y_axis)];
    }
    if (p) *p = pp;
    if (q) *q = qq;
    if (r) *r = rr;
}

void scale_visible_x_range(const Subplot* s, double* min, double* max) {
    visible_range(s, kAxisX, s->inner[0], s->inner[1], min, max);
}

void scale_visible_y_range(const Subplot* s, double* min, double* max) {
    visible_range(s, subplot_y_axis_in_use(s), s->inner[3], s->inner[2], min, max);
}

void scale_project_points_3d(const Subplot* s, const double* xs, const double* ys, const double* zs,
                             int32_t n, double* px, double* py, double* depth) {
    if (s->is_3d) {
        if (xs && ys) project_view(s, xs, ys, zs, n, px, py, depth);
        return;
    }
    if (xs) project_axis(s, kAxisX, xs, n, px);
    if (ys) project_axis(s, y_map_axis(s), ys, n, py);
    if (depth)
        for (int32_t i = 0; i < n; ++i)
            depth[i] = 0;
}

void scale_transform_points_3d(const Subplot* s, const double* xs, const double* ys,
                               const double* zs, int32_t n, double* px, double* py) {
    if (s->is_3d && zs == nullptr) return;
    if (xs) size_axis(s, kAxisX, xs, n, px);
    if (ys) size_axis(s, y_map_axis(s), ys, n, py);
}

}  // namespace mervato
