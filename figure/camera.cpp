// The 3-D camera of a subplot: the automatic data aspect, target, position and up vector, the
// view matrix and projection scale that scale_compute derives from them, and the camera
// operations, each of which ends by recomputing. Position, target and up are in scaled data
// units (data times the inverse data aspect).
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "figure/subplot.h"

namespace mervato {

namespace {

constexpr double kParallel = 2.22e-15;  // below this a cross product or axis counts as zero

struct Vec {
    double x, y, z;
};

Vec load(const double* v) {
    return {v[0], v[1], v[2]};
}
void store(double* dest, Vec v) {
    dest[0] = v.x;
    dest[1] = v.y;
    dest[2] = v.z;
}
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(double k, Vec a) {
    return {k * a.x, k * a.y, k * a.z};
}
double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(Vec a) {
    return std::sqrt(dot(a, a));
}
Vec normalised(Vec a) {
    return (1 / length(a)) * a;
}

// Rotates v by alpha radians about the axis a, counter-clockwise seen from the tip of a: in the
// right-handed basis (u, w, a) with u perpendicular to a, turn the (u, w) components.
Vec rotate(Vec a, double alpha, Vec v) {
    a = length(a) < kParallel ? Vec{0, 0, 1} : normalised(a);
    const Vec u =
        normalised(std::fabs(a.x) < std::fabs(a.y) ? Vec{0, -a.z, a.y} : Vec{a.z, 0, -a.x});
    const Vec w = cross(a, u);
    const double cu = dot(u, v), cw = dot(w, v), ca = dot(a, v);
    const double c = std::cos(alpha), s = std::sin(alpha);
    return (c * cu - s * cw) * u + (s * cu + c * cw) * w + ca * a;
}

Vec row(const Subplot* s, int r) {
    return load(s->view + 4 * r);
}

bool has_data(const Subplot* s, int axis) {
    return s->axis_state[axis] > kAxisNoData;
}

// Frame size less the margins that the frame option reserves.
void frame_size(const Subplot* s, double* w, double* h) {
    *w = s->inner[1] - s->inner[0];
    *h = std::fabs(s->inner[2] - s->inner[3]);
    if (s->plot_options & kPlotFrame) {
        *w -= 2 * s->margin[0] * s->char_width;
        *h -= 2 * s->margin[3] * std::fabs(s->char_height);
    }
}

void compute_aspect(Subplot* s) {
    double range[3];
    double r0 = 0;
    for (int i = 0; i < 3; ++i) {
        range[i] = has_data(s, i) ? s->maximum[i] - s->minimum[i] : 0;
        if (i == 0 || range[i] < r0) r0 = range[i];
    }
    const bool snap = r0 > 0 && !(s->scale_options & kScaleEqual);
    for (int i = 0; i < 3; ++i)
        s->aspect[i] = snap && has_data(s, i) ? scale_snap_ratio(range[i] / r0) : 1;
}

// Scales both factors so that the farthest projected corner of the data box touches the frame
// in x or y. Corners that do not project (behind a perspective camera) are skipped. The corners
// go through the same arithmetic as scale_project_points_3d, written out for the eight of them
// because the 3-D drag modes recompute the camera on every mouse move.
void fit_box(Subplot* s, double w, double h) {
    const double* m = s->view;
    const double xf = s->map[kMapXFactor], yf = s->map[kMapYFactor];
    const bool perspective = !s->orthographic;
    double dx = 0, dy = 0;
    for (int c = 0; c < 8; ++c) {
        const double x = (c & 1 ? s->maximum[kAxisX] : s->minimum[kAxisX]) * s->inverse_aspect[0];
        const double y = (c & 2 ? s->maximum[kAxisY] : s->minimum[kAxisY]) * s->inverse_aspect[1];
        const double z = (c & 4 ? s->maximum[kAxisZ] : s->minimum[kAxisZ]) * s->inverse_aspect[2];
        const double depth = m[8] * x + m[9] * y + m[10] * z + m[11];
        if (perspective && !(depth < 0)) continue;  // at or behind the camera
        const double k = 1 / (perspective ? depth : m[11]);
        const double ex = std::fabs((m[0] * x + m[1] * y + m[2] * z + m[3]) * xf * k);
        const double ey = std::fabs((m[4] * x + m[5] * y + m[6] * z + m[7]) * yf * k);
        if (ex > dx) dx = ex;
        if (ey > dy) dy = ey;
    }
    double ratio = std::numeric_limits<double>::infinity();
    if (dx > 0) ratio = (w / 2) / dx;
    if (dy > 0 && (h / 2) / dy < ratio) ratio = (h / 2) / dy;
    if (std::isinf(ratio)) return;  // nothing projected away from the centre
    s->map[kMapXFactor] *= ratio;
    s->map[kMapYFactor] *= ratio;
}

void set_flag(Subplot* s, uint32_t flag, bool on) {
    s->camera_flags = on ? s->camera_flags | flag : s->camera_flags & ~flag;
}

void recompute_after(Subplot* s, uint32_t cleared_flag) {
    s->camera_flags &= ~cleared_flag;
    scale_compute(s);
}

}  // namespace

void subplot_init_camera(Subplot* s) {
    s->camera_flags = kCameraFlagsReset;
    store(s->camera_position, {-3, -2, 1});
    store(s->camera_target, {0, 0, 0});
    store(s->camera_up, {0, 0, 1});
    s->orthographic = 1;
    s->view_zoom = 1;
    s->auto_aspect = 1;
    store(s->aspect, {1, 1, 1});
}

double scale_snap_ratio(double x) {
    if (x >= 5) return std::floor(x + 0.5);
    static constexpr double kRatios[] = {1, 1.2,  1.25, 4.0 / 3, 1.5, 5.0 / 3, 1.75,
                                         2, 2.25, 2.5,  3,       3.5, 4,       4.5};
    for (double r : kRatios)
        if (std::fabs(x - r) <= 0.05) return r;
    return x;
}

void scale_compute(Subplot* s) {
    double w, h;
    frame_size(s, &w, &h);
    if (s->auto_aspect) compute_aspect(s);
    double r2 = 0;
    for (int i = 0; i < 3; ++i) {
        s->inverse_aspect[i] = 1 / s->aspect[i];
        if (!has_data(s, i)) continue;
        const double side = (s->maximum[i] - s->minimum[i]) * s->inverse_aspect[i];
        r2 += side * side;
    }
    const double r = r2 > 0 ? std::sqrt(r2) : 1;  // the diagonal of the scaled data box
    const bool ortho = s->orthographic != 0;
    if (s->camera_flags & kCameraAutoTarget) {
        for (int i = 0; i < 3; ++i)
            s->camera_target[i] =
                has_data(s, i) ? (s->minimum[i] + s->maximum[i]) / 2 * s->inverse_aspect[i] : 0;
    }
    const Vec target = load(s->camera_target);
    if (s->camera_flags & kCameraAutoPosition)
        store(s->camera_position, ortho ? Vec{-3, -2, 1} : target + r * Vec{-7.8, -5.2, 2.6});
    if (s->camera_flags & kCameraAutoUp) store(s->camera_up, {0, 0, 1});
    const Vec position = load(s->camera_position);
    const Vec up = load(s->camera_up);

    const Vec d = normalised(ortho ? position : position - target);
    Vec rr = cross(up, d);
    if (length(rr) < kParallel) {
        // The up vector lies along the view: take a right vector in the plane it leaves free.
        rr = std::fabs(up.x) + std::fabs(up.y) >= std::fabs(up.z) ? Vec{-d.y, d.x, 0}
                                                                  : Vec{d.z, 0, -d.x};
    }
    rr = normalised(rr);
    const Vec u = cross(d, rr);
    const Vec eye = ortho ? target : position;
    const Vec rows[3] = {rr, u, d};
    for (int i = 0; i < 3; ++i) {
        store(s->view + 4 * i, rows[i]);
        s->view[4 * i + 3] = -dot(rows[i], eye);
    }
    if (ortho) s->view[11] = -1;
    s->view[12] = s->view[13] = s->view[14] = 0;
    s->view[15] = 1;

    s->map[kMapXOffset] = (s->inner[0] + s->inner[1]) / 2;
    s->map[kMapYOffset] = (s->inner[2] + s->inner[3]) / 2;
    if (s->camera_flags & kCameraAutoZoom) s->view_zoom = 1;
    const double m = std::fmin(w, h);
    double factor = m * s->view_zoom / r;
    if (!ortho) factor *= length(position - target);
    s->map[kMapXFactor] = factor;
    s->map[kMapYFactor] = s->inner[2] >= s->inner[3] ? factor : -factor;
    if (s->camera_flags & kCameraFit) fit_box(s, w, h);
}

void subplot_get_camera_flags(const Subplot* s, bool* target_auto, bool* position_auto,
                              bool* up_auto, bool* perspective) {
    if (target_auto) *target_auto = s->camera_flags & kCameraAutoTarget;
    if (position_auto) *position_auto = s->camera_flags & kCameraAutoPosition;
    if (up_auto) *up_auto = s->camera_flags & kCameraAutoUp;
    if (perspective) *perspective = !s->orthographic;
}

void subplot_set_camtarget_auto_flag(Subplot* s, bool on) {
    set_flag(s, kCameraAutoTarget, on);
}
void subplot_set_campos_auto_flag(Subplot* s, bool on) {
    set_flag(s, kCameraAutoPosition, on);
}
void subplot_set_camup_auto_flag(Subplot* s, bool on) {
    set_flag(s, kCameraAutoUp, on);
}

bool scale_is_perspective(const Subplot* s) {
    return !s->orthographic;
}

void camera_set_orthographic(Subplot* s, bool on) {
    if ((s->orthographic != 0) == on) return;
    // The automatic parts are brought up to date in the projection being left.
    if (on) scale_compute(s);
    s->orthographic = on;
    scale_compute(s);
}

uint8_t camera_set_projection(Subplot* s, bool perspective) {
    camera_set_orthographic(s, !perspective);
    return s->orthographic;
}

void camera_dolly(Subplot* s, const double v[3], bool position_only) {
    const Vec shift = load(v);
    if (!position_only) {
        store(s->camera_target, load(s->camera_target) + shift);
        s->camera_flags &= ~kCameraAutoTarget;
    }
    if (!s->orthographic) {
        store(s->camera_position, load(s->camera_position) + shift);
        s->camera_flags &= ~kCameraAutoPosition;
    }
    scale_compute(s);
}

void camera_translate(Subplot* s, double a, double b, double c, bool position_only) {
    const double d = s->orthographic ? 1 : camera_distance(s);
    const Vec v = (d / s->map[kMapXFactor]) * (a * row(s, 0) + b * row(s, 1) + c * row(s, 2));
    const double shift[3] = {v.x, v.y, v.z};
    camera_dolly(s, shift, position_only);
}

void camera_pan(Subplot* s, double alpha, double beta) {
    scale_compute(s);
    const Vec position = load(s->camera_position);
    const Vec right = row(s, 0);
    Vec target = load(s->camera_target);
    if (alpha != 0) target = position + rotate(load(s->camera_up), alpha, target - position);
    if (beta != 0) target = position + rotate(right, beta, target - position);
    store(s->camera_target, target);
    recompute_after(s, kCameraAutoTarget);
}

void camera_orbit(Subplot* s, double alpha, double beta) {
    scale_compute(s);
    s->camera_flags &= ~kCameraAutoPosition;
    for (int step = 0; step < 2; ++step) {
        const double angle = step == 0 ? alpha : beta;
        if (angle == 0) continue;
        // The second turn is about the right vector of the view the first one left.
        const Vec axis = step == 0 ? load(s->camera_up) : row(s, 0);
        const Vec position = load(s->camera_position);
        const Vec target = load(s->camera_target);
        store(s->camera_position, s->orthographic
                                      ? rotate(axis, angle, position)
                                      : target - rotate(axis, angle, target - position));
        scale_compute(s);
    }
}

void camera_roll(Subplot* s, double alpha) {
    if (alpha != 0) {
        scale_compute(s);
        const Vec axis = load(s->camera_target) - load(s->camera_position);
        store(s->camera_up, rotate(axis, alpha, load(s->camera_up)));
    }
    recompute_after(s, kCameraAutoUp);
}

void camera_zoom(Subplot* s, double f) {
    scale_compute(s);
    s->camera_flags &= ~kCameraAutoZoom;
    s->view_zoom *= f;
    scale_compute(s);
}

double camera_distance(const Subplot* s) {
    if (!s->is_3d || s->orthographic) return std::numeric_limits<double>::infinity();
    return length(load(s->camera_position) - load(s->camera_target));
}

double camera_get_view_angle(const Subplot* s) {
    if (!s->is_3d || s->orthographic) return 0;
    const double w = s->inner[1] - s->inner[0] - 2 * s->margin[0] * s->char_width;
    const double h =
        std::fabs(s->inner[2] - s->inner[3]) - 2 * s->margin[3] * std::fabs(s->char_height);
    const double t = std::fmin(w, h) * 0.5 / s->map[kMapXFactor];
    return t >= 0 ? 2 * std::atan(t) * (180 / std::numbers::pi) : 0;
}

void camera_set_view_angle(Subplot* s, double degrees) {
    if (!(degrees > std::sqrt(std::ldexp(1.0, -52)))) {
        camera_set_orthographic(s, true);
        return;
    }
    camera_set_orthographic(s, false);
    const double now = camera_get_view_angle(s) * (std::numbers::pi / 180);
    camera_zoom(s, std::tan(now / 2) / std::tan(degrees * (std::numbers::pi / 180) / 2));
}

void camera_set_position(Subplot* s, double x, double y, double z) {
    store(s->camera_position, {x, y, z});
    recompute_after(s, kCameraAutoPosition);
}

void camera_set_target(Subplot* s, double x, double y, double z) {
    store(s->camera_target, {x, y, z});
    recompute_after(s, kCameraAutoTarget);
}

void camera_set_up(Subplot* s, double x, double y, double z) {
    store(s->camera_up, {x, y, z});
    recompute_after(s, kCameraAutoUp);
}

}  // namespace mervato
