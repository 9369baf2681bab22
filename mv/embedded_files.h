// Embedded files of the application: the engine's table of open embedded-file streams and the
// built-in and stream hooks that read them. A slot names the instance that opened it and the
// content's word offset from that instance's file header, so it survives growth and the moving
// of records; it is freed when that file goes.
#pragma once

#include <cstdint>

#include "sdk/vrk_extension.h"

namespace mervato {

struct MVEngineContext;

inline constexpr int32_t kEmbeddedFileSlots = 32;
/// Descriptor numbers reserved at the first open; only the first kEmbeddedFileSlots are used.
inline constexpr int32_t kEmbeddedFileNumbers = 1024;

enum EmbeddedFileMode : uint8_t {
    kEmbeddedText = 0,
    kEmbeddedBase64 = 1,
};

struct EmbeddedFileSlot {
    uint8_t in_use;
    uint8_t mode;           // EmbeddedFileMode
    uint8_t end_seen;       // base64: a short group was met, nothing further is decoded
    uint8_t pending_count;  // base64: decoded bytes not yet delivered (0 to 3)
    uint8_t pending[3];     // base64: those bytes, first one first
    uint8_t reserved;
    int32_t instance;         // the instance whose file holds the content
    int32_t content_start;    // words from that file's header to the first content character
    int32_t content_length;   // stored characters
    int32_t read_position;    // bytes from the content start to the next unread character
    int32_t delivered;        // bytes delivered since opening or the last rewind
    int32_t reserved_word;
};
static_assert(sizeof(EmbeddedFileSlot) == 32);

/// The state at engine creation: every slot free and no descriptor numbers reserved yet.
void embedded_files_create(MVEngineContext* ctx);
/// Marks every slot free; the reserved descriptor numbers stay the engine's.
void embedded_files_reset(MVEngineContext* ctx);
/// Frees the slots that the instance opened (its file is going).
void embedded_files_release(MVEngineContext* ctx, int32_t instance);

/// efopen(name[, mode]): opens the embedded file of the calling instance in mode "text" (the
/// default) or "base64" and gives its descriptor. 108 for another mode, 400 when the instance
/// has no file, 300 for a name it does not declare, 304 with every slot open.
int efopen(EngineContext* lang, int nargin, int nargout, void* user);

// The stream hooks; user is the engine's BuiltinCallContext. Every descriptor that is not an
// open embedded file of this engine is declined with 301.

/// Refuses writing with 302.
int efstream_write(EngineContext* lang, int fd, const char* bytes, int length, void* user);
/// Reads up to maximum bytes: text with CR and CR LF delivered as LF, or decoded base64.
int efstream_read(EngineContext* lang, int fd, char* buffer, int maximum, int* count, void* user);
/// Frees the slot of the descriptor, or every slot for -1.
int efstream_close(EngineContext* lang, int fd, void* user);
/// End-of-file test, seeks and tell.
int efstream_iocontrol(EngineContext* lang, int fd, IoControlRequest request, int32_t* value,
                       void* user);

}  // namespace mervato
