// The builders of hstep (the step response of a sampled loop given by a discrete and a
// continuous transfer function) and of initial and dinitial (the free response of a state-space
// model from an initial state, drawn as the impulse response of a model whose input column is
// derived from that state). Both follow the response plot builder's conventions for ids, styles
// and response options; initial and dinitial also write the model as an element of their own.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "control/control.h"
#include "plot/plot_internal.h"

namespace mervato {

namespace {

// Model arguments of hstep: numd, dend, Ts, numc, denc.
constexpr int kHstepModel = 5;

// A row with its leading zero coefficients skipped (an all-zero row keeps its last one).
struct Polynomial {
    const double* c;
    int32_t degree;
};
Polynomial kept_row(const PlotMatrix& m, int32_t r) {
    const double* row = m.row(r);
    const int32_t k = polynomial_first_kept(row, m.cols);
    return {row + k, m.cols - 1 - k};
}

// The id by name: removed with its key; -1 when absent.
int take_id(EngineContext* ctx, int* nargin, double* id) {
    *id = -1;
    const int e = take_named_real(ctx, *nargin, ctx->keyword_id, id);
    if (e == 0) {
        *nargin -= 2;
        return 0;
    }
    return e == err::unknownNamedArg ? 0 : e;
}

}  // namespace

int build_hstep(EngineContext* ctx, int nargin, Subplot* subplot, double* list, int32_t capacity,
                int32_t* length, const PlotStyle* default_style) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    double id = -1;
    if (int e = take_id(ctx, &nargin, &id)) return e;
    const bool id_by_name = id != -1;
    if (int e = gather_style_properties(ctx, &nargin)) return e;

    // The arguments after the model, from the last: a style, or else the id while none is given.
    // They stay on the stack (a parsed style lives there) until the end.
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
    bool have_id = id_by_name;
    int style_depth = -1;
    for (int extra = 0; nargin - extra > kHstepModel; ++extra) {
        const int e = parse_style_arg(ctx, extra, default_style, &styles, &style_count);
        if (e == 0) {
            style_depth = extra;
            continue;
        }
        if (have_id) return e;
        if (int e2 = get_real_scalar(ctx, extra, &id)) return e2;
        have_id = true;
    }
    // A failed parse below the style moved the values above it: its records are found again.
    if (style_depth >= 0) {
        void* data = nullptr;
        get_binary(ctx, style_depth, nullptr, nullptr, &data);
        styles = static_cast<const PlotStyle*>(data);
    }

    PlotMatrix numd, dend, numc, denc;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 5), &denc)) return e;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 4), &numc)) return e;
    if (numc.rows != denc.rows) return err::incompSize;
    int32_t rows = 0, cols = 0;
    double* ts = nullptr;
    if (int e = get_matrix(ctx, argument_depth(nargin, 3), &rows, &cols, &ts, nullptr)) return e;
    if (rows != 1 || cols != 1) return err::badArg;
    const double T = ts[0];
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 2), &dend)) return e;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 1), &numd)) return e;
    if (numd.rows != dend.rows) return err::incompSize;
    if (!(T > 0 && std::isfinite(T))) return err::outOfRangeArg;
    // Two pairs of several rows each must have as many.
    if (numd.rows > 1 && numc.rows > 1 && numd.rows != numc.rows) return err::incompSize;

    const bool empty = numd.rows == 0 || numc.rows == 0 || numd.cols == 0 || dend.cols == 0 ||
                       numc.cols == 0 || denc.cols == 0;
    if (!empty) {
        if (int e = plot_begin_list(subplot, list, capacity, length)) return e;
        const int32_t curves = numd.rows > numc.rows ? numd.rows : numc.rows;
        for (int32_t i = 0; i < curves; ++i) {
            const PlotStyle style = plot_item_style(styles, style_count, default_style, i);
            const Polynomial nd = kept_row(numd, i), dd = kept_row(dend, i);
            const Polynomial nc = kept_row(numc, i), dc = kept_row(denc, i);
            if (int e = compute_hstep_curve(list, capacity, length, nd.c, nd.degree, dd.c,
                                            dd.degree, nc.c, nc.degree, dc.c, dc.degree, T, &style,
                                            id, i + 1.0, subplot)) {
                return e;
            }
            if (id >= 0) id += 1;
        }
    }
    drop_below(ctx, 0, nargin);
    return err::ok;
}

int build_initial(int variant, EngineContext* ctx, int nargin, int nargout, Subplot* subplot,
                  double* list, int32_t capacity, int32_t* length,
                  const PlotStyle* default_style) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    double id = -1;
    if (int e = take_id(ctx, &nargin, &id)) return e;
    const bool discrete = variant == 1;
    // A, C, x0 or A, B, C, D, x0; dinitial has Ts before x0.
    const int fourth = discrete ? 5 : 4;
    const bool long_form = nargin >= fourth + 1 && is_double(ctx, argument_depth(nargin, fourth));
    const int model = (long_form ? 5 : 3) + (discrete ? 1 : 0);
    if (nargin < model) return err::badArg;

    // The options gathered into one structure just after the model; then the id (of two
    // arguments after them, the last) and a style, which stays on the stack above the structure.
    int option_depth = -1;
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
    if (nargin > model) {
        if (int e = check_response_options(ctx, &nargin)) return e;
        int after = nargin - model - 1;
        roll_values(ctx, after + 1, after);
        if (after >= 2) {
            if (int e = pop_real_scalar(ctx, &id)) return e;
            --nargin;
            --after;
        }
        if (after > 1) return err::badArg;
        if (after == 1) {
            if (int e = parse_style_arg(ctx, 0, default_style, &styles, &style_count)) return e;
        }
        option_depth = after;
    }

    PlotMatrix x0;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, model), &x0)) return e;
    if (x0.cols > 1) return err::nonColumnVector;
    const int32_t n = x0.rows;
    double T = 0;
    if (discrete) {
        if (int e = get_real_scalar(ctx, argument_depth(nargin, model - 1), &T)) return e;
        if (!(T > 0 && std::isfinite(T))) return err::outOfRangeArg;
    }
    PlotMatrix a, c;
    const int c_position = long_form ? 3 : 2;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, c_position), &c)) return e;
    int32_t p = c.rows;
    if (long_form) {
        PlotMatrix b, d;
        if (int e = plot_read_matrix(ctx, argument_depth(nargin, 4), &d)) return e;
        if (int e = plot_read_matrix(ctx, argument_depth(nargin, 2), &b)) return e;
        if (d.rows > 0) p = d.rows;
        if (b.cols != d.cols || b.rows != n) return err::incompSize;
    }
    if (c.rows != p || c.cols != n) return err::incompSize;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 1), &a)) return e;
    if (a.rows != n || a.cols != n) return err::incompSize;

    const int64_t nn = n, pp = p;
    if (nargout <= 0) {
        const int64_t count = (discrete ? 1 : 0) + 2 + nn * nn + pp * nn + nn;
        if (int e = plot_check_room(*length, capacity, kElementHeaderDoubles + count)) return e;
        if (int e = plot_begin_list(subplot, list, capacity, length)) return e;
        double* out = list + plot_write_header(list, *length, discrete ? kElementDiscreteInitialModel
                                                                     : kElementInitialModel,
                                               id, 1, nullptr, StyleBlock::kNone,
                                               static_cast<int32_t>(count));
        if (discrete) *out++ = T;
        *out++ = n;
        *out++ = p;
        for (const PlotMatrix* m : {&a, &c, &x0}) {
            if (m->numel() > 0) std::memcpy(out, m->data, sizeof(double) * m->numel());
            out += m->numel();
        }
        *length += static_cast<int32_t>(kElementHeaderDoubles + count);
    }

    // Scratch at the high end of the free data stack: the styles, and A x0 and C x0.
    int32_t bytes = 0;
    void* low = nullptr;
    get_free_space(ctx, &bytes, &low);
    const int64_t style_doubles = (pp * static_cast<int64_t>(sizeof(PlotStyle)) + 7) / 8;
    const int64_t need = style_doubles + (discrete ? nn + pp : 0);
    if (need > bytes / 8) return err::dataOverflow;
    double* top = static_cast<double*>(low) + bytes / 8 - need;
    auto* curve_styles = reinterpret_cast<PlotStyle*>(top);
    for (int32_t i = 0; i < p; ++i) {
        const PlotStyle st = plot_item_style(styles, style_count, default_style, i);
        std::memcpy(curve_styles + i, &st, sizeof st);
    }

    // The derived model has one input: b = x0 (continuous), or b = A x0 and d = C x0, whose
    // pulse response is C A^k x0.
    LtiSystemRef system{};
    system.kind = kLtiStateSpace;
    double* b = const_cast<double*>(x0.data);
    double* d = nullptr;
    if (discrete) {
        b = top + style_doubles;
        d = b + nn;
        for (int64_t i = 0; i < nn; ++i) {
            double acc = 0;
            for (int64_t j = 0; j < nn; ++j)
                acc += a.data[i * nn + j] * x0.data[j];
            b[i] = acc;
        }
        for (int64_t i = 0; i < pp; ++i) {
            double acc = 0;
            for (int64_t j = 0; j < nn; ++j)
                acc += c.data[i * nn + j] * x0.data[j];
            d[i] = acc;
        }
    }
    system.ss = {const_cast<double*>(a.data), b, const_cast<double*>(c.data), d, n, 1, p};

    const int32_t before = response_stack_values(ctx);
    if (int e = compute_impulse_curve(ctx, nargout, list, capacity, length, &system,
                                      discrete ? 1 : 0, T, option_depth, nullptr, 0, curve_styles,
                                      id, 1.0, subplot)) {
        return e;
    }
    return finish_response_call(ctx, nargin, nargout, response_stack_values(ctx) - before);
}

int hstep_builder(const PlotCall& c) {
    return build_hstep(c.ctx, c.nargin, c.subplot, c.list, c.capacity, c.length, c.style);
}

int initial_builder(const PlotCall& c) {
    return build_initial(c.variant, c.ctx, c.nargin, c.nargout, c.subplot, c.list, c.capacity,
                         c.length, c.style);
}

}  // namespace mervato
