// Taking List values apart: copies of one element or field pushed on top, field names, and the
// expansion of a whole List value into separate values. Reads check their room before they
// change anything, so a failed read leaves both stack tops as they were.
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

// Pushes {kind, size, extra} with a copy of size units from source (which lies below the top).
int push_copy(EngineContext* ctx, int32_t kind, int32_t size, int32_t extra,
              const uint64_t* source) {
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, size)) return err::dataOverflow;
    uint64_t* data = place_value(ctx, kind, size, extra);
    std::memcpy(data, source, 8 * static_cast<size_t>(size));
    return err::ok;
}

// Pushes a copy of an element as a value of its own: its name is dropped.
int push_element(EngineContext* ctx, const uint64_t* unit) {
    const ListElementHeader* h = element_header(unit);
    return push_copy(ctx, h->kind, h->size, h->extra, unit + kListElementHeaderUnits);
}

// Field count and element count of a struct array's layout.
int32_t struct_array_fields(const ListLayout& layout) {
    return layout.entries[layout.entry_count - 1];
}
int32_t struct_array_numel(const ListLayout& layout) {
    const int32_t f = struct_array_fields(layout);
    return f > 0 ? (layout.count - 1) / f : 0;
}

// The first of `span` elements starting at unit whose name is id, or null.
const uint64_t* find_named(const uint64_t* unit, int32_t span, SymbolId id) {
    for (int32_t k = 0; k < span; ++k, unit += element_units(unit)) {
        if (element_header(unit)->name == id) return unit;
    }
    return nullptr;
}

SymbolId find_name(const EngineContext* ctx, const char* name, int length) {
    if (name == nullptr) return 0;
    if (length < 0) length = static_cast<int>(std::strlen(name));
    return name_pool_find(ctx, name, length);
}

}  // namespace

int get_list_element(EngineContext* ctx, int depth, int n) {
    if (!is_list_value(*value_descriptor(ctx, depth))) return err::wrongType;
    if (n < 1) return err::indexOutOfRange;
    ListLayout layout;
    if (int e = read_list_layout(ctx, depth, &layout)) return e;

    switch (layout.list_kind) {
        case kStructureWord:
            if (n != 1) return err::indexOutOfRange;
            return copy_values(ctx, depth, 1);
        case kStructArrayWord: {
            if (n > struct_array_numel(layout)) return err::indexOutOfRange;
            const int32_t f = struct_array_fields(layout);
            const uint64_t* start = list_element_at(layout, 1 + (n - 1) * f);
            const uint64_t* end = start;
            for (int32_t k = 0; k < f; ++k)
                end += element_units(end);
            return push_copy(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(end - start),
                             kStructureWord, start);
        }
        case list_kind_word(ListKind::list):
        case list_kind_word(ListKind::cell_array): {
            const int32_t index = layout.first_index + n - 1;
            if (index >= layout.count) return err::indexOutOfRange;
            return push_element(ctx, list_element_at(layout, index));
        }
        default:  // value sequences and objects
            return err::wrongType;
    }
}

namespace {

bool is_list_or_cell_value(const ValueDescriptor& d) {
    return is_list_value(d) && (d.extra == list_kind_word(ListKind::list) ||
                                d.extra == list_kind_word(ListKind::cell_array));
}

}  // namespace

int first_list_element_unit(EngineContext* ctx, int depth, int32_t* unit) {
    const ValueDescriptor& d = *value_descriptor(ctx, depth);
    if (!is_list_or_cell_value(d)) return err::wrongType;
    *unit = 0;
    if (d.extra == list_kind_word(ListKind::cell_array)) {
        // A sound cell array starts with its dimension element.
        if (d.size < kListElementHeaderUnits) return kBadLayout;
        const int32_t dims = element_units(value_data(ctx, depth));
        if (dims < kListElementHeaderUnits || dims > d.size) return kBadLayout;
        *unit = dims;
    }
    return err::ok;
}

int get_list_element_at(EngineContext* ctx, int depth, int n, int32_t unit, int32_t* next) {
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    if (!is_list_or_cell_value(d)) return err::wrongType;
    // The element must lie whole inside the list whatever the unit: a unit that is not the
    // caller's reads nothing outside the value.
    if (n < 1 || unit < 0 || d.size - unit < kListElementHeaderUnits)
        return err::indexOutOfRange;
    const uint64_t* at = value_data(ctx, depth) + unit;
    const int32_t size = element_header(at)->size;
    if (size < 0 || size > d.size - unit - kListElementHeaderUnits) return err::indexOutOfRange;
    MV_CHECK(
        [&] {
            ListLayout layout;
            return read_list_layout(ctx, depth, &layout) == err::ok &&
                   layout.first_index + n - 1 < layout.count &&
                   list_element_at(layout, layout.first_index + n - 1) == at;
        }(),
        "the caller's unit is that of element n");
    *next = unit + kListElementHeaderUnits + size;
    return push_element(ctx, at);
}

int get_field(EngineContext* ctx, int depth, const char* name, int name_length) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (!is_list_value(*d) || d->extra != kStructureWord) return err::wrongType;
    const SymbolId id = find_name(ctx, name, name_length);
    if (id == 0) return err::undefField;
    ListLayout layout;
    if (int e = read_list_layout(ctx, depth, &layout)) return e;
    const uint64_t* field = find_named(layout.data, layout.count, id);
    return field ? push_element(ctx, field) : err::undefField;
}

int get_struct_array_field(EngineContext* ctx, int depth, int n, const char* name,
                           int name_length) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (!is_list_value(*d)) return err::wrongType;
    if (d->extra == kStructureWord) {
        return n == 1 ? get_field(ctx, depth, name, name_length) : err::indexOutOfRange;
    }
    if (d->extra != kStructArrayWord) return err::wrongType;
    const SymbolId id = find_name(ctx, name, name_length);
    if (id == 0) return err::undefField;
    ListLayout layout;
    if (int e = read_list_layout(ctx, depth, &layout)) return e;
    if (n < 1 || n > struct_array_numel(layout)) return err::indexOutOfRange;
    const int32_t f = struct_array_fields(layout);
    const uint64_t* field = find_named(list_element_at(layout, 1 + (n - 1) * f), f, id);
    return field ? push_element(ctx, field) : err::undefField;
}

int get_field_name(EngineContext* ctx, int depth, int n, const char** name, int32_t* length) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (!is_list_value(*d) || d->extra == list_kind_word(ListKind::list) ||
        d->extra == list_kind_word(ListKind::cell_array))
        return err::wrongType;
    ListLayout layout;
    if (int e = read_list_layout(ctx, depth, &layout)) return e;
    if (layout.list_kind == kStructArrayWord && n > struct_array_fields(layout))
        return err::indexOutOfRange;
    const int32_t index = layout.first_index + n - 1;
    if (n < 1 || index >= layout.count) return err::indexOutOfRange;

    const SymbolId id = element_header(list_element_at(layout, index))->name;
    if (id == 0) {
        if (name) *name = nullptr;
        if (length) *length = 0;
        return err::ok;
    }
    const char* bytes = nullptr;
    int size = 0;
    if (int e = name_pool_get(ctx, id, &bytes, &size)) return e;
    if (name) *name = bytes;
    if (length) *length = size;
    return err::ok;
}

int expand_list(EngineContext* ctx, int32_t* count) {
    ListLayout layout;
    if (int e = read_list_layout(ctx, 0, &layout)) return e;
    // A cell array's dimension element is left out; a struct array's becomes the first value.
    const int32_t skip = layout.list_kind == list_kind_word(ListKind::cell_array) ? 1 : 0;
    const int32_t values = layout.count - skip;
    if (values > 1 && !descriptor_room(ctx, int64_t{kDescriptorWords} * (values - 1)))
        return err::stackOverflow;

    ctx->descriptor_top -= kDescriptorWords;
    uint64_t* source = layout.data;
    uint64_t* target = layout.data;
    for (int32_t k = 0; k < layout.count; ++k) {
        // The header is read before the data move down over it.
        const ListElementHeader h = *element_header(source);
        if (k >= skip) {
            std::memmove(target, source + kListElementHeaderUnits, 8 * static_cast<size_t>(h.size));
            *reinterpret_cast<ValueDescriptor*>(ctx->descriptor_base + ctx->descriptor_top) = {
                h.kind, h.size, h.extra};
            ctx->descriptor_top += kDescriptorWords;
            target += h.size;
        }
        source += kListElementHeaderUnits + h.size;
    }
    ctx->data_used = static_cast<int32_t>(target - ctx->data_base);
    if (count) *count = values;
    return err::ok;
}

}  // namespace mervato
