// lsim and dlsim: the response of a transfer function (one curve per row) or a state-space
// model (one curve per output) to given input samples, drawn or returned. The builder reads the
// model, the input, the times or sampling period and the initial state, then hands each model
// to the linear simulation's curve routine.
#include <cmath>
#include <cstring>

#include "plot/plot_internal.h"

namespace mervato {

namespace {

// The free data stack a call needs before it reads its samples.
constexpr int32_t kLsimMinimumScratch = 512;

// The input samples: ns rows of `columns` values.
struct Samples {
    const double* u = nullptr;
    int32_t rows = 0;
    int32_t columns = 0;
    const double* t = nullptr;  // lsim: the rows' times
    double period = 0;          // dlsim
};

// u and its times (lsim) or sampling period (dlsim) at the positions given.
int read_samples(EngineContext* ctx, int nargin, bool discrete, int u_position, Samples* s) {
    PlotMatrix u;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, u_position), &u)) return e;
    s->u = u.data;
    s->rows = u.rows;
    s->columns = u.cols;
    if (discrete) {
        if (int e = get_real_scalar(ctx, argument_depth(nargin, u_position + 1), &s->period))
            return e;
        if (!(s->period > 0 && std::isfinite(s->period))) return err::outOfRangeArg;
        return err::ok;
    }
    int32_t nt = 0;
    double* times = nullptr;
    if (int e = get_double_array(ctx, argument_depth(nargin, u_position + 1), nullptr, nullptr, &nt,
                                 &times, nullptr)) {
        return e;
    }
    s->t = times;
    if (nt != u.rows) {
        // A single row as long as the times is read as a column.
        if (u.rows != 1 || u.cols != nt) return err::incompSize;
        s->rows = nt;
        s->columns = 1;
    }
    return err::ok;
}

// What every model form hands the curve routine.
struct LsimCall {
    EngineContext* ctx;
    int nargout;
    Subplot* subplot;
    double* list;
    int32_t capacity;
    int32_t* length;
    bool discrete;
    const Samples* samples;
    ResponseTrailing& trailing;
    int32_t markers;  // no-value markers pushed by the curve routine so far

    int run(LtiSystemRef* system, int32_t ns, const double* x0, const PlotStyle* styles) {
        const int depth = trailing.option_depth < 0 ? -1 : trailing.option_depth + markers;
        const int e = compute_lsim_curve(ctx, nargout, list, capacity, length, system,
                                         discrete ? 1 : 0, ns, samples->period, samples->t,
                                         samples->u, x0, depth, styles, trailing.id, 1.0, subplot);
        if (e == 0 && nargout < 0) ++markers;
        return e;
    }
};

int lsim_transfer_functions(LsimCall& call, int nargin, const PlotStyle* default_style,
                            bool temporary_list) {
    EngineContext* ctx = call.ctx;
    PlotMatrix num, den;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 2), &den)) return e;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 1), &num)) return e;
    if (num.rows > 1 && den.rows > 1 && num.rows != den.rows) return err::incompSize;
    if (num.cols > den.cols) return err::incompSize;
    const int32_t curves = num.rows > den.rows ? num.rows : den.rows;
    if (curves > 1 && call.nargout > 0) return err::badSize;
    if (num.rows == 0 || den.rows == 0 || num.cols == 0 || den.cols == 0) return err::ok;

    ResponseScratch scratch;
    if (int e = take_response_scratch(ctx, 1, temporary_list, &scratch)) return e;
    if (temporary_list) {
        call.list = scratch.list;
        call.capacity = scratch.capacity;
    }
    // Every element of u is one sample.
    const Samples& samples = *call.samples;
    const int32_t ns = samples.t != nullptr ? samples.rows : samples.rows * samples.columns;
    for (int32_t r = 0; r < curves; ++r) {
        scratch.styles[0] =
            plot_item_style(call.trailing.styles, call.trailing.style_count, default_style, r);
        double* nrow = const_cast<double*>(num.row(r));
        double* drow = const_cast<double*>(den.row(r));
        const int32_t nk = polynomial_first_kept(nrow, num.cols),
                      dk = polynomial_first_kept(drow, den.cols);
        LtiSystemRef system{};
        system.kind = kLtiTransferFunction;
        system.tf = {nrow + nk, drow + dk, num.cols - 1 - nk, den.cols - 1 - dk};
        if (int e = call.run(&system, ns, nullptr, scratch.styles)) return e;
    }
    return err::ok;
}

int lsim_state_space(LsimCall& call, int nargin, bool has_x0, const PlotStyle* default_style,
                     bool temporary_list) {
    EngineContext* ctx = call.ctx;
    PlotMatrix a, b, c, d, x0;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 4), &d)) return e;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 3), &c)) return e;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 2), &b)) return e;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 1), &a)) return e;
    if (has_x0) {
        if (int e = plot_read_matrix(ctx, argument_depth(nargin, 7), &x0)) return e;
    }
    const int32_t n = a.rows;
    if (a.cols != n) return err::incompSize;
    if (has_x0 && x0.numel() != n) return err::incompSize;
    // An empty D takes its outputs from C and its inputs from B.
    const bool no_d = d.numel() == 0;
    const int32_t p = no_d ? c.rows : d.rows;
    const int32_t m = no_d ? b.cols : d.cols;
    if (c.rows != p || c.cols != n) return err::incompSize;
    if (b.rows != n || b.cols != m) return err::incompSize;
    Samples samples = *call.samples;
    if (m == 1 && samples.rows == 1) {
        samples.rows = samples.columns;
        samples.columns = 1;
    }
    if (samples.columns != m && samples.rows > 0) return err::incompSize;

    ResponseScratch scratch;
    // A model without outputs still reads the flags of a first style.
    if (int e = take_response_scratch(ctx, p > 0 ? p : 1, temporary_list, &scratch)) return e;
    if (temporary_list) {
        call.list = scratch.list;
        call.capacity = scratch.capacity;
    }
    for (int32_t i = 0; i < (p > 0 ? p : 1); ++i) {
        scratch.styles[i] =
            plot_item_style(call.trailing.styles, call.trailing.style_count, default_style, i);
    }
    LtiSystemRef system{};
    system.kind = kLtiStateSpace;
    system.ss = {const_cast<double*>(a.data),
                 const_cast<double*>(b.data),
                 const_cast<double*>(c.data),
                 no_d ? nullptr : const_cast<double*>(d.data),
                 n,
                 m,
                 p};
    call.samples = &samples;
    return call.run(&system, samples.rows, has_x0 ? x0.data : nullptr, scratch.styles);
}

}  // namespace

int build_lsim(int variant, EngineContext* ctx, int nargin, int nargout, Subplot* subplot,
               double* list, int32_t capacity, int32_t* length, const PlotStyle* default_style) {
    const bool discrete = variant == 1;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    ResponseTrailing trailing;
    const int named = take_named_real(ctx, nargin, ctx->keyword_id, &trailing.id);
    if (named == 0) {
        nargin -= 2;
    } else if (named != err::unknownNamedArg) {
        return named;
    }

    // A state-space model when the fifth and sixth arguments are plain matrices (u and t or Ts).
    bool state_space = false, has_x0 = false;
    int k = 4;
    if (nargin > 5 && is_double(ctx, argument_depth(nargin, 5)) &&
        is_double(ctx, argument_depth(nargin, 6))) {
        state_space = true;
        k = 6;
        if (nargin > 6 && is_double(ctx, argument_depth(nargin, 7))) {
            has_x0 = true;
            k = 7;
        }
    }
    if (nargin > k) {
        if (int e = read_response_trailing(ctx, &nargin, k, true, default_style, &trailing)) {
            return e;
        }
        if (nargin > trailing.consumed) {
            if (trailing.style_found) return err::badArg;
            for (int depth = 0; depth < nargin; ++depth) {
                if (is_named_key(ctx, depth)) return err::unknownNamedArg;
            }
            return err::badArg;
        }
    }

    int32_t free_bytes = 0;
    get_free_space(ctx, &free_bytes, nullptr);
    if (free_bytes < kLsimMinimumScratch) return err::dataOverflow;

    Samples samples;
    if (int e = read_samples(ctx, nargin, discrete, state_space ? 5 : 3, &samples)) return e;

    const bool temporary_list = list == nullptr;
    int32_t temporary_length = 0;
    if (int e = begin_response_list(nargout, subplot, list, capacity, &length, &temporary_length))
        return e;

    const int32_t before = response_stack_values(ctx);
    LsimCall call{ctx, nargout, subplot, list, capacity, length, discrete, &samples, trailing, 0};
    int e = state_space ? lsim_state_space(call, nargin, has_x0, default_style, temporary_list)
                        : lsim_transfer_functions(call, nargin, default_style, temporary_list);
    // Without a list the room that ran out is the data stack's.
    if (e == mverr::plotOverflow && temporary_list) e = err::dataOverflow;
    if (e != 0) return e;

    return finish_response_call(ctx, nargin, nargout, response_stack_values(ctx) - before);
}

int lsim_builder(const PlotCall& c) {
    return build_lsim(c.variant, c.ctx, c.nargin, c.nargout, c.subplot, c.list, c.capacity,
                      c.length, c.style);
}

}  // namespace mervato
