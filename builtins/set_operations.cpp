// unique of numeric, char and logical arrays: the distinct elements in ascending order, with the
// position of each kept element (I, its first occurrence) and the position in the result of
// every operand element (J). Double data are sorted in place; single and integer data through
// a permutation ordered by the element comparators.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/sort_comparators.h"
#include "engine/sort_kernels.h"

namespace mervato {

namespace {

// Gives the value at the depth a new size and extra word, moving the data of the values above
// it down (or up) behind its new end.
void resize_in_place(EngineContext* ctx, int depth, int32_t size, int32_t extra) {
    ValueDescriptor* d = value_descriptor(ctx, depth);
    uint64_t* end = value_data(ctx, depth) + d->size;
    const int64_t above = ctx->data_base + ctx->data_used - end;
    const int32_t shift = size - d->size;
    std::memmove(end + shift, end, 8 * static_cast<size_t>(above));
    ctx->data_used += shift;
    d->size = size;
    d->extra = extra;
}

// Equal elements of the keyed data; a NaN never equals the element kept before it.
bool differ(double a, double b) {
    return std::isnan(a) || a != b;
}

// After the keyed sort of complex doubles, the elements of one squared modulus are ordered by
// real part, imaginary part and position (I, when given) by a shell sort over each run.
void order_equal_moduli(const double* keys, double* re, double* im, double* index, int32_t n) {
    auto before = [&](int32_t i, int32_t j) {
        if (re[i] != re[j]) return re[i] < re[j];
        if (im[i] != im[j]) return im[i] < im[j];
        return index && index[i] < index[j];
    };
    auto swap_at = [&](int32_t i, int32_t j) {
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
        if (index) std::swap(index[i], index[j]);
    };
    for (int32_t start = 0; start < n;) {
        int32_t end = start + 1;
        while (end < n &&
               (keys[end] == keys[start] || (std::isnan(keys[end]) && std::isnan(keys[start]))))
            ++end;
        const int32_t len = end - start;
        for (int32_t gap = len / 2; gap > 0; gap /= 2)
            for (int32_t i = start + gap; i < end; ++i)
                for (int32_t j = i; j >= start + gap && before(j, j - gap); j -= gap)
                    swap_at(j, j - gap);
        start = end;
    }
}

// The double path; x on top, I at depth 1 and J at depth 2 when asked for.
int unique_double(EngineContext* ctx, int nres, ArrayView v) {
    const int32_t n = v.numel;
    bool row = v.ndims == 2 && v.dims()[0] == 1;
    if (v.header) {
        // An n-d array becomes a plain column: the header goes, the elements move down.
        const int32_t units = v.complex ? 2 * n : n;
        uint64_t* start = value_data(ctx, 0);
        std::memmove(start, v.elements, 8 * static_cast<size_t>(units));
        ValueDescriptor* d = value_descriptor(ctx, 0);
        ctx->data_used -= d->size - units;
        *d = {v.complex ? kind_bit(ValueKind::complex) : 0, units, 1};
        row = false;
    } else if (!row && n > 0) {
        value_descriptor(ctx, 0)->extra = 1;
    }
    if (n == 0) return err::ok;
    double* x = reinterpret_cast<double*>(value_data(ctx, 0));
    double* xi = v.complex ? x + n : nullptr;
    double* I = nres >= 2 ? reinterpret_cast<double*>(value_data(ctx, 1)) : nullptr;
    double* J = nres == 3 ? reinterpret_cast<double*>(value_data(ctx, 2)) : nullptr;
    if (I) {
        for (int32_t k = 0; k < n; ++k)
            I[k] = k + 1;
    }
    if (!xi) {
        if (I) {
            shell_sort_real_with_tiebreak(x, I, n, 1, false);
        } else {
            shell_sort_real(x, n, 1, false);
        }
    } else {
        if (!data_fits(ctx, n)) return err::dataOverflow;
        double* keys = reinterpret_cast<double*>(ctx->data_base + ctx->data_used);
        for (int32_t k = 0; k < n; ++k)
            keys[k] = x[k] * x[k] + xi[k] * xi[k];
        shell_sort_keys_with_values(keys, x, xi, I, n, 1, false);
        order_equal_moduli(keys, x, xi, I, n);
    }
    int32_t u = 1;
    if (J) J[static_cast<int64_t>(I[0]) - 1] = 1;
    for (int32_t k = 1; k < n; ++k) {
        const bool differs = differ(x[k], x[u - 1]) || (xi && differ(xi[k], xi[u - 1]));
        if (differs) {
            x[u] = x[k];
            if (xi) xi[u] = xi[k];
            if (I) I[u] = I[k];
            ++u;
        }
        if (J) J[static_cast<int64_t>(I[k]) - 1] = u;
    }
    if (xi) std::memmove(x + u, xi, 8 * static_cast<size_t>(u));
    resize_in_place(ctx, 0, xi ? 2 * u : u, row ? u : 1);
    if (I) resize_in_place(ctx, 1, u, u);
    return err::ok;
}

// The single and integer path (char and logical included).
int unique_keyed(EngineContext* ctx, int nres, ArrayView v) {
    const int32_t n = v.numel, size = v.element_size;
    const bool single = v.family == ArrayFamily::single;
    const bool first_dim_one = v.dims()[0] == 1;
    const int32_t tag = value_descriptor(ctx, 0)->extra;
    const ArrayClass cls = v.header->array_class;
    if (n == 0) return err::ok;
    void* scratch = nullptr;
    if (reserve_scratch(ctx, 2 * n, &scratch) != 0) return err::dataOverflow;
    auto* p = static_cast<int32_t*>(scratch);
    uint8_t* copy = static_cast<uint8_t*>(scratch) + 4 * static_cast<size_t>(n);
    uint8_t* data = static_cast<uint8_t*>(v.elements);
    uint8_t* imag = v.complex ? data + static_cast<size_t>(size) * n : nullptr;
    SortKeyView view{data, imag, 1, 1};
    const SortComparator cmp =
        single ? compare_single : integer_comparator(size, v.is_unsigned != 0);
    if (!cmp) return err::illegal;
    sort_indices_with_comparator(n, cmp, p, &view, false);
    for (uint8_t* plane : {data, imag}) {
        if (!plane) continue;
        for (int32_t k = 0; k < n; ++k)
            std::memcpy(copy + static_cast<size_t>(k) * size,
                        plane + static_cast<size_t>(p[k]) * size, static_cast<size_t>(size));
        std::memcpy(plane, copy, static_cast<size_t>(n) * size);
    }
    auto differs = [&](int32_t a, int32_t b) {
        if (!single) return std::memcmp(data + a * size, data + b * size, size) != 0;
        const float* f = reinterpret_cast<const float*>(data);
        const float* fi = reinterpret_cast<const float*>(imag);
        return differ(f[a], f[b]) || (fi && differ(fi[a], fi[b]));
    };
    int32_t u = 1;
    for (int32_t k = 1; k < n; ++k)
        u += differs(k, k - 1) ? 1 : 0;
    // The result must not reach the permutation at the high end of the free room.
    const int64_t result_units = (static_cast<int64_t>(u) * size * (imag ? 2 : 1) + 7) / 8 + 8;
    if (!data_fits(ctx, result_units + (n + 1) / 2)) return err::dataOverflow;
    const int32_t dims[2] = {first_dim_one ? 1 : u, first_dim_one ? u : 1};
    uint8_t* out = nullptr;
    uint8_t* out_im = nullptr;
    int e = err::ok;
    if (single) {
        float *re = nullptr, *im = nullptr;
        e = push_nd_single(ctx, 2, dims, &re, imag ? &im : nullptr);
        out = reinterpret_cast<uint8_t*>(re);
        out_im = reinterpret_cast<uint8_t*>(im);
    } else if (tag == tag_word(BinaryTag::char_array)) {
        uint16_t* c = nullptr;
        e = push_char_array(ctx, 2, dims, &c);
        out = reinterpret_cast<uint8_t*>(c);
    } else if (tag == tag_word(BinaryTag::logical_array)) {
        e = push_logical_array(ctx, 2, dims, &out);
    } else {
        void* d = nullptr;
        e = push_int_array(ctx, 2, dims, size, is_unsigned_class(cls), &d);
        out = static_cast<uint8_t*>(d);
    }
    if (e) return e;
    double* I = nres >= 2 ? reinterpret_cast<double*>(value_data(ctx, 2)) : nullptr;
    double* J = nres == 3 ? reinterpret_cast<double*>(value_data(ctx, 3)) : nullptr;
    int32_t kept = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (k == 0 || differs(k, k - 1)) {
            std::memcpy(out + static_cast<size_t>(kept) * size,
                        data + static_cast<size_t>(k) * size, static_cast<size_t>(size));
            if (out_im)
                std::memcpy(out_im + static_cast<size_t>(kept) * size,
                            imag + static_cast<size_t>(k) * size, static_cast<size_t>(size));
            if (I) I[kept] = p[k] + 1;
            ++kept;
        }
        if (J) J[p[k]] = kept;
    }
    drop_below(ctx, 1, 1);
    if (I) resize_in_place(ctx, 1, u, u);
    return err::ok;
}

}  // namespace

int unique(EngineContext* ctx, int nargout) {
    if (int e = check_args(ctx, 1, nullptr)) return e;
    const int nres = std::clamp(nargout, 1, 3);
    const ArrayView probe = view_array(ctx, 0);
    if (probe.family == ArrayFamily::none) return err::wrongType46;
    const int32_t n = probe.numel;
    if (!data_fits(ctx, static_cast<int64_t>(nres - 1) * (n + 1))) return err::dataOverflow;
    for (int k = nres - 1; k >= 1; --k) {
        if (int e = push_matrix(ctx, 1, n, nullptr, nullptr)) return e;
    }
    roll_values(ctx, nres, 1);
    const ArrayView v = view_array(ctx, 0);
    if (v.family == ArrayFamily::plain_double || v.family == ArrayFamily::nd_double)
        return unique_double(ctx, nres, v);
    return unique_keyed(ctx, nres, v);
}

}  // namespace mervato
