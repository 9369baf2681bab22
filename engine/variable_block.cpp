// Editing a variable's block in place: splicing units in and out, fixing the sizes of the
// containers that enclose an edited value, growing containers, adding fields, rebuilding cell
// and struct arrays with new dims, and the store of a whole value through a Reference. The
// block stays exactly the value's size + 2 units; the owner's slot and the Reference follow
// every reallocation.
#include "engine/variable_block.h"

#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "engine/index_reads.h"
#include "engine/reference_access.h"

namespace mervato {

namespace {

void copy_units(uint64_t* to, const uint64_t* from, int64_t units) {
    if (units > 0) std::memcpy(to, from, 8 * static_cast<size_t>(units));
}

int64_t product(int ndims, const int32_t* dims) {
    int64_t n = 1;
    for (int k = 0; k < ndims; ++k)
        n *= dims[k] > 0 ? dims[k] : 0;
    return n;
}

}  // namespace

bool extend_block_in_place(EngineContext* ctx, int32_t block, int64_t units) {
    HeapBlockHeader* heap = ctx->heap_base;
    const int64_t capacity = ctx->heap_capacity;
    const int64_t c = block - 1;
    const int64_t size = heap[c].word & kHeapSizeMask;
    if (units <= size) return true;
    if (units > kHeapSizeMask) return false;
    const int64_t end = c + 1 + size;  // the header unit of the next block
    int64_t room = 0;                  // units of the free run taken, headers included
    while (size + room < units && end + room < capacity &&
           (heap[end + room].word & kHeapInUse) == 0)
        room += (heap[end + room].word & kHeapSizeMask) + 1;
    if (size + room < units) return false;
    const int64_t left = size + room - units;
    if (left > 0) heap[c + 1 + units].word = static_cast<uint32_t>(left - 1);
    heap[c].word = static_cast<uint32_t>(units) | kHeapInUse;
    // Every block before the hint is in use: a hint on a free block taken moves past it.
    const int64_t hint = heap_hint(ctx);
    if (hint > c && hint < c + 1 + units) set_heap_hint(ctx, c + 1 + units);
    return true;
}

namespace {

// A new block for a value that grows: allocated half as large again, the excess given back
// at once as a free block right behind it, which the next growth takes in place. Without
// room for the excess, exactly `units`.
int alloc_for_growth(EngineContext* ctx, int64_t units, int32_t* out) {
    const int64_t roomy = units + units / 2;
    if (roomy <= kHeapSizeMask && heap_alloc(ctx, static_cast<int32_t>(roomy), out) == err::ok) {
        shrink_heap_block(ctx, heap_data(ctx, *out), static_cast<int32_t>(units));
        return err::ok;
    }
    return heap_alloc(ctx, static_cast<int32_t>(units), out);
}

// The cursor's marks on elements behind the unit move with them by delta units, and the
// elements from the mark before it on no longer have one known stride. A store of the same size
// moves nothing: without the early return it would walk every mark behind the store.
void move_marks_behind(EngineContext* ctx, int32_t unit, int32_t delta) {
    if (delta == 0) return;
    const ListCursor& c = ctx->list_cursor;
    int32_t* marks = ctx->list_marks[c.table];
    int32_t j = c.marks - 1;
    for (; j > 0 && marks[j] > unit; --j)
        marks[j] += delta;
    ctx->list_strides[c.table][j] = 0;
}

}  // namespace

void write_empty_element(uint64_t* unit, SymbolId key) {
    *element_header(unit) = {0, 0, 0, key};
}

int splice_block(EngineContext* ctx, ReferenceData* r, int32_t at, int32_t old_units,
                 const uint64_t* src, int32_t new_units) {
    int32_t* slot = ctx->descriptor_base + r->slot;
    if (r->block <= 0 || *slot != r->block) return err::illegal;
    // What follows the spliced units is all zero when the cursor's zero part holds it.
    const bool zero_tail = ctx->list_cursor.block == r->block &&
                           int64_t{at} + old_units >= ctx->list_cursor.zero_from;
    forget_list_cursor(ctx, r->block);
    const int32_t total = heap_block_units(ctx, r->block);
    const int64_t tail = int64_t{total} - at - old_units;
    if (at < 0 || old_units < 0 || new_units < 0 || tail < 0) return err::illegal;
    const int64_t new_total = int64_t{total} - old_units + new_units;
    if (new_total > INT32_MAX) return err::varOverflow;
    // Units moved or written in place cannot stop half way: a large splice asks the break
    // before anything moves.
    if ((new_units > kPolledCopyUnits || tail > kPolledCopyUnits) && poll_abort(ctx))
        return err::halted;

    if (new_total > total && extend_block_in_place(ctx, r->block, new_total)) {
        uint64_t* data = heap_data(ctx, r->block);
        if (zero_tail) {
            // Zeros moved up are zeros: only the units the block gained need writing, so that
            // filling an empty cell in order moves none of the elements still to fill.
            MV_CHECK(std::all_of(data + at + old_units, data + total,
                                 [](uint64_t u) { return u == 0; }),
                     "the zero part of the list cursor is zero");
            std::memset(data + total, 0, 8 * static_cast<size_t>(new_total - total));
            if (src) copy_units(data + at, src, new_units);
            return err::ok;
        }
        if (tail > 0)
            std::memmove(data + at + new_units, data + at + old_units,
                         8 * static_cast<size_t>(tail));
        if (src) {
            copy_units(data + at, src, new_units);
        } else if (new_units > old_units) {
            std::memset(data + at + old_units, 0,
                        8 * static_cast<size_t>(new_units - old_units));
        }
        return err::ok;
    }
    if (new_total > total) {
        int32_t fresh = 0;
        if (int e = alloc_for_growth(ctx, new_total, &fresh)) return e;
        const uint64_t* from = heap_data(ctx, r->block);
        uint64_t* to = heap_data(ctx, fresh);
        // The copy into the fresh block stops on a break between pieces; the fresh block goes
        // and the old one stays as it was.
        WorkPoll poll(ctx);
        const auto copy = [&poll](uint64_t* into, const uint64_t* out_of, int64_t units) {
            return units > 0 &&
                   copy_in_pieces(poll, into, out_of, 8 * static_cast<size_t>(units));
        };
        const int32_t kept = old_units < new_units ? old_units : new_units;
        if (copy(to, from, at) ||
            (src ? copy(to + at, src, new_units) : copy(to + at, from + at, kept)) ||
            copy(to + at + new_units, from + at + old_units, tail)) {
            heap_free(ctx, fresh);
            return err::halted;
        }
        if (!src) std::memset(to + at + kept, 0, 8 * static_cast<size_t>(new_units - kept));
        heap_free(ctx, r->block);
        *slot = fresh;
        r->block = fresh;
        return err::ok;
    }
    // Not larger: the new units fit where the old ones were; what follows moves down.
    uint64_t* data = heap_data(ctx, r->block);
    if (new_units != old_units && tail > 0)
        std::memmove(data + at + new_units, data + at + old_units, 8 * static_cast<size_t>(tail));
    if (src) copy_units(data + at, src, new_units);
    if (new_total < total) shrink_heap_block(ctx, data, static_cast<int32_t>(new_total));
    return err::ok;
}

void fix_enclosing_sizes(uint64_t* block, int32_t offset, int32_t delta) {
    fix_enclosing_sizes_from(block, offset, delta, nullptr);
}

void fix_enclosing_sizes_from(uint64_t* block, int32_t offset, int32_t delta,
                              const ListCursor* cursor) {
    int32_t container = 0;
    while (container < offset) {
        auto* h = reinterpret_cast<PackedValueHeader*>(block + container);
        const int32_t end = container + kPackedHeaderUnits + h->size;  // before the change
        h->size += delta;
        int32_t at = container + kPackedHeaderUnits;
        // Inside the cursor's list the walk starts at the cursor's element when it lies at or
        // before the offset: no element before it has moved.
        if (cursor != nullptr && container == cursor->offset && cursor->unit >= at &&
            cursor->unit <= offset)
            at = cursor->unit;
        while (at < end) {
            const int32_t next = at + element_units(block + at);
            if (at == offset) return;
            if (offset < next) break;  // this element encloses the offset: descend
            at = next;
        }
        if (at >= end || at == container) return;  // a damaged block: stop
        container = at;
    }
}

int resize_designated(EngineContext* ctx, ReferenceData* r, int32_t new_size, const uint64_t* src) {
    Designated v;
    if (!designated_value(ctx, r, &v)) return err::illegal;
    const int32_t old_size = v.d.size;
    // A cursor on a list that encloses the value, at an element at or before it, stays right:
    // only the list's size changes.
    const ListCursor kept = ctx->list_cursor;
    const bool keep = kept.block == r->block && kept.offset < r->offset &&
                      r->offset < kept.offset + kPackedHeaderUnits + kept.size &&
                      kept.unit <= r->offset;
    if (int e = splice_block(ctx, r, r->offset + kPackedHeaderUnits, old_size, src, new_size))
        return e;
    uint64_t* block = heap_data(ctx, r->block);
    // The walk to the offset is skipped when no size changes (a store of the same size).
    if (new_size != old_size)
        fix_enclosing_sizes_from(block, r->offset, new_size - old_size, keep ? &kept : nullptr);
    reinterpret_cast<PackedValueHeader*>(block + r->offset)->size = new_size;
    if (keep) {
        ctx->list_cursor = kept;
        ctx->list_cursor.block = r->block;
        ctx->list_cursor.size += new_size - old_size;
        move_marks_behind(ctx, r->offset, new_size - old_size);
        // A zero part behind the value moved with it; one that held the value now starts
        // behind its new data.
        const int32_t old_end = r->offset + kPackedHeaderUnits + old_size;
        int32_t& zero_from = ctx->list_cursor.zero_from;
        if (zero_from != kNoZeroTail)
            zero_from = zero_from >= old_end ? zero_from + new_size - old_size
                                             : r->offset + kPackedHeaderUnits + new_size;
    }
    return err::ok;
}

int replace_designated(EngineContext* ctx, ReferenceData* r, const ValueDescriptor& d,
                       const uint64_t* data) {
    if (int e = resize_designated(ctx, r, d.size, data)) return e;
    retype_designated(ctx, r, d.kind, d.extra);
    return err::ok;
}

void retype_designated(EngineContext* ctx, const ReferenceData* r, int32_t kind, int32_t extra) {
    // A list that is retyped, or lies inside the value retyped, is no longer known; a header
    // written in the zero part ends it. The parked cursor is never adjusted: any change to its
    // block forgets it.
    if (ctx->list_cursor.block == r->block && ctx->list_cursor.offset >= r->offset)
        forget_list_cursor(ctx, r->block);
    if (ctx->parked_list_cursor.block == r->block) ctx->parked_list_cursor.block = 0;
    if (ctx->list_cursor.block == r->block &&
        int64_t{r->offset} + kPackedHeaderUnits > ctx->list_cursor.zero_from)
        ctx->list_cursor.zero_from = kNoZeroTail;
    auto* h = reinterpret_cast<PackedValueHeader*>(heap_data(ctx, r->block) + r->offset);
    h->kind = kind;
    h->extra = extra;
}

int grow_in_block(EngineContext* ctx, ReferenceData* r, int32_t offset, int32_t units,
                  int32_t* end) {
    const auto* h = reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, r->block) + offset);
    const int32_t at = offset + kPackedHeaderUnits + h->size;
    // A cursor on the grown list, or on a list that encloses it at an element at or before it,
    // stays right: on the grown list itself the zeroed units are empty elements of two units.
    const ListCursor kept = ctx->list_cursor;
    const bool keep =
        kept.block == r->block &&
        ((kept.offset == offset && units % kListElementHeaderUnits == 0) ||
         (kept.offset < offset && offset < kept.offset + kPackedHeaderUnits + kept.size &&
          kept.unit <= offset));
    if (int e = splice_block(ctx, r, at, 0, nullptr, units)) return e;
    uint64_t* block = heap_data(ctx, r->block);
    fix_enclosing_sizes_from(block, offset, units, keep ? &kept : nullptr);
    reinterpret_cast<PackedValueHeader*>(block + offset)->size += units;
    if (end) *end = at;
    if (keep) {
        ctx->list_cursor = kept;
        ctx->list_cursor.block = r->block;
        ctx->list_cursor.size += units;
        if (kept.offset == offset)
            ctx->list_cursor.count += units / kListElementHeaderUnits;
        else
            move_marks_behind(ctx, offset, units);
        // The callers write headers into the units gained.
        ctx->list_cursor.zero_from = kNoZeroTail;
    }
    return err::ok;
}

int append_empty_field(EngineContext* ctx, ReferenceData* r, int32_t offset, SymbolId key,
                       int32_t* field) {
    int32_t at = 0;
    if (int e = grow_in_block(ctx, r, offset, kListElementHeaderUnits, &at)) return e;
    *element_header(heap_data(ctx, r->block) + at) = {kind_bit(ValueKind::list), 0,
                                                      list_kind_word(ListKind::list), key};
    if (field) *field = at;
    return err::ok;
}

int resize_in_block(EngineContext* ctx, ReferenceData* r) {
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    if (int e = replace_designated(ctx, r, d, value_data(ctx, 0))) return e;
    drop_below(ctx, 0, 1);
    return err::ok;
}

int add_struct_array_field(EngineContext* ctx, ReferenceData* r, SymbolId key) {
    Designated v;
    if (!designated_value(ctx, r, &v) || !is_list_value(v.d)) return err::illegal;
    if (v.d.extra == list_kind_word(ListKind::structure)) {
        int32_t at = 0;
        if (int e = grow_in_block(ctx, r, r->offset, kListElementHeaderUnits, &at)) return e;
        write_empty_element(heap_data(ctx, r->block) + at, key);
        return err::ok;
    }
    ListLayout layout;
    if (int e = read_list_layout_at(v.d, v.data, &layout)) return e;
    if (layout.list_kind != list_kind_word(ListKind::struct_array)) return err::illegal;
    const int ndims = layout.entry_count - 1;
    const int32_t f = layout.entries[ndims];
    const int64_t numel = product(ndims, layout.entries);
    const int64_t units = v.d.size + int64_t{kListElementHeaderUnits} * numel +
                          dimension_element_units(ndims + 1) - element_units(layout.data);
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, units)) return err::dataOverflow;

    uint64_t* out = place_value(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(units),
                                list_kind_word(ListKind::struct_array));
    write_dimension_element(out, ndims, layout.entries, f + 1);
    out += dimension_element_units(ndims + 1);
    const uint64_t* from = layout.first;
    for (int64_t s = 0; s < numel; ++s) {
        const int64_t g = group_units(from, f);
        copy_units(out, from, g);
        out += g;
        from += g;
        write_empty_element(out, key);
        out += kListElementHeaderUnits;
    }
    return resize_in_block(ctx, r);
}

int grow_list_value(EngineContext* ctx, int old_ndims, const int32_t* old_dims, int32_t fields,
                    int new_ndims, const int32_t* new_dims, const uint64_t* first) {
    if (new_ndims > kMaxListDims) return err::outOfRangeArg;
    const int64_t old_numel = product(old_ndims, old_dims);
    const int64_t new_numel = product(new_ndims, new_dims);
    // New structures are named like the first one; without one there are no names to give.
    int32_t f = fields < 0 ? 1 : fields;
    if (fields >= 0 && old_numel == 0) f = 0;
    const int64_t old_units = group_units(first, old_numel * f);
    const int32_t entries = new_ndims + (fields >= 0 ? 1 : 0);
    const int64_t units = dimension_element_units(entries) + old_units +
                          (new_numel - old_numel) * f * int64_t{kListElementHeaderUnits};
    if (units > INT32_MAX) return err::objTooLarge;
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, units)) return err::dataOverflow;

    const int32_t kind = list_kind_word(fields < 0 ? ListKind::cell_array : ListKind::struct_array);
    uint64_t* out = place_value(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(units), kind);
    write_dimension_element(out, new_ndims, new_dims, fields < 0 ? -1 : f);
    out += dimension_element_units(entries);

    // Old elements keep their subscripts: their new positions rise in the order they are
    // stored, so one walk over the old dims gives the next old element's place.
    SelectionWalk walk = SelectionWalk::over_array(old_ndims, old_dims, new_ndims, new_dims);
    const uint64_t* from = first;
    int64_t copied = 0;
    for (int64_t p = 0; p < new_numel; ++p) {
        if (copied < old_numel && walk.position() == p) {
            const int64_t g = group_units(from, f);
            copy_units(out, from, g);
            out += g;
            from += g;
            ++copied;
            walk.advance();
            continue;
        }
        if (fields < 0) {
            write_empty_element(out, 0);
            out += kListElementHeaderUnits;
            continue;
        }
        const uint64_t* name = first;
        for (int32_t k = 0; k < f; ++k) {
            write_empty_element(out, element_header(name)->name);
            out += kListElementHeaderUnits;
            name += element_units(name);
        }
    }
    return err::ok;
}

namespace {

// Where the old elements keep their places after the growth from old to new dimensions: as
// many dimensions, one of them grows, those before it stay and those after it are 1. The new
// elements then all come after the old ones in storage order.
bool growth_keeps_places(int old_ndims, const int32_t* old_dims, int new_ndims,
                         const int32_t* new_dims) {
    if (new_ndims != old_ndims) return false;
    int p = old_ndims - 1;
    while (p >= 0 && new_dims[p] == old_dims[p]) {
        if (old_dims[p] != 1) return false;
        --p;
    }
    if (p < 0 || new_dims[p] <= old_dims[p]) return false;
    for (int q = 0; q < p; ++q)
        if (new_dims[q] != old_dims[q]) return false;
    return true;
}

}  // namespace

int grow_designated_list(EngineContext* ctx, ReferenceData* r, int old_ndims,
                         const int32_t* old_dims, int32_t fields, int new_ndims,
                         const int32_t* new_dims, const uint64_t* first) {
    // A list or a structure becomes a cell or struct array: its layout changes; so does a
    // dimension element of another number of entries.
    Designated v;
    if (!designated_value(ctx, r, &v)) return err::illegal;
    const int32_t kind = list_kind_word(fields < 0 ? ListKind::cell_array : ListKind::struct_array);
    const int32_t entries = new_ndims + (fields < 0 ? 0 : 1);
    const int64_t old_numel = product(old_ndims, old_dims);
    if (v.d.extra != kind || old_numel == 0 ||
        !growth_keeps_places(old_ndims, old_dims, new_ndims, new_dims) ||
        element_units(v.data) != dimension_element_units(entries)) {
        if (int e = grow_list_value(ctx, old_ndims, old_dims, fields, new_ndims, new_dims, first))
            return e;
        if (int e = resize_in_block(ctx, r)) {
            drop_below(ctx, 0, 1);
            return e;
        }
        return err::ok;
    }
    // The layout grow_list_value builds, made where the list lies: the dimension element
    // rewritten in its own units, the old elements left as they are, the new ones appended.
    const int32_t f = fields < 0 ? 1 : fields;
    const int64_t added = (product(new_ndims, new_dims) - old_numel) * f;
    const int64_t units = added * kListElementHeaderUnits;
    if (v.d.size + units > INT32_MAX) return err::objTooLarge;
    const int32_t first_unit = static_cast<int32_t>(first - v.data);
    int32_t at = 0;
    if (int e = grow_in_block(ctx, r, r->offset, static_cast<int32_t>(units), &at)) return e;
    designated_value(ctx, r, &v);
    write_dimension_element(v.data, new_ndims, new_dims, fields < 0 ? -1 : f);
    uint64_t* out = heap_data(ctx, r->block) + at;
    for (int64_t k = 0; k < added; k += f) {
        // New structures are named like the first one.
        const uint64_t* name = v.data + first_unit;
        for (int32_t j = 0; j < f; ++j) {
            write_empty_element(out, fields < 0 ? 0 : element_header(name)->name);
            out += kListElementHeaderUnits;
            name += element_units(name);
        }
    }
    return err::ok;
}

namespace {
thread_local bool t_part_store_refused = false;
}  // namespace

bool part_store_may_run_again() {
    return t_part_store_refused;
}

void note_part_store_refused(bool refused) {
    t_part_store_refused = refused;
}

int store_slice_through_ref(EngineContext* ctx) {
    t_part_store_refused = false;
    ReferenceData* r = stacked_reference(ctx, 0);
    if (r == nullptr) {
        const ValueDescriptor* d = value_descriptor(ctx, 0);
        if (is_list_value(*d) && d->extra == list_kind_word(ListKind::value_sequence))
            return err::valueSeqAsgn;
        return err::illegal;
    }
    const ValueDescriptor v = *value_descriptor(ctx, 1);
    // A value sequence is several values; no part of a variable holds one.
    if (is_list_value(v) && v.extra == list_kind_word(ListKind::value_sequence))
        return err::freeListAssignment;
    if (int e = replace_designated(ctx, r, v, value_data(ctx, 1))) {
        t_part_store_refused = e == err::varOverflow;
        return e;
    }
    drop_below(ctx, 0, 2);
    return err::ok;
}

}  // namespace mervato
