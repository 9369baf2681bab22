// Ranges start:end and start:step:end: real ranges of doubles or singles, ranges between complex
// bounds, integer ranges, and the colon built-in that chooses among them. Elements are made by
// repeated addition from the start, never as start + k x step, so that every range and the
// for loop over it visit the same numbers.
#include <bit>
#include <cmath>
#include <type_traits>

#include "builtins/builtins.h"
#include "builtins/element_loops.h"

namespace mervato {

namespace {

static_assert(std::bit_cast<uint64_t>(kCountFactor) == 0x3FF00000000003E8);
constexpr double kMaxRealCount = 2147483647.0;
// A complex range must stay below 2^30 elements (two planes of doubles).
constexpr int64_t kMaxComplexCount = int64_t{1} << 30;

// A 1 x 1 single, complex unless the imaginary part is 0 or NaN (as push_complex decides).
int push_single_scalar(EngineContext* ctx, double re, double im) {
    const bool complex = !(std::isnan(im) || im == 0.0);
    const int32_t dims[2] = {1, 1};
    float *out_re = nullptr, *out_im = nullptr;
    if (int e = push_nd_single(ctx, 2, dims, &out_re, complex ? &out_im : nullptr)) return e;
    out_re[0] = static_cast<float>(re);
    if (complex) out_im[0] = static_cast<float>(im);
    return err::ok;
}

// Elements of the complex range: those z_k = start + k steps whose projection on the segment
// from start to end, t_k = Re((z_k - start) conj(end - start)) / |end - start|^2, is at most 1.
int64_t complex_count(EngineContext* ctx, double start_re, double start_im, double dr, double di,
                      double step_re, double step_im) {
    const double length2 = dr * dr + di * di;
    const double p = (step_re * dr + step_im * di) / length2;
    if (p == 0 || std::isnan(p)) return 1;
    if (p < 0) return 0;
    int64_t n = 0;
    double zr = start_re, zi = start_im;
    for (;;) {
        const double t = ((zr - start_re) * dr + (zi - start_im) * di) / length2;
        if (!(t <= 1)) break;
        ++n;
        // Never grown beyond half the DataStack: such a range could not be stored anyway.
        if (2 * n >= ctx->data_capacity) break;
        zr += step_re;
        zi += step_im;
    }
    return n;
}

// Number of elements minus one of an integer range (at most kMaxIntArrayElements), or -1 for an
// empty range. A signed range descends by the sign of its step, an unsigned one when asked; the
// arithmetic is exact in 64 bits for every class.
template <typename T>
int64_t int_range_last(T start, T end, T step, bool descending) {
    using Wide = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
    const Wide a = start, b = end;
    if constexpr (std::is_signed_v<T>) descending = step < 0;
    uint64_t distance = 0, magnitude = 0;
    if (descending) {
        if (b > a) return -1;
        distance = static_cast<uint64_t>(a) - static_cast<uint64_t>(b);
        // The step's magnitude: its two's-complement negation in the class width.
        magnitude = static_cast<std::make_unsigned_t<T>>(WrapArithmetic<T>::neg(step));
    } else {
        if (b < a) return -1;
        distance = static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
        magnitude = static_cast<std::make_unsigned_t<T>>(step);
    }
    const uint64_t last = distance / magnitude;
    return last >= static_cast<uint64_t>(kMaxIntArrayElements) ? kMaxIntArrayElements
                                                               : static_cast<int64_t>(last);
}

// Pushes the integer range of class T. A step of 0 is refused as a range without end, whatever
// the bounds. An unsigned range counts down when its step came from a signed class and is
// negative there.
template <typename T>
int push_int_range(EngineContext* ctx, T start, T end, T step, bool step_signed) {
    if (step == 0) return err::dataOverflow;
    bool descending = false;
    if constexpr (std::is_unsigned_v<T>) {
        descending = step_signed && static_cast<std::make_signed_t<T>>(step) < 0;
    }
    const int64_t last = int_range_last(start, end, step, descending);
    if (last >= kMaxIntArrayElements) return err::dataOverflow;
    const auto n = static_cast<int32_t>(last + 1);
    const int32_t dims[2] = {n > 0 ? 1 : 0, n};
    void* data = nullptr;
    if (int e = push_int_array(ctx, 2, dims, sizeof(T), std::is_unsigned_v<T>, &data)) return e;
    auto* out = static_cast<T*>(data);
    T x = start;
    for (int32_t k = 0; k < n; ++k) {
        out[k] = x;
        x = WrapArithmetic<T>::add(x, step);  // a descending unsigned step wraps downwards
    }
    return err::ok;
}

int integer_colon(EngineContext* ctx, int nargin, bool step_signed) {
    void* data[3] = {nullptr, nullptr, nullptr};
    int32_t size = 0;
    uint8_t is_unsigned = 0;
    for (int depth = 0; depth < nargin; ++depth) {
        int32_t numel = 0;
        int32_t dims[kMaxOperandDims];
        if (view_array(ctx, depth).ndims > kMaxOperandDims) return err::nonScalarArg;
        if (int e =
                get_int_array(ctx, depth, nullptr, dims, &numel, &size, &is_unsigned, &data[depth]))
            return e;
        if (numel != 1) return err::nonScalarArg;
    }
    int e = err::ok;
    with_int_type(size, is_unsigned != 0, [&](auto type) {
        using T = typename decltype(type)::type;
        const T start = *static_cast<const T*>(data[nargin - 1]);
        const T end = *static_cast<const T*>(data[0]);
        const T step = nargin == 3 ? *static_cast<const T*>(data[1]) : T{1};
        e = push_int_range<T>(ctx, start, end, step, step_signed);
    });
    return e;
}

int single_colon(EngineContext* ctx, int nargin) {
    float* re[3] = {nullptr, nullptr, nullptr};
    float* im[3] = {nullptr, nullptr, nullptr};
    for (int depth = 0; depth < nargin; ++depth) {
        int32_t numel = 0;
        int32_t dims[kMaxOperandDims];
        if (view_array(ctx, depth).ndims > kMaxOperandDims) return err::nonScalarArg;
        if (int e = get_single_array(ctx, depth, nullptr, dims, &numel, &re[depth], &im[depth]))
            return e;
        if (numel != 1) return err::nonScalarArg;
    }
    const int s = nargin - 1;  // the start's depth
    const double start_re = re[s][0], end_re = re[0][0];
    const double step_re = nargin == 3 ? re[1][0] : 1.0;
    const bool step_complex = nargin == 3 && im[1] != nullptr;
    if (im[s] != nullptr || step_complex) {
        return push_complex_range(ctx, start_re, im[s] ? im[s][0] : 0.0, end_re,
                                  im[0] ? im[0][0] : 0.0, step_re, step_complex ? im[1][0] : 0.0,
                                  true);
    }
    return push_range(ctx, start_re, end_re, step_re, true);
}

// All arguments plain double scalars, real or complex.
bool plain_scalars(EngineContext* ctx, int nargin) {
    for (int depth = 0; depth < nargin; ++depth) {
        const ValueDescriptor* d = value_descriptor(ctx, depth);
        if (!is_plain_double(*d) || matrix_numel(*d) != 1) return false;
    }
    return true;
}

int double_colon(EngineContext* ctx, int nargin) {
    double re[3] = {0.0, 0.0, 1.0};  // start, end, step
    double im[3] = {0.0, 0.0, 0.0};
    const int depths[3] = {nargin - 1, 0, 1};
    for (int k = 0; k < nargin; ++k) {
        if (int e = get_complex_scalar(ctx, depths[k], &re[k], &im[k])) return e;
    }
    const bool start_complex = is_complex(*value_descriptor(ctx, nargin - 1));
    const bool step_complex = nargin == 3 && is_complex(*value_descriptor(ctx, 1));
    if (start_complex || step_complex)
        return push_complex_range(ctx, re[0], im[0], re[1], im[1], re[2], im[2], false);
    // A complex end counts by its real part.
    return push_range(ctx, re[0], re[1], re[2], false);
}

}  // namespace

int range_count(double start, double end, double step, int32_t* n) {
    const double q = (end - start + step) / step;
    if (q > kMaxRealCount) return err::objTooLarge;  // a NaN q passes on to be empty
    *n = 0;
    if (std::isnan(q)) return err::ok;
    const double count = std::floor(q * kCountFactor);
    // count is at most floor((2^31 - 1) x kCountFactor) = 2^31 - 1 here.
    if (count > 0) *n = static_cast<int32_t>(count);
    return err::ok;
}

int push_range(EngineContext* ctx, double start, double end, double step, bool single) {
    int32_t n = 0;
    if (int e = range_count(start, end, step, &n)) return e;
    if (n <= 0) return push_empty(ctx);
    double x = start;
    if (single) {
        const int32_t dims[2] = {1, n};
        float* out = nullptr;
        if (int e = push_nd_single(ctx, 2, dims, &out, nullptr)) return e;
        for (int32_t k = 0; k < n; ++k, x += step)
            out[k] = static_cast<float>(x);
        return err::ok;
    }
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, n)) return err::dataOverflow;
    auto* out = reinterpret_cast<double*>(place_value(ctx, 0, n, n));
    for (int32_t k = 0; k < n; ++k, x += step)
        out[k] = x;
    return err::ok;
}

int push_complex_range(EngineContext* ctx, double start_re, double start_im, double end_re,
                       double end_im, double step_re, double step_im, bool single) {
    if (start_re == end_re && start_im == end_im) {
        return single ? push_single_scalar(ctx, start_re, start_im)
                      : push_complex(ctx, start_re, start_im);
    }
    const int64_t n = complex_count(ctx, start_re, start_im, end_re - start_re, end_im - start_im,
                                    step_re, step_im);
    if (n < 1) return push_empty(ctx);
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (n >= kMaxComplexCount) return err::objTooLarge;
    if (!data_fits(ctx, 2 * n)) return err::dataOverflow;

    const auto count = static_cast<int32_t>(n);
    double zr = start_re, zi = start_im;
    if (single) {
        const int32_t dims[2] = {1, count};
        float *re = nullptr, *im = nullptr;
        if (int e = push_nd_single(ctx, 2, dims, &re, &im)) return e;
        for (int32_t k = 0; k < count; ++k, zr += step_re, zi += step_im) {
            re[k] = static_cast<float>(zr);
            im[k] = static_cast<float>(zi);
        }
        return err::ok;
    }
    auto* re =
        reinterpret_cast<double*>(place_value(ctx, kind_bit(ValueKind::complex), 2 * count, count));
    double* im = re + count;
    for (int32_t k = 0; k < count; ++k, zr += step_re, zi += step_im) {
        re[k] = zr;
        im[k] = zi;
    }
    return err::ok;
}

int colon(EngineContext* ctx, int nargin) {
    if (nargin < 2) return err::tooFewArgin;
    if (nargin > 3) return err::tooManyArgin;
    // The step's own class, before unification: a signed step may make an unsigned range
    // count down.
    bool step_signed = false;
    if (nargin == 3) {
        const ArrayView step = view_array(ctx, 1);
        step_signed = step.family == ArrayFamily::integer && !step.is_unsigned;
    }
    if (int e = unify_numeric_args(ctx, nargin)) return e == err::wrongType ? err::wrongType46 : e;

    int e = err::ok;
    if (plain_scalars(ctx, nargin)) {
        e = double_colon(ctx, nargin);
    } else if (view_array(ctx, 0).family != ArrayFamily::integer) {
        e = single_colon(ctx, nargin);
    } else {
        e = integer_colon(ctx, nargin, step_signed);
    }
    if (e) return e;
    drop_below(ctx, 1, nargin);
    return err::ok;
}

}  // namespace mervato
