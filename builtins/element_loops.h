// Helpers shared by the element-wise handlers of this folder: dispatch on the integer element
// type of a class, and the loop over the elements of two operands read with strides of 1 (an
// array) or 0 (a scalar), specialised per stride pair so that the element work has no test.
#pragma once

#include <cstdint>
#include <type_traits>

namespace mervato {

/// Most dimensions of an operand read into a local buffer; values beyond it are refused.
inline constexpr int kMaxOperandDims = 32;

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
