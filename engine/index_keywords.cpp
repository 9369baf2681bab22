// The index keywords beginning, end, matrixrow and matrixcol: values computed from the dims of
// the indexed value lying somewhere below the index expression, read through a Reference
// without copying the variable.
#include <cstring>

#include "engine/engine.h"
#include "engine/reference_access.h"

namespace mervato {

namespace {

// Capacity of the dims buffers that index_keyword_value and index_positions keep as locals;
// keyword_dims refuses a larger count before it copies.
constexpr int kMaxKeywordDims = kMaxListDims + 1;

// Dims of the indexed value at the depth. matrix: the rules of matrixrow and matrixcol (a
// Reference must designate a cell or an array; a list value is measured by get_dims).
int keyword_dims(EngineContext* ctx, int depth, bool matrix, int* ndims, int32_t* dims) {
    // A Reference is followed to the value it designates and only its header or list layout is
    // read. Errors about the value's type go through raise_error with r->local, while a layout
    // that cannot be read gives err::illegal.
    if (const ReferenceData* r = stacked_reference(ctx, depth)) {
        Designated v;
        if (!designated_value(ctx, r, &v)) return err::illegal;
        if (is_list_value(v.d)) {
            const int32_t kind = v.d.extra;
            if (matrix && kind != list_kind_word(ListKind::cell_array))
                return raise_error(ctx, err::wrongVarType, r->local, 0, -1, nullptr);
            ListLayout layout;
            const int e = read_block_list_layout(ctx, r->block, r->offset, &layout);
            if (e == kBadLayout) return err::illegal;
            if (e) return e;
            switch (kind) {
                // A list measures as one row: 5 elements give 1 x 5, and an empty list gives 0 x
                // 0.
                case list_kind_word(ListKind::list):
                    *ndims = 2;
                    dims[0] = layout.count > 0 ? 1 : 0;
                    dims[1] = layout.count;
                    return err::ok;
                // With no dims at all, end_value yields 1 for every position.
                case list_kind_word(ListKind::structure):
                    *ndims = 0;
                    return err::ok;
                case list_kind_word(ListKind::cell_array):
                // A struct array's last entry is not a dimension, so it is left out of the count
                // and of the copy.
                case list_kind_word(ListKind::struct_array):
                    *ndims = kind == list_kind_word(ListKind::cell_array) ? layout.entry_count
                                                                          : layout.entry_count - 1;
                    if (*ndims > kMaxKeywordDims) return err::illegal;
                    std::memcpy(dims, layout.entries, 4 * static_cast<size_t>(*ndims));
                    return err::ok;
                default:
                    return raise_error(ctx, err::wrongVarType, r->local, 0, -1, nullptr);
            }
        }
        ArrayView a;
        if (int e = view_packed_array(reinterpret_cast<uint64_t*>(v.header), v.available, &a))
            return raise_error(ctx, e, r->local, 0, -1, nullptr);
        if (a.ndims > kMaxKeywordDims) return err::illegal;
        *ndims = a.ndims;
        std::memcpy(dims, a.dims(), 4 * static_cast<size_t>(a.ndims));
        return err::ok;
    }
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    // get_list_info and get_dims are not told how large dims is, so the count is bounded before
    // either one writes to it.
    if (view_array(ctx, depth).ndims > kMaxKeywordDims) return err::illegal;
    if (is_list_value(d) && !matrix) {
        if (d.extra < 0 || d.extra > list_kind_word(ListKind::struct_array))
            return err::wrongVarType;
        int32_t n = 0;
        if (int e = get_list_info(ctx, depth, '?', &n, dims, nullptr, nullptr, nullptr)) return e;
        *ndims = n < 2 ? 2 : n;
        return err::ok;
    }
    int32_t n = 0;
    if (int e = get_dims(ctx, depth, &n, dims, nullptr)) return e;
    *ndims = n < 2 ? 2 : n;
    return err::ok;
}

}  // namespace

// Position is 1-based among count indices. The last index also spans the dimensions after it, so
// their extents are multiplied; an earlier one sees its own extent, or 1 beyond ndims. For dims 2
// x 3 x 4, position 2 of 2 gives 3 * 4 = 12, position 2 of 3 gives 3, and position 1 of 1 gives
// 24.
int64_t end_value(int ndims, const int32_t* dims, int position, int count) {
    if (position >= count) {
        int64_t n = 1;
        for (int k = position - 1; k < ndims; ++k)
            n *= dims[k] > 0 ? dims[k] : 0;
        return n;
    }
    return position - 1 < ndims ? dims[position - 1] : 1;
}

int index_keyword_value(EngineContext* ctx, int depth, int position, int count, bool is_end) {
    // The first index is 1 whatever the target is, so the value at depth is not examined.
    if (!is_end) return push_real(ctx, 1);
    int ndims = 0;
    int32_t dims[kMaxKeywordDims];
    if (int e = keyword_dims(ctx, depth, false, &ndims, dims)) return e;
    return push_real(ctx, static_cast<double>(end_value(ndims, dims, position, count)));
}

int index_positions(EngineContext* ctx, int depth, int count, bool columns) {
    int ndims = 0;
    int32_t dims[kMaxKeywordDims];
    if (int e = keyword_dims(ctx, depth, true, &ndims, dims)) return e;
    const int32_t rows = ndims > 0 ? dims[0] : 1;
    const int32_t cols = ndims > 1 ? dims[1] : 1;
    double* re = nullptr;
    // Among several indices the result is the row vector 1..n for one dimension: on a 2 x 3
    // target, columns gives 1 2 3 and rows gives 1 2.
    if (count > 1) {
        const int32_t n = columns ? cols : rows;
        if (int e = push_matrix(ctx, 1, n, &re, nullptr)) return e;
        for (int32_t k = 0; k < n; ++k)
            re[k] = k + 1;
        return err::ok;
    }
    // A lone index gets an array of the target's own shape, where each element holds its row or
    // column number. For 2 x 3 the rows are 1 1 1 2 2 2 and the columns 1 2 3 1 2 3; further pages
    // repeat this. A zero extent makes numel 0, so the loop never divides by a zero rows or cols.
    if (int e = push_nd_double(ctx, ndims, dims, &re, nullptr)) return e;
    int64_t numel = 1;
    for (int k = 0; k < ndims; ++k)
        numel *= dims[k] > 0 ? dims[k] : 0;
    // Storage order: the column runs fastest, then the row.
    for (int64_t p = 0; p < numel; ++p)
        re[p] = columns ? static_cast<double>(p % cols + 1)
                        : static_cast<double>((p / cols) % rows + 1);
    return err::ok;
}

}  // namespace mervato
