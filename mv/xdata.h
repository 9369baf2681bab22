// Drag and export data text. Outgoing data a handler produces (`_xdata`, with its type from
// `_xdatatype`) is written into the caller's byte buffer: an optional header of one or two
// lines, `%MV xdata "type"` and `%MV link ## **`, then the data, as VRK source text when it has
// a type, else as plain text or tab-separated numbers. Incoming data is read back the same way:
// a text without the header is plain text of type "text".
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// Pushes what a handler input or built-in of id 37 (`_xdata`) or 38 (`_xdatatype`) reads from
/// the incoming text of `length` bytes: the empty string for no text (null or length 0 or
/// less); the type, or "text" for a text without the header; for 37 the whole text of a
/// plain text, else the value that the source after the header gives. That source is compiled
/// with the sandbox check (403 when it holds more than data) and run in a restricted frame of
/// the current frame; 124 unless it gives exactly one value.
int push_xdata_value(MVEngineContext* ctx, int32_t id, const char* text, int32_t length);

/// Stores the handler output of id 37 or 38 that lies on top of the stack into the outgoing
/// buffer (`capacity` bytes, `*length` of them written so far) and removes it in every case.
/// Without a buffer or a length pointer the value is only dropped.
///  - 38: the value is the type text; the header (type line, and the link line of `instance`
///    and `link` when link is 0 or more) goes in front of what the buffer holds.
///  - 37: as VRK source after what the buffer holds when it begins with a type line or when
///    `type_follows` (a later output of the same handler is 38); else a char value as its
///    bytes, or a real matrix as rows of tab-separated numbers.
/// 10000 when the buffer cannot take the text; a growth of the engine never helps then.
int store_xdata_output(MVEngineContext* ctx, int32_t id, bool type_follows, int32_t instance,
                       int32_t link, char* buffer, int32_t capacity, int32_t* length);

}  // namespace mervato
