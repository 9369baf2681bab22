// Complex arithmetic shared by the element-wise functions: the scaled magnitude, the principal
// square root, the reciprocal and the quotient that pivots on the larger divisor part. None of
// them forms x^2 + y^2, so finite parts far beyond 1e154 give finite results.
#pragma once

#include <cmath>

namespace mervato {

// The double nearest ln 2.
inline constexpr double kMathLn2 = 0.6931471805599453;

struct Complex {
    double re;
    double im;
};

/// |x + iy| as the larger part times sqrt(q^2 + 1), q the ratio of the smaller to the larger.
inline double scaled_magnitude(double x, double y) {
    if (x == 0 && y == 0) return 0;
    const double a = std::fabs(x), b = std::fabs(y);
    if (a < b) {
        const double q = a / b;
        return b * std::sqrt(q * q + 1);
    }
    const double q = b / a;
    return a * std::sqrt(q * q + 1);
}

/// The principal square root (real part >= 0, the imaginary part taking the sign of y on the
/// negative real axis).
inline Complex principal_sqrt(double x, double y) {
    const double r = scaled_magnitude(x, y);
    if (r == 0) return {0, 0};
    if (x > 0) {
        const double s = std::sqrt((r + x) / 2);
        return {s, (y / 2) / s};
    }
    double t = std::sqrt((r - x) / 2);
    if (y < 0) t = -t;
    return {(y / 2) / t, t};
}

/// 1 / (x + iy), dividing by the larger part; the reciprocal of 0 is +Inf + 0i.
inline Complex complex_reciprocal(double x, double y) {
    if (std::fabs(y) < std::fabs(x)) {
        const double r = y / x;
        const double d = 1 / (x + y * r);
        return {d, -r * d};
    }
    if (y == 0) return {INFINITY, 0};
    const double r = x / y;
    const double d = 1 / (y + x * r);
    return {r * d, -d};
}

/// (a + ib) / (c + id), pivoting on the larger divisor part (ties to d). A zero divisor gives
/// a / 0 + 0i for a real dividend and NaN in both parts otherwise.
inline Complex complex_quotient(double a, double b, double c, double d) {
    if (std::fabs(d) < std::fabs(c)) {
        const double r = d / c;
        const double n = c + d * r;
        return {(a + b * r) / n, (b - a * r) / n};
    }
    if (d == 0) {
        if (b == 0) return {a / 0.0, 0};
        return {NAN, NAN};
    }
    const double r = c / d;
    const double n = d + c * r;
    return {(a * r + b) / n, (b * r - a) / n};
}

}  // namespace mervato
