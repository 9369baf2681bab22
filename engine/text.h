// Text helpers over 8-bit byte strings and 16-bit character buffers. Two conventions hold for
// all of them: a length below 0 means the string ends at its first NUL, and every appender
// writes into a bounded buffer through a position it advances while p + 1 < size, so the last
// byte stays free for a terminator that the caller adds. They never write a terminator.
#pragma once

#include <cstdint>

namespace mervato {

/// Number of bytes before the first NUL.
int str_len(const char* text);
/// Equality of two strings; ASCII letters folded to lower case when fold is set.
bool str_equal(const char* a, int a_length, const char* b, int b_length, bool fold);
/// First index where the pattern occurs in the text, -1 when it does not (empty pattern: 0).
int str_find(const char* text, int length, const char* pattern, int pattern_length);
/// True when the part of the name after its last "." equals one of the suffixes of the list,
/// a sequence of NUL-terminated strings ended by an empty one.
bool has_suffix(const char* name, int length, const char* suffix_list, bool fold);
/// Copies at most dest_size bytes (length below 0: up to the NUL), overlapping areas allowed;
/// a NUL follows when there is room. Returns the number of bytes copied.
int copy_cstr(char* dest, int dest_size, const char* source, int length);

void append_cstr(char* buffer, int* position, const char* text, int size);
void append_bytes(char* buffer, int* position, const char* bytes, int count, int size);
void append_repeat(char* buffer, int* position, char byte, int count, int size);
void append_repeat_w(uint16_t* buffer, int* position, uint16_t unit, int count, int size);

/// Appends the UTF-8 form (1 to 3 bytes) of one 16-bit unit; writes nothing unless
/// position + 3 <= size, so a character is never split.
void utf8_put_char(char* buffer, int* position, uint16_t unit, int size);
/// The one UTF-8 decoder. Decodes one character at *position (0 when position is null); true
/// when a valid sequence was read (a byte below 0x80, or a 2- or 3-byte sequence; no 4-byte
/// forms). Otherwise the position moves by one and out is 0. A length below 0 means the text
/// ends at its NUL, so a NUL continuation byte makes the sequence invalid; with a length the
/// caller keeps the position below it. Overlong forms and surrogates are accepted as they decode.
bool decode_utf8_char(const uint8_t* bytes, int length, int* position, uint16_t* out);
/// decode_utf8_char that leaves out unchanged when the sequence is invalid.
inline bool utf8_get_char(const uint8_t* bytes, int length, int* position, uint16_t* out) {
    uint16_t unit = 0;
    if (!decode_utf8_char(bytes, length, position, &unit)) return false;
    *out = unit;
    return true;
}
/// Reads a decimal number after blanks and tabs; true when one was read. The value is built
/// digit by digit in plain double arithmetic (deliberately not correctly rounded). On false
/// neither the value nor the position changes.
bool parse_decimal(const char* text, int length, int* position, double* out);

}  // namespace mervato
