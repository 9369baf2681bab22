// Helpers shared by the element-wise handlers of this folder: dispatch on the integer element
// type of a class, and the loop over the elements of two operands read with strides of 1 (an
// array) or 0 (a scalar), specialised per stride pair so that the element work has no test;
// and the element rules of mod and round, which the interpreter's scalar runs share.
#pragma once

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
