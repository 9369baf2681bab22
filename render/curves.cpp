// Curves, straight lines, circles, bars and polyline lists, and the hand-over of the grid, gain
// map and legend elements to their drawing. Projected coordinates live in the run's scratch
// area; an element whose points do not fit there is skipped. Curves are cut into runs of usable
// (finite) points, and 2-D points are pulled inside the run's far limit so that the device can
// rasterise them.
#include <cmath>
#include <limits>

#include "render/decorations.h"
#include "render/surfaces_3d.h"
#include "render/element_procedures.h"
#include "render/legend.h"

namespace mervato {

namespace {

constexpr uint32_t kPlotGrid = 0x2000;
constexpr uint32_t kPlotFullGrid = 0x4000;

// The y axis that the subplot's conversions use at this point of the run.
bool y_axis_is_log(const Subplot* s) {
    return subplot_axis_is_log(s, s->transform_on_second_y ? kAxisY2 : kAxisY);
}

bool is_usable(double x, double y) {
    return std::isfinite(x) && std::isfinite(y);
}

// Pulls a 2-D pixel point inside the far limit L, keeping its direction from the origin when
// both coordinates exceed it.
void clamp_to_far_limit(double limit, double* x, double* y) {
    const double ax = std::fabs(*x), ay = std::fabs(*y);
    if (ax <= limit && ay > limit) {
        *y = std::copysign(limit, *y);
    } else if (ax > limit && ay <= limit) {
        *x = std::copysign(limit, *x);
    } else if (ax > limit && ay > limit) {
        const double k = limit / (ax + ay);
        *x *= k;
        *y *= k;
    }
}

// The next run of usable points from *start on, as [*start, *end); false when none is left.
// The run's points are pulled inside the far limit as they are found (the largest double as the
// limit keeps them), so that one pass over the points does both; a point within the limit on
// both axes is usable, and only the others need a closer look.
bool next_run(double* px, double* py, int32_t n, double limit, int32_t* start, int32_t* end) {
    int32_t i = *start;
    while (i < n && !is_usable(px[i], py[i]))
        ++i;
    if (i >= n) return false;
    int32_t j = i;
    for (; j < n; ++j) {
        if (std::fabs(px[j]) <= limit && std::fabs(py[j]) <= limit) continue;
        if (!is_usable(px[j], py[j])) break;
        clamp_to_far_limit(limit, &px[j], &py[j]);
    }
    *start = i;
    *end = j;
    return true;
}

// Whether a 2-D drawing may go on: a run that draws, a driver with draw_polyline.
bool draws_polylines(const RenderRunState& run) {
    return !run.layout_only && run.driver != nullptr && run.driver->draw_polyline != nullptr;
}

// The curve's runs of usable points in a 2-D subplot: stems, then the run's polyline
// and markers. The stem style is taken from the loaded style before any run, so that every
// run's stems keep the element's line.
void draw_curve_runs_2d(RenderRunState& run, double* px, double* py, int32_t n) {
    const Subplot* s = run.subplot;
    const GraphicsDriver& d = *run.driver;
    const bool stems = (run.style.flags & kStyleStems) != 0;
    PlotStyle stem_style = run.style;
    stem_style.marker = 0;
    double base_x = 0, base_y = 0;
    if (stems) {
        const double bx = subplot_axis_is_log(s, kAxisX) ? 1 : 0;
        const double by = y_axis_is_log(s) ? 1 : 0;
        scale_project_points_3d(s, &bx, &by, nullptr, 1, &base_x, &base_y, nullptr);
    }
    for (int32_t i = 0, end = 0; next_run(px, py, n, run.far_limit, &i, &end); i = end) {
        if (stems) {
            for (int32_t k = i; k < end; ++k) {
                const double sx[2] = {s->polar ? base_x : px[k], px[k]};
                const double sy[2] = {base_y, py[k]};
                d.draw_polyline(sx, sy, 2, &stem_style, run.device);
            }
            run.style.line_kind = 0;
        }
        render_markers(px + i, py + i, end - i, run.style, d, run.device);
    }
    if (n < 2) return;
    if ((run.style.flags & kStyleArrowStart) != 0 && is_usable(px[0], py[0]) &&
        is_usable(px[1], py[1])) {
        render_arrow_head(px[0], py[0], px[1], py[1], run.style, d, run.device);
    }
    if ((run.style.flags & kStyleArrowEnd) != 0 && is_usable(px[n - 1], py[n - 1]) &&
        is_usable(px[n - 2], py[n - 2])) {
        render_arrow_head(px[n - 1], py[n - 1], px[n - 2], py[n - 2], run.style, d, run.device);
    }
}

// The curve's runs of usable points in a 3-D subplot, into the depth sorter: stems from the
// z = 0 plane below each point, then the run itself.
void add_curve_runs_3d(RenderRunState& run, const ElementView& e, const double* xs,
                       const double* ys, double* px, double* py, const double* pz, int32_t n) {
    if (run.sorter == nullptr) return;
    const int32_t element = e.position();
    const int32_t material = run.material_element;
    const bool stems = (run.style.flags & kStyleStems) != 0;
    PlotStyle stem_style = run.style;
    stem_style.line_kind = '_';
    constexpr double kNoLimit = std::numeric_limits<double>::max();
    for (int32_t i = 0, end = 0; next_run(px, py, n, kNoLimit, &i, &end); i = end) {
        if (stems) {
            for (int32_t k = i; k < end; ++k) {
                const double zero = 0;
                double sx[2], sy[2], sz[2];
                scale_project_points_3d(run.subplot, xs + k, ys + k, &zero, 1, sx, sy, sz);
                sx[1] = px[k];
                sy[1] = py[k];
                sz[1] = pz[k];
                sorter_add_polyline(element, sx, sy, sz, 2, &stem_style, material, run.sorter);
            }
        }
        sorter_add_polyline(element, px + i, py + i, pz + i, end - i, &run.style, material,
                            run.sorter);
    }
}

// The five corners of bar i, projected; false when the bar cannot be drawn.
bool project_bar(const Subplot* s, bool horizontal, double p, double h, double v, double b,
                 double* px, double* py) {
    const double across[5] = {p - h, p + h, p + h, p - h, p - h};
    const double along[5] = {b, b, v, v, b};
    if (horizontal) {
        scale_project_points_3d(s, along, across, nullptr, 5, px, py, nullptr);
    } else {
        scale_project_points_3d(s, across, along, nullptr, 5, px, py, nullptr);
    }
    return !std::isnan(px[0]) && !std::isnan(py[0]) && !std::isnan(px[2]) && !std::isnan(py[2]);
}

// A coordinate outside [low, high] moves to one frame size beyond the nearer side, so that the
// bar's outline stays off-screen.
double pull_beyond_frame(double v, double low, double high) {
    if (v < low) return 2 * low - high;
    if (v > high) return 2 * high - low;
    return v;
}

}  // namespace

void draw_curve_element(RenderRunState& run, const ElementView& e) {
    if (!draws_polylines(run)) return;
    const bool with_z = e.kind() == kElementCurve3D;
    int32_t n = 0;
    if (!e.load_style(false, nullptr, &run.style) ||
        !e.count(CurveWords::kCount, with_z ? 3 : 2, 0, &n)) {
        return;
    }
    if (n == 0) return;
    if (int64_t{3} * n > run.scratch_capacity) {
        want_scratch(run, int64_t{3} * n);
        return;
    }
    const double* xs = e.array(CurveWords::kValues, n, 0);
    const double* ys = e.array(CurveWords::kValues, n, 1);
    const double* zs = with_z ? e.array(CurveWords::kValues, n, 2) : nullptr;
    double* px = run.scratch;
    double* py = px + n;
    double* pz = py + n;
    if (scale_is_3d(run.subplot)) {
        scale_project_points_3d(run.subplot, xs, ys, zs, n, px, py, pz);
        add_curve_runs_3d(run, e, xs, ys, px, py, pz, n);
    } else {
        scale_project_points_3d(run.subplot, xs, ys, nullptr, n, px, py, nullptr);
        draw_curve_runs_2d(run, px, py, n);
    }
}

void draw_line_element(RenderRunState& run, const ElementView& e) {
    if (!draws_polylines(run) || !e.load_style(true, nullptr, &run.style) ||
        !e.has(LineWords::kA, 3)) {
        return;
    }
    const Subplot* s = run.subplot;
    const double a = e.word(LineWords::kA), b = e.word(LineWords::kB), c = e.word(LineWords::kC);
    double x[2], y[2];
    const bool along_x = std::fabs(b) > std::fabs(a);
    if (along_x) {
        scale_visible_x_range(s, &x[0], &x[1]);
        y[0] = (c - a * x[0]) / b;
        y[1] = (c - a * x[1]) / b;
    } else {
        scale_visible_y_range(s, &y[0], &y[1]);
        x[0] = (c - b * y[0]) / a;
        x[1] = (c - b * y[1]) / a;
    }
    if (subplot_axis_is_log(s, kAxisX) && !(x[0] > 0 && x[1] > 0)) return;
    if (y_axis_is_log(s) && !(y[0] > 0 && y[1] > 0)) return;
    double px[4], py[4];
    scale_project_points_3d(s, x, y, nullptr, 2, px, py, nullptr);
    int n = 2;
    if ((run.style.flags & kStyleFilled) != 0) {
        // Close the half-plane along the frame side that it faces.
        if (along_x) {
            const double edge = b > 0 ? s->inner[3] : s->inner[2];
            px[2] = px[1], py[2] = edge, px[3] = px[0], py[3] = edge;
        } else {
            const double edge = a > 0 ? s->inner[0] : s->inner[1];
            px[2] = edge, py[2] = py[1], px[3] = edge, py[3] = py[0];
        }
        n = 4;
    }
    run.driver->draw_polyline(px, py, n, &run.style, run.device);
}

void draw_circle_element(RenderRunState& run, const ElementView& e) {
    const Subplot* s = run.subplot;
    if (run.layout_only || run.driver == nullptr || run.driver->draw_marker == nullptr) return;
    if (scale_is_3d(s) || subplot_axis_is_log(s, kAxisX) || y_axis_is_log(s)) return;
    if (!e.load_style(true, nullptr, &run.style)) return;
    // Circles: n, then centres and one radius each; ellipses: n in the style's line width, then
    // centres and the two radii where circles keep theirs.
    const bool ellipses = e.kind() == kElementEllipses;
    constexpr int64_t kEllipseGap = EllipsesWords::kValues - EllipsesWords::kCount - 1;
    int32_t n = 0;
    if (ellipses ? !e.count(EllipsesWords::kCount, 4, kEllipseGap, &n)
                 : !e.count(CirclesWords::kCount, 3, 0, &n)) {
        return;
    }
    if (n == 0) return;
    if (int64_t{4} * n > run.scratch_capacity) {
        want_scratch(run, int64_t{4} * n);
        return;
    }
    static_assert(EllipsesWords::kValues == CirclesWords::kValues);
    const double* cx = e.array(CirclesWords::kValues, n, 0);
    const double* cy = e.array(CirclesWords::kValues, n, 1);
    const double* rx = e.array(CirclesWords::kValues, n, 2);
    const double* ry = ellipses ? e.array(CirclesWords::kValues, n, 3) : rx;
    double* px = run.scratch;
    double* py = px + n;
    double* prx = py + n;
    double* pry = prx + n;
    scale_project_points_3d(s, cx, cy, nullptr, n, px, py, nullptr);
    scale_transform_points_3d(s, rx, ry, nullptr, n, prx, pry);
    for (int32_t i = 0; i < n; ++i) {
        run.driver->draw_marker(px[i], py[i], std::fabs(prx[i]), std::fabs(pry[i]), &run.style,
                                run.device);
    }
}

void draw_bar_element(RenderRunState& run, const ElementView& e) {
    const Subplot* s = run.subplot;
    if (!draws_polylines(run) || scale_is_3d(s) || !e.load_style(true, nullptr, &run.style)) {
        return;
    }
    const int32_t flags = e.int_word(BarsWords::kFlags);
    const bool horizontal = (flags & BarsWords::kHorizontal) != 0;
    const bool with_bases = (flags & BarsWords::kBased) != 0;
    const double h = e.word(BarsWords::kWidth) * 0.5;
    int32_t n = 0;
    if (!e.count(BarsWords::kCount, with_bases ? 3 : 2, 0, &n) || n == 0) return;
    const double* positions = e.array(BarsWords::kValues, n, 0);
    const double* ends = e.array(BarsWords::kValues, n, 1);
    const double* bases = with_bases ? e.array(BarsWords::kValues, n, 2) : nullptr;
    const double left = std::fmin(s->inner[0], s->inner[1]);
    const double right = std::fmax(s->inner[0], s->inner[1]);
    const double top = std::fmin(s->inner[2], s->inner[3]);
    const double bottom = std::fmax(s->inner[2], s->inner[3]);
    for (int32_t i = 0; i < n; ++i) {
        double px[5], py[5];
        if (!project_bar(s, horizontal, positions[i], h, ends[i], bases ? bases[i] : 0, px, py)) {
            continue;
        }
        for (int k = 0; k < 5; ++k) {
            px[k] = pull_beyond_frame(px[k], left, right);
            py[k] = pull_beyond_frame(py[k], top, bottom);
        }
        render_markers(px, py, 5, run.style, *run.driver, run.device);
    }
}

void draw_polyline_list_element(RenderRunState& run, const ElementView& e) {
    if (!draws_polylines(run) || scale_is_3d(run.subplot)) return;
    if (!e.load_style(true, nullptr, &run.style)) return;
    // The groups [m, m x, m y] must all lie inside the element before any is drawn; a negative
    // count or the element's end closes the list.
    int64_t k = PolylineListWords::kFirstGroup;
    while (e.has(k) && !(e.word(k) < 0)) {
        int32_t m = 0;
        if (!e.count(k, 2, 0, &m)) return;
        k += 1 + 2 * int64_t{m};
    }
    k = PolylineListWords::kFirstGroup;
    while (e.has(k) && !(e.word(k) < 0)) {
        int32_t m = 0;
        e.count(k, 2, 0, &m);
        if (int64_t{2} * m > run.scratch_capacity) {
            want_scratch(run, int64_t{2} * m);
            return;
        }
        double* px = run.scratch;
        double* py = px + m;
        if (m > 0) {
            scale_project_points_3d(run.subplot, e.array(k + 1, m, 0), e.array(k + 1, m, 1),
                                    nullptr, m, px, py, nullptr);
            run.driver->draw_polyline(px, py, m, &run.style, run.device);
        }
        k += 1 + 2 * int64_t{m};
    }
}

void draw_gain_map_element(RenderRunState& run, const ElementView& e) {
    if (run.layout_only || run.driver == nullptr || scale_is_3d(run.subplot)) return;
    // [n][n + 1 coefficients][n x n weights][m][m squared levels][3m colour bytes]
    int32_t n = 0, m = 0;
    if (!e.count(GainMapWords::kDegree, 0, 0, &n) || n < 1 || n > e.words()) return;
    const int64_t weights = GainMapWords::kCoefficients + int64_t{n} + 1;
    const int64_t levels_at = weights + int64_t{n} * n;
    if (!e.has(GainMapWords::kCoefficients, int64_t{n} + 1 + int64_t{n} * n) ||
        !e.count(levels_at, 1, 0, &m)) {
        return;
    }
    const int64_t colours_at = levels_at + 1 + m;
    if (!e.has(colours_at, (3 * int64_t{m} + 7) / 8)) return;
    const uint8_t* colours = reinterpret_cast<const uint8_t*>(e.list() + e.position() + colours_at);
    draw_root_region_image(e.data(GainMapWords::kCoefficients, n + 1),
                           e.data(weights, int64_t{n} * n), n, m, e.data(levels_at + 1, m), colours,
                           run.scratch, run.scratch_capacity, run.subplot, run.driver, run.device);
}

void draw_grid_element(RenderRunState& run, const ElementView& e) {
    const Subplot* s = run.subplot;
    if (run.layout_only || run.driver == nullptr || scale_is_3d(s)) return;
    if ((s->plot_options & (kPlotGrid | kPlotFullGrid)) == 0) return;
    if (!e.load_style(true, run.grid_template_style, &run.style)) return;
    const bool full = (s->plot_options & kPlotFullGrid) != 0;
    switch (e.kind()) {
        case kElementZGrid:
            draw_zgrid(s, 10, 10, &run.style, full, run.driver, run.device);
            break;
        case kElementSGrid:
            draw_sgrid(s, 10, 10, &run.style, full, run.driver, run.device);
            break;
        case kElementHGrid:
            draw_hgrid(s, &run.style, full, run.driver, run.device);
            break;
        case kElementNGrid:
            draw_ngrid(s, &run.style, full, run.driver, run.device);
            break;
        default:
            break;
    }
}

void draw_grid_value_element(RenderRunState& run, const ElementView& e) {
    const Subplot* s = run.subplot;
    if (run.layout_only || run.driver == nullptr || scale_is_3d(s)) return;
    if (!e.load_style(true, run.grid_template_style, &run.style) ||
        !e.has(GridValueWords::kValue)) {
        return;
    }
    // The drawing of kinds 53 to 56, in kind order.
    using GridCurve = void (*)(const Subplot*, double, const PlotStyle*, const GraphicsDriver*,
                               void*);
    constexpr GridCurve kGridCurves[4] = {draw_z_natural_frequency_curve, draw_z_damping_curve,
                                          draw_s_natural_frequency_circle, draw_s_damping_line};
    const int32_t k = e.kind() - kElementFirstGridValue;
    if (k < 0 || k > 3) return;
    kGridCurves[k](s, e.word(GridValueWords::kValue), &run.style, run.driver, run.device);
}

void draw_legend_element(RenderRunState& run, const ElementView& e) {
    if (run.layout_only || run.driver == nullptr) return;
    if ((run.subplot->plot_options & kPlotLegend) == 0) return;
    LegendPayload legend;
    if (!read_legend_element(e, &legend)) return;
    draw_legend(run.subplot, legend.n, legend.text_length, legend.text, legend.styles, run.framed,
                run.legend_style, run.driver, run.device);
}

}  // namespace mervato
