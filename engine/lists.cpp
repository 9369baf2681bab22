// List values: the checked walk over their elements, packing stacked values into elements
// (make_list, add_field), and the counts reported for each ListKind. Packing moves each value's
// data up by the room of the headers in front of it, from the top value down, so nothing is
// overwritten before it has moved.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/engine.h"
#include "engine/list_log.h"
#include "engine/reference_access.h"

namespace mervato {

namespace {

// Turns the top count values into elements named id: each value's data move up by the headers
// that go in front of it and of the values beneath it. Their descriptors are removed; the
// packed units (headers included) are returned. The caller checked the room of 2 x count units.
int32_t pack_top_values(EngineContext* ctx, int count, SymbolId id) {
    int32_t end = ctx->data_used;
    int32_t packed = 0;
    for (int k = 0; k < count; ++k) {
        const ValueDescriptor d = *value_descriptor(ctx, k);
        const int32_t start = end - d.size;
        const int32_t shift = kListElementHeaderUnits * (count - k);
        uint64_t* data = ctx->data_base + start;
        std::memmove(data + shift, data, 8 * static_cast<size_t>(d.size));
        *element_header(data + shift - kListElementHeaderUnits) = {d.kind, d.size, d.extra, id};
        packed += d.size + kListElementHeaderUnits;
        end = start;
    }
    ctx->descriptor_top -= kDescriptorWords * count;
    ctx->data_used += kListElementHeaderUnits * count;
    return packed;
}

// The packed units just made lie right after the data of the value now on top: they become its
// last elements when it is a List value, else they are discarded.
int attach_packed(EngineContext* ctx, int32_t packed) {
    ValueDescriptor* below =
        ctx->descriptor_top >= kDescriptorWords ? value_descriptor(ctx, 0) : nullptr;
    if (below == nullptr || !is_list_value(*below)) {
        ctx->data_used -= packed;
        return err::badArg;
    }
    below->size += packed;
    return err::ok;
}

}  // namespace

const int32_t* dimension_entries(const uint64_t* unit, int32_t available, int32_t* m) {
    const ListElementHeader* h = element_header(unit);
    if (available < kListElementHeaderUnits + 2 || h->kind != kind_bit(ValueKind::binary) ||
        h->extra != tag_word(BinaryTag::numeric_array) || h->size < 2)
        return nullptr;
    const auto* header = reinterpret_cast<const ArrayHeader*>(unit + kListElementHeaderUnits);
    const int32_t* dims = array_dims(header);
    if (header->array_class != ArrayClass::int32 || header->ndims != 2 || dims[0] != 1 ||
        dims[1] < 0 || dims[1] > kMaxListDims + 1 ||
        dimension_element_units(dims[1]) > kListElementHeaderUnits + h->size)
        return nullptr;
    *m = dims[1];
    return reinterpret_cast<const int32_t*>(array_elements(header));
}

void write_dimension_element(uint64_t* unit, int ndims, const int32_t* dims, int32_t fields) {
    const int32_t m = ndims + (fields >= 0 ? 1 : 0);
    const int32_t units = dimension_element_units(m) - kListElementHeaderUnits;
    *element_header(unit) = {kind_bit(ValueKind::binary), units, tag_word(BinaryTag::numeric_array),
                             0};
    auto* header = reinterpret_cast<ArrayHeader*>(element_data(unit));
    header->array_class = ArrayClass::int32;
    header->ndims = 2;
    array_dims(header)[0] = 1;
    array_dims(header)[1] = m;
    auto* entries = reinterpret_cast<int32_t*>(array_elements(header));
    if (ndims > 0) std::memcpy(entries, dims, 4 * static_cast<size_t>(ndims));
    if (fields >= 0) entries[ndims] = fields;
    if (m % 2 != 0) entries[m] = 0;
}

int read_list_layout(EngineContext* ctx, int depth, ListLayout* out) {
    const StackOperand o = operand_at(ctx, depth);
    return read_list_layout_at(o.d, o.data, out);
}

int read_list_layout_at(const ValueDescriptor& d, uint64_t* data, ListLayout* out) {
    if (!is_list_value(d)) return err::wrongType;
    ListLayout layout;
    layout.data = data;
    layout.size = d.size;
    layout.list_kind = d.extra;
    for (int32_t unit = 0; unit < d.size; ++layout.count) {
        if (d.size - unit < kListElementHeaderUnits) return kBadLayout;
        const int32_t size = element_header(layout.data + unit)->size;
        if (size < 0 || size > d.size - unit - kListElementHeaderUnits) return kBadLayout;
        unit += kListElementHeaderUnits + size;
    }
    layout.first = layout.data;
    if (d.extra == list_kind_word(ListKind::cell_array) ||
        d.extra == list_kind_word(ListKind::struct_array)) {
        if (layout.count == 0) return kBadLayout;
        layout.entries = dimension_entries(layout.data, d.size, &layout.entry_count);
        if (layout.entries == nullptr) return kBadLayout;
        const bool struct_array = d.extra == list_kind_word(ListKind::struct_array);
        if (struct_array && (layout.entry_count < 1 || layout.entries[layout.entry_count - 1] < 0))
            return kBadLayout;
        layout.first = layout.data + element_units(layout.data);
        layout.first_index = 1;
    }
    *out = layout;
    return err::ok;
}

uint64_t* list_element_at(const ListLayout& layout, int32_t index) {
    uint64_t* unit = layout.data;
    for (int32_t k = 0; k < index; ++k)
        unit += element_units(unit);
    return unit;
}

namespace {

// The fewest elements of a list that the cursor is set on.
constexpr int32_t kCursorMinimumCount = 8;

// Whether the layout is that of the list the cursor lies on.
bool on_cursor(EngineContext* ctx, const ListLayout& layout) {
    const ListCursor& c = ctx->list_cursor;
    return c.block > 0 && layout.data == heap_data(ctx, c.block) + c.offset + kPackedHeaderUnits &&
           layout.size == c.size && layout.count == c.count;
}

// The unit from which the rest of the block is zero when the list ends the block: the end of
// its last element that is not an empty unnamed one (both header units zero).
int32_t zero_tail(EngineContext* ctx, int32_t block, int32_t offset, const ListLayout& layout) {
    const int32_t start = offset + kPackedHeaderUnits;
    if (int64_t{start} + layout.size != heap_block_units(ctx, block)) return kNoZeroTail;
    const uint64_t* base = heap_data(ctx, block);
    int32_t zero_from = start;
    int32_t unit = start;
    for (int32_t k = 0; k < layout.count; ++k) {
        const int32_t units = element_units(base + unit);
        unit += units;
        if (units != kListElementHeaderUnits || base[unit - 2] != 0 || base[unit - 1] != 0)
            zero_from = unit;
    }
    return zero_from;
}

// The units of each of the count elements from unit `from` to unit `to` when they all have as
// many (and fit a stride entry), else 0.
uint8_t uniform_stride(const uint64_t* base, int32_t from, int32_t to, int32_t count) {
    const int32_t units = element_units(base + from);
    if (units > UINT8_MAX || int64_t{units} * count != int64_t{to} - from) return 0;
    for (int32_t unit = from; unit < to; unit += units)
        if (element_units(base + unit) != units) return 0;
    return static_cast<uint8_t>(units);
}

}  // namespace

int read_block_list_layout(EngineContext* ctx, int32_t block, int32_t offset, ListLayout* out) {
    MV_CHECK(!list_log_holds(ctx, block), "a list is read only after its store log settled");
    uint64_t* packed = heap_data(ctx, block) + offset;
    const auto* h = reinterpret_cast<const PackedValueHeader*>(packed);
    const ValueDescriptor d{h->kind, h->size, h->extra};
    uint64_t* data = packed + kPackedHeaderUnits;
    ListCursor& c = ctx->list_cursor;
    ListCursor& parked = ctx->parked_list_cursor;
    const auto lies_here = [&](const ListCursor& k) {
        return k.block == block && k.offset == offset && k.size == d.size && is_list_value(d);
    };
    if (!lies_here(c) && lies_here(parked)) std::swap(c, parked);
    if (lies_here(c)) {
        // Checked when the cursor was set, and unchanged since: only the O(1) parts are read.
        ListLayout layout;
        layout.data = data;
        layout.size = d.size;
        layout.list_kind = d.extra;
        layout.count = c.count;
        layout.first = data;
        if (d.extra == list_kind_word(ListKind::cell_array) ||
            d.extra == list_kind_word(ListKind::struct_array)) {
            layout.entries = dimension_entries(data, d.size, &layout.entry_count);
            layout.first = data + element_units(data);
            layout.first_index = 1;
        }
        MV_CHECK(
            [&] {
                ListLayout walked;
                return read_list_layout_at(d, data, &walked) == err::ok &&
                       walked.count == layout.count && walked.first == layout.first &&
                       walked.entries == layout.entries;
            }(),
            "the list cursor agrees with the list it lies on");
        *out = layout;
        return err::ok;
    }
    if (int e = read_list_layout_at(d, data, out)) return e;
    // A short list is walked whenever it is read, which costs no more than its cursor would:
    // it leaves the cursor to the long list it may lie in (c{k}{1} = v).
    if (out->count >= kCursorMinimumCount) {
        if (c.block > 0) parked = c;
        const int16_t table = parked.block > 0 ? static_cast<int16_t>(1 - parked.table) : 0;
        int16_t shift = 0;
        while ((out->count - 1) >> shift >= kListMarks) ++shift;
        c = {block, offset, d.size, out->count, 0, offset + kPackedHeaderUnits,
             zero_tail(ctx, block, offset, *out), 1, shift, table};
        ctx->list_marks[table][0] = c.unit;
    }
    return err::ok;
}

uint64_t* block_list_element_at(EngineContext* ctx, const ListLayout& layout, int32_t index) {
    if (!on_cursor(ctx, layout)) return list_element_at(layout, index);
    ListCursor& c = ctx->list_cursor;
    int32_t* marks = ctx->list_marks[c.table];
    uint8_t* strides = ctx->list_strides[c.table];
    // A list grown past what its marks cover keeps every other mark; two intervals become one,
    // of one stride when both had the same and the one after them ends at a known mark.
    while (index >> c.shift >= kListMarks) {
        const int32_t known = c.marks;
        c.marks = (c.marks + 1) / 2;
        for (int32_t j = 0; j < c.marks; ++j) {
            marks[j] = marks[2 * j];
            strides[j] = 2 * j + 2 < known && strides[2 * j] == strides[2 * j + 1]
                             ? strides[2 * j]
                             : 0;
        }
        ++c.shift;
    }
    // Start at the cursor or at the last mark at or before the index, whichever is nearer; every
    // mark up to the cursor is known, so a walk meets the marks still unknown in order. Between
    // two marks whose elements all have one size the element is found by its number.
    const int32_t m = std::min(index >> c.shift, c.marks - 1);
    int32_t k = m << c.shift;
    int32_t unit = marks[m];
    if (m + 1 < c.marks && strides[m] != 0) {
        unit += (index - k) * strides[m];
        k = index;
    } else if (c.index <= index && c.index > k) {
        k = c.index;
        unit = c.unit;
    }
    uint64_t* base = heap_data(ctx, c.block);
    const int32_t step = (1 << c.shift) - 1;
    while (k < index) {
        unit += element_units(base + unit);
        ++k;
        if ((k & step) == 0 && k >> c.shift == c.marks) {
            marks[c.marks] = unit;
            strides[c.marks - 1] = uniform_stride(base, marks[c.marks - 1], unit, step + 1);
            ++c.marks;
        }
    }
    MV_CHECK(base + unit == list_element_at(layout, index),
             "the list cursor finds the element a walk does");
    c.index = index;
    c.unit = unit;
    return base + unit;
}

int make_list(EngineContext* ctx, int count, bool append, const char* name, int name_length) {
    const int32_t extra = name ? kStructureWord : list_kind_word(ListKind::list);
    if (count <= 0) {
        if (append) return err::ok;
        if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
        place_value(ctx, kListKindBit, 0, extra);
        return err::ok;
    }
    if (!data_fits(ctx, int64_t{kListElementHeaderUnits} * count)) return err::dataOverflow;
    SymbolId id = 0;
    if (name) {
        if (name_length < 0) name_length = static_cast<int>(std::strlen(name));
        if (int e = name_pool_intern(ctx, name, name_length, kMaxFieldName, &id)) return e;
    }
    const int32_t packed = pack_top_values(ctx, count, id);
    if (append) return attach_packed(ctx, packed);
    // The packed values' descriptors are gone; one of their words holds the new list.
    place_value(ctx, kListKindBit, 0, extra);
    value_descriptor(ctx, 0)->size = packed;
    return err::ok;
}

int add_field(EngineContext* ctx, SymbolId id) {
    if (!data_fits(ctx, kListElementHeaderUnits)) return err::dataOverflow;
    return attach_packed(ctx, pack_top_values(ctx, 1, id));
}

int get_list(EngineContext* ctx, int depth, int32_t* count, ListElementHeader** first) {
    ListLayout layout;
    if (int e = read_list_layout(ctx, depth, &layout)) return e;
    if (count) *count = layout.count;
    if (first) *first = element_header(layout.data);
    return err::ok;
}

int get_list_info(EngineContext* ctx, int depth, char letter, int32_t* ndims, int32_t* dims,
                  int32_t* numel, int32_t* fields, ListElementHeader** first) {
    ListLayout layout;
    if (int e = read_list_layout(ctx, depth, &layout)) return e;
    const bool structs = layout.list_kind == kStructureWord ||
                         layout.list_kind == list_kind_word(ListKind::struct_array);
    if ((letter == 'c' && structs) || (letter == 's' && !structs)) return err::wrongType;

    int32_t n = 1, total = 0, f = 0;
    int32_t pair[2] = {1, 1};
    const int32_t* shown = pair;
    switch (layout.list_kind) {
        case list_kind_word(ListKind::list):
            pair[0] = layout.count > 0 ? 1 : 0;
            pair[1] = layout.count;
            total = layout.count;
            break;
        case list_kind_word(ListKind::structure):
            total = 1;
            f = layout.count;
            break;
        case list_kind_word(ListKind::cell_array):
            n = layout.entry_count;
            shown = layout.entries;
            total = layout.count - 1;
            break;
        case list_kind_word(ListKind::struct_array):
            n = layout.entry_count - 1;
            shown = layout.entries;
            f = layout.entries[n];
            total = f > 0 ? (layout.count - 1) / f : 0;
            break;
        default:  // value sequences and objects report no counts
            return err::wrongType;
    }
    if (ndims) *ndims = n;
    // A list and a structure report one dimension yet write two.
    if (dims) std::memcpy(dims, shown, 4 * static_cast<size_t>(shown == pair ? 2 : n));
    if (numel) *numel = total;
    if (fields) *fields = f;
    if (first) *first = element_header(layout.first);
    return err::ok;
}

int get_cell_info(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                  ListElementHeader** first) {
    return get_list_info(ctx, depth, 'c', ndims, dims, numel, nullptr, first);
}

bool is_list(EngineContext* ctx, int depth) {
    const ValueDescriptor o = operand_descriptor(ctx, depth);
    const ValueDescriptor* d = &o;
    return is_list_value(*d) && (d->extra == list_kind_word(ListKind::list) ||
                                 d->extra == list_kind_word(ListKind::cell_array));
}

bool is_struct(EngineContext* ctx, int depth) {
    const ValueDescriptor o = operand_descriptor(ctx, depth);
    const ValueDescriptor* d = &o;
    return is_list_value(*d) &&
           (d->extra == kStructureWord || d->extra == list_kind_word(ListKind::struct_array));
}

bool is_object(EngineContext* ctx, int depth) {
    const ValueDescriptor o = operand_descriptor(ctx, depth);
    const ValueDescriptor* d = &o;
    return is_list_value(*d) && is_object_kind(d->extra);
}

}  // namespace mervato
