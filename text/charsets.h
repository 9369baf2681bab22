// Character sets: conversion between ASCII, UTF-8, the UTF-16 forms and two 8-bit code pages
// through 16-bit code units, the UTF-8 coder in its unit form, and the "charset=" declaration
// of a source text's first comment lines. Nothing allocates and nothing checks the room of a
// destination: callers size it with converted_size_bound.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// Encoding numbers. 0 stands for "no declaration" in detect_declared_charset.
enum CharsetId : int32_t {
    kCharsetNone = 0,
    kCharsetAscii = 2,
    kCharsetUtf8 = 3,
    kCharsetUtf16Mark = 4,  // UTF-16 big-endian behind the mark FE FF (read as 5)
    kCharsetUtf16Big = 5,
    kCharsetUtf16Little = 6,
    kCharsetUtf16Native = 7,  // 6 on this little-endian build
    kCharsetWindows1252 = 8,
    kCharsetMacRoman = 9,
    kCharsetUnknown = 307,  // a declared name that is none of the known ones
};

/// The unit that stands for a byte that a code page leaves unassigned.
inline constexpr uint16_t kUnassignedUnit = 0xF702;

/// Bytes 0x80 to 0xFF of the two code pages, indexed by byte - 0x80.
extern const uint16_t windows1252_table[128];
extern const uint16_t mac_roman_table[128];

/// One unit of UTF-8 at *position (kept below length by the caller): the engine's one decoder,
/// under the name the character-set code uses; the unit 0 and one byte on after a failure.
inline bool utf8_decode_char(const uint8_t* bytes, int32_t length, int32_t* position,
                             uint16_t* unit) {
    return decode_utf8_char(bytes, length, position, unit);
}

/// The UTF-8 form of a unit (1 to 3 bytes) written to dest, or only counted when dest is null.
inline int utf8_encode_char(uint16_t unit, uint8_t* dest) {
    if (dest == nullptr) return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    int n = 0;
    utf8_put_char(reinterpret_cast<char*>(dest), &n, unit, 3);
    return n;
}

/// Bytes a destination needs for length bytes converted from source to target; in place the
/// source is first moved to the end of the buffer, which needs more for the growing forms.
int64_t converted_size_bound(int64_t length, int32_t source, int32_t target, bool in_place);

/// Converts length bytes from the source encoding to the target, writing to dest (the source
/// itself for a conversion in place, which then needs the in-place bound) or only counting
/// when dest is null. Units the target cannot hold become the low byte of replacement, or are
/// dropped when it is 0. A source id outside 2 to 9 writes nothing. *dest_length (optional)
/// receives the bytes written.
void convert_charset(const uint8_t* source, int32_t length, int32_t source_id, uint8_t* dest,
                     int32_t* dest_length, int32_t target_id, uint16_t replacement);

/// Finds "charset=" behind "//" or "%" at the start of one of the first two lines (after a
/// UTF-8 byte-order mark); the name (letters, digits, "_", "-", possibly empty) is reported.
bool find_charset_declaration(const char* text, int32_t length, int32_t* name_start,
                              int32_t* name_length);
/// The declared id: 0 none, 3 for the ASCII and UTF-8 names, 8, 9, or 307 for another name.
int32_t detect_declared_charset(const char* text, int32_t length);
/// True when the text declares a set that must be converted (or an unknown one).
bool has_charset_declaration(const char* text, int32_t length);
/// The buffer a text needs to be converted to UTF-8 in place.
int64_t converted_text_size(const char* text, int32_t length);

/// The "+convertcharset" hook: converts a text that declares an 8-bit set to UTF-8 in place.
/// 0 when done or nothing to do, err::charset for an unknown name, err::dataOverflow when size
/// is below converted_text_size; the text is unchanged on a failure.
int convert_charset_hook(EngineContext* ctx, char* buffer, int32_t size, int32_t* length,
                         void* user);

}  // namespace mervato
