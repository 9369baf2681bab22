// The option constructor: defaults by kind, names of pair keys, and the in-place merge of
// name/value pairs into the structure on top. Every check that can fail (names, scratch words,
// DataStack room for the peak growth) runs before the first field moves, and the steps that
// went before it are undone, so a failure leaves the arguments as they were.
#include <cstring>

#include "engine/option_merge.h"

namespace mervato {

namespace {

// The text of a char array of at most kMaxFieldName 8-bit characters, into buffer.
bool char_array_text(EngineContext* ctx, int depth, char* buffer, int* length) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (!is_binary(*d, BinaryTag::char_array)) return false;
    const ArrayHeader* h = value_array_header(ctx, depth);
    if (h == nullptr || h->ndims < 2 || array_header_units(h->ndims) > d->size) return false;
    const int64_t numel = array_numel(h);
    if (numel > kMaxFieldName ||
        8 * int64_t{d->size} < 8 * array_header_units(h->ndims) + 2 * numel)
        return false;
    const auto* chars = reinterpret_cast<const uint16_t*>(array_elements(h));
    for (int64_t k = 0; k < numel; ++k) {
        if (chars[k] > 0xFF) return false;  // no option name holds such a character
        buffer[k] = static_cast<char>(chars[k]);
    }
    *length = static_cast<int>(numel);
    return true;
}

// The first field of the structure data [unit, unit + size) named id, or null.
const uint64_t* find_field(const uint64_t* unit, int32_t size, SymbolId id) {
    for (const uint64_t* end = unit + size; unit < end; unit += element_units(unit)) {
        if (element_header(unit)->name == id) return unit;
    }
    return nullptr;
}
uint64_t* find_field(uint64_t* unit, int32_t size, SymbolId id) {
    return const_cast<uint64_t*>(find_field(static_cast<const uint64_t*>(unit), size, id));
}

// Merges one pair into the structure on top: the value (at value_depth, beneath the structure)
// replaces the field named id in place, or becomes a new last field. The room was checked.
void merge_pair(EngineContext* ctx, SymbolId id, int value_depth) {
    const ValueDescriptor v = *value_descriptor(ctx, value_depth);
    const uint64_t* source = value_data(ctx, value_depth);
    ValueDescriptor* s = value_descriptor(ctx, 0);
    uint64_t* fields = value_data(ctx, 0);
    uint64_t* field = find_field(fields, s->size, id);
    if (field == nullptr) {
        field = fields + s->size;
        const int32_t units = kListElementHeaderUnits + v.size;
        s->size += units;
        ctx->data_used += units;
    } else {
        // Later fields move by the difference in size; the value lies below the structure and
        // is not touched by the move.
        const int32_t shift = v.size - element_header(field)->size;
        uint64_t* tail = field + element_units(field);
        std::memmove(tail + shift, tail, 8 * static_cast<size_t>(fields + s->size - tail));
        s->size += shift;
        ctx->data_used += shift;
    }
    *element_header(field) = {v.kind, v.size, v.extra, id};
    std::memcpy(element_data(field), source, 8 * static_cast<size_t>(v.size));
}

// Pushes a new structure of the table's defaults, hidden rows left out, in table order.
int push_default_struct(EngineContext* ctx, const OptionDescriptor* table) {
    if (int e = make_list(ctx, 0, false, "", 0)) return e;
    for (const OptionDescriptor* row = table; row->kind != OptionKind::end; ++row) {
        if (row->hidden) continue;
        if (int e = push_option_default(ctx, *row)) return e;
        if (int e = make_list(ctx, 1, true, row->name, -1)) return e;
    }
    return err::ok;
}

}  // namespace

int find_option(const OptionDescriptor* table, const char* name, int length) {
    if (table == nullptr || name == nullptr) return -1;
    if (length < 0) length = static_cast<int>(std::strlen(name));
    for (int row = 0; table[row].kind != OptionKind::end; ++row) {
        const char* option = table[row].name;
        if (option && std::strlen(option) == static_cast<size_t>(length) &&
            std::memcmp(option, name, static_cast<size_t>(length)) == 0)
            return row;
    }
    return -1;
}

int push_option_default(EngineContext* ctx, const OptionDescriptor& row) {
    const int32_t kind = option_kind_word(row.kind);
    const double* values = row.value.values;
    switch (row.kind) {
        case OptionKind::real:
            return push_real(ctx, values[0]);
        case OptionKind::row2:
        case OptionKind::row3:
        case OptionKind::row4: {
            double* re = nullptr;
            if (int e = push_matrix(ctx, 1, kind + 1, &re, nullptr)) return e;
            std::memcpy(re, values, 8 * static_cast<size_t>(kind + 1));
            return err::ok;
        }
        case OptionKind::logical:
            return push_logical(ctx, truncate_to_int64(values[0]) != 0 ? 1 : 0);
        case OptionKind::empty:
            return push_empty(ctx);
        case OptionKind::empty_list:
            return make_list(ctx, 0, false, nullptr, 0);
        case OptionKind::text:
            return push_string(ctx, -1, row.value.text);
        default:
            break;
    }
    const int n = kind - option_kind_word(OptionKind::chars);
    if (n < 0 || n > 4) return err::illegal;
    uint16_t* chars = nullptr;
    if (int e = push_char_row(ctx, n, &chars)) return e;
    for (int k = 0; k < n; ++k)
        chars[k] = static_cast<uint16_t>(truncate_to_int64(values[k]));
    return err::ok;
}

bool is_option_key(EngineContext* ctx, int depth, const OptionDescriptor* table) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    const char* name = nullptr;
    int length = 0;
    return d->kind == kind_bit(ValueKind::named_key) &&
           name_pool_get(ctx, d->extra, &name, &length) == 0 &&
           find_option(table, name, length) >= 0;
}

int option_key_id(EngineContext* ctx, int depth, const OptionDescriptor* table, SymbolId* id) {
    if (is_option_key(ctx, depth, table)) {
        *id = value_descriptor(ctx, depth)->extra;
        return err::ok;
    }
    char text[kMaxFieldName];
    int length = 0;
    if (!char_array_text(ctx, depth, text, &length) || find_option(table, text, length) < 0)
        return err::unknownOpt;
    return name_pool_intern(ctx, text, length, kMaxFieldName, id);
}

bool fields_are_options(EngineContext* ctx, int depth, const OptionDescriptor* table,
                        bool need_one) {
    ListLayout layout;
    if (read_list_layout(ctx, depth, &layout) != 0) return false;
    if (need_one && layout.count <= layout.first_index) return false;
    const uint64_t* unit = layout.first;
    for (int32_t k = layout.first_index; k < layout.count; ++k, unit += element_units(unit)) {
        const char* name = nullptr;
        int length = 0;
        if (name_pool_get(ctx, element_header(unit)->name, &name, &length) != 0 ||
            find_option(table, name, length) < 0)
            return false;
    }
    return true;
}

int64_t option_merge_peak(const uint64_t* fields, int32_t size, const OptionPair* pairs,
                          int count) {
    int64_t growth = 0, peak = 0;
    for (int i = 0; i < count; ++i) {
        // The field's size before this pair: set by the last earlier pair with its name, else
        // the structure's own field, else absent (a header and the value are appended).
        int64_t before = -1;
        for (int j = i - 1; j >= 0 && before < 0; --j) {
            if (pairs[j].id == pairs[i].id) before = pairs[j].size;
        }
        if (before < 0) {
            const uint64_t* field = find_field(fields, size, pairs[i].id);
            if (field) before = element_header(field)->size;
        }
        growth += before < 0 ? kListElementHeaderUnits + pairs[i].size : pairs[i].size - before;
        if (growth > peak) peak = growth;
    }
    return peak;
}

int build_option_struct(EngineContext* ctx, int nargin, const OptionDescriptor* table) {
    const int pairs = nargin / 2;
    const int32_t saved_top = ctx->descriptor_top;
    const int32_t saved_used = ctx->data_used;
    ValueDescriptor saved_first{};

    // The structure to fill goes on top, the pairs beneath it, the first pair deepest.
    if (nargin % 2 != 0) {
        ValueDescriptor* first = value_descriptor(ctx, nargin - 1);
        saved_first = *first;
        if (is_plain_double(*first) && first->size == 0) {
            *first = {kListKindBit, 0, kStructureWord};
        } else if (!is_list_value(*first) || first->extra != kStructureWord) {
            return err::wrongType46;
        }
        roll_values(ctx, nargin, 1);
    } else if (int e = push_default_struct(ctx, table)) {
        ctx->descriptor_top = saved_top;
        ctx->data_used = saved_used;
        return e;
    }
    auto undo = [&](int e) {
        if (nargin % 2 != 0) {
            roll_values(ctx, nargin, nargin - 1);
            *value_descriptor(ctx, nargin - 1) = saved_first;
        } else {
            ctx->descriptor_top = saved_top;
            ctx->data_used = saved_used;
        }
        return e;
    };

    // Pair i: key at depth 2 pairs - 2i, value just above it.
    if (!descriptor_room(ctx, int64_t{kOptionPairWords} * pairs)) return undo(err::stackOverflow);
    OptionPair* list = option_pair_scratch(ctx);
    for (int i = 0; i < pairs; ++i) {
        const int key = 2 * pairs - 2 * i;
        if (int e = option_key_id(ctx, key, table, &list[i].id)) return undo(e);
        list[i].size = value_descriptor(ctx, key - 1)->size;
    }
    if (!data_fits(ctx, option_merge_peak(value_data(ctx, 0), value_descriptor(ctx, 0)->size, list,
                                          pairs)))
        return undo(err::dataOverflow);

    for (int i = 0; i < pairs; ++i)
        merge_pair(ctx, list[i].id, 2 * pairs - 2 * i - 1);
    drop_below(ctx, 1, 2 * pairs);
    return err::ok;
}

}  // namespace mervato
