// unique of numeric, char and logical arrays: the distinct elements in ascending order, with the
// position of each kept element (I, its first occurrence) and the position in the result of
// every operand element (J). Double data are sorted in place; single and integer data through
// a permutation ordered by the element comparators.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "builtins/array_shapes.h"
#include "builtins/builtins.h"
#include "builtins/sort_comparators.h"
#include "engine/indexing.h"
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

// Orders n complex doubles by squared modulus, then real part, imaginary part and position
// (index, when given), the keys kept in the free room above the top.
int sort_complex_by_parts(EngineContext* ctx, double* re, double* im, double* index, int32_t n) {
    if (!data_fits(ctx, n)) return err::dataOverflow;
    double* keys = reinterpret_cast<double*>(ctx->data_base + ctx->data_used);
    for (int32_t k = 0; k < n; ++k)
        keys[k] = re[k] * re[k] + im[k] * im[k];
    shell_sort_keys_with_values(keys, re, im, index, n, 1, false);
    order_equal_moduli(keys, re, im, index, n);
    return err::ok;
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
    } else if (int e = sort_complex_by_parts(ctx, x, xi, I, n)) {
        return e;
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

// Complex single data: by squared modulus as compare_single orders them, then by real part and
// imaginary part, so that equal values are neighbours.
int compare_single_by_parts(int i, int j, void* user) {
    if (int c = compare_single(i, j, user)) return c;
    const auto* view = static_cast<const SortKeyView*>(user);
    for (const void* plane : {view->data, view->imag}) {
        const float a = static_cast<const float*>(plane)[i];
        const float b = static_cast<const float*>(plane)[j];
        if (a != b && !std::isnan(a) && !std::isnan(b)) return a < b ? -1 : 1;
    }
    return 0;
}

// Orders the n elements of size bytes in data (and imag) ascending by the comparator: the
// positions p are ordered, then each plane is permuted through the copy area (n x size bytes).
void sort_planes(uint8_t* data, uint8_t* imag, int32_t n, int32_t size, SortComparator cmp,
                 int32_t* p, uint8_t* copy) {
    SortKeyView view{data, imag, 1, 1};
    sort_indices_with_comparator(n, cmp, p, &view, false);
    for (uint8_t* plane : {data, imag}) {
        if (!plane) continue;
        for (int32_t k = 0; k < n; ++k)
            std::memcpy(copy + static_cast<size_t>(k) * size,
                        plane + static_cast<size_t>(p[k]) * size, static_cast<size_t>(size));
        std::memcpy(plane, copy, static_cast<size_t>(n) * size);
    }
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
    const SortComparator cmp = !single ? integer_comparator(size, v.is_unsigned != 0)
                               : imag      ? compare_single_by_parts
                                           : compare_single;
    if (!cmp) return err::illegal;
    sort_planes(data, imag, n, size, cmp, p, copy);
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

// The strings at two depths are equal: same length, same code units.
bool same_string(EngineContext* ctx, int depth_a, int depth_b) {
    return compare_strings_desc(depth_a - 1, depth_b - 1, ctx) == 0;
}

// The list path: the n strings of the list, cell array or structure x on top (I at depth 1 and
// J at depth 2 when asked for) become a plain list of the distinct strings in ascending order.
// The strings are ordered on the stack by rotations, without scratch.
int unique_strings(EngineContext* ctx, int nres, int32_t n) {
    int32_t count = 0;
    if (int e = expand_list(ctx, &count)) return e;
    for (int32_t k = 0; k < count; ++k)
        if (!is_string(ctx, k)) return err::wrongType;
    if (count != n) return err::wrongType;
    int32_t u = 0;
    if (count > 0) {
        double* scratch = nullptr;
        if (int e = push_matrix(ctx, count, 1, &scratch, nullptr)) return e;
        auto* p = reinterpret_cast<int32_t*>(scratch);
        // Position k is the string at depth k + 1; the comparator answers the inverse of the
        // string order, so the positions read backwards run from the smallest string up, equal
        // strings in operand order.
        sort_indices_with_comparator(count, compare_strings_desc, p, ctx, false);
        drop_below(ctx, 0, 1);  // the popped positions stay readable above the top
        double* I = nres >= 2 ? reinterpret_cast<double*>(value_data(ctx, count)) : nullptr;
        double* J = nres == 3 ? reinterpret_cast<double*>(value_data(ctx, count + 1)) : nullptr;
        for (int32_t k = 0; I && k < count; ++k)
            I[count - 1 - k] = count - p[k];
        for (int32_t h = count - 1; h >= 1; --h) {
            const int32_t ph = p[h];
            roll_values(ctx, h + 1, h - ph);
            for (int32_t v = 0; v < h; ++v)
                p[v] = (p[v] + h - ph) % (h + 1);
        }
        // Sorted position m now lies at depth count - 1 - m; equal strings are neighbours.
        u = 1;
        if (J) J[static_cast<int64_t>(I[0]) - 1] = 1;
        for (int32_t m = 1; m < count; ++m) {
            const int64_t position = I ? static_cast<int64_t>(I[m]) : 0;
            if (!same_string(ctx, count - 1 - m, count - m)) {
                if (I) I[u] = static_cast<double>(position);
                ++u;
            }
            if (J) J[position - 1] = u;
        }
        int32_t removed = 0;
        for (int32_t m = count - 1; m >= 1; --m) {
            const int depth = count - 1 - m - removed;
            if (same_string(ctx, depth, depth + 1)) {
                drop_below(ctx, depth, 1);
                ++removed;
            }
        }
    }
    if (int e = make_list(ctx, u, false, nullptr, 0)) return e;
    if (nres >= 2 && u > 0) resize_in_place(ctx, 1, u, u);
    return err::ok;
}

}  // namespace

int unique(EngineContext* ctx, int nargout) {
    if (int e = check_args(ctx, 1, nullptr)) return e;
    const int nres = std::clamp(nargout, 1, 3);
    const bool strings = is_list(ctx, 0) || is_struct(ctx, 0);
    int32_t n = 0;
    if (strings) {
        int32_t ndims = 0, numel = 0, fields = 0, dims[kMaxDims];
        if (int e = get_list_info(ctx, 0, 'l', &ndims, dims, &numel, &fields, nullptr)) return e;
        n = is_struct(ctx, 0) ? fields : numel;
    } else {
        const ArrayView probe = view_array(ctx, 0);
        if (probe.family == ArrayFamily::none) return err::wrongType46;
        n = probe.numel;
    }
    if (!data_fits(ctx, static_cast<int64_t>(nres - 1) * (n + 1))) return err::dataOverflow;
    for (int k = nres - 1; k >= 1; --k) {
        if (int e = push_matrix(ctx, 1, n, nullptr, nullptr)) return e;
    }
    roll_values(ctx, nres, 1);
    if (strings) return unique_strings(ctx, nres, n);
    const ArrayView v = view_array(ctx, 0);
    if (v.family == ArrayFamily::plain_double || v.family == ArrayFamily::nd_double)
        return unique_double(ctx, nres, v);
    return unique_keyed(ctx, nres, v);
}


// ---------------------------------------------------------------------------------------------
// The operations built on unique: each runs unique, sort, the concatenation, the join and the
// indexing on the value stack; an error of any step ends the operation with that error.

namespace {

int32_t numel_at(EngineContext* ctx, int depth) {
    int32_t dims[kMaxDims];
    int32_t numel = 0;
    return get_dims(ctx, depth, nullptr, dims, &numel) == 0 ? numel : 0;
}

double* doubles_at(EngineContext* ctx, int depth) {
    return reinterpret_cast<double*>(value_data(ctx, depth));
}

// A 1 x n double row ([] when n is 0); *out is its data.
int push_row(EngineContext* ctx, int32_t n, double** out) {
    *out = nullptr;
    return push_matrix(ctx, 1, n, out, nullptr);
}

// The elements of the value beneath that the positions row on top names replace both; a list
// gives a plain list.
int select_positions(EngineContext* ctx) {
    if (int e = index_value(ctx, 1, 0, false, 0, 1)) return e;
    return is_list(ctx, 0) ? set_cell_dims(ctx, 0, nullptr) : err::ok;
}

// The two values on top become one: two lists or cell arrays are joined into one list, other
// values are made columns and stacked, the deeper one first.
int concat_as_columns(EngineContext* ctx) {
    if (is_list(ctx, 0) && is_list(ctx, 1)) return join(ctx, 2);
    if (int e = reshape(ctx, 1)) return e;
    roll_values(ctx, 2, 1);
    if (int e = reshape(ctx, 1)) return e;
    roll_values(ctx, 2, 1);
    return horzcat(ctx, 2, 1);
}

// The value on top sorted ascending, with the positions of its elements beneath it. Equal
// elements keep their order; complex doubles are ordered as unique orders them, so that equal
// values are neighbours.
int sort_keeping_order(EngineContext* ctx) {
    const ArrayView v = view_array(ctx, 0);
    const bool is_double =
        v.family == ArrayFamily::plain_double || v.family == ArrayFamily::nd_double;
    if (!v.complex || v.numel == 0 || (!is_double && v.family != ArrayFamily::single))
        return sort(ctx, 1, 2);
    const int32_t n = v.numel;
    double* k = nullptr;
    if (int e = push_matrix(ctx, n, 1, &k, nullptr)) return e;
    for (int32_t q = 0; q < n; ++q)
        k[q] = q + 1;
    roll_values(ctx, 2, 1);
    if (is_double) {
        double* re = doubles_at(ctx, 0);
        return sort_complex_by_parts(ctx, re, re + n, doubles_at(ctx, 1), n);
    }
    void* scratch = nullptr;
    if (int e = reserve_scratch(ctx, n, &scratch)) return e;
    auto* p = static_cast<int32_t*>(scratch);
    auto* re = static_cast<uint8_t*>(view_array(ctx, 0).elements);
    sort_planes(re, re + 4 * static_cast<size_t>(n), n, 4, compare_single_by_parts, p,
                static_cast<uint8_t*>(scratch) + 4 * static_cast<size_t>(n));
    k = doubles_at(ctx, 1);
    for (int32_t q = 0; q < n; ++q)
        k[q] = p[q] + 1;
    return err::ok;
}

}  // namespace

int union_(EngineContext* ctx, int nargout) {
    if (int e = check_args(ctx, 2, nullptr)) return e;
    const int nres = std::clamp(nargout, 1, 3);
    const int32_t na = numel_at(ctx, 1);
    if (int e = concat_as_columns(ctx)) return e;
    if (int e = unique(ctx, nres == 1 ? 1 : 2)) return e;
    if (nres == 1) return err::ok;
    // I, c: the entries of I up to na came from a, the others from b.
    const int32_t m = numel_at(ctx, 1);
    int32_t from_a = 0;
    for (int32_t q = 0; q < m; ++q)
        from_a += doubles_at(ctx, 1)[q] <= na ? 1 : 0;
    double *ia = nullptr, *ib = nullptr;
    if (nres == 3) {
        if (int e = push_row(ctx, m - from_a, &ib)) return e;
    }
    if (int e = push_row(ctx, from_a, &ia)) return e;
    const double* I = doubles_at(ctx, nres);
    int32_t a_count = 0, b_count = 0;
    for (int32_t q = 0; q < m; ++q) {
        if (I[q] <= na) {
            ia[a_count++] = I[q];
        } else if (ib) {
            ib[b_count++] = I[q] - na;
        }
    }
    roll_values(ctx, nres, 1);
    drop_below(ctx, nres, 1);
    return err::ok;
}

int intersect(EngineContext* ctx, int nargout) {
    if (int e = check_args(ctx, 2, nullptr)) return e;
    const int nres = std::clamp(nargout, 1, 3);
    if (int e = unique(ctx, 2)) return e;  // a, ib0, ub
    roll_values(ctx, 3, 1);
    if (int e = unique(ctx, 2)) return e;  // ib0, ub, ia0, ua
    const int32_t na = numel_at(ctx, 0);
    roll_values(ctx, 3, 1);
    if (int e = concat_as_columns(ctx)) return e;
    if (int e = sort_keeping_order(ctx)) return e;  // ib0, ia0, k, s
    if (int e = copy_values(ctx, 0, 1)) return e;
    if (int e = unique(ctx, 2)) return e;  // ib0, ia0, k, s, run starts, runs
    drop_below(ctx, 0, 1);
    // Neither operand holds duplicates, so a common value is a run of exactly two in s, the
    // element from a first; P keeps the starts of those runs.
    const int32_t ns = numel_at(ctx, 1), runs = numel_at(ctx, 0);
    double* starts = doubles_at(ctx, 0);
    int32_t kept = 0;
    for (int32_t r = 0; r < runs; ++r) {
        const bool pair = r + 1 < runs ? starts[r] + 1 != starts[r + 1] : starts[r] < ns;
        if (pair) starts[kept++] = starts[r];
    }
    if (runs > 0) resize_in_place(ctx, 0, kept, kept);
    if (nres >= 2) {
        double *ia = nullptr, *ib = nullptr;
        if (nres == 3) {
            if (int e = push_row(ctx, kept, &ib)) return e;
        }
        if (int e = push_row(ctx, kept, &ia)) return e;
        const double* P = doubles_at(ctx, nres - 1);
        const double* k = doubles_at(ctx, nres + 1);
        const double* ia0 = doubles_at(ctx, nres + 2);
        const double* ib0 = doubles_at(ctx, nres + 3);
        for (int32_t q = 0; q < kept; ++q) {
            const auto at = static_cast<int64_t>(P[q]);
            ia[q] = ia0[static_cast<int64_t>(k[at - 1]) - 1];
            if (ib) ib[q] = ib0[static_cast<int64_t>(k[at]) - 1 - na];
        }
        roll_values(ctx, nres + 1, 2);
    }
    if (int e = select_positions(ctx)) return e;  // c = s(P)
    drop_below(ctx, nres, 3);
    return err::ok;
}

int setdiff(EngineContext* ctx, int nargout) {
    if (int e = check_args(ctx, 2, nullptr)) return e;
    if (nargout > 2) return err::tooManyArgout;
    const int nres = std::clamp(nargout, 1, 2);
    roll_values(ctx, 2, 1);
    if (int e = unique(ctx, 2)) return e;  // b, ia0, ua
    if (int e = copy_values(ctx, 0, 1)) return e;
    roll_values(ctx, 4, 1);
    if (int e = intersect(ctx, 2)) return e;  // ia0, ua, iac, common
    drop_below(ctx, 0, 1);
    // The positions in ua that the intersection did not name.
    const int32_t nu = numel_at(ctx, 1), common = numel_at(ctx, 0);
    double* keep = nullptr;
    if (int e = push_row(ctx, nu, &keep)) return e;
    for (int32_t q = 0; q < nu; ++q)
        keep[q] = q + 1;
    const double* iac = doubles_at(ctx, 1);
    for (int32_t t = 0; t < common; ++t)
        keep[static_cast<int64_t>(iac[t]) - 1] = 0;
    int32_t m = 0;
    for (int32_t q = 0; q < nu; ++q)
        if (keep[q] != 0) keep[m++] = keep[q];
    if (nu > 0) resize_in_place(ctx, 0, m, m);
    drop_below(ctx, 1, 1);  // ia0, ua, keep
    if (nres == 2) {
        double* i = nullptr;
        if (int e = push_row(ctx, m, &i)) return e;
        const double* kept = doubles_at(ctx, 1);
        const double* ia0 = doubles_at(ctx, 3);
        for (int32_t q = 0; q < m; ++q)
            i[q] = ia0[static_cast<int64_t>(kept[q]) - 1];
        roll_values(ctx, 3, 2);
    }
    if (int e = select_positions(ctx)) return e;  // c = ua(keep)
    drop_below(ctx, nres, 1);
    return err::ok;
}

int setxor(EngineContext* ctx, int nargout) {
    if (int e = check_args(ctx, 2, nullptr)) return e;
    const int nres = std::clamp(nargout, 1, 3);
    if (int e = copy_values(ctx, 0, 2)) return e;
    if (int e = intersect(ctx, 1)) return e;  // a, b, c0
    if (int e = copy_values(ctx, 0, 2)) return e;
    if (int e = setdiff(ctx, 2)) return e;  // a, b, c0, ib, db
    if (int e = copy_values(ctx, 4, 1)) return e;
    if (int e = copy_values(ctx, 3, 1)) return e;
    if (int e = setdiff(ctx, 2)) return e;  // a, b, c0, ib, db, ia, da
    roll_values(ctx, 3, 1);
    if (int e = union_(ctx, 1)) return e;  // a, b, c0, ib, ia, c
    drop_below(ctx, nres, 6 - nres);
    return err::ok;
}

int ismember(EngineContext* ctx) {
    if (int e = check_args(ctx, 2, nullptr)) return e;
    int32_t ndims = 0, numel = 0, dims[kMaxDims];
    if (get_dims(ctx, 1, &ndims, dims, &numel) != 0) return err::wrongType46;
    if (ndims < 2) {
        ndims = 2;
        if (numel == 0) dims[0] = dims[1] = 0;
    }
    if (int e = copy_values(ctx, 1, 1)) return e;
    if (int e = unique(ctx, 3)) return e;  // a, b, j, I, ua
    drop_below(ctx, 1, 1);
    if (is_struct(ctx, 3)) {
        // The strings of a structure answer like a list of them.
        numel = numel_at(ctx, 1);
        ndims = 2;
        dims[0] = numel > 0 ? 1 : 0;
        dims[1] = numel;
    }
    const int32_t nu = numel_at(ctx, 0);
    if (int e = copy_values(ctx, 2, 1)) return e;
    if (int e = intersect(ctx, 2)) return e;  // a, b, j, iac, common
    uint8_t* member = nullptr;
    const int32_t row[2] = {1, nu};
    if (int e = push_logical_array(ctx, 2, row, &member)) return e;
    const double* iac = doubles_at(ctx, 2);
    for (int32_t t = 0, n = numel_at(ctx, 2); t < n; ++t)
        member[static_cast<int64_t>(iac[t]) - 1] = 1;
    uint8_t* out = nullptr;
    if (int e = push_logical_array(ctx, ndims, dims, &out)) return e;
    member = static_cast<uint8_t*>(view_array(ctx, 1).elements);
    const double* j = doubles_at(ctx, 4);
    for (int32_t r = 0; r < numel; ++r)
        out[r] = member[static_cast<int64_t>(j[r]) - 1];
    drop_below(ctx, 1, 6);
    return err::ok;
}

}  // namespace mervato
