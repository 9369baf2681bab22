// The scalar special functions. Constants, term counts, iteration limits and branch points are
// part of the results: callers compare with figures computed from exactly these formulas.
#include "numerics/special_functions.h"
#include "engine/numeric_constants.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace mervato {

namespace {

// Computes the error function family, Gamma, beta and their incomplete forms from fixed series,
// rational fits and continued fractions. The inverse error functions take a rational first guess
// and correct it against erf_eval, while the beta and incomplete functions build their scale
// factors from gammaln_eval. The two incomplete evaluators return false when their iteration limit
// runs out and then leave the output unwritten, so callers must test the result before using it.
constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kSqrtTwoOverPi = 0.7978845608028654;
constexpr double kLnSqrtTwoPi = 0.9189385332046728;
constexpr double kFpMin = 2.2251e-308;

// Numerator and denominator of the fit for Gamma on [1, 2), in z = x - 1, highest power first. The
// numerator has no constant term, so z = 0 gives exactly 1.
constexpr double kGammaP[8] = {-1.716185138865495,  24.76565080557592, -379.80425647094563,
                               629.3311553128184,   866.9662027904133, -31451.272968848367,
                               -36144.413418691176, 66456.14382024054};
constexpr double kGammaQ[8] = {-30.840230011973897, 315.35062697960416, -1015.1563674902192,
                               -3107.771671572311,  22538.11842098015,  4755.846277527881,
                               -134659.9598649693,  -115132.25967555349};
// The last entry seeds the loop in gamma_eval, followed by entries 0 to 5, so the order must not
// be rearranged.
constexpr double kGammaC[7] = {
    -0.001910444077728,     0.00084171387781295, -0.0005952379913043012, 0.0007936507935003503,
    -0.0027777777777776816, 0.08333333333333333, 0.0057083835261};

/// A Lentz denominator kept away from zero.
double guarded(double v) {
    // Tiny values of either sign become positive kFpMin, whose reciprocal is still finite; NaN
    // passes through.
    return std::fabs(v) < kFpMin ? kFpMin : v;
}

/// The rational start of the inverse error function's upper tail, from t = sqrt(-ln(q / 2)).
double erfinv_tail(double t) {
    return (((1.641345311 * t + 3.429567803) * t - 1.624906493) * t - 1.970840454) /
           ((1.6370678 * t + 3.5438892) * t + 1);
}

}  // namespace

double erf_eval(double x, int kind) {
    if (std::isnan(x)) return x;
    const double a = std::fabs(x);
    if (a > 1.5) {
        // Smaller arguments need a deeper fraction: a = 2 uses 19 levels, an infinite a uses 3.
        // The loop works from the innermost level outwards.
        const int terms = static_cast<int>(32 / a) + 3;  // 32 / a < 22
        double f = 0;
        for (int n = terms; n >= 1; --n)
            f = 1 / (n * f + std::numbers::sqrt2 * a);
        // erfcx returns before the factor exp(-x * x) is applied, so it does not underflow for
        // large positive x.
        if (kind == kErfcx)
            return x > 0 ? kSqrtTwoOverPi * f : 2 * std::exp(x * x) - kSqrtTwoOverPi * f;
        // g is erfc(|x|); negative x follows from erf(-a) = -erf(a) and erfc(-a) = 2 - erfc(a).
        const double g = std::exp(-x * x) * kSqrtTwoOverPi * f;
        if (kind == kErf) return x > 0 ? 1 - g : g - 1;
        return x > 0 ? g : 2 - g;
    }
    const int terms = static_cast<int>(9 * a) + 3;
    const double x2 = x * x;
    double s = 1;
    // Nested form of the Taylor series, where each factor is the ratio of term n to term n - 1; n
    // = 1 gives -x2 / 3.
    for (int n = terms; n >= 1; --n)
        s = 1 + s * x2 * (0.5 - n) / (n * (n + 0.5));
    const double e = kTwoOverSqrtPi * s * x;
    if (kind == kErf) return e;
    if (kind == kErfc) return 1 - e;
    return std::exp(x2) * (1 - e);
}

double erfinv_eval(double y) {
    if (y == 1) return std::numeric_limits<double>::infinity();
    if (y == -1) return -std::numeric_limits<double>::infinity();
    // Written as a negation so that NaN is caught along with values outside the interval.
    if (!(y > -1 && y < 1)) return kNaN;
    double x;
    if (std::fabs(y) < 0.7) {
        const double z = y * y;
        x = y * (((-0.140543331 * z + 0.914624893) * z - 1.645349621) * z + 0.886226899) /
            ((((0.012229801 * z - 0.329097515) * z + 1.442710462) * z - 2.118377725) * z + 1);
    } else if (y >= 0.7) {
        x = erfinv_tail(std::sqrt(-std::log((1 - y) / 2)));
    } else {
        x = -erfinv_tail(std::sqrt(-std::log((1 + y) / 2)));
    }
    // Newton's step divides the residual by the derivative of erf, 2 / sqrt(pi) * exp(-x^2).
    for (int step = 0; step < 2; ++step)
        x = x - (erf_eval(x, kErf) - y) / (kTwoOverSqrtPi * std::exp(-x * x));
    return x;
}

double erfcinv_eval(double y) {
    // erfinv(1 - y) keeps only the digits of y above 2^-53: below about 0.3 the tail start is
    // taken from y itself and refined on erfc.
    if (!(y > 0 && y <= 0.3)) return erfinv_eval(1 - y);
    // For y = 1e-20, 1 - y rounds to 1 and erfinv_eval would return infinity; the tail start stays
    // finite.
    double x = erfinv_tail(std::sqrt(-std::log(y / 2)));
    // The correction is added here because erfc has a negative derivative.
    for (int step = 0; step < 2; ++step)
        x = x + (erf_eval(x, kErfc) - y) / (kTwoOverSqrtPi * std::exp(-x * x));
    return x;
}

double gamma_eval(double x, bool factorial_mode) {
    if (factorial_mode) {
        if (!std::isfinite(x) || x < 0 || std::floor(x + 0.5) != x)
            return x == std::numeric_limits<double>::infinity() ? x : kNaN;
        // x! is Gamma(x + 1), so x is at least 1 from here and neither reflection nor the shift
        // applies.
        x = x + 1;
    } else if (!std::isfinite(x)) {
        return x;
    }
    // Reflection: Gamma(x) Gamma(1 - x) = pi / sin(pi x); an infinity at 0 and the negative
    // integers, its sign alternating.
    bool reflected = false;
    double r = 0;
    if (x <= 0) {
        const double y = -x;
        const double k = std::floor(y);
        // Taking the sine of the fractional part keeps it accurate for large y, and the parity of
        // k restores the sign. For x = -0.5, k is 0, r is -pi and x becomes 1.5, giving -pi /
        // Gamma(1.5), about -3.545.
        r = std::numbers::pi / std::sin(std::numbers::pi * (y - k));
        if (std::fmod(k, 2) == 0) r = -r;
        x = y + 1;
        reflected = true;
    }
    const bool shifted = x + 1 < 2;
    if (shifted) x = x + 1;
    double res;
    if (x < 12) {
        // Brings x into [1, 2) and remembers the steps to multiply back: 5.5 gives n = 4 and x =
        // 1.5, then Gamma(1.5) * 1.5 * 2.5 * 3.5 * 4.5.
        const int n = static_cast<int>(std::floor(x) - 1);  // 0 <= n <= 10
        x = x - n;
        const double z = x - 1;
        double num = 0, den = 1;
        for (int i = 0; i < 8; ++i) {
            num = (num + kGammaP[i]) * z;
            den = den * z + kGammaQ[i];
        }
        res = num / den + 1;
        // Undoes the shift through Gamma(x) = Gamma(x + 1) / x; x - 1 is the argument before the
        // shift.
        if (shifted) res = res / (x - 1);
        for (int i = 0; i < n; ++i) {
            res = res * x;
            x = x + 1;
        }
    } else {
        // Stirling's series for ln Gamma; the exponential overflows to infinity above about 171.6.
        const double x2 = x * x;
        double s = kGammaC[6];
        for (int i = 0; i < 6; ++i)
            s = s / x2 + kGammaC[i];
        s = s / x - x + kLnSqrtTwoPi + (x - 0.5) * std::log(x);
        res = std::exp(s);
    }
    // Rounds away the approximation error, since a factorial is an integer.
    if (factorial_mode) return std::floor(res + 0.5);
    return reflected ? r / res : res;
}

double gammaln_eval(double x) {
    // The sum approximates Gamma(x + 1), hence the division by x below, which makes x = 0 give
    // +infinity.
    const double s = 1.000000000190015 + 76.18009172947146 / (x + 1) - 86.5053203291677 / (x + 2) +
                     24.01409824083091 / (x + 3) - 1.231739572450155 / (x + 4) +
                     0.0012086509738661 / (x + 5) - 5.395239384953e-06 / (x + 6);
    return (x + 0.5) * std::log(x + 5.5) - (x + 5.5) + std::log((2.5066282746310007 / x) * s);
}

bool gammainc_eval(double a, double x, double* p) {
    if (a + 1 > x) {
        double ap = a, del = 1 / a, sum = del;
        for (int n = 0; n < 100; ++n) {
            ap = ap + 1;
            del = del * x / ap;
            sum = sum + del;
            // Stops once the newest term is below kEps relative to the sum.
            if (std::fabs(sum) * kEps > std::fabs(del)) {
                *p = sum * std::exp(a * std::log(x) - x - gammaln_eval(a));
                return true;
            }
        }
        return false;
    }
    // Modified Lentz; NaN arguments come here and never converge.
    double b = x + 1 - a, c = 1 / kFpMin, d = 1 / b, h = d;
    // This branch has x >= a + 1, so b starts at 2 or more and 1 / b is finite. The fraction
    // yields the upper tail, which is why the result is subtracted from 1.
    for (int i = 1; i <= 99; ++i) {
        const double an = i * (a - i);
        b = b + 2;
        d = guarded(an * d + b);
        c = guarded(b + an / c);
        d = 1 / d;
        const double del = d * c;
        h = h * del;
        if (std::fabs(del - 1) < kEps) {
            *p = 1 - std::exp(a * std::log(x) - x - gammaln_eval(a)) * h;
            return true;
        }
    }
    return false;
}

double beta_eval(double a, double b) {
    if (!(a >= 0) || !(b >= 0)) return kNaN;
    // Logarithms avoid overflow in between: Gamma(200) exceeds a double although B(200, 200) does
    // not.
    return std::exp(gammaln_eval(a) + gammaln_eval(b) - gammaln_eval(a + b));
}

bool betainc_eval(double x, double a, double b, double* r) {
    if (!(x >= 0 && x <= 1)) {
        *r = kNaN;
        return true;
    }
    // The end points bypass log(0), which times a zero parameter would be NaN. The factor is
    // unchanged by swapping a with b and x with 1 - x, so it can be computed before the swap.
    const double bt = x == 0 || x == 1
                          ? 0
                          : std::exp(gammaln_eval(a + b) - gammaln_eval(a) - gammaln_eval(b) +
                                     a * std::log(x) + b * std::log(1 - x));
    // The fraction converges fast below (a + 1) / (a + b + 2); above it the symmetry
    // I_x(a, b) = 1 - I_(1-x)(b, a) is used (NaN parameters also take this path).
    const bool swapped = !(x < (a + 1) / (a + b + 2));
    // With a = b = 2 and x = 0.9 the limit is 0.5, so the fraction runs at x = 0.1 and the result
    // is 1 - 0.028 = 0.972.
    if (swapped) {
        const double t = a;
        a = b;
        b = t;
        x = 1 - x;
    }
    // These must follow the swap, since they depend on the exchanged a.
    const double qab = a + b, qap = a + 1, qam = a - 1;
    double c = 1, d = 1 / guarded(1 - qab * x / qap), h = d;
    // Each pass applies two coefficients, the even one and then the odd one; convergence is judged
    // on the odd step's factor.
    for (int m = 1; m <= 99; ++m) {
        const int m2 = 2 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1 / guarded(1 + aa * d);
        c = guarded(1 + aa / c);
        h = h * d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1 / guarded(1 + aa * d);
        c = guarded(1 + aa / c);
        const double del = d * c;
        h = h * del;
        if (std::fabs(del - 1) < kEps) {
            const double v = bt * h / a;
            *r = swapped ? 1 - v : v;
            return true;
        }
    }
    return false;
}

}  // namespace mervato
