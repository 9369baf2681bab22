// The reductions along one dimension: any and all, the nine statistics of the sum handler,
// the running sums and products, and the median selection. Every sum, product and moment is
// accumulated in one double, element after element in the vector's order.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "builtins/builtins.h"
#include "builtins/reduction_geometry.h"
#include "engine/lent_results.h"
#include "engine/numeric_constants.h"

namespace mervato {

namespace {

// True for the two families whose elements are read as doubles here. Both any and the sum handler
// rely on it before casting elements to double.
bool is_double_family(const ArrayView& v) {
    return v.family == ArrayFamily::plain_double || v.family == ArrayFamily::nd_double;
}

// Truth of element k of an integer, char or logical array: any byte nonzero.
template <typename T>
bool int_true(const void* data, int64_t k) {
    return static_cast<const T*>(data)[k] != 0;
}

// ---------------------------------------------------------------------------------------------
// Complex helpers of the statistics.

struct Complex {
    // The zero initialisers matter: accumulators declared as a bare Complex start at 0 + 0i.
    double re = 0, im = 0;
};

// Both operands come by value and the product is returned whole, so a caller may assign the result
// to one of its own operands, as the running product p does.
Complex cmul(Complex a, Complex b) {
    return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
}

// (p + iq) / (c + ie), scaled by the larger part of the divisor.
Complex cdiv(Complex n, Complex d) {
    const double p = n.re, q = n.im, c = d.re, e = d.im;
    // Dividing the smaller part of the divisor by the larger keeps the ratio r within -1 to 1 and
    // avoids squaring c and e, which could overflow. In the other branch, (1 + 2i) / (3 + 4i) has
    // r = 0.75 and t = 1 / 6.25 = 0.16, giving 0.44 + 0.08i.
    if (std::fabs(e) < std::fabs(c)) {
        const double r = e / c, t = 1 / (c + e * r);
        return {(p + q * r) * t, (q - p * r) * t};
    }
    if (e != 0) {
        const double r = c / e, t = 1 / (e + c * r);
        return {(p * r + q) * t, (q * r - p) * t};
    }
    // A zero divisor ends here. A real numerator gives an infinity of its sign, or NaN for 0 / 0;
    // one with an imaginary part gives NaN in both parts.
    if (q == 0) return {p / 0.0, 0};
    return {kNaN, kNaN};
}

// The principal square root.
Complex csqrt_principal(Complex z) {
    const double a = std::fabs(z.re), b = std::fabs(z.im);
    double rho = 0;
    // The modulus is the larger part times sqrt(1 + q * q), so neither part is squared at full
    // size. The test keeps 0 / 0 out of q when both parts are zero.
    if (a != 0 || b != 0) {
        const double big = a > b ? a : b, small = a > b ? b : a;
        const double q = small / big;
        rho = big * std::sqrt(1 + q * q);
    }
    if (rho == 0) return {0, 0};
    Complex s;
    // The root part that adds magnitudes is computed first and the other follows from z.im = 2 *
    // s.re * s.im, which avoids cancellation between rho and z.re. For 3 + 4i, rho is 5, s.re is
    // sqrt(4) = 2 and s.im is 4 / 4 = 1.
    if (z.re > 0) {
        s.re = std::sqrt((rho + z.re) / 2);
        s.im = z.im / (2 * s.re);
    } else {
        s.im = std::sqrt((rho - z.re) / 2);
        // Giving s.im the sign of z.im makes the quotient for s.re come out nonnegative, which is
        // what selects the principal root. For -3 - 4i, s.im is -2 and s.re is -4 / -4 = 1.
        if (z.im < 0) s.im = -s.im;
        s.re = z.im / (2 * s.im);
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// One vector of the statistics: len elements at stride from re (and im when complex).

struct Vector {
    // Points at element 0 of the vector, not of the array. It is writable because the median
    // selections permute elements in place.
    double* re;
    double* im;  // null for a real x
    int32_t len;
    int32_t stride;
    // The index is widened before multiplying, as k * stride can exceed 32 bits in a large array.
    double at(int32_t k) const { return re[static_cast<int64_t>(k) * stride]; }
    double at_im(int32_t k) const { return im[static_cast<int64_t>(k) * stride]; }
};

// The median of a contiguous vector without NaN by introspective selection: the same middle
// elements as select_median, without its quadratic cases on sorted or constant data. False,
// nothing touched, when the vector holds a NaN.
bool median_without_nan(double* data, int32_t n, double* median) {
    // The scan must finish before anything moves: NaN breaks the ordering that nth_element
    // requires, and the caller falls back to select_median on the untouched data.
    for (int32_t k = 0; k < n; ++k)
        if (std::isnan(data[k])) return false;
    const int32_t half = n / 2;
    // Afterwards data[half] holds its sorted value and nothing before it is larger, so for even n
    // the lower middle is the maximum of the first half. For {4, 1, 3, 2}, half is 2, upper is 3
    // and that maximum is 2, giving 2.5. Needs n of at least 1.
    std::nth_element(data, data + half, data + n);
    const double upper = data[half];
    if (n % 2 == 1) {
        *median = upper;
    } else {
        *median = (upper + *std::max_element(data, data + half)) / 2;
    }
    return true;
}

double real_sum(const Vector& v) {
    double s = 0;
    for (int32_t k = 0; k < v.len; ++k)
        s += v.at(k);
    return s;
}

// Returns the plain sum of powers; callers divide by n.
double real_moment(const Vector& v, double mu, int32_t order) {
    double s = 0;
    for (int32_t k = 0; k < v.len; ++k) {
        const double x = v.at(k);
        double t = std::pow(std::fabs(x - mu), order);
        // pow works on the absolute deviation, so odd orders get their sign back here. With x = 1,
        // mu = 3 and order 3, the power is 8 and the term -8.
        if ((order & 1) != 0 && x < mu) t = -t;
        s += t;
    }
    return s;
}

Complex complex_mean(const Vector& v) {
    Complex s;
    for (int32_t k = 0; k < v.len; ++k) {
        s.re += v.at(k);
        s.im += v.at_im(k);
    }
    return {s.re / v.len, s.im / v.len};
}

// Sums the complex powers (w - mu)^order, not powers of the modulus, and leaves the division by n
// to the caller.
Complex complex_moment(const Vector& v, Complex mu, int32_t order) {
    Complex s;
    for (int32_t k = 0; k < v.len; ++k) {
        const double wr = v.at(k) - mu.re, wi = v.at_im(k) - mu.im;
        // The power is taken in polar form: the modulus is raised through log and exp, the angle
        // multiplied by order. A deviation of 2i at order 2 gives r = 4 and theta = pi, so about
        // -4. A zero deviation gives log(0) = -infinity and r = 0, which holds only for a positive
        // order; orders 0 and 1 are answered before this is called.
        const double r = std::exp(0.5 * order * std::log(wr * wr + wi * wi));
        const double theta = order * std::atan2(wi, wr);
        s.re += r * std::cos(theta);
        s.im += r * std::sin(theta);
    }
    return s;
}

// The sum of squared deviations from the mean, real for a complex vector too.
double squared_deviations(const Vector& v) {
    double s = 0;
    if (!v.im) {
        const double mu = real_sum(v) / v.len;
        for (int32_t k = 0; k < v.len; ++k) {
            const double d = v.at(k) - mu;
            s += d * d;
        }
        return s;
    }
    const Complex mu = complex_mean(v);
    for (int32_t k = 0; k < v.len; ++k) {
        const double dr = v.at(k) - mu.re, di = v.at_im(k) - mu.im;
        // This is the squared modulus of the deviation, so the imaginary parts add to the spread
        // instead of cancelling as they can in complex_moment at order 2.
        s += di * di + dr * dr;
    }
    return s;
}

// The letter selects the statistic; the sum handler fills in the defaults, order 2 and division by
// n - 1, before reading the optional argument.
struct StatOptions {
    char letter;
    int32_t order;  // moment
    bool by_n;      // var, std: divide by n
};

// One result of letter s, p, m, M, e or k for a complex vector.
Complex complex_statistic(const Vector& v, const StatOptions& o) {
    const double n = v.len;
    switch (o.letter) {
        case 's':
        case 'm': {
            Complex s;
            for (int32_t k = 0; k < v.len; ++k) {
                s.re += v.at(k);
                s.im += v.at_im(k);
            }
            if (o.letter == 'm') return {s.re / n, s.im / n};
            return s;
        }
        case 'p': {
            Complex p{1, 0};
            for (int32_t k = 0; k < v.len; ++k)
                p = cmul(p, {v.at(k), v.at_im(k)});
            return p;
        }
        case 'M': {
            // Orders 0 and 1 have exact answers, so they are returned without the rounding residue
            // a computed first central moment would leave.
            if (o.order == 0) return {1, 0};
            if (o.order == 1) return {0, 0};
            const Complex s = complex_moment(v, complex_mean(v), o.order);
            return {s.re / n, s.im / n};
        }
        // The divisor is built from the second moment m2, itself complex here. The top stays an
        // undivided sum, so its division by n comes after the quotient.
        default: {  // 'e', 'k'
            const Complex mu = complex_mean(v);
            const Complex s2 = complex_moment(v, mu, 2);
            const Complex m2{s2.re / n, s2.im / n};
            Complex divisor;
            Complex top;
            if (o.letter == 'e') {
                const Complex s = csqrt_principal(m2);
                const double a = s.re, b = s.im;
                // The cube of a + bi written out, with a + bi the root of m2; the other branch
                // writes out the square of m2.
                divisor = {a * a * a - 3 * a * b * b, 3 * a * a * b - b * b * b};
                top = complex_moment(v, mu, 3);
            } else {
                divisor = {m2.re * m2.re - m2.im * m2.im, 2 * m2.re * m2.im};
                top = complex_moment(v, mu, 4);
            }
            const Complex q = cdiv(top, divisor);
            return {q.re / n, q.im / n};
        }
    }
}

// One result of any letter for a real vector, and of d, v and t for a complex one.
double real_statistic(const Vector& v, const StatOptions& o) {
    const double n = v.len;
    switch (o.letter) {
        case 's':
            return real_sum(v);
        case 'p': {
            double p = 1;
            for (int32_t k = 0; k < v.len; ++k)
                p *= v.at(k);
            return p;
        }
        case 'm':
            return real_sum(v) / n;
        case 'd': {
            double median = 0;
            // The quick selection needs contiguous elements, hence stride 1. It declines when a
            // NaN is present, and select_median then handles the vector, as it does strided and
            // very short ones.
            if (v.stride == 1 && v.len > 2 && median_without_nan(v.re, v.len, &median))
                return median;
            return select_median(v.re, v.len, v.stride);
        }
        case 'v':
        case 't': {
            // For {1, 3} the squared deviations sum to 2, so the variance is 1 when dividing by n
            // and 2 when dividing by n - 1.
            const double divisor = o.by_n ? n : n - 1;
            const double q = squared_deviations(v) / divisor;
            return o.letter == 't' ? std::sqrt(q) : q;
        }
        case 'M': {
            if (o.order == 0) return 1;
            if (o.order == 1) return 0;
            return real_moment(v, real_sum(v) / n, o.order) / n;
        }
        case 'e': {
            const double mu = real_sum(v) / n;
            const double m2 = real_moment(v, mu, 2) / n;
            return (real_moment(v, mu, 3) / std::sqrt(m2 * m2 * m2)) / n;
        }
        default: {  // 'k'
            const double mu = real_sum(v) / n;
            const double m2 = real_moment(v, mu, 2) / n;
            // For {1, 3}, mu is 2, m2 is 1 and the fourth powers sum to 2, so the result is 2 / 1
            // / 2 = 1.
            return (real_moment(v, mu, 4) / (m2 * m2)) / n;
        }
    }
}

// Keep this list in step with the switches above: their default branches compute a statistic, so
// an unlisted letter must be refused before reaching them.
bool valid_letter(char c) {
    switch (c) {
        case 's':
        case 'p':
        case 'm':
        case 'd':
        case 'v':
        case 't':
        case 'M':
        case 'e':
        case 'k':
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int any(EngineContext* ctx, int flag, int nargin) {
    // The array was pushed first, so it lies under the optional dimension at depth nargin - 1. Its
    // type is checked before the dimension is popped.
    const ArrayView x0 = view_array(ctx, nargin - 1);
    if (!is_double_family(x0) && x0.family != ArrayFamily::integer) return err::wrongType46;
    int dim = -1;
    if (nargin >= 2) {
        if (int e = pop_dimension(ctx, &dim)) return e;
    }
    const ArrayView x = view_array(ctx, 0);
    // Over no elements, all is true and any is false, given as a single logical even when a
    // dimension was passed.
    if (x.numel == 0) {
        if (int e = push_logical(ctx, flag == 1 ? 1 : 0)) return e;
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    Reduction r;
    if (int e = reduction_geometry(x.ndims, x.dims(), dim, &r)) return e;
    uint8_t* out = nullptr;
    if (int e = push_logical_array(ctx, r.ndims, r.dims, &out)) return e;
    // The result is now on top, so the argument is viewed again at depth 1.
    const ArrayView v = view_array(ctx, 1);
    const void* data = v.elements;
    const int64_t numel = v.numel;
    const bool want_all = flag == 1;
    // Vectors arrive in the result's storage order, so the counter m is the output index. For a 2
    // by 3 array reduced along its first dimension, the bases are 0, 2 and 4; along the second
    // they are 0 and 1, with elements 2 apart.
    auto reduce = [&](auto truth) {
        int64_t m = 0;
        r.each_vector([&](int64_t base) {
            bool acc = want_all;
            for (int32_t k = 0; k < r.len; ++k) {
                const bool t = truth(base + static_cast<int64_t>(k) * r.stride);
                acc = want_all ? (acc && t) : (acc || t);
            }
            out[m++] = acc ? 1 : 0;
        });
    };
    if (is_double_family(v)) {
        const auto* re = static_cast<const double*>(data);
        if (v.complex) {
            // Imaginary parts are stored as a block after the numel real parts.
            const double* im = re + numel;
            reduce([&](int64_t k) {
                return std::isnan(re[k]) || re[k] != 0 || std::isnan(im[k]) || im[k] != 0;
            });
        } else {
            reduce([&](int64_t k) { return std::isnan(re[k]) || re[k] != 0; });
        }
    } else {
        // Only zero or nonzero matters, so unsigned types of the same width serve signed, char and
        // logical elements too.
        switch (v.element_size) {
            case 1:
                reduce([&](int64_t k) { return int_true<uint8_t>(data, k); });
                break;
            case 2:
                reduce([&](int64_t k) { return int_true<uint16_t>(data, k); });
                break;
            case 4:
                reduce([&](int64_t k) { return int_true<uint32_t>(data, k); });
                break;
            default:
                reduce([&](int64_t k) { return int_true<uint64_t>(data, k); });
                break;
        }
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

int sum(EngineContext* ctx, char letter, int nargin) {
    if (!valid_letter(letter)) return err::notSupported;
    if (!is_double_family(view_array(ctx, nargin - 1))) return err::wrongType46;
    // These three letters take an option as second argument, which moves the dimension to third
    // place. With two arguments, the second is therefore a dimension for 's' but the divisor
    // choice for 'v'.
    const bool takes_option = letter == 'M' || letter == 'v' || letter == 't';
    const int dim_position = takes_option ? 3 : 2;
    int dim = -1;
    int remaining = nargin;
    if (remaining == dim_position) {
        if (int e = pop_dimension(ctx, &dim)) return e;
        --remaining;
    }
    StatOptions o{letter, 2, false};
    if (remaining > 1 && letter == 'M') {
        if (int e = pop_int_scalar(ctx, false, &o.order)) return e;
        if (o.order < 0) return err::outOfRangeArg;
        --remaining;
    } else if (remaining > 1 && takes_option) {
        uint8_t b = 0;
        if (int e = pop_bool(ctx, &b)) return e;
        o.by_n = b != 0;
        --remaining;
    }
    // Arguments are taken from the top down, so exactly the array must be left. Three arguments
    // with 's' match no step above and are refused here.
    if (remaining != 1) return err::tooManyArgin;
    const bool with_dim = dim >= 0;
    const ArrayView x = view_array(ctx, 0);
    // Without a dimension an empty array gives the neutral element of the sum or product, and NaN
    // for the other statistics; with one it gives an empty array.
    if (x.numel == 0) {
        drop_below(ctx, 0, 1);
        if (with_dim) return push_empty(ctx);
        return push_real(ctx, letter == 's' ? 0.0 : letter == 'p' ? 1.0 : kNaN);
    }
    // Along a dimension of length 1 the argument is the result: a borrowed one becomes a copy.
    if (with_dim && (letter == 's' || letter == 'p' || letter == 'm') &&
        (dim >= x.ndims || x.dims()[dim] == 1))
        return materialize_borrowed(ctx, 1);
    Reduction r;
    if (int e = reduction_geometry(x.ndims, x.dims(), dim, &r)) return e;
    // Variance and deviation are real even for complex input, though they still read the imaginary
    // parts. The median goes the same real way and looks at the real parts only.
    const bool complex_result = x.complex && letter != 'v' && letter != 't' && letter != 'd';
    double *re = nullptr, *im = nullptr;
    if (int e = push_nd_double(ctx, r.ndims, r.dims, &re, complex_result ? &im : nullptr))
        return e;
    const ArrayView v = view_array(ctx, 1);
    auto* data = static_cast<double*>(v.elements);
    double* data_im = v.complex ? data + v.numel : nullptr;
    int64_t m = 0;
    r.each_vector([&](int64_t base) {
        const Vector vec{data + base, data_im ? data_im + base : nullptr, r.len, r.stride};
        if (complex_result) {
            const Complex c = complex_statistic(vec, o);
            re[m] = c.re;
            im[m] = c.im;
        } else {
            re[m] = real_statistic(vec, o);
        }
        ++m;
    });
    drop_below(ctx, 1, 1);
    return err::ok;
}

// Quickselect with the last element as pivot, permuting the vector in place. Elements before lo
// never sort above the range lo to hi, and those after hi never sort below it.
double select_median(double* data, int32_t n, int32_t stride) {
    if (n == 0) return 0;
    auto at = [&](int32_t k) -> double& { return data[static_cast<int64_t>(k) * stride]; };
    if (n == 1) return at(0);
    int32_t lo = 0, hi = n - 1;
    for (;;) {
        const double v = at(hi);
        int32_t j = lo;
        for (int32_t k = lo; k < hi; ++k) {
            const double e = at(k);
            // NaN counts as smaller than a number, so NaNs gather at the low end. Elements that
            // pass are swapped down to j, which ends as the pivot's sorted position.
            if (e < v || std::isnan(e) || std::isnan(v)) {
                at(k) = at(j);
                at(j) = e;
                ++j;
            }
        }
        at(hi) = at(j);
        at(j) = v;
        // The pivot is the middle of an odd count. {5, 1, 4, 2, 3} with pivot 3 ends at j = 2, and
        // 2 * 2 + 1 = 5, so 3 is returned.
        if (2 * static_cast<int64_t>(j) + 1 == n) return v;
        // The pivot is the lower middle of an even count, and the upper one is the least element
        // after it. If j equals hi, at(j + 1) is an earlier pivot, already the least of the upper
        // side.
        if (2 * static_cast<int64_t>(j) + 2 == n) {
            double w = at(j + 1);
            for (int32_t k = j + 2; k <= hi; ++k) {
                const double e = at(k);
                if (e < w || std::isnan(e) || std::isnan(w)) w = e;
            }
            return (v + w) / 2;
        }
        // The pivot is the upper middle, so the lower one is sought in lo to j - 1. That range is
        // not empty: lo could equal j only after a pivot at n / 2 - 1, which would already have
        // returned.
        if (2 * static_cast<int64_t>(j) == n) {
            double w = at(lo);
            for (int32_t k = lo + 1; k < j; ++k)
                if (at(k) > w) w = at(k);
            return (v + w) / 2;
        }
        // Neither middle was hit, so the search continues on the side holding them. The pivot
        // itself is left out, which shrinks the range on every pass.
        if (j > n / 2) {
            hi = j - 1;
        } else {
            lo = j + 1;
        }
    }
}

int cumsum(EngineContext* ctx, int flag, int nargin) {
    const int x_depth = nargin - 1;
    const ArrayView x = view_array(ctx, x_depth);
    if (!is_double_family(x)) return err::wrongType46;
    // The dimension stays on top until the result has its room: a refusal changes nothing.
    int dim = -1;
    if (int e = read_dimension(ctx, nargin >= 2, &dim)) {
        // Only a dimension below 1 is taken off the stack; the other errors leave it in place.
        if (e == err::badDim) drop_below(ctx, 0, 1);
        return e;
    }
    ArrayView to;
    if (x.numel == 0 || dim >= x.ndims) {
        // The argument is the result.
        if (int e = materialize_borrowed(ctx, nargin)) return e;
    } else {
        if (int e = rewrite_array(ctx, x_depth, x, &to)) return e;
    }
    // Removes what lies above the array, now that nothing can fail. It comes before the early
    // return so that both paths end with the result on top.
    drop_below(ctx, 0, x_depth);
    if (x.numel == 0 || dim >= x.ndims) return err::ok;
    int32_t split[3];
    split_dims(x.ndims, x.dims(), &dim, split);
    // Only outer, stride and len are set, as each_vector needs nothing else; the result keeps the
    // shape of x.
    Reduction r;
    r.outer = split[0];
    r.stride = split[1];
    r.len = split[2];
    // Each element is read from x before the same element of the result is written: the loop
    // serves an argument rewritten where it lies and one read apart from its result.
    const auto* re = static_cast<const double*>(x.elements);
    const double* im = x.complex ? re + x.numel : nullptr;
    auto* out_re = static_cast<double*>(to.elements);
    double* out_im = x.complex ? out_re + x.numel : nullptr;
    const int64_t s = r.stride;
    if (im == nullptr) {
        // Real: the running sum or product kept in a register.
        r.each_vector([&](int64_t base) {
            double running = re[base];
            out_re[base] = running;
            for (int32_t k = 1; k < r.len; ++k) {
                const int64_t here = base + k * s;
                // With flag 0, {1, 2, 3, 4} becomes 1, 3, 6, 10; otherwise it becomes 1, 2, 6, 24.
                running = flag == 0 ? re[here] + running : re[here] * running;
                out_re[here] = running;
            }
        });
        return err::ok;
    }
    r.each_vector([&](int64_t base) {
        out_re[base] = re[base];
        out_im[base] = im[base];
        for (int32_t k = 1; k < r.len; ++k) {
            // The running value is taken from the result at prev, not from x, whose element there
            // may already be overwritten.
            const int64_t here = base + k * s, prev = here - s;
            if (flag == 0) {
                out_re[here] = re[here] + out_re[prev];
                out_im[here] = im[here] + out_im[prev];
            } else {
                // Both parts are computed before either is stored: when the array is rewritten in
                // place, out_re[here] is re[here] itself.
                const Complex c = cmul({re[here], im[here]}, {out_re[prev], out_im[prev]});
                out_re[here] = c.re;
                out_im[here] = c.im;
            }
        }
    });
    return err::ok;
}

}  // namespace mervato
