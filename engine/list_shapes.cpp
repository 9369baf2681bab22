// Shapes of values: empty cell arrays, the dimension element of cell and struct arrays, reshape
// of any value without reordering its elements, and lists of structures turned into struct
// arrays. Elements keep their storage order; only headers and dimension elements change, the
// data after them moving in place by the difference in size. That move cannot stop half way: a
// large one asks the break before it starts.
#include <cstring>

#include "engine/engine.h"
#include "engine/services.h"

namespace mervato {

namespace {

// Moves the units [from, end of the top value) by shift units and adjusts the top value's size
// and data used; the caller checked the room of a positive shift. err::halted, with nothing
// moved, when a break came before a large move.
int shift_tail(EngineContext* ctx, uint64_t* from, int32_t shift) {
    uint64_t* end = ctx->data_base + ctx->data_used;
    if (end - from > kPolledCopyUnits && poll_abort(ctx)) return err::halted;
    std::memmove(from + shift, from, 8 * static_cast<size_t>(end - from));
    value_descriptor(ctx, 0)->size += shift;
    ctx->data_used += shift;
    return err::ok;
}

// Product of the dimensions; -1 when one is negative. Saturates far above any element count.
int64_t dims_product(int ndims, const int32_t* dims) {
    constexpr int64_t kCap = int64_t{1} << 40;
    int64_t product = 1;
    for (int k = 0; k < ndims; ++k) {
        if (dims[k] < 0) return -1;
        product = product > kCap ? kCap : product * dims[k];
    }
    return product;
}

// Plain double matrix of the top value's data reshaped to d1 x d2 (its element count).
void set_plain_shape(ValueDescriptor* d, int32_t numel, int32_t d2) {
    if (numel == 0) {
        *d = {0, 0, 0};  // every empty double is 0 x 0
        return;
    }
    d->extra = d2;
}

}  // namespace

int push_cell_array(EngineContext* ctx, int ndims, const int32_t* dims) {
    int n = dims ? ndims : 0;
    while (n > 2 && dims[n - 1] == 1)
        --n;
    if (n > kMaxListDims) return err::outOfRangeArg;

    int32_t stored[kMaxListDims] = {0, 0};
    int32_t m = 2;
    int64_t numel = 0;
    if (n == 1) {
        stored[0] = stored[1] = dims[0] < 0 ? 0 : dims[0];
        numel = int64_t{stored[0]} * stored[0];
    } else if (n >= 2) {
        for (int k = 0; k < n; ++k)
            stored[k] = dims[k] < 0 ? 0 : dims[k];
        m = n;
        numel = dims_product(n, stored);
    }
    if (numel == 0) {
        stored[0] = stored[1] = 0;
        m = 2;
    }

    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    const int64_t units = dimension_element_units(m) + kListElementHeaderUnits * numel;
    if (!data_fits(ctx, units)) return err::dataOverflow;
    uint64_t* data = place_value(ctx, kListKindBit, static_cast<int32_t>(units),
                                 list_kind_word(ListKind::cell_array));
    write_dimension_element(data, m, stored, -1);
    // Each element is the empty double: a header {0, 0, 0, 0} and no data.
    std::memset(data + dimension_element_units(m), 0,
                8 * static_cast<size_t>(units - dimension_element_units(m)));
    return err::ok;
}

int set_cell_dims(EngineContext* ctx, int ndims, const int32_t* dims) {
    if (ndims > kMaxListDims || (dims && ndims < 0)) return err::outOfRangeArg;
    ListLayout layout;
    if (int e = read_list_layout(ctx, 0, &layout)) return e;
    if (layout.list_kind < 0 || layout.list_kind > kStructArrayWord) return err::wrongType;
    const bool has_dims = layout.first_index == 1;
    const int32_t old_units = has_dims ? element_units(layout.data) : 0;

    if (dims == nullptr) {
        // Only a cell array changes: it becomes the list of its elements. A struct array keeps
        // its dimension element, since a list of named fields would mean nothing.
        if (layout.list_kind == list_kind_word(ListKind::cell_array)) {
            if (int e = shift_tail(ctx, layout.data + old_units, -old_units)) return e;
            value_descriptor(ctx, 0)->extra = list_kind_word(ListKind::list);
        }
        return err::ok;
    }

    const bool structs = layout.list_kind == kStructureWord || layout.list_kind == kStructArrayWord;
    int32_t fields = -1;
    if (layout.list_kind == kStructureWord) fields = layout.count;
    if (layout.list_kind == kStructArrayWord) fields = layout.entries[layout.entry_count - 1];
    const int32_t new_units = dimension_element_units(ndims + (fields >= 0 ? 1 : 0));
    const int32_t shift = new_units - old_units;
    if (shift > 0 && !data_fits(ctx, shift)) return err::dataOverflow;

    if (int e = shift_tail(ctx, layout.data + old_units, shift)) return e;
    write_dimension_element(layout.data, ndims, dims, fields);
    value_descriptor(ctx, 0)->extra =
        structs ? kStructArrayWord : list_kind_word(ListKind::cell_array);
    return err::ok;
}

int reshape_value(EngineContext* ctx, int ndims, const int32_t* dims) {
    if (dims && (ndims < 0 || ndims > kMaxListDims)) return err::outOfRangeArg;
    const int64_t product = dims ? dims_product(ndims, dims) : 0;
    ValueDescriptor* d = value_descriptor(ctx, 0);

    if (is_list_value(*d)) {
        if (d->extra < 0 || d->extra > kStructArrayWord) return err::wrongType;
        if (dims) {
            int32_t numel = 0;
            if (int e = get_list_info(ctx, 0, '?', nullptr, nullptr, &numel, nullptr, nullptr))
                return e;
            if (product != numel) return err::badSize;
        }
        return set_cell_dims(ctx, dims ? ndims : 0, dims);
    }

    int32_t numel = 0;
    if (int e = get_dims(ctx, 0, nullptr, nullptr, &numel)) return e;
    // The requested shape, at least two dimensions (a missing one is 1); null means numel x 1.
    int32_t shape[kMaxListDims] = {numel, 1};
    int n = 2;
    if (dims) {
        if (product != numel) return err::badSize;
        for (int k = 0; k < ndims; ++k)
            shape[k] = dims[k];
        for (int k = ndims; k < 2; ++k)
            shape[k] = 1;
        n = ndims < 2 ? 2 : ndims;
    }

    if (is_plain_double(*d)) {
        if (n <= 2) {
            set_plain_shape(d, numel, shape[1]);
            return err::ok;
        }
        const int32_t header_units = array_header_units(n);
        if (!data_fits(ctx, header_units)) return err::dataOverflow;
        const bool complex = is_complex(*d);
        uint64_t* data = value_data(ctx, 0);
        if (int e = shift_tail(ctx, data, header_units)) return e;
        auto* header = reinterpret_cast<ArrayHeader*>(data);
        header->array_class = complex ? ArrayClass::double_complex : ArrayClass::double_real;
        header->ndims = n;
        std::memcpy(array_dims(header), shape, 4 * static_cast<size_t>(n));
        if (n % 2 != 0) array_dims(header)[n] = 0;
        d->kind = kind_bit(ValueKind::binary);
        d->extra = tag_word(BinaryTag::numeric_array);
        return err::ok;
    }

    ArrayHeader* header = value_array_header(ctx, 0);
    if (header == nullptr) return err::wrongType;
    const int32_t old_units = array_header_units(header->ndims);
    uint64_t* data = value_data(ctx, 0);
    if (is_nd_double_array(*d, header) && n <= 2) {
        // Back to a plain double matrix: the header goes, the planes stay as they are.
        const bool complex = header->array_class == ArrayClass::double_complex;
        if (int e = shift_tail(ctx, data + old_units, -old_units)) return e;
        d->kind = complex ? kind_bit(ValueKind::complex) : 0;
        d->extra = shape[1];
        if (numel == 0) *d = {0, 0, 0};
        return err::ok;
    }

    // Every other array keeps its class and tag; trailing 1s stay.
    const int32_t shift = array_header_units(n) - old_units;
    if (shift > 0 && !data_fits(ctx, shift)) return err::dataOverflow;
    const ArrayClass array_class = header->array_class;
    if (int e = shift_tail(ctx, data + old_units, shift)) return e;
    header->array_class = array_class;
    header->ndims = n;
    std::memcpy(array_dims(header), shape, 4 * static_cast<size_t>(n));
    if (n % 2 != 0) array_dims(header)[n] = 0;
    return err::ok;
}

int struct_array_from_list(EngineContext* ctx) {
    ListLayout layout;
    if (int e = read_list_layout(ctx, 0, &layout)) return e;
    if (layout.list_kind != list_kind_word(ListKind::list) &&
        layout.list_kind != list_kind_word(ListKind::cell_array))
        return err::wrongType;
    const uint64_t* unit = layout.first;
    for (int32_t k = layout.first_index; k < layout.count; ++k, unit += element_units(unit)) {
        const ListElementHeader* h = element_header(unit);
        if (h->kind != kListKindBit || h->extra != kStructureWord) return err::wrongType;
    }

    int32_t count = 0;
    if (int e = expand_list(ctx, &count)) return e;
    if (count == 0) {
        // The list's descriptor was given back: there is room for the empty structure.
        place_value(ctx, kListKindBit, 0, kStructureWord);
        return err::ok;
    }
    return horzcat(ctx, count, 1);
}

}  // namespace mervato
