// Copies shared by the handlers that rearrange arrays: a push of the same class as another
// array, storage strides and the strided walk that permute and rot90 use.
#include <cstring>

#include "builtins/array_shapes.h"

namespace mervato {

namespace {

// The odometer walk: the result in storage order, the source by the strides.
template <typename T>
void odometer_walk(const T* source, T* result, int m, const int32_t* rdims, const int64_t* strides,
                   WorkPoll& poll) {
    // The result's dimensions in storage order: 1, 0, 2, 3, ...
    int order[kMaxDims];
    order[0] = 1;
    order[1] = 0;
    for (int k = 2; k < m; ++k)
        order[k] = k;
    int32_t count[kMaxDims] = {};
    // Dimension 1 is contiguous in the result, so a whole run of it is written before the odometer
    // moves, and only the source needs a step.
    const int32_t run = rdims[1];
    const int64_t step = strides[1];
    int64_t from = 0;
    T* out = result;
    for (;;) {
        const T* in = source + from;
        for (int32_t i = 0; i < run; ++i)
            out[i] = in[i * step];
        out += run;
        if (poll.add(run)) return;
        // The search starts at order[1], which is dimension 0, because the run has already used up
        // dimension 1.
        int pos = 1;
        for (; pos < m; ++pos) {
            const int d = order[pos];
            if (++count[d] < rdims[d]) {
                from += strides[d];
                break;
            }
            // A dimension that wraps has moved only rdims[d] - 1 times, so that many strides are
            // taken back: 18 for extent 4 and stride 6. The carry then goes to the next dimension.
            from -= strides[d] * (rdims[d] - 1);
            count[d] = 0;
        }
        if (pos == m) return;
    }
}

// When the result's fastest dimension a is not the source's fastest dimension b, the copy is a
// transpose between a and b for every position of the other dimensions: done in square tiles so
// that reads and writes both stay within a few cache lines.
template <typename T>
void strided_walk(const T* source, T* result, int m, const int32_t* rdims, const int64_t* strides,
                  WorkPoll& poll) {
    // An extent of 0 has to end here, since both walks copy before they test the outer counts:
    // with rdims {0, 3} the odometer would still copy a run of 3.
    int64_t total = 1;
    for (int k = 0; k < m; ++k)
        total *= rdims[k] > 0 ? rdims[k] : 0;
    if (total == 0) return;
    const int a = 1;
    int b = -1;
    // b becomes the result dimension along which the source is contiguous. Extents of 1 are passed
    // over, as their stride is never stepped.
    for (int k = 0; k < m; ++k)
        if (strides[k] == 1 && rdims[k] > 1) b = k;
    if (b < 0 || b == a || rdims[a] < 2) return odometer_walk(source, result, m, rdims, strides, poll);
    int64_t rstrides[kMaxDims];
    storage_strides(m, rdims, rstrides);
    constexpr int64_t kTile = 16;
    // For a 2 x 3 source transposed into 3 x 2, rdims is {3, 2} and strides {1, 3}, so b = 0, na =
    // 2, nb = 3, sa = 3 and rb = 2: source element i + 3j lands at result element 2i + j.
    const int64_t na = rdims[a], nb = rdims[b], sa = strides[a], rb = rstrides[b];
    int32_t count[kMaxDims] = {};
    int64_t from = 0, to = 0;
    for (;;) {
        for (int64_t ib = 0; ib < nb; ib += kTile) {
            const int64_t eb = ib + kTile < nb ? ib + kTile : nb;
            for (int64_t ia = 0; ia < na; ia += kTile) {
                const int64_t ea = ia + kTile < na ? ia + kTile : na;
                for (int64_t i = ib; i < eb; ++i) {
                    const T* in = source + from + i;
                    T* out = result + to + i * rb;
                    for (int64_t j = ia; j < ea; ++j)
                        out[j] = in[j * sa];
                }
            }
            // Work is counted once per band of at most 16 x na elements; a break leaves the later
            // bands unwritten.
            if (poll.add((eb - ib) * na)) return;
        }
        // Next position of the other dimensions.
        int d = 0;
        // Source and result offsets advance and rewind together here, because the result is not
        // filled in storage order as in odometer_walk. Dimensions a and b are skipped since the
        // tiles covered them.
        for (; d < m; ++d) {
            if (d == a || d == b) continue;
            if (++count[d] < rdims[d]) {
                from += strides[d];
                to += rstrides[d];
                break;
            }
            from -= strides[d] * (rdims[d] - 1);
            to -= rstrides[d] * (rdims[d] - 1);
            count[d] = 0;
        }
        if (d == m) return;
    }
}

}  // namespace

// The view's family picks the push, and its complex flag decides whether an imaginary plane is
// requested. The depth matters only for the integer family and is counted before the new array is
// pushed.
int push_like(EngineContext* ctx, const ArrayView& like, int depth, int ndims, const int32_t* dims,
              void** out) {
    switch (like.family) {
        case ArrayFamily::plain_double:
        case ArrayFamily::nd_double: {
            double *re = nullptr, *im = nullptr;
            const int e = push_nd_double(ctx, ndims, dims, &re, like.complex ? &im : nullptr);
            *out = re;
            return e;
        }
        case ArrayFamily::single: {
            float *re = nullptr, *im = nullptr;
            const int e = push_nd_single(ctx, ndims, dims, &re, like.complex ? &im : nullptr);
            *out = re;
            return e;
        }
        case ArrayFamily::integer: {
            // Character and logical arrays share the integer family, so only the descriptor's tag
            // tells them from plain integer arrays.
            const int32_t tag = operand_descriptor(ctx, depth).extra;
            if (tag == tag_word(BinaryTag::char_array)) {
                uint16_t* data = nullptr;
                const int e = push_char_array(ctx, ndims, dims, &data);
                *out = data;
                return e;
            }
            if (tag == tag_word(BinaryTag::logical_array)) {
                uint8_t* data = nullptr;
                const int e = push_logical_array(ctx, ndims, dims, &data);
                *out = data;
                return e;
            }
            return push_int_array(ctx, ndims, dims, like.element_size, like.is_unsigned, out);
        }
        case ArrayFamily::none:
            break;
    }
    return err::wrongType46;
}

// Dims 2 x 3 x 4 give strides {3, 1, 6}. The output needs room for kMaxDims entries whatever ndims
// is, because all of them are cleared first.
void storage_strides(int ndims, const int32_t* dims, int64_t* strides) {
    const auto extent = [&](int k) -> int64_t { return k < ndims ? dims[k] : 1; };
    for (int k = 0; k < kMaxDims; ++k)
        strides[k] = 0;
    strides[1] = 1;
    strides[0] = extent(1);
    int64_t s = extent(0) * extent(1);
    for (int k = 2; k < ndims; ++k) {
        strides[k] = s;
        s *= dims[k];
    }
}

// Elements are moved as unsigned integers of their width, so their bits arrive unchanged whatever
// the class. The source must point at the element that belongs to result position 0, since the
// walks start there with offset 0.
bool strided_copy(const void* source, void* result, int element_size, int m, const int32_t* rdims,
                  const int64_t* strides, WorkPoll& poll) {
    switch (element_size) {
        case 1:
            strided_walk(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(result), m,
                         rdims, strides, poll);
            break;
        case 2:
            strided_walk(static_cast<const uint16_t*>(source), static_cast<uint16_t*>(result), m,
                         rdims, strides, poll);
            break;
        case 4:
            strided_walk(static_cast<const uint32_t*>(source), static_cast<uint32_t*>(result), m,
                         rdims, strides, poll);
            break;
        default:
            strided_walk(static_cast<const uint64_t*>(source), static_cast<uint64_t*>(result), m,
                         rdims, strides, poll);
            break;
    }
    return poll.broken();
}

bool is_container(EngineContext* ctx, int depth) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    // The list test has to accompany the range test, because extra holds a class tag in other
    // values, as push_like reads it.
    return is_list_value(*d) && d->extra >= 0 && d->extra <= list_kind_word(ListKind::struct_array);
}

}  // namespace mervato
