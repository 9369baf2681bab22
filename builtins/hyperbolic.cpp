// The hyperbolic functions sinh, cosh, tanh, their reciprocals and the inverses: one handler
// that a letter and a reciprocal flag steer, in place on a double array. A real argument
// becomes complex where acosh meets x < 1 or atanh meets |x| > 1. asinh and acosh switch to
// ln|z| + ln 2 where z^2 would overflow, so that finite arguments give finite results.
#include <cmath>
#include <numbers>

#include "builtins/builtins.h"
#include "builtins/in_place_planes.h"

namespace mervato {

namespace {

bool is_hyperbolic_letter(char letter) {
    switch (letter) {
        case 's':
        case 'c':
        case 't':
        case 'S':
        case 'C':
        case 'T':
            return true;
        default:
            return false;
    }
}

// e^x as exp gives it: +Inf taken as it is.
double exp_of(double x) {
    if (!std::isfinite(x) && !std::isnan(x) && x > 0) return x;
    return std::exp(x);
}

// Where e^|x| overflows, (w - 1/w) / (1/w + w) would be Inf / Inf: the limit is sign(x).
double tanh_real(double x) {
    const double w = exp_of(x);
    const double iw = 1 / w;
    if (std::isinf(w) || std::isinf(iw)) return x > 0 ? 1 : -1;
    return (w - iw) / (iw + w);
}

double asinh_real(double x) {
    if (std::isinf(x * x) && std::isfinite(x)) {
        const double r = std::log(std::fabs(x)) + kMathLn2;
        return x < 0 ? -r : r;
    }
    if (x < 0) return -std::log(std::sqrt(x * x + 1) - x);
    return std::log(std::sqrt(x * x + 1) + x);
}

// acosh of a real element: complex below 1. Below -1 the root is taken as x - sqrt(x^2 - 1),
// whose logarithm has the principal (positive) real part.
bool acosh_real(double x, Complex* z) {
    const bool huge = std::isinf(x * x) && std::isfinite(x);
    if (x >= 1) {
        z->re = huge ? std::log(x) + kMathLn2 : std::log(std::sqrt(x * x - 1) + x);
        return false;
    }
    if (std::isnan(x)) {
        // NaN < 1 is false: acosh(NaN) stays the real NaN of the formula.
        z->re = std::log(std::sqrt(x * x - 1) + x);
        return false;
    }
    if (huge) {
        *z = {std::log(-x) + kMathLn2, std::numbers::pi};
        return true;
    }
    const double d = x * x - 1;
    Complex q{x, 0};
    if (d < 0) {
        q.im = std::sqrt(-d);
    } else if (d > 0) {
        q.re = x - std::sqrt(d);
    }
    *z = {std::log(scaled_magnitude(q.re, q.im)), std::atan2(q.im, q.re)};
    return true;
}

bool atanh_real(double x, Complex* z) {
    if (x < -1 || x > 1) {
        *z = {std::log((x + 1) / (x - 1)) / 2, std::numbers::pi / 2};
        return true;
    }
    z->re = std::log((x + 1) / (1 - x)) / 2;
    return false;
}

Complex cosh_complex(double x, double y) {
    const double e = exp_of(x);
    return {std::cos(y) * (1 / e + e) / 2, std::sin(y) * (e - 1 / e) / 2};
}

Complex sinh_complex(double x, double y) {
    const double e = exp_of(x);
    return {std::cos(y) * (e - 1 / e) / 2, std::sin(y) * (1 / e + e) / 2};
}

// Where e^|x| overflows the quotient would be Inf / Inf: the limit is sign(x) + 0i.
Complex tanh_complex(double x, double y) {
    const double e = exp_of(x);
    const double ie = 1 / e;
    if (std::isinf(e) || std::isinf(ie)) return {x > 0 ? 1.0 : -1.0, 0};
    const double c = std::cos(y), s = std::sin(y);
    return complex_quotient((e - ie) * c, (ie + e) * s, (ie + e) * c, (e - ie) * s);
}

// ln|q| + i atan2(Im q, Re q).
Complex log_of(Complex q) {
    return {std::log(scaled_magnitude(q.re, q.im)), std::atan2(q.im, q.re)};
}

// ln(2z) for a z whose square overflows: acosh and asinh of it, to the last bit.
bool square_overflows(double x, double y) {
    return (std::isinf(x * x) || std::isinf(y * y)) && std::isfinite(x) && std::isfinite(y);
}
Complex log_of_double(double x, double y) {
    return {std::log(scaled_magnitude(x, y)) + kMathLn2, std::atan2(y, x)};
}

Complex product(Complex a, Complex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// acosh(z) = ln(z + sqrt(z^2 - 1)). Where that root gives a negative real part, the principal
// value comes from q = z + sqrt(z + 1) sqrt(z - 1).
Complex acosh_complex(double x, double y) {
    if (square_overflows(x, y)) return log_of_double(x, y);
    const Complex s = principal_sqrt(x * x - y * y - 1, 2 * x * y);
    const Complex r = log_of({s.re + x, s.im + y});
    if (r.re >= 0 || std::isnan(r.re)) return r;
    const Complex p = product(principal_sqrt(x + 1, y), principal_sqrt(x - 1, y));
    return log_of({x + p.re, y + p.im});
}

// asinh(z) = ln(z + sqrt(z^2 + 1)); for Re z < 0 through asinh(z) = -asinh(-z), which keeps
// the root from cancelling against z.
Complex asinh_complex(double x, double y) {
    if (x < 0) {
        const Complex r = asinh_complex(-x, -y);
        return {-r.re, -r.im};
    }
    if (square_overflows(x, y)) return log_of_double(x, y);
    const Complex s = principal_sqrt(x * x + 1 - y * y, 2 * x * y);
    return log_of({s.re + x, s.im + y});
}

Complex atanh_complex(double x, double y) {
    const double d1 = 1 - x * x - y * y;
    const double d2 = 2 * y;
    return {(std::log(d1 * d1 + d2 * d2) / 2 - std::log((1 - x) * (1 - x) + y * y)) / 2,
            std::atan2(d2, d1) / 2};
}

int hyperbolic_real(EngineContext* ctx, InPlaceArray* a, char letter) {
    switch (letter) {
        case 'c':
            map_real(*a, [](double x) {
                const double w = exp_of(x);
                return (1 / w + w) / 2;
            });
            return err::ok;
        case 's':
            map_real(*a, [](double x) {
                const double w = exp_of(x);
                return (w - 1 / w) / 2;
            });
            return err::ok;
        case 't':
            map_real(*a, tanh_real);
            return err::ok;
        case 'S':
            map_real(*a, asinh_real);
            return err::ok;
        case 'C':
            return map_real_leaving(ctx, a, acosh_real);
        default:  // 'T'
            return map_real_leaving(ctx, a, atanh_real);
    }
}

void hyperbolic_complex(InPlaceArray& a, char letter) {
    switch (letter) {
        case 'c':
            return map_complex(a, cosh_complex);
        case 's':
            return map_complex(a, sinh_complex);
        case 't':
            return map_complex(a, tanh_complex);
        case 'S':
            return map_complex(a, asinh_complex);
        case 'C':
            return map_complex(a, acosh_complex);
        default:  // 'T'
            return map_complex(a, atanh_complex);
    }
}

}  // namespace

int sinh(EngineContext* ctx, char letter, int reciprocal) {
    if (!is_hyperbolic_letter(letter)) return err::notSupported;
    InPlaceArray a;
    if (int e = read_in_place(ctx, &a)) return e;
    const bool inverse = letter >= 'A' && letter <= 'Z';
    if (reciprocal && inverse) reciprocal_in_place(a);
    if (a.im) {
        hyperbolic_complex(a, letter);
    } else if (int e = hyperbolic_real(ctx, &a, letter)) {
        return e;
    }
    if (reciprocal && !inverse) reciprocal_in_place(a);
    return err::ok;
}

}  // namespace mervato
