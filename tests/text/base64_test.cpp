// Base64 kernels: the RFC 4648 vectors, line breaks, the per-group room checks, the decoder's
// skipping and stopping rules, and round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/text.h"

namespace mervato {
namespace {

// The encoding of the bytes, or "<room>" when the kernel reports too little room.
std::string encode(const std::string& bytes, int32_t capacity = 4096) {
    // The kernel is told only of `capacity`, so the eight extra bytes stay '#' unless it writes
    // too far. Since '#' is not a Base64 character, a stray write at index `capacity` shows.
    std::vector<char> out(static_cast<size_t>(capacity) + 8, '#');
    int32_t n = -1;
    if (!base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()),
                       static_cast<int32_t>(bytes.size()), out.data(), capacity, &n))
        return "<room>";
    EXPECT_EQ(out[static_cast<size_t>(capacity)], '#') << "written past the capacity";
    return std::string(out.data(), static_cast<size_t>(n));
}

std::string decode(const std::string& text, int32_t capacity = 4096) {
    std::vector<uint8_t> out(static_cast<size_t>(capacity) + 8, 0xEE);
    int32_t n = -1;
    if (!base64_decode(text.data(), static_cast<int32_t>(text.size()), out.data(), capacity, &n))
        return "<room>";
    EXPECT_EQ(out[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
    return std::string(out.begin(), out.begin() + n);
}

TEST(Base64, EncodesTheStandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x01\x02\x03"), "AQID"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(encode(bytes), text) << bytes;
        EXPECT_EQ(decode(text), bytes) << text;
    }
}

TEST(Base64, BreaksLinesAfterSixtyCharactersButNotAtTheEnd) {
    // 45 bytes make 15 groups of four, which fill one line of 60 exactly; no break follows because
    // no group comes after it.
    EXPECT_EQ(encode(std::string(45, 'x')).size(), 60u);
    EXPECT_EQ(encode(std::string(45, 'x')).find('\n'), std::string::npos);
    // The 46th byte opens a sixteenth group, and only then is the break written, ahead of "NQ==".
    EXPECT_EQ(encode("0123456789012345678901234567890123456789012345"),
              "MDEyMzQ1Njc4OTAxMjM0NTY3ODkwMTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0\nNQ==");

    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string text = encode(all);
    // 256 bytes make 86 groups, or 344 characters. They fill five lines of 60 and leave 44, so
    // five breaks bring the size to 349, each 61 positions after the last.
    ASSERT_EQ(text.size(), 349u);
    std::vector<size_t> breaks;
    for (size_t k = 0; k < text.size(); ++k)
        if (text[k] == '\n') breaks.push_back(k);
    EXPECT_EQ(breaks, (std::vector<size_t>{60, 121, 182, 243, 304}));
    EXPECT_EQ(decode(text), all);
}

TEST(Base64, ChecksRoomAtTheStartOfEachGroup) {
    // Four characters of room are refused although "Zm9v" would fit, since the encoder wants five
    // free before it starts a group.
    EXPECT_EQ(encode("foo", 4), "<room>");
    EXPECT_EQ(encode("foo", 5), "Zm9v");
    EXPECT_EQ(decode("QUJD", 2), "<room>");
    EXPECT_EQ(decode("QUJD", 3), "ABC");
    // The decoder wants three free bytes before each group, even a padded one that yields a single
    // byte. "QUJDRA==" gives four bytes but needs 3 + 3 = 6.
    EXPECT_EQ(decode("QUJDRA==", 5), "<room>");
    EXPECT_EQ(decode("QUJDRA==", 6), "ABCD");
}

TEST(Base64, DecodingSkipsForeignCharactersAndStopsAtPaddingOrACutGroup) {
    const std::pair<std::string, std::string> cases[] = {
        {"QQ==", "A"},     {"QUJD", "ABC"}, {"Q U\nJD\n", "ABC"}, {"QQ==QUJD", "A"},
        {"QUJDRA", "ABC"}, {"", ""},        {"QUI=QUJD", "AB"},   {"*QUJD*", "ABC"},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(decode(text), bytes) << text;
}

TEST(Base64, GroupDecoderNeverReadsPastTheLength) {
    const char text[] = "QUJD";
    int32_t position = 0, count = -1;
    uint8_t out[3] = {};
    // The array holds a whole group, but the length given is 2. The cut group yields no bytes, yet
    // its characters count as consumed.
    base64_decode_quad(text, 2, &position, out, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(position, 2);

    position = 0;
    base64_decode_quad("  QUJD", 6, &position, out, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(position, 6);
    EXPECT_EQ(std::string(out, out + 3), "ABC");
}

TEST(Base64, RoundTripsEveryLengthUpTo300) {
    // The fixed seed makes each run use the same bytes, so a failing length can be reproduced.
    // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly.
    uint32_t seed = 12345;
    std::string bytes;
    for (int length = 0; length <= 300; ++length) {
        EXPECT_EQ(decode(encode(bytes)), bytes) << length;
        seed = seed * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(seed >> 16));
    }
}

}  // namespace
}  // namespace mervato
