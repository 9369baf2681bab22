// MD5 and SHA-1 as streaming kernels over a context kept by the caller: update with any number
// of pieces, finish once, format as lowercase hexadecimal. The caller keeps the context in its
// own storage; md5_start and sha1_start are the standards' initial states.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mervato {

/// The state words interleave with the block in this documented order. total counts bytes in
/// 64 bits so that the bit length written by the finish is right for messages of any size.
struct Md5Context {
    uint32_t D;
    uint8_t block[64];
    uint32_t C;
    uint64_t total;
    uint32_t A;
    int32_t fill;
    uint32_t B;
};
static_assert(sizeof(Md5Context) == 96 && offsetof(Md5Context, total) == 72);

struct Sha1Context {
    uint32_t H[5];
    uint8_t block[64];
    uint64_t total;
    int32_t fill;
};
static_assert(sizeof(Sha1Context) == 104 && offsetof(Sha1Context, total) == 88);

inline constexpr int kMd5HexChars = 32;
inline constexpr int kSha1HexChars = 40;

constexpr Md5Context md5_start() {
    return Md5Context{0x10325476, {}, 0x98badcfe, 0, 0x67452301, 0, 0xefcdab89};
}
constexpr Sha1Context sha1_start() {
    return Sha1Context{{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0}, {}, 0, 0};
}

void md5_transform(Md5Context* c, const uint8_t* block);
void update_md5(Md5Context* c, const uint8_t* bytes, size_t length);
void finish_md5(Md5Context* c);
/// A, B, C, D each as its four bytes in little-endian order; no terminator.
void format_md5_hex(const Md5Context* c, char* out);

void sha1_transform(Sha1Context* c, const uint8_t* block);
void update_sha1(Sha1Context* c, const uint8_t* bytes, size_t length);
void finish_sha1(Sha1Context* c);
/// H0 to H4, most significant digit first; no terminator.
void format_sha1_hex(const Sha1Context* c, char* out);

}  // namespace mervato
