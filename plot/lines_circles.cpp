// Lines given by equations (kind 5 in 2-D, planes and plane pairs of kind 16 in 3-D), circles
// (kind 6) and the invisible mouse-sensitive regions (kind 14). Lines and planes store their
// equations, which the renderer clips to the frame; only the first line written into an empty
// list widens the limits, so that a subplot showing nothing else shows the line.
#include <cmath>

#include "engine/typed_arrays.h"
#include "plot/plot_internal.h"

namespace mervato {

namespace {

// An object id given by position: a 1 x 1 matrix.
int positional_id(EngineContext* ctx, int depth, double* id) {
    PlotMatrix m;
    if (plot_read_matrix(ctx, depth, &m) != 0 || m.rows != 1 || m.cols != 1) return err::badArg;
    *id = m.data[0];
    return 0;
}

// The two points of the first line that an empty subplot is widened by.
void first_line_extent(const double* a, const double* b, bool points_form, double xs[2],
                       double ys[2]) {
    if (points_form) {
        xs[0] = b[0] - 1;
        xs[1] = b[0] + 1;
        ys[0] = b[1] - 1;
        ys[1] = b[1] + 1;
        return;
    }
    const bool along_x = std::fabs(a[1]) <= std::fabs(a[0]);
    double w = along_x ? b[0] / a[0] : b[0] / a[1];
    if (std::fabs(b[0]) < 1e-6) w = 1;
    if (along_x) {
        xs[0] = 0, ys[0] = w / 2, xs[1] = w, ys[1] = -w / 2;
    } else {
        xs[0] = w / 2, ys[0] = 0, xs[1] = -w / 2, ys[1] = w;
    }
}

// The two planes through the point p that contain the direction d, those involving its largest
// component (u against v first; w only when strictly larger).
void planes_through(const double* d, const double* p, double* out) {
    const double u = d[0], v = d[1], w = d[2];
    int g = std::fabs(v) > std::fabs(u) ? 1 : 0;
    if (std::fabs(w) > std::fabs(d[g])) g = 2;
    const double planes[3][4] = {
        {v, -u, 0, p[0] * v - p[1] * u},
        {0, w, -v, p[1] * w - p[2] * v},
        {-w, 0, u, p[2] * u - p[0] * w},
    };
    int k = 0;
    for (int i = 0; i < 3; ++i) {
        if (i == (g + 1) % 3) continue;  // the plane without the largest component
        for (int j = 0; j < 4; ++j)
            out[4 * k + j] = planes[i][j];
        ++k;
    }
}

// One numeric argument of any class, read element by element as doubles.
struct Numbers {
    const double* d = nullptr;
    const float* f = nullptr;
    const void* ints = nullptr;
    int32_t size = 0;
    bool is_unsigned = false;
    bool scalar = false;

    double at(int32_t k) const {
        if (scalar) k = 0;
        if (d) return d[k];
        if (f) return f[k];
        double v = 0;
        with_int_type(size, is_unsigned, [&](auto t) {
            using T = typename decltype(t)::type;
            v = static_cast<double>(static_cast<const T*>(ints)[k]);
        });
        return v;
    }
};

}  // namespace

int build_line(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    const bool three_d = c.variant == 1;
    const int32_t width = three_d ? 3 : 2;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    double id = -1;
    if (int e = plot_take_id_and_properties(ctx, &nargin, &id)) return e;

    if (nargin < 2) return err::tooFewArgin;  // a named id took the place of data

    // From the last: the id (exactly four arguments), the style (three or more), b, A.
    int depth = 0;
    if (nargin == 4) {
        if (int e = positional_id(ctx, depth++, &id)) return e;
    }
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
    if (nargin >= 3) {
        if (int e = parse_style_arg(ctx, depth++, c.style, &styles, &style_count)) return e;
    }
    PlotMatrix b, a;
    if (int e = plot_read_matrix(ctx, depth, &b)) return e;
    if (int e = plot_read_matrix(ctx, depth + 1, &a)) return e;
    const bool points_form = b.rows > 0 && b.cols != 1;
    if (points_form && b.cols != width) return err::badSize;
    if (a.rows > 0 && a.cols != width) return err::badSize;
    if ((a.rows == 0 && b.rows == 1) || (b.rows == 0 && a.rows == 1)) {
        drop_below(ctx, 0, nargin);
        return 0;
    }
    if (a.rows != b.rows && a.rows != 1 && b.rows != 1) return err::incompSize;
    const int32_t n = a.rows > b.rows ? a.rows : b.rows;
    if (three_d && n > 1 && (points_form || n % 2 != 0)) return err::badSize;

    const bool was_empty = *c.length == 0;
    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;
    if (was_empty && !three_d && n > 0) {
        double xs[2], ys[2];
        first_line_extent(a.row(0), b.row(0), points_form, xs, ys);
        scale_extend_limits_by_data(c.subplot, xs, ys, nullptr, 2);
    }
    const int32_t step = three_d && n > 1 ? 2 : 1;
    const int32_t elements = n / step;
    const int32_t count = three_d ? 12 : 7;
    if (int e = plot_check_room(*c.length, c.capacity, int64_t{elements} * (count + 4))) return e;

    for (int32_t k = 0; k < elements; ++k) {
        const int32_t r = k * step;
        const PlotStyle st = plot_item_style(styles, style_count, c.style, k);
        const int32_t e = *c.length;
        double* d = c.list + plot_write_header(c.list, e, three_d ? kElementPlane3D : kElementLine,
                                               id, k + 1, &st, StyleBlock::kLine, count);
        const double* ar = a.row(r);
        const double* br = b.row(r);
        if (!three_d) {
            if (points_form) {
                d[0] = ar[1];
                d[1] = -ar[0];
                d[2] = br[0] * ar[1] - br[1] * ar[0];
            } else {
                d[0] = ar[0], d[1] = ar[1], d[2] = br[0];
            }
        } else if (points_form) {
            planes_through(ar, br, d);
        } else {
            d[0] = ar[0], d[1] = ar[1], d[2] = ar[2], d[3] = br[0];
            if (r + 1 < n) {
                const double* a2 = a.row(r + 1);
                d[4] = a2[0], d[5] = a2[1], d[6] = a2[2], d[7] = b.row(r + 1)[0];
            } else {
                d[4] = d[5] = d[6] = d[7] = 0;  // a single plane
            }
        }
        *c.length = e + kElementHeaderDoubles + count;
    }
    drop_below(ctx, 0, nargin);
    return 0;
}

int build_circle(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    double id = -1;
    if (int e = plot_take_id_and_properties(ctx, &nargin, &id)) return e;
    if (nargin < 3) return err::tooFewArgin;  // a named id took the place of data
    int above = 0;  // the id and the style, above the three data arguments
    if (nargin == 5) {
        if (int e = positional_id(ctx, above++, &id)) return e;
    }
    const bool has_style = nargin >= 4;
    if (has_style) ++above;
    // The data on top, then the id and the style: the style is parsed in place below the data.
    roll_values(ctx, above + 3, 3);
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
    if (has_style) {
        if (int e = parse_style_arg(ctx, nargin == 5 ? 4 : 3, c.style, &styles, &style_count))
            return e;
    }
    double* re[3] = {};
    float* single[3] = {};
    void* ints[3] = {};
    int32_t sizes[3] = {};
    uint8_t unsigned_flags[3] = {};
    int32_t non_scalar[3] = {};
    int32_t numel = 0;
    if (int e = get_numeric_args(ctx, 3, nullptr, nullptr, &numel, re, nullptr, single, nullptr,
                                 ints, sizes, unsigned_flags, non_scalar))
        return e;
    if (numel == 0) {
        drop_below(ctx, 0, nargin);
        return 0;
    }
    Numbers xyr[3];  // x, y, r: depths 2, 1, 0
    for (int k = 0; k < 3; ++k) {
        const int depth = 2 - k;
        xyr[k] = Numbers{re[depth], single[depth], ints[depth], sizes[depth],
                         unsigned_flags[depth] != 0, non_scalar[depth] == 0};
    }

    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;
    // Several style items give each circle an element of its own.
    const bool one_each = style_count > 1;
    if (int e = plot_check_room(*c.length, c.capacity,
                                one_each ? 12 * int64_t{numel} : 9 + 3 * int64_t{numel}))
        return e;
    const int32_t per = one_each ? 1 : numel;
    for (int32_t first = 0; first < numel; first += per) {
        const PlotStyle st = plot_item_style(styles, style_count, c.style, first);
        const int32_t e = *c.length;
        const int32_t count = 5 + 3 * per;
        double* d = c.list + plot_write_header(c.list, e, kElementCircles, id,
                                               one_each ? first + 1 : -1, &st, StyleBlock::kLine,
                                               count);
        d[0] = per;
        for (int32_t i = 0; i < per; ++i) {
            const double x = xyr[0].at(first + i), y = xyr[1].at(first + i),
                         r = xyr[2].at(first + i);
            d[1 + i] = x;
            d[1 + per + i] = y;
            d[1 + 2 * per + i] = r;
            const double xs[2] = {x - r, x + r}, ys[2] = {y - r, y + r};
            scale_extend_limits_by_data(c.subplot, xs, ys, nullptr, 2);
        }
        *c.length = e + kElementHeaderDoubles + count;
    }
    drop_below(ctx, 0, nargin);
    return 0;
}

int build_activeregion(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    double id = -1;
    const int named = take_named_real(ctx, nargin, ctx->keyword_id, &id);
    if (named == 0) {
        nargin -= 2;
    } else if (named != err::unknownNamedArg) {
        return named;
    } else {
        if (nargin < 1) return err::tooFewArgin;
        if (int e = get_real_scalar(ctx, 0, &id)) return e;
    }
    const int data_count = named == 0 ? nargin : nargin - 1;
    const int first = nargin - 1;  // depth of the first data argument

    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;
    if (data_count >= 5) return err::illegal;
    if (data_count != 2 && data_count != 4) return err::tooFewArgin;
    const int32_t e = *c.length;
    if (data_count == 2) {
        int32_t nx = 0, ny = 0;
        double *x = nullptr, *y = nullptr;
        if (int r = get_double_array(ctx, first, nullptr, nullptr, &nx, &x, nullptr)) return r;
        if (int r = get_double_array(ctx, first - 1, nullptr, nullptr, &ny, &y, nullptr)) return r;
        if (nx != ny) return err::incompSize;
        if (int r = plot_check_room(e, c.capacity, 2 * int64_t{nx} + 5)) return r;
        double* d = c.list + plot_write_header(c.list, e, kElementActiveRegion, id, -1, nullptr,
                                               StyleBlock::kNone, 1 + 2 * nx);
        d[0] = nx;
        for (int32_t k = 0; k < nx; ++k) {
            d[1 + k] = x[k];
            d[1 + nx + k] = y[k];
        }
        *c.length = e + 5 + 2 * nx;
    } else {
        double v[4];  // x1, x2, y1, y2
        for (int k = 0; k < 4; ++k) {
            if (int r = get_real_scalar(ctx, first - k, &v[k])) return r;
        }
        if (int r = plot_check_room(e, c.capacity, 13)) return r;
        double* d = c.list + plot_write_header(c.list, e, kElementActiveRegion, id, -1, nullptr,
                                               StyleBlock::kNone, 9);
        const double corners[9] = {4, v[0], v[1], v[1], v[0], v[2], v[2], v[3], v[3]};
        for (int k = 0; k < 9; ++k)
            d[k] = corners[k];
        *c.length = e + 13;
    }
    drop_below(ctx, 0, nargin);
    return 0;
}

}  // namespace mervato
