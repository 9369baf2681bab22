// fplot: the graph of a VRK function of one variable, sampled with a step that halves where the
// curve bends by half a pixel or more and doubles where it bends by less than a fifth of one.
// Each sample is a call of the function that returns into fplot again; the samples lie in the
// open list's free room past its length until the curve is laid out as one kind-1 element, and
// a list whose length changed between two entries (the function drew) ends fplot.
#include <cmath>
#include <cstring>

#include "engine/typed_arrays.h"
#include "mv/mv_errors.h"
#include "numerics/resume_calls.h"
#include "plot/plot_internal.h"

namespace mervato {

namespace {

enum class Fp {
    slots,     // m: x values in slots 0 .. m-1, y values in the next m
    accepted,  // samples accepted so far
    xmax,
    x,  // the sample being computed
    min_step,
    max_step,
    step,
    nargin,       // of the first entry
    named,        // 1 when a named argument was given: no extra arguments go to the function
    list_length,  // the list's length at the first entry; the samples start 13 doubles past it
    count
};
using FplotState = StateRecord<Fp>;

// Leading doubles of the finished element before its x values: header, style block and n.
constexpr int32_t kLead = 13;

int32_t extra_arguments(const FplotState& s) {
    const int32_t nargin = s.integer(Fp::nargin);
    return nargin > 4 && !s.flag(Fp::named) ? nargin - 4 : 0;
}

// Evaluates the function at x; the state record is on top, fplot's arguments beneath it.
int sample_at(EngineContext* ctx, const FplotState& s, double x) {
    s[Fp::x] = x;
    const int32_t nargin = s.integer(Fp::nargin);
    return call_at_point(ctx, x, nargin, 1, extra_arguments(s));
}

// A function value: an inline function or a function reference, or a function name as text.
bool is_function_argument(EngineContext* ctx, int nargin) {
    if (check_args(ctx, nargin, "$f*") == 0) return true;
    return is_string(ctx, nargin - 1);
}

// The interval to sample: 0 with lo and hi set, 1 when there is nothing to draw, or an error.
int sampling_interval(EngineContext* ctx, int nargin, const Subplot* subplot, double* lo,
                      double* hi) {
    double a = 0, b = 0;
    if (subplot->axis_state[kAxisX] >= kAxisFixed) scale_visible_x_range(subplot, &a, &b);
    const bool start_usable = std::isfinite(a) && std::isfinite(b) && a < b;
    if (nargin >= 2 && !is_named_key(ctx, nargin - 2)) {
        PlotMatrix limits;
        if (int e = plot_read_matrix(ctx, nargin - 2, &limits)) return e;
        if (limits.numel() != 0) {
            if (limits.numel() != 2) return err::badSize;
            const double l0 = limits.data[0], l1 = limits.data[1];
            if (!std::isfinite(l0) || !std::isfinite(l1)) return err::outOfRangeArg;
            *lo = start_usable ? std::fmax(a, l0) : l0;
            *hi = start_usable ? std::fmin(b, l1) : l1;
            return *lo > *hi ? 1 : 0;
        }
    }
    *lo = start_usable ? a : -5;
    *hi = start_usable ? b : 5;
    return 0;
}

int first_entry(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    const int nargin = c.nargin;
    if (!is_function_argument(ctx, nargin)) return err::wrongType46;
    double lo = 0, hi = 0;
    const int found = sampling_interval(ctx, nargin, c.subplot, &lo, &hi);
    if (found == 1) {
        drop_below(ctx, 0, nargin);
        return 0;
    }
    if (found != 0) return found;

    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;
    const int32_t length = *c.length;
    if (int64_t{length} + 22 >= c.capacity) return mverr::plotOverflow;

    FplotState s;
    if (int e = s.push(ctx)) return e;
    const double max_step = (hi - lo) / 100;
    s[Fp::slots] = std::floor((c.capacity - length - kLead - 1) / 2.0);
    s[Fp::xmax] = hi;
    s[Fp::min_step] = max_step / 10;
    s[Fp::max_step] = max_step;
    s[Fp::step] = max_step;
    s[Fp::nargin] = nargin;
    s[Fp::named] = has_named_args(ctx, nargin) ? 1 : 0;
    s[Fp::list_length] = length;
    return sample_at(ctx, s, lo);
}

// Lays the accepted samples out as the element and removes fplot's values.
int finish(const PlotCall& c, const FplotState& s) {
    EngineContext* ctx = c.ctx;
    const int32_t n = s.integer(Fp::accepted);
    const int32_t m = s.integer(Fp::slots);
    int nargin = s.integer(Fp::nargin);
    const int32_t extras = extra_arguments(s);
    drop_below(ctx, 0, 1);  // the state record
    if (extras > 0) {
        drop_below(ctx, 0, extras);
        nargin -= extras;
    }

    double id = -1;
    if (int e = take_named_real(ctx, nargin, ctx->keyword_id, &id); e == 0) {
        nargin -= 2;
    } else if (e != err::unknownNamedArg) {
        return e;
    }
    if (nargin >= 4 && !is_named_key(ctx, 1)) {
        if (int e = pop_real_scalar(ctx, &id)) return e;
        --nargin;
    }
    if (int e = gather_style_properties(ctx, &nargin)) return e;
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
    if (nargin >= 3)
        if (int e = parse_style_arg(ctx, nargin - 3, c.style, &styles, &style_count)) return e;
    const PlotStyle style = plot_item_style(styles, style_count, c.style, 0);

    const int32_t b = *c.length;
    double* xs = c.list + b + kLead;
    std::memmove(xs + n, xs + m, sizeof(double) * static_cast<size_t>(n));
    plot_write_header(c.list, b, kElementCurve2D, id, 1, &style, StyleBlock::kFull, 9 + 2 * n);
    c.list[b + kLead - 1] = n;
    *c.length = b + kLead + 2 * n;
    scale_extend_limits_by_data(c.subplot, xs, xs + n, nullptr, n);
    if (style.flags & Stems) scale_force_origin(c.subplot, false, true, false);
    drop_below(ctx, 0, nargin);
    return 0;
}

// The next x: a step past the last accepted sample, at most xmax. An x that rounding alone
// keeps short of xmax is xmax, so that the steps of a straight line stay whole to the end; a
// step too small to move x (a narrow interval far from 0) goes to xmax, so that sampling ends.
double next_x(const FplotState& s, double last) {
    const double xmax = s[Fp::xmax];
    const double x = last + s[Fp::step];
    if (x >= xmax - 1e-6 * s[Fp::max_step] || !(x > last)) return xmax;
    return x;
}

int later_entry(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    double y = 0;
    if (int e = pop_real_scalar(ctx, &y)) return e;
    FplotState s;
    if (int e = s.find(ctx, 0)) return e;
    // The function drew into the list: the samples past its old length may be overwritten.
    if (*c.length != s.integer(Fp::list_length)) return err::badContext;
    const int32_t m = s.integer(Fp::slots);
    if (int64_t{*c.length} + kLead + 2 * int64_t{m} >= c.capacity) return mverr::plotOverflow;

    double* xs = c.list + *c.length + kLead;
    double* ys = xs + m;
    const int32_t count = s.integer(Fp::accepted);
    const double x = s[Fp::x];
    double& h = s[Fp::step];
    double pixels = 0;
    const bool measured = count >= 2;
    if (measured) {
        // The value the last two samples predict at x, against the one computed, in pixels.
        const double slope = (ys[count - 1] - ys[count - 2]) / (xs[count - 1] - xs[count - 2]);
        const double deviation = std::fabs(ys[count - 1] + slope * (x - xs[count - 1]) - y);
        double py = 0;
        scale_transform_points_3d(c.subplot, nullptr, &deviation, nullptr, 1, nullptr, &py);
        pixels = std::fabs(py);
        if (h > s[Fp::min_step] && pixels >= 0.5) {
            h = std::fmax(h / 2, s[Fp::min_step]);
            return sample_at(ctx, s, next_x(s, xs[count - 1]));
        }
    }
    if (count >= m) return mverr::plotOverflow;
    xs[count] = x;
    ys[count] = y;
    s[Fp::accepted] = count + 1;
    if (x >= s[Fp::xmax]) return finish(c, s);
    if (measured && h < s[Fp::max_step] && pixels < 0.2) h = std::fmin(2 * h, s[Fp::max_step]);
    return sample_at(ctx, s, next_x(s, x));
}

}  // namespace

int build_fplot(const PlotCall& c) {
    if (c.nargin >= 0) return first_entry(c);
    if (!resumed_with_one_result(c.nargin)) return err::illegal;
    return later_entry(c);
}

}  // namespace mervato
