// Text helpers: comparison, search, suffix lists, overlapping copies, bounded appenders, the
// UTF-8 coder and decoder, and the decimal reader, each as a table of exact cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace mervato {
namespace {

TEST(TextHelpers, StrLen) {
    EXPECT_EQ(str_len(""), 0);
    EXPECT_EQ(str_len("abc"), 3);
    EXPECT_EQ(str_len("ab\0cd"), 2);
}

TEST(TextHelpers, StrEqual) {
    struct Case {
        const char* a;
        int la;
        const char* b;
        int lb;
        bool fold;
        bool expected;
    };
    const Case cases[] = {
        {"Abc", -1, "aBC", 3, false, false}, {"Abc", -1, "aBC", 3, true, true},
        {"ab", 2, "abc", 3, true, false},     // counted lengths differ
        {"abc", -1, "abcd", 3, false, true},  // NUL-terminated equals counted prefix
        {"abc", 3, "abc", -1, false, true},  {"ab", -1, "abc", -1, false, false},
        {"abc", -1, "ab", -1, false, false}, {"", -1, "", 0, false, true},
        {"", 0, "a", -1, false, false},      {"a", -1, "", -1, false, false},
        {"[", 1, "{", 1, true, false},  // only A-Z fold: '[' is not 'Z' + 1 folded
        {"@", 1, "`", 1, true, false},       {"Z", 1, "z", 1, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str_equal(c.a, c.la, c.b, c.lb, c.fold), c.expected)
            << c.a << "/" << c.la << " vs " << c.b << "/" << c.lb << " fold " << c.fold;
    }
}

TEST(TextHelpers, StrFind) {
    struct Case {
        const char* text;
        int length;
        const char* pattern;
        int pattern_length;
        int expected;
    };
    const Case cases[] = {
        {"abcb", -1, "b", -1, 1},      {"abcb", -1, "", -1, 0},
        {"abcb", -1, "x", -1, -1},     {"abcb", -1, "cb", -1, 2},  // match ending at the last byte
        {"abcb", 3, "cb", -1, -1},      // ... but not past the given length
        {"abcb", -1, "abcbx", -1, -1},  // pattern longer than text
        {"", -1, "", -1, 0},           {"aab", -1, "ab", 2, 1},
        {"abAB", -1, "AB", -1, 2},  // never folded
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str_find(c.text, c.length, c.pattern, c.pattern_length), c.expected)
            << c.text << " / " << c.pattern;
    }
}

TEST(TextHelpers, HasSuffix) {
    static const char kList[] = "vrl\0hlp\0";  // the array's own NUL ends the list
    struct Case {
        const char* name;
        int length;
        bool fold;
        bool expected;
    };
    const Case cases[] = {
        {"lib.vrl", -1, false, true},   {"doc.hlp", -1, false, true},
        {"LIB.VRL", -1, true, true},    {"LIB.VRL", -1, false, false},
        {"lib", -1, true, false},        // no dot
        {"a.vrl.txt", -1, true, false},  // only the part after the last dot counts
        {"a.txt.vrl", -1, true, true},  {"lib.", -1, true, false},  // empty part matches no suffix
        {"lib.vr", -1, true, false},    {"lib.vrlx", -1, true, false},
        {"lib.vrl.x", 7, true, true},  // length cuts the name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_suffix(c.name, c.length, kList, c.fold), c.expected)
            << c.name << " fold " << c.fold;
    }
    EXPECT_FALSE(has_suffix("lib.vrl", -1, "", true));  // empty list
}

TEST(TextHelpers, CopyCstr) {
    // 5 bytes into 3: first 3 copied, no NUL written.
    char dest[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(copy_cstr(dest, 3, "hello", -1), 3);
    EXPECT_EQ(std::string(dest, 4), "helx");

    // Room left: a NUL follows; an explicit length copies that many bytes.
    char room[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(copy_cstr(room, 6, "hello", 2), 2);
    EXPECT_EQ(std::string(room, 6), std::string("he\0xxx", 6));

    // Destination before the source (copied forwards).
    char fwd[9] = "abcdefgh";
    EXPECT_EQ(copy_cstr(fwd, 8, fwd + 2, 4), 4);
    EXPECT_EQ(std::string(fwd, 8), std::string("cdef\0fgh", 8));

    // Destination after the source (copied backwards).
    char back[9] = "abcdefgh";
    EXPECT_EQ(copy_cstr(back + 2, 6, back, 4), 4);
    EXPECT_EQ(std::string(back, 8), std::string("ababcd\0h", 8));

    // Same area: nothing moves, the NUL still follows.
    char same[6] = "abcde";
    EXPECT_EQ(copy_cstr(same, 5, same, 3), 3);
    EXPECT_EQ(std::string(same, 5), std::string("abc\0e", 5));
}

TEST(TextHelpers, Appenders) {
    char buf[10];
    std::memset(buf, '.', sizeof buf);
    int p = 8;
    append_cstr(buf, &p, "abc", 10);
    EXPECT_EQ(p, 9);
    EXPECT_EQ(std::string(buf, 10), "........a.");

    // Already at the limit: nothing happens.
    append_cstr(buf, &p, "z", 10);
    append_bytes(buf, &p, "z", 1, 10);
    append_repeat(buf, &p, 'z', 3, 10);
    EXPECT_EQ(p, 9);
    EXPECT_EQ(std::string(buf, 10), "........a.");

    std::memset(buf, '.', sizeof buf);
    p = 0;
    append_bytes(buf, &p, "a\0b", 3, 10);  // exactly count bytes, NULs included
    append_repeat(buf, &p, '-', 4, 10);
    append_bytes(buf, &p, "xyz", 0, 10);
    EXPECT_EQ(p, 7);
    EXPECT_EQ(std::string(buf, 10), std::string("a\0b----...", 10));
    append_repeat(buf, &p, '+', 5, 10);
    EXPECT_EQ(p, 9);
    EXPECT_EQ(std::string(buf, 10), std::string("a\0b----++.", 10));

    uint16_t wide[5] = {0, 0, 0, 0, 0};
    int q = 2;
    append_repeat_w(wide, &q, 0x20AC, 5, 5);
    EXPECT_EQ(q, 4);
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(wide[2], 0x20AC);
    EXPECT_EQ(wide[3], 0x20AC);
    EXPECT_EQ(wide[4], 0);
}

TEST(TextHelpers, Utf8PutChar) {
    struct Case {
        uint16_t unit;
        int position;
        int size;
        std::vector<uint8_t> expected;  // empty: nothing written
    };
    const Case cases[] = {
        {0x41, 0, 8, {0x41}},
        {0xE9, 0, 8, {0xC3, 0xA9}},
        {0x7FF, 0, 8, {0xDF, 0xBF}},
        {0x20AC, 0, 8, {0xE2, 0x82, 0xAC}},
        {0xFFFF, 0, 8, {0xEF, 0xBF, 0xBF}},
        {0x20AC, 5, 8, {0xE2, 0x82, 0xAC}},  // exactly 3 bytes of room: written
        {0x20AC, 6, 8, {}},                  // only 2 bytes of room
        {0x41, 6, 8, {}},                    // even a 1-byte character needs 3
    };
    for (const Case& c : cases) {
        char buf[8];
        std::memset(buf, 0x55, sizeof buf);
        int p = c.position;
        utf8_put_char(buf, &p, c.unit, c.size);
        EXPECT_EQ(p, c.position + static_cast<int>(c.expected.size())) << std::hex << c.unit;
        for (size_t k = 0; k < c.expected.size(); ++k) {
            EXPECT_EQ(static_cast<uint8_t>(buf[c.position + k]), c.expected[k])
                << std::hex << c.unit << " byte " << k;
        }
        const size_t after = c.position + c.expected.size();
        if (after < sizeof buf) {
            EXPECT_EQ(buf[after], 0x55) << std::hex << c.unit;
        }
    }
}

TEST(TextHelpers, Utf8GetChar) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool valid;
        uint16_t unit;  // expected out; 0x5555 means left unchanged
        int advance;
    };
    const Case cases[] = {
        {{0x41}, true, 0x41, 1},
        {{0xC3, 0xA9}, true, 0xE9, 2},
        {{0xC3, 0x41}, false, 0x5555, 1},
        {{0xC3}, false, 0x5555, 1},  // truncated 2-byte form
        {{0xE2, 0x82, 0xAC}, true, 0x20AC, 3},
        {{0xE2, 0x82}, false, 0x5555, 1},  // truncated 3-byte form
        {{0xE2, 0x82, 0x41}, false, 0x5555, 1},
        {{0x80}, false, 0x5555, 1},                    // lone continuation byte
        {{0xF0, 0x9F, 0x98, 0x80}, false, 0x5555, 1},  // 4-byte forms are not decoded
        {{0xFF}, false, 0x5555, 1},
        {{0xC0, 0x80}, true, 0x0000, 2},        // overlong, accepted
        {{0xED, 0xA0, 0x80}, true, 0xD800, 3},  // surrogate, accepted
    };
    for (const Case& c : cases) {
        uint16_t out = 0x5555;
        int p = 0;
        EXPECT_EQ(utf8_get_char(c.bytes.data(), static_cast<int>(c.bytes.size()), &p, &out),
                  c.valid)
            << std::hex << int{c.bytes[0]};
        EXPECT_EQ(out, c.unit) << std::hex << int{c.bytes[0]};
        EXPECT_EQ(p, c.advance) << std::hex << int{c.bytes[0]};
    }

    // Decoding from the middle, and with no position (start at 0).
    const uint8_t text[] = {'a', 0xC3, 0xA9, 'b'};
    int p = 1;
    uint16_t out = 0;
    EXPECT_TRUE(utf8_get_char(text, 4, &p, &out));
    EXPECT_EQ(out, 0xE9);
    EXPECT_EQ(p, 3);
    EXPECT_TRUE(utf8_get_char(text + 1, 3, nullptr, &out));
    EXPECT_EQ(out, 0xE9);
    // The length bounds a sequence even when more bytes follow in memory.
    p = 1;
    out = 0x5555;
    EXPECT_FALSE(utf8_get_char(text, 2, &p, &out));
    EXPECT_EQ(p, 2);
    EXPECT_EQ(out, 0x5555);
}

TEST(TextHelpers, Utf8RoundTrip) {
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        char buf[4];
        int w = 0;
        utf8_put_char(buf, &w, static_cast<uint16_t>(u), 4);
        int r = 0;
        uint16_t out = 0;
        ASSERT_TRUE(utf8_get_char(reinterpret_cast<const uint8_t*>(buf), w, &r, &out)) << u;
        ASSERT_EQ(out, u);
        ASSERT_EQ(r, w);
    }
}

TEST(TextHelpers, ParseDecimal) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        bool ok;
        double value;
        int end;  // position after the call
    };
    const Case cases[] = {
        {"  -1.5e2x", true, -150, 8},
        {"e5", false, 0, 0},
        {"7e", true, 7, 2},
        {"7ex", true, 7, 2},
        {"7e-", true, 7, 3},
        {".", true, 0, 1},
        {"+5", true, 5, 2},
        {"\t42 ", true, 42, 3},
        {"1E+3", true, 1000, 4},
        {"25e-1", true, 2.5, 5},
        {"1.", true, 1, 2},
        {".5", true, 0.5, 2},
        {"-", false, 0, 0},
        {"- 1", false, 0, 0},
        {"--1", false, 0, 0},
        {"", false, 0, 0},
        {"   ", false, 0, 0},
        {"x1", false, 0, 0},
        {"1e99999999999", true, inf, 13},
        {"1e-99999999999", true, 0, 14},
        {"0e99999999999", true, 0, 13},  // a zero mantissa stays zero, not NaN
        {"1e400", true, inf, 5},
    };
    for (const Case& c : cases) {
        int p = 0;
        double out = -99;
        EXPECT_EQ(parse_decimal(c.text, -1, &p, &out), c.ok) << c.text;
        EXPECT_EQ(p, c.end) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : -99) << c.text;
    }

    // The fraction is built by repeated tenths, not correctly rounded: 0.3 comes out as
    // 0.1 * 3 = 0.30000000000000004.
    double out = 0;
    ASSERT_TRUE(parse_decimal("0.3", -1, nullptr, &out));
    EXPECT_EQ(out, 3 * 0.1);
    EXPECT_NE(out, 0.3);

    // Length and start position bound the text; a null position starts at 0.
    int p = 2;
    ASSERT_TRUE(parse_decimal("xx123", 4, &p, &out));
    EXPECT_EQ(out, 12);
    EXPECT_EQ(p, 4);
    ASSERT_TRUE(parse_decimal("-0", -1, nullptr, &out));
    EXPECT_TRUE(std::signbit(out));
}

}  // namespace
}  // namespace mervato
