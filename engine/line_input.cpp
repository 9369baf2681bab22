// Line input: read_text_line and the fgetl and fgets built-ins. A line read that has to wait
// for data (err::blocked) keeps its progress on the value stack, in the string being built and
// a marker holding its character count, and the same call resumes from there.
#include <algorithm>
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

// Writes the kBytes ASCII bytes held in words as as many characters at out.
template <int kBytes>
void widen_ascii_block(const uint64_t* words, uint16_t* out) {
    uint8_t block[kBytes];
    std::memcpy(block, words, sizeof block);
    uint16_t wide[kBytes];
    for (int i = 0; i < kBytes; ++i)
        wide[i] = block[i];
    std::memcpy(out, wide, sizeof wide);
}

// Decodes the bytes with the host charset's callback into characters starting at out; a
// sequence that gives no character is skipped. With keeps_ascii a byte below 0x80 is its own
// character without a call. out may overlay the bytes if it starts at least n bytes below them
// (read_text_line): the characters of the bytes read so far then end at or before the next
// unread byte. Returns the number of characters written.
int decode_bytes(CharsetDecodeCallback decode, bool keeps_ascii, const uint8_t* bytes, int n,
                 uint16_t* out) {
    int written = 0;
    int position = 0;
    while (position < n) {
        if (keeps_ascii && bytes[position] < 0x80) {
            // A stretch of such bytes with its position in a register (the callback's position
            // lives in memory), sixteen at a time while a block holds nothing else, then eight:
            // each block is read whole before its characters are written.
            int p = position;
            while (n - p >= 16) {
                uint64_t halves[2];
                std::memcpy(halves, bytes + p, sizeof halves);
                if (((halves[0] | halves[1]) & 0x8080808080808080) != 0) break;
                widen_ascii_block<16>(halves, out + written);
                p += 16;
                written += 16;
            }
            if (n - p >= 8) {
                uint64_t half;
                std::memcpy(&half, bytes + p, sizeof half);
                if ((half & 0x8080808080808080) == 0) {
                    widen_ascii_block<8>(&half, out + written);
                    p += 8;
                    written += 8;
                }
            }
            while (p < n && bytes[p] < 0x80)
                out[written++] = bytes[p++];
            position = p;
            continue;
        }
        const int before = position;
        uint16_t unit = 0;
        if (decode(bytes, &unit, &position, n)) out[written++] = unit;
        if (position <= before) position = before + 1;  // a callback that did not advance
    }
    return written;
}

}  // namespace

int read_text_line(EngineContext* ctx, int fd, bool remove, uint16_t* buffer, int start,
                   int maximum, int* count) {
    *count = start;
    const int room = std::max(maximum - start, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    // With a decoder the characters are written over the bytes they come from: the bytes are
    // read at byte offset maximum + start, the end of the buffer for a full read, so that a
    // character (2 bytes for at least 1 byte read) never overtakes an unread byte. Without one
    // they are read where their characters go and widened from the last down.
    const CharsetDecodeCallback decode = ctx->charset_decode;
    uint8_t* target = decode ? bytes + maximum + start : bytes + 2 * start;
    int n = 0;
    int result = stream_read(ctx, fd, reinterpret_cast<char*>(target), room, true, &n);
    if (result == err::eof) result = err::ok;
    if (result != err::ok && result != err::blocked) return result;
    n = std::clamp(n, 0, room);

    if (decode) {
        *count = start + decode_bytes(decode, charset_keeps_ascii(ctx), target, n, buffer + start);
    } else {
        for (int i = n - 1; i >= 0; --i)
            buffer[start + i] = target[i];
        *count = start + n;
    }
    if (remove && result == err::ok && *count > 0 && buffer[*count - 1] == '\n') --*count;
    return result;
}

int fgetl(EngineContext* ctx, int nargin, int remove) {
    if (nargin < 1) return err::tooFewArgin;
    if (nargin > 2) return err::tooManyArgin;
    const bool has_maximum = nargin == 2;
    int32_t so_far = 0;
    int32_t fd = 0;
    int32_t maximum = 0;
    uint16_t* chars = nullptr;

    if (get_marker(ctx, 0, &so_far)) {
        // Resumption: the marker on top, the string begun beneath it, the maximum at depth 1
        // and the descriptor at depth nargin once the marker is gone.
        drop_below(ctx, 0, 1);
        if (has_maximum) {
            if (int e = get_truncated_arg(ctx, 1, &maximum)) return e;
        }
        if (int e = get_truncated_arg(ctx, nargin, &fd)) return e;
        ArrayHeader* begun = value_array_header(ctx, 0);
        if (begun == nullptr) return err::badArg;
        chars = reinterpret_cast<uint16_t*>(array_elements(begun));
    } else {
        if (has_maximum) {
            if (int e = get_truncated_arg(ctx, 0, &maximum)) return e;
        }
        if (int e = get_truncated_arg(ctx, nargin - 1, &fd)) return e;
        if (int e = check_sandbox_descriptor(ctx, fd)) return e;
        int capacity = -2;
        void* data = nullptr;
        if (int e = begin_utf8_string(ctx, &capacity, &data)) return e;
        chars = static_cast<uint16_t*>(data);
    }
    const ArrayHeader* h = value_array_header(ctx, 0);
    const int32_t capacity = h ? array_dims(h)[1] : 0;
    so_far = std::clamp(so_far, 0, capacity);
    const int32_t limit =
        has_maximum ? std::clamp(maximum, so_far, capacity) : std::max(capacity, so_far);

    int count = 0;
    const int result = read_text_line(ctx, fd, remove != 0, chars, so_far, limit, &count);
    if (result == err::blocked) {
        if (int e = push_marker(ctx, count)) {
            drop_below(ctx, 0, 1);
            return e;
        }
        return err::blocked;
    }
    if (result != err::ok) {
        drop_below(ctx, 0, 1);  // the begun string
        return result;
    }
    if (int e = set_string_length(ctx, count)) return e;
    drop_below(ctx, 1, nargin);
    return err::ok;
}

}  // namespace mervato
