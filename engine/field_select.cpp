// Field selection: s.f and s.(name) of a value on the stack and through a Reference, with the
// field lookup behind both and the search for the part of an object that belongs to a class.
// Fields are compared by SymbolId only; a Reference that may create appends a missing field as
// an empty placeholder and designates it.
#include <cstring>

#include "engine/engine.h"
#include "engine/reference_access.h"
#include "engine/variable_block.h"

namespace mervato {

namespace {

// The elements where the fields of a List value of list_kind are searched from class_id: the
// whole value, or an object's part of that class. err::invalidFieldAccess when the object has
// no such part; err::dataOverflow when the search has no room.
int field_container(EngineContext* ctx, uint64_t* elements, int32_t units, int32_t list_kind,
                    SymbolId class_id, uint64_t** start, int32_t* span) {
    *start = elements;
    *span = units;
    if (!is_object_kind(list_kind) || list_kind == class_id) return err::ok;
    int32_t offset = 0;
    const int e = find_class_part(ctx, elements, units, list_kind, class_id, &offset, span);
    if (e == err::dataOverflow) return e;
    if (e) return err::invalidFieldAccess;
    *start = elements + offset;
    return err::ok;
}

// The first element named key among the units of elements from start, or null.
uint64_t* named_element(uint64_t* start, int32_t units, SymbolId key) {
    for (int32_t at = 0; at + kListElementHeaderUnits <= units; at += element_units(start + at)) {
        if (element_header(start + at)->name == key) return start + at;
    }
    return nullptr;
}

// find_field without raising: err::undefField when the key is missing.
int locate_field(EngineContext* ctx, uint64_t* elements, int32_t units, SymbolId key,
                 int32_t list_kind, SymbolId class_id, uint64_t** container, uint64_t** out) {
    uint64_t* start = nullptr;
    int32_t span = 0;
    if (int e = field_container(ctx, elements, units, list_kind, class_id, &start, &span)) return e;
    if (container) *container = start;
    *out = named_element(start, span, key);
    return *out ? err::ok : err::undefField;
}

int push_element_copy(EngineContext* ctx, const uint64_t* unit) {
    const ListElementHeader h = *element_header(unit);
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, h.size)) return err::dataOverflow;
    uint64_t* to = place_value(ctx, h.kind, h.size, h.extra);
    if (h.size > 0)
        std::memcpy(to, unit + kListElementHeaderUnits, 8 * static_cast<size_t>(h.size));
    return err::ok;
}

// The name string on top, interned: err::wrongType46 for another value, err::nullName for an
// empty one, err::nameTooLong beyond 32 characters.
int intern_name_on_top(EngineContext* ctx, SymbolId* key) {
    const ArrayHeader* h = value_array_header(ctx, 0);
    if (h == nullptr || value_descriptor(ctx, 0)->extra != tag_word(BinaryTag::char_array))
        return err::wrongType46;
    const int64_t n = array_numel(h);
    if (n == 0) return err::nullName;
    if (n > kMaxFieldName) return err::nameTooLong;
    char name[kMaxFieldName];
    const auto* chars = reinterpret_cast<const uint16_t*>(array_elements(h));
    for (int64_t k = 0; k < n; ++k)
        name[k] = static_cast<char>(chars[k] & 0xFF);
    return name_pool_intern(ctx, name, static_cast<int>(n), kMaxFieldName, key);
}

// s.f through the Reference on top. A field it creates takes with it the `more` selections
// that follow (their keys every stride-th word from keys): all are new, each structure
// holding the next, so that they are appended at once and the sizes of the containers around
// them are fixed once; *taken receives their number. The Reference then designates the last.
int select_field_through_ref(EngineContext* ctx, SymbolId key, SymbolId class_id,
                             const CodeWord* keys = nullptr, int32_t more = 0, int32_t stride = 0,
                             int32_t* taken = nullptr) {
    if (taken) *taken = 0;
    ReferenceData* r = stacked_reference(ctx, 0);
    Designated v;
    if (!designated_value(ctx, r, &v)) return err::illegal;
    const bool may_create = (r->create & 0xFF) != 0;
    if (may_create && r->created && v.d.size == 0) {
        retype_designated(ctx, r, kind_bit(ValueKind::list), kStructureWord);
        r->created = 0;
        designated_value(ctx, r, &v);
    }
    if (is_list_value(v.d) && v.d.extra == kStructArrayWord) {
        // s.f of a struct array is a value sequence: read, not designated.
        if (int e = deref(ctx)) return e;
        return select_field(ctx, key, class_id);
    }
    if (!is_list_value(v.d) || !(v.d.extra == kStructureWord || is_object_kind(v.d.extra)))
        return raise_error(ctx, err::wrongVarType37, r->local, key, -1, nullptr);
    if (is_object_kind(v.d.extra) && class_id == 0)
        return raise_error(ctx, err::invalidFieldAccess, r->local, key, -1, nullptr);

    uint64_t* container = nullptr;
    uint64_t* field = nullptr;
    const int e = locate_field(ctx, v.data, v.d.size, key, v.d.extra, class_id, &container, &field);
    uint64_t* block = heap_data(ctx, r->block);
    if (e == err::ok) {
        r->offset = static_cast<int32_t>(field - block);
        r->created = 0;
        return err::ok;
    }
    if (e != err::undefField || !may_create) return raise_error(ctx, e, r->local, key, -1, nullptr);
    // The field is appended to the structure (or to the object's part) that was searched.
    const int32_t owner = static_cast<int32_t>(container - block) - kPackedHeaderUnits;
    int32_t at = 0;
    if (more <= 0) {
        if (int g = append_empty_field(ctx, r, owner, key, &at)) return g;
        r->offset = at;
        r->created = 1;
        return err::ok;
    }
    // The units gained hold one element of the owner, not empty elements: a list cursor on the
    // block would count them wrongly.
    forget_list_cursor(ctx, r->block);
    const int32_t levels = 1 + more;
    if (levels > INT32_MAX / kListElementHeaderUnits) return err::varOverflow;
    if (int g = grow_in_block(ctx, r, owner, kListElementHeaderUnits * levels, &at)) return g;
    uint64_t* unit = heap_data(ctx, r->block) + at;
    for (int32_t k = 0; k < levels; ++k, unit += kListElementHeaderUnits) {
        const bool last = k == more;
        *element_header(unit) = {kind_bit(ValueKind::list), kListElementHeaderUnits * (more - k),
                                 list_kind_word(last ? ListKind::list : ListKind::structure),
                                 k == 0 ? key : static_cast<SymbolId>(keys[(k - 1) * stride])};
    }
    r->offset = at + kListElementHeaderUnits * more;
    r->created = 1;
    *taken = more;
    return err::ok;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lookup.

int find_class_part(EngineContext* ctx, const uint64_t* elements, int32_t units,
                    SymbolId object_class, SymbolId class_id, int32_t* out_offset,
                    int32_t* out_units) {
    if (object_class == class_id) {
        *out_offset = 0;
        *out_units = units;
        return err::ok;
    }
    // Ranges still to search, {start, end} in units from elements, on the free DataStack.
    int32_t bytes = 0;
    void* room = nullptr;
    get_free_space(ctx, &bytes, &room);
    const int32_t capacity = bytes / 8;
    if (capacity < 2) return err::dataOverflow;
    auto* stack = static_cast<int32_t*>(room);
    int32_t depth = 0;
    stack[0] = 0;
    stack[1] = units;
    depth = 1;
    while (depth > 0) {
        --depth;
        int32_t at = stack[2 * depth];
        const int32_t end = stack[2 * depth + 1];
        while (at + kListElementHeaderUnits <= end) {
            const ListElementHeader* h = element_header(elements + at);
            const int32_t next = at + kListElementHeaderUnits + h->size;
            if (h->size < 0 || next > end) break;
            if (h->kind == kind_bit(ValueKind::list) && is_object_kind(h->extra)) {
                if (h->extra == class_id && h->name == class_id) {
                    *out_offset = at + kListElementHeaderUnits;
                    *out_units = h->size;
                    return err::ok;
                }
                // Depth first: the rest of this range waits beneath the part.
                if (depth + 2 > capacity) return err::dataOverflow;
                stack[2 * depth] = next;
                stack[2 * depth + 1] = end;
                stack[2 * depth + 2] = at + kListElementHeaderUnits;
                stack[2 * depth + 3] = next;
                depth += 2;
                break;
            }
            at = next;
        }
    }
    return err::undefField;
}

int find_field(EngineContext* ctx, uint64_t* elements, int32_t units, SymbolId key,
               int32_t list_kind, SymbolId class_id, uint64_t** out) {
    const int e = locate_field(ctx, elements, units, key, list_kind, class_id, nullptr, out);
    if (e == err::undefField) return raise_error(ctx, e, -1, key, -1, nullptr);
    return e;
}

int push_field_copy(EngineContext* ctx, int depth, SymbolId key, SymbolId class_id) {
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    if (!is_list_value(d) || !(d.extra == kStructureWord || is_object_kind(d.extra)))
        return err::wrongType46;
    uint64_t* field = nullptr;
    if (int e = find_field(ctx, value_data(ctx, depth), d.size, key, d.extra, class_id, &field))
        return e;
    return push_element_copy(ctx, field);
}

int struct_array_field(EngineContext* ctx, int depth, SymbolId key) {
    ListLayout layout;
    if (int e = read_list_layout(ctx, depth, &layout)) return e;
    if (layout.list_kind != kStructArrayWord) return err::wrongType46;
    int64_t units = 0;
    int32_t found = 0;
    const uint64_t* at = layout.first;
    for (int32_t k = layout.first_index; k < layout.count; ++k, at += element_units(at)) {
        if (element_header(at)->name != key) continue;
        units += element_units(at);
        ++found;
    }
    if (found == 0 && layout.count > layout.first_index) return err::undefField;
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, units)) return err::dataOverflow;
    uint64_t* out = place_value(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(units),
                                list_kind_word(ListKind::value_sequence));
    at = layout.first;
    for (int32_t k = layout.first_index; k < layout.count; ++k, at += element_units(at)) {
        if (element_header(at)->name != key) continue;
        const int32_t u = element_units(at);
        std::memcpy(out, at, 8 * static_cast<size_t>(u));
        element_header(out)->name = 0;  // the values of a sequence are unnamed
        out += u;
    }
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Selection.

int select_field(EngineContext* ctx, SymbolId key, SymbolId class_id) {
    if (stacked_reference(ctx, 0)) return select_field_through_ref(ctx, key, class_id);
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    if (!is_list_value(d)) return err::wrongType46;
    if (d.extra == kStructArrayWord) {
        if (int e = struct_array_field(ctx, 0, key)) return e;
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    if (is_object_kind(d.extra) && class_id == 0) return err::invalidFieldAccess;
    if (d.extra != kStructureWord && !is_object_kind(d.extra)) return err::wrongType46;
    if (int e = push_field_copy(ctx, 0, key, class_id)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

int select_fields(EngineContext* ctx, const CodeWord* keys, int32_t count, int32_t stride,
                  SymbolId class_id, int32_t* done) {
    *done = 0;
    while (*done < count) {
        const auto key = static_cast<SymbolId>(keys[*done * stride]);
        if (stacked_reference(ctx, 0) == nullptr) {
            if (int e = select_field(ctx, key, class_id)) return e;
            ++*done;
            continue;
        }
        int32_t taken = 0;
        if (int e = select_field_through_ref(ctx, key, class_id, keys + (*done + 1) * stride,
                                             count - *done - 1, stride, &taken))
            return e;
        *done += 1 + taken;
    }
    return err::ok;
}

int select_field_by_name(EngineContext* ctx, SymbolId class_id) {
    SymbolId key = 0;
    if (int e = intern_name_on_top(ctx, &key)) return e;
    if (stacked_reference(ctx, 1)) {
        drop_below(ctx, 0, 1);
        return select_field(ctx, key, class_id);
    }
    roll_values(ctx, 2, 1);  // the value on top, the name beneath it
    if (int e = select_field(ctx, key, class_id)) {
        roll_values(ctx, 2, 1);
        return e;
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

int select_list_element_by_name(EngineContext* ctx, int count, uint32_t mask) {
    SymbolId key = 0;
    if (int e = intern_name_on_top(ctx, &key)) return e;
    drop_below(ctx, 0, 1);
    return select_list_element(ctx, true, count, mask, key);
}

}  // namespace mervato
