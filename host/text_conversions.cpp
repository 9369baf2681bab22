// UTF-8 and UTF-16 for the host's wide strings. Decoding accepts sequences of one to three
// bytes and drops every other byte on its own; encoding never produces surrogate pairs, so a
// surrogate half becomes three bytes like any other code unit of 0x800 and above.
#include <cstring>

#include "host/host_internal.h"

namespace mervato {

namespace {

bool is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Bytes of the UTF-8 form of one code unit.
int encoded_bytes(char16_t unit) {
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

// Writes the code unit and answers the bytes written.
int encode(char16_t unit, char* out) {
    if (unit < 0x80) {
        out[0] = static_cast<char>(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[0] = static_cast<char>(0xC0 | (unit >> 6));
        out[1] = static_cast<char>(0x80 | (unit & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (unit >> 12));
    out[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (unit & 0x3F));
    return 3;
}

}  // namespace

std::u16string utf8_to_utf16(const char* text, int64_t length) {
    std::u16string out;
    if (text == nullptr) return out;
    const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    const auto* b = reinterpret_cast<const uint8_t*>(text);
    out.reserve(n);
    size_t k = 0;
    while (k < n) {
        const uint8_t lead = b[k];
        if (lead < 0x80) {
            out.push_back(lead);
            k += 1;
        } else if ((lead & 0xE0) == 0xC0 && k + 1 < n && is_continuation(b[k + 1])) {
            out.push_back(static_cast<char16_t>(((lead & 0x1F) << 6) | (b[k + 1] & 0x3F)));
            k += 2;
        } else if ((lead & 0xF0) == 0xE0 && k + 2 < n && is_continuation(b[k + 1]) &&
                   is_continuation(b[k + 2])) {
            out.push_back(static_cast<char16_t>(((lead & 0x0F) << 12) | ((b[k + 1] & 0x3F) << 6) |
                                                (b[k + 2] & 0x3F)));
            k += 3;
        } else {
            k += 1;  // dropped on its own; the next byte starts afresh
        }
    }
    return out;
}

int64_t utf8_length(std::u16string_view text) {
    int64_t n = 0;
    for (char16_t unit : text)
        n += encoded_bytes(unit);
    return n;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out(static_cast<size_t>(utf8_length(text)), '\0');
    size_t k = 0;
    for (char16_t unit : text)
        k += static_cast<size_t>(encode(unit, out.data() + k));
    return out;
}

int64_t utf16_to_utf8(const char16_t* text, int64_t count, char* destination) {
    int64_t k = 0;
    for (int64_t i = 0; i < count; ++i)
        k += encode(text[i], destination + k);
    destination[k] = '\0';
    return k;
}

int32_t utf16_to_utf8_within(std::u16string_view text, char* buffer, int32_t capacity) {
    int32_t k = 0;
    for (char16_t unit : text) {
        if (k + encoded_bytes(unit) > capacity) break;
        k += encode(unit, buffer + k);
    }
    return k;
}

}  // namespace mervato
