// Structures and structure arrays built and taken apart: struct, structarray, struct2cell and
// cell2struct. A structure array is a cell array in disguise: relabelling its dimension record
// (convert_struct_layout) turns one into the other without moving an element, and the
// concatenation and inverse permutation built-ins do the rest.
#include <algorithm>
#include <cstring>

#include "builtins/builtins.h"

namespace mervato {

namespace {

// Field names whose ids cell2struct keeps in a local array rather than on the stack.
constexpr int kLocalIds = 64;

bool list_kind_at(EngineContext* ctx, int depth, int32_t word) {
    const ValueDescriptor& d = *value_descriptor(ctx, depth);
    return is_list_value(d) && d.extra == word;
}

// Interns the characters of a char array as a field name: err::nullName for none,
// err::nameTooLong beyond 32.
int intern_chars(EngineContext* ctx, const ArrayHeader* h, SymbolId* id) {
    const int64_t n = array_numel(h);
    if (n > kMaxFieldName) return err::nameTooLong;
    char name[kMaxFieldName];
    const auto* chars = reinterpret_cast<const uint16_t*>(array_elements(h));
    for (int64_t k = 0; k < n; ++k)
        name[k] = static_cast<char>(chars[k] & 0xFF);
    return name_pool_intern(ctx, name, static_cast<int>(n), kMaxFieldName, id);
}

// A name argument: a char array or a named key.
bool is_name_arg(EngineContext* ctx, int depth) {
    return is_string(ctx, depth) || is_named_key(ctx, depth);
}

// The id of the name argument at the depth, interned when it is a string.
int name_arg_id(EngineContext* ctx, int depth, SymbolId* id) {
    if (is_named_key(ctx, depth)) {
        *id = value_descriptor(ctx, depth)->extra;
        return err::ok;
    }
    return intern_chars(ctx, value_array_header(ctx, depth), id);
}

// Gives the elements after the dimension element of the cell or structure array at the depth,
// whose layout was checked, the names ids[p mod n] in storage order (ids null: no names).
void name_elements(EngineContext* ctx, int depth, const SymbolId* ids, int32_t n) {
    uint64_t* unit = value_data(ctx, depth);
    uint64_t* const end = unit + value_descriptor(ctx, depth)->size;
    const int32_t kind = value_descriptor(ctx, depth)->extra;
    if (kind == kCellWord || kind == kStructArrayWord) unit += element_units(unit);
    for (int32_t p = 0; unit < end; ++p, unit += element_units(unit))
        element_header(unit)->name = ids ? ids[p % n] : 0;
}

// The dimensions of the cell array on top, read from its dimension element (its layout was
// checked), and their product.
int32_t top_cell_dims(EngineContext* ctx, int32_t* dims, int64_t* numel) {
    const uint64_t* unit = value_data(ctx, 0);
    const auto* h = reinterpret_cast<const ArrayHeader*>(unit + kListElementHeaderUnits);
    const int32_t nd = static_cast<int32_t>(array_numel(h));
    const auto* entries = reinterpret_cast<const int32_t*>(array_elements(h));
    *numel = 1;
    for (int32_t k = 0; k < nd; ++k) {
        dims[k] = entries[k];
        *numel *= entries[k];
    }
    return nd;
}

// The ipermute built-in on the top cell array with the permutation (1-based), completed by
// the identity beyond its entries. When the elements keep their storage order only the
// dimensions are rewritten.
int ipermute_top(EngineContext* ctx, int n, const int* perm) {
    int32_t dims[kMaxListDims];
    int64_t numel = 0;
    const int32_t ndims = top_cell_dims(ctx, dims, &numel);
    const int m = std::max(n, static_cast<int>(ndims));
    int p[kMaxListDims];
    int32_t result[kMaxListDims];
    for (int k = 0; k < m; ++k) {
        p[k] = k < n ? perm[k] - 1 : k;
        result[p[k]] = k < ndims ? dims[k] : 1;
    }
    // Storage rank: the second dimension is the fastest, then the first, then the others.
    auto rank = [](int k) { return k == 0 ? 1 : k == 1 ? 0 : k; };
    bool keeps_order = true;
    int last = -1;
    for (int r = 0; r < m && keeps_order; ++r) {
        const int k = r == 0 ? 1 : r == 1 ? 0 : r;
        if (k >= ndims || dims[k] <= 1) continue;
        keeps_order = rank(p[k]) > last;
        last = rank(p[k]);
    }
    if (keeps_order || numel == 0) {
        int nr = m;
        while (nr > 2 && result[nr - 1] == 1)
            --nr;
        if (numel == 0) result[0] = result[1] = 0, nr = 2;
        // The same number of entries: the dimension element is rewritten where it lies.
        if (nr == ndims) {
            write_dimension_element(value_data(ctx, 0), nr, result, -1);
            return err::ok;
        }
        return set_cell_dims(ctx, nr, result);
    }
    double* row = nullptr;
    if (int e = push_matrix(ctx, 1, m, &row, nullptr)) return e;
    for (int k = 0; k < m; ++k)
        row[k] = p[k] + 1;
    if (int e = permute(ctx, 1)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    return err::ok;
}

// Pushes an int32 row of the ids of the count name arguments at depths first, first - step ...
int push_name_ids(EngineContext* ctx, int count, int first, int step, SymbolId** ids) {
    void* data = nullptr;
    const int32_t dims[2] = {1, count};
    if (int e = push_int_array(ctx, 2, dims, 4, false, &data)) return e;
    *ids = static_cast<SymbolId*>(data);
    for (int k = 0; k < count; ++k) {
        if (int e = name_arg_id(ctx, first + 1 - k * step, *ids + k)) {
            drop_below(ctx, 0, 1);
            return e;
        }
    }
    return err::ok;
}

}  // namespace

int convert_struct_layout(EngineContext* ctx, int depth, int to_struct_array) {
    ListLayout layout;
    if (!list_kind_at(ctx, depth, to_struct_array ? kCellWord : kStructArrayWord) ||
        read_list_layout(ctx, depth, &layout) != err::ok)
        return err::wrongType;
    const int32_t count = layout.entry_count;
    int32_t c[kMaxListDims + 2] = {};
    std::copy(layout.entries, layout.entries + count, c);
    int32_t out[kMaxListDims + 2] = {};
    if (count < 2 || count > kMaxListDims + 1) return err::wrongType;
    if (!to_struct_array) {
        // [d1, d2, d3 ... dr, n] becomes [d2, n, d1, d3 ... dr].
        out[0] = c[1];
        out[1] = c[count - 1];
        out[2] = c[0];
        std::copy(c + 2, c + count - 1, out + 3);
        write_dimension_element(layout.data, count, out, -1);
        value_descriptor(ctx, depth)->extra = kCellWord;
        return err::ok;
    }
    // [c1, c2, c3, c4 ... cd] becomes [c3, c1, c4 ... cd, c2]; two entries first gain c3 = 1.
    int32_t d = count;
    if (d == 2) {
        c[d++] = 1;
        if (!data_fits(ctx, 1)) return err::dataOverflow;
        // The dimension element grows by a unit: everything above it moves up.
        uint64_t* from = layout.data + element_units(layout.data);
        uint64_t* end = ctx->data_base + ctx->data_used;
        std::memmove(from + 1, from, 8 * static_cast<size_t>(end - from));
        ++ctx->data_used;
        ++value_descriptor(ctx, depth)->size;
    }
    out[0] = c[2];
    out[1] = c[0];
    std::copy(c + 3, c + d, out + 2);
    write_dimension_element(layout.data, d - 1, out, c[1]);
    value_descriptor(ctx, depth)->extra = kStructArrayWord;
    return err::ok;
}

int struct_(EngineContext* ctx, int nargin) {
    if (nargin == 0) return make_list(ctx, 0, false, "", 0);
    if (nargin == 1) {
        if (list_kind_at(ctx, 0, kStructureWord)) return err::ok;
        if (!is_object(ctx, 0)) return err::wrongType46;
        value_descriptor(ctx, 0)->extra = kStructureWord;
        return err::ok;
    }
    if (nargin % 2) return err::tooFewArgin;
    int64_t units = 0;
    for (int k = nargin - 1; k > 0; k -= 2) {
        if (!is_name_arg(ctx, k)) return err::wrongType46;
        units += kListElementHeaderUnits + value_descriptor(ctx, k - 1)->size;
    }
    for (int k = nargin - 1; k > 0; k -= 2) {
        SymbolId id = 0;
        if (int e = name_arg_id(ctx, k, &id)) return e;
    }
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (units > INT32_MAX || !data_fits(ctx, units)) return err::dataOverflow;
    uint64_t* out =
        place_value(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(units), kStructureWord);
    for (int k = nargin; k > 1; k -= 2) {
        SymbolId id = 0;
        name_arg_id(ctx, k, &id);
        const ValueDescriptor v = *value_descriptor(ctx, k - 1);
        *element_header(out) = {v.kind, v.size, v.extra, id};
        std::memcpy(element_data(out), value_data(ctx, k - 1), 8 * static_cast<size_t>(v.size));
        out += kListElementHeaderUnits + v.size;
    }
    drop_below(ctx, 1, nargin);
    return err::ok;
}

int structarray(EngineContext* ctx, int nargin) {
    if (nargin % 2) return err::tooFewArgin;
    const int n = nargin / 2;
    int32_t r = -1;
    for (int k = nargin - 1; k > 0; k -= 2) {
        if (!is_name_arg(ctx, k)) return err::wrongType46;
        if (!list_kind_at(ctx, k - 1, list_kind_word(ListKind::list)) &&
            !list_kind_at(ctx, k - 1, kCellWord))
            return err::wrongType46;
    }
    for (int k = nargin - 2; k >= 0; k -= 2) {
        int32_t nd = 0, dims[kMaxListDims];
        if (int e = get_list_info(ctx, k, 'c', &nd, dims, nullptr, nullptr, nullptr)) return e;
        if (r >= 0 && nd != r) return err::badSize;
        r = nd;
    }
    if (n == 0) return make_list(ctx, 0, false, "", 0);
    r = std::max(r, 2);
    SymbolId* ids = nullptr;
    if (int e = push_name_ids(ctx, n, nargin - 1, 2, &ids)) return e;
    // The names go; the values, in argument order, come to the top above the ids.
    for (int j = 0; j < n; ++j)
        drop_below(ctx, 2 * (n - j), 1);
    roll_values(ctx, n + 1, n);
    int32_t count = n;
    if (n == 1) {
        if (int e = make_list(ctx, 0, false, nullptr, 0)) return e;
        count = 2;
    }
    if (int e = horzcat(ctx, count, r + 1)) return e;
    int perm[kMaxListDims + 1];
    perm[0] = 3;
    perm[1] = 1;
    for (int k = 2; k < r; ++k)
        perm[k] = k + 2;
    perm[r] = 2;
    if (r == 2) perm[2] = 2;
    if (int e = ipermute_top(ctx, r + 1, perm)) return e;
    ids = static_cast<SymbolId*>(view_array(ctx, 1).elements);
    name_elements(ctx, 0, ids, n);
    if (int e = convert_struct_layout(ctx, 0, 1)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

int struct2cell(EngineContext* ctx) {
    if (list_kind_at(ctx, 0, kStructureWord)) {
        int32_t count = 0;
        if (int e = get_list(ctx, 0, &count, nullptr)) return e;
        value_descriptor(ctx, 0)->extra = list_kind_word(ListKind::list);
        name_elements(ctx, 0, nullptr, 1);
        const int32_t dims[2] = {count, count > 0 ? 1 : 0};
        return set_cell_dims(ctx, 2, dims);
    }
    if (!list_kind_at(ctx, 0, kStructArrayWord)) return err::wrongType46;
    if (int e = convert_struct_layout(ctx, 0, 0)) return e;
    name_elements(ctx, 0, nullptr, 1);
    const int perm[] = {3, 1, 2};
    return ipermute_top(ctx, 3, perm);
}

int cell2struct(EngineContext* ctx, int nargin) {
    const int c_depth = nargin - 1;
    const int names_depth = nargin - 2;
    auto list_or_cell = [&](int depth) {
        return list_kind_at(ctx, depth, list_kind_word(ListKind::list)) ||
               list_kind_at(ctx, depth, kCellWord);
    };
    if (!list_or_cell(c_depth) || !list_or_cell(names_depth)) return err::wrongType46;
    int32_t dim = 1;
    if (nargin > 2) {
        double x = 0;
        if (get_real_scalar(ctx, 0, &x) || x != static_cast<double>(static_cast<int64_t>(x)))
            return err::wrongType46;
        if (x < 1 || x > kMaxListDims) return err::badDim;
        dim = static_cast<int32_t>(x);
    }
    ListLayout names;
    if (int e = read_list_layout(ctx, names_depth, &names)) return e;
    const int32_t n = names.count - names.first_index;
    uint64_t* unit = names.first;
    for (int32_t k = 0; k < n; ++k, unit += element_units(unit)) {
        const ListElementHeader* h = element_header(unit);
        const ValueDescriptor d = {h->kind, h->size, h->extra};
        if (!is_binary(d, BinaryTag::char_array) || !has_array_header(d)) return err::wrongType;
    }
    int32_t nd = 0, dims[kMaxListDims], numel = 0;
    if (int e = get_list_info(ctx, c_depth, 'c', &nd, dims, &numel, nullptr, nullptr)) return e;
    if (list_kind_at(ctx, c_depth, list_kind_word(ListKind::list))) {
        nd = 2;
        dims[0] = 1;
        dims[1] = numel;
    }
    if ((dim <= nd ? dims[dim - 1] : 1) != n) return err::incompSize;

    // Checked: the names are interned. A few ids are kept here and the arguments above c
    // popped, so that c stays where it lies; more go to a row on the stack and c is rolled to
    // the top above it.
    SymbolId local[kLocalIds];
    const bool few = n <= kLocalIds;
    SymbolId* ids = local;
    if (!few) {
        void* data = nullptr;
        const int32_t row[2] = {1, n};
        if (int e = push_int_array(ctx, 2, row, 4, false, &data)) return e;
        ids = static_cast<SymbolId*>(data);
        read_list_layout(ctx, names_depth + 1, &names);
    }
    unit = names.first;
    for (int32_t k = 0; k < n; ++k, unit += element_units(unit)) {
        const auto* a = reinterpret_cast<const ArrayHeader*>(element_data(unit));
        if (int e = intern_chars(ctx, a, ids + k)) {
            if (!few) drop_below(ctx, 0, 1);
            return e;
        }
    }
    if (few) {
        drop_below(ctx, 0, nargin - 1);
    } else {
        roll_values(ctx, nargin + 1, 1);
    }
    if (list_kind_at(ctx, 0, list_kind_word(ListKind::list))) {
        if (int e = set_cell_dims(ctx, 2, dims)) return e;
    }
    int perm[kMaxListDims];
    int np = 3;
    if (dim == 1) {
        perm[0] = 2, perm[1] = 3, perm[2] = 1;
    } else if (dim == 2) {
        perm[0] = 3, perm[1] = 2, perm[2] = 1;
    } else {
        np = dim;
        perm[0] = 3;
        perm[1] = 1;
        for (int k = 2; k < dim - 1; ++k)
            perm[k] = k + 2;
        perm[dim - 1] = 2;
    }
    if (int e = ipermute_top(ctx, np, perm)) return e;
    if (int e = convert_struct_layout(ctx, 0, 1)) return e;
    if (!few) ids = static_cast<SymbolId*>(view_array(ctx, 1).elements);
    name_elements(ctx, 0, ids, n);
    if (!few) drop_below(ctx, 1, nargin);
    return err::ok;
}

}  // namespace mervato
