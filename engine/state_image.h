// The engine state image: the used parts of the stacks, the VariableHeap, the function table,
// the code and the identifier pool of a context, written through a caller's writer and read back
// into another context of the same kind. The restore takes outside data, so it checks every
// value, block, row, code image and position it takes over before the context uses any of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/context.h"

namespace mervato {

/// Stores length bytes; false when it could not.
using StateWriter = bool (*)(const void* data, int32_t length, void* user_data);
/// Called first by a save with a null first argument: supplies the trailer word; false fails.
using StateTagCallback = bool (*)(void* unused, int32_t* out_word, void* user_data);
/// Fills the buffer with length bytes; false when it could not.
using StateReader = bool (*)(void* buffer, int32_t length, void* user_data);

/// Version of the image format, in the header word after the display settings. Thread records
/// hold their positions relative to the VariableHeap, so images of another version are refused.
inline constexpr int32_t kStateImageVersion = 1;

/// The image header: 32-bit little-endian words.
struct EngineStateHeader {
    int32_t descriptor_top;  // words
    int32_t data_used;       // units
    int32_t heap_extent;     // units written, block headers included
    int32_t function_count;  // rows
    int32_t code_words;      // words after the function table
    int32_t pool_bytes;      // bytes of the identifier pool
    int32_t innermost_frame;
    int32_t code_kind;
    int32_t trusted_code;  // 0 or 1
    int32_t code_offset;
    int32_t thread_list;  // heap index, 0 none
    int32_t next_thread_id;
    int32_t semaphore_table;  // heap index, -1 none
    int32_t semaphore_capacity;
    int32_t semaphore_counter;
    int32_t display_precision;
    int32_t format;  // character code, sign-extended
    int32_t second_format;
    int32_t loose;  // 0 or 1
    int32_t display_width;
    int32_t limit_set;  // 1 when the display limit is on
    int32_t version;    // kStateImageVersion
};
static_assert(sizeof(EngineStateHeader) == 88);
static_assert(offsetof(EngineStateHeader, innermost_frame) == 24 &&
              offsetof(EngineStateHeader, thread_list) == 40 &&
              offsetof(EngineStateHeader, display_precision) == 60 &&
              offsetof(EngineStateHeader, limit_set) == 80 &&
              offsetof(EngineStateHeader, version) == 84);

/// Writes the state: header, descriptor words, data units, the heap up to its extent (free
/// neighbours merged first), the function rows with their code words counted from the end of
/// the table, the code words, the pool and the trailer (the tag, or -1 without a tag callback).
/// The main thread becomes current first. err::ioErr when the tag callback or the writer fails;
/// the context stays usable.
int save_engine_state(EngineContext* ctx, StateWriter writer, StateTagCallback tag,
                      void* user_data);

/// Bytes of the text that names what a refused state image has wrong.
inline constexpr int kStateFaultBytes = 96;

/// Reads a state written by save_engine_state. err::eof when the header cannot be read;
/// err::stackOverflow, err::dataOverflow, err::varOverflow or err::codeOverflow, with nothing
/// changed, when an area is too small; err::init for an image of another version, a header
/// that is not sound (display settings that the format built-in could not set among them), a
/// body cut short or anything in the body that fails its checks, with the pending message
/// "Damaged state image: " and what is wrong; after a failure past the header the context is
/// as after reset_engine_full with its settings kept.
int restore_engine_state(EngineContext* ctx, StateReader reader, void* user_data);

/// Zeroes what a save does not write: the free stack words and units, the contents of free
/// heap blocks (free neighbours merged first), the unused function rows and the free code words.
void clear_free_memory(EngineContext* ctx);

}  // namespace mervato
