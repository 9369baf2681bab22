// Element selection c{i, ...} and s(i, ...).f, of a value and through a Reference. Scalar
// indices designate one element; anything else is a read whose result becomes a value sequence.
// Through a Reference that may create, the list grows to reach the element (appending to a
// plain list, rebuilding a cell or struct array with new dims) and structures gain a missing
// field; the element is marked created only when it holds no data (an empty double), so that
// the next operation may shape it without losing anything.
#include <cstring>

#include "engine/engine.h"
#include "engine/reference_access.h"
#include "engine/variable_block.h"

namespace mervato {

namespace {

SymbolId frame_class(const EngineContext* ctx) {
    if (ctx->innermost_frame < 0) return 0;
    return reinterpret_cast<const CallFrame*>(ctx->descriptor_base + ctx->innermost_frame)
        ->class_id;
}

int count_values(int count, uint32_t mask) {
    int n = 0;
    for (int k = 0; k < count; ++k)
        n += ((mask >> k) & 1u) ? 0 : 1;
    return n;
}

bool has_colon(int count, uint32_t mask) {
    return count > 0 && (mask & ((count >= 32 ? 0u : (1u << count)) - 1u)) != 0;
}

// A List value seen as an array of elements: its dims (a list 1 x n or 0 x 0, a structure
// 1 x 1), fields per element, element count and the first element after any dims element.
struct ListShape {
    int32_t ndims = 2;
    int32_t dims[kMaxListDims] = {};
    int32_t fields = 1;
    int64_t numel = 0;
    uint64_t* first = nullptr;
    int32_t count = 0;  // elements after any dims element
    ListLayout layout;
};

// The shape of a list read from its layout.
int shape_from_layout(const ListLayout& layout, ListShape* out) {
    out->layout = layout;
    out->first = layout.first;
    out->count = layout.count - layout.first_index;
    out->fields = 1;
    if (layout.list_kind == kListWord) {
        out->ndims = 2;
        out->dims[0] = layout.count > 0 ? 1 : 0;
        out->dims[1] = layout.count;
    } else if (layout.list_kind == kStructureWord) {
        out->ndims = 2;
        out->dims[0] = out->dims[1] = 1;
        out->fields = layout.count;
    } else {
        const bool cells = layout.list_kind == kCellWord;
        out->ndims = cells ? layout.entry_count : layout.entry_count - 1;
        if (out->ndims > kMaxListDims || out->ndims < 0) return kBadLayout;
        std::memcpy(out->dims, layout.entries, 4 * static_cast<size_t>(out->ndims));
        if (!cells) out->fields = layout.entries[out->ndims];
    }
    out->numel = 1;
    for (int k = 0; k < out->ndims; ++k)
        out->numel *= out->dims[k] > 0 ? out->dims[k] : 0;
    if (layout.list_kind == kStructureWord) out->numel = 1;
    return err::ok;
}

int list_shape(const ValueDescriptor& d, uint64_t* data, ListShape* out) {
    ListLayout layout;
    if (int e = read_list_layout_at(d, data, &layout)) return e;
    return shape_from_layout(layout, out);
}

// The shape of the list a Reference designates, its layout kept by the list cursor.
int designated_list_shape(EngineContext* ctx, const ReferenceData* r, ListShape* out) {
    ListLayout layout;
    if (int e = read_block_list_layout(ctx, r->block, r->offset, &layout)) return e;
    return shape_from_layout(layout, out);
}

// The element at 0-based subscripts idx (n of them) when every one lies inside its extent.
bool element_position(const ListShape& s, int n, const int32_t* idx, int64_t* out) {
    if (n == 1) {
        *out = idx[0];
        return idx[0] < s.numel;
    }
    for (int p = 0; p < n; ++p) {
        if (idx[p] >= extent(s.ndims, s.dims, p)) return false;
    }
    *out = subscripts_to_index(s.ndims, s.dims, n, idx);
    return true;
}

// The first unit of element group `position` (of s.fields elements each); in a designated list
// it is found from the list cursor.
uint64_t* group_at(EngineContext* ctx, const ListShape& s, int64_t position) {
    if (position * s.fields < s.count)
        return block_list_element_at(ctx, s.layout, s.layout.first_index +
                                                        static_cast<int32_t>(position * s.fields));
    uint64_t* unit = s.first;
    for (int64_t k = 0; k < position * s.fields; ++k)
        unit += element_units(unit);
    return unit;
}

// A read selection becomes what a brace or struct-array selection of several elements gives:
// a cell loses its dims, structures give their field, and a list is marked a value sequence.
int finish_read(EngineContext* ctx, bool struct_mode, SymbolId field) {
    ValueDescriptor* d = value_descriptor(ctx, 0);
    if (!is_list_value(*d)) return err::ok;
    if (d->extra == kCellWord) {
        if (int e = set_cell_dims(ctx, 0, nullptr)) return e;
        d = value_descriptor(ctx, 0);
    }
    if (struct_mode && field != 0 && (d->extra == kStructureWord || d->extra == kStructArrayWord))
        return select_field(ctx, field, frame_class(ctx));
    if (d->extra == kListWord) d->extra = list_kind_word(ListKind::value_sequence);
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Of a value.

int select_from_value(EngineContext* ctx, bool struct_mode, int count, uint32_t mask,
                      SymbolId field, int values) {
    const ValueDescriptor d = *value_descriptor(ctx, values);
    if (!is_list_value(d)) return err::wrongType46;
    const bool accepted = struct_mode ? (d.extra == kStructureWord || d.extra == kStructArrayWord)
                                      : (d.extra == kListWord || d.extra == kCellWord);
    if (!accepted) return err::wrongType46;

    int32_t idx[kMaxIndexPositions];
    int e = has_colon(count, mask) ? err::nonScalarArg : scalar_indices(ctx, idx, values);
    if (e == err::nonScalarArg) {
        if (int r = index_value(ctx, count, mask, false, 0, 1)) return r;
        return finish_read(ctx, struct_mode, field);
    }
    if (e) return e;

    ListShape s;
    if (int r = list_shape(d, value_data(ctx, 0), &s)) return r;
    if (values > 1 && values < s.ndims) return err::wrongNumInd;
    int64_t position = 0;
    if (!element_position(s, values, idx, &position)) return err::indexOutOfRange;
    if (int r = get_list_element(ctx, 0, static_cast<int>(position) + 1)) return r;
    drop_below(ctx, 1, 1);
    if (struct_mode && field != 0) return select_field(ctx, field, frame_class(ctx));
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Through a Reference.

// The index value on top as a number for messages, -1 when it is no real scalar.
int top_index_number(EngineContext* ctx, int values) {
    if (values < 1) return -1;
    int32_t n = 0;
    return get_int_scalar(ctx, 0, false, &n) == err::ok && n >= 0 ? n : -1;
}

int select_through_ref(EngineContext* ctx, bool struct_mode, int count, uint32_t mask,
                       SymbolId field, int values) {
    ReferenceData* r = stacked_reference(ctx, values);
    Designated v;
    if (r == nullptr || !designated_value(ctx, r, &v)) return err::illegal;
    const int local = r->local;
    const bool may_create = (r->create & 0xFF) != 0;

    const bool accepted =
        is_list_value(v.d) &&
        (struct_mode ? (v.d.extra == kStructureWord || v.d.extra == kStructArrayWord)
                     : (v.d.extra == kListWord || v.d.extra == kCellWord));
    if (!accepted) {
        if (!(may_create && r->created && v.d.size == 0))
            return raise_error(ctx, err::wrongVarType38, local, 0, top_index_number(ctx, values),
                               nullptr);
        retype_designated(ctx, r, kind_bit(ValueKind::list),
                          struct_mode ? kStructureWord : kListWord);
        r->created = 0;
        designated_value(ctx, r, &v);
    }

    // Anything but scalar indices is a read.
    int32_t idx[kMaxIndexPositions];
    const int e = has_colon(count, mask) ? err::nonScalarArg : scalar_indices(ctx, idx, values);
    if (e == err::nonScalarArg) {
        const int read = index_through_ref(ctx, 0, count, mask, 1);
        if (read == err::nonIntegerIndex || read == err::indexOutOfRange || read == err::wrongType)
            return raise_error(ctx, read, local, 0, -1, nullptr);
        if (read) return read;
        return finish_read(ctx, struct_mode, field);
    }
    if (e == err::indexOutOfRange || e == err::nonIntegerIndex)
        return raise_error(ctx, e, local, 0, -1, nullptr);
    if (e) return e;
    r = stacked_reference(ctx, 0);
    if (r == nullptr) return err::illegal;

    ListShape s;
    if (int le = designated_list_shape(ctx, r, &s)) return le;
    const bool array_kind = v.d.extra == kCellWord || v.d.extra == kStructArrayWord;
    const int n = values;
    if (array_kind && n > 1 && n < s.ndims)
        return raise_error(ctx, err::wrongNumInd, local, 0, n, nullptr);

    // The growth that reaching the element needs.
    int32_t grown[kMaxListDims];
    int grown_ndims = s.ndims;
    std::memcpy(grown, s.dims, 4 * static_cast<size_t>(s.ndims));
    int32_t append = 0;
    bool resize = false;
    int32_t beyond = -1;
    if (n == 1) {
        const int32_t k = idx[0] + 1;
        if (v.d.extra == kListWord) {
            if (k > s.count) append = k - s.count;
        } else if (v.d.extra == kStructureWord) {
            if (k > 1) {
                grown[0] = 1;
                grown[1] = k;
                resize = true;
            }
        } else if (s.ndims == 2 && s.dims[0] <= 1 && k > s.dims[1]) {
            // A row (or an empty value) grows along its columns; it has one row then.
            grown[0] = 1;
            grown[1] = k;
            resize = true;
        } else if (s.ndims == 2 && s.dims[0] >= 2 && s.dims[1] <= 1 && k > s.dims[0]) {
            grown[0] = k;
            grown[1] = 1;
            resize = true;
        }
        if (append > 0 || resize) beyond = k;
    } else {
        int last = -1;
        for (int p = 0; p < n; ++p)
            if (idx[p] + 1 > 1) last = p;
        grown_ndims = s.ndims > last + 1 ? s.ndims : last + 1;
        if (grown_ndims > kMaxListDims) return err::outOfRangeArg;
        for (int p = 0; p < grown_ndims; ++p) {
            grown[p] = extent(s.ndims, s.dims, p);
            if (p < n && idx[p] + 1 > grown[p]) {
                grown[p] = idx[p] + 1;
                resize = true;
                beyond = idx[p] + 1;
            }
        }
    }
    if ((append > 0 || resize) && !may_create)
        return raise_error(ctx, err::indexOutOfRange, local, 0, beyond, nullptr);
    if (append > 0) {
        int32_t at = 0;
        if (int g = grow_in_block(ctx, r, r->offset, kListElementHeaderUnits * append, &at))
            return g;
        uint64_t* block = heap_data(ctx, r->block);
        for (int32_t k = 0; k < append; ++k)
            write_empty_element(block + at + kListElementHeaderUnits * k, 0);
    } else if (resize) {
        const int32_t fields = v.d.extra == kListWord || v.d.extra == kCellWord ? -1 : s.fields;
        if (int g = grow_designated_list(ctx, r, s.ndims, s.dims, fields, grown_ndims, grown,
                                         s.first))
            return g;
    }
    if (append > 0 || resize) {
        designated_value(ctx, r, &v);
        if (int le = designated_list_shape(ctx, r, &s)) return le;
    }

    // A missing field is added to every structure.
    const bool structures = v.d.extra == kStructureWord || v.d.extra == kStructArrayWord;
    if (struct_mode && field != 0 && structures && s.numel > 0) {
        uint64_t* unit = s.first;
        bool present = false;
        for (int32_t k = 0; k < s.fields && !present; ++k, unit += element_units(unit))
            present = element_header(unit)->name == field;
        if (!present) {
            if (!may_create) return raise_error(ctx, err::undefField, local, field, -1, nullptr);
            if (int g = add_struct_array_field(ctx, r, field)) return g;
            designated_value(ctx, r, &v);
            if (int le = designated_list_shape(ctx, r, &s)) return le;
        }
    }

    int64_t position = 0;
    if (!element_position(s, n, idx, &position))
        return raise_error(ctx, err::indexOutOfRange, local, 0, -1, nullptr);
    uint64_t* unit = group_at(ctx, s, position);
    if (struct_mode) {
        if (field == 0) {
            if (v.d.extra != kStructureWord) return err::illegal;
            return err::ok;  // the structure itself stays designated
        }
        uint64_t* found = nullptr;
        for (int32_t k = 0; k < s.fields && !found; ++k, unit += element_units(unit))
            if (element_header(unit)->name == field) found = unit;
        if (!found) return raise_error(ctx, err::undefField, local, field, -1, nullptr);
        unit = found;
    }
    const ListElementHeader* h = element_header(unit);
    r->offset = static_cast<int32_t>(unit - heap_data(ctx, r->block));
    r->created = is_empty_double({h->kind, h->size, h->extra}) ? 1 : 0;
    return err::ok;
}

}  // namespace

int select_list_element(EngineContext* ctx, bool struct_mode, int count, uint32_t mask,
                        SymbolId field) {
    if (count > kMaxIndexPositions) return err::badDim;
    const int values = count_values(count, mask);
    if (const ReferenceData* r = stacked_reference(ctx, values)) {
        const int local = r->local;
        int converted = 0;
        if (int e = check_indices(ctx, count, mask, &converted, false)) {
            if (e == err::nonIntegerIndex || e == err::indexOutOfRange)
                return raise_error(ctx, e, local, 0, -1, nullptr);
            return e;
        }
        return select_through_ref(ctx, struct_mode, count, mask, field, values);
    }
    return select_from_value(ctx, struct_mode, count, mask, field, values);
}

}  // namespace mervato
