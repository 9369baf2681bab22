// reshape and squeeze (new dimensions, elements unmoved), permute and ipermute (dimensions
// reordered, elements moved by a strided walk), and the conversions between subscripts and
// linear indices, sub2ind and ind2sub.
#include <cmath>
#include <cstring>

#include "builtins/array_shapes.h"
#include "builtins/builtins.h"

namespace mervato {

namespace {

// A size or subscript truncated toward zero, clamped into the int32 range; NaN gives -1 so that
// it never passes a size check.
int32_t truncated(double x) {
    if (std::isnan(x)) return -1;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Reads the size arguments of reshape (the top nargin - 1 values) into dims; free receives the
// position of the [] placeholder or -1.
int read_reshape_sizes(EngineContext* ctx, int nargin, int* ndims, int32_t* dims, int* free) {
    *free = -1;
    if (nargin == 2) {
        int32_t rows = 0, cols = 0;
        double* re = nullptr;
        if (int e = get_matrix(ctx, 0, &rows, &cols, &re, nullptr)) return e;
        const int64_t n = static_cast<int64_t>(rows) * cols;
        if (n > kMaxDims) return err::outOfRangeArg;
        *ndims = static_cast<int>(n);
        for (int k = 0; k < *ndims; ++k)
            dims[k] = truncated(re[k]);
        return err::ok;
    }
    const int count = nargin - 1;
    if (count > kMaxDims) return err::outOfRangeArg;
    *ndims = count;
    for (int k = 0; k < count; ++k) {
        const int depth = count - 1 - k;
        int32_t n = 0;
        const int e = get_int_scalar(ctx, depth, false, &n);
        if (e == 0) {
            dims[k] = n;
            continue;
        }
        const ValueDescriptor* d = value_descriptor(ctx, depth);
        if (is_plain_double(*d) && d->size == 0) {
            if (*free >= 0) return err::badSize;  // one free dimension at most
            *free = k;
            dims[k] = 1;
            continue;
        }
        return e;
    }
    return err::ok;
}

int squeeze(EngineContext* ctx) {
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    if (get_dims(ctx, 0, &ndims, dims, nullptr)) return err::wrongType46;
    if (ndims < 2) return err::ok;
    int32_t kept[kMaxDims] = {1, 1};
    int n = 0;
    for (int k = 0; k < ndims; ++k)
        if (dims[k] != 1) kept[n++] = dims[k];
    return reshape_value(ctx, n < 2 ? 2 : n, kept);
}

// The inverse-or-direct permutation p of the order vector at the top, 0-based: result
// dimension k is dimension p[k] of the source.
int read_order(EngineContext* ctx, int flag, int* n, int* p) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    if (get_matrix(ctx, 0, &rows, &cols, &re, nullptr)) return err::wrongType46;
    const int64_t count = static_cast<int64_t>(rows) * cols;
    if (count > kMaxDims) return err::outOfRangeArg;
    *n = static_cast<int>(count);
    bool seen[kMaxDims] = {};
    for (int k = 0; k < *n; ++k) {
        const int32_t v = truncated(re[k]);
        if (v < 1 || v > *n || seen[v - 1]) return err::nonPermutation;
        seen[v - 1] = true;
        if (flag == 0) {
            p[k] = v - 1;
        } else {
            p[v - 1] = k;
        }
    }
    return err::ok;
}

// Permutes the array at depth 1 by the order on top; the result replaces both.
int permute_array(EngineContext* ctx, int flag) {
    const ArrayView x = view_array(ctx, 1);
    if (x.family == ArrayFamily::none) return err::wrongType46;
    int n = 0;
    int p[kMaxDims];
    if (int e = read_order(ctx, flag, &n, p)) return e;
    const int m = n > x.ndims ? n : x.ndims;
    for (int k = n; k < m; ++k)
        p[k] = k;
    int32_t xdims[kMaxDims];
    std::memcpy(xdims, x.dims(), sizeof(int32_t) * static_cast<size_t>(x.ndims));
    int64_t xstrides[kMaxDims];
    storage_strides(x.ndims, xdims, xstrides);
    int32_t rdims[kMaxDims];
    int64_t strides[kMaxDims];
    for (int k = 0; k < m; ++k) {
        rdims[k] = p[k] < x.ndims ? xdims[p[k]] : 1;
        strides[k] = xstrides[p[k]];
    }
    void* out = nullptr;
    if (int e = push_like(ctx, x, 1, m, rdims, &out)) return e;
    const int planes = x.complex ? 2 : 1;
    const size_t plane_bytes = static_cast<size_t>(x.numel) * static_cast<size_t>(x.element_size);
    // A break stops the copy; the incomplete result goes.
    WorkPoll poll(ctx);
    for (int plane = 0; plane < planes; ++plane) {
        if (strided_copy(static_cast<const uint8_t*>(x.elements) + plane * plane_bytes,
                         static_cast<uint8_t*>(out) + plane * plane_bytes, x.element_size,
                         m < 2 ? 2 : m, rdims, strides, poll)) {
            drop_below(ctx, 0, 1);
            return err::halted;
        }
    }
    return drop_below_polled(ctx, 1, 2);
}

}  // namespace

int reshape(EngineContext* ctx, int nargin) {
    if (nargin < 0) return squeeze(ctx);
    const int x_depth = nargin - 1;
    int32_t xdims[kMaxDims];
    int32_t numel = 0;
    if (is_object(ctx, x_depth) || get_dims(ctx, x_depth, nullptr, xdims, &numel))
        return err::wrongType46;
    if (nargin == 1) return reshape_value(ctx, 0, nullptr);
    int ndims = 0, free = -1;
    int32_t dims[kMaxDims];
    if (int e = read_reshape_sizes(ctx, nargin, &ndims, dims, &free)) return e;
    for (int k = 0; k < ndims; ++k)
        if (dims[k] < 0) return err::badSize;
    if (free >= 0) {
        const int64_t others = element_product(ndims, dims);
        dims[free] = others == 0 ? 0 : static_cast<int32_t>(numel / others);
    }
    // Counted in 64 bits, so that a product that wraps in 32 cannot pass.
    int64_t product = 1;
    for (int k = 0; k < ndims && product <= kMaxElements; ++k)
        product *= dims[k];
    if (product != numel) return err::badSize;
    while (ndims > 2 && dims[ndims - 1] == 1)
        --ndims;
    drop_below(ctx, 0, nargin - 1);
    if (numel == 0) {
        const int32_t empty[2] = {0, 0};
        return reshape_value(ctx, 2, empty);
    }
    return reshape_value(ctx, ndims, dims);
}

int permute(EngineContext* ctx, int flag) {
    int32_t numel = 0;
    if (is_object(ctx, 1) || get_dims(ctx, 1, nullptr, nullptr, &numel)) return err::wrongType46;
    if (numel == 0) {
        // The empty argument is the result: a variable lent to permute becomes its copy.
        if (int e = materialize_borrowed(ctx, 2)) return e;
        drop_below(ctx, 0, 1);
        return err::ok;
    }
    if (!is_container(ctx, 1)) return permute_array(ctx, flag);
    // A container: its element-offset table is permuted and the container rebuilt from it.
    if (int e = list_element_offsets(ctx, 1, false)) return e;
    roll_values(ctx, 2, 1);
    if (int e = permute_array(ctx, flag)) {
        drop_below(ctx, 1, 1);
        return e;
    }
    if (int e = build_list_value(ctx, 1, 0, 0)) {
        drop_below(ctx, 1, 1);  // keep x and the order? the order is gone; report the error
        return e;
    }
    drop_below(ctx, 1, 2);
    return err::ok;
}

int sub2ind(EngineContext* ctx, int nargin) {
    for (int k = 0; k < nargin; ++k)
        if (is_object(ctx, k)) return err::wrongType46;
    if (nargin == 2) {
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    if (nargin < 2) return err::tooFewArgin;
    if (nargin > kMaxDims + 1) return err::tooManyArgin;
    const int nsubs = nargin - 1;
    int32_t rows = 0, cols = 0;
    double* size = nullptr;
    if (get_matrix(ctx, nsubs, &rows, &cols, &size, nullptr)) return err::wrongType46;
    const int64_t k = static_cast<int64_t>(rows) * cols;
    if (k > nsubs) return err::tooFewArgin;
    int32_t dims[kMaxDims] = {};
    const int ndims = k == 1 ? 2 : static_cast<int>(k);
    for (int j = 0; j < ndims; ++j)
        dims[j] = truncated(size[k == 1 ? 0 : j]);
    // The subscripts read together: a scalar one applies to every element of the others.
    int32_t rdims_count = 2, count = 1;
    int32_t rdims[kMaxDims] = {1, 1};
    int32_t non_scalar[kMaxDims + 1];
    double* re[kMaxDims + 1];
    if (int e = get_numeric_args(ctx, nsubs, &rdims_count, rdims, &count, re, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, non_scalar)) {
        return e == err::wrongType ? err::wrongType46 : e;
    }
    double* out = nullptr;
    if (int e = push_nd_double(ctx, rdims_count, rdims, &out, nullptr)) return e;
    for (int32_t i = 0; i < count; ++i) {
        int32_t subs[kMaxDims];
        for (int j = 0; j < nsubs; ++j) {
            // Depth j holds the last subscript first.
            const double* s = re[j];
            subs[nsubs - 1 - j] = truncated(s[non_scalar[j] ? i : 0]) - 1;
        }
        out[i] = static_cast<double>(subscripts_to_index(ndims, dims, nsubs, subs) + 1);
    }
    drop_below(ctx, 1, nargin);
    return err::ok;
}

int ind2sub(EngineContext* ctx, int nargout) {
    if (is_object(ctx, 0) || is_object(ctx, 1)) return err::wrongType46;
    const int results = nargout < 1 ? 1 : nargout;
    int32_t rows = 0, cols = 0;
    double* size = nullptr;
    if (get_matrix(ctx, 1, &rows, &cols, &size, nullptr)) return err::wrongType46;
    const int64_t k = static_cast<int64_t>(rows) * cols;
    if (results < k) return err::tooFewArgout;
    if (results > kMaxDims) return err::tooManyArgout;
    if (k == 1 && results == 1) {
        // One size and one result: the index itself (the mirror of sub2ind with one subscript).
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    int32_t dims[kMaxDims] = {};
    const int ndims = k == 1 ? 2 : static_cast<int>(k);
    for (int j = 0; j < ndims; ++j)
        dims[j] = truncated(size[k == 1 ? 0 : j]);
    int32_t indims = 0, numel = 0;
    int32_t idims[kMaxDims];
    double* index = nullptr;
    if (get_double_array(ctx, 0, &indims, idims, &numel, &index, nullptr)) return err::wrongType46;
    for (int q = results - 1; q >= 0; --q) {
        double* out = nullptr;
        if (int e = push_nd_double(ctx, indims, idims, &out, nullptr)) {
            drop_below(ctx, 0, results - 1 - q);
            return e;
        }
        for (int32_t i = 0; i < numel; ++i) {
            int32_t subs[kMaxDims] = {};
            index_to_subscripts(ndims, dims, static_cast<int64_t>(truncated(index[i])) - 1, subs);
            out[i] = q < ndims ? subs[q] + 1 : 1;
        }
    }
    drop_below(ctx, results, 2);
    return err::ok;
}

}  // namespace mervato
