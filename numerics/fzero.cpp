// fzero: a zero of a real function of one variable. A sign change is bracketed first, either by
// widening an interval around a starting point or by checking a given interval; Brent's method
// (inverse quadratic interpolation, the secant step and bisection) then narrows the bracket.
// The function is evaluated through call-and-resume, the state lying above the arguments.
#include <cmath>

#include "numerics/numerics.h"
#include "numerics/resume_calls.h"

namespace mervato {

namespace {

// While bracketing, a and c are the lower and upper ends with their values fa and fc.
enum class Fz {
    phase,  // 1, 2: widening from a point; 3, 4: checking an interval; 5: Brent's iteration
    nargin,
    a, b, c, fa, fb, fc, d, e,
    tolx, max_iter, max_fun_evals, display,
    count
};
using FzeroState = StateRecord<Fz>;

constexpr double kWiden = 0.4142;

// The function value lies beneath the state and the extra arguments above the options.
int evaluate(EngineContext* ctx, const FzeroState& s, double x) {
    const int nargin = s.integer(Fz::nargin);
    return call_at_point(ctx, x, nargin, 1, nargin > 3 ? nargin - 3 : 0);
}

int finish(EngineContext* ctx, const FzeroState& s, double x) {
    const int nargin = s.integer(Fz::nargin);
    if (int e = push_real(ctx, x)) return e;
    drop_below(ctx, 1, nargin + 1);
    return err::ok;
}

int trace_line(EngineContext* ctx, const FzeroState& s, const char* text) {
    if (!s.flag(Fz::display)) return err::ok;
    if (int e = trace_text(ctx, text)) return e;
    return trace_end(ctx);
}

int trace_limit(EngineContext* ctx, const FzeroState& s, const char* text, double x) {
    if (!s.flag(Fz::display)) return err::ok;
    if (int e = trace_text(ctx, text)) return e;
    if (int e = trace_number(ctx, x)) return e;
    return trace_end(ctx);
}

// One step of Brent's iteration with fb the value at b: ends with b or evaluates the next b.
int brent_step(EngineContext* ctx, const FzeroState& s) {
    double &a = s[Fz::a], &b = s[Fz::b], &c = s[Fz::c];
    double &fa = s[Fz::fa], &fb = s[Fz::fb], &fc = s[Fz::fc];
    double &d = s[Fz::d], &e = s[Fz::e];
    if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
        c = a;
        fc = fa;
        d = e = b - a;
    }
    if (std::fabs(fc) < std::fabs(fb)) {
        a = b;
        b = c;
        c = a;
        fa = fb;
        fb = fc;
        fc = fa;
    }
    const double xm = (c - b) * 0.5;
    const double tol1 = (std::fabs(b) + 1) * 2 * s[Fz::tolx];
    if (std::fabs(xm) <= tol1 || fb == 0) return finish(ctx, s, b);
    const char* step = "Bisection ";
    bool interpolated = false;
    if (std::fabs(e) >= tol1 && std::fabs(fb) < std::fabs(fa)) {
        const double sr = fb / fa;
        double p, q;
        if (a == c) {
            p = 2 * xm * sr;
            q = 1 - sr;
        } else {
            const double q0 = fa / fc;
            const double r = fb / fc;
            p = sr * (2 * xm * q0 * (q0 - r) - (b - a) * (r - 1));
            q = (q0 - 1) * (r - 1) * (sr - 1);
        }
        if (p > 0) q = -q;
        p = std::fabs(p);
        if (2 * p < 3 * xm * q - std::fabs(tol1 * q) && 2 * p < std::fabs(e * q)) {
            e = d;
            d = p / q;
            step = "Inverse quadratic interpolation ";
            interpolated = true;
        }
    }
    if (!interpolated) d = e = xm;
    a = b;
    fa = fb;
    b += std::fabs(d) > tol1 ? d : (xm > 0 ? tol1 : -tol1);
    if (s.flag(Fz::display)) {
        if (int r = trace_text(ctx, step)) return r;
        const double ends[] = {a, b, c};
        if (int r = trace_numbers(ctx, ends, 3)) return r;
        if (int r = trace_end(ctx)) return r;
    }
    s[Fz::phase] = 5;
    return evaluate(ctx, s, b);
}

int bracket_found(EngineContext* ctx, const FzeroState& s) {
    s[Fz::b] = s[Fz::c];
    s[Fz::fb] = s[Fz::fc];
    return brent_step(ctx, s);
}

int fzero_start(EngineContext* ctx, int nargin) {
    OptimSettings settings{kEps, 0, 0, false};
    ScalarStart x0{};
    if (int e = start_scalar_search(ctx, &nargin, kEps, &settings, &x0)) return e;
    const bool interval = x0.interval;
    double lower = x0.lower, upper = x0.upper;
    if (!interval) {
        // An interval around the point: 2 % of its magnitude, or [-0.02, 0.02] near 0.
        const double m = std::fabs(x0.lower);
        lower = m >= 1e-9 ? x0.lower - m / 50 : -0.02;
        upper = m >= 1e-9 ? x0.lower + m / 50 : 0.02;
    }
    FzeroState s;
    if (int e = s.push(ctx)) return e;
    s[Fz::nargin] = nargin;
    s[Fz::a] = lower;
    s[Fz::c] = upper;
    s[Fz::tolx] = settings.tolx;
    s[Fz::max_iter] = settings.max_iter;
    s[Fz::max_fun_evals] = settings.max_fun_evals;
    s[Fz::display] = settings.display;
    s[Fz::phase] = interval ? 3 : 1;
    if (int e = trace_line(ctx, s, interval ? "Checking lower bound" : "Extending")) return e;
    return evaluate(ctx, s, lower);
}

int fzero_resume(EngineContext* ctx) {
    double f = 0;
    if (int e = pop_real_scalar(ctx, &f)) return e;
    FzeroState s;
    if (int e = s.find(ctx, 0)) return e;
    if (!std::isfinite(f)) return err::noConvergence;
    double &a = s[Fz::a], &c = s[Fz::c];
    switch (s.integer(Fz::phase)) {
        case 1:  // the value at the lower end while widening
            s[Fz::fa] = f;
            if (f == 0) return finish(ctx, s, a);
            if (f * s[Fz::fc] < 0) return bracket_found(ctx, s);
            c += (c - a) * kWiden;
            // A function that never changes sign would widen the bracket forever.
            if (!std::isfinite(c)) return err::noConvergence;
            if (int e = trace_limit(ctx, s, "Extending upper limit ->", c)) return e;
            s[Fz::phase] = 2;
            return evaluate(ctx, s, c);
        case 2:  // the value at the upper end while widening
            s[Fz::fc] = f;
            if (f == 0) return finish(ctx, s, c);
            if (f * s[Fz::fa] < 0) return bracket_found(ctx, s);
            a -= (c - a) * kWiden;
            if (!std::isfinite(a)) return err::noConvergence;
            if (int e = trace_limit(ctx, s, "Extending lower limit ->", a)) return e;
            s[Fz::phase] = 1;
            return evaluate(ctx, s, a);
        case 3:  // the lower end of a given interval
            s[Fz::fa] = f;
            if (f == 0) return finish(ctx, s, a);
            if (int e = trace_line(ctx, s, "Checking upper bound")) return e;
            s[Fz::phase] = 4;
            return evaluate(ctx, s, c);
        case 4:  // the upper end of a given interval
            if (f == 0) return finish(ctx, s, c);
            if (f * s[Fz::fa] >= 0) return err::noConvergence;
            s[Fz::fc] = f;
            return bracket_found(ctx, s);
        case 5:
            s[Fz::fb] = f;
            return brent_step(ctx, s);
        default:
            return err::illegal;
    }
}

}  // namespace

int fzero_builtin(EngineContext* ctx, int nargin, int, void*) {
    if (nargin >= 0) return fzero_start(ctx, nargin);
    if (!resumed_with_one_result(nargin)) return err::illegal;
    return fzero_resume(ctx);
}

}  // namespace mervato
