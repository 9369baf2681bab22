// Curves: plot and plot3 draw each row of their data matrices as one curve (kind 1, or kind 15
// in 3-D); polar draws rows of angles and radii as 2-D curves. Every argument stays on the stack
// until the elements are written and is dropped on success, so the data and the parsed styles
// are read in place.
#include <cmath>

#include "plot/plot_internal.h"

namespace mervato {

namespace {

// A data matrix (rows stored one after the other) whose single row serves every curve and whose
// single column gives every point of a curve the same value. Empty matrices are 0 x 0.
struct Series {
    const double* data = nullptr;
    int32_t rows = 0;
    int32_t cols = 0;

    double at(int32_t row, int32_t col) const {
        return data[static_cast<int64_t>(rows > 1 ? row : 0) * cols + (cols > 1 ? col : 0)];
    }
};

// The real part of the double matrix at the depth; 45 for any other value.
int read_series(EngineContext* ctx, int depth, Series* s) {
    double* re = nullptr;
    if (get_matrix(ctx, depth, &s->rows, &s->cols, &re, nullptr) != 0) return err::wrongType;
    s->data = re;
    return 0;
}

}  // namespace

int build_plot(EngineContext* ctx, int nargin, Subplot* subplot, int variant, double* list,
               int32_t capacity, int32_t* length, const PlotStyle* default_style) {
    const bool three_d = variant == 1;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    double id = -1;
    if (int e = plot_take_id_and_properties(ctx, &nargin, &id)) return e;

    // The first style argument from the first argument on: last or before last.
    int style_depth = -1;
    for (int depth = nargin - 1; depth >= 0 && style_depth < 0; --depth) {
        if (is_style_arg(ctx, depth)) style_depth = depth;
    }
    if (style_depth > 1) return err::wrongType;
    const int data_count = style_depth < 0 ? nargin : nargin - 1 - style_depth;
    if (three_d ? data_count != 3 : data_count < 1 || data_count > 2) return err::wrongType;
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
    if (style_depth >= 0) {
        if (style_depth == 1) {
            if (int e = get_real_scalar(ctx, 0, &id)) return e;
        }
        if (int e = parse_style_arg(ctx, style_depth, default_style, &styles, &style_count)) {
            return e;
        }
    }

    // x (absent for plot(y)), y and z, read where they stand: the data sit below the style
    // and the id, which are dropped with them at the end.
    const int first_data = style_depth < 0 ? 0 : style_depth + 1;
    Series series[3];
    Series* x = data_count >= 2 ? &series[0] : nullptr;
    Series* y = &series[1];
    Series* z = three_d ? &series[2] : nullptr;
    Series* given[3] = {x, y, z};
    int depth = first_data + data_count - 1;
    int32_t curves = 0, points = 0;
    bool empty = false;
    for (Series* s : given) {
        if (s == nullptr) continue;
        if (int e = read_series(ctx, depth--, s)) return e;
        if (s->rows > curves) curves = s->rows;
        if (s->cols > points) points = s->cols;
        if (s->rows == 0) empty = true;
    }
    for (Series* s : given) {
        if (s == nullptr || s->rows == 0) continue;
        if ((s->rows != 1 && s->rows != curves) || (s->cols != 1 && s->cols != points)) {
            return err::incompSize;
        }
    }

    // Each curve: header, style, the count and the points (2n - 1 for staircases).
    int64_t need = 0;
    if (!empty) {
        for (int32_t r = 0; r < curves; ++r) {
            const PlotStyle st = plot_item_style(styles, style_count, default_style, r);
            const bool stairs = !three_d && (st.flags & Stairs) != 0 && points > 0;
            const int64_t m = stairs ? 2 * int64_t{points} - 1 : points;
            need += three_d ? 13 + 3 * m : 13 + 2 * m;
        }
    }
    if (int e = plot_check_room(*length, capacity, need)) return e;
    if (int e = plot_begin_list(subplot, list, capacity, length)) return e;
    if (!empty) {
        for (int32_t r = 0; r < curves; ++r) {
            const PlotStyle st = plot_item_style(styles, style_count, default_style, r);
            const bool stairs = !three_d && (st.flags & Stairs) != 0 && points > 0;
            const int32_t m = stairs ? 2 * points - 1 : points;
            const int32_t e = *length;
            double* xs = list + e + 13;
            double* ys = xs + m;
            for (int32_t k = 0; k < m; ++k) {
                // A staircase visits x0, x1, x1, x2, x2 ... and y0, y0, y1, y1 ... y[n-1].
                const int32_t xi = stairs ? (k + 1) / 2 : k;
                const int32_t yi = stairs ? k / 2 : k;
                xs[k] = x != nullptr ? x->at(r, xi) : xi + 1;
                ys[k] = y->at(r, yi);
            }
            double* zs = nullptr;
            if (three_d) {
                zs = ys + m;
                for (int32_t k = 0; k < m; ++k)
                    zs[k] = z->at(r, k);
                scale_set_3d(subplot, true);
            }
            scale_extend_limits_by_data(subplot, xs, ys, zs, m);
            if (three_d && (st.flags & Stairs) != 0)
                scale_force_origin(subplot, false, false, true);
            if (!three_d && (st.flags & Stems) != 0)
                scale_force_origin(subplot, false, true, false);
            const int32_t count = (three_d ? 9 + 3 * m : 9 + 2 * m);
            const int32_t data =
                plot_write_header(list, e, three_d ? kElementCurve3D : kElementCurve2D, id, r + 1,
                                  &st, StyleBlock::kFull, count);
            list[data] = m;
            *length = e + kElementHeaderDoubles + count;
        }
    }
    drop_below(ctx, 0, nargin);
    return 0;
}

int build_polar(EngineContext* ctx, int nargin, Subplot* subplot, double* list, int32_t capacity,
                int32_t* length, const PlotStyle* default_style) {
    if (int e = check_args(ctx, nargin, "$CC*")) return e;
    double id = -1;
    if (int e = plot_take_id_and_properties(ctx, &nargin, &id)) return e;

    // From the last: the id with four or more arguments, the style with three or more.
    int depth = 0;
    if (nargin >= 4) {
        if (int e = get_real_scalar(ctx, depth++, &id)) return e;
    }
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
    if (nargin >= 3) {
        if (int e = parse_style_arg(ctx, depth++, default_style, &styles, &style_count)) return e;
    }
    Series rho, theta;
    if (int e = read_series(ctx, depth, &rho)) return e;
    if (int e = read_series(ctx, depth + 1, &theta)) return e;
    if (theta.rows != rho.rows && theta.rows != 1 && rho.rows != 1) return err::incompSize;
    const int32_t n = theta.cols;
    if (n != 0 && rho.cols != n) return err::incompSize;
    const bool empty = theta.rows == 0 || rho.rows == 0;
    const int32_t curves = empty ? 0 : (theta.rows > rho.rows ? theta.rows : rho.rows);

    if (int e = plot_check_room(*length, capacity, int64_t{curves} * (13 + 2 * int64_t{n}))) {
        return e;
    }
    if (int e = plot_begin_list(subplot, list, capacity, length)) return e;
    scale_set_options(subplot, kScaleEqual, kScaleEqual);
    for (int32_t i = 0; i < curves; ++i) {
        const PlotStyle st = plot_item_style(styles, style_count, default_style, i);
        const int32_t e = *length;
        double* xs = list + e + 13;
        double* ys = xs + n;
        for (int32_t k = 0; k < n; ++k) {
            const double t = theta.at(i, k);
            const double r = rho.at(i, k);
            xs[k] = r * std::cos(t);
            ys[k] = r * std::sin(t);
        }
        subplot->polar = 1;
        scale_extend_limits_by_data(subplot, xs, ys, nullptr, n);
        if ((st.flags & Stems) != 0) scale_force_origin(subplot, true, true, false);
        const int32_t count = 9 + 2 * n;
        const int32_t data =
            plot_write_header(list, e, kElementCurve2D, id, i + 1, &st, StyleBlock::kFull, count);
        list[data] = n;
        *length = e + kElementHeaderDoubles + count;
    }
    drop_below(ctx, 0, nargin);
    return 0;
}

int plot_builder(const PlotCall& c) {
    return build_plot(c.ctx, c.nargin, c.subplot, c.variant, c.list, c.capacity, c.length, c.style);
}

int polar_builder(const PlotCall& c) {
    return build_polar(c.ctx, c.nargin, c.subplot, c.list, c.capacity, c.length, c.style);
}

}  // namespace mervato
