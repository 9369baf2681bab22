// Readers over a source record, the UTF-8 decoder's NUL-terminated mode, and line mode.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "text/text.h"

namespace mervato {
namespace {

// Drives the text readers, the single-character decoder and the parser's line mode over small
// in-memory inputs. A source remembers how far it has been read, so the calls within a test depend
// on their order: each resumes where the last one stopped. A reader answers 0 with a count when it
// delivers something and xmlEndOfFile when it delivers nothing, whether the input, the limit or
// the room ran out. Line mode pulls its text through the same readers, installed as callbacks.
TEST(XmlReaders, Utf8DecodesSkipsAndCounts) {
    const uint8_t bytes[] = {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xFF, 'a', 'b', 'c'};
    XmlTextSource src{bytes, sizeof bytes, 0};
    XmlChar out[8] = {};
    int count = 0;
    // Read and written by the call: each delivered character takes one off, so 3 comes back as 0.
    int limit = 3;
    // The bad byte 0xFF yields nothing; the limit stops the read after three characters.
    ASSERT_EQ(read_utf8_text(out, 8, &count, &limit, &src), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(limit, 0);
    EXPECT_EQ(out[0], 0x00E9);
    EXPECT_EQ(out[1], 0x20AC);
    EXPECT_EQ(out[2], 'a');
    EXPECT_EQ(read_utf8_text(out, 8, &count, &limit, &src), xmlEndOfFile);  // limit 0
    // A null limit means no limit, so the capacity alone stops this read after b and leaves c for
    // a later call.
    ASSERT_EQ(read_utf8_text(out, 1, &count, nullptr, &src), 0);            // capacity 1
    EXPECT_EQ(count, 1);
    EXPECT_EQ(out[0], 'b');
    EXPECT_EQ(read_utf8_text(out, 0, &count, nullptr, &src), xmlEndOfFile);  // no room
    ASSERT_EQ(read_utf8_text(out, 8, &count, nullptr, &src), 0);
    EXPECT_EQ(out[0], 'c');
    EXPECT_EQ(read_utf8_text(out, 8, &count, nullptr, &src), xmlEndOfFile);  // nothing left

    // A stray continuation byte, a byte that starts no sequence, and a sequence cut off by the end
    // of the data. A read that finds no character at all must report the end, not success with a
    // count of 0.
    const uint8_t bad[] = {0x80, 0xFF, 0xE2, 0x82};
    XmlTextSource only_bad{bad, sizeof bad, 0};
    EXPECT_EQ(read_utf8_text(out, 8, &count, nullptr, &only_bad), xmlEndOfFile);
}

TEST(XmlReaders, Utf16AndLatin1DeliverUnits) {
    // 0xFFFF must come through as an ordinary unit, not as an end mark. The source's length of 3
    // counts 16-bit units here, not bytes.
    const XmlChar units[] = {0x20AC, 'x', 0xFFFF};
    const uint8_t latin[] = {0xE9, 'x', 0xFF};
    XmlTextSource sources[] = {{units, 3, 0}, {latin, 3, 0}};
    decltype(&read_utf16_text) readers[] = {read_utf16_text, read_latin1_text};
    const XmlChar expected[2][3] = {{0x20AC, 'x', 0xFFFF}, {0x00E9, 'x', 0x00FF}};
    for (int r = 0; r < 2; ++r) {
        XmlChar out[4] = {};
        int count = 0;
        int limit = 2;
        ASSERT_EQ(readers[r](out, 4, &count, &limit, &sources[r]), 0);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(limit, 0);
        EXPECT_EQ(out[0], expected[r][0]);
        EXPECT_EQ(out[1], expected[r][1]);
        // The spent limit, and then the zero capacity, must end the call without consuming
        // anything: the third unit is still there for the read after them.
        EXPECT_EQ(readers[r](out, 4, &count, &limit, &sources[r]), xmlEndOfFile);
        EXPECT_EQ(readers[r](out, 0, &count, nullptr, &sources[r]), xmlEndOfFile);
        ASSERT_EQ(readers[r](out, 4, &count, nullptr, &sources[r]), 0);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(out[0], expected[r][2]);
        EXPECT_EQ(readers[r](out, 4, &count, nullptr, &sources[r]), xmlEndOfFile);
    }
}

TEST(XmlReaders, DecoderWithoutLengthStopsAtNul) {
    struct Case {
        const char* bytes;
        bool valid;
        XmlChar unit;
        // A failed decode moves on by one byte, even at the start of a 4-byte sequence, so
        // decoding can resume at the next byte.
        int advance;
    };
    const Case cases[] = {
        {"\xC3\xA9", true, 0x00E9, 2}, {"\xE2\x82\xAC", true, 0x20AC, 3},
        {"\xC3", false, 0, 1},      // continuation byte is the NUL
        {"\xE2\x82", false, 0, 1},  // second continuation is the NUL
        {"\xE2", false, 0, 1},         {"\xF0\x9F\x98\x80", false, 0, 1},  // no 4-byte forms
        {"\x80", false, 0, 1},
    };
    for (const Case& c : cases) {
        int position = 0;
        // A value no case expects, so the zero that a failed decode must write can be told from an
        // untouched output.
        XmlChar unit = 0x7777;
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes);
        EXPECT_EQ(decode_utf8_char(bytes, -1, &position, &unit), c.valid) << c.bytes;
        EXPECT_EQ(unit, c.unit) << c.bytes;
        EXPECT_EQ(position, c.advance) << c.bytes;
        // The engine's name keeps the output of a failed decode.
        XmlChar kept = 0x7777;
        EXPECT_EQ(utf8_get_char(bytes, -1, nullptr, &kept), c.valid);
        EXPECT_EQ(kept, c.valid ? c.unit : 0x7777);
    }
}

// Delivers nothing on every call. With no buffer set, the line read must answer xmlNoBuffer rather
// than this end status.
int read_once_then_end(XmlChar*, int, int*, int*, void*) {
    return xmlEndOfFile;
}

int read_one_at_a_time(XmlChar* dest, int capacity, int* count, int* limit, void* source) {
    // Cuts the room to one unit but passes zero or less through unchanged, so the reader's own
    // no-room answer is kept.
    return read_utf8_text(dest, capacity < 1 ? capacity : 1, count, limit, source);
}

TEST(XmlReaders, LineMode) {
    std::vector<XmlChar> buffer(64);
    XmlParser parser;
    init_xml_parser(&parser);
    const XmlChar* text = nullptr;
    int length = -1;
    EXPECT_EQ(read_xml_line(&parser, &text, &length, nullptr), xmlNoReadCallback);
    set_xml_read_callback(&parser, read_once_then_end);
    EXPECT_EQ(read_xml_line(&parser, &text, &length, nullptr), xmlNoBuffer);
    set_xml_buffer(&parser, buffer.data(), 64);
    EXPECT_EQ(read_xml_line(&parser, &text, &length, nullptr), xmlEndOfFile);

    // Chunk sizes of 1 and of the whole text: the CR LF split between reads stays one break.
    for (XmlReadCallback reader : {read_one_at_a_time, read_utf8_text}) {
        const char* input = "ab\r\ncd";
        XmlTextSource src{input, 6, 0};
        // The buffer set before the loop has to outlast the reset, as only the callback and its
        // data are set again.
        reset_xml_parser(&parser);
        set_xml_read_callback(&parser, reader);
        set_xml_read_data(&parser, &src);
        ASSERT_EQ(read_xml_line(&parser, &text, &length, nullptr), 0);
        EXPECT_EQ(length, 2);
        EXPECT_EQ(text[0], 'a');
        drop_xml_line(&parser);
        EXPECT_EQ(parser.line, 2);
        // The last line has no break after it: the end of the input closes it and the read still
        // answers 0. Only the read after its drop reports the end.
        ASSERT_EQ(read_xml_line(&parser, &text, &length, nullptr), 0);
        EXPECT_EQ(length, 2);
        EXPECT_EQ(text[0], 'c');
        EXPECT_EQ(text[1], 'd');
        drop_xml_line(&parser);
        EXPECT_EQ(parser.fill, 0);
        EXPECT_EQ(read_xml_line(&parser, &text, &length, nullptr), xmlEndOfFile);
    }
}

}  // namespace
}  // namespace mervato
