// fminbnd: the minimum of a function of one real variable. A minimum is bracketed first, from
// an interval (halving toward the lower end until the middle is lower than both ends) or from
// a point (steps growing by the golden ratio), then refined by Brent's combination of golden
// sections and parabolic fits. The function is evaluated through call-and-resume; the state
// lies above the arguments.
#include <cmath>

#include "numerics/numerics.h"
#include "numerics/resume_calls.h"

namespace mervato {

namespace {

enum class Fm {
    // 1 to 3: bracketing from an interval, waiting for f(a), f(b), f(v); 4 to 6: from a point,
    // waiting for f(x0), f(b), f(new end); 7: Brent's loop, waiting for f(u).
    phase,
    nargin,
    a, b, fa, fb, u, v, w, x, d, e, fx, fv, fw,
    tolx, max_iter, max_fun_evals, display, iterations, evaluations,
    count
};
using FminbndState = StateRecord<Fm>;

constexpr double kGrow = 1.618034;
constexpr double kGolden = 0.381966;

int finish(EngineContext* ctx, const FminbndState& s, int nargout, double x, double f,
           bool converged) {
    const int nargin = s.integer(Fm::nargin);
    const int results = nargout < 1 ? 1 : nargout;
    if (results >= 3)
        if (int e = push_logical(ctx, converged)) return e;
    if (results >= 2)
        if (int e = push_real(ctx, f)) return e;
    if (int e = push_real(ctx, x)) return e;
    drop_below(ctx, results, nargin + 1);
    return err::ok;
}

// The best point known when a limit stops the search, by the evaluation that was due.
void best_so_far(const FminbndState& s, double* x, double* f) {
    const double a = s[Fm::a], b = s[Fm::b], fa = s[Fm::fa], fb = s[Fm::fb];
    switch (s.integer(Fm::phase)) {
        case 2:
        case 5:  // only f(a) is known
            *x = a;
            *f = fa;
            return;
        case 3:
            *x = fb < fa ? b : a;
            *f = fb < fa ? fb : fa;
            return;
        case 6: {
            // The end that moved has not been evaluated: compare the other end with the middle.
            const bool right = fb <= fa;
            *x = right ? a : b;
            *f = right ? fa : fb;
            if (s[Fm::fv] <= *f) {
                *x = s[Fm::v];
                *f = s[Fm::fv];
            }
            return;
        }
        default:
            *x = s[Fm::x];
            *f = s[Fm::fx];
    }
}

int stop_at_limit(EngineContext* ctx, const FminbndState& s, int nargout) {
    if (nargout < 3) return err::noConvergence;
    double x = 0, f = 0;
    best_so_far(s, &x, &f);
    return finish(ctx, s, nargout, x, f, false);
}

// Evaluates f at x in the phase already set, unless the evaluations made exceed the limit.
int evaluate(EngineContext* ctx, const FminbndState& s, int nargout, double x) {
    if (s[Fm::evaluations] > s[Fm::max_fun_evals]) return stop_at_limit(ctx, s, nargout);
    s[Fm::evaluations] += 1;
    const int nargin = s.integer(Fm::nargin);
    return call_at_point(ctx, x, nargin, 1, nargin > 3 ? nargin - 3 : 0);
}

int trace_value(EngineContext* ctx, const FminbndState& s, const char* text, double x) {
    if (!s.flag(Fm::display)) return err::ok;
    if (int e = trace_text(ctx, text)) return e;
    if (int e = trace_number(ctx, x)) return e;
    return trace_end(ctx);
}

int trace_bracket(EngineContext* ctx, const FminbndState& s, const char* text) {
    if (!s.flag(Fm::display)) return err::ok;
    if (int e = trace_text(ctx, text)) return e;
    const double points[] = {s[Fm::a], s[Fm::v], s[Fm::b]};
    if (int e = trace_numbers(ctx, points, 3)) return e;
    return trace_end(ctx);
}

// One pass of Brent's loop: ends, or evaluates the next point u.
int brent_pass(EngineContext* ctx, const FminbndState& s, int nargout) {
    const double a = s[Fm::a], b = s[Fm::b], x = s[Fm::x];
    double &d = s[Fm::d], &e = s[Fm::e];
    const double xm = (a + b) * 0.5;
    const double tol1 = std::fabs(x) * s[Fm::tolx] + 1e-20;
    const double tol2 = 2 * tol1;
    if (std::fabs(x - xm) <= tol2 - (b - a) * 0.5) return finish(ctx, s, nargout, x, s[Fm::fx], true);
    s[Fm::iterations] += 1;
    if (s[Fm::iterations] > s[Fm::max_iter]) return stop_at_limit(ctx, s, nargout);
    const char* step = nullptr;
    if (std::fabs(e) > tol1) {
        const double fx = s[Fm::fx], fv = s[Fm::fv], fw = s[Fm::fw];
        const double v = s[Fm::v], w = s[Fm::w];
        const double r = (x - w) * (fx - fv);
        double q = (x - v) * (fx - fw);
        double p = (x - v) * q - (x - w) * r;
        q = 2 * (q - r);
        if (q > 0) p = -p;
        q = std::fabs(q);
        const double etemp = e;
        e = d;
        if (!(std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) || p >= q * (b - x))) {
            d = p / q;
            const double u = x + d;
            if (u - a < tol2 || b - u < tol2) d = xm < x ? -tol1 : tol1;
            step = "Parabolic fit: ";
        }
    }
    if (step == nullptr) {
        e = x < xm ? b - x : a - x;
        d = kGolden * e;
        step = "Golden section: ";
    }
    const double u = std::fabs(d) >= tol1 ? x + d : x + std::copysign(tol1, d);
    s[Fm::u] = u;
    if (int r = trace_bracket(ctx, s, step)) return r;
    s[Fm::phase] = 7;
    return evaluate(ctx, s, nargout, u);
}

int bracket_found(EngineContext* ctx, const FminbndState& s, int nargout) {
    if (int e = trace_bracket(ctx, s, "Initial bracketing: ")) return e;
    s[Fm::x] = s[Fm::w] = s[Fm::v];
    s[Fm::fx] = s[Fm::fw] = s[Fm::fv];
    s[Fm::d] = s[Fm::e] = 0;
    return brent_pass(ctx, s, nargout);
}

// Moves the end on the lower side outward (from a point) and evaluates it.
int extend(EngineContext* ctx, const FminbndState& s, int nargout) {
    double &a = s[Fm::a], &b = s[Fm::b];
    double end = 0;
    if (s[Fm::fb] <= s[Fm::fa]) {
        s[Fm::v] = b;
        s[Fm::fv] = s[Fm::fb];
        b += kGrow * (b - a);
        end = b;
    } else {
        s[Fm::v] = a;
        s[Fm::fv] = s[Fm::fa];
        a -= kGrow * (b - a);
        end = a;
    }
    s[Fm::phase] = 6;
    if (int e = trace_value(ctx, s, "Extending bracketing to ", end)) return e;
    return evaluate(ctx, s, nargout, end);
}

// The middle point of an interval has been evaluated.
int check_middle(EngineContext* ctx, const FminbndState& s, int nargout) {
    const double fa = s[Fm::fa], fb = s[Fm::fb];
    if (!(fa <= s[Fm::fv] || fb <= s[Fm::fv])) return bracket_found(ctx, s, nargout);
    double& v = s[Fm::v];
    const double a = s[Fm::a], b = s[Fm::b];
    v = fb <= fa ? (v + b) / 2 : (a + v) / 2;
    const double limit = 0.001 * s[Fm::tolx];
    if (std::fabs(a - v) < limit || std::fabs(b - v) < limit)
        return fb <= fa ? finish(ctx, s, nargout, b, fb, true) : finish(ctx, s, nargout, a, fa, true);
    if (int e = trace_value(ctx, s, "Checking ", v)) return e;
    return evaluate(ctx, s, nargout, v);
}

// Brent's update after f(u).
int take_point(EngineContext* ctx, const FminbndState& s, int nargout, double fu) {
    double &a = s[Fm::a], &b = s[Fm::b], &v = s[Fm::v], &w = s[Fm::w], &x = s[Fm::x];
    double &fv = s[Fm::fv], &fw = s[Fm::fw], &fx = s[Fm::fx];
    const double u = s[Fm::u];
    if (fu <= fx) {
        if (u < x)
            b = x;
        else
            a = x;
        v = w;
        fv = fw;
        w = x;
        fw = fx;
        x = u;
        fx = fu;
    } else {
        if (x <= u)
            b = u;
        else
            a = u;
        if (fu <= fw || w == x) {
            v = w;
            fv = fw;
            w = u;
            fw = fu;
        } else if (fu <= fv || v == x || v == w) {
            v = u;
            fv = fu;
        }
    }
    return brent_pass(ctx, s, nargout);
}

int fminbnd_start(EngineContext* ctx, int nargin, int nargout) {
    OptimSettings settings{kSqrtEps, 500, 1000, false};
    ScalarStart x0{};
    if (int e = start_scalar_search(ctx, &nargin, kSqrtEps, &settings, &x0)) return e;
    const bool interval = x0.interval;
    const double start = x0.lower, end = x0.upper;
    FminbndState s;
    if (int e = s.push(ctx)) return e;
    s[Fm::nargin] = nargin;
    s[Fm::tolx] = settings.tolx;
    s[Fm::max_iter] = settings.max_iter;
    s[Fm::max_fun_evals] = settings.max_fun_evals;
    s[Fm::display] = settings.display;
    s[Fm::a] = start;
    s[Fm::b] = interval ? end : start;
    s[Fm::phase] = interval ? 1 : 4;
    if (s[Fm::evaluations] > s[Fm::max_fun_evals]) return err::noConvergence;
    return evaluate(ctx, s, nargout, start);
}

int fminbnd_resume(EngineContext* ctx, int nargout) {
    double f = 0;
    if (int e = pop_real_scalar(ctx, &f)) return e;
    FminbndState s;
    if (int e = s.find(ctx, 0)) return e;
    const int phase = s.integer(Fm::phase);
    if (!std::isfinite(f)) {
        // A function unbounded below, met while stepping outward: the point where it showed.
        if (phase == 6 && nargout >= 3 && (f < 0 || f != f)) {
            const bool right = s[Fm::fb] <= s[Fm::fa];
            return finish(ctx, s, nargout, right ? s[Fm::b] : s[Fm::a], f, false);
        }
        return err::noConvergence;
    }
    switch (phase) {
        case 1:
            s[Fm::fa] = f;
            if (int e = trace_value(ctx, s, "Calculating f(xmin)=", f)) return e;
            s[Fm::phase] = 2;
            return evaluate(ctx, s, nargout, s[Fm::b]);
        case 2:
            s[Fm::fb] = f;
            if (int e = trace_value(ctx, s, "Calculating f(xmax)=", f)) return e;
            s[Fm::phase] = 3;
            s[Fm::v] = (s[Fm::a] + s[Fm::b]) / 2;
            return evaluate(ctx, s, nargout, s[Fm::v]);
        case 3:
            s[Fm::fv] = f;
            return check_middle(ctx, s, nargout);
        case 4:
            s[Fm::fa] = f;
            s[Fm::phase] = 5;
            s[Fm::b] = s[Fm::a] + 0.001 * std::fmax(std::fabs(s[Fm::a]), 1);
            if (int e = trace_value(ctx, s, "Calculating f(x0)=", f)) return e;
            return evaluate(ctx, s, nargout, s[Fm::b]);
        case 5:
            s[Fm::fb] = f;
            return extend(ctx, s, nargout);
        case 6:
            if (s[Fm::fb] <= s[Fm::fa])
                s[Fm::fb] = f;
            else
                s[Fm::fa] = f;
            if (s[Fm::fa] <= s[Fm::fv] || s[Fm::fb] <= s[Fm::fv]) return extend(ctx, s, nargout);
            return bracket_found(ctx, s, nargout);
        case 7:
            return take_point(ctx, s, nargout, f);
        default:
            return err::illegal;
    }
}

}  // namespace

int fminbnd_builtin(EngineContext* ctx, int nargin, int nargout, void*) {
    if (nargin >= 0) return fminbnd_start(ctx, nargin, nargout);
    if (!resumed_with_one_result(nargin)) return err::illegal;
    return fminbnd_resume(ctx, nargout);
}

}  // namespace mervato
