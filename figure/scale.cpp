// Initialisation of a subplot, the fit of its limits into the frame, the frame and margins, and
// the operations on limits and locks. Axes in the locked state (or above it, while dragged) keep
// their maps through every fit; the others are refitted from their limits.
#include <cmath>
#include <cstring>

#include "figure/subplot.h"

namespace mervato {

namespace {

constexpr double kEmptyMinimum = 1e30;
constexpr double kEmptyMaximum = -1e30;

// Fits one 2-D axis: the data range fills the pixels a (minimum side) to b less the margin
// fraction q, q/2 on each side; h is the smallest range relative to the limits.
void fit_axis(Subplot* s, int axis, double a, double b, double h, double q) {
    double* map = s->map + subplot_map_of(axis);
    const double min = s->minimum[axis];
    const double max = s->maximum[axis];
    const double m = 1 - q;
    const double k = 1 - q / 2;
    const double start = k * a + q * b / 2;
    double factor;
    double offset;
    if (subplot_axis_is_log(s, axis)) {
        const double low = std::fmax(min, max * h);
        const double top = max <= low ? low * 1.000001 : max;
        factor = m * (b - a) / std::log(top / low);
        offset = start - std::log(low) * factor;
    } else if (max > min) {
        const double high = std::fmax(max, min + h);
        factor = m * (b - a) / (high - min);
        offset = start - min * factor;
        if (factor + 1 == factor) {  // too large or infinite: a range below what doubles resolve
            factor = 1e6;
            offset = 0;
        }
    } else {
        // One value v shows as [v - 1, v + 1]; an empty (or NaN) range as [-1, 1].
        const double c = max == min ? min - 1 : -1;
        factor = m * (b - a) / 2;
        offset = start - c * factor;
    }
    if (factor == 0 || std::isnan(factor)) factor = 1e-30;
    map[0] = offset;
    map[1] = factor;
}

// Gives the map of an axis the factor `factor` while the data at pixel c stays there.
void refactor_about(double* map, double factor, double c) {
    map[0] = c - (factor / map[1]) * (c - map[0]);
    map[1] = factor;
}

void extend(double* min, double* max, double v) {
    if (v < *min) *min = v;
    if (v > *max) *max = v;
}

// Extends the limits of `axis` by the values, counting only points whose filter value lies
// within [low, high] when a filter is given. NaN values (and NaN filter values) take no part.
void extend_axis(Subplot* s, int axis, const double* values, const double* filter, double low,
                 double high, int32_t n) {
    double min = s->minimum[axis];
    double max = s->maximum[axis];
    for (int32_t i = 0; i < n; ++i) {
        const double v = values[i];
        if (std::isnan(v)) continue;
        if (filter != nullptr && !(filter[i] >= low && filter[i] <= high)) continue;
        extend(&min, &max, v);
    }
    s->minimum[axis] = min;
    s->maximum[axis] = max;
    s->axis_state[axis] = kAxisAutomatic;
}

// Stores the pairs with min < max as fixed limits (y on the axis in use); the axes stored get
// their bit in the result (1 x, 2 y, 4 z).
int store_limits(Subplot* s, const double* pairs, int axes) {
    const int targets[3] = {kAxisX, subplot_y_axis_in_use(s), kAxisZ};
    int set = 0;
    for (int i = 0; i < axes; ++i) {
        if (!(pairs[2 * i] < pairs[2 * i + 1])) continue;
        s->minimum[targets[i]] = pairs[2 * i];
        s->maximum[targets[i]] = pairs[2 * i + 1];
        s->axis_state[targets[i]] = kAxisFixed;
        set |= 1 << i;
    }
    return set;
}

void set_locking_limits(Subplot* s, const double* pairs, int axes) {
    const int targets[3] = {kAxisX, subplot_y_axis_in_use(s), kAxisZ};
    const int set = store_limits(s, pairs, axes);
    scale_fit_limits(s, false, 0);
    for (int i = 0; i < axes; ++i)
        if (set & (1 << i)) s->axis_state[targets[i]] = kAxisLocked;
}

void set_reset_limits(Subplot* s, int axis, int zoom_index, double low, double high) {
    s->reset_minimum[axis] = low;
    s->reset_maximum[axis] = high;
    s->narrowest[zoom_index] = 0.05 * (high - low);
    s->widest[zoom_index] = 20 * (high - low);
}

void narrow_limits(Subplot* s, int axis, double low, double high) {
    if (s->minimum[axis] < low) s->minimum[axis] = low;
    if (s->maximum[axis] > high) s->maximum[axis] = high;
}

}  // namespace

void scale_init_2d(Subplot* s, bool reset_options) {
    s->scaled = 0;
    s->options_frozen = 0;
    for (int axis = 0; axis < 4; ++axis) {
        s->axis_state[axis] = kAxisNoData;
        s->minimum[axis] = s->reset_minimum[axis] = kEmptyMinimum;
        s->maximum[axis] = s->reset_maximum[axis] = kEmptyMaximum;
    }
    s->reference_taken[0] = s->reference_taken[1] = 0;
    s->scale_options = 0;
    s->is_3d = 0;
    s->adjustable_options = 0;
    subplot_init_camera(s);
    s->axis_metrics[0] = 10;
    s->axis_metrics[1] = 4;
    s->axis_metrics[2] = 2;
    for (double& f : s->scale_factor)
        f = 1;
    std::memset(s->title, 0, sizeof s->title);
    std::memset(s->labels, 0, sizeof s->labels);
    s->scale_options_set = 0;
    scale_compute(s);
    s->polar = 0;
    s->plot_on_second_y = 0;
    s->transform_on_second_y = 0;
    s->has_second_y = 0;
    if (reset_options) {
        s->plot_options = kPlotOptionsReset;
        s->requested_options = 0;
        s->grid_level_set = 0;
    }
}

void scale_init_3d(Subplot* s) {
    // The frame comes first, so that the camera computed by scale_init_2d fits this frame.
    const double frame[4] = {0, 1000, 0, 1000};
    std::memcpy(s->inner, frame, sizeof frame);
    std::memcpy(s->outer, frame, sizeof frame);
    for (double& m : s->margin)
        m = 0;
    s->frame_stale = 1;
    s->char_width = 12;
    s->char_height = 20;
    scale_init_2d(s, true);
}

void scale_fit_limits(Subplot* s, bool fine_limit, double margin_fraction) {
    const double xmin = s->minimum[kAxisX];
    const double xmax = s->maximum[kAxisX];
    if (std::isnan(xmin) || std::isnan(xmax) || xmax < xmin) {
        // No data: maps that show nothing, and the record stays as scaled as it was.
        for (int i = 0; i < 6; i += 2) {
            s->map[i] = 0;
            s->map[i + 1] = 1e-9;
        }
        return;
    }
    if (s->is_3d && s->axis_state[kAxisZ] < kAxisLocked) {
        scale_compute(s);
        s->scaled = 1;
        return;
    }
    const double h = fine_limit ? 1e-6 : 1e-24;
    const double q = margin_fraction;
    if (s->axis_state[kAxisX] < kAxisLocked) fit_axis(s, kAxisX, s->inner[0], s->inner[1], h, q);
    // y maps run from the frame's y1 at the minimum toward y0.
    if (s->axis_state[kAxisY] < kAxisLocked) fit_axis(s, kAxisY, s->inner[3], s->inner[2], h, q);
    if (s->axis_state[kAxisY2] < kAxisLocked) fit_axis(s, kAxisY2, s->inner[3], s->inner[2], h, q);
    s->scaled = 1;

    if (s->axis_state[kAxisX] >= kAxisLocked || s->axis_state[kAxisY] >= kAxisLocked) return;
    const double cx = (s->inner[0] + s->inner[1]) / 2;
    const double cy = (s->inner[2] + s->inner[3]) / 2;
    double* x = s->map + kMapXOffset;
    double* y = s->map + kMapYOffset;
    if (s->scale_options & kScaleEqual) {
        // The axis with the larger magnitude takes the other's, keeping its own direction.
        if (std::fabs(y[1]) > std::fabs(x[1]))
            refactor_about(y, std::copysign(std::fabs(x[1]), y[1]), cy);
        else if (std::fabs(x[1]) > std::fabs(y[1]))
            refactor_about(x, std::copysign(std::fabs(y[1]), x[1]), cx);
    }
    if (s->scale_options & kScalePixel) {
        refactor_about(x, std::copysign(1.0, x[1]), cx);
        refactor_about(y, std::copysign(1.0, y[1]), cy);
    }
}

void scale_set_frame(Subplot* s, double x0, double x1, double y0, double y1) {
    s->char_height = y0 > y1 ? -std::fabs(s->char_height) : std::fabs(s->char_height);
    double in[4] = {x0, x1, y0, y1};
    if (s->plot_options & kPlotMargin) {
        const double right = s->has_second_y ? s->margin[0] : s->margin[1];
        in[0] = x0 + s->char_width * s->margin[0];
        in[1] = x1 - s->char_width * right;
        in[2] = y0 + s->char_height * s->margin[2];
        in[3] = y1 - s->char_height * s->margin[3];
    }
    const double* old = s->inner;
    double sx = (in[1] - in[0]) / (old[1] - old[0]);
    double sy = (in[3] - in[2]) / (old[3] - old[2]);
    if (s->scale_options & kScaleEqual) {
        // One ratio for both axes, each keeping the direction of its axis.
        const double g = (std::fabs(in[1] - in[0]) + std::fabs(in[3] - in[2])) /
                         (std::fabs(old[1] - old[0]) + std::fabs(old[3] - old[2]));
        sx = std::signbit(sx) ? -g : g;
        sy = std::signbit(sy) ? -g : g;
    }
    const double old_cx = (old[0] + old[1]) / 2, cx = (in[0] + in[1]) / 2;
    const double old_cy = (old[2] + old[3]) / 2, cy = (in[2] + in[3]) / 2;
    // Locked maps keep the data at the old frame centre at the new centre.
    if (s->axis_state[kAxisX] > kAxisFixed)
        s->map[kMapXOffset] = cx - (old_cx - s->map[kMapXOffset]) * sx;
    if (s->axis_state[kAxisY] > kAxisFixed)
        s->map[kMapYOffset] = cy - (old_cy - s->map[kMapYOffset]) * sy;
    if (s->axis_state[kAxisY2] > kAxisFixed)
        s->map[kMapY2Offset] = cy - (old_cy - s->map[kMapY2Offset]) * sy;
    s->map[kMapXFactor] *= sx;
    s->map[kMapYFactor] *= sy;
    s->map[kMapY2Factor] *= sy;
    std::memcpy(s->inner, in, sizeof in);
    const double out[4] = {x0, x1, y0, y1};
    std::memcpy(s->outer, out, sizeof out);
    scale_fit_limits(s, true, 0.04);
}

void scale_set_margins(Subplot* s, double left, double right, double top, double bottom) {
    s->margin[0] = left;
    s->margin[1] = right;
    s->margin[2] = top;
    s->margin[3] = bottom;
    scale_set_frame(s, s->outer[0], s->outer[1], s->outer[2], s->outer[3]);
    s->frame_stale = 0;
}

void scale_set_char_cell(Subplot* s, double width, double height) {
    s->char_width = width;
    s->char_height = s->inner[2] > s->inner[3] ? -std::fabs(height) : std::fabs(height);
}

void scale_margin_extent(const Subplot* s, double* width, double* height) {
    if (width) *width = (s->margin[0] + s->margin[1]) * 2 * s->char_width;
    if (height) *height = std::fabs(s->char_height) * (s->margin[2] + s->margin[3]) * 2;
}

void scale_get_frame(const Subplot* s, double* x0, double* x1, double* y0, double* y1) {
    if (x0) *x0 = s->outer[0];
    if (x1) *x1 = s->outer[1];
    if (y0) *y0 = s->outer[2];
    if (y1) *y1 = s->outer[3];
}

void scale_get_inner_frame(const Subplot* s, double* x0, double* x1, double* y0, double* y1) {
    if (x0) *x0 = s->inner[0];
    if (x1) *x1 = s->inner[1];
    if (y0) *y0 = s->inner[2];
    if (y1) *y1 = s->inner[3];
}

bool scale_y_increases_downward(const Subplot* s) {
    return s->inner[2] <= s->inner[3];
}
void scale_invalidate_frame(Subplot* s) {
    s->frame_stale = 1;
}
bool scale_frame_valid(const Subplot* s) {
    return !s->frame_stale;
}

void scale_frame_shift(const Subplot* from, const Subplot* to, double* x, double* y) {
    if (x) *x += to->inner[0] - from->inner[0];
    if (y) *y += to->inner[2] - from->inner[2];
}

void scale_extend_limits_by_data(Subplot* s, const double* xs, const double* ys, const double* zs,
                                 int32_t n) {
    const int y_axis = subplot_y_axis_in_use(s);
    if (xs && s->axis_state[kAxisX] <= kAxisAutomatic) {
        // Against a fixed y range, only the points shown in it count.
        const bool filter = ys && s->axis_state[y_axis] > kAxisAutomatic;
        extend_axis(s, kAxisX, xs, filter ? ys : nullptr, s->minimum[y_axis], s->maximum[y_axis],
                    n);
    }
    if (ys && s->axis_state[y_axis] <= kAxisAutomatic) {
        const bool filter = xs && s->axis_state[kAxisX] > kAxisAutomatic;
        extend_axis(s, y_axis, ys, filter ? xs : nullptr, s->minimum[kAxisX], s->maximum[kAxisX],
                    n);
    }
    if (s->axis_state[kAxisZ] <= kAxisAutomatic) {
        if (zs) {
            extend_axis(s, kAxisZ, zs, nullptr, 0, 0, n);
        } else {
            extend(&s->minimum[kAxisZ], &s->maximum[kAxisZ], 0);
            s->axis_state[kAxisZ] = kAxisAutomatic;
        }
    }
    scale_fit_limits(s, true, 0.04);
}

void scale_force_origin(Subplot* s, bool x, bool y, bool z) {
    const int axes[3] = {kAxisX, subplot_y_axis_in_use(s), kAxisZ};
    const bool flags[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        const int axis = axes[i];
        if (!flags[i] || s->axis_state[axis] > kAxisAutomatic) continue;
        extend(&s->minimum[axis], &s->maximum[axis], subplot_axis_is_log(s, axis) ? 1.0 : 0.0);
        s->axis_state[axis] = kAxisAutomatic;
    }
    scale_fit_limits(s, true, 0.04);
}

void scale_set_unlocked_limits(Subplot* s, double xmin, double xmax, double ymin, double ymax,
                               double zmin, double zmax) {
    const int axes[3] = {kAxisX, subplot_y_axis_in_use(s), kAxisZ};
    const double pairs[6] = {xmin, xmax, ymin, ymax, zmin, zmax};
    int set = 0;
    for (int i = 0; i < 3; ++i) {
        const int axis = axes[i];
        if (s->axis_state[axis] >= kAxisLocked || !(pairs[2 * i] < pairs[2 * i + 1])) continue;
        s->minimum[axis] = pairs[2 * i];
        s->maximum[axis] = pairs[2 * i + 1];
        s->axis_state[axis] = kAxisFixed;
        if (i < 2) s->reference_taken[i] = 0;
        set |= 1 << i;
    }
    // The axes not set are held through the fit and get their states back after it.
    int32_t states[4];
    std::memcpy(states, s->axis_state, sizeof states);
    for (int i = 0; i < 3; ++i)
        if (!(set & (1 << i))) s->axis_state[axes[i]] = kAxisLocked;
    scale_fit_limits(s, true, 0.04);
    std::memcpy(s->axis_state, states, sizeof states);
}

void scale_set_limits(Subplot* s, double xmin, double xmax, double ymin, double ymax) {
    const double pairs[4] = {xmin, xmax, ymin, ymax};
    set_locking_limits(s, pairs, 2);
}

void scale_set_limits_xyz(Subplot* s, double xmin, double xmax, double ymin, double ymax,
                          double zmin, double zmax) {
    const double pairs[6] = {xmin, xmax, ymin, ymax, zmin, zmax};
    set_locking_limits(s, pairs, 3);
}

void scale_reset_auto_limits(Subplot* s, bool clear_second_y) {
    for (int axis = 0; axis < 4; ++axis) {
        if (s->axis_state[axis] >= kAxisLocked) continue;
        s->minimum[axis] = s->reset_minimum[axis];
        s->maximum[axis] = s->reset_maximum[axis];
        s->axis_state[axis] = kAxisAutomatic;
    }
    if (clear_second_y) {
        s->plot_on_second_y = 0;
        s->transform_on_second_y = 0;
        s->has_second_y = 0;
    }
}

void scale_lock_all_axes(Subplot* s) {
    if (!s->scaled) return;
    for (int32_t& state : s->axis_state)
        state = kAxisLocked;
}

void scale_release_locked_axes(Subplot* s) {
    for (int32_t& state : s->axis_state)
        if (state == kAxisLocked) state = kAxisFixed;
    s->camera_flags |= kCameraAutoZoom;
}

bool scale_is_locked_xy(const Subplot* s) {
    return s->axis_state[kAxisX] == kAxisLocked && s->axis_state[kAxisY] == kAxisLocked;
}

bool scale_is_x_locked(const Subplot* s) {
    return s->axis_state[kAxisX] == kAxisLocked;
}

void scale_mark_axes_dragging(Subplot* s, bool on) {
    for (int32_t& state : s->axis_state)
        state = on ? state | kAxisDragging : state & ~kAxisDragging;
}

void scale_get_data_limits(const Subplot* s, double* xmin, double* xmax, double* ymin, double* ymax,
                           double* zmin, double* zmax) {
    double* outs[6] = {xmin, xmax, ymin, ymax, zmin, zmax};
    for (int i = 0; i < 6; ++i)
        if (outs[i]) *outs[i] = i % 2 == 0 ? s->minimum[i / 2] : s->maximum[i / 2];
}

void scale_set_reset_limits_x(Subplot* s, double reset_min, double reset_max) {
    set_reset_limits(s, kAxisX, 0, reset_min, reset_max);
}

void scale_set_reset_limits_y(Subplot* s, double reset_min, double reset_max) {
    set_reset_limits(s, subplot_y_axis_in_use(s), 1, reset_min, reset_max);
}

void scale_narrow_limits_x(Subplot* s, double low, double high) {
    narrow_limits(s, kAxisX, low, high);
}

void scale_narrow_limits_y(Subplot* s, double low, double high) {
    narrow_limits(s, subplot_y_axis_in_use(s), low, high);
}

}  // namespace mervato
