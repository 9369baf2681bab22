// Character sets: declarations in the first lines, the two code pages, conversions between
// every form with their size bounds, in-place conversion, the unit form of the UTF-8 coder and
// the "+convertcharset" hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "text/text.h"

namespace mervato {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The published mappings of bytes 0x80 to 0xFF, written as the characters they stand for
// (U+F702 for the five bytes that windows-1252 leaves unassigned).
const char kWindows1252Text[] =
    "€\uF702‚ƒ„…†‡ˆ‰Š‹Œ\uF702Ž\uF702"  // 80
    "\uF702‘’“”•–—˜™š›œ\uF702žŸ"       // 90
    "\u00A0¡¢£¤¥¦§¨©ª«¬\u00AD®¯"       // A0
    "°±²³´µ¶·¸¹º»¼½¾¿"                 // B0
    "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏ"                 // C0
    "ÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞß"                 // D0
    "àáâãäåæçèéêëìíîï"                 // E0
    "ðñòóôõö÷øùúûüýþÿ"                 // F0
    ;
const char kMacRomanText[] =
    "ÄÅÇÉÑÖÜáàâäãåçéè"       // 80
    "êëíìîïñóòôöõúùûü"       // 90
    "†°¢£§•¶ß®©™´¨≠ÆØ"       // A0
    "∞±≤≥¥µ∂∑∏π∫ªºΩæø"       // B0
    "¿¡¬√ƒ≈∆«»…\u00A0ÀÃÕŒœ"  // C0
    "–—“”‘’÷◊ÿŸ⁄€‹›ﬁﬂ"       // D0
    "‡·‚„‰ÂÊÁËÈÍÎÏÌÓÔ"       // E0
    "\uF8FFÒÚÛÙıˆ˜¯˘˙˚¸˝˛ˇ"  // F0
    ;

// Decodes the literal one character at a time; utf8_decode_char moves p forward, which is what
// ends the loop. The text must contain no zero byte, because its length comes from strlen.
std::vector<uint16_t> units_of(const char* text) {
    std::vector<uint16_t> units;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const auto length = static_cast<int32_t>(std::strlen(text));
    for (int32_t p = 0; p < length;) {
        uint16_t unit = 0;
        EXPECT_TRUE(utf8_decode_char(bytes, length, &p, &unit));
        units.push_back(unit);
    }
    return units;
}

TEST(Charsets, CodePagesMatchThePublishedMappings) {
    // Comparing whole vectors also checks the count: a character missing from or added to the
    // literal changes the size from 128 and fails.
    EXPECT_EQ(units_of(kWindows1252Text),
              std::vector<uint16_t>(windows1252_table, windows1252_table + 128));
    EXPECT_EQ(units_of(kMacRomanText),
              std::vector<uint16_t>(mac_roman_table, mac_roman_table + 128));
    // The tables start at byte 0x80, so a byte's entry is at byte - 0x80; lower bytes have no
    // entry.
    for (int byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(windows1252_table[byte - 0x80], kUnassignedUnit) << byte;
    EXPECT_EQ(mac_roman_table[0xDB - 0x80], 0x20AC);
    EXPECT_EQ(mac_roman_table[0xF0 - 0x80], 0xF8FF);
}

// An id of 0 means that no declaration was found. 307 means that one was found but its name was
// not recognised, as for "utf8x" or the empty name in "%charset=;".
struct Declaration {
    std::string text;
    int32_t id;
    std::string name;  // the name reported, for found declarations
};

TEST(Charsets, DeclarationsInTheFirstTwoLines) {
    const std::string bom = "\xEF\xBB\xBF";
    // The cases fix these rules: the comment sign must be the first character of its line, though
    // a byte-order mark may precede it; the third line is not searched; "Charset=" with a capital
    // does not count; and the name ends at a blank, a line end or ';'.
    const Declaration cases[] = {
        {"% charset=iso-8859-1\nx=1;\n", 8, "iso-8859-1"},
        {"//charset=MacRoman\n", 307, "MacRoman"},
        {"// Charset=utf-8\n", 0, ""},
        {"// charset=UTF-8\n", 3, "UTF-8"},
        {"% charset=macintosh\n", 9, "macintosh"},
        {"% charset=usascii", 3, "usascii"},
        {"%\tcharset=ascii\r\n", 3, "ascii"},
        {"% charset=iso-latin-1 more", 8, "iso-latin-1"},
        {"%charset=MacOSRoman\n", 9, "MacOSRoman"},
        {"% first\n% second\n% charset=iso-8859-1\n", 0, ""},
        {"x = 1;\n% charset=iso-8859-1\n", 8, "iso-8859-1"},
        {"x = 1;\r\n// charset=macintosh\n", 9, "macintosh"},
        {" % charset=iso-8859-1\n", 0, ""},
        {"\t% charset=iso-8859-1\n", 0, ""},
        {bom + "% charset=iso-8859-1\n", 8, "iso-8859-1"},
        {"% charset=utf8x\n", 307, "utf8x"},
        {"%charset=", 0, ""},
        {"%charset=;", 307, ""},
        {"", 0, ""},
    };
    for (const Declaration& c : cases) {
        SCOPED_TRACE(c.text);
        const auto length = static_cast<int32_t>(c.text.size());
        EXPECT_EQ(detect_declared_charset(c.text.data(), length), c.id);
        // This is narrower than being found: id 3, given for UTF-8 and ASCII names, answers false
        // although find_charset_declaration below still reports the name.
        EXPECT_EQ(has_charset_declaration(c.text.data(), length),
                  c.id == 8 || c.id == 9 || c.id == 307);
        int32_t start = -1, n = -1;
        // The start is an offset from the beginning of the text, so with a byte-order mark it
        // includes those three bytes.
        const bool found = find_charset_declaration(c.text.data(), length, &start, &n);
        ASSERT_EQ(found, c.id != 0);
        if (found) {
            EXPECT_EQ(c.text.substr(static_cast<size_t>(start), static_cast<size_t>(n)), c.name);
        }
    }
}

// Converts the bytes (null destination first, to check that counting agrees with writing).
Bytes convert(const Bytes& in, int32_t source, int32_t target, uint16_t replacement = 0) {
    int32_t counted = -1;
    convert_charset(in.data(), static_cast<int32_t>(in.size()), source, nullptr, &counted, target,
                    replacement);
    // The one byte beyond the bound keeps the vector from being empty, whose data() could be null,
    // and a null destination asks only for the count.
    Bytes out(static_cast<size_t>(
                  converted_size_bound(static_cast<int64_t>(in.size()), source, target, false)) +
                  1,
              0xEE);
    int32_t n = -1;
    convert_charset(in.data(), static_cast<int32_t>(in.size()), source, out.data(), &n, target,
                    replacement);
    EXPECT_EQ(counted, n);
    EXPECT_LE(n, static_cast<int32_t>(out.size()) - 1) << "more than the bound";
    // If the kernel left n at -1, the cast to size_t would ask for an enormous vector; clamping
    // lets the comparison fail normally instead.
    out.resize(static_cast<size_t>(n < 0 ? 0 : n));
    return out;
}

// One conversion with its exact output. The replacement is written for a character that the target
// cannot hold; with 0 the character is dropped, so U+0100 to charset 8 gives '?' or nothing.
struct Conversion {
    Bytes in;
    int32_t source;
    int32_t target;
    uint16_t replacement;
    Bytes out;
};

TEST(Charsets, ConvertsBetweenTheForms) {
    const Bytes a_e_euro = bytes_of("A\xC3\xA9\xE2\x82\xAC");  // "Aé€" in UTF-8
    // The bytes show how the 16-bit forms differ: 4 and 5 put the high byte first, 6 and 7 the low
    // byte first, and only 4 writes the mark FE FF, which it does not require when reading.
    // Charset 2 drops the top bit on input, so 0xC1 becomes 0x41. Charsets 1 and 10 as source, and
    // 1 as target, give no output.
    const Conversion cases[] = {
        {{0x80}, 8, 3, 0, {0xE2, 0x82, 0xAC}},
        {{0x81}, 8, 3, 0, {0xEF, 0x9C, 0x82}},
        {{0xF0}, 9, 3, 0, {0xEF, 0xA3, 0xBF}},
        {{'a', 0xE9}, 8, 3, 0, {'a', 0xC3, 0xA9}},
        {{0xE2, 0x82, 0xAC}, 3, 8, 0, {0x80}},
        {{0xE2, 0x82, 0xAC}, 3, 9, 0, {0xDB}},
        {{0xEF, 0x9C, 0x82}, 3, 8, 0, {0x81}},  // the first of the unassigned bytes
        {{0xC4, 0x80}, 3, 8, 0x3F, {'?'}},      // U+0100
        {{0xC4, 0x80}, 3, 8, 0, {}},
        {{0xC4, 0x80, 'x'}, 3, 2, 0x3F, {'?', 'x'}},
        {{0xC4, 0x80, 'x'}, 3, 2, 0, {'x'}},
        {{0xC1}, 2, 3, 0, {0x41}},
        {a_e_euro, 3, 4, 0, {0xFE, 0xFF, 0x00, 0x41, 0x00, 0xE9, 0x20, 0xAC}},
        {a_e_euro, 3, 5, 0, {0x00, 0x41, 0x00, 0xE9, 0x20, 0xAC}},
        {a_e_euro, 3, 6, 0, {0x41, 0x00, 0xE9, 0x00, 0xAC, 0x20}},
        {a_e_euro, 3, 7, 0, {0x41, 0x00, 0xE9, 0x00, 0xAC, 0x20}},
        {{0x00, 0x41, 0x00, 0xE9, 0x20, 0xAC}, 5, 3, 0, a_e_euro},
        {{0x00, 0x41, 0x00, 0xE9, 0x20, 0xAC}, 4, 3, 0, a_e_euro},
        {{0x41, 0x00, 0xE9, 0x00, 0xAC, 0x20}, 6, 3, 0, a_e_euro},
        {{0x41, 0x00, 0xE9, 0x00, 0xAC, 0x20}, 7, 3, 0, a_e_euro},
        {{0x41, 0x00, 0x42}, 6, 3, 0, {'A'}},  // odd length: the last byte is left
        {{0x00, 0x41, 0x00}, 5, 3, 0, {'A'}},
        {{'a', 'b'}, 1, 3, 0, {}},
        {{'a', 'b'}, 10, 3, 0, {}},
        {{'a', 'b'}, 3, 1, 0, {}},
        {{0xC3, 0x41}, 3, 3, 0, {0x00, 0x41}},  // an invalid byte becomes the unit 0
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
        EXPECT_EQ(convert(c.in, c.source, c.target, c.replacement), c.out);
    }
}

TEST(Charsets, SizeBounds) {
    // Ten bytes of a 16-bit form hold five units; 18 is three UTF-8 bytes for each of 5 + 1. The
    // last argument asks for the in-place bound, which is larger here: three bytes for each input
    // byte, in both directions.
    EXPECT_EQ(converted_size_bound(10, 5, 3, false), 18);
    EXPECT_EQ(converted_size_bound(10, 5, 3, true), 30);
    EXPECT_EQ(converted_size_bound(10, 3, 5, false), 20);
    EXPECT_EQ(converted_size_bound(10, 3, 5, true), 30);
    // Charset 4 needs two bytes more than charset 5 for the mark it writes first: 20 + 2 = 22.
    EXPECT_EQ(converted_size_bound(10, 3, 4, false), 22);
    for (int32_t source : {8, 0, 307})
        EXPECT_EQ(converted_size_bound(10, source, 3, false), 30) << source;
    // An odd length rounds down before the spare unit is added: 11 / 2 + 1 = 6, at one byte each.
    EXPECT_EQ(converted_size_bound(11, 5, 2, false), 6);
    // The declared 8-bit text has 21 + 3 = 24 bytes, so the size to provide is 72, the declaration
    // line being counted at three bytes each as well.
    const std::string text = "% charset=iso-8859-1\nabc";
    EXPECT_EQ(converted_text_size(text.data(), static_cast<int32_t>(text.size())),
              3 * static_cast<int64_t>(text.size()));
}

TEST(Charsets, ConvertsInPlaceWithinTheBound) {
    struct Case {
        Bytes in;
        int32_t source, target;
    };
    // The cases include growing and shrinking conversions. When the output grows, plain
    // front-to-back writing would overwrite input not yet read; convert(), with its separate
    // destination, supplies the expected bytes.
    const Case cases[] = {
        {Bytes(100, 0x80), 8, 3},
        {bytes_of("A\xC3\xA9\xE2\x82\xAC\xE2\x82\xAC"), 3, 4},
        {{0x20, 0xAC, 0x20, 0xAC, 0x00, 0x41}, 5, 3},
        {{0xAC, 0x20, 0xE9, 0x00}, 6, 3},
        {{0x80, 0xDB, 'x'}, 9, 6},
    };
    for (const Case& c : cases) {
        const Bytes expected = convert(c.in, c.source, c.target);
        // The bound must be taken with true here: the buffer has to hold the input and the output
        // at once, which the ordinary bound does not allow for.
        const auto bound = static_cast<size_t>(
            converted_size_bound(static_cast<int64_t>(c.in.size()), c.source, c.target, true));
        Bytes buffer(bound, 0);
        std::copy(c.in.begin(), c.in.end(), buffer.begin());
        int32_t n = -1;
        convert_charset(buffer.data(), static_cast<int32_t>(c.in.size()), c.source, buffer.data(),
                        &n, c.target, 0);
        buffer.resize(static_cast<size_t>(n));
        EXPECT_EQ(buffer, expected) << c.source << " -> " << c.target;
    }
    // An exact fit: 100 bytes of 0x80 become 100 euro signs of three bytes and fill all 300. Each
    // triple is checked, so input overwritten before it was read would show at its position.
    Bytes euros(300, 0);
    std::fill(euros.begin(), euros.begin() + 100, 0x80);
    int32_t n = -1;
    convert_charset(euros.data(), 100, 8, euros.data(), &n, 3, 0);
    ASSERT_EQ(n, 300);
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(Bytes(euros.begin() + 3 * k, euros.begin() + 3 * k + 3),
                  (Bytes{0xE2, 0x82, 0xAC}));
}

TEST(Charsets, Utf8UnitCoder) {
    struct Case {
        Bytes in;
        uint16_t unit;
        int32_t advance;
        bool valid;
    };
    // A bad or cut sequence gives unit 0 and advances a single byte, so the 0x41 after 0xC3 is
    // read again as 'A'. The pair C0 80 also gives unit 0 but is valid and advances two, so only
    // the return value tells the two apart.
    const Case cases[] = {
        {{0xC3, 0xA9}, 0xE9, 2, true}, {{0xC3, 0x41}, 0, 1, false},
        {{0xE2, 0x82}, 0, 1, false},   {{0xC0, 0x80}, 0, 2, true},
        {{0x80}, 0, 1, false},         {{0xE2, 0x82, 0xAC}, 0x20AC, 3, true},
    };
    for (const Case& c : cases) {
        int32_t p = 0;
        // The odd starting value proves that a failed decode still writes the unit, since those
        // cases expect 0.
        uint16_t unit = 0x5555;
        EXPECT_EQ(utf8_decode_char(c.in.data(), static_cast<int32_t>(c.in.size()), &p, &unit),
                  c.valid);
        EXPECT_EQ(unit, c.unit);
        EXPECT_EQ(p, c.advance);
    }
    // A null destination only returns the size. 0x7F, 0x7FF and 0xFFFF are the largest units that
    // take one, two and three bytes.
    EXPECT_EQ(utf8_encode_char(0x7F, nullptr), 1);
    EXPECT_EQ(utf8_encode_char(0x7FF, nullptr), 2);
    EXPECT_EQ(utf8_encode_char(0xFFFF, nullptr), 3);
    uint8_t out[3] = {};
    EXPECT_EQ(utf8_encode_char(0x20AC, out), 3);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xE2, 0x82, 0xAC}));
}

// The hook over a buffer of the given capacity; returns its answer and leaves the text in text.
int run_hook(std::string* text, int32_t capacity) {
    std::vector<char> buffer(static_cast<size_t>(capacity) + 1, '#');
    std::copy(text->begin(), text->end(), buffer.begin());
    // The length goes both ways: the hook reads the size of the text from it and leaves the size
    // of the result in it.
    auto length = static_cast<int32_t>(text->size());
    const int e = convert_charset_hook(nullptr, buffer.data(), capacity, &length, nullptr);
    EXPECT_EQ(buffer[static_cast<size_t>(capacity)], '#') << "written past the capacity";
    *text = std::string(buffer.data(), static_cast<size_t>(length));
    return e;
}

TEST(Charsets, HookConvertsDeclaredTextsInPlace) {
    // These texts must come back byte for byte: without a declaration, declared as UTF-8 or ASCII,
    // or with an unknown name, where the hook reports err::charset and does not touch the text.
    for (const std::string& original :
         {std::string("x = 'caf\xC3\xA9';\n"), std::string("% charset=utf8\n\xC3\xA9"),
          std::string("// charset=ascii\nabc"), std::string("% charset=klingon\n\xE9")}) {
        std::string text = original;
        EXPECT_EQ(run_hook(&text, 1000), original.find("klingon") != std::string::npos
                                             ? static_cast<int>(err::charset)
                                             : 0);
        EXPECT_EQ(text, original);
    }
    // The line of 21 bytes and 79 bytes of 0x80 make 100. The result needs only 21 + 79 * 3 = 258
    // bytes, yet 299 is refused and 300 accepted: the room is measured against the bound of three
    // bytes per input byte.
    const std::string declared = "% charset=iso-8859-1\n" + std::string(79, '\x80');
    ASSERT_EQ(declared.size(), 100u);
    std::string text = declared;
    EXPECT_EQ(run_hook(&text, 299), err::dataOverflow);
    // A refused text stays whole, which is why the same string can be given to the next call with
    // more room.
    EXPECT_EQ(text, declared);
    EXPECT_EQ(run_hook(&text, 300), 0);
    std::string expected = "% charset=iso-8859-1\n";
    for (int k = 0; k < 79; ++k)
        expected += "\xE2\x82\xAC";
    EXPECT_EQ(text.size(), 258u);
    EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace mervato
