// Internal to the variable history: access to the set words and the value heap, and the row
// operations shared by the level, value and stored-form code.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/checks.h"
#include "mv/variable_history.h"

namespace mervato::history_detail {

inline int32_t* set_area(VariableHistory* history) {
    return reinterpret_cast<int32_t*>(history + 1);
}
inline const int32_t* set_area(const VariableHistory* history) {
    return reinterpret_cast<const int32_t*>(history + 1);
}

inline HistoryValueHeader* value_header(VariableHistory* history, int32_t position) {
    return reinterpret_cast<HistoryValueHeader*>(reinterpret_cast<char*>(history) +
                                                 8 * (int64_t{history->heap_start} + position));
}
inline const HistoryValueHeader* value_header(const VariableHistory* history, int32_t position) {
    return value_header(const_cast<VariableHistory*>(history), position);
}

// Words of all sets together.
inline int32_t set_words(const VariableHistory* history) {
    const int32_t* set = set_area(history);
    int32_t words = 0;
    for (int32_t s = 0; s < history->set_count; ++s) words += set[words];
    return words;
}

inline int32_t* find_set(VariableHistory* history, int32_t key) {
    int32_t* set = set_area(history);
    for (int32_t s = 0; s < history->set_count; ++s, set += set[0]) {
        if (set[1] == key) return set;
    }
    return nullptr;
}
inline const int32_t* find_set(const VariableHistory* history, int32_t key) {
    return find_set(const_cast<VariableHistory*>(history), key);
}

inline bool has_rows(const int32_t* set) { return set[0] > kSetHeaderWords + 2 * set[2]; }

// A set with level rows uses 1 to kHistoryLevels of them, the current level among them; a set
// without rows has no level. Rows are addressed by these words, so a level outside them would
// read or write the next set.
inline bool levels_sound(const int32_t* set) {
    if (!has_rows(set)) return set[3] == 0 && set[4] == 0;
    return set[3] >= 1 && set[3] <= kHistoryLevels && set[4] >= 0 && set[4] < set[3];
}

// Row j: [reason, n references].
inline int32_t* row(int32_t* set, int32_t j) {
    return set + kSetHeaderWords + 2 * set[2] + j * (set[2] + 1);
}
inline const int32_t* row(const int32_t* set, int32_t j) {
    return row(const_cast<int32_t*>(set), j);
}

inline int32_t variable_index(const int32_t* set, int32_t id) {
    for (int32_t k = 0; k < set[2]; ++k) {
        if (set[kSetHeaderWords + 2 * k] == id) return k;
    }
    return -1;
}

inline void release_reference(VariableHistory* history, int32_t reference) {
    if (reference < 0) return;
    value_header(history, reference)->count -= 1;
    history->compacted = 0;
}

inline void clear_row(int32_t* set, int32_t j) {
    int32_t* r = row(set, j);
    r[0] = 0;
    for (int32_t k = 1; k <= set[2]; ++k) r[k] = kRefNothing;
}

inline void release_row(VariableHistory* history, int32_t* set, int32_t j) {
    int32_t* r = row(set, j);
    for (int32_t k = 1; k <= set[2]; ++k) release_reference(history, r[k]);
    clear_row(set, j);
}

// Releases the oldest level and moves every row down by one.
inline void drop_oldest(VariableHistory* history, int32_t* set) {
    release_row(history, set, 0);
    const int32_t width = set[2] + 1;
    std::memmove(row(set, 0), row(set, 1), sizeof(int32_t) * width * (kHistoryLevels - 1));
    clear_row(set, kHistoryLevels - 1);
    set[3] -= 1;
    set[4] -= 1;
    MV_CHECK(levels_sound(set), "dropping the oldest level leaves the current one in use");
}

// Keeps only the current level, as row 0.
inline void collapse_set(VariableHistory* history, int32_t* set) {
    if (!has_rows(set)) return;
    const int32_t current = set[4];
    for (int32_t j = 0; j < kHistoryLevels; ++j) {
        if (j != current) release_row(history, set, j);
    }
    if (current != 0) {
        std::memcpy(row(set, 0), row(set, current), sizeof(int32_t) * (set[2] + 1));
        clear_row(set, current);
    }
    set[3] = 1;
    set[4] = 0;
    MV_CHECK(levels_sound(set), "a collapsed set keeps one level");
}

// Opens `count` words at `at` inside the set area by moving the later sets up; the caller has
// checked the room.
inline void insert_words(VariableHistory* history, int32_t* at, int32_t count) {
    int32_t* end = set_area(history) + set_words(history);
    std::memmove(at + count, at, sizeof(int32_t) * (end - at));
}

// Lays the block out for new_size (not smaller than the heap needs) and moves the heap, used
// units first, to its new start at the block's end; the added units become one free block.
void relayout(VariableHistory* history, int32_t new_size);

}  // namespace mervato::history_detail
