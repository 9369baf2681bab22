// The MD5 (RFC 1321) and SHA-1 (FIPS 180) compressions, padding and hexadecimal forms. MD5 reads
// its block as little-endian words, SHA-1 as big-endian words; both write the message length in
// bits as 64 bits (8 x total modulo 2^64) in their own byte order.
#include "text/digests.h"

#include <cstring>

namespace mervato {

namespace {

constexpr uint32_t rotl(uint32_t x, int s) {
    return (x << s) | (x >> (32 - s));
}

uint32_t load_le(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint32_t load_be(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

constexpr uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// Rotation amounts of the four rounds, four per round, used in turn.
constexpr int kMd5Shifts[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// One MD5 step of round r (0 to 3): the round function, the word, the constant, the rotation;
// the four state words then shift by one place.
template <int r>
inline void md5_step(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t x, int i) {
    uint32_t f = 0;
    if constexpr (r == 0) f = d ^ (b & (c ^ d));
    if constexpr (r == 1) f = c ^ (d & (b ^ c));
    if constexpr (r == 2) f = b ^ c ^ d;
    if constexpr (r == 3) f = c ^ (b | ~d);
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + x + kMd5Sines[i], kMd5Shifts[r][i & 3]);
    a = t;
}

template <int r>
inline void md5_round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x) {
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
        int g = k;
        if constexpr (r == 1) g = (5 * k + 1) & 15;
        if constexpr (r == 2) g = (3 * k + 5) & 15;
        if constexpr (r == 3) g = (7 * k) & 15;
        md5_step<r>(a, b, c, d, x[g], 16 * r + k);
    }
}

// One SHA-1 step of round r (0 to 3) at word t: e takes the sum, b its 30-bit rotation; the
// caller rotates the roles of the five words. Words from 16 on are extended in place.
template <int r>
inline void sha1_step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t* w,
                      int t) {
    if (t >= 16)
        w[t & 15] = rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
    uint32_t f = 0, k = 0;
    if constexpr (r == 0) {
        f = d ^ (b & (c ^ d));
        k = 0x5a827999;
    }
    if constexpr (r == 1) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
    }
    if constexpr (r == 2) {
        f = (b & c) | (d & (b | c));
        k = 0x8f1bbcdc;
    }
    if constexpr (r == 3) {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
    }
    e += rotl(a, 5) + f + k + w[t & 15];
    b = rotl(b, 30);
}

// Feeds bytes through a 64-byte block buffer: a partly filled block is topped up first, whole
// blocks are compressed straight from the input, the rest is kept.
template <typename Context, typename Transform>
void update_blocks(Context* c, const uint8_t* bytes, size_t length, Transform transform) {
    c->total += length;
    if (c->fill > 0) {
        const size_t room = 64 - static_cast<size_t>(c->fill);
        const size_t n = length < room ? length : room;
        std::memcpy(c->block + c->fill, bytes, n);
        c->fill += static_cast<int32_t>(n);
        bytes += n;
        length -= n;
        if (c->fill < 64) return;
        transform(c, c->block);
        c->fill = 0;
    }
    for (; length >= 64; bytes += 64, length -= 64)
        transform(c, bytes);
    std::memcpy(c->block, bytes, length);
    c->fill = static_cast<int32_t>(length);
}

// Appends 0x80 and zeros up to byte 56 (compressing a first block when the 0x80 leaves more
// than 56 bytes in it); the caller writes the length into bytes 56 to 63.
template <typename Context, typename Transform>
void pad_block(Context* c, Transform transform) {
    c->block[c->fill++] = 0x80;
    if (c->fill > 56) {
        std::memset(c->block + c->fill, 0, 64 - static_cast<size_t>(c->fill));
        transform(c, c->block);
        c->fill = 0;
    }
    std::memset(c->block + c->fill, 0, 56 - static_cast<size_t>(c->fill));
}

constexpr char kHexDigits[] = "0123456789abcdef";

void put_hex_byte(char* out, uint32_t byte) {
    out[0] = kHexDigits[(byte >> 4) & 15];
    out[1] = kHexDigits[byte & 15];
}

}  // namespace

void md5_transform(Md5Context* c, const uint8_t* block) {
    uint32_t x[16];
    for (int k = 0; k < 16; ++k)
        x[k] = load_le(block + 4 * k);
    uint32_t a = c->A, b = c->B, cc = c->C, d = c->D;
    md5_round<0>(a, b, cc, d, x);
    md5_round<1>(a, b, cc, d, x);
    md5_round<2>(a, b, cc, d, x);
    md5_round<3>(a, b, cc, d, x);
    c->A += a;
    c->B += b;
    c->C += cc;
    c->D += d;
}

void update_md5(Md5Context* c, const uint8_t* bytes, size_t length) {
    update_blocks(c, bytes, length, md5_transform);
}

void finish_md5(Md5Context* c) {
    const uint64_t bits = c->total * 8;
    pad_block(c, md5_transform);
    for (int k = 0; k < 8; ++k)
        c->block[56 + k] = static_cast<uint8_t>(bits >> (8 * k));
    md5_transform(c, c->block);
    c->fill = 0;
}

void format_md5_hex(const Md5Context* c, char* out) {
    const uint32_t words[4] = {c->A, c->B, c->C, c->D};
    for (int w = 0; w < 4; ++w)
        for (int k = 0; k < 4; ++k)
            put_hex_byte(out + 8 * w + 2 * k, words[w] >> (8 * k));
}

void sha1_transform(Sha1Context* c, const uint8_t* block) {
    uint32_t w[16];
    for (int k = 0; k < 16; ++k)
        w[k] = load_be(block + 4 * k);
    uint32_t a = c->H[0], b = c->H[1], cc = c->H[2], d = c->H[3], e = c->H[4];
    // Five steps at a time with the words' roles passed round instead of moved; the schedule
    // is kept as the last sixteen words.
#pragma GCC unroll 4
    for (int t = 0; t < 20; t += 5) {
        sha1_step<0>(a, b, cc, d, e, w, t);
        sha1_step<0>(e, a, b, cc, d, w, t + 1);
        sha1_step<0>(d, e, a, b, cc, w, t + 2);
        sha1_step<0>(cc, d, e, a, b, w, t + 3);
        sha1_step<0>(b, cc, d, e, a, w, t + 4);
    }
#pragma GCC unroll 4
    for (int t = 20; t < 40; t += 5) {
        sha1_step<1>(a, b, cc, d, e, w, t);
        sha1_step<1>(e, a, b, cc, d, w, t + 1);
        sha1_step<1>(d, e, a, b, cc, w, t + 2);
        sha1_step<1>(cc, d, e, a, b, w, t + 3);
        sha1_step<1>(b, cc, d, e, a, w, t + 4);
    }
#pragma GCC unroll 4
    for (int t = 40; t < 60; t += 5) {
        sha1_step<2>(a, b, cc, d, e, w, t);
        sha1_step<2>(e, a, b, cc, d, w, t + 1);
        sha1_step<2>(d, e, a, b, cc, w, t + 2);
        sha1_step<2>(cc, d, e, a, b, w, t + 3);
        sha1_step<2>(b, cc, d, e, a, w, t + 4);
    }
#pragma GCC unroll 4
    for (int t = 60; t < 80; t += 5) {
        sha1_step<3>(a, b, cc, d, e, w, t);
        sha1_step<3>(e, a, b, cc, d, w, t + 1);
        sha1_step<3>(d, e, a, b, cc, w, t + 2);
        sha1_step<3>(cc, d, e, a, b, w, t + 3);
        sha1_step<3>(b, cc, d, e, a, w, t + 4);
    }
    c->H[0] += a;
    c->H[1] += b;
    c->H[2] += cc;
    c->H[3] += d;
    c->H[4] += e;
}

void update_sha1(Sha1Context* c, const uint8_t* bytes, size_t length) {
    update_blocks(c, bytes, length, sha1_transform);
}

void finish_sha1(Sha1Context* c) {
    const uint64_t bits = c->total * 8;
    pad_block(c, sha1_transform);
    for (int k = 0; k < 8; ++k)
        c->block[56 + k] = static_cast<uint8_t>(bits >> (56 - 8 * k));
    sha1_transform(c, c->block);
    c->fill = 0;
}

void format_sha1_hex(const Sha1Context* c, char* out) {
    for (int w = 0; w < 5; ++w)
        for (int k = 0; k < 4; ++k)
            put_hex_byte(out + 8 * w + 2 * k, c->H[w] >> (24 - 8 * k));
}

}  // namespace mervato
