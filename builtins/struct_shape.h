// Structures and struct arrays seen as groups of fields: the field count per element, the
// element count and the first field of the first element; fields are found by name id.
#pragma once

#include "engine/engine.h"

namespace mervato {

struct StructShape {
    ListLayout layout;
    int32_t fields = 0;
    int64_t numel = 0;
    uint64_t* first = nullptr;
};

/// Reads the structure or struct array at the depth; err::wrongType for any other value,
/// kBadLayout when the elements do not make whole groups.
inline int read_struct(EngineContext* ctx, int depth, StructShape* out) {
    StructShape s;
    if (int e = read_list_layout(ctx, depth, &s.layout)) return e;
    if (s.layout.list_kind == list_kind_word(ListKind::structure)) {
        s.fields = s.layout.count;
        s.numel = 1;
    } else if (s.layout.list_kind == list_kind_word(ListKind::struct_array)) {
        const int32_t ndims = s.layout.entry_count - 1;
        s.fields = s.layout.entries[ndims];
        s.numel = 1;
        for (int32_t k = 0; k < ndims; ++k)
            s.numel *= s.layout.entries[k] > 0 ? s.layout.entries[k] : 0;
        if (s.numel * s.fields != s.layout.count - 1) return kBadLayout;
    } else {
        return err::wrongType;
    }
    s.first = s.layout.first;
    *out = s;
    return err::ok;
}

/// The element of the group of `fields` elements at unit whose name is id, or null.
inline const uint64_t* find_field(const uint64_t* unit, int32_t fields, SymbolId id) {
    for (int32_t k = 0; k < fields; ++k, unit += element_units(unit))
        if (element_header(unit)->name == id) return unit;
    return nullptr;
}

}  // namespace mervato
