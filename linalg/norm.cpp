// The norm built-in: vector p-norms and the 1, 2, infinity and Frobenius norms of matrices.
// Sums of squares are scaled by a power of two near the largest modulus only when a square
// overflows or underflows, so every other result is exactly the plain formula's.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "linalg/lapack_frame.h"
#include "linalg/linalg.h"
#include "engine/services.h"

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

// The kind named by the second argument, on top; it stays there.
int read_kind(EngineContext* ctx, NormKind* kind, double* p) {
    if (is_binary(*value_descriptor(ctx, 0), BinaryTag::char_array)) {
        char* text = nullptr;
        int length = 0;
        if (int e = get_string(ctx, 0, &text, &length)) return e;
        const bool fro = length == 3 && std::memcmp(text, "fro", 3) == 0;
        const bool inf = length == 3 && std::memcmp(text, "inf", 3) == 0;
        if (!fro && !inf) return err::unknownOpt;
        *kind = fro ? NormKind::fro : NormKind::inf;
        return err::ok;
    }
    if (int e = get_real_scalar(ctx, 0, p)) return e;
    classify(*p, kind);
    return err::ok;
}

// The argument as the norms read it: a large variable where it lies.
struct Operand {
    int32_t rows = 0;
    int32_t cols = 0;
    const double* re = nullptr;
    const double* im = nullptr;

    bool complex() const { return im != nullptr; }
    bool empty() const { return rows == 0 || cols == 0; }
    int64_t numel() const { return static_cast<int64_t>(rows) * cols; }
};

// |x_k|² of element k.
inline double modulus2(const Operand& a, int64_t k) {
    const double r = a.re[k];
    if (!a.im) return r * r;
    const double i = a.im[k];
    return r * r + i * i;
}

inline double modulus(const Operand& a, int64_t k) {
    return a.im ? std::sqrt(modulus2(a, k)) : std::fabs(a.re[k]);
}

// sqrt of the sum of |x_k|² over all elements. The plain sum is the answer unless it overflowed
// or is so small that an underflowed square might matter; only then a second pass looks at the
// elements and, when a square did overflow or underflow, sums them again scaled.
double euclidean(const Operand& a) {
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

double vector_norm(const Operand& a, NormKind kind, double p) {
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
double largest_line_sum(const Operand& a, bool by_rows) {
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

// The real kernel works over the matrix's own data: the argument on top is a copy on the stack
// by then, never a variable lent.
int largest_singular_value(EngineContext* ctx, const Operand& a, double* result) {
    const int32_t m = a.rows, n = a.cols;
    const int64_t units = a.complex() ? 4 * int64_t{m} * n + 6 * int64_t{n} + 1 : 2 * int64_t{n};
    if (units > std::numeric_limits<int32_t>::max()) return err::dataOverflow;
    MatrixArg own;
    if (!a.complex())
        if (int e = read_matrix(ctx, 0, &own)) return e;
    void* room = nullptr;
    if (int e = reserve_scratch(ctx, static_cast<int32_t>(units), &room)) return e;
    auto* s = static_cast<double*>(room);
    if (a.complex()) {
        svd_values_complex(a.re, a.im, m, n, s, s + n);
    } else {
        svd_real(own.re, m, n, s, nullptr, s + n);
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
    const int depth = nargin - 1;
    Operand a;
    if (int e = get_matrix_operand(ctx, depth, &a.rows, &a.cols, &a.re, &a.im)) {
        if (nargin == 2) drop_below(ctx, 0, 1);
        return e;
    }
    // The 2-norm of a real matrix needs the argument's data to work over: a variable lent is
    // copied while the arguments are as the call found them, so that a copy that finds no room
    // runs again once the block was re-split, as its load would have.
    if (kind == NormKind::two && !a.complex() && a.rows > 1 && a.cols > 1) {
        if (int e = materialize_borrowed_at(ctx, depth)) {
            if (err::is_area_error(e)) vm_may_run_again_after_room(ctx);
            return e;
        }
    }
    if (nargin == 2) drop_below(ctx, 0, 1);
    if (int e = get_matrix_operand(ctx, 0, &a.rows, &a.cols, &a.re, &a.im)) return e;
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
