// XML parser: event streams of documents (compared whole, for every read chunk size), references
// and entity tables, errors with their codes, messages and lines, room limits, callbacks that
// stop the parse, and readers that misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/xml_recorder.h"

namespace mervato {
namespace {

using testing::record_with;
using testing::record_xml;
using testing::XmlOptions;
using testing::XmlRecord;
using Events = std::vector<std::string>;

// Replacements of other lengths than their references: "&x;" grows from 3 characters to 8 and
// "&y;" from 3 to 20, while "&lt;" shrinks from 4 to 2. Its "LT" also shows that a table's row
// takes the place of the usual "<". The null row ends the table.
const XmlEntity kLongTable[] = {
    {"&x;", "abcdefgh"},
    {"&y;", "0123456789abcdefghij"},
    {"&lt;", "LT"},
    {nullptr, nullptr},
};

// Size 1 puts a read boundary between any two characters, so references, CDATA marks and line ends
// are split at each possible place. 1024 is longer than any input of the tables below, so those
// arrive in one read.
constexpr int kChunks[] = {1, 2, 3, 7, 1024};

TEST(XmlParser, SetUp) {
    XmlParser parser;
    // Filled with a non-zero pattern first, so a field that init_xml_parser() forgets cannot pass
    // as null or 0 by luck.
    std::memset(&parser, 0x5A, sizeof parser);
    init_xml_parser(&parser);
    EXPECT_EQ(parser.read, nullptr);
    EXPECT_EQ(parser.read_data, nullptr);
    EXPECT_EQ(parser.buffer, nullptr);
    EXPECT_EQ(parser.name_area, nullptr);
    EXPECT_EQ(parser.entities, nullptr);
    EXPECT_EQ(parser.error_text, nullptr);
    EXPECT_EQ(parser.start_document, nullptr);
    EXPECT_EQ(parser.characters, nullptr);
    EXPECT_EQ(parser.user_data, nullptr);
    EXPECT_EQ(parser.text_capacity + parser.fill + parser.scan + parser.name_capacity, 0);
    EXPECT_EQ(parser.line, 1);

    // Without a read callback, then without a buffer: no event at all.
    testing::install_recorder(&parser);
    XmlRecord record;
    set_xml_user_data(&parser, &record);
    // Both the callback and the buffer are missing here, so the answer also fixes the order of the
    // checks: the callback comes first.
    EXPECT_EQ(parse_xml(&parser, nullptr), xmlNoReadCallback);
    set_xml_read_callback(&parser, read_utf8_text);
    EXPECT_EQ(parse_xml(&parser, nullptr), xmlNoBuffer);

    XmlChar buffer[9];
    // A stale fill count that set_xml_buffer() has to clear.
    parser.fill = 3;
    set_xml_buffer(&parser, buffer, 9);
    // The buffer is split in two, text first and names right behind it. An odd size gives the
    // spare character to the names: 9 becomes 4 and 5.
    EXPECT_EQ(parser.text_capacity, 4);
    EXPECT_EQ(parser.name_capacity, 5);
    EXPECT_EQ(parser.name_area, buffer + 4);
    EXPECT_EQ(parser.fill, 0);
}

struct DocumentCase {
    const char* input;
    Events events;  // between "doc" and "/doc"
    // With no table &lt;, &gt; and &amp; still resolve, as the rows without one show.
    const XmlEntity* table = nullptr;
};

// Checks 1 to 6: each document gives the same events and result 0 at every chunk size.
const DocumentCase kDocuments[] = {
    {"<a x='1' y = '2'/>", {"start a x=1 y=2", "end a"}},
    {"<m:mi>x</m:mi>", {"start mi", "chars x", "end mi"}},
    {"<a m:color=\"red\"/>", {"start a m:color=red", "end a"}},
    {"<a>  &lt;b&gt;</a>", {"start a", "chars <b>", "end a"}},
    {"<a> x </a>", {"start a", "chars x ", "end a"}},
    {"<a>\n  <b/>\n</a>", {"start a", "start b", "end b", "end a"}},
    {"<?xml version=\"1.0\"?><!DOCTYPE m \"x>y\"><!-- c --><a/>", {"start a", "end a"}},
    {"<?xml version=\"1.0\"?>\n<!-- c -->\r\n<a/>", {"start a", "end a"}},
    {"<a><![CDATA[a<b&c]]></a>", {"start a", "chars a<b&c", "end a"}},
    {"<a>x<![CDATA[<y>]]>z</a>", {"start a", "chars x<y>z", "end a"}},
    {"<a><![CDATA[]]></a>", {"start a", "chars ", "end a"}},
    {"<a><![CDATA[ ]]]]></a>", {"start a", "chars  ]]", "end a"}},
    {"<a>&#x41;&#65;</a>", {"start a", "chars AA", "end a"}},
    {"<a v=\"&amp;&#65;\" w='&amp;lt;'/>", {"start a v=&A w=&lt;", "end a"}},
    {"<a>&amp;lt;</a>", {"start a", "chars &lt;", "end a"}},
    {"<a>&#x1F600;&#65601;</a>", {"start a", "chars {U+F600}A", "end a"}},
    {"<a>&#xaB;&#0000000000000000065;</a>", {"start a", "chars {U+00AB}A", "end a"}},
    {"<mo>&InvisibleTimes;&NotANumber;&alpha;&lt;</mo>",
     {"start mo", "chars {U+E89E}NaN{U+03B1}<", "end mo"},
     MathmlEntityTable},
    {"<a v='&ne;&Sum;&false;'/>", {"start a v={U+2260}{U+2211}false", "end a"}, MathmlEntityTable},
    {"<a>&lt;&x;</a>", {"start a", "chars LTabcdefgh", "end a"}, kLongTable},
    {"<a>&x;&x;</a>", {"start a", "chars abcdefghabcdefgh", "end a"}, kLongTable},
    {"<a v=\"&y;\"/>", {"start a v=0123456789abcdefghij", "end a"}, kLongTable},
    {"", {}},
    {"abc", {"chars abc"}},
    {"< a\t/ >< / a >", {"start a", "end a", "end a"}},
    {"<a\nb='1\r\n2'>\r\n\t </a>", {"start a b=1{U+000D}{U+000A}2", "end a"}},
    // A NUL would end the value inside the list: it is dropped, the next name still follows.
    {"<a b='&#0;x&#x0;' c='y'/>", {"start a b=x c=y", "end a"}},
};

// Some rules the rows fix: an element name loses its prefix (m:mi gives mi) while an attribute
// name keeps it; white space at the start of a text is dropped and at its end kept; replaced text
// is not read again, so &amp;lt; gives &lt;. Numeric references keep their low 16 bits: 0x1F600
// gives U+F600, and 65601 is 65536 + 65, so it gives "A".
TEST(XmlParser, DocumentsGiveTheirEventsAtEveryChunkSize) {
    for (const DocumentCase& c : kDocuments) {
        // Two entries more than the row lists: all start as "doc", the middle is overwritten and
        // the last becomes "/doc". An empty row thus expects just the two document events.
        Events expected(c.events.size() + 2, "doc");
        std::copy(c.events.begin(), c.events.end(), expected.begin() + 1);
        expected.back() = "/doc";
        for (int chunk : kChunks) {
            XmlOptions options;
            options.chunk = chunk;
            options.table = c.table;
            const XmlRecord r = record_xml(c.input, options);
            EXPECT_EQ(r.result, 0) << c.input << " chunk " << chunk;
            // Comparing the whole list also catches a text run cut into several events at a read
            // boundary.
            EXPECT_EQ(r.events, expected) << c.input << " chunk " << chunk;
            EXPECT_TRUE(r.guard_intact) << c.input;
        }
    }
}

TEST(XmlParser, AttributeHelpers) {
    // Names and values alternate, each ended by a 0, and an empty name ends the list. Here m:color
    // has the value r, and x has an empty value.
    const XmlChar list[] = {'m', ':', 'c', 'o', 'l', 'o', 'r', 0, 'r', 0, 'x', 0, 0, 0};
    // With true the prefix before the colon may be left out, with false the full name is needed.
    // "colo" and "colors" show that the lengths must agree too.
    EXPECT_TRUE(xml_attribute_name_is(list, "color", true));
    EXPECT_FALSE(xml_attribute_name_is(list, "color", false));
    EXPECT_TRUE(xml_attribute_name_is(list, "m:color", false));
    EXPECT_FALSE(xml_attribute_name_is(list, "colo", true));
    EXPECT_FALSE(xml_attribute_name_is(list, "colors", true));
    // Each step goes past the next 0: from index 0 over the one at 7 to 8, then to 10, 12 and 13.
    // An empty value looks just like the end of the list, so a walk has to go in pairs and test
    // for the end at names.
    const XmlChar* value = next_xml_attribute_string(list);
    EXPECT_EQ(value, list + 8);
    const XmlChar* second = next_xml_attribute_string(value);
    EXPECT_EQ(second, list + 10);
    const XmlChar* second_value = next_xml_attribute_string(second);
    EXPECT_EQ(*second_value, 0);                             // an empty value
    EXPECT_EQ(*next_xml_attribute_string(second_value), 0);  // the list's end
}

TEST(XmlParser, MathmlTableRows) {
    int rows = 0;
    while (MathmlEntityTable[rows].entity != nullptr)
        ++rows;
    EXPECT_EQ(rows, kMathmlEntityRows);
    // The literal pins the constant as well as the table, so a row lost from both at once still
    // shows.
    EXPECT_EQ(rows, 109);
}

TEST(XmlParser, ResetParsesAgainFromLineOne) {
    std::vector<XmlChar> buffer(2048);
    XmlParser parser;
    init_xml_parser(&parser);
    set_xml_buffer(&parser, buffer.data(), 2048);
    testing::install_recorder(&parser);
    const char* text = "<a>\n<b>x</b>\n</a>\n";
    const XmlRecord first = record_with(&parser, text);
    EXPECT_EQ(first.line, 4);
    reset_xml_parser(&parser);
    const XmlRecord second = record_with(&parser, text);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.events, first.events);
    EXPECT_EQ(second.line, 4);
}

TEST(XmlParser, LimitCountsCharactersRead) {
    int limit = 5;
    XmlOptions options;
    // The parser counts down through this pointer, so the variable holds what is left after a
    // parse and must be set again before the next.
    options.limit = &limit;
    XmlRecord r = record_xml("<a/>xyz", options);
    EXPECT_EQ(r.result, 0);
    // "<a/>" uses four of the five characters and "x" the last. Reaching the limit is treated as
    // the end of the input, so the text is delivered and the document is closed with result 0.
    EXPECT_EQ(r.events, (Events{"doc", "start a", "end a", "chars x", "/doc"}));
    EXPECT_EQ(limit, 0);

    limit = 0;
    r = record_xml("<a/>xyz", options);
    // Nothing may be read, yet the document is still opened and closed.
    EXPECT_EQ(r.events, (Events{"doc", "/doc"}));
}

// One failing input, with the line the parser must stand on when it stops.
struct ErrorCase {
    const char* input;
    int code;
    int line = 1;
};

// Every end-of-input row ends at once (the parse never waits), at every chunk size.
const ErrorCase kErrors[] = {
    {"<a x>", xmlAttributeWithoutValue},
    {"<a x></a>", xmlAttributeWithoutValue},
    {"<a x='1'y>", xmlAttributeWithoutValue},
    {"<a x=1>", xmlAttributeWithoutValue},
    {"<1a/>", xmlBadTag},
    {"</a x=\"1\">", xmlBadTag},
    {"<a/x>", xmlBadTag},
    {"</a/>", xmlBadTag},
    {"<m:>x</m:>", xmlBadTag},
    {"<!>", xmlBadTag},
    {"<!=x>", xmlBadTag},
    {"< ![CDATA[x]]>", xmlBadTag},
    {"<a 1x=\"1\"/>", xmlBadAttributeName},
    {"<!-- a -- b -->", xmlMalformedComment},
    {"<a>&#x4G;</a>", xmlInvalidLiteralEntity},
    {"<a>&#X41;</a>", xmlInvalidLiteralEntity},
    {"<a>&#;</a>", xmlInvalidLiteralEntity},
    {"<a>&foo;</a>", xmlUnknownEntity},
    {"<a v='&foo;'/>", xmlUnknownEntity},
    {"<a>&a b;</a>", xmlBadEntity},
    {"<a v='&amp'/>", xmlBadEntity},
    {"<a", xmlIncompleteTag},
    {"<?pi", xmlIncompleteTag},
    {"<!-- x", xmlIncompleteTag},
    {"<!DOCTYPE x", xmlIncompleteTag},
    {"<!DOCTYPE x \">\"", xmlIncompleteTag},
    {"<a>x<", xmlIncompleteTag},
    {"<a v='x", xmlIncompleteTag},
    {"<a><![CDATA[x", xmlIncompleteCdata},
    {"<![CDA", xmlIncompleteCdata},
    {"<a>x<![CDATA[", xmlIncompleteCdata},
    {"<a>x&amp", xmlEndOfFile},
    {"<a>\n\n<1b>", xmlBadTag, 3},
    {"<a>x\ny\r\nz\r</a><1>", xmlBadTag, 4},
    {"<a>\r\n\r\n</a>\r\n\r<!-- -- -->", xmlMalformedComment, 5},
};

// A line feed, a carriage return and the pair of both each count as one line: in "x\ny\r\nz\r" the
// count goes 2, 3, 4. At chunk size 1 the two characters of a pair come in separate reads and must
// still count once.
TEST(XmlParser, ErrorsGiveTheirCodeAndLineAtEveryChunkSize) {
    for (const ErrorCase& c : kErrors) {
        for (int chunk : kChunks) {
            XmlOptions options;
            options.chunk = chunk;
            const XmlRecord r = record_xml(c.input, options);
            EXPECT_EQ(r.result, c.code) << c.input << " chunk " << chunk;
            EXPECT_EQ(r.line, c.line) << c.input << " chunk " << chunk;
        }
    }
}

TEST(XmlParser, AfterAFailureResetAndParseAgain) {
    std::vector<XmlChar> buffer(64);
    XmlParser parser;
    init_xml_parser(&parser);
    set_xml_buffer(&parser, buffer.data(), 64);
    testing::install_recorder(&parser);
    for (const ErrorCase& c : kErrors) {
        EXPECT_EQ(record_with(&parser, c.input, 2).result, c.code) << c.input;
        // Drops what the failure left behind, such as a line number of up to 5, which would
        // otherwise carry over into the next parse.
        reset_xml_parser(&parser);
        const XmlRecord r = record_with(&parser, "<b c='d'>e</b>", 2);
        EXPECT_EQ(r.result, 0) << "after " << c.input;
        // The same small document after each failure: a remnant of the failed input would show up
        // as an extra event or a changed one.
        EXPECT_EQ(r.events, (Events{"doc", "start b c=d", "chars e", "end b", "/doc"}));
        EXPECT_EQ(r.line, 1);
        // Gives the next row a fresh parser as well, so its error cannot stem from this document.
        reset_xml_parser(&parser);
    }
}

TEST(XmlParser, Messages) {
    XmlParser parser;
    init_xml_parser(&parser);
    // Set directly, since no parse is needed: the line is reported from the parser's field.
    // Callers that do not want it pass null.
    parser.line = 3;
    int line = 0;
    EXPECT_STREQ(get_xml_error_message(&parser, xmlBadTag, &line), "Bad XML tag");
    EXPECT_EQ(line, 3);
    // The texts are compared letter by letter, so the spelling "Uncomplete" is part of what is
    // expected.
    EXPECT_STREQ(get_xml_error_message(&parser, 17, nullptr), "Uncomplete XML attribute");
    EXPECT_STREQ(get_xml_error_message(&parser, 12, nullptr), "Uncomplete XML tag");
    EXPECT_STREQ(get_xml_error_message(&parser, 13, nullptr), "Uncomplete CDATA");
    EXPECT_STREQ(get_xml_error_message(&parser, 26, nullptr), "Unsupported XML feature");
    // Codes past either end of the messages give an empty string and not null, so the answer can
    // be printed as it is.
    EXPECT_STREQ(get_xml_error_message(&parser, 27, nullptr), "");
    EXPECT_STREQ(get_xml_error_message(&parser, -1, nullptr), "");
    // A text set here takes precedence over the message of the code, even of a known one.
    parser.error_text = "host says no";
    EXPECT_STREQ(get_xml_error_message(&parser, xmlBadTag, nullptr), "host says no");
}

// `size` is the whole buffer, of which text and names get half each: 16 leaves 8 characters for
// text.
struct RoomCase {
    const char* input;
    int size;
    int code;
    const char* chars = nullptr;  // the characters event when the parse succeeds
};

// A replacement longer than its reference needs room for all of it; nothing is written after
// the buffer (the recorder's guard) whatever the chunk size.
const RoomCase kRoom[] = {
    {"<a>abcdefghijklmnopqrst</a>", 16, xmlNoMemory},
    {"<a>abcdef</a>", 16, 0, "abcdef"},
    {"<a>abcdefg</a>", 16, xmlNoMemory},  // "abcdefg<" fills the area: the "<" may open CDATA
    {"<abcdefghi/>", 16, xmlIncompleteTag},
    {"<a v='&x;&x;&x;'/>", 40, xmlNoMemory},
    {"<a v='&x;&x;&x;'/>", 64, 0},
    {"<a>&x;&x;</a>", 2048, 0, "abcdefghabcdefgh"},
    {"<a>&x;&x;</a>", 24, xmlNoMemory},
    {"<a>&x;</a>", 24, 0, "abcdefgh"},
    {"<a v=\"&y;\"/>", 32, xmlNoMemory},
    {"<a v=\"&y;\"/>", 48, 0},
    {"<a v=\"&y;\"/>", 46, xmlNoMemory},
    {"<a>&lt;&lt;&lt;&lt;&lt;&lt;</a>", 32, 0, "LTLTLTLTLTLT"},
};

// The sizes sit close to the limits: for &y; in an attribute 46 gives halves of 23 and fails,
// while 48 gives 24 and succeeds. Six &lt; are 24 characters of input but pass through a text area
// of 16, since only their 12 replacement characters have to fit together.
TEST(XmlParser, RoomIsCheckedBeforeWriting) {
    for (const RoomCase& c : kRoom) {
        for (int chunk : kChunks) {
            XmlOptions options;
            options.size = c.size;
            options.chunk = chunk;
            options.table = kLongTable;
            const XmlRecord r = record_xml(c.input, options);
            EXPECT_EQ(r.result, c.code) << c.input << " size " << c.size << " chunk " << chunk;
            EXPECT_TRUE(r.guard_intact) << c.input << " size " << c.size;
            if (c.chars != nullptr) {
                // Guards the index below: the text is the third event, after "doc" and the start
                // of the element.
                ASSERT_GT(r.events.size(), 2u) << c.input;
                // Skips the six characters of "chars ".
                EXPECT_EQ(r.events[2].substr(6), c.chars) << c.input;
            }
        }
    }
}

TEST(XmlParser, CallbackAnsweringFalseStopsWithItsCode) {
    const char* text = "<a>x</a>";
    const Events full = {"doc", "start a", "chars x", "end a", "/doc"};
    // The number names the callback that refuses and is also the result expected from the parse.
    for (int refuse = 2; refuse <= 6; ++refuse) {
        XmlOptions options;
        options.refuse = refuse;
        const XmlRecord r = record_xml(text, options);
        EXPECT_EQ(r.result, refuse);
        // How many events are seen, the refused one included: 2 refuses the document's start, 3
        // its end, 4 an element's start, 5 its end and 6 the characters. So 6 stops after "doc",
        // "start a" and "chars x".
        const size_t stop = refuse == 2   ? 1
                            : refuse == 3 ? 5
                            : refuse == 4 ? 2
                            : refuse == 5 ? 4
                                          : 3;
        EXPECT_EQ(r.events, Events(full.begin(), full.begin() + static_cast<long>(stop)));
    }
    XmlOptions options;
    options.refuse = xmlEndElementInterrupted;
    // An empty element reports its end too, so refusing it stops the parse there and no "/doc"
    // follows.
    EXPECT_EQ(record_xml("<a/>", options).events, (Events{"doc", "start a", "end a"}));
}

// A reader that answers a fixed code after delivering the first n characters of "<a>".
struct FixedReader {
    int code;
    int delivered;
};

int read_fixed(XmlChar* dest, int capacity, int* count, int*, void* data) {
    auto* reader = static_cast<FixedReader*>(data);
    // Delivers one character a call, and none when no room is offered.
    if (reader->delivered < 3 && capacity > 0) {
        dest[0] = static_cast<XmlChar>("<a>"[reader->delivered++]);
        *count = 1;
        return 0;
    }
    return reader->code;
}

TEST(XmlParser, ReaderCodesAndEmptyReads) {
    XmlChar buffer[16];
    XmlParser parser;
    init_xml_parser(&parser);
    set_xml_buffer(&parser, buffer, 16);
    set_xml_read_callback(&parser, read_fixed);
    // A reader's code comes back from the parse as it is, even 99, which has no message of its
    // own.
    for (int code : {10, 11, 24, 25, 99}) {
        FixedReader reader{code, 0};
        // Clears the failure of the round before. The buffer and the read callback set above are
        // kept, but the read data must be set again because each round has its own reader.
        reset_xml_parser(&parser);
        set_xml_read_data(&parser, &reader);
        EXPECT_EQ(parse_xml(&parser, nullptr), code);
    }
    // Answering 0 without a character while the text area has room: 24, never a wait.
    FixedReader empty{0, 0};
    reset_xml_parser(&parser);
    set_xml_read_data(&parser, &empty);
    EXPECT_EQ(parse_xml(&parser, nullptr), xmlNoData);
}

TEST(XmlParser, LongMathmlTextIsTheSameAtEveryChunkSize) {
    std::string text =
        "<?xml version=\"1.0\"?>\n<math xmlns=\"http://www.w3.org/1998/Math/MathML\">\n";
    int n = 0;
    // At 5000 bytes the text takes several reads even at the largest chunk size. The running
    // number makes the blocks differ, so a block lost or repeated at a boundary changes the
    // events. Line feeds and carriage return pairs are mixed, and &#x3B2; and &#946; name the same
    // character in hexadecimal and decimal.
    while (text.size() < 5000) {
        const std::string k = std::to_string(n++);
        text += "  <mrow>\n    <mi mathvariant='bold'>x" + k +
                "</mi><mo>&InvisibleTimes;</mo>\n    <msup><mi>&alpha;</mi><mn>" + k +
                "</mn></msup>\r\n    <mo stretchy=\"false\">&lt;</mo><mtext><![CDATA[a<b & " + k +
                "]]> &#x3B2;&#946; caf\xC3\xA9</mtext>\n    <!-- n " + k + " -->\n  </mrow>\n";
    }
    text += "</math>\n";
    XmlOptions options;
    options.table = MathmlEntityTable;
    // The reference run, made without setting a chunk size. If it failed, comparing the others
    // with it would prove nothing, so the check on its result ends the test.
    const XmlRecord whole = record_xml(text, options);
    ASSERT_EQ(whole.result, 0);
    // Keeps the comparison from passing on two equally short lists.
    EXPECT_GT(whole.events.size(), 400u);
    for (int chunk : kChunks) {
        options.chunk = chunk;
        const XmlRecord r = record_xml(text, options);
        EXPECT_EQ(r.result, 0) << chunk;
        EXPECT_EQ(r.events, whole.events) << chunk;
        EXPECT_EQ(r.line, whole.line) << chunk;
    }
}

}  // namespace
}  // namespace mervato
