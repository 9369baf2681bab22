// The circular functions sin, cos, tan, their reciprocals, the inverses and sinc: one handler
// that a letter and a reciprocal flag steer, in place on a double array. The reciprocal comes
// before the inverses (asec, acsc, acot) and after the direct functions (sec, csc, cot); a real
// argument becomes complex only where acos or asin leave [-1, 1].
#include <cmath>
#include <numbers>

#include "builtins/builtins.h"
#include "builtins/in_place_planes.h"

namespace mervato {

namespace {

bool is_circular_letter(char letter) {
    switch (letter) {
        case 's':
        case 'c':
        case 't':
        case 'n':
        case 'S':
        case 'C':
        case 'T':
            return true;
        default:
            return false;
    }
}

// ln(|x| + sqrt(x^2 - 1)) for |x| > 1: the imaginary part of acos and asin outside [-1, 1] up
// to its sign, formed without the cancellation of |x| - sqrt(x^2 - 1).
double arc_log(double x) {
    return std::log(std::fabs(x) + std::sqrt(x * x - 1));
}

// acos of a real element: complex outside [-1, 1]. The side where x - sqrt(x^2 - 1) cancels
// (x > 1) takes the equal -ln of the reciprocal instead.
bool acos_real(double x, Complex* z) {
    if (x < -1) {
        *z = {std::numbers::pi, -std::log(std::fabs(x - std::sqrt(x * x - 1)))};
        return true;
    }
    if (x > 1) {
        *z = {0, arc_log(x)};
        return true;
    }
    z->re = std::acos(x);
    return false;
}

// asin of a real element: complex outside [-1, 1]; x < -1 is the side that cancels.
bool asin_real(double x, Complex* z) {
    if (x > 1) {
        *z = {std::numbers::pi / 2, -std::log(std::fabs(std::sqrt(x * x - 1) + x))};
        return true;
    }
    if (x < -1) {
        *z = {-std::numbers::pi / 2, arc_log(x)};
        return true;
    }
    z->re = std::asin(x);
    return false;
}

double sinc_real(double x) {
    if (x == 0) return 1;
    return std::sin(x * std::numbers::pi) / (std::numbers::pi * x);
}

Complex sin_complex(double x, double y) {
    const double e = std::exp(y);
    return {std::sin(x) * (1 / e + e) / 2, std::cos(x) * (e - 1 / e) / 2};
}

Complex cos_complex(double x, double y) {
    const double e = std::exp(y);
    return {std::cos(x) * (1 / e + e) / 2, std::sin(x) * (1 / e - e) / 2};
}

// Where e^|y| overflows the quotient would be Inf / Inf: the limit is 0 + i sign(y).
Complex tan_complex(double x, double y) {
    const double e = std::exp(y);
    const double ie = 1 / e;
    if (std::isinf(e) || std::isinf(ie)) return {0, y > 0 ? 1.0 : -1.0};
    const double c = std::cos(x), s = std::sin(x);
    return complex_quotient((ie - e) * c, (ie + e) * s, (e - ie) * s, (ie + e) * c);
}

Complex sinc_complex(double x, double y) {
    const double px = std::numbers::pi * x, py = std::numbers::pi * y;
    const double m = px * px + py * py;
    if (m == 0) return {1, 0};
    const Complex s = sin_complex(px, py);
    const double rr = px / m, ri = -py / m;
    return {s.re * rr - s.im * ri, s.re * ri + s.im * rr};
}

// atan2(Im q, Re q) - i ln|q|, the end of acos and asin.
Complex arc_of(double qr, double qi) {
    return {std::atan2(qi, qr), -std::log(scaled_magnitude(qr, qi))};
}

Complex acos_complex(double x, double y) {
    const Complex s = principal_sqrt(1 - x * x + y * y, -(2 * x * y));
    return arc_of(x - s.im, y + s.re);
}

Complex asin_complex(double x, double y) {
    const Complex s = principal_sqrt(1 - x * x + y * y, -(2 * x * y));
    return arc_of(s.re - y, s.im + x);
}

Complex atan_complex(double x, double y) {
    const double d1 = 1 - x * x - y * y;
    const double d2 = 2 * x;
    return {std::atan2(d2, d1) / 2,
            (std::log(x * x + (1 + y) * (1 + y)) - std::log(d1 * d1 + d2 * d2) / 2) / 2};
}

int circular_real(EngineContext* ctx, InPlaceArray* a, char letter) {
    switch (letter) {
        case 's':
            map_real(*a, [](double x) { return std::sin(x); });
            return err::ok;
        case 'c':
            map_real(*a, [](double x) { return std::cos(x); });
            return err::ok;
        case 't':
            map_real(*a, [](double x) { return std::tan(x); });
            return err::ok;
        case 'T':
            map_real(*a, [](double x) { return std::atan(x); });
            return err::ok;
        case 'n':
            map_real(*a, sinc_real);
            return err::ok;
        case 'C':
            return map_real_leaving(ctx, a, acos_real);
        default:  // 'S'
            return map_real_leaving(ctx, a, asin_real);
    }
}

void circular_complex(InPlaceArray& a, char letter) {
    switch (letter) {
        case 's':
            return map_complex(a, sin_complex);
        case 'c':
            return map_complex(a, cos_complex);
        case 't':
            return map_complex(a, tan_complex);
        case 'T':
            return map_complex(a, atan_complex);
        case 'n':
            return map_complex(a, sinc_complex);
        case 'C':
            return map_complex(a, acos_complex);
        default:  // 'S'
            return map_complex(a, asin_complex);
    }
}

}  // namespace

int sin(EngineContext* ctx, char letter, int reciprocal) {
    if (!is_circular_letter(letter)) return err::notSupported;
    InPlaceArray a;
    if (int e = read_in_place(ctx, &a)) return e;
    const bool inverse = letter >= 'A' && letter <= 'Z';
    if (reciprocal && inverse) reciprocal_in_place(a);
    if (a.im) {
        circular_complex(a, letter);
    } else if (int e = circular_real(ctx, &a, letter)) {
        return e;
    }
    if (reciprocal && !inverse) reciprocal_in_place(a);
    return err::ok;
}

}  // namespace mervato
