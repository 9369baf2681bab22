// 16-bit text to bytes with a chosen line-end convention, for the texts the engine hands to its
// host. The conversion may run in place: the bytes written never reach a character that is
// still to be read, and the output always ends with a NUL.
#include <algorithm>
#include <cstring>

#include "vm/vm.h"

namespace mervato {

namespace {

// Room that must stay free before a character is converted: the longest encoding (3 bytes) and
// the NUL with one byte to spare, or one byte and the NUL without an encoder.
constexpr int kEncodedRoom = 5;
constexpr int kByteRoom = 2;

// The bytes of a line feed for eol_mode 0 (CR), 1 (LF) and 2 (CR LF).
const char* line_end(int eol_mode) {
    if (eol_mode == 1) return "\n";
    if (eol_mode == 2) return "\r\n";
    return "\r";
}

uint16_t char_at(const uint8_t* text, int k) {
    uint16_t c;
    std::memcpy(&c, text + 2 * static_cast<size_t>(k), 2);
    return c;
}

}  // namespace

bool wide_text_to_bytes(EngineContext* ctx, int eol_mode, const uint16_t* src, int count, char* dst,
                        int dst_size, int* out_len) {
    auto* out = reinterpret_cast<uint8_t*>(dst);
    const char* eol = line_end(eol_mode);
    const auto eol_length = static_cast<int>(std::strlen(eol));
    int pos = 0;
    bool complete = true;
    count = std::max(count, 0);
    *out_len = 0;
    if (dst_size < 1) return count == 0;

    if (const CharsetEncodeCallback encode = ctx->charset_encode) {
        const auto* text = reinterpret_cast<const uint8_t*>(src);
        // Writes must stay below the first byte still to be read; without overlap, the end.
        const bool in_place = static_cast<const void*>(src) == static_cast<const void*>(dst);
        int read_offset = dst_size;
        if (in_place) {
            // An encoding can outgrow its character, so the text first moves to the end of the
            // buffer and is read from there.
            if (2 * int64_t{count} + kEncodedRoom > dst_size) {
                count = std::max(dst_size / 2 - kEncodedRoom, 0);
                complete = false;
            }
            read_offset = dst_size - 2 * count;
            std::memmove(out + read_offset, src, 2 * static_cast<size_t>(count));
            text = out + read_offset;
        }
        for (int k = 0; k < count; ++k) {
            const uint16_t c = char_at(text, k);
            const int limit = in_place ? read_offset + 2 * (k + 1) : dst_size;
            if (dst_size - pos < kEncodedRoom) {
                complete = false;
                break;
            }
            if (c == '\n') {
                if (pos + eol_length > limit) {
                    complete = false;
                    break;
                }
                std::memcpy(out + pos, eol, static_cast<size_t>(eol_length));
                pos += eol_length;
            } else if (!encode(c, out, &pos, limit)) {
                complete = false;
                break;
            }
        }
    } else {
        const int taken = std::min(count, dst_size - 1);
        complete = taken == count;
        for (int k = 0; k < taken; ++k) {
            // In place each character yields at most two bytes, never past its own.
            const uint16_t c = char_at(reinterpret_cast<const uint8_t*>(src), k);
            const int length = c == '\n' ? eol_length : 1;
            if (dst_size - pos < kByteRoom + length - 1) {
                complete = false;
                break;
            }
            if (c == '\n') {
                std::memcpy(out + pos, eol, static_cast<size_t>(length));
            } else {
                out[pos] = static_cast<uint8_t>(c & 0xFF);
            }
            pos += length;
        }
    }
    out[std::min(pos, dst_size - 1)] = 0;
    *out_len = pos;
    return complete;
}

}  // namespace mervato
