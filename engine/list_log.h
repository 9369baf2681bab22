// The store log of a list variable. A list keeps its elements packed one after the other, so a
// store that changes an element's size moves every element behind it. Stores into the elements
// of one local cell or struct array made one after the other by the interpreter's store step
// (vm/logged_stores.cpp) go instead to a log, a heap block of its own, and are settled into the
// list all at once: when the log holds as many entries as the list has elements, and before
// anything else reads or changes the list (the interpreter settles at the boundary of every
// instruction that is not one of the few its store step is made of, and at every exit). A
// settle finds the logged elements through the list cursor and moves each stretch of unchanged
// elements once, so that it costs what the stores it replaces would have cost one by one, and a
// store costs amortised O(1) when many are settled together.
//
// While a log is open the list's heap block is larger than its value (room for the settled
// list, taken before each entry is added, so that settling needs no room and never fails), and
// its value is the list as it was before the first logged store: nothing may read it then. The
// settle gives the room beyond the settled value back as a free block right behind the list,
// which the next log's growth takes again in place. The log's block belongs to no variable.
#pragma once

#include <cstdint>

#include "engine/context.h"
#include "engine/value.h"

namespace mervato {

/// The first units of a log's heap block; then the entries, a hash table of the entries by
/// element index (hash_slots int32 slots, each 0 or an entry's position + 1) and the logged
/// elements' units.
struct ListLogHeader {
    int32_t list_block;  // the list variable's heap block (data index)
    int32_t frame;       // the owning frame whose local holds it (descriptor index, -1: none)
    int32_t local;       // the local
    int32_t elements;    // the list's elements, its dimension element included
    int32_t old_units;   // the list's data units, as they stay until the settle
    int32_t bound;       // units the settled list takes at most (its block has room for them)
    int32_t count;       // entries
    int32_t entry_capacity;
    int32_t data_used;  // units of logged elements
    int32_t data_capacity;
    int32_t hash_slots;  // a power of two, at least twice entry_capacity
    int32_t fields;      // a struct array's fields, 0 for a cell array
};
static_assert(sizeof(ListLogHeader) == 48);
inline constexpr int32_t kListLogHeaderUnits = 6;

/// One logged store: element `index` (0-based, the dimension element is 0) becomes the `units`
/// units at unit `offset` of the logged elements. old_at and old_units are the settle's own.
struct ListLogEntry {
    int32_t index;
    int32_t offset;
    int32_t units;
    int32_t old_at;
    int32_t old_units;
    int32_t unused;
};
static_assert(sizeof(ListLogEntry) == 24);
inline constexpr int32_t kListLogEntryUnits = 3;

/// Lists of fewer elements are stored into as they always were.
inline constexpr int32_t kListLogMinimumElements = 64;

inline bool list_log_open(const EngineContext* ctx) {
    return ctx->list_log > 0;
}
inline ListLogHeader* list_log_header(EngineContext* ctx) {
    return reinterpret_cast<ListLogHeader*>(heap_data(ctx, ctx->list_log));
}
/// Whether a log is open on the heap block.
inline bool list_log_holds(EngineContext* ctx, int32_t block) {
    return list_log_open(ctx) && block > 0 && list_log_header(ctx)->list_block == block;
}

/// Puts the logged stores into the packed list (elements at list, old_units units, the room
/// after them reaching the settled size). The entries are sorted by index (one entry an index)
/// and each one's old_at and old_units give the element it replaces. Stretches moving down are
/// moved front to back, those moving up back to front, then the logged elements are written.
/// The units from zero_from on (kNoZeroTail: none) are all zero and end the list: the stretch
/// behind the last logged element, when it lies there, is moved by writing the zeros it gains
/// instead of by copying it. Returns the settled size in units.
int32_t settle_packed_list(uint64_t* list, int32_t old_units, const ListLogEntry* entries,
                           int32_t count, const uint64_t* logged, int32_t zero_from);

/// Settles the open log, if any, into its list, whose block then has exactly its value's room,
/// and frees the log; the list cursor stays on the list. True when a log was open.
bool settle_list_log(EngineContext* ctx);

/// Logs the store of an element (the value d, data; its name is the old element's), opening a
/// log on the list block in the local's slot when none is open: elements, fields (0 for a cell
/// array) describe the list. element: the element's index in the list (the dimension element
/// is 0), either without an entry or the last entry's, which is replaced. The log is settled
/// once it has an entry for every element. The value may be one of the list's own elements.
/// False when the heap lacks the room for the log or for the list's larger block: the caller
/// settles and stores as it always did.
bool log_list_store(EngineContext* ctx, int32_t* slot, int32_t local, int32_t elements,
                    int32_t fields, int32_t element, const ValueDescriptor& d,
                    const uint64_t* data);

/// Whether an element of a list grows by one number at its end in place: a real double matrix
/// that is empty (0 x 0) or one row.
inline bool grows_as_row(const ListElementHeader& e) {
    return e.kind == 0 && (e.size == 0 ? e.extra == 0 : e.extra == e.size);
}

/// Appends x to the value of the open log's last entry, the element `element`, when that value
/// grows as a row (grows_as_row): it becomes 1 x (n + 1). False, changing nothing, when it is
/// another element's or another value, or when the heap lacks the room.
bool grow_logged_element(EngineContext* ctx, int32_t* slot, int32_t element, double x);

/// Element `element` of the open log's list as the list holds it, which is its value while it
/// has no entry.
const uint64_t* list_log_unchanged_element(EngineContext* ctx, int32_t element);

/// Whether element `element` of the open log's list has an entry, and whether it is the last.
bool list_log_has(EngineContext* ctx, int32_t element);
bool list_log_last(EngineContext* ctx, int32_t element);

}  // namespace mervato
