// MD5 and SHA-1 kernels: the standards' vectors, the padding boundaries around one block, and
// the same digest whatever pieces the message is fed in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text.h"

namespace mervato {
namespace {

// A message with its expected digests in lower-case hex. Either may be null, and the tests must
// check for that before comparing, because a null cannot be compared as a string.
struct Vector {
    std::string message;
    const char* md5;   // null: not checked
    const char* sha1;  // null: not checked
};

std::string repeat(const std::string& piece, size_t times) {
    std::string s;
    for (size_t k = 0; k < times; ++k)
        s += piece;
    return s;
}

// The table is built on the first call and then shared, so the message of a million bytes is not
// built again for each test. Callers hold a reference and must not expect a copy.
const std::vector<Vector>& vectors() {
    static const std::vector<Vector> all = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"a", "0cc175b9c0f1b6a831c399e269772661", nullptr},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", nullptr},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", nullptr},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f", nullptr},
        {repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a", nullptr},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", nullptr,
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {repeat("a", 1000000), "7707d6ae4e027c70eea2a935c2296f21",
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        // Around the one-block padding limit (55 bytes: one block, 56: two), from md5sum and
        // sha1sum.
        {repeat("a", 55), "ef1772b6dff9a122358552954ad0df65",
         "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {repeat("a", 56), "3b0c8ac703f828b04c6c197006d17218",
         "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {repeat("a", 63), "b06521f39153d618550606be297466d5",
         "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {repeat("a", 64), "014842d480b571495a4a0363793f7367",
         "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {repeat("a", 65), "c743a45e0d2e6a95cb859adae0248435",
         "11655326c708d70319be2610e8a57d9a5b959d3b"},
    };
    return all;
}

// Digests of the message fed in pieces of at most `piece` bytes (0: all at once).
std::string md5_of(const std::string& m, size_t piece = 0) {
    Md5Context c = md5_start();
    const auto* bytes = reinterpret_cast<const uint8_t*>(m.data());
    // The replacement must not be zero: the loop steps by piece and would never end with a step of
    // 0. Adding one covers the empty message too and still feeds any other message in a single
    // update.
    if (piece == 0) piece = m.size() + 1;
    // An empty message makes no update call, so its digest comes from start and finish alone. The
    // last piece is cut to the bytes that remain.
    for (size_t at = 0; at < m.size(); at += piece)
        update_md5(&c, bytes + at, std::min(piece, m.size() - at));
    finish_md5(&c);
    // The string has exactly the number of hex characters, without room for a terminator. A
    // position the formatter leaves unwritten stays '?', which is not a hex digit, and the
    // comparison fails.
    std::string hex(kMd5HexChars, '?');
    format_md5_hex(&c, hex.data());
    return hex;
}

// Works like md5_of, with the same meaning of piece, so that both digests see the same division of
// a message.
std::string sha1_of(const std::string& m, size_t piece = 0) {
    Sha1Context c = sha1_start();
    const auto* bytes = reinterpret_cast<const uint8_t*>(m.data());
    if (piece == 0) piece = m.size() + 1;
    for (size_t at = 0; at < m.size(); at += piece)
        update_sha1(&c, bytes + at, std::min(piece, m.size() - at));
    finish_sha1(&c);
    std::string hex(kSha1HexChars, '?');
    format_sha1_hex(&c, hex.data());
    return hex;
}

TEST(Digests, StandardVectorsAndPaddingBoundaries) {
    for (const Vector& v : vectors()) {
        // The trace is printed on failure; long messages are replaced by a label so that the
        // million bytes do not flood the output.
        SCOPED_TRACE(v.message.size() > 80 ? "long message" : v.message);
        if (v.md5) {
            EXPECT_EQ(md5_of(v.message), v.md5);
        }
        if (v.sha1) {
            EXPECT_EQ(sha1_of(v.message), v.sha1);
        }
    }
}

TEST(Digests, PiecesGiveTheSameDigest) {
    for (const Vector& v : vectors()) {
        // The sizes lie around the block of 64 bytes: 63 makes later pieces straddle a block
        // boundary, 64 ends each full piece on one, and 65 completes a block and carries a byte
        // over. With 1 and 3 a block is gathered over many calls.
        for (size_t piece : {1, 3, 63, 64, 65}) {
            if (piece == 1 && v.message.size() > 100000)
                continue;  // the whole-message run covers it
            SCOPED_TRACE(std::to_string(v.message.size()) + " bytes in pieces of " +
                         std::to_string(piece));
            if (v.md5) {
                EXPECT_EQ(md5_of(v.message, piece), v.md5);
            }
            if (v.sha1) {
                EXPECT_EQ(sha1_of(v.message, piece), v.sha1);
            }
        }
    }
}

TEST(Digests, TotalCountsBytesAndFillStaysBelowABlock) {
    Md5Context m = md5_start();
    Sha1Context s = sha1_start();
    const std::string text = repeat("x", 130);
    update_md5(&m, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    update_sha1(&s, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Checked before finish, while the state describes only the message: 130 bytes are two blocks
    // of 64, already processed, and 2 bytes waiting in the buffer.
    EXPECT_EQ(m.total, 130u);
    EXPECT_EQ(m.fill, 2);
    EXPECT_EQ(s.total, 130u);
    EXPECT_EQ(s.fill, 2);
}

}  // namespace
}  // namespace mervato
