// Rational transfer functions at a complex point, and the default frequency ranges and time
// horizons drawn from poles or eigenvalues. The estimates copy their input into the work area
// first: den and A are never changed.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "control/control.h"
#include "control/curve_kernels.h"
#include "linalg/linalg.h"

namespace mervato {

// Eigenvalue pivots are 32-bit ints packed into the front of a double work area.
static_assert(sizeof(int) == 4, "the pivot ints of the work areas are 32-bit");

void eval_rational_tf_at(const double* num, int m, const double* den, int n, double x, double y,
                         double* re, double* im) {
    double e = num[0], f = 0;
    for (int i = 1; i <= m; ++i) {
        const double t = e * x - f * y + num[i];
        f = e * y + f * x;
        e = t;
    }
    double a = den[0], b = 0;
    for (int i = 1; i <= n; ++i) {
        const double t = a * x - b * y + den[i];
        b = a * y + b * x;
        a = t;
    }
    scaled_divide(e, f, a, b, re, im);
}

namespace {

// A NaN among the roots (real or imaginary parts, 2n values from re) means the iteration did not
// settle on them, whatever it reported.
bool all_settled(const double* re, int n) {
    for (int64_t k = 0; k < 2 * static_cast<int64_t>(n); ++k)
        if (std::isnan(re[k])) return false;
    return true;
}

// Roots of den into work[0, n) and work[n, 2n), its copy at work[2n .. 3n]. false when the
// iteration did not converge.
bool poles_of(const double* den, int n, double* work) {
    double* copy = work + 2 * static_cast<int64_t>(n);
    std::memcpy(copy, den, sizeof(double) * (static_cast<size_t>(n) + 1));
    return poly_roots_laguerre(copy, n, work, work + n) != kRootsNotConverged &&
           all_settled(work, n);
}

// Eigenvalues of A: the pivot ints at the start, A copied from double 3n, real parts from
// double n and imaginary parts from double 2n. false when the iteration did not converge.
bool eigenvalues_of(const double* A, int n, double* work) {
    const int64_t n3 = 3 * static_cast<int64_t>(n);
    std::memcpy(work + n3, A, sizeof(double) * static_cast<size_t>(n) * static_cast<size_t>(n));
    return eig_general_real(work + n3, n, reinterpret_cast<int*>(work), work + n,
                            work + 2 * static_cast<int64_t>(n)) &&
           all_settled(work + n, n);
}

// The range from roots re[k] + j im[k], then the axis rule.
void range_from_roots(const double* re, const double* im, int n, uint8_t logarithmic,
                      double* wmin, double* wmax) {
    double lo = 1e30, hi = 0, w0 = 1, w1 = 10;
    if (n > 0) {
        for (int k = 0; k < n; ++k) {
            const double q = re[k] * re[k] + im[k] * im[k];
            if (q < lo) lo = q;
            if (q > hi) hi = q;
        }
        if (hi == 0) {
            w1 = 10;
            w0 = lo;
        } else if (n > 6 && hi > 1e12) {
            w1 = 1e6;
            w0 = 0;
        } else {
            w0 = std::sqrt(lo) / 10;
            w1 = std::sqrt(hi) * 10;
        }
    }
    // A zero wmin makes the ratio infinite.
    if (logarithmic) {
        if (std::fabs(w1 / w0) > 1e4) w0 = w1 / 1e4;
    } else if (std::fabs(w1 / w0) > 10) {
        w0 = 0;
    }
    *wmin = w0;
    *wmax = w1;
}

// T = sum of 10/|p| over poles outside 1e-3 of the origin (after z -> ln(z)/Ts when discrete),
// capped at 1e6.
double horizon_from_roots(const double* re, const double* im, int n, bool discrete, double Ts) {
    double T = 0;
    for (int k = 0; k < n; ++k) {
        double q = re[k] * re[k] + im[k] * im[k];
        if (discrete) {
            const double l = std::log(q) / 2, a = std::atan2(im[k], re[k]);
            q = (l * l + a * a) / (Ts * Ts);
        }
        if (q > 1e-6) T += 10 / std::sqrt(q);
    }
    return T > 1e6 ? 1e6 : T;
}

}  // namespace

void freq_range_from_tf(const double* den, int n, uint8_t logarithmic, double* work,
                        double* wmin, double* wmax) {
    if (n > 0 && !poles_of(den, n, work)) {
        *wmin = 1;
        *wmax = 10;
        return;
    }
    range_from_roots(work, work + n, n, logarithmic, wmin, wmax);
}

void freq_range_from_ss(const double* A, int n, uint8_t logarithmic, double* work, double* wmin,
                        double* wmax) {
    if (n > 0 && !eigenvalues_of(A, n, work)) {
        *wmin = 1;
        *wmax = 10;
        return;
    }
    range_from_roots(work + n, work + 2 * static_cast<int64_t>(n), n, logarithmic, wmin, wmax);
}

void time_horizon_from_poles(const double* den, int n, double* work, double* T) {
    if (n <= 0 || !poles_of(den, n, work)) {
        *T = 10;
        return;
    }
    *T = horizon_from_roots(work, work + n, n, false, 1);
}

void time_horizon_from_poles_discrete(const double* den, int n, double Ts, double* work,
                                      double* T) {
    if (n <= 0 || !poles_of(den, n, work)) {
        *T = 10;
        return;
    }
    *T = horizon_from_roots(work, work + n, n, true, Ts);
}

void time_horizon_from_ss(const double* A, int n, double* work, double* T) {
    if (n < 1 || !eigenvalues_of(A, n, work)) {
        *T = 10;
        return;
    }
    *T = horizon_from_roots(work + n, work + 2 * static_cast<int64_t>(n), n, false, 1);
}

void time_horizon_from_ss_discrete(const double* A, int n, double Ts, double* work, double* T) {
    if (n < 1 || !eigenvalues_of(A, n, work)) {
        *T = 10;
        return;
    }
    *T = horizon_from_roots(work + n, work + 2 * static_cast<int64_t>(n), n, true, Ts);
}

}  // namespace mervato
