// The structure built-ins getfield and setfield over one field of one structure. A field name
// given as a string is looked up without interning for a read and interned for a write; the new
// structure of setfield is built above the arguments and then replaces them.
#include <cstring>

#include "builtins/builtins.h"

namespace mervato {

namespace {

constexpr int32_t kStructureWord = list_kind_word(ListKind::structure);

bool is_structure(EngineContext* ctx, int depth) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    return is_list_value(*d) && d->extra == kStructureWord;
}

// The name string at the depth as 8-bit text in name (33 bytes); false for another value.
bool read_name(EngineContext* ctx, int depth, char* name, int* length) {
    const ArrayHeader* h = value_array_header(ctx, depth);
    if (h == nullptr || value_descriptor(ctx, depth)->extra != tag_word(BinaryTag::char_array))
        return false;
    const int64_t n = array_numel(h);
    *length = static_cast<int>(n > kMaxFieldName + 1 ? kMaxFieldName + 1 : n);
    const auto* chars = reinterpret_cast<const uint16_t*>(array_elements(h));
    for (int k = 0; k < *length; ++k)
        name[k] = static_cast<char>(chars[k] & 0xFF);
    return true;
}

// The first element of the structure at the depth named id, or null.
const uint64_t* named_field(EngineContext* ctx, int depth, SymbolId id) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    const uint64_t* data = value_data(ctx, depth);
    for (int32_t at = 0; at + kListElementHeaderUnits <= d->size; at += element_units(data + at)) {
        if (element_header(data + at)->name == id) return data + at;
    }
    return nullptr;
}

}  // namespace

int getfield(EngineContext* ctx) {
    char name[kMaxFieldName + 1];
    int length = 0;
    if (!is_structure(ctx, 1) || !read_name(ctx, 0, name, &length)) return err::wrongType46;
    const SymbolId id = length > kMaxFieldName ? 0 : name_pool_find(ctx, name, length);
    const uint64_t* field = id != 0 ? named_field(ctx, 1, id) : nullptr;
    if (field == nullptr) return err::undefField;
    const ListElementHeader h = *element_header(field);
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, h.size)) return err::dataOverflow;
    uint64_t* to = place_value(ctx, h.kind, h.size, h.extra);
    if (h.size > 0)
        std::memcpy(to, field + kListElementHeaderUnits, 8 * static_cast<size_t>(h.size));
    drop_below(ctx, 1, 2);
    return err::ok;
}

int setfield(EngineContext* ctx) {
    char name[kMaxFieldName + 1];
    int length = 0;
    if (!is_structure(ctx, 2) || !read_name(ctx, 1, name, &length)) return err::wrongType46;
    SymbolId id = 0;
    if (int e = name_pool_intern(ctx, name, length, kMaxFieldName, &id)) return e;

    const ValueDescriptor s = *value_descriptor(ctx, 2);
    const ValueDescriptor v = *value_descriptor(ctx, 0);
    const uint64_t* data = value_data(ctx, 2);
    const uint64_t* old = named_field(ctx, 2, id);
    const int64_t units =
        int64_t{s.size} + kListElementHeaderUnits + v.size - (old ? element_units(old) : 0);
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, units)) return err::dataOverflow;

    const uint64_t* v_data = value_data(ctx, 0);
    uint64_t* out =
        place_value(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(units), kStructureWord);
    auto put_v = [&] {
        *element_header(out) = {v.kind, v.size, v.extra, id};
        if (v.size > 0)
            std::memcpy(out + kListElementHeaderUnits, v_data, 8 * static_cast<size_t>(v.size));
        out += kListElementHeaderUnits + v.size;
    };
    for (int32_t at = 0; at < s.size; at += element_units(data + at)) {
        if (data + at == old) {
            put_v();
            continue;
        }
        const int32_t u = element_units(data + at);
        std::memcpy(out, data + at, 8 * static_cast<size_t>(u));
        out += u;
    }
    if (old == nullptr) put_v();
    drop_below(ctx, 1, 3);
    return err::ok;
}

}  // namespace mervato
