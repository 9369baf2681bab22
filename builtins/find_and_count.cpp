// find, nnz and isempty. An element is nonzero when it is NaN or differs from 0 (either part of
// a complex element), an integer, char or logical element when any of its bytes is set.
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"

namespace mervato {

namespace {

// Calls f with the nonzero test of element k of the array.
template <typename F>
void with_nonzero_test(const ArrayView& x, F&& f) {
    // The element type is settled once, and f gets a test made for it, so the loops of find and
    // nnz do not switch on every element. The test holds raw pointers into the array, which must
    // stay in place while f runs.
    const void* data = x.elements;
    const int64_t n = x.numel;
    switch (x.family) {
        case ArrayFamily::plain_double:
        case ArrayFamily::nd_double: {
            const auto* re = static_cast<const double*>(data);
            if (x.complex) {
                // The imaginary parts form a second plane right after the n real parts.
                const double* im = re + n;
                f([=](int64_t k) {
                    return std::isnan(re[k]) || re[k] != 0 || std::isnan(im[k]) || im[k] != 0;
                });
            } else {
                f([=](int64_t k) { return std::isnan(re[k]) || re[k] != 0; });
            }
            break;
        }
        case ArrayFamily::single: {
            const auto* re = static_cast<const float*>(data);
            if (x.complex) {
                const float* im = re + n;
                f([=](int64_t k) {
                    return std::isnan(re[k]) || re[k] != 0 || std::isnan(im[k]) || im[k] != 0;
                });
            } else {
                f([=](int64_t k) { return std::isnan(re[k]) || re[k] != 0; });
            }
            break;
        }
        default:
            // Whether an element is zero does not depend on its sign, so the element size alone
            // picks the type, for char and logical arrays too.
            with_int_type(x.element_size, true, [&](auto type) {
                using T = typename decltype(type)::type;
                const T* p = static_cast<const T*>(data);
                f([=](int64_t k) { return p[k] != 0; });
            });
            break;
    }
}

// Pushes an output of find with k elements: the values of x's class, or a real double vector.
int push_find_output(EngineContext* ctx, const ArrayView& x, bool values, bool as_row, int32_t k,
                     void** re, void** im) {
    // A row gives row outputs and everything else columns: 3 hits in a 1 by 8 array make a 1 by 3
    // result, in an 8 by 1 array a 3 by 1.
    const int32_t dims[2] = {as_row ? 1 : k, as_row ? k : 1};
    *im = nullptr;
    // Positions are real doubles whatever the class of x; an imaginary plane is made only for the
    // values of a complex array.
    if (!values || x.family == ArrayFamily::plain_double || x.family == ArrayFamily::nd_double)
        return push_nd_double(ctx, 2, dims, reinterpret_cast<double**>(re),
                              values && x.complex ? reinterpret_cast<double**>(im) : nullptr);
    if (x.family == ArrayFamily::single)
        return push_nd_single(ctx, 2, dims, reinterpret_cast<float**>(re),
                              x.complex ? reinterpret_cast<float**>(im) : nullptr);
    return push_int_array(ctx, 2, dims, x.element_size, x.is_unsigned, re);
}

}  // namespace

int find(EngineContext* ctx, int nargin, int nargout) {
    if (check_args(ctx, nargin, nullptr)) return err::wrongType46;
    bool last = false;
    if (nargin == 3) {
        if (!is_string(ctx, 0)) return err::wrongType;
        const ArrayView dir = view_array(ctx, 0);
        // Only the first character decides, and an empty string leaves the search starting from
        // the front. The string is then dropped so that the limit is the top value.
        if (dir.numel > 0) {
            const uint16_t first = static_cast<const uint16_t*>(dir.elements)[0];
            if (first == 'l') {
                last = true;
            } else if (first != 'f') {
                return err::unknownOpt;
            }
        }
        drop_below(ctx, 0, 1);
    }
    int32_t limit = -1;
    if (nargin >= 2) {
        if (int e = pop_int_scalar(ctx, false, &limit)) return e;
    }
    const ArrayView x = view_array(ctx, 0);
    if (x.family == ArrayFamily::none) return err::wrongType46;
    // A row and a column are defined only for two dimensions; with one output an array of more
    // dimensions is still searched by linear index.
    if (x.ndims > 2 && nargout >= 2) return err::badSize;
    // A negative limit stands for no limit. A limit of 0 is kept and gives empty outputs.
    if (limit < 0) limit = x.numel;
    // Taken while x is still on top. The element size and sign in the view do not tell a char or
    // logical array from an integer one, and the values output must keep that class.
    const ValueDescriptor xd = operand_descriptor(ctx, 0);
    const bool as_row = x.ndims == 2 && x.dims()[0] == 1;
    const int32_t cols = x.ndims == 2 ? x.dims()[1] : 1;
    int32_t k = 0;
    // The first pass only counts, so that the outputs can be made in their final size. Counting
    // from the front serves 'last' too, as the number of hits up to the limit is the same from
    // either end.
    with_nonzero_test(x, [&](auto nonzero) {
        for (int64_t p = 0; p < x.numel && k < limit; ++p)
            if (nonzero(p)) ++k;
    });
    const int outputs = nargout < 1 ? 1 : (nargout > 3 ? 3 : nargout);
    void *v_re = nullptr, *v_im = nullptr, *j_out = nullptr, *i_out = nullptr, *unused = nullptr;
    if (outputs == 3) {
        int e = err::ok;
        if (is_binary(xd, BinaryTag::char_array)) {
            const int32_t dims[2] = {as_row ? 1 : k, as_row ? k : 1};
            e = push_char_array(ctx, 2, dims, reinterpret_cast<uint16_t**>(&v_re));
        } else if (is_binary(xd, BinaryTag::logical_array)) {
            const int32_t dims[2] = {as_row ? 1 : k, as_row ? k : 1};
            e = push_logical_array(ctx, 2, dims, reinterpret_cast<uint8_t**>(&v_re));
        } else {
            e = push_find_output(ctx, x, true, as_row, k, &v_re, &v_im);
        }
        if (e) return e;
    }
    if (outputs >= 2) {
        if (int e = push_find_output(ctx, x, false, as_row, k, &j_out, &unused)) {
            // What has to be undone depends on how far the pushes got: here only the values
            // output, if there is one; below, that and the column output.
            drop_below(ctx, 0, outputs - 2);
            return e;
        }
    }
    if (int e = push_find_output(ctx, x, false, as_row, k, &i_out, &unused)) {
        drop_below(ctx, 0, outputs - 1);
        return e;
    }
    if (k > 0) {
        // x is viewed again at its new depth, under the outputs, so that its pointers are taken
        // after the last push.
        const ArrayView v = view_array(ctx, outputs);
        const auto* bytes = static_cast<const uint8_t*>(v.elements);
        const size_t size = static_cast<size_t>(v.element_size);
        auto* i_data = static_cast<double*>(i_out);
        auto* j_data = static_cast<double*>(j_out);
        auto* v_bytes = static_cast<uint8_t*>(v_re);
        auto* v_im_bytes = static_cast<uint8_t*>(v_im);
        const int64_t n = v.numel;
        with_nonzero_test(v, [&](auto nonzero) {
            int32_t m = 0;
            // Stopping at k hits keeps the writes within the outputs. With 'last' the scan runs
            // backwards and the positions come out descending: for [0 5 0 7] and a limit of 2 they
            // are 4, then 2.
            for (int64_t step = 0; step < n && m < k; ++step) {
                const int64_t p = last ? n - 1 - step : step;
                if (!nonzero(p)) continue;
                if (outputs == 3) {
                    // Values are moved as raw bytes of the element size, so one loop serves every
                    // class.
                    std::memcpy(v_bytes + size * m, bytes + size * p, size);
                    if (v_im_bytes)
                        std::memcpy(v_im_bytes + size * m, bytes + size * (n + p), size);
                }
                if (outputs == 1) {
                    i_data[m] = static_cast<double>(p + 1);
                } else {
                    // Elements are stored row by row. In a 2 by 3 array p = 4 gives row 4 / 3 + 1
                    // = 2 and column 4 % 3 + 1 = 2. A hit exists only when cols is at least 1, so
                    // the division cannot be by 0.
                    i_data[m] = static_cast<double>(p / cols + 1);
                    j_data[m] = static_cast<double>(p % cols + 1);
                }
                ++m;
            }
        });
    }
    // The row or linear index, pushed last, is the top value, followed by the columns and then the
    // values; only x has to go from beneath them.
    drop_below(ctx, outputs, 1);
    return err::ok;
}

int nnz(EngineContext* ctx) {
    if (check_args(ctx, 1, nullptr)) return err::wrongType46;
    const ArrayView x = view_array(ctx, 0);
    if (x.family == ArrayFamily::none) return err::wrongType46;
    int64_t count = 0;
    // A complex element counts once, even when both of its parts are nonzero.
    with_nonzero_test(x, [&](auto nonzero) {
        for (int64_t p = 0; p < x.numel; ++p)
            if (nonzero(p)) ++count;
    });
    // The count is complete by now, so the argument can go before the result is pushed, and
    // nothing reads the view after this.
    drop_below(ctx, 0, 1);
    return push_real(ctx, static_cast<double>(count));
}

int isempty(EngineContext* ctx) {
    // The descriptor is copied because the tests below decide from it how emptiness is found: by
    // stored dimensions, by data size or by the array header.
    const ValueDescriptor d = operand_descriptor(ctx, 0);
    bool empty = false;
    if (is_list_value(d) && d.extra == list_kind_word(ListKind::cell_array)) {
        int32_t numel = 0;
        int32_t dims[kMaxListDims];
        // The stored dimensions answer without a walk of the elements; a cell whose dimension
        // element cannot be read gets the error of its layout.
        if (get_dims(ctx, 0, nullptr, dims, &numel) != err::ok) {
            if (int e = get_cell_info(ctx, 0, nullptr, dims, &numel, nullptr)) return e;
        }
        empty = numel == 0;
    } else if (is_plain_double(d) ||
               (is_list_value(d) && (d.extra == list_kind_word(ListKind::list) ||
                                     d.extra == list_kind_word(ListKind::structure) ||
                                     d.extra == list_kind_word(ListKind::struct_array)))) {
        empty = d.size == 0;
    } else if (const ArrayHeader* h = value_array_header(ctx, 0)) {
        // Arrays with a header are empty when any dimension is 0, so a 0 by 5 array counts as
        // empty.
        empty = array_numel(h) == 0;
    } else {
        return err::wrongType46;
    }
    drop_below(ctx, 0, 1);
    return push_logical(ctx, empty ? 1 : 0);
}

}  // namespace mervato
