// quad: the integral of a real function over [a, b] by halving the trapezoid step over the
// whole interval, with one Richardson step per level (Simpson's rule), until two successive
// extrapolated values agree within a relative tolerance. One call of the function per point,
// through call-and-resume, the state lying above the arguments.
#include <cmath>
#include <limits>

#include "numerics/numerics.h"
#include "numerics/resume_calls.h"

namespace mervato {

namespace {

// Integrates level by level, each level adding points between the earlier ones and reusing their
// trapezoid value. quad_start reads the arguments, pushes the state and asks for the first
// function value. Each value then comes back through quad_resume, which adds it to the sum and
// either asks for the next point or hands over to level_done, which ends the run or starts the
// next level. Control leaves this code at every evaluation, so whatever must outlive a call is
// kept in the state record and not in locals.
enum class Q {
    nargin,
    level,       // k = 1, 2, ...
    new_points,  // points the level adds: 2 at level 1, else 2^(k-2)
    done,        // points of the level evaluated so far
    a, b,
    x,  // the next point
    sum,  // of the level's values
    t, t_previous, r_previous,
    tol, trace,
    count
};
using QuadState = StateRecord<Q>;

// Level k ends with 2^(k-1) + 1 points in all, so level 13 ends with 4097.
constexpr int kLastLevel = 13;
// The tolerance when none is given: a relative agreement that smooth integrands reach within
// the thirteen levels.
constexpr double kDefaultTol = 1e-6;

// Arguments after the fifth are handed on to the function: with nargin 7 there are two.
int evaluate(EngineContext* ctx, const QuadState& s) {
    const int nargin = s.integer(Q::nargin);
    return call_at_point(ctx, s[Q::x], nargin, 1, nargin > 5 ? nargin - 5 : 0);
}

int start_level(EngineContext* ctx, const QuadState& s, int k) {
    const double a = s[Q::a], b = s[Q::b];
    s[Q::level] = k;
    s[Q::done] = 0;
    s[Q::sum] = 0;
    if (k == 1) {
        s[Q::new_points] = 2;
        s[Q::x] = a;
    } else {
        const double n = std::ldexp(1.0, k - 2);
        s[Q::new_points] = n;
        // The new points lie midway between the old ones: on [0, 1], level 3 has n = 2 and takes
        // 0.25, then 0.75.
        s[Q::x] = a + (b - a) * 0.5 / n;
    }
    return evaluate(ctx, s);
}

int trace_level(EngineContext* ctx, int k, double r) {
    if (int e = trace_text(ctx, "Phase ")) return e;
    if (int e = trace_number(ctx, k)) return e;
    if (int e = trace_text(ctx, ": ")) return e;
    if (int e = trace_number(ctx, std::ldexp(1.0, k - 1) + 1)) return e;
    if (int e = trace_text(ctx, " points, y=")) return e;
    if (int e = trace_number(ctx, r)) return e;
    return trace_end(ctx);
}

int level_done(EngineContext* ctx, const QuadState& s) {
    const int k = s.integer(Q::level);
    const double a = s[Q::a], b = s[Q::b];
    double t = 0;
    if (k == 1)
        t = (b - a) * 0.5 * s[Q::sum];
    else
        t = ((b - a) * s[Q::sum] / s[Q::new_points] + s[Q::t_previous]) * 0.5;
    // For x^2 on [0, 1], level 1 has t = 0.5 and level 2 has t = 0.375, so r = (1.5 - 0.5) / 3 =
    // 1/3.
    const double r = (4 * t - s[Q::t_previous]) / 3;
    const double r_previous = s[Q::r_previous];
    // Level 1 extrapolates from an infinite t_previous, so its r means nothing; agreement is
    // tested from level 4 on, after nine points. The 1e-6 added to r_previous keeps the bound
    // above zero when the integral is near zero.
    if (k > 3 && std::fabs(r - r_previous) <= (std::fabs(r_previous) + 1e-6) * s[Q::tol]) {
        const int nargin = s.integer(Q::nargin);
        if (int e = push_real(ctx, r)) return e;
        drop_below(ctx, 1, nargin + 1);
        return err::ok;
    }
    // Checked after the agreement test, so level 13 itself can still succeed.
    if (k >= kLastLevel) return err::noConvergence;
    if (s.flag(Q::trace))
        if (int e = trace_level(ctx, k, r)) return e;
    s[Q::t_previous] = t;
    s[Q::r_previous] = r;
    return start_level(ctx, s, k + 1);
}

int quad_start(EngineContext* ctx, int nargin) {
    double a = 0, b = 0, tol = kDefaultTol, trace = 0;
    if (int e = get_real_scalar(ctx, nargin - 2, &a)) return e;
    if (int e = get_real_scalar(ctx, nargin - 3, &b)) return e;
    if (nargin > 3)
        if (int e = get_scalar_or_default(ctx, nargin - 4, kDefaultTol, &tol)) return e;
    if (nargin > 4)
        if (int e = get_scalar_or_default(ctx, nargin - 5, 0, &trace)) return e;
    // Written as a negation so that a NaN tolerance also becomes kEps.
    if (!(tol >= kEps)) tol = kEps;
    QuadState s;
    if (int e = s.push(ctx)) return e;
    s[Q::nargin] = nargin;
    s[Q::a] = a;
    s[Q::b] = b;
    s[Q::t_previous] = std::numeric_limits<double>::infinity();
    s[Q::r_previous] = std::numeric_limits<double>::infinity();
    s[Q::tol] = tol;
    s[Q::trace] = trace != 0 ? 1 : 0;
    return start_level(ctx, s, 1);
}

int quad_resume(EngineContext* ctx) {
    double f = 0;
    if (int e = pop_real_scalar(ctx, &f)) return e;
    QuadState s;
    // The function value has been popped, so the state is on top again, at depth 0.
    if (int e = s.find(ctx, 0)) return e;
    // Both ends are evaluated at level 1, so an integrand that is infinite at a or b stops there.
    if (!std::isfinite(f)) return err::noConvergence;
    s[Q::sum] += f;
    s[Q::done] += 1;
    if (s[Q::done] >= s[Q::new_points]) return level_done(ctx, s);
    const double a = s[Q::a], b = s[Q::b];
    s[Q::x] = s.integer(Q::level) == 1 ? b : s[Q::x] + (b - a) / s[Q::new_points];
    return evaluate(ctx, s);
}

}  // namespace

int get_scalar_or_default(EngineContext* ctx, int depth, double default_value, double* x) {
    int32_t ndims = 0, numel = 0;
    int32_t dims[16];
    double* re = nullptr;
    // Any failure here leads on to the integer reading, whose own error is then the one returned.
    if (get_double_array(ctx, depth, &ndims, dims, &numel, &re, nullptr) == err::ok) {
        if (numel == 0) {
            *x = default_value;
            return err::ok;
        }
        if (numel != 1) return err::badSize;
        *x = re[0];
        return err::ok;
    }
    int32_t size = 0;
    uint8_t is_unsigned = 0;
    void* data = nullptr;
    if (int e = get_int_array(ctx, depth, &ndims, dims, &numel, &size, &is_unsigned, &data))
        return e;
    if (numel == 0) {
        *x = default_value;
        return err::ok;
    }
    if (numel != 1) return err::badSize;
    switch (size) {
        case 1: *x = is_unsigned ? *static_cast<uint8_t*>(data) : *static_cast<int8_t*>(data); break;
        case 2: *x = is_unsigned ? *static_cast<uint16_t*>(data) : *static_cast<int16_t*>(data); break;
        case 4: *x = is_unsigned ? *static_cast<uint32_t*>(data) : *static_cast<int32_t*>(data); break;
        default: {
            // Through a 2^32 split, so that the high word keeps the sign.
            const uint64_t bits = *static_cast<uint64_t*>(data);
            const double low = static_cast<double>(bits & 0xffffffffu);
            // An int64 of -1 splits into high -1 and low 4294967295, and -4294967296 + 4294967295
            // is -1 again.
            const double high = is_unsigned ? static_cast<double>(bits >> 32)
                                             : static_cast<double>(static_cast<int32_t>(bits >> 32));
            *x = high * 4294967296.0 + low;
        }
    }
    return err::ok;
}

// A negative nargin marks a return from a function call, which must have brought one result.
int quad_builtin(EngineContext* ctx, int nargin, int, void*) {
    if (nargin >= 0) return quad_start(ctx, nargin);
    if (!resumed_with_one_result(nargin)) return err::illegal;
    return quad_resume(ctx);
}

}  // namespace mervato
