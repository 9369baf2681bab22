// Values of the variable history: storing and reading a level's values, the first-fit value heap
// with its compaction, and the stored form of the engine image with its validation.
#include <cstring>

#include "mv/history_sets.h"
#include "mv/mv_errors.h"
#include "mv/variable_history.h"

namespace mervato {

using namespace history_detail;

namespace {

// The row `back` levels below the current one (row 0 for a negative back), or -1.
int32_t target_row(const int32_t* set, int32_t back) {
    if (!has_rows(set)) return -1;
    // Sets without rows and levels older than the set reaches both come out negative: with the
    // current level 2, back 2 gives row 0, back 3 gives -1 and back 4 gives -2. Callers therefore
    // test for j < 0, not for -1 alone.
    if (back < 0) return 0;
    return set[4] - back;
}

// The data starts one 8-byte unit after the header, which is why a block takes 1 + length units
// everywhere in the heap walks.
void* value_data(VariableHistory* history, int32_t reference) {
    return value_header(history, reference) + 1;
}

// Calls f(reference word) for every reference of every row of every set.
template <typename F>
void for_each_reference(VariableHistory* history, F f) {
    // Visits rows in use and out of use alike, and hands over the word itself, so f can rewrite
    // it. Negative marks are passed too; f has to test the sign before using a word as a position.
    int32_t* set = set_area(history);
    for (int32_t s = 0; s < history->set_count; ++s, set += set[0]) {
        if (!has_rows(set)) continue;
        for (int32_t j = 0; j < kHistoryLevels; ++j) {
            int32_t* r = row(set, j);
            for (int32_t k = 1; k <= set[2]; ++k) f(r[k]);
        }
    }
}

// Looks up the reference word of a variable at a level: 0, or the error of a missing set,
// level or variable.
int reference_word(VariableHistory* history, int32_t key, int32_t back, int32_t id,
                   int32_t** word) {
    int32_t* set = find_set(history, key);
    if (set == nullptr) return mverr::nonexistentUndoSet;
    const int32_t j = target_row(set, back);
    if (j < 0) return mverr::nonexistentUndoSet;
    // k counts variables from 0, but word 0 of a row is its reason, hence the extra 1 below. The
    // address handed out lies inside the set area and goes stale once rows or sets are moved.
    const int32_t k = variable_index(set, id);
    if (k < 0) return mverr::varNotFound;
    *word = row(set, j) + 1 + k;
    return 0;
}

}  // namespace

namespace history_detail {

// Capacity counts 4-byte set words and the heap 8-byte units. A new_size of 1064 gives capacity
// 32, heap_size (1064 - 128 - 36) / 8 = 112 and heap_start 133 - 112 = 21.
void relayout(VariableHistory* history, int32_t new_size) {
    const int32_t capacity = (new_size - 36) / 32;
    const int32_t heap_size = (new_size - 4 * capacity - 36) / 8;
    const int32_t heap_start = new_size / 8 - heap_size;
    const int32_t old_size = history->heap_size;
    char* base = reinterpret_cast<char*>(history);
    // This must run while heap_start still holds the old value. References need no update, because
    // they are positions relative to the heap's start; the two ranges may overlap, hence memmove.
    std::memmove(base + 8 * int64_t{heap_start}, base + 8 * int64_t{history->heap_start},
                 8 * size_t(old_size));
    history->size = new_size;
    history->capacity = capacity;
    history->heap_size = heap_size;
    history->heap_start = heap_start;
    // The added units pay for their own header: growing from 100 to 112 units writes a free block
    // of length 11 at position 100. A free block just before it is merged by the next walk of
    // history_alloc.
    if (heap_size > old_size) {
        *value_header(history, old_size) = HistoryValueHeader{0, heap_size - old_size - 1};
    }
}

}  // namespace history_detail

// Words without a block, whether empty, invalidated or never stored, all succeed with length 0 and
// null data. The pointer leads into the heap, so it holds only until a compaction or relayout
// moves the block.
int history_get_value(VariableHistory* history, int32_t key, int32_t back, int32_t id,
                      int32_t* length, void** data) {
    int32_t* word = nullptr;
    const int status = reference_word(history, key, back, id, &word);
    if (status != 0) return status;
    if (*word >= 0) {
        *length = value_header(history, *word)->length;
        *data = value_data(history, *word);
    } else {
        *length = 0;
        *data = nullptr;
    }
    return 0;
}

// Reserves length units and answers where they are; the caller fills them in, before anything else
// can move the heap. Room is made by giving up levels of the same set only.
int history_store_value(VariableHistory* history, int32_t key, int32_t back, int32_t id,
                        int32_t length, void** data) {
    *data = nullptr;
    int32_t* set = find_set(history, key);
    if (set == nullptr) return mverr::nonexistentUndoSet;
    int32_t j = target_row(set, back);
    if (j < 0) return mverr::nonexistentUndoSet;
    const int32_t k = variable_index(set, id);
    if (k < 0) return mverr::varNotFound;
    // The old value goes first, so that a store that fails leaves "nothing stored".
    release_reference(history, row(set, j)[1 + k]);
    // The word must stop naming the old block before history_alloc runs, since a compaction there
    // follows and recounts every word that is not negative.
    row(set, j)[1 + k] = kRefNothing;
    if (length < 1) {
        row(set, j)[1 + k] = kRefEmpty;
        return 0;
    }
    // A variable with the skip flag keeps no level older than the one written. With j = 2 two
    // levels are dropped, and the target row slides down to row 0.
    if ((set[kSetHeaderWords + 2 * k + 1] & kVariableSkipFlag) != 0) {
        for (; j > 0; --j) drop_oldest(history, set);
    }
    int32_t reference = kRefNothing;
    int status = history_alloc(history, length, &reference);
    // Each dropped level can free blocks and thereby clears the compacted flag, so the next
    // attempt may compact again. The rows shift down by one each time, and j follows its row.
    for (; status != 0 && j > 0; --j) {
        drop_oldest(history, set);
        status = history_alloc(history, length, &reference);
    }
    // With nothing older left to drop, the levels above the current one go, newest first. The
    // current level itself is never given up.
    while (status != 0 && set[3] - 1 > set[4]) {
        release_row(history, set, set[3] - 1);
        set[3] -= 1;
        status = history_alloc(history, length, &reference);
    }
    // On failure the variable's word stays kRefNothing, and the levels released on the way are not
    // brought back.
    if (status != 0) return mverr::varTooLargeForUndo;
    MV_CHECK(levels_sound(set) && j < set[3], "a value is stored into a level in use");
    row(set, j)[1 + k] = reference;
    *data = value_data(history, reference);
    return 0;
}

// Either mark gives up the stored value: the block loses this reference before the word that names
// it is overwritten.
int history_mark_variable(VariableHistory* history, int32_t key, int32_t back, int32_t id,
                          bool invalidate) {
    int32_t* word = nullptr;
    const int status = reference_word(history, key, back, id, &word);
    if (status != 0) return status;
    release_reference(history, *word);
    *word = invalidate ? kRefInvalidated : kRefNothing;
    return 0;
}

// A stored empty value counts as a value, and so does each heap position; a failed lookup answers
// false. The const_cast only serves the shared lookup, nothing is written.
bool history_has_value(const VariableHistory* history, int32_t key, int32_t back, int32_t id) {
    int32_t* word = nullptr;
    auto* h = const_cast<VariableHistory*>(history);
    return reference_word(h, key, back, id, &word) == 0 && *word >= kRefEmpty;
}

bool history_is_invalidated(const VariableHistory* history, int32_t key, int32_t back,
                            int32_t id) {
    int32_t* word = nullptr;
    auto* h = const_cast<VariableHistory*>(history);
    return reference_word(h, key, back, id, &word) == 0 && *word == kRefInvalidated;
}

// Marks own no block, so replacing them leaves the reference counts alone; stored and empty values
// stay as they are.
int history_clear_marks(VariableHistory* history, int32_t key, int32_t back) {
    int32_t* set = find_set(history, key);
    if (set == nullptr) return mverr::nonexistentUndoSet;
    const int32_t j = target_row(set, back);
    if (j < 0) return mverr::nonexistentUndoSet;
    int32_t* r = row(set, j);
    for (int32_t k = 1; k <= set[2]; ++k) {
        if (r[k] == kRefInvalidated) r[k] = kRefNothing;
    }
    return 0;
}

// The pointer leads straight to the level's words, in the order of the set's variables. On a null
// answer *count is left unset.
const int32_t* history_level_references(const VariableHistory* history, int32_t key,
                                        int32_t back, int32_t* count) {
    const int32_t* set = find_set(history, key);
    if (set == nullptr) return nullptr;
    const int32_t j = target_row(set, back);
    if (j < 0) return nullptr;
    *count = set[2];
    return row(set, j) + 1;
}

// Only the count drops; the block stays in place and can be merged and reused by history_alloc
// once its count is 0. Negative references are ignored.
void history_release(VariableHistory* history, int32_t reference) {
    release_reference(history, reference);
}

// First fit over the whole heap. The new block starts with count 1, standing for the one word the
// caller must write into a row; a compaction before that would recount it as unused.
int history_alloc(VariableHistory* history, int32_t units, int32_t* reference) {
    if (units <= 0) {
        *reference = kRefNothing;
        return 0;
    }
    // Runs at most twice: a failed walk compacts, which sets the flag, and a second failed walk
    // then ends with the error.
    for (;;) {
        // The heap's start and size in locals: the walk is the cost of every store.
        HistoryValueHeader* heap = value_header(history, 0);
        const int32_t size = history->heap_size;
        for (int32_t position = 0; position < size;) {
            HistoryValueHeader* block = heap + position;
            if (block->count <= 0) {
                int32_t next = position + 1 + block->length;
                // Neighbouring free blocks are merged during the walk, and the swallowed header
                // becomes usable: lengths 3 and 4 give 3 + 1 + 4 = 8.
                while (next < size && heap[next].count <= 0) {
                    block->length += 1 + heap[next].length;
                    next = position + 1 + block->length;
                }
                // The split always leaves a header for the remainder, hence units + 1.
                if (block->length >= units + 1) {
                    // A free block of length 8 asked for 5 units leaves a rest of 2; asked for 7
                    // it leaves a header with length 0. A request for 8 does not fit it.
                    const int32_t rest = block->length - units - 1;
                    *block = HistoryValueHeader{1, units};
                    heap[position + 1 + units] = HistoryValueHeader{0, rest};
                    *reference = position;
                    return 0;
                }
            }
            position += 1 + block->length;
        }
        if (history->compacted != 0) return mverr::varTooLargeForUndo;
        history_compact(history);
    }
}

// Slides the used blocks to the front without extra memory by lending each count field to the
// block's new position. Counts are rebuilt from the rows at the end, so a block no row names comes
// out free.
void history_compact(VariableHistory* history) {
    // 1. Each used block's count becomes its new position + 1 (still positive, so still used).
    int32_t fill = 0;
    for (int32_t position = 0; position < history->heap_size;) {
        HistoryValueHeader* block = value_header(history, position);
        if (block->count > 0) {
            // With used blocks at 0 (length 2) and 8 (length 1) and a free one at 3 (length 4),
            // the second used block gets 3 + 1 = 4, and references to 8 become 3.
            block->count = fill + 1;
            fill += 1 + block->length;
        }
        position += 1 + block->length;
    }
    // 2. Every reference follows its block.
    for_each_reference(history, [history](int32_t& reference) {
        if (reference >= 0) reference = value_header(history, reference)->count - 1;
    });
    // 3. Blocks move down in order; a move never reaches a header not yet read.
    for (int32_t position = 0; position < history->heap_size;) {
        HistoryValueHeader* block = value_header(history, position);
        // Taken before the move, which may overwrite this header when the ranges overlap.
        const int32_t length = block->length;
        if (block->count > 0) {
            const int32_t to = block->count - 1;
            // Cleared before the move, so that the header arrives with 0 and the recount in step 4
            // starts from there.
            block->count = 0;
            if (to != position) {
                std::memmove(value_header(history, to), block, 8 * (size_t(length) + 1));
            }
        }
        position += 1 + length;
    }
    // 4. The counts are the numbers of references again (the heap invariant).
    for_each_reference(history, [history](int32_t reference) {
        if (reference >= 0) value_header(history, reference)->count += 1;
    });
    // When the used blocks fill the heap exactly there is no unit left for a header, and no free
    // block is written.
    if (fill < history->heap_size) {
        *value_header(history, fill) = HistoryValueHeader{0, history->heap_size - fill - 1};
    }
    // Holds until release_reference gives up a block reference; until then another compaction
    // would gain nothing.
    history->compacted = 1;
}

}  // namespace mervato
