// Linear simulation: the response of a transfer function or a state-space model to input
// samples. A continuous model is discretised with a triangle hold on a uniform grid whose input
// is resampled from time 0; two kernels run the discrete recurrences and a third brings curves
// back to the caller's times. Every count is tested in doubles (room, or the grid limit) before
// it becomes an integer, so no time range makes a loop run without bound.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "control/control.h"
#include "control/response_curves.h"

namespace mervato {

namespace {

// Grid counts come from quotients of times meant to be whole numbers of steps: a quotient
// within 1e-9 of an integer counts as that integer, so rounding in a time never adds or drops
// a grid point. The same fraction of a step decides whether a time is a given sample time.
constexpr double kGridTolerance = 1e-9;
// The most steps a grid may take from sample 0.
constexpr double kMaxGridSteps = 1e6;
// Continuous grids without uniform samples to follow.
constexpr double kGridIntervals = 200;
constexpr int32_t kMinUniformSamples = 200;
constexpr double kUniformTolerance = 1e-5;
// Free doubles beyond which a state-space grid may follow the given sampling.
constexpr int64_t kFineGridRoom = 3015;
constexpr double kMaxFinePoints = 1000;

double grid_floor(double x) {
    return std::floor(x + kGridTolerance);
}
double grid_ceil(double x) {
    return std::ceil(x - kGridTolerance);
}
// An integer-valued double, already known to lie in [0, limit], as an index.
int64_t as_count(double x) {
    return x > 0 ? static_cast<int64_t>(x) : 0;
}

// Whether need doubles fit in room; false for a NaN need.
bool fits(double need, int64_t room) {
    return need <= static_cast<double>(room);
}

// The ns times are uniform: at least 200 of them, every step within 1e-5 of the first.
bool uniform_times(const double* t, int32_t ns) {
    if (ns < kMinUniformSamples) return false;
    const double h = t[1] - t[0];
    for (int32_t i = 2; i < ns; ++i) {
        if (!(std::fabs(((t[i] - t[i - 1]) - h) / h) <= kUniformTolerance)) return false;
    }
    return true;
}

// The smallest positive step of the times; 0 when there is none.
double smallest_step(const double* t, int32_t ns) {
    double h = 0;
    for (int32_t i = 1; i < ns; ++i) {
        const double d = t[i] - t[i - 1];
        if (d > 0 && (h == 0 || d < h)) h = d;
    }
    return h;
}

// The input (ns rows of m values) at the times i dt, i = 0 .. count - 1, into out (count rows):
// 0 before the first sample, linear between samples, the last sample at its own time and 0
// after it.
void resample_input(const double* t, const double* u, int32_t ns, int32_t m, double dt,
                    int64_t count, double* out) {
    const double last = ns > 0 ? t[ns - 1] : 0;
    const double tolerance = kGridTolerance * std::fabs(dt);
    int64_t j = 0;
    for (int64_t i = 0; i < count; ++i) {
        const double tau = static_cast<double>(i) * dt;
        double* row = out + i * m;
        if (ns == 0 || tau < t[0] || tau > last + tolerance) {
            std::fill(row, row + m, 0.0);
            continue;
        }
        if (tau >= last - tolerance) {
            std::memcpy(row, u + int64_t{ns - 1} * m, sizeof(double) * static_cast<size_t>(m));
            continue;
        }
        while (j + 2 < ns && t[j + 1] <= tau)
            ++j;
        const double span = t[j + 1] - t[j];
        const double f = span > 0 ? (tau - t[j]) / span : 0;
        for (int32_t k = 0; k < m; ++k)
            row[k] = (1 - f) * u[j * m + k] + f * u[(j + 1) * m + k];
    }
}

// Steps of a grid from sample 0 to t1 - delay, starting no later than t0 - delay: 109 beyond
// the limit (or for a NaN), else 0.
int check_grid(double t0, double t1, double delay, double dt) {
    if (!(dt > 0)) return 0;
    const double from = std::min(grid_floor((t0 - delay) / dt), 0.0);
    const double steps =
        std::max(grid_ceil((t1 - delay) / dt) - from, grid_floor((t0 - delay) / dt));
    return steps <= kMaxGridSteps ? 0 : err::objTooLarge;
}

// Pushes the results: the count x p responses (row i = time i) on top of the count times when
// nargout is 2. values(c) gives output c's array. An empty response gives 0 x 0 matrices.
template <typename Values>
int push_lsim_results(EngineContext* ctx, int32_t nargout, const double* times, int32_t count,
                      int32_t p, Values values) {
    const int32_t rows = count > 0 ? count : 0;
    const int32_t cols = count > 0 ? p : 0;
    if (nargout >= 2) {
        double* out = nullptr;
        if (int e = push_matrix(ctx, rows, rows > 0 ? 1 : 0, &out, nullptr)) return e;
        if (rows > 0) std::memcpy(out, times, sizeof(double) * static_cast<size_t>(rows));
    }
    double* out = nullptr;
    if (int e = push_matrix(ctx, rows, cols, &out, nullptr)) {
        if (nargout >= 2) drop_below(ctx, 0, 1);
        return e;
    }
    for (int32_t c = 0; c < cols; ++c) {
        const double* v = values(c);
        for (int32_t i = 0; i < rows; ++i)
            out[int64_t{i} * cols + c] = v[i];
    }
    return 0;
}

// What one call simulates, after the options and the range are read.
struct LsimRun {
    EngineContext* ctx;
    int32_t nargout;
    double* list;
    int32_t capacity;
    int32_t* length;
    uint8_t discrete;
    int32_t ns;
    double T;
    const double* t;
    const double* u;
    const double* x0;
    const PlotStyle* styles;
    double id;
    double curve_number;
    Subplot* subplot;
    double t0, t1, delay;
    uint8_t tonly;
    uint8_t stairs;
};

int lsim_transfer_function(const LsimRun& r, const LtiTransferFunction& tf) {
    if (tf.num_degree > tf.den_degree) return err::incompSize;
    const int32_t len = *r.length;
    const int32_t head = len + kCurveElementHead;
    int32_t pos = head;
    if (r.discrete) {
        if (int e = check_grid(r.t0, r.t1, 0, r.T)) return e;
        if (int e = simulate_tf_samples(tf.num, tf.num_degree, tf.den, tf.den_degree, r.u, r.ns,
                                        r.T, r.t0, r.t1, 0, r.stairs, r.list, r.capacity, &pos))
            return e;
    } else {
        double dt = 1, count = 1;
        if (r.t1 > r.t0) {
            dt = (r.t1 - r.t0) / kGridIntervals;
            const double ts = r.t0 <= 0 ? r.t0 : 0;
            count = std::floor((r.t1 - ts) / dt + 0.5) + 1;
        }
        const bool direct = uniform_times(r.t, r.ns);
        if (direct) {
            dt = r.t[1] - r.t[0];
            count = r.ns;
        }
        if (!(count <= kMaxGridSteps)) return err::objTooLarge;
        if (int e = check_grid(r.t0, r.t1, r.delay, dt)) return e;

        // The discrete model and its work at the end of the buffer, the input below them.
        const int32_t n = tf.den_degree;
        const int64_t polys = 2 * (int64_t{n} + 1) + tf_c2d_foh_work(n);
        if (int e = response_check_room(len, r.capacity, polys)) return e;
        double* numd = r.list + (r.capacity - polys);
        double* dend = numd + n + 1;
        tf_c2d_foh(tf.num, tf.num_degree, tf.den, n, dt, numd, dend, dend + n + 1);
        const double* input = r.u;
        int32_t nu = r.ns;
        int64_t kernel_end = r.capacity - polys;
        if (!direct) {
            const int64_t samples = as_count(count);
            if (int e = response_check_room(len, r.capacity, polys + 3 * samples)) return e;
            kernel_end -= samples;
            resample_input(r.t, r.u, r.ns, 1, dt, samples, r.list + kernel_end);
            input = r.list + kernel_end;
            nu = static_cast<int32_t>(samples);
        }
        if (int e = simulate_tf_samples(numd, n, dend, n, input, nu, dt, r.t0, r.t1, r.delay,
                                        r.stairs, r.list, static_cast<int32_t>(kernel_end), &pos))
            return e;
        if (r.tonly) {
            const auto points = static_cast<int32_t>(r.list[head]);
            if (int e = resample_curves_at_times(r.list + head + 1, 1, points,
                                                 int64_t{r.capacity} - head - 1, r.t, r.ns))
                return e;
            r.list[head] = r.ns;
            pos = head + 1 + 2 * r.ns;
        }
    }
    if (r.nargout <= 0)
        return commit_response_curves(r.ctx, r.nargout, r.list, r.capacity, r.length, r.subplot, 1,
                                      r.id, r.curve_number, r.styles, 1, pos - head, nullptr);
    const auto count = static_cast<int32_t>(r.list[head]);
    const double* times = r.list + head + 1;
    return push_lsim_results(r.ctx, r.nargout, times, count, 1,
                             [&](int32_t) { return times + count; });
}

int lsim_state_space(const LsimRun& r, const LtiStateSpace& ss) {
    const int32_t len = *r.length;
    const int32_t n = ss.n, m = ss.m, p = ss.p;
    double* out = r.list + len;
    int32_t count = 0;
    if (r.discrete) {
        if (int e = check_grid(r.t0, r.t1, 0, r.T)) return e;
        if (int e = simulate_ss_samples(ss.a, ss.b, ss.c, ss.d, n, m, p, r.u, r.ns, r.T, r.t0, r.t1,
                                        0, r.x0, r.stairs, out, int64_t{r.capacity} - len, &count))
            return e;
    } else {
        double dt = (r.t1 - r.t0) / kGridIntervals;
        if (int e = response_check_room(len, r.capacity, int64_t{m} * 201)) return e;
        const double h = smallest_step(r.t, r.ns);
        if (int64_t{r.capacity} - len > kFineGridRoom && h > 0 && h < dt) {
            const double span = r.t1 - r.t0;
            dt = span / h + 1 < kMaxFinePoints ? h : span / (kMaxFinePoints - 1);
        }
        const double x0_t0 = r.x0 != nullptr && r.t0 < 0 ? 0 : r.t0;
        if (int e = check_grid(x0_t0, r.t1, r.delay, dt)) return e;
        if (dt > 0) {
            // The input from time 0 to the range's end, then x0, Ad, Bd, Dd, a zero D when the
            // model has none and the hold's work, at the end of the buffer.
            const int64_t samples =
                as_count(std::floor(std::max(r.t1 - r.delay, 0.0) / dt + 0.5)) + 1;
            const int64_t nn = n, nm = int64_t{n} * m, pm = int64_t{p} * m;
            const int64_t scratch =
                samples * m + nn + nn * nn + nm + 2 * pm + ss_c2d_foh_work(n, m);
            if (int e = response_check_room(len, r.capacity, scratch)) return e;
            double* input = r.list + (r.capacity - scratch);
            double* x0 = input + samples * m;
            double* Ad = x0 + nn;
            double* Bd = Ad + nn * nn;
            double* Dd = Bd + nm;
            double* zero_d = Dd + pm;
            double* work = zero_d + pm;
            resample_input(r.t, r.u, r.ns, m, dt, samples, input);
            if (r.x0 != nullptr) std::memcpy(x0, r.x0, sizeof(double) * static_cast<size_t>(n));
            std::fill(zero_d, zero_d + pm, 0.0);
            ss_c2d_foh(ss.a, ss.b, ss.c, ss.d != nullptr ? ss.d : zero_d, n, m, p, dt, Ad, Bd, Dd,
                       work, r.x0 != nullptr ? x0 : nullptr, input);
            if (int e = simulate_ss_samples(
                    Ad, Bd, ss.c, Dd, n, m, p, input, static_cast<int32_t>(samples), dt, r.t0, r.t1,
                    r.delay, r.x0 != nullptr ? x0 : nullptr, r.stairs, out, input - out, &count))
                return e;
        }
        if (r.tonly) {
            if (int e =
                    resample_curves_at_times(out, p, count, int64_t{r.capacity} - len, r.t, r.ns))
                return e;
            count = r.ns;
        }
    }
    if (r.nargout > 0)
        return push_lsim_results(r.ctx, r.nargout, out, count, p,
                                 [&](int32_t c) { return out + int64_t{c + 1} * count; });

    // One element per output, built from the last so that nothing is overwritten before it is
    // copied: element c's values and times land at or beyond where the kernel left them.
    const int64_t stride = kCurveElementHead + 1 + 2 * int64_t{count};
    if (int e = response_check_room(len, r.capacity, p * stride)) return e;
    for (int32_t c = p - 1; c >= 0; --c) {
        double* element = out + c * stride;
        double* times = element + kCurveElementHead + 1;
        std::memmove(times + count, out + int64_t{c + 1} * count,
                     sizeof(double) * static_cast<size_t>(count));
        std::memmove(times, out, sizeof(double) * static_cast<size_t>(count));
        element[kCurveElementHead] = count;
    }
    for (int32_t c = 0; c < p; ++c) {
        if (int e = commit_response_curves(r.ctx, 0, r.list, r.capacity, r.length, r.subplot, 1,
                                           r.id, c + 1.0, r.styles + c, 1, 1 + 2 * count, nullptr))
            return e;
    }
    return r.nargout < 0 ? push_void(r.ctx) : 0;
}

}  // namespace

int simulate_tf_samples(const double* num, int32_t num_degree, const double* den,
                        int32_t den_degree, const double* u, int32_t nu, double dt, double t0,
                        double t1, double delay, uint8_t stairs, double* list, int32_t capacity,
                        int32_t* pos) {
    const int64_t room = int64_t{capacity} - *pos;
    double* out = list + *pos;
    if (!(dt > 0)) {
        if (room < 1) return mverr::plotOverflow;
        out[0] = 0;
        *pos += 1;
        return 0;
    }
    const int f = stairs ? 2 : 1;
    const double ks = grid_floor((t0 - delay) / dt);  // the range's first step
    const double kstart = std::min(ks, 0.0);
    const double nd = std::max(grid_ceil((t1 - delay) / dt - kstart + 1), 0.0);
    if (!fits(1 + 2.0 * f * nd, room)) return mverr::plotOverflow;
    const int64_t n = as_count(nd);
    double* times = out + 1;
    double* y = times + n;
    // The steps before time 0 and the relative degree give zeros.
    const double lead = std::clamp(-kstart + den_degree - num_degree, 0.0, nd);
    const int64_t zeros = as_count(lead);
    for (int64_t i = 0; i < n; ++i)
        times[i] = (kstart + static_cast<double>(i)) * dt + delay;
    std::fill(y, y + zeros, 0.0);
    double* yk = y + zeros;
    for (int64_t k = 0; k < n - zeros; ++k) {
        double s = 0;
        // Only the samples there are: u[k - j] with k - j < nu.
        const int64_t first = std::max<int64_t>(0, k - (int64_t{nu} - 1));
        for (int64_t j = first; j <= std::min<int64_t>(num_degree, k); ++j)
            s += num[j] * u[k - j];
        for (int64_t j = 1; j <= std::min<int64_t>(den_degree, k); ++j)
            s -= den[j] * yk[k - j];
        yk[k] = s / den[0];
    }
    // A range that starts at least one step after the delay drops the points before it.
    int64_t kept = n;
    if (ks > kstart) {
        const int64_t drop = as_count(std::min(ks - kstart, nd));
        kept = n - drop;
        std::memmove(times, times + drop, sizeof(double) * static_cast<size_t>(kept));
        std::memmove(times + kept, y + drop, sizeof(double) * static_cast<size_t>(kept));
        y = times + kept;
    }
    if (stairs) {
        // From the last point down, so that no value is overwritten before it is copied.
        double* y2 = times + 2 * kept;
        for (int64_t i = kept - 1; i >= 0; --i)
            y2[2 * i] = y2[2 * i + 1] = y[i];
        for (int64_t i = kept - 1; i >= 0; --i) {
            const double t = times[i];
            times[2 * i] = t;
            times[2 * i + 1] = t + dt;
        }
    }
    out[0] = static_cast<double>(f * kept);
    *pos += static_cast<int32_t>(1 + 2 * f * kept);
    return 0;
}

int simulate_ss_samples(const double* Ad, const double* Bd, const double* c, const double* Dd,
                        int32_t n, int32_t m, int32_t p, const double* u, int32_t nu, double dt,
                        double t0, double t1, double delay, const double* x0, uint8_t stairs,
                        double* out, int64_t room, int32_t* count) {
    *count = 0;
    if (x0 != nullptr && t0 < 0) t0 = 0;
    if (!(dt > 0)) return 0;
    const int f = stairs ? 2 : 1;
    double ks = grid_floor((t0 - delay) / dt);
    // From an initial state the simulation starts at time 0.
    if (x0 != nullptr && ks < 0) ks = 0;
    const double points = std::max(grid_ceil((t1 - delay) / dt - ks + 1), 0.0);
    if (!fits(f * (p + 1.0) * points + 2.0 * n, room)) return mverr::plotOverflow;
    // The steps run before the range starts count against the grid limit too.
    if (!(ks <= kMaxGridSteps)) return err::objTooLarge;
    const int64_t np = as_count(points);
    const int64_t width = f * np;  // doubles of the times and of each output
    double* x = out + room - 2 * int64_t{n};
    double* x2 = x + n;
    if (x0 != nullptr) {
        std::memcpy(x, x0, sizeof(double) * static_cast<size_t>(n));
    } else {
        std::fill(x, x + n, 0.0);
    }
    // x = Ad x + Bd u[k], the input term only while samples last.
    auto advance = [&](int64_t k) {
        const double* uk = k < nu ? u + k * m : nullptr;
        for (int32_t i = 0; i < n; ++i) {
            double s = 0;
            for (int32_t j = 0; j < n; ++j)
                s += Ad[int64_t{i} * n + j] * x[j];
            if (uk)
                for (int32_t j = 0; j < m; ++j)
                    s += Bd[int64_t{i} * m + j] * uk[j];
            x2[i] = s;
        }
        std::memcpy(x, x2, sizeof(double) * static_cast<size_t>(n));
    };
    auto put = [&](double* array, int64_t i, double v) {
        array[f * i] = v;
        if (stairs) array[f * i + 1] = v;
    };
    // Before time 0 the model is at rest; a range starting later skips its first steps.
    const int64_t leading = ks < 0 ? as_count(std::min(-ks, points)) : 0;
    int64_t k = 0;
    for (; k < as_count(ks); ++k)
        advance(k);
    for (int64_t i = 0; i < np; ++i) {
        const double t = (ks + static_cast<double>(i)) * dt + delay;
        out[f * i] = t;
        if (stairs) out[f * i + 1] = t + dt;
        const bool running = i >= leading;
        const double* uk = running && Dd != nullptr && k < nu ? u + k * m : nullptr;
        for (int32_t o = 0; o < p; ++o) {
            double v = 0;
            if (running)
                for (int32_t j = 0; j < n; ++j)
                    v += c[int64_t{o} * n + j] * x[j];
            if (uk)
                for (int32_t j = 0; j < m; ++j)
                    v += Dd[int64_t{o} * m + j] * uk[j];
            put(out + (o + 1) * width, i, v);
        }
        if (running) advance(k++);
    }
    *count = static_cast<int32_t>(width);
    return 0;
}

int resample_curves_at_times(double* data, int32_t nc, int32_t na, int64_t room,
                             const double* times, int32_t nt) {
    const int64_t wide = std::max(na, nt);
    const int64_t arrays = int64_t{nc} + 1;
    if (room < arrays * (nt + wide)) return mverr::plotOverflow;
    double* scratch = data + arrays * wide;
    const double* a = data;
    auto value = [&](int32_t curve, int64_t j) { return data[(curve + 1) * int64_t{na} + j]; };
    auto result = [&](int32_t curve) { return scratch + (curve + 1) * int64_t{nt}; };
    // A requested time at the last abscissa takes the last values.
    const double last = na > 0 ? a[na - 1] : 0;
    const double tolerance = na > 1 ? kGridTolerance * (a[na - 1] - a[na - 2]) : 0;
    bool stopped = false;  // a requested time reached the last abscissa
    int64_t j = 0;
    for (int64_t r = 0; r < nt; ++r) {
        const double time = times[r];
        scratch[r] = time;
        const bool before = na == 0 || time < a[0];
        if (!stopped && !before && time >= last - tolerance) {
            stopped = true;
            if (time <= last + tolerance) {
                for (int32_t c = 0; c < nc; ++c)
                    result(c)[r] = value(c, na - 1);
                continue;
            }
        }
        if (stopped || before) {
            // The last computed values, 0 before any.
            for (int32_t c = 0; c < nc; ++c)
                result(c)[r] = stopped && r > 0 ? result(c)[r - 1] : 0.0;
            continue;
        }
        while (j + 2 < na && a[j + 1] <= time)
            ++j;
        const double span = a[j + 1] - a[j];
        const double f = span > 0 ? (time - a[j]) / span : 0;
        for (int32_t c = 0; c < nc; ++c)
            result(c)[r] = (1 - f) * value(c, j) + f * value(c, j + 1);
    }
    std::memcpy(data, scratch, sizeof(double) * static_cast<size_t>(arrays * nt));
    return 0;
}

int compute_lsim_curve(EngineContext* ctx, int32_t nargout, double* list, int32_t capacity,
                       int32_t* length, LtiSystemRef* system, uint8_t discrete, int32_t ns,
                       double T, const double* t, const double* u, const double* x0,
                       int32_t option_depth, const PlotStyle* styles, double id,
                       double curve_number, Subplot* subplot) {
    double delay = 0, offset = 0, range[2] = {0, 0};
    uint8_t tonly = 0;
    // The offset is read with the others but moves no simulated curve.
    if (int e = read_response_options(ctx, option_depth, discrete, &delay, &offset, nullptr, &tonly,
                                      range))
        return e;
    LsimRun r{ctx,     nargout,
              list,    capacity,
              length,  discrete,
              ns,      T,
              t,       u,
              x0,      styles,
              id,      curve_number,
              subplot, 0,
              0,       delay,
              tonly,   static_cast<uint8_t>((styles[0].flags & kStyleStairs) != 0 ? 1 : 0)};
    if (discrete) r.delay = 0, r.tonly = 0;
    if (range[1] > range[0]) {
        r.t0 = range[0];
        r.t1 = range[1];
    } else if (subplot != nullptr && subplot->axis_state[kAxisX] >= kAxisFixed) {
        scale_visible_x_range(subplot, &r.t0, &r.t1);
    } else if (discrete) {
        r.t1 = (ns - 1) * T;
    } else if (ns > 0) {
        r.t0 = t[0];
        r.t1 = t[ns - 1];
    }
    return system->kind == kLtiTransferFunction ? lsim_transfer_function(r, system->tf)
                                                : lsim_state_space(r, system->ss);
}

}  // namespace mervato
