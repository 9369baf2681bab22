// Recording callbacks and a chunked UTF-8 reader for the XML parser tests.
#include "text/support/xml_recorder.h"

#include <cstdio>

namespace mervato::testing {
namespace {

// The user data behind the event callbacks: where to write, and the result code whose event is to
// answer false.
struct Recorder {
    XmlRecord* record;
    int refuse;
};

// Adds a per-call limit to the UTF-8 source, so that tests can place read boundaries anywhere in
// the text.
struct ChunkedSource {
    XmlTextSource source;
    int chunk;
};

Recorder* recorder_of(void* user) {
    return static_cast<Recorder*>(user);
}

// Counts the units before the terminating zero.
int length_of(const XmlChar* s) {
    int n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

std::string event(const char* kind, const XmlChar* text, int length) {
    std::string line = kind;
    line += show_chars(text, length);
    return line;
}

// Like the other event callbacks, records first and answers afterwards, so a refused event is
// still in the record. refuse is compared with the result code of this interruption.
bool on_start_document(void* user) {
    recorder_of(user)->record->events.push_back("doc");
    return recorder_of(user)->refuse != xmlStartDocumentInterrupted;
}
bool on_end_document(void* user) {
    recorder_of(user)->record->events.push_back("/doc");
    return recorder_of(user)->refuse != xmlEndDocumentInterrupted;
}
bool on_start_element(const XmlChar* name, int length, const XmlChar* attributes, void* user) {
    std::string line = "start ";
    line += show_chars(name, length);
    // Attributes are zero-terminated strings, name and value in turn, ended by an empty name.
    // Names x and y with values 1 and 2 give " x=1 y=2". Only the name is tested, so an empty
    // value does not end the loop.
    for (const XmlChar* a = attributes; *a != 0;) {
        const XmlChar* value = next_xml_attribute_string(a);
        line += ' ';
        line += show_chars(a, length_of(a));
        line += '=';
        line += show_chars(value, length_of(value));
        a = next_xml_attribute_string(value);
    }
    recorder_of(user)->record->events.push_back(line);
    return recorder_of(user)->refuse != xmlStartElementInterrupted;
}
bool on_end_element(const XmlChar* name, int length, void* user) {
    recorder_of(user)->record->events.push_back(event("end ", name, length));
    return recorder_of(user)->refuse != xmlEndElementInterrupted;
}
bool on_characters(const XmlChar* text, int length, void* user) {
    recorder_of(user)->record->events.push_back(event("chars ", text, length));
    return recorder_of(user)->refuse != xmlCharactersInterrupted;
}

int read_chunk(XmlChar* dest, int capacity, int* count, int* limit, void* data) {
    auto* src = static_cast<ChunkedSource*>(data);
    // Asks for the smaller of the parser's room and the chunk; count and limit pass through
    // unchanged.
    return read_utf8_text(dest, capacity < src->chunk ? capacity : src->chunk, count, limit,
                          &src->source);
}

// The shared body of record_xml and record_with. The recorder and the source live on this stack
// frame, so they serve this one parse.
XmlRecord run(XmlParser* parser, std::string_view utf8, int chunk, int* limit, int refuse) {
    XmlRecord record;
    Recorder recorder{&record, refuse};
    ChunkedSource src{{utf8.data(), static_cast<int32_t>(utf8.size()), 0}, chunk};
    void* previous = parser->user_data;
    set_xml_user_data(parser, &recorder);
    set_xml_read_callback(parser, read_chunk);
    set_xml_read_data(parser, &src);
    record.result = parse_xml(parser, limit);
    record.line = parser->line;
    // Puts back the caller's user data. The read data still refers to src, so a further parse
    // needs a new reader, which run installs itself.
    set_xml_user_data(parser, previous);
    return record;
}

}  // namespace

std::string show_chars(const XmlChar* text, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        // Space counts as printable, 0x7F does not. A line feed becomes {U+000A}, so control
        // characters are visible in a failing comparison.
        if (text[i] >= 0x20 && text[i] < 0x7F) {
            out += static_cast<char>(text[i]);
        } else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "{U+%04X}", text[i]);
            out += hex;
        }
    }
    return out;
}

// Sets callbacks only. They dereference the user data, so the parser must get a Recorder before it
// parses.
void install_recorder(XmlParser* parser) {
    set_xml_start_document_callback(parser, on_start_document);
    set_xml_end_document_callback(parser, on_end_document);
    set_xml_start_element_callback(parser, on_start_element);
    set_xml_end_element_callback(parser, on_end_element);
    set_xml_characters_callback(parser, on_characters);
}

XmlRecord record_with(XmlParser* parser, std::string_view utf8, int chunk, int* limit) {
    return run(parser, utf8, chunk, limit, 0);
}

XmlRecord record_xml(std::string_view utf8, const XmlOptions& options) {
    constexpr XmlChar kGuard = 0xBEEF;
    constexpr int kGuardLength = 16;
    // The parser is told of options.size characters, while the vector has 16 more. With size 2048,
    // elements 2048 to 2063 must still hold the guard value afterwards.
    std::vector<XmlChar> buffer(static_cast<size_t>(options.size + kGuardLength), kGuard);
    XmlParser parser;
    init_xml_parser(&parser);
    set_xml_buffer(&parser, buffer.data(), options.size);
    set_xml_entity_table(&parser, options.table);
    install_recorder(&parser);
    XmlRecord record = run(&parser, utf8, options.chunk, options.limit, options.refuse);
    // The running && keeps the flag false once one guard element has changed.
    for (int i = 0; i < kGuardLength; ++i)
        record.guard_intact = record.guard_intact && buffer[options.size + i] == kGuard;
    return record;
}

}  // namespace mervato::testing
