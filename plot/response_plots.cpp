// The control-design response plots: one builder reads the model (numerator and denominator
// rows, or the four state-space matrices), the sampling period, the frequency vector, the id,
// the style and the response options, writes a model element for each model row and hands the
// row to the curve routine of its built-in, which draws the curves or pushes the response.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "plot/plot_internal.h"

namespace mervato {

namespace {

// Doubles taken by n style records.
int64_t style_doubles(int64_t n) {
    // Rounds the byte count up to whole doubles: if a style took 20 bytes, 3 styles would be 60
    // bytes and (60 + 7) / 8 = 8 doubles.
    return (n * static_cast<int64_t>(sizeof(PlotStyle)) + 7) / 8;
}

// What the argument analysis found.
struct ResponseArgs {
    // Argument positions here count from 1 at the first argument, while depths count from 0 at the
    // top of the stack.
    bool state_space = false;
    int period_position = 0;     // 0: none
    int frequency_position = 0;  // 0: none
    // -1 stands for no id yet; read_response_trailing looks for a positional id only while this
    // value is -1.
    double id = -1;
    // -1 without options. Otherwise 0, or 1 when the style argument lies above the options. It
    // holds only until something more is pushed, which ResponseRun::call corrects for.
    int option_depth = -1;
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
};

// Model form, frequency vector, id, options and style; the arguments that remain must be
// exactly those. On success *nargin counts the arguments left on the stack.
int analyse_arguments(EngineContext* ctx, int* nargin, const PlotStyle* default_style,
                      const ResponsePlotSpec& spec, ResponseArgs* a) {
    if (int e = check_args(ctx, *nargin, nullptr)) return e;
    // A pair that was found takes its name and value out of the count. The code for an unknown
    // name only means that there is no id pair, so it is not an error here.
    const int named = take_named_real(ctx, *nargin, ctx->keyword_id, &a->id);
    if (named == 0) {
        *nargin -= 2;
    } else if (named != err::unknownNamedArg) {
        return named;
    }

    // k counts the arguments assigned so far. Two more doubles after the transfer-function
    // positions select the state-space form: with a sampling period, five leading doubles give k =
    // 3, then k = 5, and the period is the fifth.
    int k = spec.sampling_period ? 3 : 2;
    if (*nargin >= k + 2 && is_double(ctx, argument_depth(*nargin, k + 1)) &&
        is_double(ctx, argument_depth(*nargin, k + 2))) {
        a->state_space = true;
        k += 2;
    }
    if (spec.sampling_period) a->period_position = k;
    // A double directly after the model is the frequency vector, provided the built-in takes one.
    // This is decided before the trailing arguments are read, so such a double is not left over as
    // an id.
    if (*nargin > k && spec.frequencies && is_double(ctx, argument_depth(*nargin, k + 1))) {
        a->frequency_position = ++k;
    }
    ResponseTrailing trailing;
    // An id from the named pair is handed in so that the positional search is skipped; the result
    // is copied back below either way.
    trailing.id = a->id;
    if (int e = read_response_trailing(ctx, nargin, k, spec.options, default_style, &trailing)) {
        return e;
    }
    a->id = trailing.id;
    a->option_depth = trailing.option_depth;
    a->styles = trailing.styles;
    a->style_count = trailing.style_count;
    k = trailing.consumed;
    // An argument that nobody claimed makes the counts differ, so surplus arguments are refused
    // instead of ignored.
    if (*nargin != k) return err::badArg;
    // A negative element kind in the spec marks a model form that the built-in does not accept.
    if ((a->state_space ? spec.ss_kind : spec.tf_kind) < 0) return err::badArg;
    return err::ok;
}

// Fills n style records: parsed style i modulo their number, else the default.
void fill_styles(PlotStyle* out, int32_t n, const ResponseArgs& a, const PlotStyle* fallback) {
    for (int32_t i = 0; i < n; ++i) {
        const PlotStyle st = plot_item_style(a.styles, a.style_count, fallback, i);
        std::memcpy(out + i, &st, sizeof st);
    }
}

// The part of a call every model form shares.
struct ResponseRun {
    EngineContext* ctx;
    int nargout;
    Subplot* subplot;
    // Null at first when there is no list; the run functions then replace list and capacity with
    // the temporary ones from the scratch, before the first use.
    double* list;
    int32_t capacity;
    int32_t* length;
    const ResponsePlotSpec& spec;
    const ResponseArgs& args;
    double period;
    const double* frequencies;
    int32_t frequency_count;
    int32_t markers;  // no-value markers pushed by the curve routines so far

    int call(LtiSystemRef* system, const PlotStyle* styles, double curve_number) {
        // Each marker pushed by an earlier call buries the options one value deeper: options at
        // depth 1 are found at depth 3 after two rows of a statement.
        const int depth = args.option_depth < 0 ? -1 : args.option_depth + markers;
        const int e = spec.callback(ctx, nargout, list, capacity, length, system, spec.discrete,
                                    period, depth, frequencies, frequency_count, styles, args.id,
                                    curve_number, subplot);
        if (e == 0 && nargout < 0) ++markers;
        return e;
    }
};

// Reads and checks the four matrices, stores one model element for the whole system when drawing,
// then makes a single curve call with one style for each curve.
int run_state_space(ResponseRun& run, int nargin, const PlotStyle* default_style,
                    ResponseScratch& s, bool temporary_list) {
    EngineContext* ctx = run.ctx;
    const ResponsePlotSpec& spec = run.spec;
    PlotMatrix a, b, c, d;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 4), &d)) return e;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 3), &c)) return e;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 2), &b)) return e;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 1), &a)) return e;
    // d fixes the outputs p and inputs m, and c the number of states n. An empty c therefore means
    // a pure gain with n = 0, for which a has to be 0 by 0.
    const int32_t p = d.rows, m = d.cols, n = c.cols;
    if (spec.single_input && m != 1) return err::incompSize;
    if (c.cols > 0 && c.rows != p) return err::incompSize;
    if (b.cols > 0 && (b.cols != m || b.rows != n)) return err::incompSize;
    if (a.rows != n || a.cols != n) return err::incompSize;
    // A direct feedthrough is what keeps a state-space model from being strictly proper, so one
    // nonzero entry in d is enough to refuse it. Plain properness needs no test in this form.
    if (spec.properness == Properness::kStrictlyProper) {
        for (int32_t i = 0; i < d.numel(); ++i) {
            if (d.data[i] != 0) return err::badArg;
        }
    }

    // A single-input plot has a curve for each output, the others one for each input; this count
    // sizes and fills the style records.
    const int32_t curves = spec.single_input ? p : m;
    if (int e = take_response_scratch(ctx, curves, temporary_list, &s)) return e;
    if (temporary_list) {
        run.list = s.list;
        run.capacity = s.capacity;
    }
    // The element is written only when drawing; a call with outputs leaves the list as it is. The
    // count is formed in 64 bits, so that large matrices fail the room test rather than overflow.
    // Without a period, a single-input model with n = 2 and p = 1 takes 2 + 4 + 2 + 2 + 1 = 11
    // doubles.
    if (run.nargout <= 0) {
        const int64_t nn = n, mm = m, pp = p;
        const int64_t count = (spec.sampling_period ? 1 : 0) + 2 + (spec.single_input ? 0 : 1) +
                              nn * nn + nn * mm + pp * nn + pp * mm;
        if (int e = plot_check_room(*run.length, run.capacity, kElementHeaderDoubles + count)) {
            return e;
        }
        double* out =
            run.list + plot_write_header(run.list, *run.length, spec.ss_kind, run.args.id, 1,
                                         nullptr, StyleBlock::kNone, static_cast<int32_t>(count));
        if (spec.sampling_period) *out++ = run.period;
        *out++ = n;
        *out++ = p;
        if (!spec.single_input) *out++ = m;
        // The matrices follow in the order a, b, c, d, and empty ones copy nothing. The list
        // length moves only after the last of them, so a partly written element never counts.
        for (const PlotMatrix* x : {&a, &b, &c, &d}) {
            if (x->numel() > 0) std::memcpy(out, x->data, sizeof(double) * x->numel());
            out += x->numel();
        }
        *run.length += static_cast<int32_t>(kElementHeaderDoubles + count);
    }
    fill_styles(s.styles, curves, run.args, default_style);

    LtiSystemRef system{};
    // The system refers to the matrices just read and copies nothing, which is why the arguments
    // stay on the stack until finish_response_call.
    system.kind = kLtiStateSpace;
    system.ss = {const_cast<double*>(a.data),
                 const_cast<double*>(b.data),
                 const_cast<double*>(c.data),
                 const_cast<double*>(d.data),
                 n,
                 m,
                 p};
    return run.call(&system, s.styles, 1.0);
}

// Treats each row of num and den as a system of its own: trims it, stores its element when drawing
// and calls the curve routine before going on to the next row.
int run_transfer_functions(ResponseRun& run, int nargin, const PlotStyle* default_style,
                           ResponseScratch& s, bool temporary_list) {
    EngineContext* ctx = run.ctx;
    const ResponsePlotSpec& spec = run.spec;
    PlotMatrix num, den;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 2), &den)) return e;
    if (int e = plot_read_matrix(ctx, argument_depth(nargin, 1), &num)) return e;
    if (num.rows != den.rows) return err::incompSize;
    // Outputs can describe just one system, so several rows are accepted only when drawing.
    if (run.nargout > 0 && num.rows != 1) return err::badSize;
    if (num.rows == 0 || num.cols == 0 || den.cols == 0) return err::ok;
    // The column counts are compared as given, before leading coefficients are trimmed, so padding
    // zeros in the numerator count towards its degree here.
    if (spec.properness == Properness::kProper && num.cols > den.cols) return err::incompSize;
    if (spec.properness == Properness::kStrictlyProper && num.cols >= den.cols) {
        return err::incompSize;
    }

    // One style record is enough, because it is rewritten for each row before that row's call.
    if (int e = take_response_scratch(ctx, 1, temporary_list, &s)) return e;
    if (temporary_list) {
        run.list = s.list;
        run.capacity = s.capacity;
    }
    for (int32_t r = 0; r < num.rows; ++r) {
        s.styles[0] = plot_item_style(run.args.styles, run.args.style_count, default_style, r);
        double* nrow = const_cast<double*>(num.row(r));
        double* drow = const_cast<double*>(den.row(r));
        // The index of the first kept coefficient gives the degree: with 4 columns and index 2,
        // two coefficients remain and the degree is 4 - 1 - 2 = 1.
        const int32_t nk = polynomial_first_kept(nrow, num.cols);
        const int32_t dk = polynomial_first_kept(drow, den.cols);
        const int32_t dn = num.cols - 1 - nk, dd = den.cols - 1 - dk;
        if (run.nargout <= 0) {
            // Both degrees precede the coefficients. Degrees 1 and 2 without a period take 2 + 2 +
            // 3 = 7 doubles.
            const int64_t count = (spec.sampling_period ? 1 : 0) + 2 + (dn + 1) + (dd + 1);
            if (int e = plot_check_room(*run.length, run.capacity, kElementHeaderDoubles + count)) {
                return e;
            }
            // The header carries the same number, r + 1, as the curve call below, which ties the
            // curves to their model element.
            double* out = run.list + plot_write_header(
                                         run.list, *run.length, spec.tf_kind, run.args.id, r + 1,
                                         nullptr, StyleBlock::kNone, static_cast<int32_t>(count));
            if (spec.sampling_period) *out++ = run.period;
            *out++ = dn;
            *out++ = dd;
            std::memcpy(out, nrow + nk, sizeof(double) * (dn + 1));
            std::memcpy(out + dn + 1, drow + dk, sizeof(double) * (dd + 1));
            *run.length += static_cast<int32_t>(kElementHeaderDoubles + count);
        }
        LtiSystemRef system{};
        system.kind = kLtiTransferFunction;
        system.tf = {nrow + nk, drow + dk, dn, dd};
        // The first row that fails ends the loop; the elements of earlier rows are already
        // included in the list length.
        if (int e = run.call(&system, s.styles, r + 1.0)) return e;
    }
    return err::ok;
}

}  // namespace

// Sorts out what follows the first k arguments: id, options and style. It may take values off the
// stack and lowers *nargin accordingly; t->consumed is the count the caller must compare with
// *nargin.
int read_response_trailing(EngineContext* ctx, int* nargin, int k, bool options,
                           const PlotStyle* default_style, ResponseTrailing* t) {
    // An id given by position: the last plain double that is no pair's value.
    if (*nargin > k && t->id == -1) {
        // Searches from the top down and stops above the k leading arguments. The id is removed
        // from beneath the values above it, so options and style close up and the depths used
        // below are valid.
        for (int depth = 0; depth < *nargin - k; ++depth) {
            if (is_double(ctx, depth) && !is_named_key(ctx, depth + 1)) {
                if (int e = get_real_scalar(ctx, depth, &t->id)) return e;
                drop_below(ctx, depth, 1);
                --*nargin;
                break;
            }
        }
    }
    if (*nargin > k) {
        if (options) {
            // From here on the options count as one argument, assumed on top until a style is
            // found there.
            if (int e = check_response_options(ctx, nargin)) return e;
            t->option_depth = 0;
        }
        if (int e = gather_style_properties(ctx, nargin)) return e;
        // Only the first style from the top is taken; a second one stays uncounted and makes the
        // caller's count test fail. A style at depth 0 means that the options lie just below it.
        for (int depth = 0; depth < *nargin - k; ++depth) {
            if (!is_style_arg(ctx, depth)) continue;
            if (int e = parse_style_arg(ctx, depth, default_style, &t->styles, &t->style_count)) {
                return e;
            }
            ++k;
            t->style_found = true;
            if (depth == 0 && t->option_depth == 0) t->option_depth = 1;
            break;
        }
        if (options) ++k;
    }
    t->consumed = k;
    return err::ok;
}

// Lays out the free part of the data stack without claiming it: the styles at the upper end, the
// temporary list below them, and the lower half left free. With 1000 free doubles and 10 for
// styles, the list starts at 500 with capacity 490 and the styles start at 990.
int take_response_scratch(EngineContext* ctx, int32_t curves, bool temporary_list,
                          ResponseScratch* s) {
    int32_t bytes = 0;
    void* low = nullptr;
    get_free_space(ctx, &bytes, &low);
    const int64_t free_doubles = bytes / 8;
    const int64_t styles = style_doubles(curves);
    if (styles > free_doubles) return err::dataOverflow;
    auto* base = static_cast<double*>(low);
    s->styles = reinterpret_cast<PlotStyle*>(base + free_doubles - styles);
    if (temporary_list) {
        const int64_t half = free_doubles / 2;
        const int64_t capacity = free_doubles - half - styles;
        if (capacity <= 0) return err::dataOverflow;
        s->list = base + half;
        s->capacity = static_cast<int32_t>(capacity);
    }
    return err::ok;
}

int build_response_plot(EngineContext* ctx, int nargin, int nargout, Subplot* subplot, double* list,
                        int32_t capacity, int32_t* length, const PlotStyle* default_style,
                        const ResponsePlotSpec& spec) {
    // A spec without a curve routine is refused before the arguments are touched.
    if (spec.callback == nullptr) return err::notSupported;
    ResponseArgs args;
    if (int e = analyse_arguments(ctx, &nargin, default_style, spec, &args)) return e;

    double period = 1.0;
    if (args.period_position > 0) {
        if (int e = get_real_scalar(ctx, argument_depth(nargin, args.period_position), &period)) {
            return e;
        }
        // Written as a negated test so that NaN, for which each comparison is false, is refused
        // along with zero, negative and infinite periods.
        if (!(period > 0 && std::isfinite(period))) return err::outOfRangeArg;
    }
    const double* frequencies = nullptr;
    int32_t frequency_count = 0;
    if (args.frequency_position > 0) {
        double* re = nullptr;
        if (int e = get_double_array(ctx, argument_depth(nargin, args.frequency_position), nullptr,
                                     nullptr, &frequency_count, &re, nullptr)) {
            return e;
        }
        frequencies = re;
    }

    // Without a list (outputs requested where no subplot is current) the curve routine works
    // in a temporary one.
    const bool temporary_list = list == nullptr;
    int32_t temporary_length = 0;
    // May redirect length to temporary_length, so the run below has to be set up after this call.
    if (int e = begin_response_list(nargout, subplot, list, capacity, &length, &temporary_length))
        return e;

    // The difference to this count afterwards tells how many values the curve routines pushed on
    // top of the arguments.
    const int32_t before = response_stack_values(ctx);
    ResponseRun run{ctx,  nargout, subplot, list,        capacity,        length,
                    spec, args,    period,  frequencies, frequency_count, 0};
    ResponseScratch scratch;
    int e = args.state_space
                ? run_state_space(run, nargin, default_style, scratch, temporary_list)
                : run_transfer_functions(run, nargin, default_style, scratch, temporary_list);
    // Without a list the room that ran out is the data stack's.
    if (e == mverr::plotOverflow && temporary_list) e = err::dataOverflow;
    // After an error the arguments are still on the stack; only finish_response_call drops them.
    if (e != 0) return e;

    return finish_response_call(ctx, nargin, nargout, response_stack_values(ctx) - before);
}

int begin_response_list(int nargout, Subplot* subplot, double* list, int32_t capacity,
                        int32_t** length, int32_t* temporary_length) {
    if (list == nullptr) {
        if (nargout <= 0) return err::badContext;
        *length = temporary_length;
        return err::ok;
    }
    // A list that already holds elements is continued rather than begun again, and a call with
    // outputs does not begin one.
    if (nargout <= 0 && **length == 0) return plot_begin_list(subplot, list, capacity, *length);
    return err::ok;
}

int finish_response_call(EngineContext* ctx, int nargin, int nargout, int32_t pushed) {
    // A statement must leave exactly one marker, however many rows were drawn: 2 arguments and 3
    // markers are dropped as 5 values and one marker is pushed. Otherwise the arguments are taken
    // out from under the results.
    if (nargout < 0) {
        drop_below(ctx, 0, nargin + pushed);
        return push_void(ctx);
    }
    drop_below(ctx, pushed, nargin);
    return err::ok;
}

// The variant selects the spec, so it must be a valid index into kResponsePlots.
int response_plot_builder(const PlotCall& c) {
    return build_response_plot(c.ctx, c.nargin, c.nargout, c.subplot, c.list, c.capacity, c.length,
                               c.style, kResponsePlots[c.variant]);
}

}  // namespace mervato
