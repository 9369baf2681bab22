// Char arrays to and from 8-bit, 16-bit, UTF-8 and host-charset text. Strings are built in the
// free DataStack: the caller writes into the data of a char row on top, and finishing rewrites
// only its descriptor and header over the same data (a 1 x n header has the same size whatever
// n is), widening bytes to characters from the last one down so that none is overwritten unread.
#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

// Pushes the descriptor and header of a 1 x n array (0 x 0 when n is not positive) whose
// elements already lie where its data will hold them, right after the header; zeroes the tail
// of its last unit. The push rules hold: 1 without a descriptor's room, 3 when the data would not
// leave one unit free or n passes the element limit.
int push_row_over(EngineContext* ctx, BinaryTag tag, ArrayClass array_class, int32_t n,
                  int32_t element_size) {
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    n = std::max(n, 0);
    if (n > kMaxIntArrayElements) return err::dataOverflow;
    const int64_t bytes = int64_t{n} * element_size;
    const int64_t units = array_header_units(2) + (bytes + 7) / 8;
    if (!data_fits_keeping_one(ctx, units)) return err::dataOverflow;
    auto* h = reinterpret_cast<ArrayHeader*>(
        place_value(ctx, kind_bit(ValueKind::binary), static_cast<int32_t>(units), tag_word(tag)));
    h->array_class = array_class;
    h->ndims = 2;
    array_dims(h)[0] = n > 0 ? 1 : 0;
    array_dims(h)[1] = n;
    const size_t element_room = 8 * static_cast<size_t>(units - array_header_units(2));
    std::memset(array_elements(h) + bytes, 0, element_room - static_cast<size_t>(bytes));
    return err::ok;
}

// The char array at the depth (tag 4, 2-byte elements), or null.
ArrayHeader* char_array_at(EngineContext* ctx, int depth) {
    if (!is_binary(*value_descriptor(ctx, depth), BinaryTag::char_array)) return nullptr;
    ArrayHeader* h = value_array_header(ctx, depth);
    if (!h || class_element_size(h->array_class) != 2) return nullptr;
    return h;
}

int32_t char_count(const ArrayHeader* h) {
    return static_cast<int32_t>(std::min<int64_t>(array_numel(h), INT32_MAX));
}

uint16_t* top_chars(EngineContext* ctx) {
    return reinterpret_cast<uint16_t*>(
        array_elements(reinterpret_cast<ArrayHeader*>(value_data(ctx, 0))));
}

// Widens n bytes at the start of a character buffer into n characters, the last one first.
void widen_bytes(uint16_t* chars, int32_t n) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(chars);
    for (int32_t i = n - 1; i >= 0; --i)
        chars[i] = bytes[i];
}

// The capacity that begin_string chooses for a requested length.
int32_t begin_capacity(const EngineContext* ctx, int requested) {
    if (requested >= 0) return requested;  // push_char_row judges it
    const int64_t free_chars = 4 * int64_t{free_data_units(ctx)};
    int64_t capacity = 0;
    if (requested == -1) capacity = free_chars - 24;
    if (requested == -2) capacity = free_chars / 2;
    return static_cast<int32_t>(std::clamp<int64_t>(capacity, 0, kMaxIntArrayElements));
}

enum class Decoding { utf8, native };

// end_utf8_string and end_native_string: the n bytes written into the string begun become a
// uint8 row, a char row taking all the free room is pushed above it and filled, then cut to
// the characters produced and moved down over the bytes. On failure the string begun is put
// back as it was, so that the operation can run again once the block has grown.
int end_decoded(EngineContext* ctx, int n, Decoding decoding) {
    n = std::max(n, 0);
    const ValueDescriptor begun = *value_descriptor(ctx, 0);
    const ArrayHeader* begun_header = reinterpret_cast<const ArrayHeader*>(value_data(ctx, 0));
    int32_t saved_header[4];
    std::memcpy(saved_header, begun_header, sizeof saved_header);
    const auto restore = [&](int e) {
        drop_below(ctx, 0, 1);
        uint64_t* data = place_value(ctx, begun.kind, begun.size, begun.extra);
        std::memcpy(data, saved_header, sizeof saved_header);
        return e;
    };

    drop_below(ctx, 0, 1);
    if (int e = push_row_over(ctx, BinaryTag::numeric_array, ArrayClass::uint8, n, 1)) {
        unpop(ctx);
        return e;
    }
    int capacity = -1;
    void* data = nullptr;
    if (int e = begin_utf8_string(ctx, &capacity, &data)) return restore(e);
    const auto* bytes = reinterpret_cast<const uint8_t*>(
        array_elements(reinterpret_cast<ArrayHeader*>(value_data(ctx, 1))));
    auto* chars = static_cast<uint16_t*>(data);

    int32_t count = 0;
    const CharsetDecodeCallback decode = ctx->charset_decode;
    if (decoding == Decoding::native && !decode) {
        // Latin-1: one character a byte, so the room is known before decoding.
        if (capacity < n) {
            drop_below(ctx, 0, 1);
            return restore(err::dataOverflow);
        }
        for (int32_t i = 0; i < n; ++i)
            chars[i] = bytes[i];
        count = n;
    } else {
        int position = 0;
        while (position < n && count < capacity) {
            // ASCII decodes to itself in UTF-8; this spares the call for most text.
            if (decoding == Decoding::utf8 && bytes[position] < 0x80) {
                chars[count++] = bytes[position++];
                continue;
            }
            const int before = position;
            uint16_t c = 0;
            const bool valid = decoding == Decoding::utf8 ? utf8_get_char(bytes, n, &position, &c)
                                                          : decode(bytes, &c, &position, n);
            if (valid) chars[count++] = c;
            // A decoder that consumed nothing has skipped the byte.
            if (position <= before) position = before + 1;
        }
        if (count == capacity) {
            drop_below(ctx, 0, 1);
            return restore(err::dataOverflow);
        }
    }
    (void)set_string_length(ctx, count);  // cannot fail: count is below the capacity
    drop_below(ctx, 1, 1);
    return err::ok;
}

// push_utf8_string and push_native_string: the bytes are copied into a string begun for them
// and decoded from there.
int push_decoded(EngineContext* ctx, int length, const char* bytes, Decoding decoding) {
    if (length < 0) length = bytes ? str_len(bytes) : 0;
    int room = length;
    void* data = nullptr;
    if (int e = begin_byte_string(ctx, &room, &data)) return e;
    if (length > 0) std::memcpy(data, bytes, static_cast<size_t>(length));
    const int e =
        decoding == Decoding::utf8 ? end_utf8_string(ctx, length) : end_native_string(ctx, length);
    if (e) drop_below(ctx, 0, 1);  // the string begun for the bytes
    return e;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pushes.

int push_string(EngineContext* ctx, int length, const char* bytes) {
    if (length < 0) length = bytes ? str_len(bytes) : 0;
    uint16_t* chars = nullptr;
    if (int e = push_char_row(ctx, length, &chars)) return e;
    for (int i = 0; i < length; ++i)
        chars[i] = static_cast<uint8_t>(bytes[i]);
    return err::ok;
}

int push_wstring(EngineContext* ctx, int length, const uint16_t* units) {
    if (length < 0) {
        length = 0;
        while (units && units[length] != 0)
            ++length;
    }
    uint16_t* chars = nullptr;
    if (int e = push_char_row(ctx, length, &chars)) return e;
    if (length > 0) std::memcpy(chars, units, 2 * static_cast<size_t>(length));
    return err::ok;
}

int push_utf8_string(EngineContext* ctx, int length, const char* bytes) {
    return push_decoded(ctx, length, bytes, Decoding::utf8);
}

int push_native_string(EngineContext* ctx, int length, const char* bytes) {
    return push_decoded(ctx, length, bytes, Decoding::native);
}

// ---------------------------------------------------------------------------------------------
// Strings built in place.

int begin_string(EngineContext* ctx, int* length, void** data) {
    const int32_t capacity = begin_capacity(ctx, *length);
    uint16_t* chars = nullptr;
    // A row of (half) the free room is not cleared: the callers write what they keep, and
    // clearing it would cost time in proportion to the block for every line or number read.
    const int e = *length < 0 ? push_unfilled_char_row(ctx, capacity, &chars)
                              : push_char_row(ctx, capacity, &chars);
    if (e) return e;
    *length = capacity;
    if (data) *data = chars;
    return err::ok;
}

int begin_utf8_string(EngineContext* ctx, int* length, void** data) {
    return begin_string(ctx, length, data);
}

int begin_byte_string(EngineContext* ctx, int* length, void** data) {
    const int requested = *length;
    if (int e = begin_string(ctx, length, data)) return e;
    if (requested == -1 || requested == -2) *length *= 2;
    return err::ok;
}

int begin_native_string(EngineContext* ctx, int* length, void** data) {
    return begin_byte_string(ctx, length, data);
}

void end_string_from_bytes(EngineContext* ctx, int n) {
    const ArrayHeader* h = value_array_header(ctx, 0);
    n = std::clamp(n, 0, h ? char_count(h) : 0);
    drop_below(ctx, 0, 1);
    // The row is not larger than the one begun, so it fits where that one did.
    (void)push_row_over(ctx, BinaryTag::char_array, kCharClass, n, 2);
    widen_bytes(top_chars(ctx), n);
}

int set_string_length(EngineContext* ctx, int n) {
    drop_below(ctx, 0, 1);
    if (int e = push_row_over(ctx, BinaryTag::char_array, kCharClass, n, 2)) {
        unpop(ctx);
        return e;
    }
    return err::ok;
}

int end_utf8_string(EngineContext* ctx, int n) {
    return end_decoded(ctx, n, Decoding::utf8);
}

int end_native_string(EngineContext* ctx, int n) {
    return end_decoded(ctx, n, Decoding::native);
}

// ---------------------------------------------------------------------------------------------
// Reads.

int get_string_into(EngineContext* ctx, int depth, char* buffer, int size, int* length) {
    const ArrayHeader* h = char_array_at(ctx, depth);
    if (!h) return err::wrongType;
    const int32_t count = char_count(h);
    const int64_t room = length ? int64_t{size} : int64_t{size} - 1;
    if (count > room) return err::objTooLarge;
    const auto* chars = reinterpret_cast<const uint16_t*>(array_elements(h));
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = static_cast<char>(chars[i] & 0xFF);
    if (length) {
        *length = count;
    } else {
        buffer[count] = 0;
    }
    return err::ok;
}

int pop_string_into(EngineContext* ctx, char* buffer, int size, int* length) {
    if (int e = get_string_into(ctx, 0, buffer, size, length)) return e;
    drop_below(ctx, 0, 1);
    return err::ok;
}

int get_string(EngineContext* ctx, int depth, char** bytes, int* length) {
    ArrayHeader* h = char_array_at(ctx, depth);
    if (!h) return err::wrongType;
    const int32_t count = char_count(h);
    uint8_t* elements = array_elements(h);
    // Byte i lands at or below character i, which has already been read.
    for (int32_t i = 0; i < count; ++i) {
        uint16_t c;
        std::memcpy(&c, elements + 2 * static_cast<size_t>(i), 2);
        elements[i] = static_cast<uint8_t>(c & 0xFF);
    }
    if (count > 0) elements[count] = 0;
    if (bytes) *bytes = reinterpret_cast<char*>(elements);
    if (length) *length = count;
    return err::ok;
}

int string_to_bytes(EngineContext* ctx, int depth, bool add_nul, char** bytes, int* length) {
    const ArrayHeader* h = char_array_at(ctx, depth);
    if (!h) return err::wrongType;
    const int32_t count = char_count(h);
    const auto* chars = reinterpret_cast<const uint16_t*>(array_elements(h));
    int32_t written = 0;
    if (const CharsetEncodeCallback encode = ctx->charset_encode) {
        if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
        // The bytes go where the elements of the uint8 row will lie, after its header; the room
        // stops where that row would no longer leave one unit free.
        auto* buffer =
            reinterpret_cast<uint8_t*>(ctx->data_base + ctx->data_used + array_header_units(2));
        const int64_t free_units = free_data_units(ctx) - array_header_units(2) - 1;
        const int room = static_cast<int>(std::clamp<int64_t>(8 * free_units, 0, INT_MAX));
        int position = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (room < position + 3) return err::dataOverflow;
            if (!encode(chars[i], buffer, &position, room)) return err::dataOverflow;
        }
        if (add_nul) {
            if (position + 1 > room) return err::dataOverflow;
            buffer[position++] = 0;
        }
        written = position;
        if (int e = push_row_over(ctx, BinaryTag::numeric_array, ArrayClass::uint8, written, 1))
            return e;
    } else {
        written = count + (add_nul ? 1 : 0);
        const int32_t dims[2] = {1, written};
        void* data = nullptr;
        if (int e = push_int_array(ctx, 2, dims, 1, true, &data)) return e;
        auto* out = static_cast<uint8_t*>(data);
        for (int32_t i = 0; i < count; ++i)
            out[i] = static_cast<uint8_t>(chars[i] & 0xFF);
        if (add_nul) out[count] = 0;
    }
    drop_below(ctx, depth + 1, 1);
    roll_values(ctx, depth + 1, depth);
    if (bytes) {
        auto* row = reinterpret_cast<ArrayHeader*>(value_data(ctx, depth));
        *bytes = reinterpret_cast<char*>(array_elements(row));
    }
    if (length) *length = written - (add_nul ? 1 : 0);
    return err::ok;
}

}  // namespace mervato
