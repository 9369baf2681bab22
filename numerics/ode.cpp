// odeset and the ODE solvers ode45 and ode23. One handler serves both solvers; its user word is
// the tableau of the embedded Runge-Kutta pair. The handler steps the method itself: every
// evaluation of the derivative is a VRK call started with call-and-resume, and everything the
// integration needs between two calls lies on the value stack above the arguments:
//   state record, a 1 x 2 row saying whether PreArg has values and whether OutputFcn holds a
//   function (so that steps need not look them up), an empty matrix, y (n x 1), ynew (n x 1),
//   K (n x (S + 2), column k = stage k), and the output matrix.
// y, ynew and K always carry an imaginary plane, zero while no complex value has been seen. The
// output matrix keeps one real row per output point, [t, real parts of y, imaginary parts of
// y], so that a step appends its rows at the end of the value on top of the working values
// without moving anything; it is split into t and y once, at the end.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "compiler/code_format.h"
#include "compiler/function_table.h"
#include "compiler/name_resolution.h"
#include "engine/call_frames.h"
#include "engine/checks.h"
#include "engine/number_format.h"
#include "engine/services.h"
#include "numerics/numerics.h"
#include "numerics/resume_calls.h"
#include "numerics/rk_tableaux.h"

namespace mervato {

// The solver code with events, compiled from ode_solver_code.vrk at build time.
extern const int32_t kOdeSolverImageWords;
extern const uint16_t kOdeSolverImage[];

namespace {

enum class O {
    stage,  // being evaluated, 0 to S + 1, or kOutputStage while the output function runs
    nargin,
    t,
    h,
    complex,
    m,  // rows of the first derivative value
    reltol,
    threshold,  // AbsTol / RelTol
    norm_control,
    max_step,
    min_step,
    refine,
    reserved1,
    reserved2,
    stats,
    successes,
    failures,
    evaluations,
    count
};
using OdeStepState = StateRecord<O>;

constexpr int kOutputStage = 100;
// Depths with the working values on top: the output matrix, K, ynew, y, an empty matrix, the
// row of option uses and the state record; the last argument lies beneath them.
constexpr int kOutputDepth = 0, kStagesDepth = 1, kNewDepth = 2, kYDepth = 3, kUsesDepth = 5,
              kStateDepth = 6;
constexpr int kWorkingValues = 7;

enum class EndReason { span_end, output_function, min_step };

// The argument (1 for the first) with the working values on top, plus `above` further values.
int arg_depth(int nargin, int index, int above = 0) {
    return kWorkingValues + nargin - index + above;
}

struct Work {
    OdeStepState s;
    TableauParts tab;
    int n;
    int nargin;
    bool prearg;      // the option PreArg has values
    bool output_fcn;  // the option OutputFcn holds a function
    double *y, *yi, *ynew, *ynewi, *k, *ki;
};

int find_work(EngineContext* ctx, const double* tableau, Work* w) {
    if (int e = w->s.find(ctx, kStateDepth)) return e;
    w->tab = tableau_parts(tableau);
    w->nargin = w->s.integer(O::nargin);
    int32_t rows = 0, cols = 0;
    if (int e = get_matrix(ctx, kYDepth, &rows, &cols, &w->y, &w->yi)) return e;
    w->n = rows;
    double* uses = nullptr;
    if (int e = get_matrix(ctx, kUsesDepth, &rows, &cols, &uses, nullptr)) return e;
    if (rows * cols != 2) return err::illegal;
    w->prearg = uses[0] != 0;
    w->output_fcn = uses[1] != 0;
    if (int e = get_matrix(ctx, kNewDepth, nullptr, nullptr, &w->ynew, &w->ynewi)) return e;
    return get_matrix(ctx, kStagesDepth, nullptr, nullptr, &w->k, &w->ki);
}

// Pushes the PreArg values when an option structure was given, `above` values lying on top of
// the working values; their count goes to *count.
int push_prearg(EngineContext* ctx, const Work& w, int above, int32_t* count) {
    *count = 0;
    if (!w.prearg) return err::ok;
    if (int e = find_option_value(ctx, arg_depth(w.nargin, 4, above), "PreArg", kOdeOptions))
        return e;
    return expand_list(ctx, count);
}

// Pushes an n x 1 column, complex when the flag is on.
int push_column(EngineContext* ctx, const Work& w, const double* re, const double* im) {
    double *to = nullptr, *to_im = nullptr;
    const bool complex = w.s.flag(O::complex);
    if (int e = push_matrix(ctx, w.n, 1, &to, complex ? &to_im : nullptr)) return e;
    std::memcpy(to, re, sizeof(double) * static_cast<size_t>(w.n));
    if (complex) std::memcpy(to_im, im, sizeof(double) * static_cast<size_t>(w.n));
    return err::ok;
}

// Starts fun(PreArg..., tk, ynew, p1, ...) for the stage in the state record; a placeholder
// stands where the function value of a call lies.
int call_derivative(EngineContext* ctx, const Work& w, double tk) {
    if (int e = push_empty(ctx)) return e;
    int32_t pre = 0;
    if (int e = push_prearg(ctx, w, 1, &pre)) return e;
    if (int e = push_real(ctx, tk)) return e;
    if (int e = push_column(ctx, w, w.ynew, w.ynewi)) return e;
    const int leading = pre + 2;
    const int extras = w.nargin > 4 ? w.nargin - 4 : 0;
    if (extras > 0)
        if (int e = copy_values(ctx, kWorkingValues + 1 + leading, extras)) return e;
    const int fun_depth = arg_depth(w.nargin, 1, 1 + leading + extras);
    return call_function_value(ctx, fun_depth, leading + extras, 1, true);
}

int columns(const Work& w) {
    return w.tab.stages + 2;
}

// ynew = y + h * sum over i <= last of weight(i) * K(:, i), weight(i) = weights[i * stride].
void combine_stages(const Work& w, const double* weights, int stride, int last) {
    const double h = w.s[O::h];
    const int cols = columns(w);
    const bool complex = w.s.flag(O::complex);
    for (int r = 0; r < w.n; ++r) {
        double sum = 0, sum_im = 0;
        for (int i = 0; i <= last; ++i) {
            const double a = weights[i * stride];
            sum += a * w.k[r * cols + i];
            if (complex) sum_im += a * w.ki[r * cols + i];
        }
        w.ynew[r] = w.y[r] + h * sum;
        w.ynewi[r] = complex ? w.yi[r] + h * sum_im : 0;
    }
}

// Stage j (1 to S) at t + c(j) h with the argument built from the stages before it.
int start_inner_stage(EngineContext* ctx, const Work& w, int j) {
    const TableauParts& tab = w.tab;
    combine_stages(w, tab.A + (j - 1), tab.stages, j - 1);
    w.s[O::stage] = j;
    return call_derivative(ctx, w, w.s[O::t] + tab.c[j - 1] * w.s[O::h]);
}

double magnitude(double re, double im) {
    return im == 0 ? std::fabs(re) : std::hypot(re, im);
}

double error_estimate(const Work& w) {
    const TableauParts& tab = w.tab;
    const int cols = columns(w);
    const double h = w.s[O::h], threshold = w.s[O::threshold];
    double err = 0, sum_err = 0, sum_y = 0;
    for (int r = 0; r < w.n; ++r) {
        double re = 0, im = 0;
        for (int k = 0; k < cols; ++k) {
            re += tab.e[k] * w.k[r * cols + k];
            im += tab.e[k] * w.ki[r * cols + k];
        }
        const double size = magnitude(re, im), y_size = magnitude(w.ynew[r], w.ynewi[r]);
        if (w.s.flag(O::norm_control)) {
            sum_err += size * size;
            sum_y += y_size * y_size;
            continue;
        }
        const double ratio = size * h / std::fmax(y_size, threshold);
        if (ratio > err) err = ratio;
    }
    if (w.s.flag(O::norm_control)) err = std::sqrt(sum_err) * h / std::fmax(std::sqrt(sum_y), threshold);
    return err;
}

// Appends the step's Refine rows to the output matrix on top: points of the interpolant for
// theta = p / r, p < r, then the step's end with ynew exactly.
int append_rows(EngineContext* ctx, const Work& w) {
    const int r = w.s.integer(O::refine);
    int32_t rows = 0, width = 0;
    double* out = nullptr;
    if (int e = pop_matrix(ctx, &rows, &width, &out, nullptr)) return e;
    double* grown = nullptr;
    if (int e = push_matrix(ctx, rows + r, width, &grown, nullptr)) {
        unpop(ctx);
        return e;
    }
    MV_CHECK(grown == out, "the grown output matrix starts where it did");
    const TableauParts& tab = w.tab;
    const int cols = columns(w);
    const double t = w.s[O::t], h = w.s[O::h];
    for (int p = 1; p <= r; ++p) {
        double* row = grown + static_cast<int64_t>(rows + p - 1) * width;
        row[0] = t + p * h / r;
        for (int i = 0; i < w.n; ++i) {
            if (p == r) {
                row[1 + i] = w.ynew[i];
                row[1 + w.n + i] = w.ynewi[i];
                continue;
            }
            const double theta = static_cast<double>(p) / r;
            double re = w.y[i], im = w.yi[i], power = 1;
            for (int l = 0; l < tab.q; ++l) {
                power *= theta;
                double q_re = 0, q_im = 0;
                for (int k = 0; k < cols; ++k) {
                    q_re += h * w.k[i * cols + k] * tab.D[k * tab.q + l];
                    q_im += h * w.ki[i * cols + k] * tab.D[k * tab.q + l];
                }
                re += power * q_re;
                im += power * q_im;
            }
            row[1 + i] = re;
            row[1 + w.n + i] = im;
        }
    }
    return err::ok;
}

int write_count(EngineContext* ctx, const char* label, double count) {
    char digits[16];
    int position = 0;
    fmt_int_dec(digits, &position, static_cast<int32_t>(count), 0, kFmtNone, 1, sizeof digits);
    digits[position] = '\0';
    if (int e = trace_text(ctx, label)) return e;
    if (int e = trace_text(ctx, digits)) return e;
    return trace_end(ctx);
}

int write_stats(EngineContext* ctx, const Work& w, EndReason reason) {
    if (int e = write_count(ctx, "Number of function evaluations: ", w.s[O::evaluations])) return e;
    if (int e = write_count(ctx, "Successful steps: ", w.s[O::successes])) return e;
    if (int e = write_count(ctx, "Failed steps (error too large): ", w.s[O::failures])) return e;
    const char* text = reason == EndReason::span_end ? "Time span end reached"
                       : reason == EndReason::output_function
                           ? "Integration stoppped by output function"
                           : "Error too large (MinStep violation)";
    if (int e = trace_text(ctx, text)) return e;
    return trace_end(ctx);
}

// An integration that ends before tend keeps its results but says so, through the warning
// built-in as VRK code would; the solver code words its warning alike.
int warn_short_end(EngineContext* ctx, const Work& w, double tend) {
    static constexpr char kId[] = "VRK:odeMinStep";
    static constexpr char kFormat[] =
        "Warning: %s ended at t = %.10g before tend = %.10g: the step size fell below MinStep";
    // The pairs tell the solvers apart: Dormand-Prince has five inner stages.
    const char* solver = w.tab.stages == 5 ? "ode45" : "ode23";
    if (int e = push_string(ctx, sizeof kId - 1, kId)) return e;
    if (int e = push_string(ctx, sizeof kFormat - 1, kFormat)) return e;
    if (int e = push_string(ctx, static_cast<int>(std::strlen(solver)), solver)) return e;
    if (int e = push_real(ctx, w.s[O::t])) return e;
    if (int e = push_real(ctx, tend)) return e;
    return error(ctx, 5, 1);
}

// Pushes the results t, y, te, ye, ie that nargout asks for, the first on top, and removes the
// arguments and the working values beneath them.
int finish(EngineContext* ctx, const Work& w, int nargout, EndReason reason, double tend) {
    if (reason == EndReason::min_step)
        if (int e = warn_short_end(ctx, w, tend)) return e;
    if (w.s.flag(O::stats))
        if (int e = write_stats(ctx, w, reason)) return e;
    const int nargin = w.nargin;
    const bool complex = w.s.flag(O::complex);
    for (int k = 3; k <= nargout; ++k)
        if (int e = push_empty(ctx)) return e;
    int pushed = nargout > 2 ? nargout - 2 : 0;
    int32_t rows = 0, width = 0;
    double* out = nullptr;
    if (nargout >= 2) {
        if (int e = get_matrix(ctx, kOutputDepth + pushed, &rows, &width, &out, nullptr)) return e;
        double *re = nullptr, *im = nullptr;
        if (int e = push_matrix(ctx, rows, w.n, &re, complex ? &im : nullptr)) return e;
        for (int32_t r = 0; r < rows; ++r)
            for (int i = 0; i < w.n; ++i) {
                re[r * w.n + i] = out[r * width + 1 + i];
                if (complex) im[r * w.n + i] = out[r * width + 1 + w.n + i];
            }
        ++pushed;
    }
    if (nargout >= 1) {
        if (int e = get_matrix(ctx, kOutputDepth + pushed, &rows, &width, &out, nullptr)) return e;
        double* t = nullptr;
        if (int e = push_matrix(ctx, rows, 1, &t, nullptr)) return e;
        for (int32_t r = 0; r < rows; ++r)
            t[r] = out[r * width];
        ++pushed;
    }
    drop_below(ctx, pushed, nargin + kWorkingValues);
    if (nargout < 0) return push_void(ctx);
    return err::ok;
}

// The end test: t has reached tend within a few units of its last place.
double end_bound(double tend) {
    return tend - std::fabs(tend) * 0x1.4p-49;
}

// Starts the next step, or ends the integration. A break request is answered before each
// step: the derivative's VRK code polls too, but a step over a long y does much native work
// for little code.
int next_step(EngineContext* ctx, const Work& w, double tend, int nargout) {
    if (poll_abort(ctx)) return err::halted;
    const double t = w.s[O::t];
    const bool before_end = t < end_bound(tend);
    if (w.s[O::h] >= w.s[O::min_step] && before_end) {
        if (t + w.s[O::h] > tend) w.s[O::h] = tend - t;
        return start_inner_stage(ctx, w, 1);
    }
    return finish(ctx, w, nargout, before_end ? EndReason::min_step : EndReason::span_end, tend);
}

// Calls OutputFcn(PreArg..., tout, yout) with the step's rows when the option holds a function.
// Returns false in *called when it is empty.
int call_output_function(EngineContext* ctx, const Work& w, bool* called) {
    *called = false;
    if (!w.output_fcn) return err::ok;
    if (int e = find_option_value(ctx, arg_depth(w.nargin, 4), "OutputFcn", kOdeOptions)) return e;
    int32_t rows = 0, cols = 0;
    if (get_matrix(ctx, 0, &rows, &cols, nullptr, nullptr) == err::ok && rows * cols == 0) {
        drop_below(ctx, 0, 1);
        return err::ok;
    }
    int32_t pre = 0;
    if (int e = push_prearg(ctx, w, 1, &pre)) return e;
    const int r = w.s.integer(O::refine);
    double* out = nullptr;
    int32_t width = 0;
    if (int e = get_matrix(ctx, kOutputDepth + 1 + pre, &rows, &width, &out, nullptr)) return e;
    const double* first = out + static_cast<int64_t>(rows - r) * width;
    double* tout = nullptr;
    if (int e = push_matrix(ctx, 1, r, &tout, nullptr)) return e;
    for (int p = 0; p < r; ++p)
        tout[p] = first[p * width];
    const bool complex = w.s.flag(O::complex);
    double *re = nullptr, *im = nullptr;
    if (int e = push_matrix(ctx, w.n, r, &re, complex ? &im : nullptr)) return e;
    for (int i = 0; i < w.n; ++i)
        for (int p = 0; p < r; ++p) {
            re[i * r + p] = first[p * width + 1 + i];
            if (complex) im[i * r + p] = first[p * width + 1 + w.n + i];
        }
    w.s[O::stage] = kOutputStage;
    *called = true;
    return call_function_value(ctx, pre + 2, pre + 2, 1, true);
}

// The error test, the output rows and the next step size after the derivative at the new point.
int end_of_step(EngineContext* ctx, const Work& w, double tend, int nargout) {
    const double err = error_estimate(w);
    const double reltol = w.s[O::reltol];
    const bool accepted = !(err >= reltol);
    if (accepted) {
        w.s[O::successes] += 1;
        if (int e = append_rows(ctx, w)) return e;
        w.s[O::t] += w.s[O::h];
        const int cols = columns(w);
        for (int i = 0; i < w.n; ++i) {
            w.y[i] = w.ynew[i];
            w.yi[i] = w.ynewi[i];
            w.k[i * cols] = w.k[i * cols + cols - 1];
            w.ki[i * cols] = w.ki[i * cols + cols - 1];
        }
    } else {
        w.s[O::failures] += 1;
    }
    double ratio = 0.8 * std::pow(reltol / err, w.tab.exponent);
    if (!(ratio >= 0.5)) ratio = 0.5;
    if (ratio > 1.6) ratio = 1.6;
    double h = w.s[O::h] * ratio;
    const double floor = (std::fabs(w.s[O::t]) + 1) * 0x1p-48;
    if (h > w.s[O::max_step])
        h = w.s[O::max_step];
    else if (h < floor)
        h = floor;
    w.s[O::h] = h;
    if (accepted) {
        bool called = false;
        if (int e = call_output_function(ctx, w, &called)) return e;
        if (called) return err::ok;
    }
    return next_step(ctx, w, tend, nargout);
}

// Stores the derivative value just popped into column k of K.
int store_stage(const Work& w, int k, int32_t rows, int32_t cols, const double* re,
                const double* im) {
    if (cols > 1) return err::badSize;
    if (k == 0) {
        if (rows > w.n) return err::badSize;
        w.s[O::m] = rows;
    } else if (rows != w.s.integer(O::m)) {
        return err::badSize;
    }
    if (im) w.s[O::complex] = 1;
    const int stride = columns(w);
    for (int i = 0; i < rows; ++i) {
        w.k[i * stride + k] = re[i];
        w.ki[i * stride + k] = im ? im[i] : 0;
    }
    return err::ok;
}

int read_tspan(EngineContext* ctx, int depth, double* t0, double* tend) {
    int32_t rows = 0, cols = 0;
    double* span = nullptr;
    if (int e = get_matrix(ctx, depth, &rows, &cols, &span, nullptr)) return e;
    if (static_cast<int64_t>(rows) * cols != 2) return err::badSize;
    *t0 = span[0];
    *tend = span[1];
    return err::ok;
}

// True when the option holds an empty double matrix (the option's default).
int option_is_empty(EngineContext* ctx, int depth, const char* name, bool* empty) {
    if (int e = find_option_value(ctx, depth, name, kOdeOptions)) return e;
    int32_t rows = 0, cols = 0;
    *empty = get_matrix(ctx, 0, &rows, &cols, nullptr, nullptr) == err::ok && rows * cols == 0;
    drop_below(ctx, 0, 1);
    return err::ok;
}

// Past, a non-empty Events or EventTime, or one that is no double matrix, asks for the solver
// code.
int needs_events(EngineContext* ctx, int depth, bool* events) {
    uint8_t past = 0;
    if (int e = get_option_bool(ctx, depth, "Past", kOdeOptions, 0, &past)) return e;
    bool empty = past == 0;
    if (empty)
        if (int e = option_is_empty(ctx, depth, "Events", &empty)) return e;
    if (empty)
        if (int e = option_is_empty(ctx, depth, "EventTime", &empty)) return e;
    *events = !empty;
    return err::ok;
}

struct Settings {
    double reltol = 1e-3, abstol = 1e-6, norm_control = 0, min_step, max_step, h, refine,
           stats = 0;
};

int read_settings(EngineContext* ctx, int depth, Settings* s) {
    const struct {
        const char* name;
        double* value;
    } reads[] = {
        {"RelTol", &s->reltol},   {"AbsTol", &s->abstol},        {"NormControl", &s->norm_control},
        {"MinStep", &s->min_step}, {"MaxStep", &s->max_step},     {"InitialStep", &s->h},
        {"Refine", &s->refine},    {"Stats", &s->stats},
    };
    for (const auto& r : reads)
        if (int e = get_option_real(ctx, depth, r.name, kOdeOptions, *r.value, r.value)) return e;
    return err::ok;
}

int push_coefficients(EngineContext* ctx, const double* values, int32_t rows, int32_t cols) {
    double* to = nullptr;
    if (int e = push_matrix(ctx, rows, cols, &to, nullptr)) return e;
    std::memcpy(to, values, sizeof(double) * static_cast<size_t>(rows) * cols);
    return err::ok;
}

// Hands the integration to the solver code: the tableau's parts become its first nine
// arguments, the built-in's arguments the rest, and its outputs the built-in's results.
int enter_solver_code(EngineContext* ctx, int nargin, int nargout, const double* tableau) {
    const TableauParts tab = tableau_parts(tableau);
    const int S = tab.stages;
    for (double x : {static_cast<double>(S), static_cast<double>(tab.q), tab.exponent, tab.refine})
        if (int e = push_real(ctx, x)) return e;
    if (int e = push_coefficients(ctx, tab.c, 1, S)) return e;
    if (int e = push_coefficients(ctx, tab.b, S + 1, 1)) return e;
    if (int e = push_coefficients(ctx, tab.e, S + 2, 1)) return e;
    if (int e = push_coefficients(ctx, tab.A, S, S)) return e;
    if (int e = push_coefficients(ctx, tab.D, S + 2, tab.q)) return e;
    constexpr int kCoefficients = 9;
    roll_values(ctx, nargin + kCoefficients, nargin);
    const auto* image = reinterpret_cast<const CodeWord*>(kOdeSolverImage);
    CodePosition position;
    save_position(ctx, &position);
    if (int e = enter_function(ctx, &position, image, current_library_index(ctx), 0, nargout,
                               nargin + kCoefficients, false, false, 0)) {
        ctx->code_kind = static_cast<int32_t>(CodeKind::none);
        return e;
    }
    frame_at(ctx, ctx->innermost_frame)->name_table = -1;
    ctx->code_kind = static_cast<int32_t>(CodeKind::compiled_in);
    ctx->error_function = -1;
    vm_set_code_pointer(ctx, image + image_code_offset(image));
    return err::ok;
}

int ode_start(EngineContext* ctx, int nargin, int nargout, const double* tableau) {
    if (nargin > 3) {
        if (int e = gather_optim_options(ctx, &nargin, 4, kOdeOptions)) return e;
        bool events = false;
        if (int e = needs_events(ctx, nargin - 4, &events)) return e;
        if (events) return enter_solver_code(ctx, nargin, nargout, tableau);
    }
    double t0 = 0, tend = 0;
    if (int e = read_tspan(ctx, nargin - 2, &t0, &tend)) return e;
    const TableauParts tab = tableau_parts(tableau);
    Settings set;
    set.h = (tend - t0) / 100000;
    set.max_step = (tend - t0) / 10;
    set.min_step = (tend - t0) / 1000000;
    set.refine = tab.refine;
    bool prearg = false, output_fcn = false;
    if (nargin > 3) {
        if (int e = read_settings(ctx, nargin - 4, &set)) return e;
        if (int e = option_is_empty(ctx, nargin - 4, "OutputFcn", &output_fcn)) return e;
        output_fcn = !output_fcn;
        if (int e = find_option_value(ctx, nargin - 4, "PreArg", kOdeOptions)) return e;
        int32_t count = 0;
        if (int e = expand_list(ctx, &count)) return e;
        drop_below(ctx, 0, count);
        prearg = count > 0;
    }
    for (double* x : {&set.reltol, &set.abstol, &set.min_step})
        if (!(*x >= kEps)) *x = kEps;
    if (set.max_step < set.min_step) set.max_step = set.min_step;
    if (!(set.h >= set.min_step)) set.h = set.min_step;
    // No output beyond the span's end, even from a first step larger than the span.
    if (set.h > tend - t0) set.h = tend - t0;
    double refine = std::trunc(set.refine);
    if (!(refine >= 1)) refine = 1;
    if (refine > 32000) refine = 32000;

    int32_t n = 0, cols = 0;
    double *y0 = nullptr, *y0i = nullptr;
    if (int e = get_matrix(ctx, nargin - 3, &n, &cols, &y0, &y0i)) return e;
    if (cols != 1 || n < 1) return err::nonColumnVector;

    Work w;
    if (int e = w.s.push(ctx)) return e;
    w.s[O::nargin] = nargin;
    w.s[O::t] = t0;
    w.s[O::h] = set.h;
    w.s[O::complex] = y0i != nullptr ? 1 : 0;
    w.s[O::reltol] = set.reltol;
    w.s[O::threshold] = set.abstol / set.reltol;
    w.s[O::norm_control] = set.norm_control != 0 && set.norm_control == set.norm_control;
    w.s[O::max_step] = set.max_step;
    w.s[O::min_step] = set.min_step;
    w.s[O::refine] = refine;
    w.s[O::stats] = set.stats != 0 && set.stats == set.stats;
    double* uses = nullptr;
    if (int e = push_matrix(ctx, 1, 2, &uses, nullptr)) return e;
    uses[0] = prearg ? 1 : 0;
    uses[1] = output_fcn ? 1 : 0;
    if (int e = push_empty(ctx)) return e;
    for (int k = 0; k < 2; ++k) {
        double *re = nullptr, *im = nullptr;
        if (int e = push_matrix(ctx, n, 1, &re, &im)) return e;
        // y0 lies beneath the values just pushed; pushing never moves it.
        for (int32_t i = 0; i < n; ++i) {
            re[i] = y0[i];
            im[i] = y0i ? y0i[i] : 0;
        }
    }
    if (int e = push_zeros(ctx, n, tab.stages + 2, true)) return e;
    double* row = nullptr;
    if (int e = push_matrix(ctx, 1, 2 * n + 1, &row, nullptr)) return e;
    row[0] = t0;
    for (int32_t i = 0; i < n; ++i) {
        row[1 + i] = y0[i];
        row[1 + n + i] = y0i ? y0i[i] : 0;
    }
    if (int e = find_work(ctx, tableau, &w)) return e;
    if (!(tend > t0)) return finish(ctx, w, nargout, EndReason::span_end, tend);
    w.s[O::stage] = 0;
    return call_derivative(ctx, w, t0);
}

int ode_resume(EngineContext* ctx, int nargout, const double* tableau) {
    Work w;
    if (int e = w.s.find(ctx, kStateDepth + 2)) return e;
    const int stage = w.s.integer(O::stage);
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    uint8_t stop = 0;
    if (stage == kOutputStage) {
        if (get_bool(ctx, 0, &stop) != err::ok) return err::wrongType;
    } else {
        // The value's data stay in place above the working values until the next push.
        if (int e = get_matrix(ctx, 0, &rows, &cols, &re, &im)) return e;
    }
    drop_below(ctx, 0, 2);
    if (int e = find_work(ctx, tableau, &w)) return e;
    double t0 = 0, tend = 0;
    if (int e = read_tspan(ctx, arg_depth(w.nargin, 2), &t0, &tend)) return e;
    if (stage == kOutputStage) {
        if (stop) return finish(ctx, w, nargout, EndReason::output_function, tend);
        return next_step(ctx, w, tend, nargout);
    }
    if (int e = store_stage(w, stage, rows, cols, re, im)) return e;
    w.s[O::evaluations] += 1;
    const int S = w.tab.stages;
    if (stage == 0) return next_step(ctx, w, tend, nargout);
    if (stage < S) return start_inner_stage(ctx, w, stage + 1);
    if (stage == S) {
        combine_stages(w, w.tab.b, 1, S);
        w.s[O::stage] = S + 1;
        return call_derivative(ctx, w, w.s[O::t] + w.s[O::h]);
    }
    return end_of_step(ctx, w, tend, nargout);
}

}  // namespace

int odeset_builtin(EngineContext* ctx, int nargin, int, void*) {
    return build_option_struct(ctx, nargin, kOdeOptions);
}

int ode_builtin(EngineContext* ctx, int nargin, int nargout, void* user) {
    const auto* tableau = static_cast<const double*>(user);
    if (nargin < 0) {
        if (!resumed_with_one_result(nargin)) return err::illegal;
        return ode_resume(ctx, nargout, tableau);
    }
    return ode_start(ctx, nargin, nargout, tableau);
}

}  // namespace mervato
