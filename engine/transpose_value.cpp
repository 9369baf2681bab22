// transpose_value: the top value transposed in place when it is 2-D. A vector only changes its
// shape words; any other matrix is copied transposed into a new value pushed above it, which
// then replaces it, so a failure for lack of room leaves the value as it was.
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

// Copies a rows x cols plane (row by row) to the cols x rows plane of its transpose; a break,
// asked between rows, stops it.
template <typename Element>
void transpose_plane(const void* source, void* target, int32_t rows, int32_t cols,
                     WorkPoll& poll) {
    const auto* from = static_cast<const Element*>(source);
    auto* to = static_cast<Element*>(target);
    for (int32_t i = 0; i < rows && !poll.add(cols); ++i)
        for (int32_t j = 0; j < cols; ++j)
            to[int64_t{j} * rows + i] = from[int64_t{i} * cols + j];
}

// The transposed planes of the value beneath the top into the top value, which a break
// removes again: err::halted.
int transpose_planes(EngineContext* ctx, const uint8_t* source, uint8_t* target, int32_t rows,
                     int32_t cols, int32_t element_size, int planes) {
    const size_t plane_bytes = static_cast<size_t>(rows) * cols * element_size;
    WorkPoll poll(ctx);
    for (int p = 0; p < planes; ++p, source += plane_bytes, target += plane_bytes) {
        switch (element_size) {
            case 1:
                transpose_plane<uint8_t>(source, target, rows, cols, poll);
                break;
            case 2:
                transpose_plane<uint16_t>(source, target, rows, cols, poll);
                break;
            case 4:
                transpose_plane<uint32_t>(source, target, rows, cols, poll);
                break;
            default:
                transpose_plane<uint64_t>(source, target, rows, cols, poll);
                break;
        }
    }
    if (poll.broken()) {
        drop_below(ctx, 0, 1);
        return err::halted;
    }
    return drop_below_polled(ctx, 1, 1);
}

int transpose_matrix(EngineContext* ctx, ValueDescriptor* d) {
    const int32_t rows = matrix_rows(*d);
    const int32_t cols = matrix_cols(*d);
    // A vector (and the empty matrix) keeps its data; only the column count changes.
    if (rows <= 1 || cols <= 1) {
        d->extra = rows;
        return err::ok;
    }
    const bool complex = is_complex(*d);
    if (int e = push_zeros(ctx, cols, rows, complex)) return e;
    return transpose_planes(ctx, reinterpret_cast<const uint8_t*>(value_data(ctx, 1)),
                            reinterpret_cast<uint8_t*>(value_data(ctx, 0)), rows, cols, 8,
                            complex ? 2 : 1);
}

int transpose_array(EngineContext* ctx, const ValueDescriptor* d, ArrayHeader* h) {
    if (h->ndims != 2) return err::nonMatrix;
    int32_t* dims = array_dims(h);
    const int32_t rows = dims[0];
    const int32_t cols = dims[1];
    if (rows < 2 || cols <= 1) {
        dims[0] = cols;
        dims[1] = rows;
        return err::ok;
    }
    const ArrayClass array_class = h->array_class;
    void* data = nullptr;
    if (int e = push_binary(ctx, d->extra, 8 * d->size, &data)) return e;
    const auto* source = reinterpret_cast<const ArrayHeader*>(value_data(ctx, 1));
    auto* target = static_cast<ArrayHeader*>(data);
    target->array_class = array_class;
    target->ndims = 2;
    array_dims(target)[0] = cols;
    array_dims(target)[1] = rows;
    return transpose_planes(ctx, array_elements(source), array_elements(target), rows, cols,
                            class_element_size(array_class),
                            is_complex_class(array_class) ? 2 : 1);
}

}  // namespace

int transpose_value(EngineContext* ctx) {
    ValueDescriptor* d = value_descriptor(ctx, 0);
    if (is_plain_double(*d)) return transpose_matrix(ctx, d);
    ArrayHeader* h = value_array_header(ctx, 0);
    if (is_nd_double_array(*d, h)) return err::nonMatrix;
    if (is_int_array(h) || is_single_array(*d, h)) return transpose_array(ctx, d, h);
    return err::wrongType;
}

}  // namespace mervato
