// Nyquist and Nichols curves of a transfer function: traced adaptively over the box and the
// resolution of the target subplot, or evaluated at the caller's frequencies; drawn as one
// parametric curve element (n; x; y; frequencies) or returned as columns. The data is written
// in place after the element's 12 head words, so the tracers' room is the list's free part.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "control/control.h"
#include "control/curve_kernels.h"
#include "control/response_curves.h"

namespace mervato {

namespace {

constexpr double kUnbounded = 1e18;
constexpr double kIntegratorTolerance = 1e-9;

enum class Plane { nyquist, nichols };

struct Options {
    double delay = 0;
    uint8_t negfreq = 0;
    double range[2] = {0, 0};
};

// The caller's frequencies, the first n + 1 data words: n, x[n], y[n] and, unless only two
// results are wanted, the frequencies themselves. Neither the delay of a discrete model nor
// NegFreq applies.
void evaluate_given(Plane plane, const LtiTransferFunction& tf, uint8_t discrete, double T,
                    double delay, const double* w, int32_t nv, bool with_frequency, double* data) {
    data[0] = nv;
    double* xs = data + 1;
    double* ys = xs + nv;
    double phase = -std::numbers::pi / 2;
    for (int32_t i = 0; i < nv; ++i) {
        double re = 0, im = 0;
        if (discrete)
            eval_rational_tf_at(tf.num, tf.num_degree, tf.den, tf.den_degree, std::cos(w[i] * T),
                                std::sin(w[i] * T), &re, &im);
        else
            eval_rational_tf_at(tf.num, tf.num_degree, tf.den, tf.den_degree, 0, w[i], &re, &im);
        if (plane == Plane::nyquist) {
            xs[i] = re;
            ys[i] = im;
            continue;
        }
        double phi = std::atan2(im, re);
        if (!discrete) phi -= delay * w[i];
        phase = unwrap_phase(phi, phase);
        xs[i] = phase;
        ys[i] = std::sqrt(re * re + im * im);
    }
    if (with_frequency) std::copy(w, w + nv, ys + nv);
}

bool axis_shown(const Subplot* s, int axis) {
    return s != nullptr && s->axis_state[axis] >= kAxisFixed;
}

// The end of the traced range: in discrete time the half turn unless a larger end is given, in
// continuous time the given end (0 runs to infinity).
double upper_frequency(uint8_t discrete, const Options& opt) {
    if (!discrete) return opt.range[1];
    return opt.range[1] > opt.range[0] ? opt.range[1] : std::numbers::pi;
}

// The traced Nyquist curve into data; 10001 when the room is below what the curve may need.
int trace_nyquist(const LtiTransferFunction& tf, uint8_t discrete, const Options& opt,
                  const Subplot* subplot, bool with_frequency, double* data, int64_t room) {
    PlaneBox box{-50, 50, -50, 50};
    double r = 0.05;
    if (axis_shown(subplot, kAxisX)) {
        scale_visible_x_range(subplot, &box.xmin, &box.xmax);
        r = std::fabs(subplot->maximum[kAxisX] - subplot->minimum[kAxisX]) / 500;
    }
    if (subplot != nullptr && axis_shown(subplot, subplot_y_axis_in_use(subplot)))
        scale_visible_y_range(subplot, &box.ymin, &box.ymax);
    const int32_t n = tf.den_degree;
    if (room < 800 * int64_t{n} + 10) return mverr::plotOverflow;
    trace_nyquist_curve({.loop = {tf.den, n, tf.num, tf.num_degree},
                         .time = discrete ? CurveTime::discrete : CurveTime::continuous,
                         .lower = opt.range[0],
                         .upper = upper_frequency(discrete, opt),
                         .delay = opt.delay,
                         .negfreq = opt.negfreq != 0,
                         .box = box,
                         .resolution_x = r,
                         .with_frequency = with_frequency,
                         .out = data,
                         .room = static_cast<int>(std::min<int64_t>(room, INT32_MAX)),
                         .max_points = 400 * n});
    return 0;
}

// The traced Nichols curve into data: 10001 only when not even the mapped model and the
// tracer's stack fit; an empty curve when fewer than 5 points do.
int trace_nichols(const LtiTransferFunction& tf, uint8_t discrete, const Options& opt,
                  const Subplot* subplot, bool with_frequency, double* data, int64_t room) {
    PlaneBox box{-kUnbounded, kUnbounded, -kUnbounded, kUnbounded};
    double rx = 0.05, ry = 0.05;
    bool log_magnitude = false;
    if (subplot != nullptr) {
        const int y_axis = subplot_y_axis_in_use(subplot);
        if (axis_shown(subplot, kAxisX)) {
            scale_visible_x_range(subplot, &box.xmin, &box.xmax);
            rx = 2 / std::fabs(subplot->map[kMapXFactor]);
        }
        if (axis_shown(subplot, y_axis)) {
            scale_visible_y_range(subplot, &box.ymin, &box.ymax);
            ry = 2 / std::fabs(subplot->map[subplot_map_of(y_axis) + 1]);
        }
        log_magnitude = subplot_axis_is_log(subplot, y_axis) != 0;
    }
    const int32_t n = tf.den_degree;
    if (room < 33 + (discrete ? 0 : 3 * (int64_t{n} + 1))) return mverr::plotOverflow;
    trace_nichols_curve({.loop = {tf.den, n, tf.num, tf.num_degree},
                         .time = discrete ? CurveTime::discrete : CurveTime::continuous,
                         .lower = opt.range[0],
                         .upper = upper_frequency(discrete, opt),
                         .delay = opt.delay,
                         .negfreq = opt.negfreq != 0,
                         .box = box,
                         .resolution_x = rx,
                         .resolution_y = ry,
                         .log_magnitude = log_magnitude,
                         .with_frequency = with_frequency,
                         .out = data,
                         .room = static_cast<int>(std::min<int64_t>(room, INT32_MAX)),
                         .max_points = 100 * n});
    return 0;
}

// A pole at s = 0 (or z = 1) makes the magnitudes unbounded.
bool has_integrator(const LtiTransferFunction& tf, uint8_t discrete) {
    if (!discrete) return tf.den[tf.den_degree] == 0;
    double sum = 0;
    for (int32_t i = 0; i <= tf.den_degree; ++i)
        sum += tf.den[i];
    return std::fabs(sum) < kIntegratorTolerance;
}

// The limit points of a Nichols curve with an integrator: (smallest phase, smallest magnitude)
// and (largest phase, 5); NaN points take no part.
int32_t integrator_limits(const double* data, double* lx, double* ly) {
    const auto n = static_cast<int32_t>(data[0]);
    const double* xs = data + 1;
    const double* ys = xs + n;
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY;
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        if (std::isnan(xs[i]) || std::isnan(ys[i])) continue;
        any = true;
        x0 = std::min(x0, xs[i]);
        x1 = std::max(x1, xs[i]);
        y0 = std::min(y0, ys[i]);
    }
    lx[0] = x0;
    ly[0] = y0;
    lx[1] = x1;
    ly[1] = 5;
    return any ? 2 : 0;
}

// Pushes the results, first on top: the frequencies for one, (x, y) or (y, x) columns for two,
// and the frequencies beneath them for three. Traced discrete frequencies become radians per
// second.
int push_results(EngineContext* ctx, int32_t nargout, Plane plane, const double* data, bool traced,
                 uint8_t discrete, double T) {
    const auto n = static_cast<int32_t>(data[0]);
    const double* xs = data + 1;
    const double* ys = xs + n;
    const double* fs = ys + n;
    // Nyquist answers (re, im), Nichols (magnitude, phase).
    const double* first = plane == Plane::nyquist ? xs : ys;
    const double* second = plane == Plane::nyquist ? ys : xs;
    const double* columns[3];
    int count = 0;
    if (nargout != 2) columns[count++] = fs;
    if (nargout >= 2) {
        columns[count++] = second;
        columns[count++] = first;
    }
    for (int c = 0; c < count; ++c) {
        double* out = nullptr;
        if (int e = push_matrix(ctx, n, 1, &out, nullptr)) {
            if (c > 0) drop_below(ctx, 0, c);
            return e;
        }
        const bool scaled = columns[c] == fs && traced && discrete && T != 1.0;
        for (int32_t i = 0; i < n; ++i)
            out[i] = scaled ? columns[c][i] / T : columns[c][i];
    }
    return 0;
}

int compute_plane_curve(Plane plane, EngineContext* ctx, int32_t nargout, double* list,
                        int32_t capacity, int32_t* length, const LtiSystemRef* system,
                        uint8_t discrete, double sampling_period, int32_t option_depth,
                        const double* points, int32_t point_count, const PlotStyle* styles,
                        double id, double curve_number, Subplot* subplot) {
    Options opt;
    if (int e = read_response_options(ctx, option_depth, discrete, &opt.delay, nullptr,
                                      &opt.negfreq, nullptr, opt.range))
        return e;
    if (system->kind != kLtiTransferFunction) return err::badArg;
    const LtiTransferFunction& tf = system->tf;
    const int32_t len = *length;
    double* data = list + len + kCurveElementHead;
    const bool with_frequency = nargout != 2;
    const double T = discrete ? sampling_period : 1.0;
    if (points == nullptr) {
        // The mapping to the unit circle needs a proper model; given frequencies do not.
        if (!discrete && tf.num_degree > tf.den_degree) return err::incompSize;
        const int64_t room = int64_t{capacity} - len - kCurveElementHead;
        const int e = plane == Plane::nyquist
                          ? trace_nyquist(tf, discrete, opt, subplot, with_frequency, data, room)
                          : trace_nichols(tf, discrete, opt, subplot, with_frequency, data, room);
        if (e) return e;
    } else {
        const int64_t words = int64_t{point_count} * (with_frequency ? 3 : 2) + 1;
        if (int e = response_check_room(len, capacity, kCurveElementHead + words)) return e;
        evaluate_given(plane, tf, discrete, T, opt.delay, points, point_count, with_frequency,
                       data);
    }

    if (nargout > 0) return push_results(ctx, nargout, plane, data, points == nullptr, discrete, T);

    const int32_t payload = 3 * static_cast<int32_t>(data[0]) + 1;
    double lx[2] = {-5, 5}, ly[2] = {-5, 5};
    ResponseLimitPoints limits{lx, ly, 2};
    const ResponseLimitPoints* chosen = &limits;
    if (plane == Plane::nichols) {
        if (has_integrator(tf, discrete))
            limits.count = integrator_limits(data, lx, ly);
        else
            chosen = nullptr;
    }
    return commit_response_curves(ctx, nargout, list, capacity, length, subplot, 2, id,
                                  curve_number, styles, 1, payload, chosen);
}

}  // namespace

int compute_nyquist_curve(EngineContext* ctx, int32_t nargout, double* list, int32_t capacity,
                          int32_t* length, LtiSystemRef* system, uint8_t discrete,
                          double sampling_period, int32_t option_depth, const double* points,
                          int32_t point_count, const PlotStyle* styles, double id,
                          double curve_number, Subplot* subplot) {
    return compute_plane_curve(Plane::nyquist, ctx, nargout, list, capacity, length, system,
                               discrete, sampling_period, option_depth, points, point_count, styles,
                               id, curve_number, subplot);
}

int compute_nichols_curve(EngineContext* ctx, int32_t nargout, double* list, int32_t capacity,
                          int32_t* length, LtiSystemRef* system, uint8_t discrete,
                          double sampling_period, int32_t option_depth, const double* points,
                          int32_t point_count, const PlotStyle* styles, double id,
                          double curve_number, Subplot* subplot) {
    return compute_plane_curve(Plane::nichols, ctx, nargout, list, capacity, length, system,
                               discrete, sampling_period, option_depth, points, point_count, styles,
                               id, curve_number, subplot);
}

}  // namespace mervato
