// The 3-D box of a framed 3-D subplot: its silhouette, the back edges, the grid lines on the back
// faces and the tick marks before the elements; the outline, tick labels and axis titles over
// them (perspective: at once; orthographic: after the sorted output). Labels and titles may use
// the subplot's margins and never cross its edges.
//
// Every point goes through the subplot's projection, which gives NaN for a point behind the
// camera: silhouette corners take a neighbour's projection instead, and a segment with a NaN end
// is left out, so the driver never receives a NaN coordinate from here.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/engine.h"
#include "figure/figure.h"
#include "mv/mv.h"
#include "render/axis_marks.h"
#include "render/decorations.h"
#include "render/tick_selection.h"

namespace mervato {

namespace {

// A walk of tick or label positions never yields more than this many.
constexpr double kMostPositions = 1e6;

bool axis_option(const Subplot* s, int a, uint32_t bit) {
    return (s->plot_options & (bit << (4 * a))) != 0;
}

// The limits of the box and which of each axis's limits lies away from the camera.
struct Box {
    double min[3], max[3], far[3], near[3];
    double xs[7], ys[7];
    double ppu[3];  // device units per data unit along each axis at the far corner; NaN if flat
};

struct Point2 {
    double x, y;
};

Point2 project(const Subplot* s, const double p[3]) {
    Point2 out{};
    scale_project_points_3d(s, &p[0], &p[1], &p[2], 1, &out.x, &out.y, nullptr);
    return out;
}

// The far corner with coordinate a replaced by v.
Point2 project_far(const Subplot* s, const Box& box, int a, double v) {
    double p[3] = {box.far[0], box.far[1], box.far[2]};
    p[a] = v;
    return project(s, p);
}

// Device distance per data unit along axis a, measured over a millionth of the axis from the
// far corner towards the near one. Equal limits give NaN: the axis has no scale on screen.
double pixels_per_unit(const Subplot* s, const Box& box, int a) {
    const double step = 1e-6 * (box.near[a] - box.far[a]);
    if (step == 0 || std::isnan(step)) return kNaN;
    const Point2 p = project_far(s, box, a, box.far[a]);
    const Point2 q = project_far(s, box, a, box.far[a] + step);
    return std::hypot(q.x - p.x, q.y - p.y) / std::fabs(step);
}

Box make_box(const Subplot* s) {
    Box box{};
    box_silhouette_3d(s, box.min, box.max, box.far, box.near, box.xs, box.ys, nullptr);
    for (int a = 0; a < 3; ++a)
        box.ppu[a] = pixels_per_unit(s, box, a);
    return box;
}

// Draws the segment between two data points unless either end projects to NaN.
void segment(const Subplot* s, const double p[3], const double q[3], const PlotStyle* style,
             const GraphicsDriver* driver, void* device) {
    const Point2 a = project(s, p);
    const Point2 b = project(s, q);
    if (std::isnan(a.x) || std::isnan(a.y) || std::isnan(b.x) || std::isnan(b.y)) return;
    const double xs[2] = {a.x, b.x};
    const double ys[2] = {a.y, b.y};
    driver->draw_polyline(xs, ys, 2, style, device);
}

// A point with coordinate a = t, b = vb and c = vc (b = a + 1, c = a + 2, modulo 3).
void place(double p[3], int a, double t, double vb, double vc) {
    p[a] = t;
    p[(a + 1) % 3] = vb;
    p[(a + 2) % 3] = vc;
}

// How many positions start + k step lie below end (bounded), for the walks.
int32_t position_count(double start, double step, double end) {
    const double n = (end - start) / step;
    if (std::isnan(n) || n < 0) return 0;
    return n < kMostPositions ? static_cast<int32_t>(n) + 2 : static_cast<int32_t>(kMostPositions);
}

// The two ticks of axis a at t: one on each back face that contains the axis, pointing from the
// near edge of the face towards its far side.
void draw_ticks_at(const Subplot* s, const Box& box, int a, double t, double length,
                   const PlotStyle* style, const GraphicsDriver* driver, void* device) {
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    const double towards_b = box.far[b] >= box.near[b] ? 1 : -1;
    const double towards_c = box.far[c] >= box.near[c] ? 1 : -1;
    double p[3], q[3];
    place(p, a, t, box.near[b], box.far[c]);
    place(q, a, t, box.near[b] + towards_b * length / box.ppu[b], box.far[c]);
    segment(s, p, q, style, driver, device);
    place(p, a, t, box.far[b], box.near[c]);
    place(q, a, t, box.far[b], box.near[c] + towards_c * length / box.ppu[c]);
    segment(s, p, q, style, driver, device);
}

// Grid lines and ticks of axis a, positioned at the tick values themselves.
void draw_axis_marks(const Subplot* s, const Box& box, int a, const PlotStyle* frame_style,
                     const PlotStyle* grid_style, const GraphicsDriver* driver, void* device) {
    const bool ticks = axis_option(s, a, kAxisTicks);
    const bool grid = axis_option(s, a, kAxisGrid);
    if ((!ticks && !grid) || std::isnan(box.ppu[a])) return;
    const double sf = s->scale_factor[a];
    double minor_start, minor_step, major_start, major_step;
    if (!choose_linear_ticks(box.min[a], box.max[a], box.max[a],
                             axis_min_spacing(s) / box.ppu[a] * sf,
                             6 * s->char_width / box.ppu[a] * sf, &minor_start, &minor_step,
                             &major_start, &major_step, nullptr, nullptr))
        return;
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    const double end = box.max[a] * sf;
    double t;
    if (grid) {
        for (LinearWalk walk(major_start, major_step, end,
                             position_count(major_start, major_step, end));
             walk.next(&t);) {
            double p[3], q[3], far_corner[3];
            place(far_corner, a, t, box.far[b], box.far[c]);
            place(p, a, t, box.near[b], box.far[c]);
            place(q, a, t, box.far[b], box.near[c]);
            segment(s, p, far_corner, grid_style, driver, device);
            segment(s, q, far_corner, grid_style, driver, device);
        }
    }
    if (!ticks) return;
    for (LinearWalk walk(minor_start, minor_step, end,
                         position_count(minor_start, minor_step, end));
         walk.next(&t);)
        draw_ticks_at(s, box, a, t, axis_minor_length(s), frame_style, driver, device);
    for (LinearWalk walk(major_start, major_step, end,
                         position_count(major_start, major_step, end));
         walk.next(&t);)
        draw_ticks_at(s, box, a, t, axis_major_length(s), frame_style, driver, device);
}

// The anchor flags of axis a's labels, from the screen direction of the axis (e) and of the
// outward offset (v) at the first label, and the sign of the line height.
uint32_t label_anchor(const Subplot* s, int a, double first, double step, double b_outward,
                      double vb, double vc) {
    double p0[3], p1[3], p2[3];
    place(p0, a, first, b_outward, vc);
    place(p1, a, first, vb, vc);
    place(p2, a, first + step, vb, vc);
    const Point2 q0 = project(s, p0), q1 = project(s, p1), q2 = project(s, p2);
    const double ex = q2.x - q1.x, ey = q2.y - q1.y;
    const double vx = q0.x - q1.x, vy = q0.y - q1.y;
    const bool k = ex * vy - ey * vx > 0;
    if (std::fabs(ey) > std::fabs(ex)) return k == (ey < 0) ? 1 : 2;
    const int odd = int{k} + int{ex > 0} + int{s->char_height > 0};
    return odd % 2 == 1 ? 4 : 8;
}

// A text's measured width and height; negative when it was not measured.
struct TextSize {
    double width, height;
};

// The subplot's top and bottom edges as the lower and the higher coordinate.
double low_edge(const Subplot* s) {
    return std::fmin(s->outer[2], s->outer[3]);
}
double high_edge(const Subplot* s) {
    return std::fmax(s->outer[2], s->outer[3]);
}

// Draws a text at the projection of p, moved as little as needed to lie within the subplot's
// edges when its size is known (placed as given when it is not).
void draw_at(const Subplot* s, const double p[3], const char* text, int length, uint32_t flags,
             TextSize size, const GraphicsDriver* driver, void* device) {
    const Point2 q = project(s, p);
    if (std::isnan(q.x) || std::isnan(q.y)) return;
    double x = q.x, y = q.y;
    if (size.width >= 0) {
        x = keep_between(x, size.width, flags, s->outer[0], s->outer[1]);
        y += shift_between(text_low(y, size.height, flags, s->char_height), size.height,
                           low_edge(s), high_edge(s));
    }
    driver->draw_text(x, y, text, length, flags, nullptr, device);
}

// The size of a label placed at p, or {-1, -1} when it lies far enough from the subplot's edges
// not to need measuring (or cannot be measured): no one-line text is taller than two lines.
TextSize label_size(const Subplot* s, const double p[3], const char* text, int length,
                    uint32_t flags, const GraphicsDriver* driver, void* device) {
    if (driver->measure_text == nullptr) return {-1, -1};
    const Point2 q = project(s, p);
    const double tallest = 2 * std::fabs(s->char_height);
    const double low = text_low(q.y, tallest, flags, s->char_height);
    if (!text_may_reach(q.x, length, s->char_width, flags, s->outer[0], s->outer[1]) &&
        low >= low_edge(s) && low + tallest <= high_edge(s))
        return {-1, -1};
    TextSize size{0, 0};
    driver->measure_text(text, length, &size.width, &size.height, nullptr, nullptr, device);
    return size;
}

// The numeric labels of axis a along its near edge on the far face, and its title at the maximum.
void draw_axis_labels(const Subplot* s, const Box& box, int a, const GraphicsDriver* driver,
                      void* device) {
    if (!axis_option(s, a, kAxisLabels) || std::isnan(box.ppu[a])) return;
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    const double sf = s->scale_factor[a];
    const double ppu = box.ppu[a];
    const char* title = s->labels[a];
    const int title_length = static_cast<int>(strnlen(title, kSubplotLabelChars));
    double w = title_length * s->char_width;
    double h = std::fabs(s->char_height);
    if (driver->measure_text != nullptr)
        driver->measure_text(title, title_length, &w, &h, nullptr, nullptr, device);

    const Point2 from = project_far(s, box, a, box.far[a]);
    const Point2 to = project_far(s, box, a, box.near[a]);
    const bool upright = std::fabs(to.x - from.x) < std::fabs(to.y - from.y);
    const double reserve = upright ? 1.5 * std::fabs(h) : w;
    const double min_label_step = upright ? 2 * std::fabs(s->char_height) : 6 * s->char_width;
    const double limit = box.max[a] - reserve / ppu * sf;
    double minor_start, minor_step, major_start, major_step, label_start, label_step;
    if (!choose_linear_ticks(box.min[a], box.max[a], limit, axis_min_spacing(s) / ppu * sf,
                             min_label_step / ppu * sf, &minor_start, &minor_step, &major_start,
                             &major_step, &label_start, &label_step))
        return;

    const double offset = box.near[b] <= box.far[b] ? -s->char_width : s->char_width;
    const double outward = box.near[b] + offset / box.ppu[b];
    const uint32_t flags =
        label_anchor(s, a, label_start / sf, label_step / sf, outward, box.near[b], box.far[c]);
    const double end = limit * sf;
    double t, p[3];
    for (LinearWalk walk(label_start, label_step, end,
                         position_count(label_start, label_step, end));
         walk.next(&t);) {
        t = snap_label_to_zero(t, label_step);
        char text[kAxisLabelBuffer];
        const int length = format_axis_label(t, 3, text);
        place(p, a, t / sf, outward, box.far[c]);
        draw_at(s, p, text, length, flags, label_size(s, p, text, length, flags, driver, device),
                driver, device);
    }
    if (title_length == 0) return;
    place(p, a, box.max[a], outward, box.far[c]);
    const TextSize title_size = {driver->measure_text != nullptr ? w : -1, std::fabs(h)};
    draw_at(s, p, title, title_length, flags, title_size, driver, device);
}

}  // namespace

void box_silhouette_3d(const Subplot* subplot, double min[3], double max[3], double far[3],
                       double near[3], double xs[7], double ys[7], double depths[7]) {
    scale_get_data_limits(subplot, &min[0], &max[0], &min[1], &max[1], &min[2], &max[2]);
    const bool perspective = scale_is_perspective(subplot);
    for (int a = 0; a < 3; ++a) {
        // Orthographic cameras keep a direction in their position; perspective ones a point.
        const double reference = perspective ? subplot->camera_target[a] : 0;
        const bool below = subplot->camera_position[a] < reference;
        far[a] = below ? max[a] : min[a];
        near[a] = below ? min[a] : max[a];
    }
    // The hexagon around the box as seen from the camera, closed by a seventh point.
    const double px[7] = {near[0], near[0], far[0], far[0], far[0], near[0], near[0]};
    const double py[7] = {far[1], near[1], near[1], near[1], far[1], far[1], far[1]};
    const double pz[7] = {far[2], far[2], far[2], near[2], near[2], near[2], far[2]};
    double depth[7];
    scale_project_points_3d(subplot, px, py, pz, 7, xs, ys, depth);
    // Corners behind the camera repeat the point before them (the first one the sixth).
    const bool sixth_valid = !std::isnan(xs[5]);
    const double sixth[3] = {xs[5], ys[5], depth[5]};
    for (int i = 0; i < 7; ++i) {
        if (!std::isnan(xs[i])) continue;
        if (i > 0) {
            xs[i] = xs[i - 1];
            ys[i] = ys[i - 1];
            depth[i] = depth[i - 1];
        } else {
            xs[0] = sixth_valid ? sixth[0] : 0;
            ys[0] = sixth_valid ? sixth[1] : 0;
            depth[0] = sixth_valid ? sixth[2] : 0;
        }
    }
    if (depths != nullptr) std::memcpy(depths, depth, sizeof depth);
}

void draw_box_3d(const Subplot* subplot, const PlotStyle* frame_style, const PlotStyle* grid_style,
                 const PlotStyle* box_style, const GraphicsDriver* driver, void* device) {
    if (driver->draw_polyline == nullptr) return;
    const Box box = make_box(subplot);
    driver->draw_polyline(box.xs, box.ys, 7, box_style, device);
    // The three edges that meet at the far corner.
    for (int a = 0; a < 3; ++a) {
        double p[3] = {box.far[0], box.far[1], box.far[2]};
        double q[3] = {box.far[0], box.far[1], box.far[2]};
        p[a] = box.min[a];
        q[a] = box.max[a];
        segment(subplot, p, q, grid_style, driver, device);
    }
    for (int a = 0; a < 3; ++a)
        draw_axis_marks(subplot, box, a, frame_style, grid_style, driver, device);
}

void draw_box_labels_3d(const Subplot* subplot, const PlotStyle* frame_style, const PlotStyle*,
                        const GraphicsDriver* driver, void* device) {
    if (driver->draw_polyline == nullptr) return;
    const Box box = make_box(subplot);
    driver->draw_polyline(box.xs, box.ys, 7, frame_style, device);
    if (driver->draw_text == nullptr) return;
    // The frame's clip gives way to the subplot's while the labels and titles are drawn: beside
    // the box they may need the margins around the frame too.
    const bool reclip = driver->push_clip != nullptr && driver->pop_clip != nullptr;
    const double* o = subplot->outer;
    const double* f = subplot->inner;
    if (reclip) {
        driver->pop_clip(device);
        driver->push_clip(o[0], o[1], o[2], o[3], device);
    }
    for (int a = 0; a < 3; ++a)
        draw_axis_labels(subplot, box, a, driver, device);
    if (reclip) {
        driver->pop_clip(device);
        driver->push_clip(f[0], f[1], f[2], f[3], device);
    }
}

}  // namespace mervato
