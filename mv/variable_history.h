// The variable history: for every instance a set of its variables with up to 16 undo levels,
// each level holding a reference per variable to a reference-counted value in the history's own
// heap. One block holds everything, laid out as the engine image stores it:
// [header][set area: int32 words][value heap: 8-byte units, ending at the block's end].
#pragma once

#include <cstddef>
#include <cstdint>

namespace mervato {

struct VariableHistory {
    int32_t size;            // bytes of the block
    int32_t levels_per_set;  // L, always kHistoryLevels
    int32_t capacity;        // int32 words of the set area: (size - 36) / 32
    int32_t set_count;
    int32_t heap_size;       // 8-byte units: (size - 4 * capacity - 36) / 8
    int32_t heap_start;      // 8-byte units from the block start: size / 8 - heap_size
    uint8_t compacted;       // 1 after a compaction until a value is released
    uint8_t unused[3];
};
static_assert(sizeof(VariableHistory) == 28);
static_assert(offsetof(VariableHistory, heap_start) == 20);
static_assert(offsetof(VariableHistory, compacted) == 24);

// A value block of the heap: this header, then `length` 8-byte units of data. count <= 0: free.
struct HistoryValueHeader {
    int32_t count;
    int32_t length;
};
static_assert(sizeof(HistoryValueHeader) == 8);

inline constexpr int32_t kHistoryLevels = 16;
inline constexpr int32_t kHistoryMinimumBytes = 8192;
inline constexpr int32_t kHistoryFreeSetWords = 128;  // kept free in the set area

// A set, in int32 words: [size, key, n, levels in use, current level], n pairs (id, flags), then
// once its levels exist L rows of [reason, n references].
inline constexpr int32_t kSetHeaderWords = 5;
inline constexpr int32_t kVariableSkipFlag = 1;  // storing forgets older levels; listings skip it

// References: a heap position, or one of these.
inline constexpr int32_t kRefEmpty = -1;
inline constexpr int32_t kRefNothing = -2;
inline constexpr int32_t kRefInvalidated = -3;

// Why a level was opened.
enum class UndoReason : int32_t {
    none = 0,
    layout = 1,
    variable_edit = 2,
    scale_options = 3,
    plot_options = 4,
    key_press = 5,
    menu_command = 6,
    clipboard_import = 7,
    number_entry = 8,
    element_drag = 9,
    zoom_press = 10,
    drag_press = 11,
    camera_press = 12,
    wheel_step = 13,
};

// Sizes of the stored form, as the engine image records them.
struct HistoryLayout {
    int32_t header_bytes;  // header and sets
    int32_t used_units;    // heap units after a compaction
    int32_t set_count;
};

// Image streams: true when all bytes were read or written.
using HistoryReadCallback = bool (*)(void* user, void* buffer, int32_t bytes);
using HistoryWriteCallback = bool (*)(void* user, const void* data, int32_t bytes);

// Block and sets.
int history_init(VariableHistory** out, void* block, int32_t size);
int history_resize(VariableHistory* history, int32_t new_size);
int history_add_set(VariableHistory* history, int32_t key);
int history_remove_set(VariableHistory* history, int32_t key);
int history_rename_set(VariableHistory* history, int32_t key, int32_t new_key);
int history_add_variable(VariableHistory* history, int32_t key, int32_t id, bool flag);
bool history_has_variable(const VariableHistory* history, int32_t key, int32_t id);
int32_t history_variable_index(const VariableHistory* history, int32_t key, int32_t id);
int history_find_variable(const VariableHistory* history, int32_t key, int32_t id,
                          int32_t* index);
int history_variable_at(const VariableHistory* history, int32_t key, int32_t i,
                        bool skip_flagged, int32_t* id);
int history_reset_levels(VariableHistory* history, int32_t key);

// Levels.
int history_push_level(VariableHistory* history, int32_t key, UndoReason reason);
int history_withdraw_level(VariableHistory* history, int32_t key);
int history_step_back(VariableHistory* history, int32_t key);
int history_step_forward(VariableHistory* history, int32_t key);
bool history_can_step_back(const VariableHistory* history, int32_t key);
bool history_can_step_forward(const VariableHistory* history, int32_t key);
UndoReason history_level_reason(const VariableHistory* history, int32_t key);
UndoReason history_next_level_reason(const VariableHistory* history, int32_t key);
int history_collapse(VariableHistory* history, int32_t key);
void history_collapse_all(VariableHistory* history);

// Values; `back` counts levels back from the current one, a negative `back` means row 0.
int history_get_value(VariableHistory* history, int32_t key, int32_t back, int32_t id,
                      int32_t* length, void** data);
int history_store_value(VariableHistory* history, int32_t key, int32_t back, int32_t id,
                        int32_t length, void** data);
int history_mark_variable(VariableHistory* history, int32_t key, int32_t back, int32_t id,
                          bool invalidate);
bool history_has_value(const VariableHistory* history, int32_t key, int32_t back, int32_t id);
bool history_is_invalidated(const VariableHistory* history, int32_t key, int32_t back,
                            int32_t id);
int history_clear_marks(VariableHistory* history, int32_t key, int32_t back);
/// The reference words of the set's variables at the level, in variable-index order, and their
/// number; null without set or level. The words move with the history.
const int32_t* history_level_references(const VariableHistory* history, int32_t key,
                                        int32_t back, int32_t* count);

// Heap.
void history_release(VariableHistory* history, int32_t reference);
int history_alloc(VariableHistory* history, int32_t units, int32_t* reference);
void history_compact(VariableHistory* history);

// Stored form: the header and sets, then the used heap units after a compaction.
void history_dump_layout(VariableHistory* history, HistoryLayout* layout);
int history_dump(VariableHistory* history, HistoryWriteCallback write, void* user);
// Reads a stored form into an initialised block, keeping the block's size. Without a callback
// only checks the room. A stored form that fails validation leaves an empty history.
int history_restore(VariableHistory* history, const HistoryLayout& layout,
                    HistoryReadCallback read, void* user);

}  // namespace mervato
