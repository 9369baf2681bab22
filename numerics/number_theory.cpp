// Binomial coefficients, prime factors and primality, greatest common divisor and least common
// multiple, and the dilogarithm.
#include <cmath>
#include <cstdint>
#include <limits>

#include "numerics/elementwise_args.h"
#include "numerics/numerics.h"

namespace mervato {

namespace {

// Scalar functions do the arithmetic, and the handlers after them read arguments from the value
// stack, apply the scalar function and leave the result there. The handlers of two arguments walk
// the element pairs twice: the first pass only validates, so one bad pair gives err::badArg before
// a result is written. Factoring and the prime test share one trial division. The dilogarithm
// overwrites its argument and answers NaN at or below zero instead of failing.
constexpr int kMaxFactors = 32;

// Infinity passes and NaN fails, hence the separate isfinite tests in gcd_builtin.
bool is_integer(double x) {
    return std::floor(x) == x;
}

double binomial(double n, double k) {
    if (n > 33) {
        return std::floor(
            std::exp(gammaln_eval(n + 1) - gammaln_eval(k + 1) - gammaln_eval(n - k + 1)) + 0.5);
    }
    const int ni = static_cast<int>(n), ki = static_cast<int>(k);  // 0 <= k <= n <= 33
    double r = 1;
    // For n = 5, k = 2 the factors are 4/2 and 5/1, giving 10. Some quotients are inexact, so the
    // result is rounded at the end.
    for (int j = ki; j >= 1; --j)
        r = r * ((ni + 1 - j) / static_cast<double>(j));
    return std::floor(r + 0.5);
}

/// Euclid on the magnitudes; fmod of integers held exactly as doubles is exact.
double common_divisor(double a, double b) {
    double x = std::fabs(a), y = std::fabs(b);
    while (x > 0 && y > 0) {
        if (x > y) {
            x = std::fmod(x, y);
        } else {
            y = std::fmod(y, x);
        }
    }
    // One of the two is now 0 and the larger is the divisor: (12, 18) becomes (12, 6), then (0,
    // 6). A single zero argument returns the other's magnitude, two return 0.
    return x > y ? x : y;
}

}  // namespace

int prime_factors(uint32_t n, uint32_t* out) {
    int count = 0;
    // 64 bits, because d can reach 65537, whose square would wrap in 32.
    uint64_t d = 2;
    while (n > 1 && count < kMaxFactors) {
        if (n % d == 0) {
            if (out) out[count] = static_cast<uint32_t>(d);
            ++count;
            n = static_cast<uint32_t>(n / d);
            continue;
        }
        // 2, 3, then the numbers 6i - 1 and 6i + 1.
        d = d == 2 ? 3 : (d + 2) % 3 == 0 ? d + 4 : d + 2;
        // n has no divisor below d left, so what remains is prime and is appended after the loop:
        // 12 yields 2 and 2, then 3 because 9 > 3.
        if (d * d > n) break;
    }
    if (n > 1 && count < kMaxFactors) {
        if (out) out[count] = n;
        ++count;
    }
    return count;
}

double diln_eval(double x) {
    if (std::isnan(x)) return x;
    double c = 0, sign = 1;
    // Inversion, then reflection, bring x into [0.5, 1], where the series converges fast; c and
    // sign carry the correction. For x = 4 both apply: 4 becomes 0.25, then 0.75.
    if (x > 1) {
        const double L = std::log(x);
        c = -L * L / 2;
        sign = -1;
        x = 1 / x;
    }
    if (x < 0.5) {
        // For x <= 0 the logarithms make c NaN, which carries through to the result.
        c = c + sign * (1.6449340668482264 - std::log(x) * std::log(1 - x));
        sign = -sign;
        x = 1 - x;
    }
    if (!(x >= 0.5)) return std::numeric_limits<double>::quiet_NaN();
    const int terms = static_cast<int>(std::floor(4 / (x * x)) + 2);  // x in [0.5, 1]: <= 18
    double s = 0;
    // Horner form, smallest terms first: term n ends up as (1 - x)^n / n^2.
    for (int n = terms; n >= 1; --n)
        s = (1.0 / (static_cast<double>(n) * n) + s) * (1 - x);
    return -c - sign * s;
}

int nchoosek_builtin(EngineContext* ctx, int, int, void*) {
    ElementArgs args;
    if (int e = read_element_args(ctx, 2, &args)) return e;
    bool valid = true;
    each_element_pair(args, [&](int32_t, double n, double k) {
        valid = valid && is_integer(n) && is_integer(k) && n >= 0 && k >= 0 && k <= n;
    });
    if (!valid) return err::badArg;
    double* out = args.out();
    each_element_pair(args, [&](int32_t i, double n, double k) { out[i] = binomial(n, k); });
    return finish_element_args(ctx, args);
}

int factor_builtin(EngineContext* ctx, int, int, void*) {
    int32_t word = 0;
    if (int e = get_int_scalar(ctx, 0, true, &word))
        return e == err::wrongType ? err::wrongType46 : e;
    const uint32_t n = static_cast<uint32_t>(word);
    if (n == 0) return err::badArg;
    // Large enough for any 32-bit value, as 2^31 has the most factors, 31.
    uint32_t factors[kMaxFactors];
    const int count = prime_factors(n, factors);
    double* out = nullptr;
    if (int e = push_matrix(ctx, count > 0 ? 1 : 0, count, &out, nullptr)) return e;
    for (int k = 0; k < count; ++k)
        out[k] = factors[k];
    drop_below(ctx, 1, 1);
    return 0;
}

int isprime_builtin(EngineContext* ctx, int, int, void*) {
    int e = convert_to_int_class(ctx, 0, 4, true, false);
    if (e == err::wrongType) return err::wrongType46;
    int32_t ndims = 0, numel = 0, size = 0;
    int32_t dims[kMaxOperandDims];
    uint8_t is_unsigned = 0;
    void* data = nullptr;
    // Must precede get_int_array, since dims has room for only kMaxOperandDims entries.
    if (view_array(ctx, 0).ndims > kMaxOperandDims) return err::wrongType46;
    if ((e = get_int_array(ctx, 0, &ndims, dims, &numel, &size, &is_unsigned, &data)) != 0)
        return e;
    if (size != 4) return err::wrongType46;
    uint8_t* flags = nullptr;
    if ((e = push_logical_array(ctx, ndims, dims, &flags)) != 0) return e;
    const auto* values = static_cast<const uint32_t*>(data);
    // 0 and 1 have no factors, so both come out false.
    for (int32_t i = 0; i < numel; ++i)
        flags[i] = prime_factors(values[i], nullptr) == 1 ? 1 : 0;
    drop_below(ctx, 1, 1);
    return 0;
}

int gcd_builtin(EngineContext* ctx, int, int, void* user) {
    ElementArgs args;
    if (int e = read_element_args(ctx, 2, &args)) return e;
    bool valid = true;
    each_element_pair(args, [&](int32_t, double a, double b) {
        valid = valid && std::isfinite(a) && std::isfinite(b) && is_integer(a) && is_integer(b);
    });
    if (!valid) return err::badArg;
    const bool lcm = reinterpret_cast<intptr_t>(user) == 'm';
    double* out = args.out();
    each_element_pair(args, [&](int32_t i, double a, double b) {
        const double g = common_divisor(a, b);
        // g is 0 only when both elements are; the test avoids 0/0. For 4 and 6, lcm is 24 / 2 =
        // 12.
        out[i] = !lcm ? g : g == 0 ? 0 : a * b / g;
    });
    return finish_element_args(ctx, args);
}

int diln_builtin(EngineContext* ctx, int, int, void*) {
    int32_t n = 0;
    double* x = nullptr;
    if (int e = read_in_place(ctx, &n, &x)) return e;
    for (int32_t i = 0; i < n; ++i)
        x[i] = diln_eval(x[i]);
    return discard_imag(ctx);
}

}  // namespace mervato
