// The exponential family (exp, expm1, log, log10, log1p, log2, sqrt) and the real-only reallog
// and realsqrt, in place on a double array. A real argument becomes complex only where log,
// log10, log2 or sqrt meet a negative or NaN element; reallog and realsqrt never do.
#include <cmath>
#include <numbers>

#include "builtins/builtins.h"
#include "builtins/in_place_planes.h"

namespace mervato {

namespace {

// log10(e) and log2(e), half of each, and pi times each: the imaginary parts of log10 and log2
// of a negative number. Written out, never computed: pi x log2(e) rounds to ...193 in double.
constexpr double kLog10E = 0.4342944819032518;
constexpr double kLog2E = 1.4426950408889634;
constexpr double kHalfLog10E = 0.2171472409516259;
constexpr double kHalfLog2E = 0.7213475204444817;
constexpr double kPiLog10E = 1.3643763538418412;
constexpr double kPiLog2E = 4.532360141827194;

// e^x, +Inf taken as it is.
double exp_real(double x) {
    if (!std::isfinite(x) && !std::isnan(x) && x > 0) return x;
    return std::exp(x);
}

// (w - 1) x / ln w with w = e^x. Where (w - 1) x overflows the quotient is formed first; a w of
// +Inf gives +Inf.
double expm1_real(double x) {
    const double w = exp_real(x);
    if (w - 1 == -1) return -1;
    if (w == 1) return x;
    if (std::isinf(w)) return w;
    const double n = (w - 1) * x;
    if (std::isinf(n)) return (w - 1) * (x / std::log(w));
    return n / std::log(w);
}

// ln(w) x / (w - 1) with w = 1 + x, the same care at overflow as expm1_real.
double log1p_real(double x) {
    const double w = 1 + x;
    if (w == 1) return x;
    if (std::isinf(w) && w > 0) return w;
    const double n = std::log(w) * x;
    if (std::isinf(n) && std::isfinite(x)) return std::log(w) * (x / (w - 1));
    return n / (w - 1);
}

// ln |z| of a complex element times k: half the log of x^2 + y^2 where that sum stays finite,
// the log of the scaled magnitude where it would overflow.
double log_modulus(double x, double y, double k) {
    const double s = x * x + y * y;
    if (std::isinf(s) && std::isfinite(x) && std::isfinite(y))
        return std::log(scaled_magnitude(x, y)) * (2 * k);
    return std::log(s) * k;
}

Complex exp_complex(double x, double y) {
    const double ex = exp_real(x);
    return {ex * std::cos(y), ex * std::sin(y)};
}

// (w - 1) z / log w with w = e^z, as N conj(L) / |L|^2.
Complex expm1_complex(double x, double y) {
    const Complex w = exp_complex(x, y);
    const double a = w.re, b = w.im;
    if (a - 1 == -1 && b == 0) return {-1, 0};
    if (a == 1 && b == 0) return {x, y};
    const double nr = (a - 1) * x - b * y;
    const double ni = (a - 1) * y + b * x;
    const double lr = std::log(a * a + b * b) * 0.5;
    const double li = std::atan2(b, a);
    const double l2 = lr * lr + li * li;
    return {(nr * lr + ni * li) / l2, (ni * lr - nr * li) / l2};
}

// log(w) z / (w - 1) with w = 1 + z, as N conj(D) / |D|^2, D = z.
Complex log1p_complex(double x, double y) {
    const double u = 1 + x;
    if (u == 1 && y == 0) return {x, y};
    const double lr = std::log(u * u + y * y) * 0.5;
    const double li = std::atan2(y, u);
    const double nr = lr * x - li * y;
    const double ni = lr * y + li * x;
    const double d2 = x * x + y * y;
    return {(nr * x + ni * y) / d2, (ni * x - nr * y) / d2};
}

// log, log10 or log2 of a real argument: the C library's function for x >= 0; a negative or
// NaN element gets the function of -x and the imaginary part pi k.
template <typename F>
int log_real(EngineContext* ctx, InPlaceArray* a, F&& f, double pi_k) {
    return map_real_leaving(ctx, a, [&](double x, Complex* z) {
        if (x >= 0) {
            z->re = f(x);
            return false;
        }
        *z = {f(-x), pi_k};
        return true;
    });
}

int exp_of_real(EngineContext* ctx, InPlaceArray* a, char letter) {
    switch (letter) {
        case 'e':
            map_real(*a, exp_real);
            return err::ok;
        case 'E':
            map_real(*a, expm1_real);
            return err::ok;
        case 'L':
            map_real(*a, log1p_real);
            return err::ok;
        case 'l':
            return log_real(ctx, a, [](double x) { return std::log(x); }, std::numbers::pi);
        case '1':
            return log_real(ctx, a, [](double x) { return std::log10(x); }, kPiLog10E);
        case '2':
            return log_real(ctx, a, [](double x) { return std::log2(x); }, kPiLog2E);
        case 's':
            return map_real_leaving(ctx, a, [](double x, Complex* z) {
                if (x >= 0) {
                    z->re = std::sqrt(x);
                    return false;
                }
                *z = {0, std::sqrt(-x)};
                return true;
            });
        default:
            return err::notSupported;
    }
}

int exp_of_complex(InPlaceArray& a, char letter) {
    switch (letter) {
        case 'e':
            map_complex(a, exp_complex);
            return err::ok;
        case 'E':
            map_complex(a, expm1_complex);
            return err::ok;
        case 'L':
            map_complex(a, log1p_complex);
            return err::ok;
        case 'l':
            map_complex(a, [](double x, double y) -> Complex {
                return {log_modulus(x, y, 0.5), std::atan2(y, x)};
            });
            return err::ok;
        case '1':
            map_complex(a, [](double x, double y) -> Complex {
                return {log_modulus(x, y, kHalfLog10E), std::atan2(y, x) * kLog10E};
            });
            return err::ok;
        case '2':
            map_complex(a, [](double x, double y) -> Complex {
                return {log_modulus(x, y, kHalfLog2E), std::atan2(y, x) * kLog2E};
            });
            return err::ok;
        case 's':
            map_complex(a, principal_sqrt);
            return err::ok;
        default:
            return err::notSupported;
    }
}

}  // namespace

int exp(EngineContext* ctx, char letter) {
    InPlaceArray a;
    if (int e = read_in_place(ctx, &a)) return e;
    return a.im ? exp_of_complex(a, letter) : exp_of_real(ctx, &a, letter);
}

int reallog(EngineContext* ctx, char letter) {
    if (letter != 'l' && letter != 's') return err::notSupported;
    // Checked before the plane is dropped, so that a refused value stays as it was.
    const ArrayFamily family = view_array(ctx, 0).family;
    if (family != ArrayFamily::plain_double && family != ArrayFamily::nd_double)
        return err::wrongType46;
    if (int e = discard_imag(ctx)) return e;
    InPlaceArray a;
    if (int e = read_in_place(ctx, &a)) return e;
    if (letter == 'l') {
        map_real(a, [](double x) { return std::log(x); });
    } else {
        map_real(a, [](double x) { return std::sqrt(x); });
    }
    return err::ok;
}

}  // namespace mervato
