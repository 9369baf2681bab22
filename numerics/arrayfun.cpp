// arrayfun calls a user function once per element of equally sized arrays, in storage order,
// and gathers its scalar results into arrays of that size; fevalx calls a function once after
// expanding its array arguments along singleton dimensions to a common size.
#include <cstring>

#include "builtins/array_shapes.h"
#include "compiler/name_resolution.h"
#include "numerics/numerics.h"

namespace mervato {

namespace {

bool same_dims(int na, const int32_t* a, int nb, const int32_t* b) {
    if (na != nb) return false;
    for (int k = 0; k < na; ++k)
        if (a[k] != b[k]) return false;
    return true;
}

// A 1 x 1 array of the element class and kind (numeric, char or logical tag) of the view.
int push_int_scalar_like(EngineContext* ctx, const ArrayView& like, int32_t tag, void** data) {
    const int32_t one[2] = {1, 1};
    if (int e = push_int_array(ctx, 2, one, like.element_size, like.is_unsigned, data)) return e;
    value_descriptor(ctx, 0)->extra = tag;
    return err::ok;
}

int push_int32(EngineContext* ctx, int32_t n) {
    const int32_t one[2] = {1, 1};
    void* data = nullptr;
    if (int e = push_int_array(ctx, 2, one, 4, false, &data)) return e;
    std::memcpy(data, &n, 4);
    return err::ok;
}

// Pushes element i of the array at the depth as fun receives it.
int push_element(EngineContext* ctx, int depth, int32_t i) {
    const ArrayView v = view_array(ctx, depth);
    const int32_t tag = value_descriptor(ctx, depth)->extra;
    switch (v.family) {
        case ArrayFamily::plain_double:
        case ArrayFamily::nd_double: {
            const double* re = static_cast<const double*>(v.elements);
            return push_complex(ctx, re[i], v.complex ? re[v.numel + i] : 0);
        }
        case ArrayFamily::single: {
            const float* re = static_cast<const float*>(v.elements);
            const int32_t one[2] = {1, 1};
            float* out_re = nullptr;
            float* out_im = nullptr;
            if (int e = push_nd_single(ctx, 2, one, &out_re, v.complex ? &out_im : nullptr))
                return e;
            out_re[0] = re[i];
            if (v.complex) out_im[0] = re[v.numel + i];
            return err::ok;
        }
        case ArrayFamily::integer: {
            void* data = nullptr;
            if (int e = push_int_scalar_like(ctx, v, tag, &data)) return e;
            std::memcpy(data, static_cast<const uint8_t*>(v.elements) + int64_t{i} * v.element_size,
                        v.element_size);
            return err::ok;
        }
        default:
            return err::wrongType;
    }
}

// ---------------------------------------------------------------------------------------------
// arrayfun(fun, A1, ..., An): [fun, A1..An, Ok..O1, n, index] and, during a call, the elements.

int result_count(int nargout) {
    return nargout > 0 ? nargout : 0;
}

int arrayfun_call(EngineContext* ctx, int32_t n, int k, int32_t index) {
    // The outputs exist from the second call on.
    const int outputs = index > 0 ? k : 0;
    if (int e = push_int32(ctx, n)) return e;
    if (int e = push_int32(ctx, index)) return e;
    // Each array lies at the same depth when its turn comes.
    for (int32_t j = 0; j < n; ++j)
        if (int e = push_element(ctx, n + outputs + 1, index)) return e;
    return call_function_value(ctx, 2 * n + outputs + 2, n, k, true);
}

int arrayfun_start(EngineContext* ctx, int nargin, int nargout) {
    const int32_t n = nargin - 1;
    const int k = result_count(nargout);
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    if (int e = get_dims(ctx, 0, &ndims, dims, &numel)) return e;
    for (int32_t j = 1; j < n; ++j) {
        int32_t other_ndims = 0;
        int32_t other[kMaxDims];
        if (int e = get_dims(ctx, j, &other_ndims, other, nullptr)) return e;
        if (!same_dims(ndims, dims, other_ndims, other)) return err::incompSize;
    }
    if (numel == 0) {
        drop_below(ctx, 0, nargin);
        if (nargout < 0) return push_void(ctx);
        for (int r = 0; r < k; ++r)
            if (int e = push_empty(ctx)) return e;
        return err::ok;
    }
    return arrayfun_call(ctx, n, k, 0);
}

// The one element of the value at the depth, which must be an array of one element.
int scalar_result(EngineContext* ctx, int depth, ArrayView* view) {
    *view = view_array(ctx, depth);
    if (view->family == ArrayFamily::none) return err::wrongType;
    if (view->numel != 1) return err::badSize;
    return err::ok;
}

// Creates the result array of the first result's class, the arrays' size, with the top value
// as element 0; double and single arrays are made complex, to be made real at the end.
int create_output(EngineContext* ctx, int32_t array_depth) {
    ArrayView r;
    if (int e = scalar_result(ctx, 0, &r)) return e;
    const int32_t tag = value_descriptor(ctx, 0)->extra;
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    if (int e = get_dims(ctx, array_depth, &ndims, dims, &numel)) return e;
    switch (r.family) {
        case ArrayFamily::plain_double:
        case ArrayFamily::nd_double: {
            double *re = nullptr, *im = nullptr;
            if (int e = push_nd_double(ctx, ndims, dims, &re, &im)) return e;
            std::memset(im, 0, sizeof(double) * numel);
            break;
        }
        case ArrayFamily::single: {
            float *re = nullptr, *im = nullptr;
            if (int e = push_nd_single(ctx, ndims, dims, &re, &im)) return e;
            std::memset(im, 0, sizeof(float) * numel);
            break;
        }
        default: {
            void* data = nullptr;
            if (int e = push_int_array(ctx, ndims, dims, r.element_size, r.is_unsigned, &data))
                return e;
            value_descriptor(ctx, 0)->extra = tag;
        }
    }
    return err::ok;
}

// Stores the one element of the result at result_depth into the output at output_depth.
int store_result(EngineContext* ctx, int result_depth, int output_depth, int32_t index) {
    ArrayView r;
    if (int e = scalar_result(ctx, result_depth, &r)) return e;
    const ArrayView o = view_array(ctx, output_depth);
    if (o.family != ArrayFamily::integer) {
        const bool double_out = o.family != ArrayFamily::single;
        const bool double_in = r.family == ArrayFamily::plain_double || r.family == ArrayFamily::nd_double;
        if (double_out != double_in || (!double_in && r.family != ArrayFamily::single))
            return err::wrongType;
        if (double_out) {
            const double* in = static_cast<const double*>(r.elements);
            double* out = static_cast<double*>(o.elements);
            out[index] = in[0];
            out[o.numel + index] = r.complex ? in[1] : 0;
        } else {
            const float* in = static_cast<const float*>(r.elements);
            float* out = static_cast<float*>(o.elements);
            out[index] = in[0];
            out[o.numel + index] = r.complex ? in[1] : 0;
        }
        return err::ok;
    }
    if (r.family != ArrayFamily::integer || r.element_size != o.element_size ||
        r.is_unsigned != o.is_unsigned)
        return err::wrongType;
    std::memcpy(static_cast<uint8_t*>(o.elements) + int64_t{index} * o.element_size, r.elements,
                o.element_size);
    return err::ok;
}

// Drops the imaginary plane of the top value when all its imaginary parts are zero.
int make_real_when_possible(EngineContext* ctx) {
    const ArrayView v = view_array(ctx, 0);
    if (!v.complex) return err::ok;
    if (v.family == ArrayFamily::single) {
        const float* im = static_cast<const float*>(v.elements) + v.numel;
        for (int32_t i = 0; i < v.numel; ++i)
            if (im[i] != 0) return err::ok;
    } else {
        const double* im = static_cast<const double*>(v.elements) + v.numel;
        for (int32_t i = 0; i < v.numel; ++i)
            if (im[i] != 0) return err::ok;
    }
    return discard_imag(ctx);
}

int arrayfun_resume(EngineContext* ctx, int k, int nargout) {
    int32_t index = 0, n = 0;
    if (int e = get_int_scalar(ctx, k, false, &index)) return e;
    if (int e = get_int_scalar(ctx, k + 1, false, &n)) return e;
    drop_below(ctx, k, 2);
    if (index == 0) {
        // The first results fix the outputs' classes: each becomes its output, which sinks
        // beneath the remaining results.
        for (int j = 0; j < k; ++j) {
            const int remaining = k - j;
            if (int e = create_output(ctx, remaining + j)) return e;
            if (int e = store_result(ctx, 1, 0, 0)) return e;
            drop_below(ctx, 1, 1);
            roll_values(ctx, remaining, remaining - 1);
        }
        reverse_top(ctx, k);
    } else {
        for (int j = 0; j < k; ++j)
            if (int e = store_result(ctx, j, k + j, index)) return e;
        drop_below(ctx, 0, k);
    }
    int32_t numel = 0;
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    if (int e = get_dims(ctx, k, &ndims, dims, &numel)) return e;
    if (++index < numel) return arrayfun_call(ctx, n, k, index);
    drop_below(ctx, k, n + 1);
    for (int j = 0; j < k; ++j) {
        roll_values(ctx, k, 1);
        if (int e = make_real_when_possible(ctx)) return e;
    }
    return nargout < 0 ? push_void(ctx) : err::ok;
}

// ---------------------------------------------------------------------------------------------
// fevalx(fun, A1, ..., An)

bool is_function_value(EngineContext* ctx, int depth) {
    const ValueDescriptor& d = *value_descriptor(ctx, depth);
    return is_binary(d, BinaryTag::inline_function) ||
           is_binary(d, BinaryTag::function_reference) || is_string(ctx, depth);
}

// Writes count copies of one element of the given size.
void fill(uint8_t* to, const uint8_t* from, int element, int32_t count) {
    switch (element) {
        case 8: {
            uint64_t x;
            std::memcpy(&x, from, 8);
            for (int32_t j = 0; j < count; ++j)
                std::memcpy(to + 8 * int64_t{j}, &x, 8);
            return;
        }
        case 4: {
            uint32_t x;
            std::memcpy(&x, from, 4);
            for (int32_t j = 0; j < count; ++j)
                std::memcpy(to + 4 * int64_t{j}, &x, 4);
            return;
        }
        default:
            for (int32_t j = 0; j < count; ++j)
                std::memcpy(to + int64_t{j} * element, from, element);
    }
}

// The axis that varies at the given rank of storage order.
int storage_axis(int step) {
    return step == 0 ? 1 : step == 1 ? 0 : step;
}

// Pushes the array at the depth expanded to the common dimensions.
int push_expanded(EngineContext* ctx, int depth, int ndims, const int32_t* dims) {
    const ArrayView v = view_array(ctx, depth);
    const int32_t tag = value_descriptor(ctx, depth)->extra;
    int element = 0;
    int planes = 1;
    void* out = nullptr;
    switch (v.family) {
        case ArrayFamily::plain_double:
        case ArrayFamily::nd_double: {
            double *re = nullptr, *im = nullptr;
            if (int e = push_nd_double(ctx, ndims, dims, &re, v.complex ? &im : nullptr)) return e;
            element = 8;
            planes = v.complex ? 2 : 1;
            out = re;
            break;
        }
        case ArrayFamily::integer:
            if (int e = push_int_array(ctx, ndims, dims, v.element_size, v.is_unsigned, &out))
                return e;
            value_descriptor(ctx, 0)->extra = tag;
            element = v.element_size;
            break;
        default:
            return err::wrongType;
    }
    // The source was read before the push; the data beneath the top do not move.
    const int source_ndims = v.ndims;
    const int32_t* source_dims = v.dims();
    int64_t total = 1;
    for (int k = 0; k < ndims; ++k)
        total *= dims[k];
    // Walk the result in storage order (axis 1 fastest, then 0, then 2, 3, ...), a run along
    // axis 1 at a time, reading the source at position 0 along its singleton axes.
    int32_t position[kMaxDims] = {};
    int64_t source_stride[kMaxDims] = {};
    int64_t stride = 1;
    for (int step = 0; step < ndims; ++step) {
        const int axis = storage_axis(step);
        const int32_t extent_here = extent(source_ndims, source_dims, axis);
        source_stride[axis] = extent_here == 1 ? 0 : stride;
        stride *= extent_here;
    }
    const int32_t run = dims[1];
    const bool repeat = source_stride[1] == 0;
    const uint8_t* in = static_cast<const uint8_t*>(v.elements);
    uint8_t* o = static_cast<uint8_t*>(out);
    for (int64_t i = 0; i < total; i += run) {
        int64_t source = 0;
        for (int k = 0; k < ndims; ++k)
            if (k != 1) source += source_stride[k] * position[k];
        for (int p = 0; p < planes; ++p) {
            const uint8_t* from = in + (p * int64_t{v.numel} + source) * element;
            uint8_t* to = o + (p * total + i) * element;
            if (!repeat) {
                std::memcpy(to, from, static_cast<size_t>(run) * element);
                continue;
            }
            fill(to, from, element, run);
        }
        for (int step = 1; step < ndims; ++step) {
            const int axis = storage_axis(step);
            if (++position[axis] < dims[axis]) break;
            position[axis] = 0;
        }
    }
    return err::ok;
}

int fevalx_start(EngineContext* ctx, int nargin, int nargout) {
    const int n = nargin - 1;
    if (!is_function_value(ctx, n)) return err::wrongType46;
    int common_ndims = 2;
    int32_t common[kMaxDims] = {1, 1};
    for (int k = 2; k < kMaxDims; ++k)
        common[k] = 1;
    int32_t arg_ndims[kMaxDims + 1];
    int32_t arg_dims[kMaxDims + 1][kMaxDims];
    for (int j = 0; j < n; ++j) {
        const int depth = n - 1 - j;
        const ArrayView v = view_array(ctx, depth);
        int32_t nd = 2;
        int32_t* dims = arg_dims[j];
        dims[0] = dims[1] = 1;
        if (v.family != ArrayFamily::none) {
            if (v.ndims > kMaxDims) return err::outOfRangeArg;
            nd = v.ndims;
            std::memcpy(dims, v.dims(), sizeof(int32_t) * nd);
        } else {
            // Lists, cells and structures: their dimensions when they have any.
            int32_t wide[64];
            int32_t wide_ndims = 0;
            if (get_dims(ctx, depth, &wide_ndims, wide, nullptr) == err::ok) {
                if (wide_ndims > kMaxDims) return err::outOfRangeArg;
                nd = wide_ndims < 2 ? 2 : wide_ndims;
                std::memcpy(dims, wide, sizeof(int32_t) * nd);
            }
        }
        arg_ndims[j] = nd;
        if (nd > common_ndims) common_ndims = nd;
        for (int k = 0; k < nd; ++k) {
            if (dims[k] == 1) continue;
            if (common[k] == 1)
                common[k] = dims[k];
            else if (common[k] != dims[k])
                return err::incompSize;
        }
    }
    // The call's arguments go on top, each expanded or copied, above the argument count, so
    // that no large value moves before the call; fun, the original arguments and the count are
    // removed beneath the results.
    if (int e = push_int32(ctx, n)) return e;
    for (int j = 0; j < n; ++j) {
        bool differs = false;
        for (int k = 0; k < common_ndims; ++k)
            differs = differs || extent(arg_ndims[j], arg_dims[j], k) != common[k];
        // Argument j lies beneath the count and the j values pushed before it.
        const int depth = n;
        const int e = differs ? push_expanded(ctx, depth, common_ndims, common)
                              : copy_values(ctx, depth, 1);
        if (e) return e;
    }
    return call_function_value(ctx, 2 * n + 1, n, nargout, true);
}

}  // namespace

int arrayfun_builtin(EngineContext* ctx, int nargin, int nargout, void*) {
    if (nargin >= 0) return arrayfun_start(ctx, nargin, nargout);
    return arrayfun_resume(ctx, -1 - nargin, nargout);
}

int fevalx_builtin(EngineContext* ctx, int nargin, int nargout, void*) {
    if (nargin >= 0) return fevalx_start(ctx, nargin, nargout);
    const int results = -1 - nargin;
    int32_t n = 0;
    if (int e = get_int_scalar(ctx, results, false, &n)) return e;
    drop_below(ctx, results, n + 2);
    return err::ok;
}

}  // namespace mervato
