// Helpers shared by the element-wise handlers of this folder: dispatch on the integer element
// type of a class, and the loop over the elements of two operands read with strides of 1 (an
// array) or 0 (a scalar), specialised per stride pair so that the element work has no test; the
// runs of two operands in their common class, a large variable of another class converted as it
// is read; and the element rules of mod and round, which the interpreter's scalar runs share.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "engine/engine.h"

namespace mervato {

// The square shortcut of power (element-wise and matrix) needs an exponent with exactly the
// bits of 2.0.
inline constexpr uint64_t kTwoBits = 0x4000000000000000;
static_assert(std::bit_cast<uint64_t>(2.0) == kTwoBits);

/// The fast path of the two-operand operators: the data of the top two values (the left operand
/// at [0], the right one at [1]) when both are plain real double scalars, else null.
inline double* real_scalar_pair(EngineContext* ctx) {
    const ValueDescriptor* a = value_descriptor(ctx, 1);
    const ValueDescriptor* b = value_descriptor(ctx, 0);
    if ((a->kind & 0x7F) != 0 || (b->kind & 0x7F) != 0 || a->size != 1 || b->size != 1)
        return nullptr;
    return reinterpret_cast<double*>(ctx->data_base + ctx->data_used - 2);
}
/// Ends the fast path: the right operand is popped and r left in the left operand's unit.
inline void finish_real_scalar_pair(EngineContext* ctx, double* data, double r) {
    ctx->descriptor_top -= kDescriptorWords;
    ctx->data_used -= 1;
    data[0] = r;
}

/// mod of two real doubles: the dividend itself for a divisor of 0 or NaN.
inline double mod_real(double x, double u) {
    if (u == 0 || std::isnan(u)) return x;
    return std::fmod(std::fmod(x, u) + u, u);
}

/// round's element rule: half up, without forming x + 0.5, which rounds odd integers between
/// 2^52 and 2^53 and the double just below one half to the wrong neighbour. NaN and the
/// infinities pass through.
inline double round_half_up(double x) {
    const double f = std::floor(x);
    return x - f >= 0.5 ? f + 1 : f;
}

/// Most dimensions of an operand read into a local buffer; values beyond it are refused.
inline constexpr int kMaxOperandDims = 32;

/// The two unified operands of a binary element-wise operator as get_numeric_args reads them:
/// entry 1 is the left operand (depth 1), entry 0 the right one (the top).
struct OperandPair {
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxOperandDims];
    double* re[2] = {nullptr, nullptr};
    double* im[2] = {nullptr, nullptr};
    float* single_re[2] = {nullptr, nullptr};
    float* single_im[2] = {nullptr, nullptr};
    void* int_data[2] = {nullptr, nullptr};
    int32_t element_size[2] = {0, 0};
    uint8_t is_unsigned[2] = {0, 0};
    int32_t stride[2] = {0, 0};
};

/// Reads the two top values into p. A value of more than kMaxOperandDims dimensions gives
/// err::incompSize; a wrong type is reported as err::wrongType46, so that the overloading
/// fallback runs.
inline int read_operand_pair(EngineContext* ctx, OperandPair* p) {
    for (int depth = 0; depth < 2; ++depth)
        if (view_array(ctx, depth).ndims > kMaxOperandDims) return err::incompSize;
    const int e =
        get_numeric_args(ctx, 2, &p->ndims, p->dims, &p->numel, p->re, p->im, p->single_re,
                         p->single_im, p->int_data, p->element_size, p->is_unsigned, p->stride);
    return e == err::wrongType ? err::wrongType46 : e;
}

/// The class in which an operand pair reads entry d.
inline NumericClass entry_class(const OperandPair& p, int d) {
    if (p.re[d]) return {ArrayFamily::plain_double, 8, false};
    if (p.single_re[d]) return {ArrayFamily::single, 4, false};
    return {ArrayFamily::integer, p.element_size[d], p.is_unsigned[d] != 0};
}

/// Most elements of one run of each_common_run.
inline constexpr int32_t kCommonRunElements = 256;

/// Runs f(run, first) over the elements of an operand pair that unify_numeric_args_lent read,
/// in runs that read both operands in the common class as the pair of unify_numeric_args
/// would: run's entries view elements first .. first + run.numel - 1 (a scalar its one
/// element), an operand of the common class where it lies and one of another class (a large
/// variable lent) converted run by run into a buffer here, so that it is never copied whole.
/// An integer operand of the common size is read as it is: the class only relabels its bits.
/// With nothing to convert, one run of all the elements.
template <typename F>
void each_common_run(const OperandPair& p, const NumericClass& common, F&& f) {
    bool convert[2];
    NumericClass from[2];
    for (int d = 0; d < 2; ++d) {
        from[d] = entry_class(p, d);
        convert[d] = from[d].family != common.family ||
                     (common.family == ArrayFamily::integer &&
                      from[d].element_size != common.element_size);
    }
    if (!convert[0] && !convert[1]) {
        f(p, int32_t{0});
        return;
    }
    // Room for two planes of each operand's run, of elements of up to 8 bytes.
    uint64_t buffer[2][2][kCommonRunElements];
    OperandPair run = p;
    for (int32_t first = 0; first < p.numel; first += kCommonRunElements) {
        run.numel = std::min(kCommonRunElements, p.numel - first);
        for (int d = 0; d < 2; ++d) {
            const int32_t at = p.stride[d] != 0 ? first : 0;
            if (!convert[d]) {
                if (p.re[d]) run.re[d] = p.re[d] + at;
                if (p.im[d]) run.im[d] = p.im[d] + at;
                if (p.single_re[d]) run.single_re[d] = p.single_re[d] + at;
                if (p.single_im[d]) run.single_im[d] = p.single_im[d] + at;
                if (p.int_data[d])
                    run.int_data[d] = static_cast<char*>(p.int_data[d]) + at * p.element_size[d];
                continue;
            }
            // A scalar is converted once.
            if (p.stride[d] == 0 && first > 0) continue;
            const void* re = p.re[d] ? static_cast<const void*>(p.re[d])
                             : p.single_re[d] ? static_cast<const void*>(p.single_re[d])
                                              : p.int_data[d];
            const void* im = p.im[d] ? static_cast<const void*>(p.im[d]) : p.single_im[d];
            convert_elements(from[d], re, im, at, p.stride[d] != 0 ? run.numel : 1, common,
                             buffer[d][0], buffer[d][1]);
            run.re[d] = run.im[d] = nullptr;
            run.single_re[d] = run.single_im[d] = nullptr;
            run.int_data[d] = nullptr;
            if (common.family == ArrayFamily::integer) {
                run.int_data[d] = buffer[d][0];
                run.element_size[d] = common.element_size;
                run.is_unsigned[d] = common.is_unsigned ? 1 : 0;
            } else if (common.family == ArrayFamily::single) {
                run.single_re[d] = reinterpret_cast<float*>(buffer[d][0]);
                if (im) run.single_im[d] = reinterpret_cast<float*>(buffer[d][1]);
            } else {
                run.re[d] = reinterpret_cast<double*>(buffer[d][0]);
                if (im) run.im[d] = reinterpret_cast<double*>(buffer[d][1]);
            }
        }
        f(static_cast<const OperandPair&>(run), first);
    }
}

/// Runs f(i, ia, ib) for the n result elements: ia and ib are the element positions of the two
/// operands, i for an array and 0 for a scalar.
template <typename F>
inline void each_pair(int32_t n, int32_t stride_a, int32_t stride_b, F&& f) {
    if (stride_a != 0 && stride_b != 0) {
        for (int32_t i = 0; i < n; ++i)
            f(i, i, i);
    } else if (stride_a != 0) {
        for (int32_t i = 0; i < n; ++i)
            f(i, i, 0);
    } else if (stride_b != 0) {
        for (int32_t i = 0; i < n; ++i)
            f(i, 0, i);
    } else {
        for (int32_t i = 0; i < n; ++i)
            f(i, 0, 0);
    }
}

/// Two's-complement arithmetic of an integer class, carried out in an unsigned type at least as
/// wide as int, so that no operation overflows a signed type.
template <typename T>
struct WrapArithmetic {
    using Wide =
        std::conditional_t<(sizeof(T) < sizeof(unsigned)), unsigned, std::make_unsigned_t<T>>;
    static T add(T a, T b) { return static_cast<T>(static_cast<Wide>(a) + static_cast<Wide>(b)); }
    static T sub(T a, T b) { return static_cast<T>(static_cast<Wide>(a) - static_cast<Wide>(b)); }
    static T mul(T a, T b) { return static_cast<T>(static_cast<Wide>(a) * static_cast<Wide>(b)); }
    static T neg(T a) { return static_cast<T>(Wide{0} - static_cast<Wide>(a)); }
};

}  // namespace mervato
