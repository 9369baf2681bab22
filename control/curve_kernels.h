// Small pieces shared by the transfer-function evaluations and the frequency-response, Nyquist
// and Nichols curves.
#pragma once

#include <cmath>
#include <numbers>

namespace mervato {

/// (e + jf)/(a + jb) without forming |a + jb|^2, so values near the ends of the range survive.
/// A zero divisor gives (e/0, 0) for a real dividend (an infinity, or NaN for 0/0) and
/// (NaN, NaN) otherwise.
inline void scaled_divide(double e, double f, double a, double b, double* re, double* im) {
    if (std::fabs(b) < std::fabs(a)) {
        const double r = b / a, k = 1.0 / (a + b * r);
        *re = k * (e + f * r);
        *im = k * (f - e * r);
    } else if (b != 0) {
        const double r = a / b, k = 1.0 / (b + a * r);
        *re = k * (f + r * e);
        *im = k * (r * f - e);
    } else if (f == 0) {
        *re = e / a;
        *im = 0;
    } else {
        *re = *im = std::nan("");
    }
}

/// phi moved by whole turns to within pi of ref (at most 20 turns each way); unchanged when
/// either is NaN.
inline double unwrap_phase(double phi, double ref) {
    if (std::isnan(phi) || std::isnan(ref)) return phi;
    for (int k = 0; k < 20 && phi > ref + std::numbers::pi; ++k)
        phi -= 2 * std::numbers::pi;
    for (int k = 0; k < 20 && phi < ref - std::numbers::pi; ++k)
        phi += 2 * std::numbers::pi;
    return phi;
}

}  // namespace mervato
