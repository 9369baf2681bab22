// The step response of a sampled chain: a discrete transfer function of period T whose output
// is held, then a continuous one. Both become one rational function of the fine grid T/nsub
// (the discrete coefficients spread nsub places apart), whose step response is exact at every
// fine point. The curve is laid out at the list's length, the scratch at the buffer's end.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "control/control.h"
#include "control/response_curves.h"

namespace mervato {

namespace {

constexpr double kMostFineSteps = 100000;
// Fine points wanted over the range, and the fewest substeps of a sampling period.
constexpr double kFinePoints = 200;
constexpr double kFewestSubsteps = 6;

// c (degree a_degree * spread + b_degree) = a(z^spread) b(z).
void spread_product(const double* a, int32_t a_degree, int64_t spread, const double* b,
                    int32_t b_degree, double* c) {
    std::fill(c, c + a_degree * spread + b_degree + 1, 0.0);
    for (int32_t i = 0; i <= a_degree; ++i)
        for (int32_t j = 0; j <= b_degree; ++j)
            c[i * spread + j] += a[i] * b[j];
}

}  // namespace

int compute_hstep_curve(double* list, int32_t capacity, int32_t* length, const double* numd,
                        int32_t numd_degree, const double* dend, int32_t dend_degree,
                        const double* numc, int32_t numc_degree, const double* denc,
                        int32_t denc_degree, double T, const PlotStyle* style, double id,
                        double curve_number, Subplot* subplot) {
    // An improper part would make the chain answer before its input.
    if (numd_degree > dend_degree || numc_degree > denc_degree) return err::incompSize;
    const int32_t len = *length;
    double t0 = 0, t1 = 0;
    if (subplot != nullptr && subplot->axis_state[kAxisX] >= kAxisFixed) {
        scale_visible_x_range(subplot, &t0, &t1);
    } else {
        const int64_t n = std::max(dend_degree, denc_degree);
        if (int e = response_check_room(len, capacity, 1 + 3 * n)) return e;
        double td = 0, tc = 0;
        time_horizon_from_poles_discrete(dend, dend_degree, T, list + len, &td);
        time_horizon_from_poles(denc, denc_degree, list + len, &tc);
        t1 = td + tc;
    }
    if (!(t1 > t0)) {
        t0 = 0;
        t1 = kDefaultHorizon;
    }

    // Substeps: 200 fine points over the sampling periods the range touches, at least 6.
    const double q = std::ceil(t1 / T) - std::floor(t0 / T);
    const double nsub_d = q >= 1 ? std::max(kFewestSubsteps, std::floor(kFinePoints / q))
                                 : kFewestSubsteps;
    const double last = std::ceil(nsub_d * t1 / T);
    if (!(std::fabs(nsub_d * t1 / T) <= kMostFineSteps)) return err::objTooLarge;
    double first = std::floor(nsub_d * t0 / T);
    if (!(first > 0)) first = 0;
    first = std::min(first, last + 1);
    const auto nsub = static_cast<int64_t>(nsub_d);
    const auto k0 = static_cast<int64_t>(first), kmax = static_cast<int64_t>(last);
    const int64_t samples = kmax >= k0 ? kmax - k0 + 1 : 0;
    const int32_t lead = t0 <= 0 ? 2 : 0;
    const int64_t count = samples + lead;

    // The continuous part held over a fine step: bc/ac, ac monic.
    const int32_t bc_degree = numc_degree == denc_degree || denc_degree == 0 ? denc_degree
                                                                               : denc_degree - 1;
    const int64_t n_degree = numd_degree * nsub + bc_degree;
    const int64_t d_degree = dend_degree * nsub + denc_degree;
    const int64_t c1 = int64_t{denc_degree} + 1;
    const int64_t scratch =
        n_degree + 1 + d_degree + 1 + 2 * c1 + tf_c2d_zoh_work(denc_degree) + d_degree + samples;
    const int64_t curve = 2 * count + 13;
    if (int e = response_check_room(len, capacity, curve + scratch)) return e;
    double* N = list + capacity - scratch;
    double* D = N + n_degree + 1;
    double* bc = D + d_degree + 1;
    double* ac = bc + c1;
    double* work = ac + c1;
    double* w = work + tf_c2d_zoh_work(denc_degree);
    if (denc_degree == 0) {
        bc[0] = numc[0] / denc[0];
        ac[0] = 1;
    } else {
        tf_c2d_zoh(numc, numc_degree, denc, denc_degree, T / nsub_d, bc, ac, work);
    }
    spread_product(numd, numd_degree, nsub, bc, bc_degree, N);
    spread_product(dend, dend_degree, nsub, ac, denc_degree, D);
    const double lead_coefficient = D[0];
    for (int64_t j = 0; j <= n_degree; ++j)
        N[j] /= lead_coefficient;
    for (int64_t j = 0; j <= d_degree; ++j)
        D[j] /= lead_coefficient;
    const auto nd = static_cast<int>(d_degree);
    if (samples > 0)
        rational_response_samples(N, static_cast<int>(n_degree), D, nd, 0, k0, kmax, w);

    double* payload = list + len + kCurveElementHead;
    payload[0] = static_cast<double>(count);
    double* t = payload + 1;
    double* v = t + count;
    if (lead) {
        t[0] = t0;
        t[1] = 0;
        v[0] = v[1] = 0;
    }
    for (int64_t i = 0; i < samples; ++i) {
        t[lead + i] = static_cast<double>(k0 + i) * T / nsub_d;
        v[lead + i] = w[nd + i];
    }
    return commit_response_curves(nullptr, 0, list, capacity, length, subplot, 1, id,
                                  curve_number, style, 1, static_cast<int32_t>(2 * count + 1),
                                  nullptr);
}

}  // namespace mervato
