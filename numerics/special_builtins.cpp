// Built-ins over the special functions: the erf and gamma families in place, the incomplete
// functions, beta, hypot and nthroot through the element-wise frame.
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/numeric_constants.h"
#include "numerics/elementwise_args.h"
#include "numerics/numerics.h"

namespace mervato {

namespace {

// Applies scalar special functions to whole arrays taken from the engine's argument stack. The
// one-argument built-ins overwrite the array that read_in_place hands them and end with
// discard_imag; the others read through an ElementArgs frame and end with finish_element_args,
// except hypot, which pushes its own result. The user pointer carries either a small integer that
// selects the function within a family or, for betainc, an evaluator to call. A non-zero return is
// an error code and leaves before the closing step.
intptr_t user_word(void* user) {
    return reinterpret_cast<intptr_t>(user);
}

/// True when n is an integer of 32 bits that is odd.
bool is_odd_int32(double n) {
    // The negated range test also rejects NaN, and it must come before the cast, since converting
    // an out-of-range double to int32_t is undefined.
    if (!(n >= -2147483648.0 && n <= 2147483647.0) || n != std::trunc(n)) return false;
    return (static_cast<int32_t>(n) & 1) != 0;
}

/// The Euclidean norm of the parts, scaled by their largest magnitude. The largest starts from
/// the first part and is replaced only by strictly greater ones, so a leading NaN stays.
double scaled_norm(const double* parts, int count) {
    double m = parts[0];
    for (int k = 1; k < count; ++k)
        if (parts[k] > m) m = parts[k];
    // Stops here because the division below would turn infinity over infinity into NaN; the zero
    // test likewise avoids 0 / 0.
    if (std::isinf(m)) return m;
    if (m == 0) return 0;
    double sum = 0;
    for (int k = 0; k < count; ++k)
        sum += (parts[k] / m) * (parts[k] / m);
    // Ratios to the largest part keep the squares from overflowing. For 3 and 4, m is 4, the sum
    // is 0.5625 + 1 = 1.5625, and 4 * 1.25 gives 5.
    return m * std::sqrt(sum);
}

}  // namespace

int erf_builtin(EngineContext* ctx, int, int, void* user) {
    int32_t n = 0;
    double* x = nullptr;
    if (int e = read_in_place(ctx, &n, &x)) return e;
    const intptr_t kind = user_word(user);
    for (int32_t i = 0; i < n; ++i) {
        if (kind == 11) {
            x[i] = erfinv_eval(x[i]);
        } else if (kind == 12) {
            x[i] = erfcinv_eval(x[i]);
        } else {
            // Selectors 1, 2 and 3 become kErf, kErfc and kErfcx, which count from 0.
            x[i] = erf_eval(x[i], static_cast<int>(kind) - 1);
        }
    }
    return discard_imag(ctx);
}

int gamma_builtin(EngineContext* ctx, int, int, void* user) {
    int32_t n = 0;
    double* x = nullptr;
    if (int e = read_in_place(ctx, &n, &x)) return e;
    const intptr_t kind = user_word(user);
    for (int32_t i = 0; i < n; ++i) {
        if (kind == 2) {
            // gammaln_eval checks no domain, so negative and NaN elements are turned into NaN
            // here.
            x[i] = x[i] >= 0 ? gammaln_eval(x[i]) : kNaN;
        } else {
            x[i] = gamma_eval(x[i], kind == 3);
        }
    }
    return discard_imag(ctx);
}

int gammainc_builtin(EngineContext* ctx, int, int, void*) {
    ElementArgs args;
    if (int e = read_element_args(ctx, 2, &args)) return e;
    double* out = args.out();
    bool ok = true;
    each_element_pair(args, [&](int32_t i, double x, double a) {
        // Once an element fails, ok stays false and later elements are skipped. The pair arrives
        // as x, a while gammainc_eval takes a first.
        if (ok) ok = gammainc_eval(a, x, &out[i]);
    });
    if (!ok) return err::noConvergence;
    return finish_element_args(ctx, args);
}

int beta_builtin(EngineContext* ctx, int, int, void* user) {
    ElementArgs args;
    if (int e = read_element_args(ctx, 2, &args)) return e;
    double* out = args.out();
    const bool logarithm = user_word(user) == 2;
    each_element_pair(args, [&](int32_t i, double a, double b) {
        if (!logarithm) {
            out[i] = beta_eval(a, b);
        } else if (!(a >= 0) || !(b >= 0)) {
            out[i] = kNaN;
        } else {
            // Staying in logarithms keeps results that beta_eval would lose: for a = b = 1000 the
            // value is near -1388, whose exponential underflows to 0.
            out[i] = gammaln_eval(a) + gammaln_eval(b) - gammaln_eval(a + b);
        }
    });
    return finish_element_args(ctx, args);
}

int betainc_builtin(EngineContext* ctx, int, int, void* user) {
    using Eval = bool (*)(double, double, double, double*);
    // A non-null user must point to a function of exactly this signature, as it is called through
    // the cast.
    const Eval eval = user ? reinterpret_cast<Eval>(user) : betainc_eval;
    ElementArgs args;
    if (int e = read_element_args(ctx, 3, &args)) return e;
    double* out = args.out();
    for (int32_t i = 0; i < args.numel; ++i)
        if (!eval(args.at(0, i), args.at(1, i), args.at(2, i), &out[i])) return err::noConvergence;
    return finish_element_args(ctx, args);
}

int hypot_builtin(EngineContext* ctx, int, int, void*) {
    ElementArgs args;
    if (int e = read_element_args(ctx, 2, &args)) return e;
    double* out = nullptr;
    if (int e = push_nd_double(ctx, args.ndims, args.dims, &out, nullptr)) return e;
    // The parts in their order of precedence: b's real part, a's, b's imaginary part, a's.
    for (int32_t i = 0; i < args.numel; ++i) {
        double parts[4];
        int count = 0;
        // The order shows when NaN meets infinity: a NaN first part makes scaled_norm return NaN,
        // while an infinite b with a NaN a gives infinity.
        parts[count++] = std::fabs(args.at(1, i));
        parts[count++] = std::fabs(args.at(0, i));
        if (args.im[1]) parts[count++] = std::fabs(args.im[1][args.stride[1] * i]);
        if (args.im[0]) parts[count++] = std::fabs(args.im[0][args.stride[0] * i]);
        out[i] = scaled_norm(parts, count);
    }
    // The loop still reads the arguments, so they are dropped after it, from beneath the result on
    // top.
    drop_below(ctx, 1, 2);
    return 0;
}

int nthroot_builtin(EngineContext* ctx, int, int, void*) {
    ElementArgs args;
    if (int e = read_element_args(ctx, 2, &args)) return e;
    double* out = args.out();
    const auto root = [](double x, double inverse, bool odd) {
        // std::pow gives NaN for a negative base with a fractional exponent, so odd degrees take
        // the root of -x and negate it: x = -8, n = 3 gives -2. Even degrees of negative x stay
        // NaN.
        return x < 0 && odd ? -std::pow(-x, inverse) : std::pow(x, inverse);
    };
    if (args.stride[1] == 0) {
        // One degree for every element: its reciprocal and parity once.
        const double n = args.re[1][0], inverse = 1 / n;
        const bool odd = is_odd_int32(n);
        const double* x = args.re[0];
        for (int32_t i = 0; i < args.numel; ++i)
            out[i] = root(x[args.stride[0] * i], inverse, odd);
    } else {
        each_element_pair(args, [&](int32_t i, double x, double n) {
            out[i] = root(x, 1 / n, is_odd_int32(n));
        });
    }
    return finish_element_args(ctx, args);
}

}  // namespace mervato
