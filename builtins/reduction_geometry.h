// The geometry of a reduction along one dimension, shared by the reductions, minimum and
// maximum, sort, dot and cross: the vectors along the dimension (len elements at stride, in
// outer blocks, visited in storage order) and the shape of a result with one element per
// vector; and the readers of a dimension argument.
#pragma once

#include <cstdint>

#include "builtins/array_shapes.h"
#include "engine/engine.h"

namespace mervato {

struct Reduction {
    int dim = 0;          // 0-based dimension reduced (the default one resolved)
    int32_t outer = 1;    // blocks
    int32_t stride = 1;   // elements between two elements of a vector; vectors per block
    int32_t len = 1;      // elements per vector (1 for a dimension beyond the array's)
    int32_t ndims = 2;    // shape of the reduced result
    int32_t dims[kMaxDims] = {1, 1};

    /// Storage position of element 0 of vector j (0 <= j < stride) of block b.
    int64_t base(int32_t b, int32_t j) const {
        return static_cast<int64_t>(b) * stride * len + j;
    }
    /// Calls f(base) for every vector, in the storage order of the result.
    template <typename F>
    void each_vector(F&& f) const {
        for (int32_t b = 0; b < outer; ++b)
            for (int32_t j = 0; j < stride; ++j)
                f(base(b, j));
    }
    int32_t vectors() const { return outer * stride; }
};

/// The first dimension longer than 1, else the first.
inline int default_dimension(int ndims, const int32_t* dims) {
    for (int k = 0; k < ndims; ++k)
        if (dims[k] > 1) return k;
    return 0;
}

/// Fills r for the array of the dimensions reduced along dim (negative: the default one).
/// The reduced shape sets that dimension to 1 and drops it when it is the last of more than
/// two; a dimension beyond the array's leaves the shape as it is. err::outOfRangeArg for more
/// than kMaxDims dimensions.
inline int reduction_geometry(int ndims, const int32_t* dims, int dim, Reduction* r) {
    if (ndims > kMaxDims) return err::outOfRangeArg;
    int32_t split[3];
    split_dims(ndims, dims, &dim, split);
    r->dim = dim;
    r->outer = split[0];
    r->stride = split[1];
    r->len = split[2];
    r->ndims = ndims;
    for (int k = 0; k < ndims; ++k)
        r->dims[k] = dims[k];
    if (dim < ndims) {
        r->dims[dim] = 1;
        if (ndims > 2 && dim == ndims - 1) r->ndims = ndims - 1;
    }
    return err::ok;
}

/// Pops a dimension argument (1-based in the language): err::badDim below 1; the errors of
/// pop_int_scalar pass through. *dim receives the 0-based dimension.
inline int pop_dimension(EngineContext* ctx, int* dim) {
    int32_t d = 0;
    if (int e = pop_int_scalar(ctx, false, &d)) return e;
    if (d < 1) return err::badDim;
    *dim = d - 1;
    return err::ok;
}

/// Reads an optional dimension argument from the top of the stack, which keeps it: without
/// present, *dim is -1 (the default dimension); otherwise as pop_dimension, with the errors of
/// get_int_scalar passing through.
inline int read_dimension(EngineContext* ctx, bool present, int* dim) {
    *dim = -1;
    if (!present) return err::ok;
    int32_t d = 0;
    if (int e = get_int_scalar(ctx, 0, false, &d)) return e;
    if (d < 1) return err::badDim;
    *dim = d - 1;
    return err::ok;
}

}  // namespace mervato
