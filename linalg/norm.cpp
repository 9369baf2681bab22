// The norm built-in: vector p-norms and the 1, 2, infinity and Frobenius norms of matrices.
// Sums of squares are scaled by a power of two near the largest modulus only when a square
// overflows or underflows, so every other result is exactly the plain formula's.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "linalg/lapack_frame.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

enum class NormKind { one, two, inf, minus_inf, general, fro };

constexpr double kInfinite = 1e30;
// The smallest modulus whose square is still a normal double.
constexpr double kSmallest = 1.4916681462400413e-154;
// 2^-970: below the last bit of any sum at least this large lie all the squares that underflow.
constexpr double kPlainSumFloor = 1.0020841800044864e-292;

void classify(double p, NormKind* kind) {
    if (p == 1.0) {
        *kind = NormKind::one;
    } else if (p == 2.0) {
        *kind = NormKind::two;
    } else if (p > kInfinite) {
        *kind = NormKind::inf;
    } else if (p < -kInfinite) {
        *kind = NormKind::minus_inf;
    } else {
        *kind = NormKind::general;
    }
}

int read_kind(EngineContext* ctx, NormKind* kind, double* p) {
    if (is_binary(*value_descriptor(ctx, 0), BinaryTag::char_array)) {
        char* text = nullptr;
        int length = 0;
        if (int e = get_string(ctx, 0, &text, &length)) return e;
        const bool fro = length == 3 && std::memcmp(text, "fro", 3) == 0;
        const bool inf = length == 3 && std::memcmp(text, "inf", 3) == 0;
        if (!fro && !inf) return err::unknownOpt;
        *kind = fro ? NormKind::fro : NormKind::inf;
        drop_below(ctx, 0, 1);
        return err::ok;
    }
    if (int e = pop_real_scalar(ctx, p)) return e;
    classify(*p, kind);
    return err::ok;
}

// |x_k|² of element k.
inline double modulus2(const MatrixArg& a, int64_t k) {
    const double r = a.re[k];
    if (!a.im) return r * r;
    const double i = a.im[k];
    return r * r + i * i;
}

inline double modulus(const MatrixArg& a, int64_t k) {
    return a.im ? std::sqrt(modulus2(a, k)) : std::fabs(a.re[k]);
}

// sqrt of the sum of |x_k|² over all elements. The plain sum is the answer unless it overflowed
// or is so small that an underflowed square might matter; only then a second pass looks at the
// elements and, when a square did overflow or underflow, sums them again scaled.
double euclidean(const MatrixArg& a) {
    const int64_t count = a.numel();
    double sum = 0.0;
    if (a.im) {
        for (int64_t k = 0; k < count; ++k)
            sum += a.re[k] * a.re[k] + a.im[k] * a.im[k];
    } else {
        for (int64_t k = 0; k < count; ++k)
            sum += a.re[k] * a.re[k];
    }
    if (std::isnan(sum) || (std::isfinite(sum) && sum >= kPlainSumFloor)) return std::sqrt(sum);
    double largest = 0.0;
    bool underflow = false;
    for (int64_t k = 0; k < count; ++k)
        for (double x : {a.re[k], a.im ? a.im[k] : 0.0}) {
            const double m = std::fabs(x);
            if (m > largest) largest = m;
            if (m != 0.0 && m < kSmallest) underflow = true;
        }
    if (std::isinf(largest)) return largest;
    if (std::isfinite(sum) && !underflow) return std::sqrt(sum);
    if (largest == 0.0) return 0.0;
    int exponent = 0;
    std::frexp(largest, &exponent);
    double scaled = 0.0;
    for (int64_t k = 0; k < count; ++k) {
        const double r = std::ldexp(a.re[k], -exponent);
        const double i = a.im ? std::ldexp(a.im[k], -exponent) : 0.0;
        scaled += r * r + i * i;
    }
    return std::ldexp(std::sqrt(scaled), exponent);
}

double vector_norm(const MatrixArg& a, NormKind kind, double p) {
    const int64_t count = a.numel();
    switch (kind) {
        case NormKind::minus_inf: {
            double best = std::numeric_limits<double>::infinity();
            for (int64_t k = 0; k < count; ++k)
                if (modulus(a, k) < best) best = modulus(a, k);
            return best;
        }
        case NormKind::inf: {
            double best = 0.0;
            for (int64_t k = 0; k < count; ++k)
                if (modulus(a, k) > best) best = modulus(a, k);
            return best;
        }
        case NormKind::one:
        case NormKind::general: {
            if (kind == NormKind::one) p = 1.0;
            double sum = 0.0;
            for (int64_t k = 0; k < count; ++k)
                sum += a.im ? std::pow(modulus2(a, k), p / 2) : std::pow(std::fabs(a.re[k]), p);
            return std::pow(sum, 1.0 / p);
        }
        case NormKind::two:
        case NormKind::fro:
            return euclidean(a);
    }
    return 0.0;
}

// The largest sum of moduli along rows (by_rows) or columns.
double largest_line_sum(const MatrixArg& a, bool by_rows) {
    const int32_t lines = by_rows ? a.rows : a.cols;
    const int32_t along = by_rows ? a.cols : a.rows;
    double best = 0.0;
    for (int32_t l = 0; l < lines; ++l) {
        double s = 0.0;
        for (int32_t t = 0; t < along; ++t)
            s += modulus(a, by_rows ? int64_t{l} * a.cols + t : int64_t{t} * a.cols + l);
        if (s > best) best = s;
    }
    return best;
}

int largest_singular_value(EngineContext* ctx, const MatrixArg& a, double* result) {
    const int32_t m = a.rows, n = a.cols;
    const int64_t units = a.complex() ? 4 * int64_t{m} * n + 6 * int64_t{n} + 1 : 2 * int64_t{n};
    if (units > std::numeric_limits<int32_t>::max()) return err::dataOverflow;
    void* room = nullptr;
    if (int e = reserve_scratch(ctx, static_cast<int32_t>(units), &room)) return e;
    auto* s = static_cast<double*>(room);
    if (a.complex()) {
        svd_values_complex(a.re, a.im, m, n, s, s + n);
    } else {
        svd_real(a.re, m, n, s, nullptr, s + n);
    }
    *result = s[0];
    return err::ok;
}

}  // namespace

int norm_builtin(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    NormKind kind = NormKind::two;
    double p = 2.0;
    if (nargin == 2)
        if (int e = read_kind(ctx, &kind, &p)) return e;
    MatrixArg a;
    if (int e = read_matrix(ctx, 0, &a)) return e;
    double result = std::numeric_limits<double>::quiet_NaN();
    if (a.empty()) {
        // NaN, as set
    } else if (a.rows == 1 || a.cols == 1) {
        result = vector_norm(a, kind, p);
    } else {
        switch (kind) {
            case NormKind::one:
                result = largest_line_sum(a, false);
                break;
            case NormKind::inf:
            case NormKind::minus_inf:
                result = largest_line_sum(a, true);
                break;
            case NormKind::fro:
                result = euclidean(a);
                break;
            case NormKind::general:
                return err::unknownOpt;
            case NormKind::two:
                if (int e = largest_singular_value(ctx, a, &result)) return e;
                break;
        }
    }
    drop_below(ctx, 0, 1);
    return push_real(ctx, result);
}

}  // namespace mervato
