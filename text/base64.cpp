// Base64 kernels. The encoder counts groups per line instead of taking the output position
// modulo 61: a LF goes before the 16th group of a line, which is the same place. The decoder
// takes four alphabet characters at once when no skipped character or padding is among them.
#include "text/base64.h"

#include <array>

namespace mervato {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int32_t kGroupsPerLine = 15;  // 60 characters
// Both marks lie above the digit values 0 to 63 and have bit 6 set, which lets base64_decode test
// four characters with a single OR.
constexpr uint8_t kPad = 64;
constexpr uint8_t kSkip = 255;

constexpr std::array<uint8_t, 256> make_values() {
    std::array<uint8_t, 256> v{};
    for (auto& x : v)
        x = kSkip;
    for (int k = 0; k < 64; ++k)
        v[static_cast<uint8_t>(kAlphabet[k])] = static_cast<uint8_t>(k);
    v['='] = kPad;
    return v;
}
constexpr std::array<uint8_t, 256> kValues = make_values();

}  // namespace

bool base64_encode(const uint8_t* data, int32_t length, char* out, int32_t capacity,
                   int32_t* out_length) {
    int32_t p = 0;
    int32_t groups = 0;
    for (int32_t k = 0; k < length; k += 3) {
        // Room for a possible LF is asked for even when none is due. On failure the groups already
        // encoded stay in out.
        if (capacity - p < 5) return false;
        // The break is written only when another group follows, so the text never ends in LF: 45
        // bytes give 60 characters, 46 bytes give 65.
        if (groups == kGroupsPerLine) {
            out[p++] = '\n';
            groups = 0;
        }
        const int32_t n = length - k < 3 ? length - k : 3;
        const uint32_t b1 = n > 1 ? data[k + 1] : 0;
        const uint32_t b2 = n > 2 ? data[k + 2] : 0;
        // Missing bytes count as zero bits: the single byte 0x4D gives v = 0x4D0000, digits 19 and
        // 16, and the text "TQ==".
        const uint32_t v = (uint32_t{data[k]} << 16) | (b1 << 8) | b2;
        out[p] = kAlphabet[v >> 18];
        out[p + 1] = kAlphabet[(v >> 12) & 63];
        out[p + 2] = n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out[p + 3] = n > 2 ? kAlphabet[v & 63] : '=';
        p += 4;
        ++groups;
    }
    *out_length = p;
    return true;
}

void base64_decode_quad(const char* text, int32_t length, int32_t* position, uint8_t* out,
                        int32_t* count) {
    *count = 0;
    uint8_t values[4];
    int32_t p = *position;
    for (uint8_t& value : values) {
        while (p < length && kValues[static_cast<uint8_t>(text[p])] == kSkip)
            ++p;
        // Digits gathered so far are dropped. Line feeds after the last full group also end here.
        if (p >= length) {
            *position = length;
            return;
        }
        value = kValues[static_cast<uint8_t>(text[p++])];
    }
    *position = p;
    uint32_t v = 0;
    for (const uint8_t value : values)
        v = (v << 6) | (value == kPad ? 0u : value);
    out[0] = static_cast<uint8_t>(v >> 16);
    *count = 1;
    // A pad in the third place ends the group whatever the fourth character is, though that one
    // has been consumed too.
    if (values[2] == kPad) return;
    out[1] = static_cast<uint8_t>(v >> 8);
    *count = 2;
    if (values[3] == kPad) return;
    out[2] = static_cast<uint8_t>(v);
    *count = 3;
}

bool base64_decode(const char* text, int32_t length, uint8_t* out, int32_t capacity,
                   int32_t* out_length) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    int32_t pos = 0;
    int32_t n = 0;
    while (pos < length) {
        // The quad decoder takes no capacity, so its 3 bytes are secured here, even when only
        // skipped characters remain.
        if (capacity - n < 3) return false;
        if (length - pos >= 4) {
            const uint32_t a = kValues[bytes[pos]], b = kValues[bytes[pos + 1]],
                           c = kValues[bytes[pos + 2]], d = kValues[bytes[pos + 3]];
            // A LF before a group fails this test. The quad decoder skips it and leaves pos at the
            // next group, so the following groups take this path again.
            if ((a | b | c | d) < 64) {
                const uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
                out[n] = static_cast<uint8_t>(v >> 16);
                out[n + 1] = static_cast<uint8_t>(v >> 8);
                out[n + 2] = static_cast<uint8_t>(v);
                n += 3;
                pos += 4;
                continue;
            }
        }
        int32_t count = 0;
        base64_decode_quad(text, length, &pos, out + n, &count);
        n += count;
        // Text after a padded group is ignored, and the result is still true.
        if (count < 3) break;
    }
    *out_length = n;
    return true;
}

}  // namespace mervato
