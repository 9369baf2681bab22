// Read callbacks over an XmlTextSource, and the parser's line mode. A reader delivers at most
// its capacity and the limit, lowers the limit by its count, and answers 23 when it delivers
// nothing, so a caller that gives it no room sees the end of the input.
#include <cstring>

#include "text/text.h"

namespace mervato {
namespace {

// Room for this read: the capacity, kept within the limit when one is given.
int read_room(int capacity, const int* limit) {
    return limit != nullptr && *limit < capacity ? *limit : capacity;
}

int delivered(int count, int* out_count, int* limit) {
    if (count <= 0) return xmlEndOfFile;
    *out_count = count;
    if (limit != nullptr) *limit -= count;
    return 0;
}

}  // namespace

int read_utf8_text(XmlChar* dest, int capacity, int* count, int* limit, void* source) {
    auto* src = static_cast<XmlTextSource*>(source);
    const auto* bytes = static_cast<const uint8_t*>(src->text);
    const int room = read_room(capacity, limit);
    int k = 0;
    // A bad byte is skipped: it yields no character.
    while (k < room && src->position < src->length) {
        XmlChar c = 0;
        if (decode_utf8_char(bytes, src->length, &src->position, &c)) dest[k++] = c;
    }
    return delivered(k, count, limit);
}

int read_utf16_text(XmlChar* dest, int capacity, int* count, int* limit, void* source) {
    auto* src = static_cast<XmlTextSource*>(source);
    const auto* units = static_cast<const XmlChar*>(src->text);
    int k = read_room(capacity, limit);
    if (k > src->length - src->position) k = src->length - src->position;
    if (k <= 0) return xmlEndOfFile;
    std::memcpy(dest, units + src->position, static_cast<size_t>(k) * sizeof(XmlChar));
    src->position += k;
    return delivered(k, count, limit);
}

int read_latin1_text(XmlChar* dest, int capacity, int* count, int* limit, void* source) {
    auto* src = static_cast<XmlTextSource*>(source);
    const auto* bytes = static_cast<const uint8_t*>(src->text);
    int k = read_room(capacity, limit);
    if (k > src->length - src->position) k = src->length - src->position;
    if (k <= 0) return xmlEndOfFile;
    for (int i = 0; i < k; ++i)
        dest[i] = bytes[src->position + i];
    src->position += k;
    return delivered(k, count, limit);
}

namespace {

int line_end(const XmlParser* parser) {
    int k = 0;
    while (k < parser->fill && parser->buffer[k] != '\r' && parser->buffer[k] != '\n')
        ++k;
    return k;
}

}  // namespace

int read_xml_line(XmlParser* parser, const XmlChar** text, int* length, int* limit) {
    if (parser->read == nullptr) return xmlNoReadCallback;
    if (parser->buffer == nullptr) return xmlNoBuffer;
    bool at_end = false;
    for (;;) {
        const int k = line_end(parser);
        // A CR as the last held character may still be followed by its LF: read on first,
        // so that a line break split between two reads stays one break.
        const bool open_cr = k + 1 == parser->fill && parser->buffer[k] == '\r';
        if ((k < parser->fill && (!open_cr || at_end)) || (at_end && parser->fill > 0)) {
            *text = parser->buffer;
            *length = k;
            return 0;
        }
        if (at_end) return xmlEndOfFile;
        const int room = parser->text_capacity - parser->fill;
        int count = 0;
        int code = xmlEndOfFile;
        if (room > 0 && (limit == nullptr || *limit > 0))
            code =
                parser->read(parser->buffer + parser->fill, room, &count, limit, parser->read_data);
        if (code == xmlEndOfFile) {
            at_end = true;
            continue;
        }
        if (code != 0) return code;
        if (count <= 0) return xmlNoData;
        parser->fill += count < room ? count : room;
    }
}

void drop_xml_line(XmlParser* parser) {
    const int k = line_end(parser);
    int n = parser->fill;
    if (k < parser->fill) {
        n = k + 1;
        if (parser->buffer[k] == '\r' && n < parser->fill && parser->buffer[n] == '\n') ++n;
    }
    std::memmove(parser->buffer, parser->buffer + n,
                 static_cast<size_t>(parser->fill - n) * sizeof(XmlChar));
    parser->fill -= n;
    parser->scan = 0;
    parser->line += 1;
}

}  // namespace mervato
