// The argument frame of the element-wise numeric built-ins: doubles only, imaginary parts
// ignored, scalars repeated over arrays of one common size. The result is written over the
// elements of one argument, which then replaces all of them on the stack.
#pragma once

#include <cstdint>

#include "builtins/element_loops.h"
#include "engine/engine.h"

namespace mervato {

/// Most numeric arguments of one element-wise call.
inline constexpr int kMaxElementArgs = 4;

/// The arguments of one call, in call order (arg 0 is the deepest value).
struct ElementArgs {
    int count = 0;
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxOperandDims];
    double* re[kMaxElementArgs] = {};
    double* im[kMaxElementArgs] = {};
    int32_t stride[kMaxElementArgs] = {};  // 1 for an array, 0 for a scalar
    int result = 0;                        // the argument whose elements the result overwrites

    double at(int arg, int32_t i) const { return re[arg][stride[arg] * i]; }
    double* out() const { return re[result]; }
};

/// Reads the top count values. A value that is not a double array gives err::wrongType46 (so
/// that the overloading fallback runs), arrays of different dimensions err::incompSize. The
/// result argument is the first one that is an array, the first one when all are scalars.
int read_element_args(EngineContext* ctx, int count, ElementArgs* args);

/// Leaves the result argument, real, as the only one of the count arguments on the stack.
int finish_element_args(EngineContext* ctx, const ElementArgs& args);

/// The one-argument frame: the top double array read for work in place. err::wrongType46 for
/// any other value.
int read_in_place(EngineContext* ctx, int32_t* numel, double** re);

/// Runs f(i, x, y) for the numel elements of a two-argument frame.
template <typename F>
inline void each_element_pair(const ElementArgs& args, F&& f) {
    const double* a = args.re[0];
    const double* b = args.re[1];
    each_pair(args.numel, args.stride[0], args.stride[1],
              [&](int32_t i, int32_t ia, int32_t ib) { f(i, a[ia], b[ib]); });
}

}  // namespace mervato
