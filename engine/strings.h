// Text across the engine's border: char arrays (16-bit characters, a text row being 1 x n and
// the empty text 0 x 0) pushed from 8-bit, 16-bit, UTF-8 and host-charset text, strings built in
// place in the free DataStack, and char arrays read back as 8-bit text or bytes. A negative
// length means up to the first NUL byte (the first 0 unit for 16-bit text).
#pragma once

#include <cstdint>

#include "engine/context.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Pushes.

/// A 1 x length char row whose character i is byte i read as unsigned.
int push_string(EngineContext* ctx, int length, const char* bytes);
/// A char row of the 16-bit units.
int push_wstring(EngineContext* ctx, int length, const uint16_t* units);
/// A char row decoded from UTF-8 (1 to 3 bytes a character); an invalid byte is skipped.
int push_utf8_string(EngineContext* ctx, int length, const char* bytes);
/// A char row decoded in the host charset (the context's decode callback, else Latin-1).
int push_native_string(EngineContext* ctx, int length, const char* bytes);

// ---------------------------------------------------------------------------------------------
// Strings built in place: begin pushes a 1 x capacity char row whose data the caller fills
// (as characters or as bytes), and a finishing operation turns the top value into the final
// text. The finishing operations trust that the top value is the string begun.

/// Capacity in characters: *length, or for -1 all free room (4 characters a unit) less 24
/// characters, for -2 half the free room. The capacity chosen is returned in *length.
int begin_string(EngineContext* ctx, int* length, void** data);
/// begin_string.
int begin_utf8_string(EngineContext* ctx, int* length, void** data);
/// begin_string; for -1 and -2 the returned length is doubled: the room in bytes.
int begin_byte_string(EngineContext* ctx, int* length, void** data);
/// begin_byte_string.
int begin_native_string(EngineContext* ctx, int* length, void** data);
/// The caller wrote n bytes of 8-bit text; n is clamped to the capacity of the string begun.
void end_string_from_bytes(EngineContext* ctx, int n);
/// The caller wrote n 16-bit characters: the top value becomes a 1 x n char row over them.
int set_string_length(EngineContext* ctx, int n);
/// The caller wrote n bytes of UTF-8. err::dataOverflow, the string begun left as it was, when
/// the decoded characters fill all the free room.
int end_utf8_string(EngineContext* ctx, int n);
/// The caller wrote n bytes in the host charset; err::dataOverflow as end_utf8_string.
int end_native_string(EngineContext* ctx, int n);

// ---------------------------------------------------------------------------------------------
// Reads. err::wrongType for a value that is not a char array.

/// Copies the characters' low bytes into the buffer. With a length pointer the room is size
/// bytes and no terminator is written; without it size - 1 bytes and a NUL follows.
/// err::objTooLarge, nothing written, when the text does not fit.
int get_string_into(EngineContext* ctx, int depth, char* buffer, int size, int* length);
/// get_string_into at depth 0, then pops the value when it succeeded.
int pop_string_into(EngineContext* ctx, char* buffer, int size, int* length);
/// Narrows the char array to its low bytes in place (a NUL follows a nonempty text) and returns
/// their address. The value's characters are destroyed: the caller drops it.
int get_string(EngineContext* ctx, int depth, char** bytes, int* length);
/// Replaces the char array by a uint8 array of its bytes, encoded with the host charset's
/// encode callback when it is set, else the low byte of each character; add_nul appends a 0
/// byte, which the reported length leaves out. err::dataOverflow when the encoded bytes do not
/// fit the free room.
int string_to_bytes(EngineContext* ctx, int depth, bool add_nul, char** bytes, int* length);

}  // namespace mervato
