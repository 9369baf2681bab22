// Size queries (ndims, size, length, numel) and the joining of lists (join, the prepend-to-list
// instruction and the unwrapping of a cell array into a plain list).
#include <algorithm>

#include "builtins/array_shapes.h"
#include "builtins/builtins.h"

namespace mervato {

namespace {

// Dimensions of any value that has them; 46 for one that has none.
int read_dims(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims, int32_t* numel) {
    const ValueDescriptor d = operand_descriptor(ctx, depth);
    if (is_list_value(d) &&
        (is_object(ctx, depth) || d.extra == list_kind_word(ListKind::value_sequence)))
        return err::wrongType46;
    return get_dims(ctx, depth, ndims, dims, numel) ? err::wrongType46 : err::ok;
}

// Result j (0-based) of size with several results: the j-th dimension, or beyond the last one
// 1 when the value has elements and 0 when it has none.
double size_result(int32_t ndims, const int32_t* dims, int32_t numel, int j) {
    if (j < ndims || (j < 2 && ndims < 2)) return dims[j];
    return numel > 0 ? 1 : 0;
}

}  // namespace

int ndims(EngineContext* ctx) {
    int32_t n = 0;
    int32_t dims[kMaxDims];
    if (int e = read_dims(ctx, 0, &n, dims, nullptr)) return e;
    if (int e = push_real(ctx, n)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

int size(EngineContext* ctx, int nargin, int nargout) {
    const int results = nargout < 1 ? 1 : nargout;
    const int x_depth = nargin - 1;
    int32_t n = 0, numel = 0;
    int32_t dims[kMaxDims];
    if (nargin == 2) {
        if (results > 1) return err::tooManyArgout;
        if (int e = read_dims(ctx, 1, &n, dims, &numel)) return e;
        int32_t dim = 0;
        if (int e = get_int_scalar(ctx, 0, false, &dim)) return e;
        if (dim < 1) return err::badDim;
        double answer = numel > 0 ? 1 : 0;
        if (n < 2) {
            if (dim == 2) answer = numel;
        } else if (dim <= n) {
            answer = dims[dim - 1];
        }
        if (int e = push_real(ctx, answer)) return e;
        drop_below(ctx, 1, 2);
        return err::ok;
    }
    if (int e = read_dims(ctx, x_depth, &n, dims, &numel)) return e;
    if (n < 2) {
        // A list or structure: get_dims wrote (1, count) or (0, 0).
        n = 1;
    }
    if (results == 1) {
        const int32_t count = std::max<int32_t>(n, 2);
        double* re = nullptr;
        if (int e = push_matrix(ctx, 1, count, &re, nullptr)) return e;
        for (int32_t j = 0; j < count; ++j)
            re[j] = dims[j];
        drop_below(ctx, 1, nargin);
        return err::ok;
    }
    if (results > kMaxDims + 1) return err::tooManyArgout;
    for (int j = results - 1; j >= 0; --j) {
        if (int e = push_real(ctx, size_result(n, dims, numel, j))) {
            drop_below(ctx, 0, results - 1 - j);
            return e;
        }
    }
    drop_below(ctx, results, nargin);
    return err::ok;
}

int length(EngineContext* ctx, int flag) {
    int32_t n = 0, numel = 0;
    int32_t dims[kMaxDims];
    if (int e = read_dims(ctx, 0, &n, dims, &numel)) return e;
    double answer = numel;
    if (flag == 0) {
        const int32_t count = std::max<int32_t>(n, 2);
        answer = *std::max_element(dims, dims + count);
    }
    if (int e = push_real(ctx, answer)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

int unwrap_top_list(EngineContext* ctx) {
    return set_cell_dims(ctx, 0, nullptr);
}

int join(EngineContext* ctx, int nargin) {
    for (int k = 0; k < nargin; ++k) {
        const ValueDescriptor* d = value_descriptor(ctx, k);
        if (!is_list_value(*d) || !is_list(ctx, k)) return err::wrongType46;
    }
    if (nargin == 0) return make_list(ctx, 0, false, nullptr, 0);
    // Cell arrays lose their dimension element; every argument is then a plain list whose data
    // follow the previous one's, so one descriptor over all of them is the joined list.
    for (int k = 0; k < nargin; ++k) {
        if (value_descriptor(ctx, k)->extra != list_kind_word(ListKind::cell_array)) continue;
        roll_values(ctx, k + 1, 1);
        const int e = unwrap_top_list(ctx);
        roll_values(ctx, k + 1, k);
        if (e) return e;
    }
    int32_t units = 0;
    for (int k = 0; k < nargin; ++k)
        units += value_descriptor(ctx, k)->size;
    ctx->descriptor_top -= kDescriptorWords * (nargin - 1);
    ValueDescriptor* d = value_descriptor(ctx, 0);
    d->size = units;
    d->extra = list_kind_word(ListKind::list);
    return err::ok;
}

int append_values_to_list(EngineContext* ctx, int count) {
    if (count < 1) return err::badArg;
    if (!is_list_value(*value_descriptor(ctx, 0)) || !is_list(ctx, 0)) return err::wrongType46;
    // The values beneath the list become a list of their own, then the two are joined.
    roll_values(ctx, count, count - 1);
    if (int e = make_list(ctx, count - 1, false, nullptr, 0)) {
        roll_values(ctx, count, 1);
        return e;
    }
    roll_values(ctx, 2, 1);
    return join(ctx, 2);
}

}  // namespace mervato
