// Base64 with the standard alphabet over caller buffers: lines of 60 characters joined by one
// LF, padding with "=". Room is checked per group (5 bytes to encode, 3 to decode), so a call
// can fail although the exact result would just fit; nothing is read or written out of bounds.
#pragma once

#include <cstdint>

namespace mervato {

/// Encodes all length bytes; false, *out_length unset, when fewer than 5 bytes of room are left
/// at the start of a group.
bool base64_encode(const uint8_t* data, int32_t length, char* out, int32_t capacity,
                   int32_t* out_length);

/// Decodes the group of four characters starting at *position into out (3 bytes): characters
/// outside the alphabet and "=" are skipped, *position moves past every character consumed.
/// A group cut by the end of the text yields nothing (*count 0, *position at the end). "=" as
/// third or fourth character ends the group after 1 or 2 bytes.
void base64_decode_quad(const char* text, int32_t length, int32_t* position, uint8_t* out,
                        int32_t* count);

/// Decodes group after group until the end of the text or the first group yielding fewer
/// than 3 bytes; false when fewer than 3 bytes of room are left before a group.
bool base64_decode(const char* text, int32_t length, uint8_t* out, int32_t capacity,
                   int32_t* out_length);

}  // namespace mervato
