// The matrix power x ^ y: scalars to scalars, a square matrix to an integer by repeated squaring
// (the inverse first for a negative exponent), and a scalar to a square matrix through the
// matrix exponential of log(x)·y.
#include <bit>
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/element_loops.h"
#include "builtins/matrix_kernels.h"
#include "builtins/matrix_shared.h"

namespace mervato {

namespace {

constexpr double kTwo53 = 9007199254740992.0;
constexpr double kMaxMatrixExponent = 1023;

// An exponent counts as an integer when it rounds to itself; NaN counts as one.
bool integer_exponent(double y) {
    return std::isnan(y) || std::floor(y + 0.5) == y;
}

// Parity of an integer exponent without an out-of-range conversion: NaN reads as 0 and every
// magnitude from 2^53 up is even.
bool odd_integer(double y) {
    if (std::isnan(y) || std::fabs(y) >= kTwo53) return false;
    return (static_cast<int64_t>(y) & 1) != 0;
}

void pop_value(EngineContext* ctx) {
    ctx->data_used -= value_descriptor(ctx, 0)->size;
    ctx->descriptor_top -= kDescriptorWords;
}

// Both plain scalars.
int scalar_power(EngineContext* ctx, const ValueDescriptor& x, const ValueDescriptor& y) {
    double* xd = reinterpret_cast<double*>(value_data(ctx, 1));
    const double* yd = reinterpret_cast<const double*>(value_data(ctx, 0));
    if (!is_complex(x) && !is_complex(y)) {
        const double b = xd[0], u = yd[0];
        double r = 0.0;
        bool real = true;
        if (std::bit_cast<uint64_t>(u) == kTwoBits) {
            r = b * b;
        } else if (b >= 0) {
            r = std::pow(b, u);
        } else if (integer_exponent(u)) {
            // A negative base is raised by its magnitude and signed afterwards: (-2)^3 is pow(2,
            // 3) = 8, then -8 because 3 is odd, while (-2)^-2 stays 0.25.
            r = std::pow(std::fabs(b), u);
            if (odd_integer(u)) r = -r;
        } else {
            // A negative base with a fractional exponent, such as (-8)^0.5, has no real result and
            // goes on to complex_pow.
            real = false;
        }
        if (real) {
            xd[0] = r;
            pop_value(ctx);
            return err::ok;
        }
    }
    const double xr = xd[0], xi = is_complex(x) ? xd[1] : 0.0;
    const double yr = yd[0], yi = is_complex(y) ? yd[1] : 0.0;
    double re = 0.0, im = 0.0;
    complex_pow(xr, xi, yr, yi, &re, &im);
    // All four parts are already in locals, so both operands can go before the push reuses their
    // units.
    pop_value(ctx);
    pop_value(ctx);
    return push_complex(ctx, re, im);
}

// x a plain matrix that is no scalar.
int matrix_to_integer(EngineContext* ctx, const ValueDescriptor& x, const ValueDescriptor& y) {
    // A complex or matrix exponent becomes NaN here, so the one test below refuses it together
    // with fractions and values out of range.
    const double u = y.size == 1 && (y.kind & 0x7F) == 0
                         ? *reinterpret_cast<const double*>(value_data(ctx, 0))
                         : std::nan("");
    if (std::isnan(u) || std::floor(u + 0.5) != u || std::fabs(u) > kMaxMatrixExponent)
        return err::notSupported;
    const int32_t n = matrix_rows(x);
    // Tested before squareness: a 0 x 3 base comes back unchanged, while a 3 x 0 one is refused
    // below.
    if (n == 0) {
        pop_value(ctx);
        return err::ok;
    }
    if (n != matrix_cols(x)) return err::nonSquareSize;
    int32_t k = static_cast<int32_t>(u);
    pop_value(ctx);
    if (k == 0) {
        pop_value(ctx);
        if (int e = push_zeros(ctx, n, n, false)) return e;
        double* I = reinterpret_cast<double*>(value_data(ctx, 0));
        for (int32_t i = 0; i < n; ++i)
            I[static_cast<ptrdiff_t>(i) * n + i] = 1.0;
        return err::ok;
    }
    if (k < 0) {
        // inv leaves the inverse in the base's place, so x^-3 is formed as the cube of the
        // inverse; a singular base carries its infinite or NaN entries into the products.
        if (int e = inv(ctx)) return e;
        k = -k;
    }
    // The base is already the result; past this line k is at least 2, so the loop starts at bit 0
    // or above.
    if (k == 1) return err::ok;
    const ValueDescriptor base = *value_descriptor(ctx, 0);
    const int32_t t = base.size;
    if (!data_fits(ctx, 2 * static_cast<int64_t>(t))) return err::dataOverflow;
    double* X = reinterpret_cast<double*>(value_data(ctx, 0));
    // P and Q are scratch of t doubles each above data_used, which is not advanced, so nothing may
    // be pushed until the result is copied out.
    double* P = reinterpret_cast<double*>(ctx->data_base + ctx->data_used);
    double* Q = P + t;
    std::memcpy(P, X, 8 * static_cast<size_t>(t));
    const bool complex = is_complex(base);
    auto product = [&](const double* a, const double* b, double* c) {
        if (complex) {
            matmul_complex(n, n, n, a, b, c);
        } else {
            matmul_real(n, n, n, a, b, c);
        }
    };
    // Binary powering from the highest bit, which the copy in P already covers: each lower bit
    // squares P, and a set bit also multiplies by X. For k = 13 (binary 1101) P runs through X^3,
    // X^6 and X^13. Each product writes a buffer it does not read, as the kernels forbid overlap.
    for (int bit = std::bit_width(static_cast<uint32_t>(k)) - 2; bit >= 0; --bit) {
        product(P, P, Q);
        if ((k >> bit) & 1) {
            product(Q, X, P);
        } else {
            // The square is in Q; exchanging the pointers makes it the new P without a copy, so P
            // may end in either buffer.
            std::swap(P, Q);
        }
    }
    std::memcpy(X, P, 8 * static_cast<size_t>(t));
    return err::ok;
}

// x a plain scalar, y a plain matrix that is no scalar.
int scalar_to_matrix(EngineContext* ctx, const ValueDescriptor& x, const ValueDescriptor& y) {
    const int32_t n = matrix_rows(y);
    if (n == 0) {
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    if (n != matrix_cols(y)) return err::nonSquareSize;
    const bool complex = is_complex(x) || is_complex(y);
    if (complex && !is_complex(y)) {
        void* plane = nullptr;
        if (int e = make_complex(ctx, &plane)) return e;
    }
    if (int e = push_zeros(ctx, n, n, complex)) return e;
    const int64_t nn = static_cast<int64_t>(n) * n;
    // Work space for the exponential, beyond the result just pushed: for n = 3, 21 doubles when
    // real and 42 when complex.
    if (!data_fits(ctx, complex ? 2 * n + 4 * nn : n + 2 * nn)) {
        pop_value(ctx);
        return err::dataOverflow;
    }
    const double* xd = reinterpret_cast<const double*>(value_data(ctx, 2));
    double* Y = reinterpret_cast<double*>(value_data(ctx, 1));
    double* R = reinterpret_cast<double*>(value_data(ctx, 0));
    double* work = reinterpret_cast<double*>(ctx->data_base + ctx->data_used);
    if (complex) {
        raise_scalar_to_matrix_complex(xd[0], is_complex(x) ? xd[1] : 0.0, Y, n, R, work);
    } else {
        raise_scalar_to_matrix_real(xd[0], Y, n, R, work);
    }
    drop_below(ctx, 1, 2);
    return err::ok;
}

}  // namespace

// A is overwritten, first by log(a)·A and then by the scaling in expm_pade; work must hold n + 2n²
// doubles. For a = 1 and a finite A the logarithm is 0, so R is the identity.
void raise_scalar_to_matrix_real(double a, double* A, int32_t n, double* R, double* work) {
    const double l = std::log(a);
    const ptrdiff_t nn = static_cast<ptrdiff_t>(n) * n;
    for (ptrdiff_t q = 0; q < nn; ++q)
        A[q] = A[q] * l;
    expm_pade(A, n, R, work);
}

void raise_scalar_to_matrix_complex(double are, double aim, double* A, int32_t n, double* R,
                                    double* work) {
    // The logarithm of the modulus needs no square root: for 3 + 4i this is log(25) / 2 = log 5.
    const double l = std::log(are * are + aim * aim) / 2;
    const double theta = std::atan2(aim, are);
    const ptrdiff_t nn = static_cast<ptrdiff_t>(n) * n;
    for (ptrdiff_t q = 0; q < nn; ++q) {
        // Both parts are read first, since each of the two writes needs the old pair: the product
        // is (g + ih)(l + i·theta).
        const double g = A[q], h = A[q + nn];
        A[q] = g * l - h * theta;
        A[q + nn] = g * theta + h * l;
    }
    expm_complex(A, n, R, work);
}

int mpower(EngineContext* ctx) {
    const ValueDescriptor x = *value_descriptor(ctx, 1);
    const ValueDescriptor y = *value_descriptor(ctx, 0);
    // Operands of other classes get no matrix power: with at least one single-element operand the
    // power is taken element by element, and two larger arrays give badSize.
    if (!is_plain_double(x) || !is_plain_double(y)) {
        int32_t non_scalar[2] = {0, 0};
        if (int e = read_non_plain_pair(ctx, non_scalar)) return e;
        return non_scalar[0] && non_scalar[1] ? err::badSize : plus(ctx, Elementwise::power);
    }
    const bool x_scalar = is_plain_scalar(x), y_scalar = is_plain_scalar(y);
    if (x_scalar && y_scalar) return scalar_power(ctx, x, y);
    // x is tested first, so a matrix raised to a matrix goes to matrix_to_integer, which answers
    // notSupported.
    if (!x_scalar) return matrix_to_integer(ctx, x, y);
    return scalar_to_matrix(ctx, x, y);
}

}  // namespace mervato
