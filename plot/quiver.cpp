// Vector fields: quiver draws an arrow for every grid point, a two-point shaft along (u, v) and
// a three-point open head at its tip, both as 2-D curves. One factor scales all arrows so that
// the longest fits the grid spacing; the heads are sized from the raw vectors.
#include <algorithm>
#include <cmath>

#include "plot/plot_internal.h"

namespace mervato {

namespace {

// Doubles of a shaft (2 points) and of a head (3 points): header, style, count and points.
constexpr int32_t kShaft = kElementHeaderDoubles + 8 + 1 + 4;
constexpr int32_t kHead = kElementHeaderDoubles + 8 + 1 + 6;

// Grid coordinates given as a matrix of the field's size, or as one value per column (x) or per
// row (y).
struct Axis {
    const double* data = nullptr;
    bool full = false;
};

int read_axis(EngineContext* ctx, int depth, int32_t rows, int32_t cols, int32_t along,
              Axis* axis) {
    PlotMatrix m;
    if (int e = plot_read_matrix(ctx, depth, &m)) return e;
    if (m.rows == rows && m.cols == cols) {
        axis->full = true;
    } else if ((m.rows != 1 && m.cols != 1) || m.numel() != along) {
        return err::incompSize;
    }
    axis->data = m.data;
    return 0;
}

// The coordinate of point (r, c) on an axis; without data, the 1-based index along it.
double coordinate(const Axis& axis, int32_t r, int32_t c, int32_t cols, int32_t index) {
    if (axis.data == nullptr) return index + 1;
    return axis.full ? axis.data[int64_t{r} * cols + c] : axis.data[index];
}

// The grid spacing of an axis of n points over [lo, hi]; 1 for a single point.
double spacing(double lo, double hi, int32_t n) {
    return n > 1 ? (hi - lo) / (n - 1) : 1;
}

}  // namespace

int build_quiver(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    if (int e = gather_style_properties(ctx, &nargin)) return e;
    if (nargin < 2) return err::tooFewArgin;

    // The forms (u, v [, s]), (u, v, s, style) and (x, y, u, v [, s [, style]]), by depth.
    const bool field_first = nargin < 4 || is_style_arg(ctx, nargin - 4);
    if (nargin > (field_first ? 4 : 6)) return err::tooManyArgin;
    const int u_depth = field_first ? nargin - 1 : nargin - 3;
    const int s_depth = u_depth - 2;
    const int style_depth = u_depth - 3;
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
    if (style_depth >= 0) {
        if (int e = parse_style_arg(ctx, style_depth, c.style, &styles, &style_count)) return e;
    }
    PlotMatrix u, v;
    if (int e = plot_read_matrix(ctx, u_depth, &u)) return e;
    if (int e = plot_read_matrix(ctx, u_depth - 1, &v)) return e;
    if (u.rows != v.rows || u.cols != v.cols) return err::incompSize;
    const int32_t rows = u.rows, cols = u.cols;
    Axis ax, ay;
    if (!field_first) {
        if (int e = read_axis(ctx, nargin - 1, rows, cols, cols, &ax)) return e;
        if (int e = read_axis(ctx, nargin - 2, rows, cols, rows, &ay)) return e;
    }
    double s = 0;
    if (s_depth >= 0) {
        if (int e = get_real_scalar(ctx, s_depth, &s)) return e;
    }
    if (rows == 0 || cols == 0) {
        drop_below(ctx, 0, nargin);
        return 0;
    }

    const int64_t points = int64_t{rows} * cols;
    double xmin = 1, xmax = cols, ymin = 1, ymax = rows;
    if (ax.data != nullptr) plot_value_range(ax.data, ax.full ? points : cols, &xmin, &xmax);
    if (ay.data != nullptr) plot_value_range(ay.data, ay.full ? points : rows, &ymin, &ymax);
    const double dx = spacing(xmin, xmax, cols), dy = spacing(ymin, ymax, rows);
    const double h = dx < dy ? dx : dy;
    double longest = 0x1p-52;  // the largest u^2 + v^2, kept above 0 for the divisions
    for (int64_t k = 0; k < points; ++k) {
        const double m = u.data[k] * u.data[k] + v.data[k] * v.data[k];
        if (!std::isnan(m) && m > longest) longest = m;
    }
    const double root = std::sqrt(longest);
    const double head = 0.3 * h * (s != 0 ? s : 1) / root;
    const double factor = s != 0 ? 0.9 * s * h / root : 1;

    if (int e = plot_check_room(*c.length, c.capacity, (kShaft + kHead) * points)) return e;
    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;
    const double lo[2] = {xmin - dx, ymin - dy}, hi[2] = {xmax + dx, ymax + dy};
    scale_extend_limits_by_data(c.subplot, &lo[0], &lo[1], nullptr, 1);
    scale_extend_limits_by_data(c.subplot, &hi[0], &hi[1], nullptr, 1);

    // Every element carries the same header but its count, and the same style block.
    const PlotStyle st = plot_item_style(styles, style_count, c.style, 0);
    double shaft_head[kElementHeaderDoubles + 8], head_head[kElementHeaderDoubles + 8];
    plot_write_header(shaft_head, 0, kElementCurve2D, -1, -1, &st, StyleBlock::kFull,
                      kShaft - kElementHeaderDoubles);
    std::copy(shaft_head, shaft_head + kElementHeaderDoubles + 8, head_head);
    head_head[3] = kHead - kElementHeaderDoubles;
    double* list = c.list;
    int32_t e = *c.length;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t q = 0; q < cols; ++q) {
            const int64_t k = int64_t{r} * cols + q;
            const double px = coordinate(ax, r, q, cols, q);
            const double py = coordinate(ay, r, q, cols, r);
            const double du = u.data[k], dv = v.data[k];
            const double qx = px + factor * du, qy = py + factor * dv;
            double* d = list + e;
            std::copy(shaft_head, shaft_head + kElementHeaderDoubles + 8, d);
            const double shaft[5] = {2, px, qx, py, qy};
            std::copy(shaft, shaft + 5, d + kElementHeaderDoubles + 8);
            d += kShaft;
            std::copy(head_head, head_head + kElementHeaderDoubles + 8, d);
            const double cu = head * du, cv = head * dv;
            const double tip[7] = {3,  qx - cu - cv / 2, qx, qx - cu + cv / 2, qy - cv + cu / 2,
                                   qy, qy - cv - cu / 2};
            std::copy(tip, tip + 7, d + kElementHeaderDoubles + 8);
            e += kShaft + kHead;
        }
    }
    *c.length = e;
    drop_below(ctx, 0, nargin);
    return 0;
}

}  // namespace mervato
