// The store log of a list variable (engine/list_log.h): opening, adding an entry, settling.
#include "engine/list_log.h"

#include <algorithm>
#include <cstring>

#include "engine/checks.h"
#include "engine/engine.h"
#include "engine/lists.h"
#include "engine/variables.h"

namespace mervato {

namespace {

// Room of a log opened: entries and units of logged elements; each doubles when it fills.
constexpr int32_t kFirstEntries = 64;
constexpr int32_t kFirstDataUnits = 256;

int32_t heap_block_units(const EngineContext* ctx, int32_t block) {
    return static_cast<int32_t>(ctx->heap_base[block - 1].word & kHeapSizeMask);
}

int64_t log_units(int32_t bitmap_units, int32_t entries, int32_t data) {
    return kListLogHeaderUnits + int64_t{bitmap_units} + int64_t{kListLogEntryUnits} * entries +
           data;
}

uint64_t* log_bitmap(ListLogHeader* h) {
    return reinterpret_cast<uint64_t*>(h) + kListLogHeaderUnits;
}
ListLogEntry* log_entries(ListLogHeader* h) {
    return reinterpret_cast<ListLogEntry*>(log_bitmap(h) + h->bitmap_units);
}
uint64_t* log_data(ListLogHeader* h) {
    return reinterpret_cast<uint64_t*>(log_entries(h)) +
           int64_t{kListLogEntryUnits} * h->entry_capacity;
}

// A log block with the given room, its header and bitmap copied from `from` (or a fresh header
// and a clear bitmap), its entries and data too. 0 without heap room.
int32_t make_log_block(EngineContext* ctx, const ListLogHeader& header, int32_t entries,
                       int32_t data, ListLogHeader* from) {
    const int64_t units = log_units(header.bitmap_units, entries, data);
    int32_t block = 0;
    if (units > kHeapSizeMask || heap_alloc(ctx, static_cast<int32_t>(units), &block) != err::ok)
        return 0;
    auto* h = reinterpret_cast<ListLogHeader*>(heap_data(ctx, block));
    *h = header;
    h->entry_capacity = entries;
    h->data_capacity = data;
    if (from == nullptr) {
        std::memset(log_bitmap(h), 0, 8 * static_cast<size_t>(h->bitmap_units));
    } else {
        std::memcpy(log_bitmap(h), log_bitmap(from), 8 * static_cast<size_t>(h->bitmap_units));
        std::memcpy(log_entries(h), log_entries(from), sizeof(ListLogEntry) * from->count);
        std::memcpy(log_data(h), log_data(from), 8 * static_cast<size_t>(from->data_used));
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

// The list's block with room for `units` data units (its header included), moved to a larger
// block when it lacks them: half as much again, or just the room when that is not free.
bool list_room(EngineContext* ctx, int32_t* slot, int64_t units) {
    ListLogHeader* h = list_log_header(ctx);
    const int32_t block = h->list_block;
    const int32_t have = heap_block_units(ctx, block);
    if (units <= have) return true;
    if (units > kHeapSizeMask) return false;
    int32_t fresh = 0;
    const int64_t generous = std::min<int64_t>(units + units / 2, kHeapSizeMask);
    if (heap_alloc(ctx, static_cast<int32_t>(generous), &fresh) != err::ok &&
        heap_alloc(ctx, static_cast<int32_t>(units), &fresh) != err::ok)
        return false;
    std::memcpy(heap_data(ctx, fresh), heap_data(ctx, block),
                8 * static_cast<size_t>(kVariableHeaderUnits + h->old_units));
    heap_free(ctx, block);
    *slot = fresh;
    list_log_header(ctx)->list_block = fresh;
    return true;
}

}  // namespace

int32_t settle_packed_list(uint64_t* list, int32_t old_units, ListLogEntry* entries, int32_t count,
                           uint64_t* logged) {
    std::sort(entries, entries + count,
              [](const ListLogEntry& a, const ListLogEntry& b) { return a.index < b.index; });
    // The old elements, in one walk; each logged element takes the name of the one it replaces.
    int32_t unit = 0;
    int32_t index = 0;
    for (int32_t j = 0; j < count; ++j) {
        ListLogEntry& e = entries[j];
        for (; index < e.index; ++index)
            unit += element_units(list + unit);
        MV_CHECK(unit + kListElementHeaderUnits <= old_units &&
                     unit + element_units(list + unit) <= old_units,
                 "a logged element lies in its list");
        e.old_at = unit;
        e.old_units = element_units(list + unit);
        element_header(logged + e.offset)->name = element_header(list + unit)->name;
        unit += e.old_units;
        ++index;
    }
    // Stretch j lies between logged elements j - 1 and j (the last one up to the list's end)
    // and moves by the growth of the logged elements before it.
    const auto stretch_from = [&](int32_t j) {
        return j == 0 ? 0 : entries[j - 1].old_at + entries[j - 1].old_units;
    };
    const auto stretch_to = [&](int32_t j) { return j == count ? old_units : entries[j].old_at; };
    const auto move = [&](int32_t j, int64_t shift) {
        const int32_t from = stretch_from(j);
        const int32_t to = stretch_to(j);
        if (shift != 0 && to > from)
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
    uint64_t* value = heap_data(ctx, h->list_block);
    auto* header = reinterpret_cast<PackedValueHeader*>(value);
    MV_CHECK(header->size == h->old_units && header->reserved == 0,
             "a logged list keeps its value and holder until it is settled");
    const int32_t units = settle_packed_list(value + kVariableHeaderUnits, h->old_units,
                                             log_entries(h), h->count, log_data(h));
    MV_CHECK(units <= h->bound, "a settled list fits the room taken for it");
    header->size = units;
    shrink_heap_block(ctx, value, kVariableHeaderUnits + units);
    forget_list_cursor(ctx, h->list_block);
    const int32_t log = ctx->list_log;
    ctx->list_log = 0;
    heap_free(ctx, log);
    return true;
}

bool list_log_has(EngineContext* ctx, int32_t element) {
    ListLogHeader* h = list_log_header(ctx);
    return (log_bitmap(h)[element >> 6] >> (element & 63) & 1) != 0;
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
        fresh.bitmap_units = (elements + 63) / 64;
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
    if (!list_room(ctx, slot, kVariableHeaderUnits + std::max<int64_t>(h->old_units, bound)))
        return false;
    h = list_log_header(ctx);
    h->bound = static_cast<int32_t>(bound);
    ListLogEntry* e = log_entries(h) + (again ? h->count - 1 : h->count);
    if (again) {
        h->data_used = e->offset;  // the last entry's units are the last logged
    } else {
        *e = {element, h->data_used, 0, 0, 0, 0};
        ++h->count;
        log_bitmap(h)[element >> 6] |= uint64_t{1} << (element & 63);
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

}  // namespace mervato
