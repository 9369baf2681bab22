// The element conventions: the style block of every kind, the packing of texts eight bytes to
// a double and of colours into a double.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "plot/plot_internal.h"

namespace mervato {
namespace {

// Checks the fixed conventions of list elements: which style block a kind carries and how long it
// is, how text bytes fill doubles, and how a colour survives as a number. The three tests share no
// state; they call the plot helpers directly and compare with tables or bytes written out here.
TEST(ElementKinds, StyleBlocks) {
    const std::set<int32_t> full = {1, 2, 4, 15, 17};
    const std::set<int32_t> line = {5, 6, 8, 9, 12, 16, 49, 50, 51, 52, 53, 54, 55, 56};
    // Every kind from 0 to 77 that is in neither set must have no style block, so a kind that
    // gains one has to be added here.
    for (int32_t kind = 0; kind <= 77; ++kind) {
        const StyleBlock expected = full.count(kind) != 0   ? StyleBlock::kFull
                                    : line.count(kind) != 0 ? StyleBlock::kLine
                                                            : StyleBlock::kNone;
        EXPECT_EQ(element_style_block(kind), expected) << kind;
    }
    EXPECT_EQ(style_block_doubles(StyleBlock::kFull), 8);
    EXPECT_EQ(style_block_doubles(StyleBlock::kLine), 4);
    EXPECT_EQ(style_block_doubles(StyleBlock::kNone), 0);
    for (int32_t kind : {0, 3, 7, 77})
        EXPECT_FALSE(element_kind_is_written(kind)) << kind;
    for (int32_t kind : {1, 2, 4, 57, 76})
        EXPECT_TRUE(element_kind_is_written(kind)) << kind;
}

TEST(ElementKinds, TextPacksEightBytesADouble) {
    const struct {
        const char* text;
        int32_t doubles;
    } cases[] = {{"", 0}, {"abc", 1}, {"abcdefgh", 1}, {"abcdefghi", 2}};
    for (const auto& c : cases) {
        const auto bytes = static_cast<int32_t>(std::strlen(c.text));
        EXPECT_EQ(packed_text_doubles(bytes), c.doubles) << c.text;
        // The -1 values show how far pack_text writes. The longest text fills two doubles, so
        // out[c.doubles] is always a valid index.
        double out[3] = {-1, -1, -1};
        pack_text(c.text, bytes, out);
        unsigned char raw[sizeof out];
        std::memcpy(raw, out, sizeof out);
        // Bytes after the text up to the end of its last double must be zero: "abcdefghi" leaves
        // one letter and seven zeros in the second.
        for (int32_t k = 0; k < 8 * c.doubles; ++k) {
            const unsigned char expected = k < bytes ? static_cast<unsigned char>(c.text[k]) : 0;
            EXPECT_EQ(raw[k], expected) << c.text << " byte " << k;
        }
        EXPECT_EQ(out[c.doubles], -1) << c.text << ": nothing written past the text";
    }
    double abc = 0;
    pack_text("abc", 3, &abc);
    unsigned char bytes[8];
    std::memcpy(bytes, &abc, 8);
    const unsigned char expected[8] = {0x61, 0x62, 0x63, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
}

TEST(ElementKinds, ColoursAreUnsignedValues) {
    EXPECT_EQ(pack_colour(0xFF0000FFu), 4278190335.0);
    EXPECT_EQ(unpack_colour(pack_colour(0x80FF00FFu)), 0x80FF00FFu);
    // Negative, 2^32 (one past the largest colour) and NaN: converting these to uint32_t is
    // undefined in C++, so they must give 0 by an explicit check.
    for (double bad : {-1.0, 4294967296.0, std::nan("")})
        EXPECT_EQ(unpack_colour(bad), 0u) << bad;
}

}  // namespace
}  // namespace mervato
