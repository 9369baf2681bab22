// Bode magnitude, Bode phase and singular-value curves over a grid of frequencies, drawn as 2-D
// curves or returned as matrices. The curves are written in place at the list's length (stride
// 2np + 13 each), the evaluation scratch behind them; nothing is committed before every room
// test has passed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "control/control.h"
#include "control/curve_kernels.h"
#include "control/response_curves.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

constexpr int32_t kDefaultPoints = 200;

// The frequency grid: abscissas a_k and, advanced alongside, the evaluation variable (the
// abscissa times the sampling period in discrete time). A generated grid ends exactly at wh.
struct Grid {
    const double* given;  // the caller's vector, or null
    int32_t np;
    bool logarithmic;
    double wl, wh, step;  // step: the ratio on a logarithmic grid, else the increment
    double T;             // 1 in continuous time

    double first_abscissa() const { return given ? given[0] : wl; }
    double next_abscissa(double a, int32_t k) const {
        if (given) return given[k];
        if (k == np - 1) return wh;
        return logarithmic ? a * step : a + step;
    }
    double first_variable() const { return (given ? given[0] : wl) * T; }
    double next_variable(double w, int32_t k) const {
        if (given) return given[k] * T;
        if (k == np - 1) return wh * T;
        return logarithmic ? w * step : w + step * T;
    }
};

// Which curves and where: curve c at base + c stride, its abscissas from word 13 and its values
// from word 13 + np; behind the curves nc real parts, nc imaginary parts, then n scale factors.
struct Layout {
    double* base;
    int32_t nc, np;
    int64_t stride;
    double* abscissas(int32_t c) const { return base + c * stride + kCurveElementHead + 1; }
    double* values(int32_t c) const { return abscissas(c) + np; }
    double* scratch() const { return base + std::max(nc, 1) * stride; }
};

bool x_logarithmic(const Subplot* s) {
    return s != nullptr && (s->scale_options & kScaleXLogBits) != 0;
}

// [wl, wh] of a generated grid; 10001 when the estimate's work does not fit.
int frequency_range(const LtiSystemRef& sys, const double* range, uint8_t discrete, double T,
                    const Subplot* subplot, double* list, int32_t capacity, int32_t length,
                    double* wl, double* wh) {
    const uint8_t log_x = x_logarithmic(subplot);
    if (range[1] > range[0]) {
        *wl = range[0];
        *wh = range[1];
    } else if (subplot != nullptr && subplot->axis_state[kAxisX] >= kAxisFixed) {
        scale_visible_x_range(subplot, wl, wh);
        if (*wl < 0 && 0 < *wh && -10 * *wl < *wh) *wl = 0;
    } else if (discrete) {
        *wl = log_x ? std::numbers::pi / (1000 * T) : 0;
        *wh = std::numbers::pi / T;
    } else if (sys.kind == kLtiTransferFunction) {
        const int32_t n = sys.tf.den_degree;
        if (int e = response_check_room(length, capacity, 1 + 3 * int64_t{n})) return e;
        freq_range_from_tf(sys.tf.den, n, log_x, list + length, wl, wh);
    } else {
        const int64_t n = sys.ss.n;
        if (int e = response_check_room(length, capacity, n + (n + 2) * n)) return e;
        freq_range_from_ss(sys.ss.a, sys.ss.n, log_x, list + length, wl, wh);
    }
    return 0;
}

// The per-point workspace of the state-space responses on a logarithmic grid follows the
// current point of curve 0 by the curves' size (never below the real and imaginary parts).
double* log_grid_work(const Layout& lay, int32_t k) {
    const int64_t after_point = kCurveElementHead + 1 + lay.np + k;
    return lay.base + std::max<int64_t>(after_point, 2 * int64_t{lay.nc}) + lay.nc * lay.stride;
}

}  // namespace

void balance_state_space_model(LtiSystemRef* system, double* scale) {
    if (system->kind != kLtiStateSpace) return;
    const LtiStateSpace& ss = system->ss;
    balance_matrix(ss.a, nullptr, ss.n, scale);
    for (int32_t i = 0; i < ss.n; ++i)
        for (int32_t j = 0; j < ss.m; ++j)
            ss.b[int64_t{i} * ss.m + j] /= scale[i];
    for (int32_t i = 0; i < ss.p; ++i)
        for (int32_t j = 0; j < ss.n; ++j)
            ss.c[int64_t{i} * ss.n + j] *= scale[j];
}

int compute_frequency_response_curve(EngineContext* ctx, int32_t nargout, double* list,
                                     int32_t capacity, int32_t* length, LtiSystemRef* system,
                                     uint8_t mode, uint8_t discrete, double sampling_period,
                                     int32_t option_depth, const double* points,
                                     int32_t point_count, const PlotStyle* styles, double id,
                                     double curve_number, Subplot* subplot) {
    double delay = 0, range[2] = {0, 0};
    if (int e = read_response_options(ctx, option_depth, discrete, &delay, nullptr, nullptr,
                                      nullptr, range))
        return e;
    const LtiSystemRef& sys = *system;
    const bool ss = sys.kind == kLtiStateSpace;
    const int64_t n = ss ? sys.ss.n : 0, p = ss ? sys.ss.p : 0, m = ss ? sys.ss.m : 0;
    const int32_t nc = !ss ? 1 : mode == 's' ? sys.ss.m : sys.ss.p;
    const int32_t np = points ? point_count : kDefaultPoints;
    const int32_t len = *length;
    const double T = discrete ? sampling_period : 1.0;

    Grid grid{points, np, !points && x_logarithmic(subplot), 0, 0, 0, T};
    if (!points) {
        if (int e = frequency_range(sys, range, discrete, T, subplot, list, capacity, len, &grid.wl,
                                    &grid.wh))
            return e;
        grid.step = grid.logarithmic ? std::pow(grid.wh / grid.wl, 1.0 / (np - 1))
                                     : (grid.wh - grid.wl) / (np - 1);
    }

    const Layout lay{list + len, nc, np, 2 * int64_t{np} + 13};
    // A model without outputs (or inputs) draws nothing, but its grid still needs one curve's
    // place for the frequencies it returns.
    const int64_t curves = std::max(nc, 1) * lay.stride;
    const int64_t solve_work = 2 * n * (n + p) + n;
    if (int e = response_check_room(len, capacity, ss ? curves + 2 * nc + solve_work : curves))
        return e;
    // A transfer function's one value lives in locals: its room is the curve's alone.
    double tf_re = 0, tf_im = 0;
    double* re = ss ? lay.scratch() : &tf_re;
    double* im = ss ? re + nc : &tf_im;
    // Over the scale factors, once the model is balanced.
    double* linear_work = lay.scratch() + 2 * int64_t{nc};
    if (ss) {
        const int64_t work =
            mode == 's' ? ss_freq_response_multi_work(sys.ss.n, sys.ss.m, sys.ss.p) : solve_work;
        if (!grid.logarithmic && int64_t{capacity} < (linear_work - list) + work)
            return mverr::plotOverflow;
        balance_state_space_model(system, linear_work);
    }
    // The per-point room test of a logarithmic grid, beyond the workspace's start.
    const int64_t log_need =
        mode == 's' ? 2 * n * p + 2 * std::max(n * n, m * p) + n + 5 * m + 4 * m * p + 1
                    : solve_work;

    double a = 0, w = 0;
    double* x0 = lay.abscissas(0);
    for (int32_t k = 0; k < np; ++k) {
        a = k == 0 ? grid.first_abscissa() : grid.next_abscissa(a, k);
        w = k == 0 ? grid.first_variable() : grid.next_variable(w, k);
        x0[k] = a;
        const double zr = discrete ? std::cos(w) : 0, zi = discrete ? std::sin(w) : w;
        if (!ss) {
            eval_rational_tf_at(sys.tf.num, sys.tf.num_degree, sys.tf.den, sys.tf.den_degree, zr,
                                zi, re, im);
        } else {
            double* work = linear_work;
            if (grid.logarithmic) {
                work = log_grid_work(lay, k);
                if (int64_t{capacity} < (work - list) + log_need) return mverr::plotOverflow;
            }
            if (mode == 's')
                ss_freq_response_multi(sys.ss.a, sys.ss.b, sys.ss.c, sys.ss.d, sys.ss.n, sys.ss.m,
                                       sys.ss.p, zr, zi, re, work);
            else
                ss_freq_response(sys.ss.a, sys.ss.b, sys.ss.c, sys.ss.d, sys.ss.n, sys.ss.p, zr, zi,
                                 re, im, work);
        }
        for (int32_t c = 0; c < nc; ++c) {
            double v;
            if (mode == 'm') {
                v = std::sqrt(re[c] * re[c] + im[c] * im[c]);
            } else if (mode == 's') {
                v = re[c];
            } else {
                v = std::atan2(im[c], re[c]);
                if (!discrete) v -= delay * w;
                v = unwrap_phase(v, k == 0 ? -std::numbers::pi / 2 : lay.values(c)[k - 1]);
            }
            lay.values(c)[k] = v;
        }
    }
    for (int32_t c = 1; c < nc; ++c)
        std::copy(x0, x0 + np, lay.abscissas(c));
    for (int32_t c = 0; c < nc; ++c)
        lay.abscissas(c)[-1] = np;

    if (nargout <= 0)
        return commit_response_curves(ctx, nargout, list, capacity, length, subplot, 1, id,
                                      curve_number, styles, nc, 2 * np + 1, nullptr);

    // Results: the frequencies (when asked for) beneath the np x nc responses.
    if (nargout >= 2) {
        double* out = nullptr;
        if (int e = push_matrix(ctx, np, 1, &out, nullptr)) return e;
        std::copy(x0, x0 + np, out);
    }
    double* out = nullptr;
    if (int e = push_matrix(ctx, np, nc, &out, nullptr)) {
        if (nargout >= 2) drop_below(ctx, 0, 1);
        return e;
    }
    for (int32_t k = 0; k < np; ++k)
        for (int32_t c = 0; c < nc; ++c)
            out[int64_t{k} * nc + c] = lay.values(c)[k];
    return 0;
}

int compute_bode_magnitude_curve(EngineContext* ctx, int32_t nargout, double* list,
                                 int32_t capacity, int32_t* length, LtiSystemRef* system,
                                 uint8_t discrete, double sampling_period, int32_t option_depth,
                                 const double* points, int32_t point_count, const PlotStyle* styles,
                                 double id, double curve_number, Subplot* subplot) {
    return compute_frequency_response_curve(ctx, nargout, list, capacity, length, system, 'm',
                                            discrete, sampling_period, option_depth, points,
                                            point_count, styles, id, curve_number, subplot);
}

int compute_bode_phase_curve(EngineContext* ctx, int32_t nargout, double* list, int32_t capacity,
                             int32_t* length, LtiSystemRef* system, uint8_t discrete,
                             double sampling_period, int32_t option_depth, const double* points,
                             int32_t point_count, const PlotStyle* styles, double id,
                             double curve_number, Subplot* subplot) {
    return compute_frequency_response_curve(ctx, nargout, list, capacity, length, system, 'p',
                                            discrete, sampling_period, option_depth, points,
                                            point_count, styles, id, curve_number, subplot);
}

int compute_sigma_curve(EngineContext* ctx, int32_t nargout, double* list, int32_t capacity,
                        int32_t* length, LtiSystemRef* system, uint8_t discrete,
                        double sampling_period, int32_t option_depth, const double* points,
                        int32_t point_count, const PlotStyle* styles, double id,
                        double curve_number, Subplot* subplot) {
    return compute_frequency_response_curve(ctx, nargout, list, capacity, length, system, 's',
                                            discrete, sampling_period, option_depth, points,
                                            point_count, styles, id, curve_number, subplot);
}

}  // namespace mervato
