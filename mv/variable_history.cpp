// The variable history's sets, levels and values. Invariants: the sets lie gapless from the start
// of the set area; a set's level rows beyond the levels in use hold reason 0 and references -2;
// every used heap block's count equals the number of references to it in all rows of all sets.
#include "mv/variable_history.h"

#include <cstring>

#include "mv/history_sets.h"
#include "mv/mv_errors.h"

namespace mervato {

using namespace history_detail;

// Lays out an empty history in the caller's block, which must outlive it because no memory is
// allocated here. A block that is too small is refused before anything is written.
int history_init(VariableHistory** out, void* block, int32_t size) {
    if (size < kHistoryMinimumBytes) return mverr::tooSmallUndoBuf;
    auto* history = static_cast<VariableHistory*>(block);
    std::memset(history, 0, sizeof *history);
    history->size = size;
    history->levels_per_set = kHistoryLevels;
    // Splits the block between sets and heap. With size 8192 the set area gets 254 words and the
    // heap 892 units starting at unit 132, which is byte 1056, so the heap ends exactly at byte
    // 8192.
    history->capacity = (size - 36) / 32;
    history->heap_size = (size - 4 * history->capacity - 36) / 8;
    history->heap_start = size / 8 - history->heap_size;
    // The heap starts as one free block spanning all its units, one of them taken by the block's
    // header, so there is nothing to compact.
    history->compacted = 1;
    *value_header(history, 0) = HistoryValueHeader{0, history->heap_size - 1};
    if (out != nullptr) *out = history;
    return 0;
}

// The history only grows. An equal size succeeds without moving anything, and a smaller one is
// refused.
int history_resize(VariableHistory* history, int32_t new_size) {
    if (new_size < history->size) return mverr::tooSmallUndoBuf;
    if (new_size > history->size) relayout(history, new_size);
    return 0;
}

int history_add_set(VariableHistory* history, int32_t key) {
    const int32_t used = set_words(history);
    // A new set needs only five words, but it is refused unless the whole reserve is free. With
    // 254 words of capacity, sets can be added while at most 126 are used.
    if (history->capacity - used < kHistoryFreeSetWords) return mverr::tooManyVarInUndoBuf;
    int32_t* set = set_area(history) + used;
    set[0] = kSetHeaderWords;
    set[1] = key;
    // No variables and no levels yet. The rows appear only with history_reset_levels, and until
    // then history_push_level fails for this set.
    set[2] = set[3] = set[4] = 0;
    history->set_count += 1;
    return 0;
}

int history_remove_set(VariableHistory* history, int32_t key) {
    int32_t* set = find_set(history, key);
    if (set == nullptr) return mverr::nonexistentUndoSet;
    if (has_rows(set)) {
        // The rows must give up their references before their words are overwritten, or the heap
        // counts would stay too high and those values would never become free.
        for (int32_t j = 0; j < kHistoryLevels; ++j) release_row(history, set, j);
    }
    // Read before the move, which puts the following set's words over this header.
    const int32_t size = set[0];
    int32_t* end = set_area(history) + set_words(history);
    std::memmove(set, set + size, sizeof(int32_t) * (end - set - size));
    history->set_count -= 1;
    return 0;
}

int history_rename_set(VariableHistory* history, int32_t key, int32_t new_key) {
    int32_t* set = find_set(history, key);
    if (set == nullptr) return mverr::nonexistentUndoSet;
    set[1] = new_key;
    return 0;
}

// Appends a variable to the set, keeping the indices of the existing ones, so rows that already
// exist stay valid once widened.
int history_add_variable(VariableHistory* history, int32_t key, int32_t id, bool flag) {
    int32_t* set = find_set(history, key);
    if (set == nullptr) return mverr::nonexistentUndoSet;
    if (variable_index(set, id) >= 0) return mverr::varDuplicate;
    const int32_t n = set[2] + 1;  // the rows must hold the variable being added
    // Counts the set at its full size with all its rows, even when they do not exist yet. A lone
    // set needs 149 + 18n words including the reserve, so a capacity of 254 takes five variables
    // (239) and refuses the sixth (257).
    const int64_t needed = static_cast<int64_t>(set_words(history)) - set[0] +
                           kSetHeaderWords + 2 * n + (n + 1) * kHistoryLevels +
                           kHistoryFreeSetWords;
    if (needed > history->capacity) return mverr::tooManyVarInUndoBuf;
    // Normally the set is the last one and has no rows yet; otherwise the later sets move up
    // and every row gains a reference -2 for the new variable.
    const bool rows = has_rows(set);
    // One (id, flags) pair, plus one reference in each row when there are rows: 2 or 18 words.
    const int32_t grow = 2 + (rows ? kHistoryLevels : 0);
    insert_words(history, set + set[0], grow);
    const int32_t old_n = n - 1;
    if (rows) {
        const int32_t old_base = kSetHeaderWords + 2 * old_n, new_base = old_base + 2;
        // Row j moves up by j + 2 words, one pair plus the references added to the rows before it.
        // Starting at the last row keeps a move from overwriting a row that has not been moved
        // yet; memmove handles a row overlapping itself.
        for (int32_t j = kHistoryLevels - 1; j >= 0; --j) {
            int32_t* to = set + new_base + j * (n + 1);
            std::memmove(to, set + old_base + j * n, sizeof(int32_t) * n);
            to[n] = kRefNothing;
        }
    }
    // Written after the rows have moved, because the new pair takes the place where row 0 began.
    set[kSetHeaderWords + 2 * old_n] = id;
    set[kSetHeaderWords + 2 * old_n + 1] = flag ? kVariableSkipFlag : 0;
    set[0] += grow;
    set[2] = n;
    return 0;
}

bool history_has_variable(const VariableHistory* history, int32_t key, int32_t id) {
    return history_variable_index(history, key, id) >= 0;
}

// Gives -1 both for a missing set and for a missing variable; history_find_variable tells the two
// apart.
int32_t history_variable_index(const VariableHistory* history, int32_t key, int32_t id) {
    const int32_t* set = find_set(history, key);
    return set == nullptr ? -1 : variable_index(set, id);
}

int history_find_variable(const VariableHistory* history, int32_t key, int32_t id,
                          int32_t* index) {
    const int32_t* set = find_set(history, key);
    if (set == nullptr) return mverr::nonexistentUndoSet;
    const int32_t k = variable_index(set, id);
    if (k < 0) return mverr::varNotFound;
    if (index != nullptr) *index = k;
    return 0;
}

int history_variable_at(const VariableHistory* history, int32_t key, int32_t i,
                        bool skip_flagged, int32_t* id) {
    const int32_t* set = find_set(history, key);
    if (set == nullptr) return mverr::nonexistentUndoSet;
    const int32_t* variables = set + kSetHeaderWords;
    for (int32_t k = 0; k < set[2]; ++k) {
        if (skip_flagged && (variables[2 * k + 1] & kVariableSkipFlag) != 0) continue;
        // Only listed variables count down i. If the first variable is flagged and skipped, i = 0
        // gives the second. A negative i never reaches 0 and ends as varNotFound.
        if (i-- == 0) {
            *id = variables[2 * k];
            return 0;
        }
    }
    return mverr::varNotFound;
}

// Brings the set to a single empty level 0, creating the rows on first use. Existing rows are
// released, so their values lose those references.
int history_reset_levels(VariableHistory* history, int32_t key) {
    int32_t* set = find_set(history, key);
    if (set == nullptr) return mverr::nonexistentUndoSet;
    const int32_t n = set[2];
    if (has_rows(set)) {
        for (int32_t j = 0; j < kHistoryLevels; ++j) release_row(history, set, j);
    } else {
        // The room was checked as variables were added; a set added since may have taken it.
        const int32_t rows = (n + 1) * kHistoryLevels;
        // Checked before anything changes, so a failure leaves the set without rows. The free
        // reserve may be used up here; three variables take 64 words.
        if (static_cast<int64_t>(set_words(history)) + rows > history->capacity) {
            return mverr::tooManyVarInUndoBuf;
        }
        insert_words(history, set + set[0], rows);
        set[0] += rows;
        // The inserted words hold no references yet, so they are cleared rather than released.
        for (int32_t j = 0; j < kHistoryLevels; ++j) clear_row(set, j);
    }
    set[3] = 1;
    set[4] = 0;
    MV_CHECK(levels_sound(set), "a reset set keeps one level");
    return 0;
}

// Opens a level after the current one as a copy of it, discarding the levels that could be redone.
// With level 2 current and five in use, levels 3 and 4 are released, the copy becomes level 3 and
// four are in use.
int history_push_level(VariableHistory* history, int32_t key, UndoReason reason) {
    int32_t* set = find_set(history, key);
    if (set == nullptr || !has_rows(set)) return mverr::nonexistentUndoSet;
    for (int32_t j = set[4] + 1; j < set[3]; ++j) release_row(history, set, j);
    set[3] = set[4] + 1;
    // At the last level there is no row left for the copy, so the oldest level is given up to make
    // room.
    if (set[4] == kHistoryLevels - 1) drop_oldest(history, set);
    const int32_t n = set[2];
    const int32_t* from = row(set, set[4]);
    int32_t* to = row(set, set[4] + 1);
    to[0] = static_cast<int32_t>(reason);
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t reference = from[k];
        // The new level shares the values instead of copying them, so each gains a reference.
        // Negative references are marks without a value and are copied as they are.
        if (reference >= 0) value_header(history, reference)->count += 1;
        to[k] = reference;
    }
    set[4] += 1;
    set[3] = set[4] + 1;
    MV_CHECK(levels_sound(set), "a pushed level is the last of at most kHistoryLevels");
    return 0;
}

// Removes the last level in use, and never the only one.
int history_withdraw_level(VariableHistory* history, int32_t key) {
    int32_t* set = find_set(history, key);
    if (set == nullptr || !has_rows(set) || set[3] <= 1) return mverr::nonexistentUndoSet;
    release_row(history, set, set[3] - 1);
    set[3] -= 1;
    // The current level moves back only if it was the one removed: with four in use, level 3
    // becomes 2, while level 1 stays.
    if (set[4] > set[3] - 1) set[4] = set[3] - 1;
    MV_CHECK(levels_sound(set), "withdrawing a level keeps the current one in use");
    return 0;
}

// Moves only the current index. The later rows keep their references, so history_step_forward can
// return to them until the next push.
int history_step_back(VariableHistory* history, int32_t key) {
    int32_t* set = find_set(history, key);
    if (set == nullptr) return mverr::nonexistentUndoSet;
    if (set[4] <= 0) return mverr::cannotUndo;
    set[4] -= 1;
    MV_CHECK(levels_sound(set), "a step back stays among the levels in use");
    return 0;
}

int history_step_forward(VariableHistory* history, int32_t key) {
    int32_t* set = find_set(history, key);
    if (set == nullptr) return mverr::nonexistentUndoSet;
    // A set without levels has 0 in use, so this also refuses it.
    if (set[4] >= set[3] - 1) return mverr::cannotRedo;
    set[4] += 1;
    MV_CHECK(levels_sound(set), "a step forward stays among the levels in use");
    return 0;
}

bool history_can_step_back(const VariableHistory* history, int32_t key) {
    const int32_t* set = find_set(history, key);
    return set != nullptr && set[4] > 0;
}

bool history_can_step_forward(const VariableHistory* history, int32_t key) {
    const int32_t* set = find_set(history, key);
    return set != nullptr && set[4] < set[3] - 1;
}

// The reason the current level was opened with, the one a step back would undo.
UndoReason history_level_reason(const VariableHistory* history, int32_t key) {
    const int32_t* set = find_set(history, key);
    if (set == nullptr || !has_rows(set)) return UndoReason::none;
    return static_cast<UndoReason>(row(set, set[4])[0]);
}

// The reason of the level that history_step_forward would enter, or none when there is nothing to
// redo.
UndoReason history_next_level_reason(const VariableHistory* history, int32_t key) {
    const int32_t* set = find_set(history, key);
    if (set == nullptr || !has_rows(set) || set[4] + 1 >= set[3]) return UndoReason::none;
    return static_cast<UndoReason>(row(set, set[4] + 1)[0]);
}

int history_collapse(VariableHistory* history, int32_t key) {
    int32_t* set = find_set(history, key);
    if (set == nullptr) return mverr::nonexistentUndoSet;
    collapse_set(history, set);
    return 0;
}

void history_collapse_all(VariableHistory* history) {
    int32_t* set = set_area(history);
    // The step to the next set uses the size word as it stands after the collapse.
    for (int32_t s = 0; s < history->set_count; ++s, set += set[0]) collapse_set(history, set);
}

}  // namespace mervato
