// Shapes shared by the construction, random, reshape, replication and rearrangement handlers:
// the dimension limits, a shape read from size arguments, the 64-bit product check, and the
// random fill that zeros' handler lends to rand and randn.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// Most dimensions of an array, and most elements of any result (2^31 - 1).
inline constexpr int kMaxDims = 16;
inline constexpr int32_t kMaxElements = 2147483647;

/// A shape read from size arguments; empty when a size was not greater than 0.
struct Shape {
    int32_t ndims = 2;
    int32_t dims[kMaxDims] = {1, 1};
    bool empty = false;
};

/// Product of the dimensions in 64 bits (negative ones count as 0).
inline int64_t element_product(int ndims, const int32_t* dims) {
    int64_t n = 1;
    for (int k = 0; k < ndims; ++k) {
        if (dims[k] <= 0) return 0;
        n *= dims[k];
        if (n > kMaxElements) return int64_t{kMaxElements} + 1;
    }
    return n;
}
inline bool product_fits(int ndims, const int32_t* dims) {
    return element_product(ndims, dims) <= kMaxElements;
}
inline int64_t shape_numel(const Shape& s) {
    return s.empty ? 0 : element_product(s.ndims, s.dims);
}

/// The state forms of rand and randn (letter 'r' or 'n'): one string argument pushes the state
/// as a 2 x 1 column, a string and a state of 1 or 2 elements sets it and pushes [].
int random_state(EngineContext* ctx, char letter, int nargin);
/// Fills count doubles with uniform samples of the rand state (letter 'r') or normal samples of
/// the randn state (any other letter), in storage order.
void fill_random(EngineContext* ctx, char letter, double* out, int64_t count);

}  // namespace mervato

namespace mervato {

/// Pushes an array of the class of `like` (a view of a value below the top) with the given
/// dimensions, complex when `like` is; out receives its real plane, the imaginary plane follows
/// it. The elements are left as the push leaves them.
int push_like(EngineContext* ctx, const ArrayView& like, int depth, int ndims, const int32_t* dims,
              void** out);

/// Strides in elements of every dimension of an array of dims in storage order (the second
/// dimension fastest, then the first, then the third and further ones); dimensions from ndims
/// to 15 get stride 0 (their extent is 1).
void storage_strides(int ndims, const int32_t* dims, int64_t* strides);

/// Copies an array of element_size bytes into the result of rdims (m dimensions, at least 2),
/// walking the result in storage order and the source by strides[k] for result dimension k.
/// True when a break, counted against the poll, stopped the copy part way.
bool strided_copy(const void* source, void* result, int element_size, int m, const int32_t* rdims,
                  const int64_t* strides, WorkPoll& poll);

/// True for a list, structure, cell array or struct array: the values that the rearranging
/// handlers treat through their element-offset table.
bool is_container(EngineContext* ctx, int depth);

}  // namespace mervato
