// The stored form of the variable history in the engine image: header and sets, then the used
// units of the compacted heap. A stored form read back is validated in full before use; one
// that fails leaves an empty history.
#include <cstring>

#include "engine/engine.h"
#include "mv/history_sets.h"
#include "mv/mv_errors.h"
#include "mv/variable_history.h"

namespace mervato {

using namespace history_detail;

namespace {

int32_t compacted_used_units(VariableHistory* history) {
    history_compact(history);
    int32_t position = 0;
    while (position < history->heap_size && value_header(history, position)->count > 0) {
        position += 1 + value_header(history, position)->length;
    }
    return position;
}

int64_t units_for_bytes(int64_t bytes) { return (bytes + 7) / 8; }

// The sets of a stored form: sizes agreeing with their variable counts and tiling the words,
// levels in use 1..L with the current level among them (0 and 0 without rows), and references
// -3..-1 or a position below the used units.
bool sets_are_valid(const VariableHistory* history, int32_t words, int32_t used) {
    const int32_t* area = set_area(history);
    int64_t offset = 0;
    for (int32_t s = 0; s < history->set_count; ++s) {
        if (offset + kSetHeaderWords > words) return false;
        const int32_t* set = area + offset;
        const int64_t n = set[2];
        if (n < 0) return false;
        const int64_t bare = kSetHeaderWords + 2 * n;
        const int64_t full = bare + (n + 1) * kHistoryLevels;
        if ((set[0] != bare && set[0] != full) || offset + set[0] > words) return false;
        if (set[0] == bare) {
            if (set[3] != 0 || set[4] != 0) return false;
        } else {
            if (set[3] < 1 || set[3] > kHistoryLevels || set[4] < 0 || set[4] >= set[3]) {
                return false;
            }
            for (int64_t w = bare; w < full; w += n + 1) {
                for (int64_t k = 1; k <= n; ++k) {
                    if (set[w + k] < kRefInvalidated || set[w + k] >= used) return false;
                }
            }
        }
        offset += set[0];
    }
    return offset == words;
}

// The heap of a stored form: used blocks tiling the used units, every reference at a block start
// and every count equal to its references. References are checked without extra memory by
// threading them through their block headers: each header's count word heads a chain of the
// slots that name it (a slot index s is stored as -(s + 1)), and walking the real headers
// unthreads the chains. A reference into a block's data threads a chain no header walk finds,
// which leaves the unthreaded total short. The data may be damaged then; the caller empties
// the history on failure.
bool heap_is_valid(VariableHistory* history, int32_t used) {
    for (int32_t position = 0; position < used;) {
        const HistoryValueHeader* block = value_header(history, position);
        if (block->count < 1 || block->length < 0 || block->length > used - position - 1) {
            return false;
        }
        position += 1 + block->length;
    }
    int32_t* area = set_area(history);
    int64_t threaded = 0;
    // Thread every reference slot into the chain of the header it names.
    {
        int32_t* set = area;
        for (int32_t s = 0; s < history->set_count; ++s, set += set[0]) {
            if (!has_rows(set)) continue;
            for (int32_t j = 0; j < kHistoryLevels; ++j) {
                int32_t* r = row(set, j);
                for (int32_t k = 1; k <= set[2]; ++k) {
                    if (r[k] < 0) continue;
                    HistoryValueHeader* block = value_header(history, r[k]);
                    const int32_t slot = static_cast<int32_t>(&r[k] - area);
                    r[k] = block->count;
                    block->count = -(slot + 1);
                    ++threaded;
                }
            }
        }
    }
    int64_t unthreaded = 0;
    bool counts_agree = true;
    for (int32_t position = 0; position < used;) {
        HistoryValueHeader* block = value_header(history, position);
        int32_t link = block->count;
        int32_t references = 0;
        while (link < 0) {
            const int32_t slot = -link - 1;
            link = area[slot];
            area[slot] = position;
            ++references;
        }
        block->count = link;
        if (references != link) counts_agree = false;
        unthreaded += references;
        position += 1 + block->length;
    }
    return counts_agree && unthreaded == threaded;
}

}  // namespace

void history_dump_layout(VariableHistory* history, HistoryLayout* layout) {
    layout->used_units = compacted_used_units(history);
    layout->header_bytes = static_cast<int32_t>(sizeof(VariableHistory)) +
                           4 * set_words(history);
    layout->set_count = history->set_count;
}

int history_dump(VariableHistory* history, HistoryWriteCallback write, void* user) {
    HistoryLayout layout;
    history_dump_layout(history, &layout);
    // The header and the sets lie together: they go out in one write, as the restore reads
    // them, with the header's size and heap fields of the stored form for that write only.
    const VariableHistory kept = *history;
    history->size = layout.header_bytes + 8 * layout.used_units;
    history->heap_size = layout.used_units;
    const bool written = write(user, history, layout.header_bytes);
    history->size = kept.size;
    history->heap_size = kept.heap_size;
    if (!written || !write(user, value_header(history, 0), 8 * layout.used_units)) {
        return err::ioErr;
    }
    return 0;
}

int history_restore(VariableHistory* history, const HistoryLayout& layout,
                    HistoryReadCallback read, void* user) {
    const int32_t size = history->size;
    const int32_t header = static_cast<int32_t>(sizeof(VariableHistory));
    if (layout.header_bytes < header || (layout.header_bytes - header) % 4 != 0 ||
        layout.used_units < 0 || layout.set_count < 0) {
        return err::init;
    }
    const int32_t words = (layout.header_bytes - header) / 4;
    const int64_t header_units = units_for_bytes(layout.header_bytes);
    if (header_units + layout.used_units > size / 8) return mverr::varTooLargeForUndo;
    // The restored sets and heap must also fit the layout of this block's size, or the final
    // relayout would let the moved heap overwrite the sets or cut the heap short.
    const int32_t capacity = (size - 36) / 32;
    const int32_t heap_size = (size - 4 * capacity - 36) / 8;
    if (words > capacity || layout.used_units > heap_size) return mverr::varTooLargeForUndo;
    if (read == nullptr) return 0;

    bool valid = read(user, history, layout.header_bytes);
    if (valid) {
        valid = history->levels_per_set == kHistoryLevels &&
                history->set_count == layout.set_count &&
                history->heap_size == layout.used_units &&
                int64_t{history->size} == layout.header_bytes + 8 * int64_t{layout.used_units} &&
                sets_are_valid(history, words, layout.used_units);
    }
    if (valid) {
        history->capacity = words;
        history->heap_start = static_cast<int32_t>(header_units);
        history->heap_size = layout.used_units;
        valid = read(user, value_header(history, 0), 8 * layout.used_units) &&
                heap_is_valid(history, layout.used_units);
    }
    if (!valid) {
        history_init(nullptr, history, size);
        return err::init;
    }
    history->compacted = 1;
    relayout(history, size);
    return 0;
}

}  // namespace mervato
