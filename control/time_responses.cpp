// Step and impulse responses of transfer functions and state-space models, continuous (exact
// zero-order-hold recurrences on a uniform grid) and discrete (sample by sample), drawn as 2-D
// curves or returned as matrices. The curves are laid out in place at the list's length (stride
// 2np + 13 each), the scratch at the buffer's end; nothing is committed before the one room test
// for both has passed. Grid counts are computed in doubles before any becomes an integer.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "control/control.h"
#include "control/response_curves.h"

namespace mervato {

namespace {

constexpr int32_t kGridSteps = 200;
// The most steps a grid may take from sample 0.
constexpr double kMostSteps = 1e6;
// Below this the constant coefficient of an impulse's denominator counts as 0.
constexpr double kZeroConstant = 1e-8;

// The rational recurrence, kept across the blocks of a run: the partial sum of b is the step
// input once the relative degree has passed.
struct Recurrence {
    const double* b;
    const double* a;
    int nb, n;
    bool pulse;
    double sum = 0;

    // w[n + i] = y[k + i] for i < count, from the n samples before them in w[i .. n + i).
    void block(int64_t k, int64_t count, double* w) {
        const int64_t delay = n - nb;
        for (int64_t i = 0; i < count; ++i) {
            const int64_t j = k + i - delay;
            double u;
            if (pulse) {
                u = j >= 0 && j <= nb ? b[j] : 0.0;
            } else {
                if (j >= 0 && j <= nb) sum += b[j];
                u = sum;
            }
            // The oldest terms first, so that only the last product waits for y[k - 1].
            const double* y = w + n + i;
            double acc = 0;
            for (int q = n; q >= 1; --q)
                acc += a[q] * y[-q];
            w[n + i] = u - acc;
        }
    }
};

// Where the curves go: curve c at base + c stride, its point count at word 12, its times from
// word 13 and its values after them.
struct Curves {
    double* base;
    int32_t nc;
    int64_t np;
    int64_t stride() const { return 2 * np + 13; }
    double* times(int32_t c) const { return base + c * stride() + kCurveElementHead + 1; }
    double* values(int32_t c) const { return times(c) + np; }
    // Room of the curves; a model without outputs still keeps one place for the times it returns.
    int64_t room() const { return std::max(nc, 1) * stride(); }
};

// The time range: "Range", the visible x range of a subplot whose x axis is fixed, or [0, the
// horizon estimate]. 10001 when the estimate's work does not fit at the current length.
int time_range(const LtiSystemRef& sys, const double* range, uint8_t discrete, double T,
               const Subplot* subplot, double* list, int32_t capacity, int32_t length, double* t0,
               double* t1) {
    *t0 = 0;
    if (range[1] > range[0]) {
        *t0 = range[0];
        *t1 = range[1];
    } else if (subplot != nullptr && subplot->axis_state[kAxisX] >= kAxisFixed) {
        scale_visible_x_range(subplot, t0, t1);
    } else if (sys.kind == kLtiTransferFunction) {
        const int32_t n = sys.tf.den_degree;
        if (int e = response_check_room(length, capacity, 1 + 3 * int64_t{n})) return e;
        if (discrete)
            time_horizon_from_poles_discrete(sys.tf.den, n, T, list + length, t1);
        else
            time_horizon_from_poles(sys.tf.den, n, list + length, t1);
    } else {
        const int64_t n = sys.ss.n;
        if (int e = response_check_room(length, capacity, n + (n + 2) * n)) return e;
        if (discrete)
            time_horizon_from_ss_discrete(sys.ss.a, sys.ss.n, T, list + length, t1);
        else
            time_horizon_from_ss(sys.ss.a, sys.ss.n, list + length, t1);
    }
    // An estimate of 0 (every pole at the origin, or at z = 1) and an empty range alike.
    if (!(*t1 > *t0)) {
        *t0 = 0;
        *t1 = kDefaultHorizon;
    }
    return 0;
}

// The results: the times (with nargout 2) beneath the np x nc responses.
int push_results(EngineContext* ctx, int32_t nargout, const Curves& cv) {
    const auto np = static_cast<int32_t>(cv.np);
    if (nargout >= 2) {
        double* out = nullptr;
        if (int e = push_matrix(ctx, np, 1, &out, nullptr)) return e;
        std::copy(cv.times(0), cv.times(0) + np, out);
    }
    double* out = nullptr;
    if (int e = push_matrix(ctx, np, cv.nc, &out, nullptr)) {
        if (nargout >= 2) drop_below(ctx, 0, 1);
        return e;
    }
    for (int32_t c = 0; c < cv.nc; ++c) {
        const double* v = cv.values(c);
        for (int32_t k = 0; k < np; ++k)
            out[int64_t{k} * cv.nc + c] = v[k];
    }
    return 0;
}

// Every curve's times and point count from curve 0's times.
void share_times(const Curves& cv) {
    for (int32_t c = 0; c < cv.nc; ++c) {
        if (c > 0) std::copy(cv.times(0), cv.times(0) + cv.np, cv.times(c));
        cv.times(c)[-1] = static_cast<double>(cv.np);
    }
}

// A transfer function ready for the zero-order hold: for an impulse, num s/den when den's
// constant coefficient is not 0, else num/(den/s), whose step response is the impulse response.
// 20 when the result is not proper.
int continuous_tf_model(const LtiTransferFunction& tf, bool impulse, double* num_out, int* m,
                        int* n) {
    *m = tf.num_degree;
    *n = tf.den_degree;
    if (*m > *n) return err::incompSize;
    std::copy(tf.num, tf.num + *m + 1, num_out);
    if (impulse) {
        if (std::fabs(tf.den[*n]) >= kZeroConstant)
            num_out[++*m] = 0;
        else
            --*n;
    }
    return *n < 0 || *m > *n ? err::incompSize : 0;
}

int continuous_response(EngineContext* ctx, int32_t nargout, double* list, int32_t capacity,
                        int32_t* length, const LtiSystemRef& sys, const PlotStyle* styles,
                        double id, double curve_number, Subplot* subplot, bool impulse,
                        double t0, double t1, double delay, double offset) {
    // The undelayed model runs over the lowered range; the times written are raised again.
    t0 -= delay;
    t1 -= delay;
    double dt = (t1 - t0) / kGridSteps;
    double k0d = std::trunc(t0 / dt);
    if (k0d > 0) {
        dt = t0 / k0d;  // t0 on the grid
    } else {
        k0d = 0;
    }
    if (k0d + kGridSteps > kMostSteps) return err::objTooLarge;
    const auto k0 = static_cast<int64_t>(k0d);
    const int64_t kmax = k0 + kGridSteps;
    const int32_t lead = t0 <= 0 ? 2 : 0;

    const bool ss = sys.kind == kLtiStateSpace;
    Curves cv{list + *length, ss ? sys.ss.p : 1, kGridSteps + 1 + lead};
    const int64_t samples = kGridSteps + 1;

    if (!ss) {
        const LtiTransferFunction& tf = sys.tf;
        const int64_t n1 = int64_t{tf.den_degree} + 1;
        const int64_t scratch = (n1 + 1) + 2 * n1 + tf_c2d_zoh_work(tf.den_degree) + n1 + samples;
        if (int e = response_check_room(*length, capacity, cv.room() + scratch)) return e;
        double* num = list + capacity - scratch;
        double* numd = num + n1 + 1;
        double* dend = numd + n1;
        double* work = dend + n1;
        double* w = work + tf_c2d_zoh_work(tf.den_degree);
        int m = 0, n = 0;
        if (int e = continuous_tf_model(tf, impulse, num, &m, &n)) return e;
        int nb = n;
        if (n == 0) {
            numd[0] = num[0] / tf.den[0];
            dend[0] = 1;
        } else {
            tf_c2d_zoh(num, m, tf.den, n, dt, numd, dend, work);
            if (m < n) nb = n - 1;
        }
        rational_response_samples(numd, nb, dend, n, 0, k0, kmax, w);
        double* v = cv.values(0) + lead;
        for (int64_t i = 0; i < samples; ++i)
            v[i] = w[n + i] + offset;
    } else {
        const LtiStateSpace& s = sys.ss;
        const int64_t n = s.n, p = s.p, stride_b = std::max(s.m, 1);
        const int64_t scratch = n * n + n + p * n + p + 3 * n + ss_c2d_zoh_work(s.n, 1);
        if (int e = response_check_room(*length, capacity, cv.room() + scratch)) return e;
        double* Ad = list + capacity - scratch;
        double* Bd = Ad + n * n;
        double* Cp = Bd + n;
        double* Dp = Cp + p * n;
        double* bcol = Dp + p;
        double* x = bcol + n;
        double* x2 = x + n;
        double* work = x2 + n;
        for (int64_t i = 0; i < n; ++i)
            bcol[i] = s.b[i * stride_b];
        ss_c2d_zoh(s.a, bcol, s.n, 1, dt, Ad, Bd, work);
        // The step response of (a, b, c a, c b) is the impulse response of the model.
        for (int64_t c = 0; c < p; ++c) {
            const double* crow = s.c + c * n;
            for (int64_t j = 0; j < n; ++j) {
                double acc = 0;
                if (impulse) {
                    for (int64_t i = 0; i < n; ++i)
                        acc += crow[i] * s.a[i * n + j];
                } else {
                    acc = crow[j];
                }
                Cp[c * n + j] = acc;
            }
            double dc = 0;
            if (impulse) {
                for (int64_t i = 0; i < n; ++i)
                    dc += crow[i] * bcol[i];
            } else if (s.d != nullptr) {
                dc = s.d[c * stride_b];
            }
            Dp[c] = dc;
        }
        std::fill(x, x + n, 0.0);
        for (int64_t k = 0; k <= kmax; ++k) {
            if (k >= k0) {
                for (int64_t c = 0; c < p; ++c) {
                    double y = Dp[c];
                    for (int64_t j = 0; j < n; ++j)
                        y += Cp[c * n + j] * x[j];
                    cv.values(static_cast<int32_t>(c))[lead + k - k0] = y + offset;
                }
            }
            for (int64_t i = 0; i < n; ++i) {
                double acc = Bd[i];
                for (int64_t j = 0; j < n; ++j)
                    acc += Ad[i * n + j] * x[j];
                x2[i] = acc;
            }
            std::copy(x2, x2 + n, x);
        }
    }

    // The jump at the origin: the response is the offset up to the (delayed) step.
    double* t = cv.times(0);
    if (lead) {
        t[0] = t0 + delay;
        t[1] = delay;
        for (int32_t c = 0; c < cv.nc; ++c)
            cv.values(c)[0] = cv.values(c)[1] = offset;
    }
    for (int64_t k = k0; k <= kmax; ++k)
        t[lead + k - k0] = static_cast<double>(k) * dt + delay;
    share_times(cv);
    if (nargout <= 0)
        return commit_response_curves(ctx, nargout, list, capacity, length, subplot, 1, id,
                                      curve_number, styles, cv.nc,
                                      static_cast<int32_t>(2 * cv.np + 1), nullptr);
    return push_results(ctx, nargout, cv);
}

// How a discrete response is drawn, by the first style.
enum class DiscreteLayout : uint8_t { kStairs, kSamples, kLine };

int discrete_response(EngineContext* ctx, int32_t nargout, double* list, int32_t capacity,
                      int32_t* length, const LtiSystemRef& sys, double T, const PlotStyle* styles,
                      double id, double curve_number, Subplot* subplot, bool impulse, double t0,
                      double t1, double offset) {
    double kmaxd = std::ceil(t1 / T);
    if (kmaxd > kMostSteps) return err::objTooLarge;
    if (!(kmaxd >= 0)) kmaxd = 0;  // a range ending before sample 0 draws sample 0
    const auto kmax = static_cast<int64_t>(kmaxd);
    const int64_t K = kmax + 1;

    const uint8_t flags = styles[0].flags;
    const DiscreteLayout layout = (flags & kStyleStairs) != 0 ? DiscreteLayout::kStairs
                                  : styles[0].line_kind == 0 || (flags & kStyleStems) != 0
                                      ? DiscreteLayout::kSamples
                                      : DiscreteLayout::kLine;
    const bool before = t0 <= 0;
    int64_t kf = 0, np = 0;
    switch (layout) {
        case DiscreteLayout::kStairs:
            np = 2 * kmax + 1 + (before ? 2 : 0);
            break;
        case DiscreteLayout::kSamples: {
            const double kfd = before ? std::floor(t0 / T) : 0;
            if (kmaxd - kfd > kMostSteps) return err::objTooLarge;
            kf = static_cast<int64_t>(kfd);
            np = kmax - kf + 1;
            break;
        }
        case DiscreteLayout::kLine:
            np = K + (before ? 1 : 0) + (t0 < -T ? 1 : 0);
            break;
    }

    const bool ss = sys.kind == kLtiStateSpace;
    Curves cv{list + *length, ss ? sys.ss.p : 1, np};
    double* y = nullptr;  // curve c's samples at y + c K
    if (!ss) {
        const LtiTransferFunction& tf = sys.tf;
        const int n = tf.den_degree, m = tf.num_degree;
        if (m > n) return err::incompSize;
        const int64_t scratch = int64_t{m} + 1 + n + 1 + n + K;
        if (int e = response_check_room(*length, capacity, cv.room() + scratch)) return e;
        double* b = list + capacity - scratch;
        double* a = b + m + 1;
        double* w = a + n + 1;
        for (int j = 0; j <= m; ++j)
            b[j] = tf.num[j] / tf.den[0];
        for (int j = 0; j <= n; ++j)
            a[j] = tf.den[j] / tf.den[0];
        rational_response_samples(b, m, a, n, impulse ? 1 : 0, 0, kmax, w);
        y = w + n;
    } else {
        const LtiStateSpace& s = sys.ss;
        const int64_t n = s.n, p = s.p, stride_b = std::max(s.m, 1);
        const int64_t scratch = p * K + 3 * n + p;
        if (int e = response_check_room(*length, capacity, cv.room() + scratch)) return e;
        y = list + capacity - scratch;
        double* x = y + p * K;
        double* x2 = x + n;
        double* b = x2 + n;  // the input column and feedthrough, contiguous
        double* d = b + n;
        for (int64_t i = 0; i < n; ++i)
            b[i] = s.b[i * stride_b];
        for (int64_t c = 0; c < p; ++c)
            d[c] = s.d != nullptr ? s.d[c * stride_b] : 0.0;
        std::fill(x, x + n, 0.0);
        for (int64_t k = 0; k <= kmax; ++k) {
            const bool input = !impulse || k == 0;
            for (int64_t c = 0; c < p; ++c) {
                const double* crow = s.c + c * n;
                double v = input ? d[c] : 0.0;
                for (int64_t j = 0; j < n; ++j)
                    v += crow[j] * x[j];
                y[c * K + k] = v;
            }
            for (int64_t i = 0; i < n; ++i) {
                const double* arow = s.a + i * n;
                double acc = input ? b[i] : 0.0;
                for (int64_t j = 0; j < n; ++j)
                    acc += arow[j] * x[j];
                x2[i] = acc;
            }
            std::swap(x, x2);
        }
    }

    for (int32_t c = 0; c < cv.nc; ++c) {
        const double* yc = y + c * K;
        double* t = cv.times(c);
        double* v = cv.values(c);
        int64_t i = 0;
        auto point = [&](double time, double value) {
            t[i] = time;
            v[i++] = value;
        };
        switch (layout) {
            case DiscreteLayout::kStairs:
                if (before) {
                    point(t0, offset);
                    point(0, offset);
                }
                for (int64_t k = 0; k < kmax; ++k) {
                    point(static_cast<double>(k) * T, yc[k] + offset);
                    point(static_cast<double>(k + 1) * T, yc[k] + offset);
                }
                point(static_cast<double>(kmax) * T, yc[kmax] + offset);
                break;
            case DiscreteLayout::kSamples:
                for (int64_t k = kf; k <= kmax; ++k)
                    point(static_cast<double>(k) * T, k < 0 ? offset : yc[k] + offset);
                break;
            case DiscreteLayout::kLine:
                if (before) point(t0, offset);
                if (t0 < -T) point(-T, offset);
                for (int64_t k = 0; k <= kmax; ++k)
                    point(static_cast<double>(k) * T, yc[k] + offset);
                break;
        }
    }
    // Without outputs there are no values, but the times are still returned.
    if (cv.nc == 0) {
        double* t = cv.times(0);
        for (int64_t k = 0; k < np; ++k)
            t[k] = 0;
    }
    share_times(cv);
    if (nargout <= 0)
        return commit_response_curves(ctx, nargout, list, capacity, length, subplot, 1, id,
                                      curve_number, styles, cv.nc, static_cast<int32_t>(2 * np + 1),
                                      nullptr);
    return push_results(ctx, nargout, cv);
}

}  // namespace

void rational_response_samples(const double* b, int nb, const double* a, int n, uint8_t pulse,
                               int64_t first, int64_t last, double* w) {
    Recurrence r{b, a, nb, n, pulse != 0};
    const int64_t count = last - first + 1;
    std::fill(w, w + n, 0.0);
    if (count <= 0) return;
    // The samples before the first run through the same room, block by block, the last n of
    // each block moved to the front for the next.
    for (int64_t k = 0; k < first;) {
        const int64_t c = std::min(count, first - k);
        r.block(k, c, w);
        std::memmove(w, w + c, sizeof(double) * static_cast<size_t>(n));
        k += c;
    }
    r.block(first, count, w);
}

int compute_time_response_curve(EngineContext* ctx, int32_t nargout, double* list,
                                int32_t capacity, int32_t* length, LtiSystemRef* system,
                                uint8_t discrete, double sampling_period, int32_t option_depth,
                                const double*, int32_t, const PlotStyle* styles, double id,
                                double curve_number, Subplot* subplot, uint8_t impulse) {
    double delay = 0, offset = 0, range[2] = {0, 0};
    if (int e = read_response_options(ctx, option_depth, discrete, &delay, &offset, nullptr,
                                      nullptr, range))
        return e;
    double t0 = 0, t1 = 0;
    if (int e = time_range(*system, range, discrete, sampling_period, subplot, list, capacity,
                           *length, &t0, &t1))
        return e;
    if (discrete)
        return discrete_response(ctx, nargout, list, capacity, length, *system, sampling_period,
                                 styles, id, curve_number, subplot, impulse != 0, t0, t1, offset);
    return continuous_response(ctx, nargout, list, capacity, length, *system, styles, id,
                               curve_number, subplot, impulse != 0, t0, t1, delay, offset);
}

int compute_step_curve(EngineContext* ctx, int32_t nargout, double* list, int32_t capacity,
                       int32_t* length, LtiSystemRef* system, uint8_t discrete,
                       double sampling_period, int32_t option_depth, const double* points,
                       int32_t point_count, const PlotStyle* styles, double id,
                       double curve_number, Subplot* subplot) {
    return compute_time_response_curve(ctx, nargout, list, capacity, length, system, discrete,
                                       sampling_period, option_depth, points, point_count, styles,
                                       id, curve_number, subplot, 0);
}

int compute_impulse_curve(EngineContext* ctx, int32_t nargout, double* list, int32_t capacity,
                          int32_t* length, LtiSystemRef* system, uint8_t discrete,
                          double sampling_period, int32_t option_depth, const double* points,
                          int32_t point_count, const PlotStyle* styles, double id,
                          double curve_number, Subplot* subplot) {
    return compute_time_response_curve(ctx, nargout, list, capacity, length, system, discrete,
                                       sampling_period, option_depth, points, point_count, styles,
                                       id, curve_number, subplot, 1);
}

}  // namespace mervato
