// fminsearch, fsolve, lsqcurvefit, lsqnonlin and fmincon: one Nelder-Mead simplex engine that
// minimises a scalar cost made from the user function's result. The user word selects the
// method record: where the options are, what the function receives, how its result becomes a
// cost and what is returned. The function is evaluated through call-and-resume. fmincon, the
// one method with a penalty, first moves a start into its constraints and fails a result that
// still breaks one (linear_constraints.h).
//
// Working values above the arguments, deepest first: the last result of the function (kept
// for the methods whose second result is the residual vector), the simplex (n x (n + 1), one
// vertex a column), the costs (1 x (n + 1)), the centroid and the direction (n x 1 each), and
// the state record on top.
#include <cmath>
#include <cstring>

#include "numerics/linear_constraints.h"
#include "numerics/numerics.h"
#include "numerics/resume_calls.h"

namespace mervato {

namespace {

enum class Sx {
    phase,  // 1 first costs, 2 reflection, 3 expansion, 4 contraction, 5 costs after a shrink
    nargin,
    index,  // the vertex being evaluated, or the worst vertex
    kept,   // the vertex a shrink moves the others toward
    rows, cols,
    tolx, display, max_iter, max_fun_evals, iterations, evaluations,
    penalty,  // of the point being evaluated
    weight,   // of the penalty
    count
};
using SimplexState = StateRecord<Sx>;

// Depths of the working values with the state on top.
constexpr int kDirection = 1, kCentroid = 2, kCosts = 3, kSimplex = 4, kLastResult = 5;
constexpr int kWorking = 6;  // values above the arguments

// The depth of argument j (1 = fun) with the working values on top and `above` more values.
int argument_depth(const SimplexState& s, int j, int above) {
    return s.integer(Sx::nargin) - j + kWorking + above;
}

using CostFn = int (*)(EngineContext* ctx, const SimplexState& s, double* cost);
using HookFn = int (*)(EngineContext* ctx, const SimplexState& s);
using PenaltyFn = int (*)(EngineContext* ctx, const SimplexState& s, const double* x, int32_t n,
                          double* penalty);

struct SimplexMethod {
    int fixed;            // arguments before the options
    int option_position;  // arguments before the options for the option gathering
    int leading;          // arguments fun receives before the extra ones
    bool residual_result;
    bool residual_test;
    CostFn cost;  // with the function's result on top; cost holds the point's penalty
    HookFn hook;
    PenaltyFn penalty;
};

int scalar_cost(EngineContext* ctx, const SimplexState&, double* cost) {
    return get_real_scalar(ctx, 0, cost);
}

int sum_of_squares(EngineContext* ctx, const SimplexState&, double* cost) {
    int32_t ndims = 0, numel = 0;
    int32_t dims[16];
    double* re = nullptr;
    if (int e = get_double_array(ctx, 0, &ndims, dims, &numel, &re, nullptr)) return e;
    double sum = 0;
    for (int32_t i = 0; i < numel; ++i)
        sum += re[i] * re[i];
    *cost = sum;
    return err::ok;
}

int curve_cost(EngineContext* ctx, const SimplexState& s, double* cost) {
    int32_t ndims = 0, numel = 0, data_numel = 0;
    int32_t dims[16];
    double* re = nullptr;
    double* y = nullptr;
    if (int e = get_double_array(ctx, 0, &ndims, dims, &numel, &re, nullptr)) return e;
    if (int e = get_double_array(ctx, argument_depth(s, 4, 1), &ndims, dims, &data_numel, &y,
                                 nullptr))
        return e;
    if (numel != data_numel) return err::incompSize;
    double sum = 0;
    for (int32_t i = 0; i < numel; ++i)
        sum += (re[i] - y[i]) * (re[i] - y[i]);
    *cost = sum;
    return err::ok;
}

int penalised_cost(EngineContext* ctx, const SimplexState& s, double* cost) {
    double f = 0;
    if (int e = get_real_scalar(ctx, 0, &f)) return e;
    *cost = f + s[Sx::weight] * *cost;
    return err::ok;
}

int push_xdata(EngineContext* ctx, const SimplexState& s) {
    // x has been pushed: xdata, argument 3, lies one deeper.
    return copy_values(ctx, argument_depth(s, 3, 1), 1);
}

int not_supported(EngineContext*, const SimplexState&) {
    return err::notSupported;
}

// fmincon's constraints (arguments 3 to 8, those given) with `above` values on the working
// values.
int read_constraints(EngineContext* ctx, const SimplexState& s, int above, int32_t n,
                     LinearConstraints* c) {
    const int given = s.integer(Sx::nargin) - 2;
    return read_linear_constraints(ctx, argument_depth(s, 3, above), given, n, c);
}

// The penalty, read with the point x pushed on the working values.
int linear_penalty(EngineContext* ctx, const SimplexState& s, const double* x, int32_t n,
                   double* penalty) {
    LinearConstraints c;
    if (int e = read_constraints(ctx, s, 1, n, &c)) return e;
    *penalty = constraint_penalty(c, x);
    return err::ok;
}

constexpr SimplexMethod kFminsearch{2, 2, 1, false, false, scalar_cost, nullptr, nullptr};
constexpr SimplexMethod kFsolve{2, 2, 1, true, true, sum_of_squares, nullptr, nullptr};
constexpr SimplexMethod kLsqnonlin{2, 2, 1, true, false, sum_of_squares, nullptr, nullptr};
constexpr SimplexMethod kLsqcurvefit{4, 4, 2, false, false, curve_cost, push_xdata, nullptr};
constexpr SimplexMethod kFmincon{8, 8, 1, false, false, penalised_cost, nullptr, linear_penalty};
constexpr SimplexMethod kFminconTooMany{9, 9, 2, false, false, penalised_cost, not_supported,
                                        nullptr};

const SimplexMethod* method_of(void* user, int nargin) {
    switch (reinterpret_cast<intptr_t>(user)) {
        case 'm': return &kFminsearch;
        case 's': return &kFsolve;
        case 'l': return &kLsqnonlin;
        case 'c': return &kLsqcurvefit;
        case 'o': return nargin > 8 ? &kFminconTooMany : &kFmincon;
        default: return nullptr;
    }
}

// Views of the working values.
struct Working {
    double* simplex;
    double* costs;
    double* centroid;
    double* direction;
    int32_t n;
    double* vertex(int32_t j) const { return simplex + int64_t{j} * n; }
};

Working working(EngineContext* ctx, const SimplexState& s) {
    Working w{};
    w.n = s.integer(Sx::rows) * s.integer(Sx::cols);
    int32_t r = 0, c = 0;
    get_matrix(ctx, kSimplex, &r, &c, &w.simplex, nullptr);
    get_matrix(ctx, kCosts, &r, &c, &w.costs, nullptr);
    get_matrix(ctx, kCentroid, &r, &c, &w.centroid, nullptr);
    get_matrix(ctx, kDirection, &r, &c, &w.direction, nullptr);
    return w;
}

int trace_vertex(EngineContext* ctx, const SimplexState& s, const char* text, int32_t j) {
    if (!s.flag(Sx::display)) return err::ok;
    if (int e = trace_text(ctx, text)) return e;
    if (int e = trace_number(ctx, j + 1)) return e;
    return trace_end(ctx);
}

// Evaluates the point base + t direction (direction null: base).
int evaluate(EngineContext* ctx, const SimplexState& s, const SimplexMethod& m, const double* base,
             const double* direction, double t) {
    const int32_t n = s.integer(Sx::rows) * s.integer(Sx::cols);
    double* x = nullptr;
    if (int e = push_matrix(ctx, s.integer(Sx::rows), s.integer(Sx::cols), &x, nullptr)) return e;
    for (int32_t i = 0; i < n; ++i)
        x[i] = direction ? base[i] + t * direction[i] : base[i];
    double penalty = 0;
    if (m.penalty) {
        if (int e = m.penalty(ctx, s, x, n, &penalty)) return e;
    }
    s[Sx::penalty] = penalty;
    int leading = 1;
    if (m.hook) {
        if (int e = m.hook(ctx, s)) return e;
        leading = m.leading;
    }
    const int nargin = s.integer(Sx::nargin);
    const int extras = nargin > m.fixed + 1 ? nargin - m.fixed - 1 : 0;
    return call_with_extras(ctx, nargin - 1 + kWorking + leading, leading, kWorking + leading,
                            extras);
}

int evaluate_vertex(EngineContext* ctx, const SimplexState& s, const SimplexMethod& m, int32_t j) {
    return evaluate(ctx, s, m, working(ctx, s).vertex(j), nullptr, 0);
}

int finish(EngineContext* ctx, const SimplexState& s, const SimplexMethod& m, int nargout,
           bool converged) {
    const Working w = working(ctx, s);
    const int nargin = s.integer(Sx::nargin);
    int32_t best = 0;
    for (int32_t j = 1; j <= w.n; ++j)
        if (w.costs[j] < w.costs[best]) best = j;
    const double best_cost = w.costs[best];
    int32_t rows = 0, cols = 0;
    double* x0 = nullptr;
    if (int e = get_matrix(ctx, argument_depth(s, 2, 0), &rows, &cols, &x0, nullptr)) return e;
    std::memcpy(x0, w.vertex(best), sizeof(double) * w.n);
    const int results = nargout < 1 ? 1 : nargout;
    if (m.penalty && converged) {
        // The penalty only pulls toward the constraints: a point that still breaks one is a
        // failure, and without an exitflag to say so it is an error, as at the limits.
        LinearConstraints c;
        if (int e = read_constraints(ctx, s, 0, w.n, &c)) return e;
        converged = constraints_hold(c, x0, s[Sx::tolx]);
        if (!converged && results < 3) return err::noConvergence;
    }
    const bool residual = m.residual_result && results >= 2;
    if (residual && m.residual_test) {
        int32_t ndims = 0, numel = 0;
        int32_t dims[16];
        double* r = nullptr;
        if (get_double_array(ctx, kLastResult, &ndims, dims, &numel, &r, nullptr) == err::ok) {
            // A residual shorter than x is read only as far as it goes.
            const int32_t checked = numel < w.n ? numel : w.n;
            for (int32_t i = 0; i < checked; ++i)
                if (std::fabs(r[i]) > 2 * s[Sx::tolx]) converged = false;
        }
    }
    if (results >= 3)
        if (int e = push_logical(ctx, converged)) return e;
    if (results >= 2) {
        const int e = residual ? copy_values(ctx, kLastResult + (results >= 3 ? 1 : 0), 1)
                               : push_real(ctx, best_cost);
        if (e) return e;
    }
    if (int e = copy_values(ctx, argument_depth(s, 2, results - 1), 1)) return e;
    drop_below(ctx, results, nargin + kWorking);
    return err::ok;
}

// Starts an iteration: reflects the worst vertex through the centroid of the others.
int iterate(EngineContext* ctx, const SimplexState& s, const SimplexMethod& m) {
    const Working w = working(ctx, s);
    int32_t worst = 0;
    for (int32_t j = 1; j <= w.n; ++j)
        if (w.costs[j] > w.costs[worst]) worst = j;
    for (int32_t i = 0; i < w.n; ++i) {
        double sum = 0;
        for (int32_t j = 0; j <= w.n; ++j)
            if (j != worst) sum += w.vertex(j)[i];
        w.centroid[i] = sum / w.n;
        w.direction[i] = w.vertex(worst)[i] - w.centroid[i];
    }
    s[Sx::index] = worst;
    s[Sx::phase] = 2;
    return evaluate(ctx, s, m, w.centroid, w.direction, -1);
}

int convergence_test(EngineContext* ctx, const SimplexState& s, const SimplexMethod& m,
                     int nargout) {
    const Working w = working(ctx, s);
    bool converged = true;
    for (int32_t j = 1; j <= w.n && converged; ++j)
        for (int32_t i = 0; i < w.n; ++i)
            if (!(std::fabs(w.vertex(j)[i] - w.vertex(0)[i]) <= s[Sx::tolx])) {
                converged = false;
                break;
            }
    if (converged) return finish(ctx, s, m, nargout, true);
    s[Sx::iterations] += 1;
    s[Sx::weight] *= 3;
    const bool iterations_left = s[Sx::iterations] <= s[Sx::max_iter];
    if (iterations_left && s[Sx::evaluations] <= s[Sx::max_fun_evals]) return iterate(ctx, s, m);
    if (s.flag(Sx::display)) {
        const double count = iterations_left ? s[Sx::evaluations] : s[Sx::iterations];
        if (int e = trace_text(ctx, iterations_left ? "Too many evaluations (" : "Too many iterations (")) return e;
        if (int e = trace_number(ctx, count)) return e;
        if (int e = trace_text(ctx, ")")) return e;
        if (int e = trace_end(ctx)) return e;
    }
    if (nargout < 3) return err::noConvergence;
    return finish(ctx, s, m, nargout, false);
}

// Moves every vertex but the best halfway toward it and re-evaluates them.
int shrink(EngineContext* ctx, const SimplexState& s, const SimplexMethod& m) {
    const Working w = working(ctx, s);
    int32_t best = 0;
    for (int32_t j = 1; j <= w.n; ++j)
        if (w.costs[j] < w.costs[best]) best = j;
    for (int32_t j = 0; j <= w.n; ++j) {
        if (j == best) continue;
        for (int32_t i = 0; i < w.n; ++i)
            w.vertex(j)[i] = (w.vertex(j)[i] + w.vertex(best)[i]) * 0.5;
    }
    if (int e = trace_vertex(ctx, s, "Shrinking around vertex ", best)) return e;
    s[Sx::kept] = best;
    s[Sx::index] = best == 0 ? 1 : 0;
    s[Sx::phase] = 5;
    return evaluate_vertex(ctx, s, m, s.integer(Sx::index));
}

int take_cost(EngineContext* ctx, const SimplexState& s, const SimplexMethod& m, int nargout,
              double cost) {
    const Working w = working(ctx, s);
    const int32_t index = s.integer(Sx::index);
    switch (s.integer(Sx::phase)) {
        case 1:
            w.costs[index] = cost;
            if (index < w.n) {
                s[Sx::index] = index + 1;
                return evaluate_vertex(ctx, s, m, index + 1);
            }
            return iterate(ctx, s, m);
        case 2:  // the reflection
            if (w.costs[index] <= cost) {
                s[Sx::phase] = 4;
                return evaluate(ctx, s, m, w.centroid, w.direction, 0.5);
            }
            w.costs[index] = cost;
            s[Sx::phase] = 3;
            return evaluate(ctx, s, m, w.centroid, w.direction, -2);
        case 3: {  // the expansion
            const bool expand = cost < w.costs[index];
            const double t = expand ? -2 : -1;
            for (int32_t i = 0; i < w.n; ++i)
                w.vertex(index)[i] = w.centroid[i] + t * w.direction[i];
            if (expand) w.costs[index] = cost;
            if (int e = trace_vertex(ctx, s, expand ? "Expanding vertex " : "Reflecting vertex ",
                                     index))
                return e;
            return convergence_test(ctx, s, m, nargout);
        }
        case 4:  // the contraction
            if (cost < w.costs[index]) {
                for (int32_t i = 0; i < w.n; ++i)
                    w.vertex(index)[i] = w.centroid[i] + 0.5 * w.direction[i];
                w.costs[index] = cost;
                if (int e = trace_vertex(ctx, s, "Contracting vertex ", index)) return e;
                return iterate(ctx, s, m);
            }
            return shrink(ctx, s, m);
        case 5: {  // the costs after a shrink
            w.costs[index] = cost;
            int32_t next = index + 1;
            if (next == s.integer(Sx::kept)) ++next;
            if (next > w.n) return convergence_test(ctx, s, m, nargout);
            s[Sx::index] = next;
            return evaluate_vertex(ctx, s, m, next);
        }
        default:
            return err::illegal;
    }
}

int simplex_start(EngineContext* ctx, int nargin, int nargout, const SimplexMethod& m) {
    if (int e = gather_optim_options(ctx, &nargin, m.option_position + 1)) return e;
    int32_t rows = 0, cols = 0;
    double* x0 = nullptr;
    if (int e = get_matrix(ctx, nargin - 2, &rows, &cols, &x0, nullptr))
        return e == err::wrongType ? err::wrongType46 : e;
    const int32_t n = rows * cols;
    if (n == 0) {
        drop_below(ctx, 0, nargin);
        const int results = nargout < 1 ? 1 : nargout;
        if (results >= 3)
            if (int e = push_logical(ctx, 1)) return e;
        if (results >= 2)
            if (int e = push_real(ctx, 0)) return e;
        return push_empty(ctx);
    }
    OptimSettings settings{kSqrtEps, 200.0 * n, 200.0 * n, false};
    if (nargin >= m.fixed + 1)
        if (int e = read_optim_settings(ctx, nargin - m.fixed - 1, kSqrtEps, &settings)) return e;
    if (int e = push_empty(ctx)) return e;
    double* simplex = nullptr;
    if (int e = push_matrix(ctx, n, n + 1, &simplex, nullptr)) return e;
    if (int e = push_zeros(ctx, 1, n + 1, false)) return e;
    if (int e = push_zeros(ctx, n, 1, false)) return e;
    if (int e = push_zeros(ctx, n, 1, false)) return e;
    SimplexState s;
    if (int e = s.push(ctx)) return e;
    s[Sx::nargin] = nargin;
    s[Sx::phase] = 1;
    s[Sx::rows] = rows;
    s[Sx::cols] = cols;
    s[Sx::tolx] = settings.tolx;
    s[Sx::display] = settings.display;
    s[Sx::max_iter] = settings.max_iter;
    s[Sx::max_fun_evals] = settings.max_fun_evals;
    s[Sx::weight] = 1;
    if (m.penalty) {
        // A start that breaks a constraint is moved into them first: from outside, the first
        // simplex is small and settles near the start long before the penalty weight has
        // grown enough to pull it in.
        LinearConstraints c;
        if (int e = read_constraints(ctx, s, 0, n, &c)) return e;
        WorkPoll poll(ctx);
        if (int e = move_into_constraints(c, x0, settings.tolx, &poll)) return e;
    }
    // The first simplex: x0 stepped by 5 % of each coordinate (at least 0.001) along each axis,
    // and vertex 0 set back so that x0 is near the centre.
    for (int32_t i = 0; i < n; ++i) {
        double step = 0.05 * std::fabs(x0[i]);
        if (!(step >= 0.001)) step = 0.001;
        for (int32_t j = 0; j <= n; ++j)
            simplex[i + int64_t{j} * n] = x0[i];
        simplex[i] -= step / (n + 1);
        simplex[i + int64_t{i + 1} * n] += step;
    }
    return evaluate_vertex(ctx, s, m, 0);
}

int simplex_resume(EngineContext* ctx, int nargout, const SimplexMethod& m) {
    SimplexState s;
    if (int e = s.find(ctx, 1)) return e;
    double cost = s[Sx::penalty];
    if (int e = m.cost(ctx, s, &cost)) return e;
    if (m.residual_result) {
        // The result replaces the last one kept beneath the working values.
        drop_below(ctx, 1 + kLastResult, 1);
        roll_values(ctx, kWorking, kWorking - 1);
    } else {
        drop_below(ctx, 0, 1);
    }
    if (int e = s.find(ctx, 0)) return e;
    if (cost != cost) return err::noConvergence;
    s[Sx::evaluations] += 1;
    if (s.flag(Sx::display)) {
        if (int e = trace_text(ctx, "Iteration ")) return e;
        if (int e = trace_number(ctx, s[Sx::iterations])) return e;
        if (int e = trace_text(ctx, ": cost = ")) return e;
        if (int e = trace_number(ctx, cost)) return e;
        if (int e = trace_end(ctx)) return e;
    }
    return take_cost(ctx, s, m, nargout, cost);
}

}  // namespace

int simplex_builtin(EngineContext* ctx, int nargin, int nargout, void* user) {
    if (nargin >= 0) {
        const SimplexMethod* m = method_of(user, nargin);
        if (m == nullptr) return err::illegal;
        return simplex_start(ctx, nargin, nargout, *m);
    }
    if (!resumed_with_one_result(nargin)) return err::illegal;
    SimplexState s;
    if (int e = s.find(ctx, 1)) return e;
    const SimplexMethod* m = method_of(user, s.integer(Sx::nargin));
    if (m == nullptr) return err::illegal;
    return simplex_resume(ctx, nargout, *m);
}

}  // namespace mervato
