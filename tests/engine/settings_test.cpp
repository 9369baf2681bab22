// Engine settings: compile options, suffixes, display options, verbatim markers, the source
// charsets and the printable names of function-table rows.
#include <gtest/gtest.h>

#include <string>

#include "compiler/compiler.h"
#include "engine/support/engine_fixture.h"

namespace mervato {
namespace {

// GoogleTest builds a new fixture for each test, so a setting changed in one test can't reach
// another. block is declared before ctx because ctx is initialised by a call on block.
class SettingsTest : public ::testing::Test {
  protected:
    testing::EngineBlock block{1 << 20};
    EngineContext* ctx = block.create_and_reset();
};

TEST_F(SettingsTest, CompileOptionsAndSuffixes) {
    set_compile_options(ctx, 4, true);
    EXPECT_EQ(ctx->optimisation_level, 4);
    EXPECT_EQ(ctx->discard_assertions, 1);
    // The second call stores the opposite values, so the getters below must follow the latest call
    // and not the first one.
    set_compile_options(ctx, 0, false);
    EXPECT_EQ(get_optimisation_level(ctx), 0);
    EXPECT_FALSE(get_discard_assertions(ctx));
    EXPECT_STREQ(get_file_suffix(ctx, 'l'), "vrl");
    EXPECT_STREQ(get_file_suffix(ctx, 'h'), "hlp");
    // An unknown suffix letter gives a null pointer rather than an empty string, so a caller has
    // to test for it.
    EXPECT_EQ(get_file_suffix(ctx, 'x'), nullptr);
}

TEST_F(SettingsTest, DisplayOptionsStoreTheLimitWord) {
    set_display_options(ctx, 'e', 7, 'i', true, 30, false);
    char format = 0;
    char second = 0;
    int32_t precision = 0;
    int32_t width = 0;
    // loose and limit start as the opposite of what is expected, so the checks fail if the getter
    // leaves either one unwritten.
    bool loose = false;
    bool limit = true;
    get_display_options(ctx, &format, &precision, &second, &loose, &width, &limit);
    EXPECT_EQ(format, 'e');
    EXPECT_EQ(precision, 7);
    EXPECT_EQ(second, 'i');
    EXPECT_TRUE(loose);
    EXPECT_EQ(width, 30);
    EXPECT_FALSE(limit);
    // The stored word runs against the bool: false is kept as -1 and true as 0. Code that reads
    // display.limit directly must not treat it as a truth value.
    EXPECT_EQ(ctx->display.limit, -1);
    set_display_options(ctx, 'g', 4, 'j', false, 24, true);
    // Null out pointers are accepted, so a caller can ask for a single option.
    get_display_options(ctx, nullptr, nullptr, nullptr, nullptr, nullptr, &limit);
    EXPECT_TRUE(limit);
    EXPECT_EQ(ctx->display.limit, 0);
}

TEST_F(SettingsTest, VerbatimMarkersNeedBoth) {
    // The opening marker keeps at most 7 characters: "<<<<longer" is cut after "<<<<lon". The flag
    // is stored next to the two markers.
    set_verbatim_block_markers(ctx, "<<<<longer", ">>", 1);
    EXPECT_STREQ(ctx->verbatim_open, "<<<<lon");
    EXPECT_STREQ(ctx->verbatim_close, ">>");
    EXPECT_EQ(ctx->verbatim_flag, 1);
    // With an empty closing marker the opening one is dropped as well, so a half-set pair can't
    // remain.
    set_verbatim_block_markers(ctx, "<<", "", 0);
    EXPECT_STREQ(ctx->verbatim_open, "");
    EXPECT_STREQ(ctx->verbatim_close, "");
}

TEST_F(SettingsTest, Utf8Charset) {
    set_source_charset(ctx, 'u');
    EXPECT_EQ(get_source_charset(ctx), 'u');
    const uint8_t mark[] = {0xEF, 0xBB, 0xBF};
    EXPECT_EQ(skip_byte_order_mark(ctx, mark, 3), 3);
    // Two of the three mark bytes count as no mark, and the result 0 means nothing is skipped.
    EXPECT_EQ(skip_byte_order_mark(ctx, mark, 2), 0);
    const uint8_t e_acute[] = {0xC3, 0xA9};
    uint16_t unit = 0;
    int pos = 0;
    // The last argument is the length of the text. C3 A9 decodes as (0x03 << 6) | 0x29 = 0xE9, and
    // pos moves past both bytes.
    EXPECT_TRUE(ctx->charset_decode(e_acute, &unit, &pos, 2));
    EXPECT_EQ(unit, 0xE9);
    EXPECT_EQ(pos, 2);
    uint8_t out[4] = {};
    pos = 2;
    EXPECT_FALSE(ctx->charset_encode(0x20AC, out, &pos, 4));  // 3 bytes, 2 left
    EXPECT_EQ(pos, 2);
    // From place 1 the three bytes fill places 1 to 3 exactly, so pos may end equal to the limit
    // of 4.
    pos = 1;
    EXPECT_TRUE(ctx->charset_encode(0x20AC, out, &pos, 4));
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(out[1], 0xE2);
    EXPECT_EQ(out[2], 0x82);
    EXPECT_EQ(out[3], 0xAC);
}

TEST_F(SettingsTest, DoubleByteCharsets) {
    for (const char letter : {'s', 'G'}) {
        set_source_charset(ctx, letter);
        EXPECT_EQ(get_source_charset(ctx), letter);
        EXPECT_EQ(ctx->charset_bom, nullptr);
        const uint8_t pair[] = {0x93, 0x41};
        uint16_t unit = 0;
        int pos = 0;
        // The two bytes are joined with the lead byte high: (0x93 << 8) | 0x41 = 0x9341.
        EXPECT_TRUE(ctx->charset_decode(pair, &unit, &pos, 2));
        EXPECT_EQ(unit, 0x9341);
        EXPECT_EQ(pos, 2);
        pos = 0;
        EXPECT_TRUE(ctx->charset_decode(pair, &unit, &pos, 1));  // a lead byte that ends the text
        EXPECT_EQ(unit, 0x93);
        EXPECT_EQ(pos, 1);
        uint8_t out[2] = {};
        pos = 0;
        EXPECT_TRUE(ctx->charset_encode(0x9341, out, &pos, 2));
        EXPECT_EQ(out[0], 0x93);
        EXPECT_EQ(out[1], 0x41);
        // One free byte can't take a two-byte unit. The encoder refuses it and leaves pos where it
        // was.
        pos = 1;
        EXPECT_FALSE(ctx->charset_encode(0x9341, out, &pos, 2));
        EXPECT_EQ(pos, 1);
    }
    // An unknown letter also clears the decode and encode pointers left by the previous charset,
    // and the getter then reports '8'.
    set_source_charset(ctx, 'x');
    EXPECT_EQ(ctx->charset_decode, nullptr);
    EXPECT_EQ(ctx->charset_encode, nullptr);
    EXPECT_EQ(get_source_charset(ctx), '8');
}

TEST_F(SettingsTest, FunctionNames) {
    const char* name = nullptr;
    int length = 0;
    // The name comes back with a separate length, so the checks build the string from both and
    // don't count on a terminator.
    ASSERT_EQ(get_function_name(ctx, -1, &name, &length), 0);
    EXPECT_EQ(std::string(name, length), "(none)");
    ASSERT_EQ(get_function_name(ctx, 0, &name, &length), 0);
    EXPECT_EQ(std::string(name, length), "(base)");
    // function_count is one past the last valid row id, so it gives an error, unlike -1 and 0,
    // which have fixed names.
    EXPECT_EQ(get_function_name(ctx, ctx->function_count, &name, &length), err::undefFun);

    int32_t library = -1;
    ASSERT_EQ(get_library_id(ctx, "L", 1, true, &library), 0);
    int32_t method = -1;
    // Both rows have the same function and class names. They differ in library id and flag, which
    // is why one prints as "L/.C::m" and the other as "C::m".
    ASSERT_EQ(register_function(ctx, "m", 1, "C", 1, library, true, false, 0, &method), 0);
    int32_t plain = -1;
    ASSERT_EQ(register_function(ctx, "m", 1, "C", 1, 0, false, false, 0, &plain), 0);

    char buffer[32];
    int p = 0;
    format_function_name(ctx, method, buffer, sizeof buffer, &p);
    EXPECT_STREQ(buffer, "L/.C::m");
    p = 0;
    format_function_name(ctx, plain, buffer, sizeof buffer, &p);
    EXPECT_STREQ(buffer, "C::m");
    p = 0;
    // The size includes the terminator: 5 leaves room for the four characters "L/.C", and the rest
    // is cut without an error.
    format_function_name(ctx, method, buffer, 5, &p);
    EXPECT_STREQ(buffer, "L/.C");

    // Row 0 has a name but isn't counted, so the two registered functions take positions 0 and 1,
    // and position 2 is already out of range.
    EXPECT_EQ(function_row_count(ctx), 2);
    EXPECT_EQ(nth_function_name(ctx, 1, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "C::m");
    EXPECT_EQ(nth_function_name(ctx, 2, buffer, sizeof buffer), err::badArg);
}

}  // namespace
}  // namespace mervato
