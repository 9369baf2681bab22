// The store log of a list variable (engine/list_log.h): opening, adding an entry, settling.
#include "engine/list_log.h"

#include <algorithm>
#include <cstring>

#include "engine/checks.h"
#include "engine/engine.h"
#include "engine/lists.h"
#include "engine/variable_block.h"
#include "engine/variables.h"

namespace mervato {

namespace {

// Room of a log opened: entries and units of logged elements; each doubles when it fills.
constexpr int32_t kFirstEntries = 8;
constexpr int32_t kFirstDataUnits = 64;

// The hash table's slots for a log of `entries` entries: a power of two, at least twice as many.
int32_t hash_slots_for(int64_t entries) {
    int32_t slots = 16;
    while (slots < 2 * entries)
        slots *= 2;
    return slots;
}

int64_t log_units(int32_t entries, int32_t hash_slots, int32_t data) {
    return kListLogHeaderUnits + int64_t{kListLogEntryUnits} * entries + hash_slots / 2 + data;
}

ListLogEntry* log_entries(ListLogHeader* h) {
    return reinterpret_cast<ListLogEntry*>(reinterpret_cast<uint64_t*>(h) + kListLogHeaderUnits);
}
int32_t* log_hash(ListLogHeader* h) {
    return reinterpret_cast<int32_t*>(log_entries(h) + h->entry_capacity);
}
uint64_t* log_data(ListLogHeader* h) {
    return reinterpret_cast<uint64_t*>(log_hash(h)) + h->hash_slots / 2;
}

// The hash slot of an element index: the entry with that index, or the empty slot where it
// goes.
int32_t* hash_slot(ListLogHeader* h, int32_t index) {
    const uint32_t mask = static_cast<uint32_t>(h->hash_slots) - 1;
    int32_t* hash = log_hash(h);
    const ListLogEntry* entries = log_entries(h);
    uint32_t at = (static_cast<uint32_t>(index) * 0x9E3779B1u) & mask;
    while (hash[at] != 0 && entries[hash[at] - 1].index != index)
        at = (at + 1) & mask;
    return hash + at;
}

// A log block with the given room, its header copied from `header`, its entries and data from
// `from` (or none), its hash table built. 0 without heap room.
int32_t make_log_block(EngineContext* ctx, const ListLogHeader& header, int32_t entries,
                       int32_t data, ListLogHeader* from) {
    const int32_t slots = hash_slots_for(entries);
    const int64_t units = log_units(entries, slots, data);
    int32_t block = 0;
    if (units > kHeapSizeMask || heap_alloc(ctx, static_cast<int32_t>(units), &block) != err::ok)
        return 0;
    auto* h = reinterpret_cast<ListLogHeader*>(heap_data(ctx, block));
    *h = header;
    h->entry_capacity = entries;
    h->hash_slots = slots;
    h->data_capacity = data;
    std::memset(log_hash(h), 0, 4 * static_cast<size_t>(slots));
    if (from != nullptr) {
        std::memcpy(log_entries(h), log_entries(from), sizeof(ListLogEntry) * from->count);
        std::memcpy(log_data(h), log_data(from), 8 * static_cast<size_t>(from->data_used));
        for (int32_t j = 0; j < h->count; ++j)
            *hash_slot(h, log_entries(h)[j].index) = j + 1;
    }
    return block;
}

// The open log with room for one more entry and `units` more data units; false without it.
bool log_room(EngineContext* ctx, bool new_entry, int32_t units) {
    ListLogHeader* h = list_log_header(ctx);
    const bool entry_fits = !new_entry || h->count < h->entry_capacity;
    const bool data_fits = int64_t{h->data_used} + units <= h->data_capacity;
    if (entry_fits && data_fits) return true;
    int64_t entries = entry_fits ? h->entry_capacity : 2 * int64_t{h->entry_capacity};
    int64_t data = h->data_capacity;
    while (data < int64_t{h->data_used} + units)
        data *= 2;
    if (entries > h->elements) entries = h->elements;
    if (data > kHeapSizeMask) return false;
    const int32_t block =
        make_log_block(ctx, *h, static_cast<int32_t>(entries), static_cast<int32_t>(data), h);
    if (block == 0) return false;
    heap_free(ctx, ctx->list_log);
    ctx->list_log = block;
    return true;
}

// The list's block with room for `units` data units (its header included): grown in place over
// the free room behind it (which the last settle left there), else moved to a larger block,
// half as much again, or just the room when that is not free. The list cursor follows it.
bool list_room(EngineContext* ctx, int32_t* slot, int64_t units) {
    ListLogHeader* h = list_log_header(ctx);
    const int32_t block = h->list_block;
    if (extend_block_in_place(ctx, block, units)) return true;
    if (units > kHeapSizeMask) return false;
    int32_t fresh = 0;
    const int64_t generous = std::min<int64_t>(units + units / 2, kHeapSizeMask);
    if (heap_alloc(ctx, static_cast<int32_t>(generous), &fresh) != err::ok &&
        heap_alloc(ctx, static_cast<int32_t>(units), &fresh) != err::ok)
        return false;
    std::memcpy(heap_data(ctx, fresh), heap_data(ctx, block),
                8 * static_cast<size_t>(kVariableHeaderUnits + h->old_units));
    // Freeing the old block forgets the cursors on it; the cursor on the list follows it.
    const bool cursor_on_list = ctx->list_cursor.block == block;
    heap_free(ctx, block);
    *slot = fresh;
    list_log_header(ctx)->list_block = fresh;
    if (cursor_on_list) ctx->list_cursor.block = fresh;
    return true;
}

// The cursor kept across a settle of the sorted entries (the list starting at unit `start` of
// its block, `total` units larger): its marks, its element and its zero part move with the
// elements behind each logged one, and the stretches between marks that hold a logged element
// no longer have one known stride.
void move_cursor(EngineContext* ctx, ListCursor c, const ListLogEntry* entries, int32_t count,
                 int32_t start, int32_t total) {
    if (count == 0) {
        ctx->list_cursor = c;
        return;
    }
    int32_t* marks = ctx->list_marks[c.table];
    uint8_t* strides = ctx->list_strides[c.table];
    // The growth of the logged elements that start before a unit of the old list.
    int32_t j = count;
    int64_t shift = total;
    const auto moved = [&](int32_t unit) {
        while (j > 0 && start + entries[j - 1].old_at >= unit) {
            --j;
            shift -= entries[j].units - entries[j].old_units;
        }
        return unit + static_cast<int32_t>(shift);
    };
    for (int32_t m = c.marks - 1; m > 0 && marks[m] > start + entries[0].old_at; --m)
        marks[m] = moved(marks[m]);
    for (int32_t e = 0; e < count; ++e)
        if ((entries[e].index >> c.shift) < kListMarks) strides[entries[e].index >> c.shift] = 0;
    // Back to the last entry: the cursor's element and the zero part lie behind the marks.
    j = count;
    shift = total;
    const ListLogEntry& last = entries[count - 1];
    if (c.unit > start + entries[0].old_at) c.unit = moved(c.unit);
    if (c.zero_from != kNoZeroTail) {
        if (start + last.old_at >= c.zero_from) {
            j = count;
            shift = total;
            c.zero_from = moved(start + last.old_at) + last.units;
        } else {
            c.zero_from += total;
        }
    }
    c.size += total;
    ctx->list_cursor = c;
}

}  // namespace

int32_t settle_packed_list(uint64_t* list, int32_t old_units, const ListLogEntry* entries,
                           int32_t count, const uint64_t* logged, int32_t zero_from) {
    // Stretch j lies between logged elements j - 1 and j (the last one up to the list's end)
    // and moves by the growth of the logged elements before it.
    const auto stretch_from = [&](int32_t j) {
        return j == 0 ? 0 : entries[j - 1].old_at + entries[j - 1].old_units;
    };
    const auto stretch_to = [&](int32_t j) { return j == count ? old_units : entries[j].old_at; };
    const auto move = [&](int32_t j, int64_t shift) {
        const int64_t from = stretch_from(j);
        const int64_t to = stretch_to(j);
        if (shift == 0 || to <= from) return;
        if (j == count && from >= zero_from) {
            // Zeros moved are zeros: only the units of the new place that the old one does not
            // cover are written.
            const int64_t low = shift > 0 ? std::max(from + shift, to) : from + shift;
            const int64_t high = shift > 0 ? to + shift : std::min(to + shift, from);
            std::memset(list + low, 0, 8 * static_cast<size_t>(high - low));
            return;
        }
        std::memmove(list + from + shift, list + from, 8 * static_cast<size_t>(to - from));
    };
    int64_t shift = 0;
    for (int32_t j = 0; j <= count; ++j) {
        if (shift < 0) move(j, shift);
        if (j < count) shift += entries[j].units - entries[j].old_units;
    }
    const int64_t total = shift;
    for (int32_t j = count; j >= 0; --j) {
        if (shift > 0) move(j, shift);
        if (j > 0) shift -= entries[j - 1].units - entries[j - 1].old_units;
    }
    for (int32_t j = 0; j < count; ++j) {
        const ListLogEntry& e = entries[j];
        std::memcpy(list + e.old_at + shift, logged + e.offset, 8 * static_cast<size_t>(e.units));
        shift += e.units - e.old_units;
    }
    return static_cast<int32_t>(old_units + total);
}

bool settle_list_log(EngineContext* ctx) {
    if (!list_log_open(ctx)) return false;
    ListLogHeader* h = list_log_header(ctx);
    const int32_t log = ctx->list_log;
    const int32_t block = h->list_block;
    uint64_t* value = heap_data(ctx, block);
    auto* header = reinterpret_cast<PackedValueHeader*>(value);
    MV_CHECK(header->size == h->old_units && header->reserved == 0,
             "a logged list keeps its value and holder until it is settled");
    // The list reads as it did before the first logged store once the log is closed: its
    // layout and elements are found through the cursor, which a read sets when it is elsewhere.
    ctx->list_log = 0;
    ListLayout layout;
    const int read = read_block_list_layout(ctx, block, 0, &layout);
    MV_CHECK(read == err::ok && layout.count == h->elements, "a logged list keeps its layout");
    static_cast<void>(read);
    ListLogEntry* entries = log_entries(h);
    uint64_t* logged = log_data(h);
    const int32_t count = h->count;
    // Fills in order or backwards log their entries sorted either way.
    const auto by_index = [](const ListLogEntry& a, const ListLogEntry& b) {
        return a.index < b.index;
    };
    if (!std::is_sorted(entries, entries + count, by_index)) {
        std::reverse(entries, entries + count);
        if (!std::is_sorted(entries, entries + count, by_index))
            std::sort(entries, entries + count, by_index);
    }
    uint64_t* list = value + kVariableHeaderUnits;
    // Each logged element takes the name of the one it replaces.
    for (int32_t j = 0; j < count; ++j) {
        ListLogEntry& e = entries[j];
        const uint64_t* old = block_list_element_at(ctx, layout, e.index);
        e.old_at = static_cast<int32_t>(old - list);
        e.old_units = element_units(old);
        element_header(logged + e.offset)->name = element_header(old)->name;
    }
    const ListCursor cursor = ctx->list_cursor;
    const bool on_list = cursor.block == block && cursor.offset == 0;
    const int32_t zero_from = on_list && cursor.zero_from != kNoZeroTail
                                  ? cursor.zero_from - kVariableHeaderUnits
                                  : kNoZeroTail;
    const int32_t units = settle_packed_list(list, h->old_units, entries, count, logged, zero_from);
    MV_CHECK(units <= h->bound, "a settled list fits the room taken for it");
    header->size = units;
    shrink_heap_block(ctx, value, kVariableHeaderUnits + units);
    if (on_list)
        move_cursor(ctx, cursor, entries, count, kVariableHeaderUnits, units - h->old_units);
    heap_free(ctx, log);
    return true;
}

const uint64_t* list_log_unchanged_element(EngineContext* ctx, int32_t element) {
    // The list's value is the list as it was before the first logged store, which the layout
    // and the cursor read as they would without the log.
    const int32_t log = ctx->list_log;
    const int32_t block = list_log_header(ctx)->list_block;
    ctx->list_log = 0;
    ListLayout layout;
    const int read = read_block_list_layout(ctx, block, 0, &layout);
    MV_CHECK(read == err::ok, "a logged list keeps its layout");
    static_cast<void>(read);
    const uint64_t* element_at = block_list_element_at(ctx, layout, element);
    ctx->list_log = log;
    return element_at;
}

bool list_log_has(EngineContext* ctx, int32_t element) {
    return *hash_slot(list_log_header(ctx), element) != 0;
}

bool list_log_last(EngineContext* ctx, int32_t element) {
    ListLogHeader* h = list_log_header(ctx);
    return h->count > 0 && log_entries(h)[h->count - 1].index == element;
}

bool log_list_store(EngineContext* ctx, int32_t* slot, int32_t local, int32_t elements,
                    int32_t fields, int32_t element, const ValueDescriptor& d,
                    const uint64_t* data) {
    if (!list_log_open(ctx)) {
        const int32_t block = *slot;
        ListLogHeader fresh{};
        fresh.list_block = block;
        fresh.frame = owning_frame(ctx);
        fresh.local = local;
        fresh.elements = elements;
        fresh.old_units = reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, block))->size;
        fresh.bound = fresh.old_units;
        fresh.fields = fields;
        const int32_t log =
            make_log_block(ctx, fresh, std::min(kFirstEntries, elements), kFirstDataUnits, nullptr);
        if (log == 0) return false;
        ctx->list_log = log;
    }
    const int32_t units = kListElementHeaderUnits + d.size;
    const bool again = list_log_last(ctx, element);
    const int32_t before =
        again ? log_entries(list_log_header(ctx))[list_log_header(ctx)->count - 1].units
              : kListElementHeaderUnits;
    if (!log_room(ctx, !again, again ? units - before : units)) return false;
    ListLogHeader* h = list_log_header(ctx);
    const int64_t bound = int64_t{h->bound} + units - before;
    // A value read from the list itself moves with it.
    const uint64_t* list = heap_data(ctx, *slot);
    const bool in_list = data >= list && data < list + kVariableHeaderUnits + h->old_units;
    const int64_t data_at = in_list ? data - list : 0;
    if (!list_room(ctx, slot, kVariableHeaderUnits + std::max<int64_t>(h->old_units, bound)))
        return false;
    if (in_list) data = heap_data(ctx, *slot) + data_at;
    h = list_log_header(ctx);
    h->bound = static_cast<int32_t>(bound);
    ListLogEntry* e = log_entries(h) + (again ? h->count - 1 : h->count);
    if (again) {
        h->data_used = e->offset;  // the last entry's units are the last logged
    } else {
        *e = {element, h->data_used, 0, 0, 0, 0};
        ++h->count;
        *hash_slot(h, element) = h->count;
    }
    e->units = units;
    uint64_t* at = log_data(h) + e->offset;
    *element_header(at) = {d.kind, d.size, d.extra, 0};
    if (d.size > 0) std::memcpy(element_data(at), data, 8 * static_cast<size_t>(d.size));
    h->data_used = e->offset + units;
    // Once as many entries as the list has elements: each settle's walk is paid by as many
    // stores.
    if (h->count >= h->elements - 1) settle_list_log(ctx);
    return true;
}

bool grow_logged_element(EngineContext* ctx, int32_t* slot, int32_t element, double x) {
    if (!list_log_open(ctx) || !list_log_last(ctx, element)) return false;
    ListLogHeader* h = list_log_header(ctx);
    const ListLogEntry& last = log_entries(h)[h->count - 1];
    if (!grows_as_row(*element_header(log_data(h) + last.offset))) return false;
    if (!log_room(ctx, false, 1)) return false;
    const int64_t bound = int64_t{list_log_header(ctx)->bound} + 1;
    if (!list_room(
            ctx, slot,
            kVariableHeaderUnits + std::max<int64_t>(list_log_header(ctx)->old_units, bound)))
        return false;
    h = list_log_header(ctx);
    ListLogEntry& e = log_entries(h)[h->count - 1];
    uint64_t* at = log_data(h) + e.offset;
    ListElementHeader* value = element_header(at);
    std::memcpy(element_data(at) + value->size, &x, sizeof x);
    ++value->size;
    value->extra = value->size;
    ++e.units;
    ++h->data_used;
    h->bound = static_cast<int32_t>(bound);
    return true;
}

}  // namespace mervato
