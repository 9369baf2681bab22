// The category table and its lookup, and the room the UTF-8 built-ins need.
#include "engine/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/support/stream_fixture.h"

namespace mervato::testing {
namespace {

// Checks that the run-length table of character classes covers the 16-bit codes, that a looked-up
// class gives the right two-letter name, and that the UTF-8 encoder and decoder report an overflow
// without losing their argument. The class tests need no engine: they read the table itself or go
// through unicode_class_lookup. The UTF-8 tests push a value on the fixture's context, shrink its
// data capacity for one call, then restore it and repeat the call on the same value.
TEST(UnicodeClasses, TableShape) {
    const auto table = unicode_class_table();
    int64_t codes = 0;
    int extensions = 0;
    for (const UnicodeClassEntry& e : table) {
        // An extension entry stands for len blocks of 256 codes, any other entry for len single
        // codes, so only the weighted sum comes to 65536.
        codes += e.c == kUnicodeExtensionEntry ? e.len * 256 : e.len;
        extensions += e.c == kUnicodeExtensionEntry;
        EXPECT_LE(e.c, 31);
    }
    EXPECT_EQ(codes, 65536);
    EXPECT_EQ(extensions, 16);
    // Runs follow code order from 0: 32 controls, the space, then three codes, so the fourth run
    // starts at 32 + 1 + 3 = 36, which is 0x24, the dollar sign.
    const std::vector<std::pair<int, int>> first = {{25, 32}, {22, 1}, {17, 3}, {19, 1},
                                                    {17, 3},  {13, 1}, {14, 1}};
    const std::vector<std::pair<int, int>> last = {{18, 4}, {21, 12}, {26, 3}, {21, 4}};
    for (size_t k = 0; k < first.size(); ++k)
        EXPECT_EQ(std::make_pair(int{table[k].c}, int{table[k].len}), first[k]) << k;
    for (size_t k = 0; k < last.size(); ++k) {
        const UnicodeClassEntry& e = table[table.size() - last.size() + k];
        EXPECT_EQ(std::make_pair(int{e.c}, int{e.len}), last[k]) << k;
    }
}

TEST(UnicodeClasses, OneCodeOfEveryCategory) {
    // Besides one code per category, the list holds both ends of the surrogates (0xD800 and
    // 0xDFFF) and neighbours of alternating case (0x100 and 0x101), where a lookup one code off
    // gives a wrong name.
    const struct {
        uint16_t code;
        const char* name;
    } cases[] = {
        {0x41, "Lu"},   {0x61, "Ll"},   {0x1C5, "Lt"},  {0x2B0, "Lm"},  {0x5D0, "Lo"},
        {0x300, "Mn"},  {0x903, "Mc"},  {0x20DD, "Me"}, {0x30, "Nd"},   {0x2160, "Nl"},
        {0xB2, "No"},   {0x5F, "Pc"},   {0x2D, "Pd"},   {0x28, "Ps"},   {0x29, "Pe"},
        {0xAB, "Pi"},   {0xBB, "Pf"},   {0x21, "Po"},   {0x2B, "Sm"},   {0x24, "Sc"},
        {0x5E, "Sk"},   {0xA9, "So"},   {0x20, "Zs"},   {0x2028, "Zl"}, {0x2029, "Zp"},
        {0x0, "Cc"},    {0x7F, "Cc"},   {0x9F, "Cc"},   {0xAD, "Cf"},   {0xD800, "Cs"},
        {0xDFFF, "Cs"}, {0xE000, "Co"}, {0xFFFF, "So"}, {0xFFFC, "So"}, {0x100, "Lu"},
        {0x101, "Ll"},  {0x12E, "Lu"},  {0x12F, "Ll"},  {0x39, "Nd"},   {0x7A, "Ll"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(unicode_class_name(unicode_class_lookup(c.code)), c.name) << c.code;
}

TEST(UnicodeClasses, UnassignedCodesFollowTheCodeBefore) {
    EXPECT_EQ(unicode_class_lookup(0x378), unicode_class_lookup(0x377));
    int highest = 0;
    for (int u = 0; u < 65536; ++u)
        highest = std::max(highest, unicode_class_lookup(static_cast<uint16_t>(u)));
    EXPECT_LT(highest, 29) << "no code reads Cn";
}

class Utf8BuiltinTest : public StreamTest {};

TEST_F(Utf8BuiltinTest, EncodeNeedsRoomForItsResult) {
    const std::vector<uint16_t> chars = {0x41, 0xE9, 0x20AC};
    ASSERT_EQ(push_wstring(ctx, 3, chars.data()), 0);
    const int32_t capacity = ctx->data_capacity;
    // The 6 bytes need the array header (2 units) and one unit.
    ctx->data_capacity = ctx->data_used + 2;
    EXPECT_EQ(utf8encode(ctx, 1, 1, nullptr), err::dataOverflow);
    EXPECT_EQ(chars_at(0), chars) << "the argument stays";
    ctx->data_capacity = capacity;
    // Works on the argument the failed call left behind. 0x41 takes one byte, 0xE9 two and 0x20AC
    // three, hence the 1 x 6 array.
    ASSERT_EQ(utf8encode(ctx, 1, 1, nullptr), 0);
    const ArrayView v = view_array(ctx, 0);
    ASSERT_EQ(v.family, ArrayFamily::integer);
    EXPECT_TRUE(v.is_unsigned);
    EXPECT_EQ(dims_at(0), (std::vector<int32_t>{1, 6}));
    const auto* bytes = static_cast<const uint8_t*>(v.elements);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6),
              (std::vector<uint8_t>{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + kDescriptorWords);
}

TEST_F(Utf8BuiltinTest, DecodeNeedsRoomForItsResult) {
    const int32_t dims[2] = {1, 3};
    void* data = nullptr;
    ASSERT_EQ(push_int_array(ctx, 2, dims, 1, true, &data), 0);
    std::memcpy(data, "\x41\xC3\xA9", 3);
    const int32_t capacity = ctx->data_capacity;
    ctx->data_capacity = ctx->data_used + 2;
    EXPECT_EQ(utf8decode(ctx, 1, 1, nullptr), err::dataOverflow);
    ctx->data_capacity = capacity;
    // Nothing is pushed again after the overflow, so this succeeds only if the failed call left
    // its argument in place.
    ASSERT_EQ(utf8decode(ctx, 1, 1, nullptr), 0);
    EXPECT_EQ(chars_at(0), (std::vector<uint16_t>{0x41, 0xE9}));
}

}  // namespace
}  // namespace mervato::testing
