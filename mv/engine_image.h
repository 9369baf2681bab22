// The engine image: the whole application-engine state (language state, display store, instance
// records, decoded records, name table and variable history) written through a caller's writer
// and read back into a freshly created engine. Every piece is the byte image of engine memory:
// little-endian 32-bit words and IEEE doubles as they lie. The reader asks for exactly the
// pieces the writer wrote, one read per write, so a store that keeps each write as a unit can
// serve the reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "figure/figure.h"
#include "mv/engine_context.h"

namespace mervato {

/// The first piece of an image, 116 bytes.
struct MVEngineImageHeader {
    int32_t maximum_memory;         // the writer's growth limit, handed back to the reader
    int32_t text_length;            // T: bytes of the trailing text
    int32_t store_bytes;            // P: bytes of the display store piece
    int32_t instance_count;         // n: instance records
    int32_t record_words;           // W: words of decoded records
    int32_t name_bytes;             // B: 8 + 32 x the name count
    int32_t history_segment_bytes;  // the writer's history segment (not read)
    int32_t history_header_bytes;   // the history's stored form: header and sets
    int32_t history_used_units;     //   used heap units
    int32_t history_set_count;      //   sets
    int32_t current_instance;
    int32_t next_instance_id;
    uint8_t default_restricted;
    // 1: the extension-name list is followed by the rows each library installed when the image
    // was written (see write_extension_names); 0 in images written before they were recorded.
    uint8_t extension_rows;
    uint8_t reserved0[2];
    int32_t interaction_mode;
    PlotStyle second_style;
    PlotStyle third_style;
    uint8_t interactive_highlight;
    uint8_t interaction_flag;  // the interaction state's flag byte that drawing clears
    uint8_t reserved1[2];
};
static_assert(sizeof(MVEngineImageHeader) == 116);
static_assert(offsetof(MVEngineImageHeader, maximum_memory) == 0);
static_assert(offsetof(MVEngineImageHeader, text_length) == 4);
static_assert(offsetof(MVEngineImageHeader, store_bytes) == 8);
static_assert(offsetof(MVEngineImageHeader, instance_count) == 12);
static_assert(offsetof(MVEngineImageHeader, record_words) == 16);
static_assert(offsetof(MVEngineImageHeader, name_bytes) == 20);
static_assert(offsetof(MVEngineImageHeader, history_segment_bytes) == 24);
static_assert(offsetof(MVEngineImageHeader, history_header_bytes) == 28);
static_assert(offsetof(MVEngineImageHeader, history_used_units) == 32);
static_assert(offsetof(MVEngineImageHeader, history_set_count) == 36);
static_assert(offsetof(MVEngineImageHeader, current_instance) == 40);
static_assert(offsetof(MVEngineImageHeader, next_instance_id) == 44);
static_assert(offsetof(MVEngineImageHeader, default_restricted) == 48);
static_assert(offsetof(MVEngineImageHeader, extension_rows) == 49);
static_assert(offsetof(MVEngineImageHeader, interaction_mode) == 52);
static_assert(offsetof(MVEngineImageHeader, second_style) == 56);
static_assert(offsetof(MVEngineImageHeader, third_style) == 84);
static_assert(offsetof(MVEngineImageHeader, interactive_highlight) == 112);
static_assert(offsetof(MVEngineImageHeader, interaction_flag) == 113);

/// Stores the bytes; false when not all were written.
using MVImageWriter = bool (*)(const void* data, int32_t bytes, void* user);
/// Fills the buffer; false when not all bytes were read.
using MVImageReader = bool (*)(void* buffer, int32_t bytes, void* user);
/// Phase 0: stores the current stream position; false when it cannot.
using MVImagePosition = bool (*)(int32_t phase, int32_t* position, void* user);
/// Phase 0 remembers the read position in *state; phase 1 returns the stream to it.
using MVImageRestart = bool (*)(int32_t phase, int32_t* state, void* user);
/// Loads and installs the named extension (name not terminated); 0 or an error number.
using MVExtensionLoader = int (*)(MVEngineContext* ctx, const char* name, int32_t length,
                                  void* loader_data);

/// Bytes of the extension-name list an image may carry.
inline constexpr int32_t kImageMaxNameBytes = 32000;
/// The largest piece an image may hold.
inline constexpr int64_t kImageMaxPieceBytes = 0x7ff00000;

/// Writes the image. Runs the beforedump handlers first and the restore handlers after, each
/// instance redrawn when any of its handlers ran; collapse keeps only the current undo level.
/// 0, 10201 when handlers ran, 302 when the writer or position callback fails, or the error of
/// the language state or history writer. Without a writer only the preparation runs (0).
int mv_dump(MVEngineContext** holder, int32_t maximum_memory, const char* text,
            int32_t text_length, bool collapse, MVImageWriter write, MVImagePosition position,
            void* user);

/// Restores an image into the engine. 305 when the header or the extension names cannot be
/// read, 12 when the image names extensions and no loader is given, 600 with the message
/// "<name>.so has changed since this application was packed; pack it again" when a library
/// installs other rows than the image recorded for it, a growth code when the
/// block cannot grow to the image, 600 for an image that is cut short or fails its checks
/// (the engine is then left as creation leaves it, with its callbacks and tables). The text,
/// when asked for, is NUL-terminated in a value of the language engine's stack.
int mv_undump(MVEngineContext** holder, int32_t* maximum_memory, const char** text,
              int32_t* text_length, MVImageReader read, MVImageRestart restart, void* user,
              MVExtensionLoader loader, void* loader_data);

}  // namespace mervato
