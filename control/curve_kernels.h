// Small pieces shared by the frequency-response, Nyquist and Nichols curves.
#pragma once

#include <cmath>

namespace mervato {

/// phi moved by whole turns to within pi of ref (at most 20 turns each way); unchanged when
/// either is NaN.
inline double unwrap_phase(double phi, double ref) {
    constexpr double kPi = 3.141592653589793, kTwoPi = 2 * kPi;
    if (std::isnan(phi) || std::isnan(ref)) return phi;
    for (int k = 0; k < 20 && phi > ref + kPi; ++k)
        phi -= kTwoPi;
    for (int k = 0; k < 20 && phi < ref - kPi; ++k)
        phi += kTwoPi;
    return phi;
}

}  // namespace mervato
