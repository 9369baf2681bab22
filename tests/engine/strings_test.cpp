// Text across the engine's border: pushes from 8-bit, 16-bit, UTF-8 and host-charset text,
// strings built in place, and char arrays read back as 8-bit text or bytes.
#include <string>

#include "support/value_fixture.h"

namespace mervato::testing {
namespace {

using Chars = std::vector<uint16_t>;
using Bytes = std::vector<uint8_t>;

// Test charsets: a double-byte decoder (a byte of 0x80 or more leads a pair) and a UTF-8
// encoder.
bool decode_double_byte(const uint8_t* text, uint16_t* out, int* position, int length) {
    // A lead byte that ends the text has no partner and stands for itself: 41 93 gives 0x41 and
    // 0x93, while 93 41 gives 0x93 * 256 + 0x41 = 0x9341. The position moves by one or two bytes
    // to match.
    const uint8_t lead = text[(*position)++];
    if (lead >= 0x80 && *position < length) {
        *out = static_cast<uint16_t>(lead * 256 + text[(*position)++]);
    } else {
        *out = lead;
    }
    return true;
}
bool encode_utf8(uint16_t unit, uint8_t* buffer, int* position, int capacity) {
    // utf8_put_char's outcome is read from the position: if it has not moved, no byte was written
    // for the character, and the false answer tells the engine so.
    const int before = *position;
    utf8_put_char(reinterpret_cast<char*>(buffer), position, unit, capacity);
    return *position != before;
}

// Fixture for text on the value stack. The helpers take a depth, 0 being the top value, and look
// the array up afresh on each call, so they still hold after a value has been replaced or moved.
class StringTest : public ValueStackTest {
  protected:
    // Tests put their charsets straight into the context. Clearing them here also covers a test
    // that left early through a failed ASSERT.
    void TearDown() override {
        ctx->charset_decode = nullptr;
        ctx->charset_encode = nullptr;
    }
    // ADD_FAILURE records the failure but does not stop the test, so null can come back and the
    // callers in this fixture check for it.
    ArrayHeader* header_at(int depth) {
        ArrayHeader* h = value_array_header(ctx, depth);
        if (!h) ADD_FAILURE() << "no array at depth " << depth;
        return h;
    }
    uint8_t* elements_at(int depth) {
        ArrayHeader* h = header_at(depth);
        return h ? array_elements(h) : nullptr;
    }
    // The characters of the char array at the depth, and its dimensions.
    Chars chars_at(int depth) {
        EXPECT_TRUE(is_string(ctx, depth));
        const ArrayHeader* h = header_at(depth);
        if (!h) return {};
        const auto* c = reinterpret_cast<const uint16_t*>(array_elements(h));
        return Chars(c, c + array_numel(h));
    }
    // The -1 for a value without an array keeps the caller's comparison with a class number
    // failing instead of reading through null.
    int32_t int_array_class(int depth) {
        const ArrayHeader* h = header_at(depth);
        return h ? class_word(h->array_class) : -1;
    }
    std::vector<int32_t> dims_at(int depth) {
        // ndims starts at 0, so a failed get_dims gives an empty vector, not uninitialised
        // numbers. There is room for four dimensions.
        int32_t ndims = 0, dims[4];
        EXPECT_EQ(get_dims(ctx, depth, &ndims, dims, nullptr), 0);
        return std::vector<int32_t>(dims, dims + ndims);
    }
    Bytes bytes_at(int depth) {
        int32_t numel = 0, size = 0, dims[4];
        void* data = nullptr;
        EXPECT_EQ(get_int_array(ctx, depth, nullptr, dims, &numel, &size, nullptr, &data), 0);
        // An element size of 1 is checked before the data are copied as bytes. For 16-bit elements
        // numel would count units, and the copy would cover just half of them.
        EXPECT_EQ(size, 1);
        const auto* b = static_cast<const uint8_t*>(data);
        return Bytes(b, b + numel);
    }
    // Pushes raw bytes so that exactly units free units remain.
    void fill_leaving(int32_t units) {
        // The filler is a value of its own, lying below whatever the test pushes next. A loop that
        // calls this must drop two values at the end of each turn, or the next turn starts from a
        // fuller stack.
        push_raw(ctx, 0x02, ctx->data_capacity - ctx->data_used - units, 0);
    }
    // The stack holds exactly one more value than before, whose data end at data used.
    void expect_one_value_pushed(int32_t top_before, int32_t used_before) {
        // One value takes three descriptor slots. Checking the data end as well shows that no row
        // used for decoding is left behind and no unused room is still counted.
        EXPECT_EQ(ctx->descriptor_top, top_before + 3);
        EXPECT_EQ(ctx->data_used, used_before + top().size);
    }
};

// ---------------------------------------------------------------------------------------------
// Pushes.

TEST_F(StringTest, Pushes) {
    // The last two kinds make the same call, push_native_string. They differ in whether a decoder
    // is installed first.
    enum class Push { bytes, utf8, native, native_double_byte };
    struct Case {
        const char* name;
        Push push;
        int length;
        std::string input;
        Chars expected;
    };
    // Malformed UTF-8 is dropped without an error: 41 FF 42 keeps the two letters, and a truncated
    // E2 82 gives an empty string. The four-byte sequence F0 9F 98 80 gives no character either,
    // not a surrogate pair.
    const Case cases[] = {
        {"8-bit, up to the NUL", Push::bytes, -1, std::string("A\xE9\0B", 4), {0x41, 0xE9}},
        {"8-bit, counted with a NUL", Push::bytes, 3, std::string("A\0B", 3), {0x41, 0, 0x42}},
        {"8-bit, empty", Push::bytes, 0, "", {}},
        {"UTF-8 C3 A9", Push::utf8, 2, "\xC3\xA9", {0xE9}},
        {"UTF-8 E2 82 AC", Push::utf8, 3, "\xE2\x82\xAC", {0x20AC}},
        {"UTF-8 41 FF 42", Push::utf8, 3, "\x41\xFF\x42", {0x41, 0x42}},
        {"UTF-8 F0 9F 98 80", Push::utf8, 4, "\xF0\x9F\x98\x80", {}},
        {"UTF-8 truncated E2 82", Push::utf8, 2, "\xE2\x82", {}},
        {"UTF-8 up to the NUL", Push::utf8, -1, "a\xC3\xA9z", {'a', 0xE9, 'z'}},
        {"native E9 as Latin-1", Push::native, 1, "\xE9", {0xE9}},
        {"native up to the NUL", Push::native, -1, "ab", {'a', 'b'}},
        {"native 93 41 double-byte", Push::native_double_byte, 2, "\x93\x41", {0x9341}},
        {"native 41 93 double-byte", Push::native_double_byte, 2, "\x41\x93", {0x41, 0x93}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Set anew for each row, so the double-byte decoder does not leak into the next one. With
        // no decoder, native bytes become characters of the same value, E9 giving 0xE9.
        ctx->charset_decode = k.push == Push::native_double_byte ? decode_double_byte : nullptr;
        const int32_t top_before = ctx->descriptor_top, used_before = ctx->data_used;
        const char* text = k.input.data();
        int e = -1;
        switch (k.push) {
            case Push::bytes:
                e = push_string(ctx, k.length, text);
                break;
            case Push::utf8:
                e = push_utf8_string(ctx, k.length, text);
                break;
            case Push::native:
            case Push::native_double_byte:
                e = push_native_string(ctx, k.length, text);
                break;
        }
        ASSERT_EQ(e, err::ok);
        expect_one_value_pushed(top_before, used_before);
        EXPECT_EQ(chars_at(0), k.expected);
        const int32_t n = static_cast<int32_t>(k.expected.size());
        // An empty string is 0 x 0, not 1 x 0; text of n characters is a 1 x n row.
        EXPECT_EQ(dims_at(0), (std::vector<int32_t>{n > 0 ? 1 : 0, n}));
        drop_below(ctx, 0, 1);
    }

    // The closing 0 serves the second push, where a count of -1 takes the units before it. Both
    // pushes must therefore give the same two characters.
    const uint16_t wide[3] = {0x20AC, 0x41, 0};
    ASSERT_EQ(push_wstring(ctx, 2, wide), 0);
    EXPECT_EQ(chars_at(0), (Chars{0x20AC, 0x41}));
    ASSERT_EQ(push_wstring(ctx, -1, wide), 0);
    EXPECT_EQ(chars_at(0), (Chars{0x20AC, 0x41}));
}

TEST_F(StringTest, PushFailuresPushNothing) {
    fill_leaving(4);  // room for a 1 x 8 row at most (2 + 2 units, one unit left free: no)
    const int32_t top_before = ctx->descriptor_top, used_before = ctx->data_used;
    // Eight characters are 16 bytes, or two units. With the two-unit header and the unit left free
    // that makes five, one more than there is.
    EXPECT_EQ(push_string(ctx, 8, "abcdefgh"), 3);
    EXPECT_EQ(push_utf8_string(ctx, 8, "abcdefgh"), 3);
    // Three characters would fit as a finished row. The decoding row, though, gets 4 characters
    // per free unit less 24, and 4 x 4 - 24 is below zero, so it has no capacity at all.
    EXPECT_EQ(push_utf8_string(ctx, 3, "abc"), 3);  // the decoding finds no room
    EXPECT_EQ(push_native_string(ctx, 3, "abc"), 3);
    EXPECT_EQ(ctx->descriptor_top, top_before);
    EXPECT_EQ(ctx->data_used, used_before);
    // Four characters fill one unit: 2 for the header, 1 for the text and 1 left free use the 4
    // exactly. This also shows that the failed pushes gave back all their room.
    EXPECT_EQ(push_string(ctx, 4, "abcd"), 0);
}

// ---------------------------------------------------------------------------------------------
// Strings built in place.

TEST_F(StringTest, BeginCapacities) {
    struct Case {
        const char* name;
        int (*begin)(EngineContext*, int*, void**);
        int requested;
        int returned;
        int32_t chars;  // capacity of the row pushed
    };
    // With 100 units free, -1 gives 4 x 100 - 24 = 376 characters. For negative requests the byte
    // and native rows report bytes, two to a character: 752 for a row of 376, 400 for one of 200.
    // A positive request comes back unchanged, so "byte 10" reports 10 although its row of 10
    // characters holds 20 bytes.
    const Case cases[] = {
        {"string -2", begin_string, -2, 200, 200},
        {"string -1", begin_string, -1, 376, 376},
        {"string 10", begin_string, 10, 10, 10},
        {"utf8 -1", begin_utf8_string, -1, 376, 376},
        {"byte -2", begin_byte_string, -2, 400, 200},
        {"byte -1", begin_byte_string, -1, 752, 376},
        {"byte 10", begin_byte_string, 10, 10, 10},
        {"native -2", begin_native_string, -2, 400, 200},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fill_leaving(100);
        // The length goes in as the request and comes back as the capacity, so each turn needs a
        // fresh copy.
        int length = k.requested;
        void* data = nullptr;
        ASSERT_EQ(k.begin(ctx, &length, &data), 0);
        EXPECT_EQ(length, k.returned);
        EXPECT_EQ(dims_at(0), (std::vector<int32_t>{k.chars > 0 ? 1 : 0, k.chars}));
        EXPECT_EQ(data, elements_at(0));
        drop_below(ctx, 0, 2);
    }
    // Too little room for the 24 characters kept back: an empty row.
    fill_leaving(5);
    // 4 x 5 - 24 is -4, which becomes a capacity of 0 and not an error. The data pointer may be
    // null when the caller does not want it.
    int length = -1;
    ASSERT_EQ(begin_string(ctx, &length, nullptr), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(dims_at(0), (std::vector<int32_t>{0, 0}));
}

TEST_F(StringTest, FinishFromBytesAndCharacters) {
    int length = 10;
    void* data = nullptr;
    ASSERT_EQ(begin_string(ctx, &length, &data), 0);
    // The text is written as 8-bit bytes at the front of the row's 16-bit storage. Finishing
    // widens it there, and E9 must become 0x00E9 without sign extension.
    std::memcpy(data, "abc\xE9", 4);
    const int32_t start = value_data_index(ctx, 0);
    end_string_from_bytes(ctx, 4);
    EXPECT_EQ(chars_at(0), (Chars{'a', 'b', 'c', 0xE9}));
    // The row shrinks to its text. Ten characters took 2 + 3 units; four take 2 + 1, so the data
    // now end three units after the start.
    EXPECT_EQ(ctx->data_used, start + 3);
    drop_below(ctx, 0, 1);

    // n beyond the capacity is cut to it.
    length = 3;
    ASSERT_EQ(begin_string(ctx, &length, &data), 0);
    std::memcpy(data, "xyz", 3);
    end_string_from_bytes(ctx, 50);
    EXPECT_EQ(chars_at(0), (Chars{'x', 'y', 'z'}));
    drop_below(ctx, 0, 1);

    length = 5;
    ASSERT_EQ(begin_string(ctx, &length, &data), 0);
    const uint16_t wide[2] = {0x20AC, 'q'};
    std::memcpy(data, wide, sizeof wide);
    // The length counts characters, not bytes: the text was written as 16-bit units and needs no
    // widening, just the cut from 5 to 2.
    ASSERT_EQ(set_string_length(ctx, 2), 0);
    EXPECT_EQ(chars_at(0), (Chars{0x20AC, 'q'}));
    ASSERT_EQ(set_string_length(ctx, 0), 0);
    EXPECT_EQ(dims_at(0), (std::vector<int32_t>{0, 0}));
    // At length 0 the two header units remain and the value has no data unit.
    EXPECT_EQ(top().size, 2);
}

TEST_F(StringTest, EndUtf8AndNative) {
    struct Case {
        const char* name;
        bool native;
        Bytes written;
        Chars expected;
    };
    const Case cases[] = {
        {"UTF-8 C3 A9 41", false, {0xC3, 0xA9, 0x41}, {0xE9, 0x41}},
        {"UTF-8 nothing", false, {}, {}},
        {"native Latin-1", true, {0xC3, 0xA9}, {0xC3, 0xA9}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int32_t top_before = ctx->descriptor_top, used_before = ctx->data_used;
        int length = -2;
        void* data = nullptr;
        ASSERT_EQ(k.native ? begin_native_string(ctx, &length, &data)
                           : begin_utf8_string(ctx, &length, &data),
                  0);
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (!k.written.empty()) std::memcpy(data, k.written.data(), k.written.size());
        const int n = static_cast<int>(k.written.size());
        ASSERT_EQ(k.native ? end_native_string(ctx, n) : end_utf8_string(ctx, n), 0);
        // Decoding needs a second row beside the one begun. Afterwards there must be just one
        // value, at the place where the begun string started.
        expect_one_value_pushed(top_before, used_before);
        EXPECT_EQ(chars_at(0), k.expected);
        drop_below(ctx, 0, 1);
    }
}

TEST_F(StringTest, EndDecodedWithoutRoomKeepsTheStringBegun) {
    // A 1 x 20 row holding 40 bytes of text (7 units). With 10 units left after it, the decoding
    // row gets 4 x 10 - 24 = 16 characters.
    struct Case {
        const char* name;
        bool native;
        int32_t free_after;
        int error;
    };
    // The decoding row holds 4 x free - 24 characters: 16, 24, 40 and 44 for 10, 12, 16 and 17
    // units. Native text may fill it exactly. UTF-8 text that reaches the capacity counts as out
    // of room, so 40 letters fail with 16 units and pass with 17.
    const Case cases[] = {
        {"UTF-8, 16 of 40 characters", false, 10, 3},
        {"native Latin-1, 24 of 40", true, 12, 3},
        {"native Latin-1, 40 of 40", true, 16, 0},
        {"UTF-8, 40 characters reach 40", false, 16, 3},
        {"UTF-8, 41 of 40", false, 17, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The 7 units are for the row begun below: a header of 2 and 40 bytes in 5. What then
        // stays free is free_after.
        fill_leaving(7 + k.free_after);
        int length = 20;
        void* data = nullptr;
        ASSERT_EQ(begin_utf8_string(ctx, &length, &data), 0);
        // The length of 20 counts characters, each with two bytes of storage, so 40 bytes fill the
        // row to its end.
        std::memset(data, 'a', 40);
        // The image is taken after the text is written. Comparing it later shows that a failed
        // finish keeps the bytes as well as the shape, so the caller still has the text.
        const ValueImage begun = value_image(ctx, 0);
        const int e = k.native ? end_native_string(ctx, 40) : end_utf8_string(ctx, 40);
        ASSERT_EQ(e, k.error);
        if (e != 0) {
            EXPECT_EQ(value_image(ctx, 0), begun);
        } else {
            EXPECT_EQ(chars_at(0), Chars(40, 'a'));
        }
        drop_below(ctx, 0, 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Reads.

TEST_F(StringTest, GetStringInto) {
    struct Case {
        const char* name;
        Chars text;
        int size;
        bool with_length;
        int error;
        std::string expected;  // the bytes written, terminator included
    };
    // Without a length pointer the text needs a terminator, so "abc" takes 4 bytes and even an
    // empty string takes 1. With a length pointer 3 bytes are enough, and no terminator is added
    // even where there is room: 0x20AC in 4 bytes writes AC alone.
    const Case cases[] = {
        {"abc in 3, no length", {'a', 'b', 'c'}, 3, false, 109, ""},
        {"abc in 3, length", {'a', 'b', 'c'}, 3, true, 0, "abc"},
        {"abc in 4, no length", {'a', 'b', 'c'}, 4, false, 0, std::string("abc\0", 4)},
        {"0x20AC", {0x20AC}, 4, true, 0, "\xAC"},
        {"empty in 1", {}, 1, false, 0, std::string("\0", 1)},
        {"empty in 0", {}, 0, false, 109, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        push_test_text(ctx, k.text);
        char buffer[8];
        // The filler shows where writing stopped. In the failing cases the expected text is empty,
        // so the check below looks at the first byte and proves that nothing was written.
        std::memset(buffer, '#', sizeof buffer);
        int length = -1;
        ASSERT_EQ(get_string_into(ctx, 0, buffer, k.size, k.with_length ? &length : nullptr),
                  k.error);
        EXPECT_EQ(std::string(buffer, k.expected.size()), k.expected);
        EXPECT_EQ(buffer[k.expected.size()], '#') << "nothing past the bytes";
        if (k.with_length) {
            EXPECT_EQ(length, k.error ? -1 : static_cast<int>(k.text.size()));
        }
        drop_below(ctx, 0, 1);
    }
    push_real(ctx, 1);
    char buffer[4];
    EXPECT_EQ(get_string_into(ctx, 0, buffer, 4, nullptr), err::wrongType);
    // These elements are 16 bits wide like those of text, but the value is a numeric array. It
    // must be refused by its type, not accepted for its layout.
    push_test_array<uint16_t>(ctx, BinaryTag::numeric_array, ArrayClass::uint16, {1, 1}, {'a'});
    EXPECT_EQ(get_string_into(ctx, 0, buffer, 4, nullptr), err::wrongType);
}

TEST_F(StringTest, PopStringIntoPopsOnlyOnSuccess) {
    // The number lies below the string as a marker: finding it on top at the end shows that the
    // successful call removed one value.
    push_real(ctx, 7);
    push_test_text(ctx, {'a', 'b', 'c'});
    char buffer[4];
    int length = 0;
    EXPECT_EQ(pop_string_into(ctx, buffer, 2, &length), err::objTooLarge);
    EXPECT_TRUE(is_string(ctx, 0));
    EXPECT_EQ(pop_string_into(ctx, buffer, 3, &length), 0);
    EXPECT_EQ(length, 3);
    EXPECT_TRUE(is_double(ctx, 0));
}

TEST_F(StringTest, GetStringNarrowsInPlace) {
    push_test_text(ctx, {'a', 'b', 0x20AC});
    char* bytes = nullptr;
    int length = -1;
    // The three characters own 6 bytes, so 3 narrowed bytes and a NUL fit in the same place. That
    // overwrites the 16-bit text, so the value can no longer be read as characters, and the
    // pointer leads into the stack, not to a copy.
    ASSERT_EQ(get_string(ctx, 0, &bytes, &length), 0);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(bytes, reinterpret_cast<char*>(elements_at(0)));
    EXPECT_EQ(std::string(bytes, 4), std::string("ab\xAC\0", 4));
    drop_below(ctx, 0, 1);

    // An empty string has no room for a terminator and gets none.
    push_test_text(ctx, {});
    // This is the first byte after the value. An empty string ends with its header, so a
    // terminator written for it would land here, outside the value.
    auto* above = reinterpret_cast<uint8_t*>(ctx->data_base + ctx->data_used);
    *above = 0x5A;
    ASSERT_EQ(get_string(ctx, 0, &bytes, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(*above, 0x5A);
    push_real(ctx, 1);
    EXPECT_EQ(get_string(ctx, 0, &bytes, &length), 45);
}

TEST_F(StringTest, StringToBytes) {
    struct Case {
        const char* name;
        Chars text;
        bool add_nul;
        bool utf8;
        Bytes expected;
        int length;
    };
    // The length leaves out the added NUL, though the array includes it: "ab" with NUL has 3
    // elements and length 2. Without an encoder each character keeps its low byte; with one, 0xE9
    // and 0x20AC grow to 2 + 3 = 5 bytes.
    const Case cases[] = {
        {"ab with NUL", {'a', 'b'}, true, false, {0x61, 0x62, 0x00}, 2},
        {"ab", {'a', 'b'}, false, false, {0x61, 0x62}, 2},
        {"0x20AC low byte", {0x20AC}, false, false, {0xAC}, 1},
        {"empty", {}, false, false, {}, 0},
        {"empty with NUL", {}, true, false, {0x00}, 0},
        {"UTF-8 e-acute euro", {0xE9, 0x20AC}, false, true, {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 5},
        {"UTF-8 with NUL", {'z', 0xE9}, true, true, {'z', 0xC3, 0xA9, 0x00}, 3},
        {"UTF-8 empty", {}, false, true, {}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ctx->charset_encode = k.utf8 ? encode_utf8 : nullptr;
        push_test_text(ctx, k.text);
        // The replacement can differ in size from the text, and the value above it must come
        // through unchanged. An empty string with a NUL, for example, grows by a data unit below
        // this number.
        push_real(ctx, 42);  // the string is at depth 1
        const ValueImage top_before = value_image(ctx, 0);
        char* bytes = nullptr;
        int length = -1;
        ASSERT_EQ(string_to_bytes(ctx, 1, k.add_nul, &bytes, &length), 0);
        EXPECT_EQ(value_image(ctx, 0), top_before);
        EXPECT_EQ(value_descriptor(ctx, 1)->extra, 3);
        EXPECT_EQ(int_array_class(1), 129);
        EXPECT_EQ(bytes_at(1), k.expected);
        const int32_t n = static_cast<int32_t>(k.expected.size());
        EXPECT_EQ(dims_at(1), (std::vector<int32_t>{n > 0 ? 1 : 0, n}));
        EXPECT_EQ(length, k.length);
        // The pointer must lead to the bytes where they finally lie, below the number, and not to
        // a place used while converting.
        EXPECT_EQ(bytes, reinterpret_cast<char*>(elements_at(1)));
        drop_below(ctx, 0, 2);
    }
    push_real(ctx, 1);
    EXPECT_EQ(string_to_bytes(ctx, 0, false, nullptr, nullptr), 45);
}

TEST_F(StringTest, StringToBytesWithoutRoom) {
    // The text row "aaaaa" + one euro takes 2 + 2 units; 4 units stay free, so the encoded bytes
    // have 8 bytes of room (a 2-unit header and the unit kept free come off).
    ctx->charset_encode = encode_utf8;
    struct Case {
        const char* name;
        Chars text;
        bool add_nul;
        int error;
    };
    // Five letters and a euro take 5 + 3 = 8 bytes, and a NUL would be the ninth. Two euros and
    // two letters also reach 8, so the third letter finds no room and the conversion stops midway.
    const Case cases[] = {
        {"8 bytes fit", {'a', 'a', 'a', 'a', 'a', 0x20AC}, false, 0},
        {"the NUL does not fit", {'a', 'a', 'a', 'a', 'a', 0x20AC}, true, 3},
        {"a character does not fit", {0x20AC, 0x20AC, 'a', 'a', 'a', 'a'}, false, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The first 4 units are for the text row, the other 4 stay free; the assertion below
        // checks this sum before the case relies on it.
        fill_leaving(4 + 4);
        push_test_text(ctx, k.text);
        ASSERT_EQ(free_data_units(ctx), 4);
        const auto before = top_values(ctx, 1);
        const int32_t top_before = ctx->descriptor_top;
        int length = -1;
        ASSERT_EQ(string_to_bytes(ctx, 0, k.add_nul, nullptr, &length), k.error);
        // The bytes replace the string and are not pushed on top of it, so the number of values is
        // the same after success and after failure.
        EXPECT_EQ(ctx->descriptor_top, top_before);
        if (k.error != 0) {
            // A conversion that stops midway must leave the original characters untouched, which
            // is why the value is recorded before the call.
            EXPECT_EQ(top_values(ctx, 1), before);
        } else {
            EXPECT_EQ(length, 8);
        }
        drop_below(ctx, 0, 2);
    }
}

}  // namespace
}  // namespace mervato::testing
