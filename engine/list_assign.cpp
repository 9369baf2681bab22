// Assignment c(i, ...) = v and deletion c(i, ...) = [] on a list, cell array, structure or
// struct array designated by a Reference. An assignment builds the new list in one pass over the
// old elements (unselected ones copied, selected ones replaced by v's) and puts it in place; a
// deletion moves the kept elements down in place and gives the block's end back.
#include <cstring>

#include "engine/engine.h"
#include "engine/reference_access.h"
#include "engine/variable_block.h"

namespace mervato {

namespace {

// A List value as an array of element groups.
struct Shape {
    int32_t kind = 0;
    int ndims = 2;
    int32_t dims[kMaxListDims] = {};
    int32_t fields = 1;
    int64_t numel = 0;
    uint64_t* first = nullptr;  // after any dims element
    uint64_t* data = nullptr;
    int32_t count = 0;  // elements after any dims element
};

int shape_from_layout(const ListLayout& layout, Shape* out) {
    out->kind = layout.list_kind;
    out->data = layout.data;
    out->first = layout.first;
    out->count = layout.count - layout.first_index;
    out->fields = 1;
    out->ndims = 2;
    if (layout.list_kind == kListWord) {
        out->dims[0] = layout.count > 0 ? 1 : 0;
        out->dims[1] = layout.count;
    } else if (layout.list_kind == kStructureWord) {
        out->dims[0] = out->dims[1] = 1;
        out->fields = layout.count;
    } else if (layout.list_kind == kCellWord || layout.list_kind == kStructArrayWord) {
        const bool cells = layout.list_kind == kCellWord;
        out->ndims = cells ? layout.entry_count : layout.entry_count - 1;
        if (out->ndims < 0 || out->ndims > kMaxListDims) return kBadLayout;
        std::memcpy(out->dims, layout.entries, 4 * static_cast<size_t>(out->ndims));
        if (!cells) out->fields = layout.entries[out->ndims];
    } else {
        return err::wrongType46;
    }
    out->numel = 1;
    for (int k = 0; k < out->ndims; ++k)
        out->numel *= out->dims[k] > 0 ? out->dims[k] : 0;
    if (layout.list_kind == kStructureWord) out->numel = 1;
    return err::ok;
}

int shape_of(const ValueDescriptor& d, uint64_t* data, Shape* out) {
    ListLayout layout;
    if (int e = read_list_layout_at(d, data, &layout)) return e;
    return shape_from_layout(layout, out);
}

// The shape of the designated list, read through the list cursor.
int designated_shape(EngineContext* ctx, const ReferenceData* r, Shape* out) {
    ListLayout layout;
    if (int e = read_block_list_layout(ctx, r->block, r->offset, &layout)) return e;
    return shape_from_layout(layout, out);
}

int report(EngineContext* ctx, int e, int local, int32_t bad_index) {
    if (e == err::indexOutOfRange || e == err::nonIntegerIndex || e == err::wrongNumInd ||
        e == err::incompAsgnSize)
        return raise_error(ctx, e, local, 0, e == err::indexOutOfRange ? bad_index : -1, nullptr);
    return e;
}

// Deletes element groups in place.
int delete_elements(EngineContext* ctx, ReferenceData* r, const Shape& s,
                    const DeletionGeometry& g) {
    if (g.nothing) return err::ok;
    int ndims = g.ndims;
    int32_t dims[kMaxListDims];
    std::memcpy(dims, g.dims, 4 * static_cast<size_t>(ndims));
    if (g.all) {
        ndims = 2;
        dims[0] = dims[1] = 0;
    }
    if (s.kind == kStructureWord) {
        // A structure losing its only element becomes an empty struct array of its fields.
        uint64_t units[dimension_element_units(3)];
        write_dimension_element(units, 2, dims, s.fields);
        if (int e = replace_designated(
                ctx, r, {kind_bit(ValueKind::list), dimension_element_units(3), kStructArrayWord},
                units))
            return e;
        return err::ok;
    }
    const bool with_dims = s.kind == kCellWord || s.kind == kStructArrayWord;
    const int32_t entries = ndims + (s.kind == kStructArrayWord ? 1 : 0);
    uint64_t* to = s.data + (with_dims ? dimension_element_units(entries) : 0);
    const uint64_t* from = s.first;
    int64_t e_index = 0;
    if (!g.all) {
        for (int64_t o = 0; o < g.outer; ++o) {
            int32_t cursor = 0;
            for (int32_t t = 0; t < g.extent; ++t) {
                const bool gone = slice_deleted(g, t, &cursor);
                for (int64_t k = 0; k < g.inner; ++k, ++e_index) {
                    const int64_t u = group_units(from, s.fields);
                    if (!gone) {
                        if (to != from) std::memmove(to, from, 8 * static_cast<size_t>(u));
                        to += u;
                    }
                    from += u;
                }
            }
        }
    }
    if (with_dims)
        write_dimension_element(s.data, ndims, dims, s.kind == kStructArrayWord ? s.fields : -1);
    const int32_t size = static_cast<int32_t>(to - s.data);
    return resize_designated(ctx, r, size, nullptr);
}

// Element `position` (after any dims element) of the designated list takes the value of the one
// element of the list v at depth `values`, unnamed as the rebuild writes every element.
int store_one_element(EngineContext* ctx, const ReferenceData* r, int64_t position, int values) {
    ListLayout layout;
    if (int e = read_block_list_layout(ctx, r->block, r->offset, &layout)) return e;
    uint64_t* unit = block_list_element_at(ctx, layout, layout.first_index +
                                                        static_cast<int32_t>(position));
    ListLayout v;
    if (int e = read_list_layout(ctx, values, &v)) return e;
    const ListElementHeader from = *element_header(v.first);
    ReferenceData element = *r;
    element.offset = static_cast<int32_t>(unit - heap_data(ctx, r->block));
    const bool named = element_header(unit)->name != 0;
    if (int e = replace_designated(ctx, &element, {from.kind, from.size, from.extra},
                                   element_data(v.first)))
        return e;
    // The rebuild writes every element unnamed.
    if (named) element_header(heap_data(ctx, element.block) + element.offset)->name = 0;
    return err::ok;
}

}  // namespace

int assign_to_list(EngineContext* ctx, ReferenceData* r, int count, uint32_t mask, int values) {
    const int local = r->local;
    // The Reference must lie inside a live block before the block is read.
    Designated d;
    if (!designated_value(ctx, r, &d)) return err::illegal;
    Shape s;
    if (int e = designated_shape(ctx, r, &s)) return e;

    // An empty v deletes.
    int32_t v_ndims = 0, v_numel = 0;
    int32_t v_dims[kMaxListDims + 1];
    if (view_array(ctx, values).ndims > kMaxListDims ||
        get_dims(ctx, values, &v_ndims, v_dims, &v_numel) != err::ok)
        v_numel = 1;
    if (v_numel == 0) {
        DeletionGeometry g;
        if (int e = deletion_geometry(ctx, s.ndims, s.dims, count, mask, &g))
            return report(ctx, e, local, g.bad_index);
        if (int e = delete_elements(ctx, r, s, g)) return e;
        drop_below(ctx, 0, values + 1);
        return err::ok;
    }

    // Assignment: list or cell elements from a list or cell.
    const ValueDescriptor v = *value_descriptor(ctx, values);
    if (!is_list_value(v) || !(v.extra == kListWord || v.extra == kCellWord))
        return err::wrongType46;
    if (s.kind == kStructureWord || s.kind == kStructArrayWord) return err::wrongType46;
    if (v_ndims < 2) v_ndims = 2;  // a list reports one dimension and writes two
    IndexAnalysis a;
    if (int e =
            analyze_indices(ctx, s.ndims, s.dims, v_ndims, v_dims, count, mask, false, true, &a))
        return report(ctx, e, local, a.bad_index);
    if (v_numel != 1 && v_numel != a.total) return report(ctx, err::incompAsgnSize, local, -1);

    int out_ndims = s.ndims;
    const int32_t* out_dims = s.dims;
    if (a.growth) {
        out_ndims = a.grown_ndims;
        out_dims = a.grown_dims;
        const bool append = s.kind == kListWord && a.positions == 1;
        if (append) {
            const int64_t more = static_cast<int64_t>(a.grown_dims[0]) * a.grown_dims[1] - s.count;
            int32_t at = 0;
            if (int e = grow_in_block(ctx, r, r->offset,
                                      static_cast<int32_t>(kListElementHeaderUnits * more), &at))
                return e;
            uint64_t* block = heap_data(ctx, r->block);
            for (int64_t k = 0; k < more; ++k)
                write_empty_element(block + at + kListElementHeaderUnits * k, 0);
        } else {
            if (int e = grow_designated_list(ctx, r, s.ndims, s.dims, -1, a.grown_ndims,
                                             a.grown_dims, s.first))
                return e;
        }
        if (int e = designated_shape(ctx, r, &s)) return e;
    }

    // One element receiving v's one element is stored in place, as c{k} = x stores it, without
    // a rebuild of the whole list.
    const int64_t n = s.count;
    if (a.total == 1 && v_numel == 1) {
        const SelectionWalk one(a, out_ndims, out_dims);
        if (one.position() >= n)
            return report(ctx, err::indexOutOfRange, local,
                          static_cast<int32_t>(one.position() + 1));
        if (int e = store_one_element(ctx, r, one.position(), values)) return e;
        drop_below(ctx, 0, values + 1);
        return err::ok;
    }

    // Which of v's elements each target element receives (-1: none), in scratch room.
    const int64_t map_units = (n * 4 + 7) / 8;
    void* room = nullptr;
    if (int e = reserve_scratch(ctx, static_cast<int32_t>(map_units), &room)) return e;
    auto* chosen = static_cast<int32_t*>(room);
    for (int64_t k = 0; k < n; ++k)
        chosen[k] = -1;
    SelectionWalk walk(a, out_ndims, out_dims);
    for (int64_t j = 0; j < a.total; ++j, walk.advance()) {
        if (walk.position() >= n)
            return report(ctx, err::indexOutOfRange, local,
                          static_cast<int32_t>(walk.position() + 1));
        chosen[walk.position()] = v_numel == 1 ? 0 : static_cast<int32_t>(j);
    }

    // v's elements, found with a cursor that restarts only when a position goes back.
    Shape vs;
    if (int e = shape_of(v, value_data(ctx, values), &vs)) return e;
    const uint64_t* v_unit = vs.first;
    int32_t v_at = 0;
    auto v_element = [&](int32_t j) {
        if (j < v_at) {
            v_unit = vs.first;
            v_at = 0;
        }
        for (; v_at < j; ++v_at)
            v_unit += element_units(v_unit);
        return v_unit;
    };
    const bool with_dims = s.kind == kCellWord;
    int64_t units = with_dims ? element_units(s.data) : 0;
    const uint64_t* old = s.first;
    for (int64_t k = 0; k < n; ++k, old += element_units(old))
        units += chosen[k] >= 0 ? element_units(v_element(chosen[k])) : element_units(old);
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (units + map_units > free_data_units(ctx)) return err::dataOverflow;

    uint64_t* out =
        place_value(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(units), s.kind);
    if (with_dims) {
        std::memcpy(out, s.data, 8 * static_cast<size_t>(element_units(s.data)));
        out += element_units(s.data);
    }
    old = s.first;
    for (int64_t k = 0; k < n; ++k, old += element_units(old)) {
        const uint64_t* from = chosen[k] >= 0 ? v_element(chosen[k]) : old;
        const int32_t u = element_units(from);
        std::memcpy(out, from, 8 * static_cast<size_t>(u));
        element_header(out)->name = 0;
        out += u;
    }
    if (int e = resize_in_block(ctx, r)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    drop_below(ctx, 0, values + 1);
    return err::ok;
}

}  // namespace mervato
