// The engine's own byte-string helpers, bounded appenders, UTF-8 coder and decimal reader.
// Appenders never write at or past size - 1 (utf8_put_char: never past size) and never write a
// terminator; nothing here allocates or calls the platform's string functions.
#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/text.h"

namespace mervato {

namespace {

// Folds only the ASCII letters A to Z.
inline char fold_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// True while one more byte fits before the byte kept free for a terminator. Computed in 64 bits
// so that no position or size near the int limits can overflow.
inline bool has_room(int position, int size) {
    return static_cast<int64_t>(position) + 1 < static_cast<int64_t>(size);
}

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

inline bool is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Exponent digits stop adding once the exponent reaches this: 10^100000 already overflows and
// 10^-100000 underflows, whatever finite mantissa precedes them.
constexpr int kExponentCap = 100000;

}  // namespace

int str_len(const char* text) {
    int n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

bool str_equal(const char* a, int a_length, const char* b, int b_length, bool fold) {
    if (a_length >= 0 && b_length >= 0 && a_length != b_length) return false;
    for (int i = 0;; ++i) {
        // A string ends at its length or at a NUL, whichever comes first.
        const bool a_ended = (a_length >= 0 && i >= a_length) || a[i] == 0;
        const bool b_ended = (b_length >= 0 && i >= b_length) || b[i] == 0;
        if (a_ended || b_ended) return a_ended && b_ended;
        const char ca = fold ? fold_ascii(a[i]) : a[i];
        const char cb = fold ? fold_ascii(b[i]) : b[i];
        if (ca != cb) return false;
    }
}

int str_find(const char* text, int length, const char* pattern, int pattern_length) {
    if (length < 0) length = str_len(text);
    if (pattern_length < 0) pattern_length = str_len(pattern);
    for (int k = 0; k <= length - pattern_length; ++k) {
        int j = 0;
        while (j < pattern_length && text[k + j] == pattern[j])
            ++j;
        if (j == pattern_length) return k;
    }
    return -1;
}

bool has_suffix(const char* name, int length, const char* suffix_list, bool fold) {
    if (length < 0) length = str_len(name);
    int dot = length - 1;
    while (dot >= 0 && name[dot] != '.')
        --dot;
    if (dot < 0) return false;
    const char* after = name + dot + 1;
    const int after_length = length - dot - 1;
    for (const char* suffix = suffix_list; suffix[0] != 0; suffix += str_len(suffix) + 1) {
        if (str_equal(after, after_length, suffix, -1, fold)) return true;
    }
    return false;
}

int copy_cstr(char* dest, int dest_size, const char* source, int length) {
    int n = length < 0 ? str_len(source) : length;
    if (n > dest_size) n = dest_size;
    // Compared as addresses: the areas may overlap in either direction.
    const auto d = reinterpret_cast<uintptr_t>(dest);
    const auto s = reinterpret_cast<uintptr_t>(source);
    if (d < s) {
        for (int i = 0; i < n; ++i)
            dest[i] = source[i];
    } else if (d > s) {
        for (int i = n - 1; i >= 0; --i)
            dest[i] = source[i];
    }
    if (n < dest_size) dest[n] = 0;
    return n;
}

void append_cstr(char* buffer, int* position, const char* text, int size) {
    for (int i = 0; text[i] != 0 && has_room(*position, size); ++i)
        buffer[(*position)++] = text[i];
}

void append_bytes(char* buffer, int* position, const char* bytes, int count, int size) {
    for (int i = 0; i < count && has_room(*position, size); ++i)
        buffer[(*position)++] = bytes[i];
}

void append_repeat(char* buffer, int* position, char byte, int count, int size) {
    for (int i = 0; i < count && has_room(*position, size); ++i)
        buffer[(*position)++] = byte;
}

void append_repeat_w(uint16_t* buffer, int* position, uint16_t unit, int count, int size) {
    for (int i = 0; i < count && has_room(*position, size); ++i)
        buffer[(*position)++] = unit;
}

void utf8_put_char(char* buffer, int* position, uint16_t unit, int size) {
    // Room for the longest form is required even for a 1-byte character, so that callers can
    // size their buffers on 3 bytes per unit; the last byte is not kept free here.
    int p = *position;
    if (static_cast<int64_t>(p) + 3 > static_cast<int64_t>(size)) return;
    if (unit < 0x80) {
        buffer[p++] = static_cast<char>(unit);
    } else if (unit < 0x800) {
        buffer[p++] = static_cast<char>(0xC0 | (unit >> 6));
        buffer[p++] = static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        buffer[p++] = static_cast<char>(0xE0 | (unit >> 12));
        buffer[p++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        buffer[p++] = static_cast<char>(0x80 | (unit & 0x3F));
    }
    *position = p;
}

bool decode_utf8_char(const uint8_t* bytes, int length, int* position, uint16_t* out) {
    // Without a length the text ends at its NUL: a NUL is never a continuation byte, so the
    // tests below stop there before reading past it.
    if (length < 0) length = INT_MAX;
    int start = 0;
    int* p = position != nullptr ? position : &start;
    const int i = *p;
    const uint8_t b0 = bytes[i];
    if (b0 < 0x80) {
        *out = b0;
        *p = i + 1;
        return true;
    }
    if ((b0 & 0xE0) == 0xC0 && i + 1 < length && is_continuation(bytes[i + 1])) {
        *out = static_cast<uint16_t>(((b0 << 6) & 0x7FF) | (bytes[i + 1] & 0x3F));
        *p = i + 2;
        return true;
    }
    if ((b0 & 0xF0) == 0xE0 && i + 2 < length && is_continuation(bytes[i + 1]) &&
        is_continuation(bytes[i + 2])) {
        // Kept to 16 bits: overlong forms and surrogates come out as they decode.
        *out = static_cast<uint16_t>((b0 << 12) | ((bytes[i + 1] & 0x3F) << 6) |
                                     (bytes[i + 2] & 0x3F));
        *p = i + 3;
        return true;
    }
    // A lone continuation byte, a 4-byte lead (0xF0 and above) or a truncated sequence.
    *out = 0;
    *p = i + 1;
    return false;
}

bool parse_decimal(const char* text, int length, int* position, double* out) {
    if (length < 0) length = str_len(text);
    int i = position != nullptr ? *position : 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= length || !(is_digit(text[i]) || text[i] == '.')) return false;

    // Built in this exact order (fraction by repeated tenths): the last bit of the result is
    // part of the behaviour, so this is deliberately not a correctly rounded conversion.
    double x = 0;
    while (i < length && is_digit(text[i]))
        x = 10 * x + (text[i++] - '0');
    if (i < length && text[i] == '.') {
        ++i;
        double w = 0.1;
        while (i < length && is_digit(text[i])) {
            x = x + (text[i++] - '0') * w;
            w = w * 0.1;
        }
    }
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative_exponent = false;
        if (i < length && (text[i] == '-' || text[i] == '+')) {
            negative_exponent = text[i] == '-';
            ++i;
        }
        int e = 0;
        while (i < length && is_digit(text[i])) {
            if (e < kExponentCap) e = e * 10 + (text[i] - '0');
            ++i;
        }
        // A zero mantissa stays zero: 0 times an overflowing power would give NaN.
        if (x != 0) x = x * std::pow(10.0, negative_exponent ? -e : e);
    }
    *out = negative ? -x : x;
    if (position != nullptr) *position = i;
    return true;
}

}  // namespace mervato
