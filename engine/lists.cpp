// Building and reading List values. Lists are flat: packing moves each value's data up by the
// room of the headers in front of it, from the top value down, so nothing is overwritten
// before it has moved. Stand-in holding make_list and get_field until the list operations join.
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

constexpr int32_t kListKind = kind_bit(ValueKind::list);
constexpr int kMaxFieldName = 32;

inline ListElementHeader* element_at(uint64_t* unit) {
    return reinterpret_cast<ListElementHeader*>(unit);
}

}  // namespace

int make_list(EngineContext* ctx, int count, bool append, const char* name, int name_length) {
    const int32_t extra = name ? list_kind_word(ListKind::structure) : 0;
    if (count <= 0) {
        if (append) return 0;
        if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
        place_value(ctx, kListKind, 0, extra);
        return 0;
    }
    if (!data_fits(ctx, int64_t{kListElementHeaderUnits} * count)) return err::dataOverflow;
    SymbolId id = 0;
    if (name) {
        if (name_length < 0) name_length = static_cast<int>(std::strlen(name));
        if (int e = name_pool_intern(ctx, name, name_length, kMaxFieldName, &id)) return e;
    }

    int32_t packed = 0;
    for (int k = 0; k < count; ++k) {
        const ValueDescriptor d = *value_descriptor(ctx, k);
        const int32_t start = value_data_index(ctx, k);
        const int32_t shift = kListElementHeaderUnits * (count - k);
        uint64_t* data = ctx->data_base + start;
        std::memmove(data + shift, data, 8 * static_cast<size_t>(d.size));
        *element_at(data + shift - kListElementHeaderUnits) = {d.kind, d.size, d.extra, id};
        packed += d.size + kListElementHeaderUnits;
    }
    ctx->descriptor_top -= kDescriptorWords * count;
    ctx->data_used += kListElementHeaderUnits * count;

    if (!append) {
        ctx->descriptor_top += kDescriptorWords;
        *value_descriptor(ctx, 0) = {kListKind, packed, extra};
        return 0;
    }
    ValueDescriptor* below = ctx->descriptor_top > 0 ? value_descriptor(ctx, 0) : nullptr;
    if (below == nullptr || below->kind != kListKind) {
        ctx->data_used -= packed;
        return err::badArg;
    }
    below->size += packed;
    return 0;
}

int get_field(EngineContext* ctx, int depth, const char* name, int name_length) {
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    if (d.kind != kListKind || d.extra != list_kind_word(ListKind::structure)) {
        return err::wrongType;
    }
    if (name_length < 0) name_length = name ? static_cast<int>(std::strlen(name)) : 0;
    const SymbolId id = name ? name_pool_find(ctx, name, name_length) : 0;
    if (id == 0) return err::undefField;

    uint64_t* unit = value_data(ctx, depth);
    uint64_t* end = unit + d.size;
    while (unit < end) {
        const ListElementHeader h = *element_at(unit);
        if (h.name == id) {
            if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
            if (!data_fits(ctx, h.size)) return err::dataOverflow;
            // The copy lands above the top, past the structure: the areas never overlap.
            uint64_t* data = place_value(ctx, h.kind, h.size, h.extra);
            std::memcpy(data, unit + kListElementHeaderUnits, 8 * static_cast<size_t>(h.size));
            return 0;
        }
        unit += kListElementHeaderUnits + h.size;
    }
    return err::undefField;
}

}  // namespace mervato
