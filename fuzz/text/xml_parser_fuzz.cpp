// Drives parse_xml with settings taken from the input's first six bytes and the rest as the
// text. The buffer is allocated to its exact size, so any write or read past it is caught, and
// every callback checks that the pointers and lengths it gets lie inside the buffer. A second
// parse after reset_xml_parser must give the same result and the same events.
//
// Header: [0] text area (0: 1024), [1] name area (0: 1024), [2] characters per read (0: 1024),
// [3] limit (0: none, else (b - 1) * 16), [4] entity table (b % 3: none, MathML, long caller
// rows) and the callback answering false ((b / 3) % 6: none, or the one giving code 1 + that),
// [5] reader (b % 3: UTF-8, 16-bit pairs, Latin-1).
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "text/text.h"

namespace {

using mervato::XmlChar;

const mervato::XmlEntity kLongRows[] = {
    {"&x;", "abcdefgh"},
    {"&y;", "0123456789abcdefghij0123456789abcdefghij"},
    {"&lt;", "LT"},
    {"&e;", ""},
    {"&u;", "\xE2\x82\xAC\xC3\xA9\xFF"},
    {nullptr, nullptr},
};

struct Check {
    const XmlChar* begin;
    const XmlChar* text_end;  // end of the text area: names and characters lie before it
    const XmlChar* end;       // end of the whole buffer
    int refuse;
    uint32_t digest;
};

void require(bool condition) {
    if (!condition) std::abort();
}

void mix(Check* c, uint32_t value) {
    c->digest = (c->digest ^ value) * 16777619u;
}

void check_text(Check* c, const XmlChar* text, int length, const XmlChar* end) {
    require(length >= 0 && text >= c->begin && text <= end && length <= end - text);
    for (int i = 0; i < length; ++i)
        mix(c, text[i]);
}

bool on_start_document(void* user) {
    auto* c = static_cast<Check*>(user);
    mix(c, 1);
    return c->refuse != mervato::xmlStartDocumentInterrupted;
}
bool on_end_document(void* user) {
    auto* c = static_cast<Check*>(user);
    mix(c, 2);
    return c->refuse != mervato::xmlEndDocumentInterrupted;
}
bool on_start_element(const XmlChar* name, int length, const XmlChar* attributes, void* user) {
    auto* c = static_cast<Check*>(user);
    check_text(c, name, length, c->text_end);
    mix(c, 3);
    // Each string of the list lies inside the buffer, up to the empty one that ends it.
    const XmlChar* s = attributes;
    for (;;) {
        require(s >= c->begin && s < c->end);
        if (*s == 0) break;
        const XmlChar* string_end = s;
        while (string_end < c->end && *string_end != 0)
            ++string_end;
        require(string_end < c->end);
        (void)mervato::xml_attribute_name_is(s, "color", true);
        check_text(c, s, static_cast<int>(string_end - s), c->end);
        const XmlChar* value = mervato::next_xml_attribute_string(s);
        require(value < c->end);
        const XmlChar* value_end = value;
        while (value_end < c->end && *value_end != 0)
            ++value_end;
        require(value_end < c->end);
        check_text(c, value, static_cast<int>(value_end - value), c->end);
        s = mervato::next_xml_attribute_string(value);
    }
    return c->refuse != mervato::xmlStartElementInterrupted;
}
bool on_end_element(const XmlChar* name, int length, void* user) {
    auto* c = static_cast<Check*>(user);
    check_text(c, name, length, c->text_end);
    mix(c, 4);
    return c->refuse != mervato::xmlEndElementInterrupted;
}
bool on_characters(const XmlChar* text, int length, void* user) {
    auto* c = static_cast<Check*>(user);
    check_text(c, text, length, c->text_end);
    mix(c, 5);
    return c->refuse != mervato::xmlCharactersInterrupted;
}

struct Source {
    mervato::XmlTextSource text;
    mervato::XmlReadCallback reader;
    int chunk;
};

int read_chunk(XmlChar* dest, int capacity, int* count, int* limit, void* data) {
    auto* s = static_cast<Source*>(data);
    return s->reader(dest, capacity < s->chunk ? capacity : s->chunk, count, limit, &s->text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t header[6] = {};
    const size_t header_length = size < sizeof header ? size : sizeof header;
    for (size_t i = 0; i < header_length; ++i)
        header[i] = data[i];
    const int text_capacity = header[0] == 0 ? 1024 : header[0];
    const int name_capacity = header[1] == 0 ? 1024 : header[1];
    const int chunk = header[2] == 0 ? 1024 : header[2];
    const bool limited = header[3] != 0;
    const int table = header[4] % 3;
    const int refuse = (header[4] / 3) % 6;
    const int reader = header[5] % 3;

    const uint8_t* text = data + header_length;
    int length = static_cast<int>(size - header_length);
    mervato::XmlReadCallback read = mervato::read_utf8_text;
    if (reader == 1) {
        read = mervato::read_utf16_text;
        length /= 2;  // 16-bit units; the text may be unaligned, so copy it
    } else if (reader == 2) {
        read = mervato::read_latin1_text;
    }
    std::unique_ptr<uint16_t[]> units;
    const void* source_text = text;
    if (reader == 1) {
        units.reset(new uint16_t[static_cast<size_t>(length) + 1]);
        for (int i = 0; i < length; ++i)
            units[static_cast<size_t>(i)] =
                static_cast<uint16_t>(text[2 * i] | (text[2 * i + 1] << 8));
        source_text = units.get();
    }

    const int total = text_capacity + name_capacity;
    std::unique_ptr<XmlChar[]> buffer(new XmlChar[static_cast<size_t>(total)]);
    mervato::XmlParser parser;
    mervato::init_xml_parser(&parser);
    parser.buffer = buffer.get();
    parser.text_capacity = text_capacity;
    parser.name_area = buffer.get() + text_capacity;
    parser.name_capacity = name_capacity;
    mervato::set_xml_read_callback(&parser, read_chunk);
    mervato::set_xml_entity_table(&parser, table == 0   ? nullptr
                                           : table == 1 ? mervato::MathmlEntityTable
                                                        : kLongRows);
    mervato::set_xml_start_document_callback(&parser, on_start_document);
    mervato::set_xml_end_document_callback(&parser, on_end_document);
    mervato::set_xml_start_element_callback(&parser, on_start_element);
    mervato::set_xml_end_element_callback(&parser, on_end_element);
    mervato::set_xml_characters_callback(&parser, on_characters);

    int results[2] = {};
    uint32_t digests[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        Check check{buffer.get(), buffer.get() + text_capacity, buffer.get() + total,
                    refuse == 0 ? 0 : refuse + 1, 2166136261u};
        Source source{{source_text, length, 0}, read, chunk};
        int limit = (header[3] - 1) * 16;
        mervato::reset_xml_parser(&parser);
        mervato::set_xml_read_data(&parser, &source);
        mervato::set_xml_user_data(&parser, &check);
        results[pass] = mervato::parse_xml(&parser, limited ? &limit : nullptr);
        digests[pass] = check.digest;
        require(parser.fill >= 0 && parser.fill <= text_capacity);
        require(parser.scan >= 0 && parser.scan <= parser.fill);
        require(parser.line >= 1);
        (void)mervato::get_xml_error_message(&parser, results[pass], nullptr);
    }
    require(results[0] == results[1] && digests[0] == digests[1]);
    return 0;
}
