// Plots of roots in the complex plane: the root locus (the curve routine of rlocus, which
// traces its branches in place after the element's first 8 words), the roots of polynomials
// as marker curves, and the gain-map element that the renderer colours the plane from. Scratch
// is taken from the free part of the list and every room test passes before anything is
// committed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "control/control.h"
#include "linalg/linalg.h"
#include "plot/plot.h"

namespace mervato {

namespace {

constexpr double kDefaultBox = 2;        // the tracing box without a shown axis: [-2, 2]
constexpr double kBoxMargin = 0.05;      // the visible range grows by this on each side
constexpr double kBaseStep = 0.1;        // plus the data length of 10 pixels per shown axis
constexpr double kStepPixels = 10;
constexpr double kStepScale = 0.2;
constexpr int64_t kPointsPerDegree = 500;

bool axis_fixed(const Subplot* s, int axis) {
    return s->axis_state[axis] >= kAxisFixed;
}

// The roots of poly (degree d) with the iterative finder, into scratch (3d + 1 doubles); the
// limits of the subplot, unless null, grow by them. 9 when they were not found.
int extend_by_roots(const double* poly, int32_t d, double* scratch, Subplot* subplot,
                    const PlotStyle& style) {
    if (d <= 0) return err::ok;
    std::memcpy(scratch, poly, sizeof(double) * (static_cast<size_t>(d) + 1));
    double* re = scratch + d + 1;
    double* im = re + d;
    if (poly_roots_laguerre(scratch, d, re, im) == kRootsNotConverged) return err::noConvergence;
    if (subplot == nullptr) return err::ok;
    scale_extend_limits_by_data(subplot, re, im, nullptr, d);
    if ((style.flags & kStyleStems) != 0) scale_force_origin(subplot, false, true, false);
    return err::ok;
}

// One axis of the tracing box and the step it adds: the visible range widened by 5% on each
// side (the upper end first) and the data length of 10 pixels, or [-2, 2] and nothing.
double box_axis(const Subplot* s, int axis, double* lo, double* hi) {
    *lo = -kDefaultBox;
    *hi = kDefaultBox;
    if (s == nullptr || s->axis_state[axis] <= kAxisNoData) return 0;
    if (axis == kAxisX)
        scale_visible_x_range(s, lo, hi);
    else
        scale_visible_y_range(s, lo, hi);
    *hi += kBoxMargin * (*hi - *lo);
    *lo -= kBoxMargin * (*hi - *lo);
    return kStepPixels / std::fabs(s->map[subplot_map_of(axis) + 1]);
}

// The branches of a traced result as a list of complex rows, pushed on top.
int push_branches(EngineContext* ctx, const double* data) {
    if (int e = make_list(ctx, 0, false, nullptr, 0)) return e;
    for (int64_t at = 0; data[at] >= 0;) {
        const auto c = static_cast<int32_t>(data[at]);
        double* re = nullptr;
        double* im = nullptr;
        if (int e = push_matrix(ctx, 1, c, &re, &im)) {
            drop_below(ctx, 0, 1);
            return e;
        }
        std::memcpy(re, data + at + 1, sizeof(double) * static_cast<size_t>(c));
        std::memcpy(im, data + at + 1 + c, sizeof(double) * static_cast<size_t>(c));
        if (int e = make_list(ctx, 1, true, nullptr, 0)) {
            drop_below(ctx, 0, 2);
            return e;
        }
        at += 1 + 2 * int64_t{c};
    }
    return err::ok;
}

// An id given by position: a 1-by-1 matrix, else 107.
int read_id(EngineContext* ctx, int depth, double* id) {
    PlotMatrix m;
    if (plot_read_matrix(ctx, depth, &m) != 0 || m.rows != 1 || m.cols != 1) return err::badArg;
    *id = m.data[0];
    return err::ok;
}

}  // namespace

int compute_rlocus_curve(EngineContext* ctx, int32_t nargout, double* list, int32_t capacity,
                         int32_t* length, LtiSystemRef* system, uint8_t, double, int32_t,
                         const double*, int32_t, const PlotStyle* styles, double id,
                         double curve_number, Subplot* subplot) {
    if (system->kind != kLtiTransferFunction) return err::badArg;
    const LtiTransferFunction& tf = system->tf;
    const int32_t dn = tf.num_degree, dd = tf.den_degree;
    const int32_t len = *length;
    // The roots of the higher degree take 3 d + 1 doubles; an improper loop is traced too.
    const int64_t degree = std::max(dn, dd);
    if (int e = response_check_room(len, capacity, 4 * degree + 11)) return e;

    // Poles and zeros make the automatic limits show the open loop.
    const int y_axis = subplot != nullptr ? subplot_y_axis_in_use(subplot) : kAxisY;
    if (subplot == nullptr || !axis_fixed(subplot, kAxisX) || !axis_fixed(subplot, y_axis)) {
        Subplot* target = nargout <= 0 ? subplot : nullptr;
        if (int e = extend_by_roots(tf.den, dd, list + len, target, styles[0])) return e;
        if (int e = extend_by_roots(tf.num, dn, list + len, target, styles[0])) return e;
    }

    PlaneBox box{0, 0, 0, 0};
    double step = kBaseStep;
    step += box_axis(subplot, kAxisX, &box.xmin, &box.xmax);
    step += box_axis(subplot, y_axis, &box.ymin, &box.ymax);
    step *= kStepScale;

    const int64_t room = int64_t{capacity} - len - 8;
    const int64_t limit = std::min<int64_t>(
        room < 2 * kPointsPerDegree * dd ? room / 2 : kPointsPerDegree * dd, INT32_MAX);
    double* data = list + len + 8;
    const int written = trace_root_locus({.loop = {tf.den, dd, tf.num, dn},
                                          .tol = step,
                                          .box = box,
                                          .out = data,
                                          .capacity = static_cast<int>(room),
                                          .budget = static_cast<int>(limit)});
    if (written == 0) return err::noConvergence;
    if (nargout > 0) return push_branches(ctx, data);

    double* element = list + len;
    element[0] = kElementRootLocus;
    element[1] = id;
    element[2] = curve_number;
    element[3] = written + 4;
    display_element_store_style(list, len, styles[0], true);
    *length = len + 8 + written;
    return nargout < 0 ? push_void(ctx) : err::ok;
}

int write_roots_curve(double* list, int32_t capacity, int32_t* length, const double* re,
                      const double* im, int32_t d, const PlotStyle& style, double id,
                      int32_t curve_number, Subplot* subplot) {
    // The curve, then the coefficients copied after it for the root finder, whose work space is
    // taken from the end of the list.
    const int64_t curve = 2 * int64_t{d} + 13;
    const int64_t dd = d;
    const int64_t coefficients = (im != nullptr ? 2 : 1) * (dd + 1);
    const int64_t work = (im != nullptr ? 2 : 1) * (dd * dd + dd);
    if (int e = plot_check_room(*length, capacity, curve + coefficients + work)) return e;

    double* element = list + *length;
    double* copy_re = element + curve;
    double* copy_im = copy_re + dd + 1;
    std::memcpy(copy_re, re, sizeof(double) * static_cast<size_t>(dd + 1));
    if (im != nullptr) std::memcpy(copy_im, im, sizeof(double) * static_cast<size_t>(dd + 1));
    double* roots_re = element + kCurveElementHead + 1;
    double* roots_im = roots_re + d;
    double* scratch = list + capacity - work;
    if (d > 0) {
        const uint8_t outcome =
            im != nullptr ? poly_roots_complex(copy_re, copy_im, d, roots_re, roots_im, scratch)
                          : poly_roots_real(copy_re, d, roots_re, roots_im, scratch);
        if (outcome == kRootsNotConverged) return err::noConvergence;
    }

    plot_write_header(list, *length, kElementCurve2D, id, curve_number, &style, StyleBlock::kFull,
                      static_cast<int32_t>(curve - 4));
    element[kCurveElementHead] = d;
    if (subplot != nullptr) {
        scale_extend_limits_by_data(subplot, roots_re, roots_im, nullptr, d);
        if ((style.flags & kStyleStems) != 0) scale_force_origin(subplot, false, true, false);
    }
    *length += static_cast<int32_t>(curve);
    return err::ok;
}

int build_plotroots(EngineContext* ctx, int nargin, Subplot* subplot, double* list,
                    int32_t capacity, int32_t* length) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    double id = -1;
    if (int e = plot_take_named_id(ctx, &nargin, &id)) return e;
    if (nargin > 3) return err::tooManyArgin;
    if (nargin == 3) {
        if (int e = read_id(ctx, 0, &id)) return e;
        drop_below(ctx, 0, 1);
        --nargin;
    }
    // Markers "x" without a line, unless a style says otherwise. The parsed styles stay on the
    // stack above the polynomials while they are used.
    PlotStyle marked;
    init_plot_style(&marked);
    marked.line_kind = 0;
    marked.marker = 'x';
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
    if (nargin >= 2) {
        if (int e = parse_style_arg(ctx, 0, &marked, &styles, &style_count)) return e;
    }
    const int depth = nargin - 1;
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    if (int e = get_matrix(ctx, depth, &rows, &cols, &re, &im)) return e;
    if (cols <= 1 || rows == 0) {
        drop_below(ctx, 0, nargin);
        return err::ok;
    }
    if (int e = plot_begin_list(subplot, list, capacity, length)) return e;

    const int32_t kind = im != nullptr ? kElementComplexPolynomial : kElementRealPolynomial;
    for (int32_t r = 0; r < rows; ++r) {
        const PlotStyle style = plot_item_style(styles, style_count, &marked, r);
        const int64_t row = int64_t{r} * cols;
        int32_t first = 0;
        while (first + 1 < cols && re[row + first] == 0 && (im == nullptr || im[row + first] == 0))
            ++first;
        const int32_t d = cols - 1 - first;
        const int32_t count = 1 + (im != nullptr ? 2 : 1) * (d + 1);
        if (int e = plot_check_room(*length, capacity, kElementHeaderDoubles + int64_t{count}))
            return e;
        double* out = list + plot_write_header(list, *length, kind, id, r + 1, nullptr,
                                               StyleBlock::kNone, count);
        out[0] = d;
        std::memcpy(out + 1, re + row + first, sizeof(double) * (static_cast<size_t>(d) + 1));
        if (im != nullptr)
            std::memcpy(out + 2 + d, im + row + first, sizeof(double) * (static_cast<size_t>(d) + 1));
        *length += kElementHeaderDoubles + count;
        if (int e = write_roots_curve(list, capacity, length, re + row + first,
                                      im != nullptr ? im + row + first : nullptr, d, style, id,
                                      r + 1, subplot))
            return e;
    }
    drop_below(ctx, 0, nargin);
    return err::ok;
}

int build_erlocus(EngineContext* ctx, int nargin, Subplot* subplot, double* list,
                  int32_t capacity, int32_t* length) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    if (nargin != 2 && nargin != 4) return err::tooManyArgin;
    // Colours on top, the gains beneath them; then M, then p.
    PlotMatrix colours, gains;
    int32_t k = 0;
    int depth = 0;
    if (nargin == 4) {
        if (int e = plot_read_matrix(ctx, 0, &colours)) return e;
        if (colours.rows < 1 || colours.cols != 3) return err::badSize;
        if (int e = plot_read_matrix(ctx, 1, &gains)) return e;
        if (gains.rows != 1 && gains.cols != 1) return err::nonVector;
        k = colours.rows;
        if (gains.numel() != k) return err::incompSize;
        depth = 2;
    }
    PlotMatrix M, p;
    if (int e = plot_read_matrix(ctx, depth, &M)) return e;
    if (int e = plot_read_matrix(ctx, depth + 1, &p)) return e;
    if (M.rows == 0) {
        if (p.cols >= 2) return err::incompSize;
        drop_below(ctx, 0, nargin);
        return err::ok;
    }
    if (M.rows != M.cols) return err::incompSize;
    const int32_t n = M.rows;
    if (p.rows != 1) return err::nonRowVector;
    if (p.cols != n + 1) return err::incompSize;

    const int64_t nn = n;
    const int64_t colour_doubles = (3 * int64_t{k} + 7) / 8;
    const int64_t count = nn + nn * nn + k + colour_doubles + 3;
    if (int e = plot_check_room(*length, capacity, kElementHeaderDoubles + count + 2 * nn))
        return e;
    if (int e = plot_begin_list(subplot, list, capacity, length)) return e;
    double* out = list + plot_write_header(list, *length, kElementGainMap, -1, 1, nullptr,
                                           StyleBlock::kNone, static_cast<int32_t>(count));
    *out++ = n;
    std::memcpy(out, p.data, sizeof(double) * static_cast<size_t>(nn + 1));
    out += nn + 1;
    std::memcpy(out, M.data, sizeof(double) * static_cast<size_t>(nn * nn));
    out += nn * nn;
    *out++ = k;
    for (int32_t i = 0; i < k; ++i)
        out[i] = gains.data[i] * gains.data[i];
    out += k;
    // Three bytes a gain in memory order, the last double padded with zeros.
    if (colour_doubles > 0) out[colour_doubles - 1] = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    for (int32_t i = 0; i < k; ++i)
        for (int32_t c = 0; c < 3; ++c)
            bytes[3 * i + c] = truncated_low_byte(colours.at(i, c), 255);

    // The roots, after the element, are found from the argument itself, which is dropped
    // afterwards; the element counts only when they are.
    double* roots_re = out + colour_doubles;
    double* roots_im = roots_re + n;
    if (poly_roots_laguerre(const_cast<double*>(p.data), n, roots_re, roots_im) ==
        kRootsNotConverged)
        return err::noConvergence;
    *length += static_cast<int32_t>(kElementHeaderDoubles + count);
    scale_extend_limits_by_data(subplot, roots_re, roots_im, nullptr, n);
    drop_below(ctx, 0, nargin);
    return err::ok;
}

int plotroots_builder(const PlotCall& c) {
    return build_plotroots(c.ctx, c.nargin, c.subplot, c.list, c.capacity, c.length);
}

int erlocus_builder(const PlotCall& c) {
    return build_erlocus(c.ctx, c.nargin, c.subplot, c.list, c.capacity, c.length);
}

}  // namespace mervato
