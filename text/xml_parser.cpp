// parse_xml: pulls text through the read callback into the caller's buffer and reports each
// element and each run of character data as it completes. The held text always starts at
// buffer[0]; [0, scan) is decoded character data and [scan, fill) is not yet decoded, so no
// text is decoded twice. Nothing is written past text_capacity + name_capacity characters.
#include <cstring>

#include "text/text.h"

namespace mervato {
namespace {

// A step that needs more held text before it can decide.
constexpr int kNeedMore = -1;

bool is_blank(XmlChar c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool is_name_start(XmlChar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_name_char(XmlChar c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
int digit_value(XmlChar c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

constexpr char kCdataOpen[] = "<![CDATA[";
constexpr int kCdataOpenLength = 9;

// Number of leading characters of s[0, n) that agree with "<![CDATA[" (9: all of it).
int cdata_prefix(const XmlChar* s, int n) {
    int k = 0;
    while (k < kCdataOpenLength && k < n && s[k] == static_cast<XmlChar>(kCdataOpen[k]))
        ++k;
    return k;
}

// What one parse_xml call knows beyond the record.
struct Run {
    XmlParser* p;
    int* limit;
    bool at_end = false;       // the input has ended
    bool skip_blanks = false;  // the front follows a markup construct: its blanks go
    bool cdata = false;        // the held character data took text from a CDATA section
    bool after_cr = false;     // the last character removed was a CR
};

// Removes n characters from the front, counting their line ends: each CR and each LF not
// preceded by a CR (even when that CR was removed earlier).
void consume(Run& r, int n) {
    XmlParser* p = r.p;
    XmlChar* s = p->buffer;
    int lines = 0;
    bool cr = r.after_cr;
    for (int i = 0; i < n; ++i) {
        if (s[i] == '\r') {
            ++lines;
            cr = true;
        } else {
            if (s[i] == '\n' && !cr) ++lines;
            cr = false;
        }
    }
    r.after_cr = cr;
    p->line += lines;
    std::memmove(s, s + n, static_cast<size_t>(p->fill - n) * sizeof(XmlChar));
    p->fill -= n;
    p->scan = 0;
}

// Reads more text after the held text. A read that delivers nothing into a free area is an
// error (24), never a reason to wait; with no free area it ends the input.
int fetch(Run& r) {
    XmlParser* p = r.p;
    if (r.limit != nullptr && *r.limit < 1) {
        r.at_end = true;
        return 0;
    }
    const int room = p->text_capacity - p->fill;
    int count = 0;
    const int code = p->read(p->buffer + p->fill, room, &count, r.limit, p->read_data);
    if (code == xmlEndOfFile) {
        r.at_end = true;
        return 0;
    }
    if (code != 0) return code;
    if (room <= 0) {
        r.at_end = true;
        return 0;
    }
    if (count <= 0) return xmlNoData;
    p->fill += count < room ? count : room;
    return 0;
}

// A markup construct that is not complete: wait for more input, or fail at its end.
int need_more(const Run& r, int code_at_end) {
    return r.at_end ? code_at_end : kNeedMore;
}

// A reference s[0] == '&' decoded: its length through ";" and one character or a UTF-8 text.
struct Reference {
    int length;
    XmlChar unit;
    const char* text;
};

// Decodes the UTF-8 text (bad bytes skipped) into dest when it is set; returns the count.
int decode_replacement(const char* text, XmlChar* dest) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    int position = 0;
    int count = 0;
    while (bytes[position] != 0) {
        XmlChar c = 0;
        if (decode_utf8_char(bytes, -1, &position, &c)) {
            if (dest != nullptr) dest[count] = c;
            ++count;
        }
    }
    return count;
}

int replacement_length(const Reference& ref) {
    return ref.text != nullptr ? decode_replacement(ref.text, nullptr) : 1;
}

void write_replacement(const Reference& ref, XmlChar* dest) {
    if (ref.text != nullptr)
        decode_replacement(ref.text, dest);
    else
        dest[0] = ref.unit;
}

// The row whose entity text ("&name;") equals the low 8 bits of s[0, length).
const XmlEntity* find_entity(const XmlEntity* table, const XmlChar* s, int length) {
    for (; table != nullptr && table->entity != nullptr; ++table) {
        const char* e = table->entity;
        int k = 0;
        while (k < length && e[k] != 0 && static_cast<uint8_t>(e[k]) == (s[k] & 0xFF))
            ++k;
        if (k == length && e[k] == 0) return table;
    }
    return nullptr;
}

// Reads the reference at s[0] == '&' within s[0, n); kNeedMore when n cuts it.
int read_reference(const XmlParser* p, const XmlChar* s, int n, Reference* ref) {
    int i = 1;
    const bool numeric = i < n && s[i] == '#';
    if (numeric) ++i;
    while (i < n && is_name_char(s[i]))
        ++i;
    if (i >= n) return kNeedMore;
    if (s[i] != ';') return xmlBadEntity;
    ref->length = i + 1;
    ref->text = nullptr;
    if (numeric) {
        // "&#x" is hexadecimal; "&#X" is read as decimal and fails on the X.
        int k = 2;
        int base = 10;
        if (k < i && s[k] == 'x') {
            base = 16;
            ++k;
        }
        if (k == i) return xmlInvalidLiteralEntity;
        uint32_t value = 0;
        for (; k < i; ++k) {
            const int d = digit_value(s[k]);
            if (d >= base) return xmlInvalidLiteralEntity;
            value = (value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d)) & 0xFFFF;
        }
        ref->unit = static_cast<XmlChar>(value);
        return 0;
    }
    const XmlEntity* row = find_entity(p->entities, s, ref->length);
    if (row == nullptr) row = find_entity(XmlEntityTable, s, ref->length);
    if (row == nullptr) return xmlUnknownEntity;
    ref->text = row->replacement != nullptr ? row->replacement : "";
    return 0;
}

// Copies an attribute value v[0, n) with its references decoded to list[*used...], checking
// the name area's room before every write.
int decode_value(const XmlParser* p, const XmlChar* v, int n, XmlChar* list, int* used) {
    const int room = p->name_capacity;
    int u = *used;
    for (int k = 0; k < n;) {
        if (v[k] == 0) {
            ++k;  // a NUL would end the value early and break the list: it is dropped
            continue;
        }
        if (v[k] != '&') {
            // A character leaves room for its value's NUL and the list's closing string.
            if (room - u < 3) return xmlNoMemory;
            list[u++] = v[k++];
            continue;
        }
        Reference ref{};
        const int code = read_reference(p, v + k, n - k, &ref);
        if (code == kNeedMore) return xmlBadEntity;  // the closing quote cut the name
        if (code != 0) return code;
        const int m = replacement_length(ref);
        if (room - u < m + 1) return xmlNoMemory;
        write_replacement(ref, list + u);
        int w = u;  // NULs are dropped, as above
        for (int i = 0; i < m; ++i)
            if (list[u + i] != 0) list[w++] = list[u + i];
        u = w;
        k += ref.length;
    }
    if (room - u < 1) return xmlNoMemory;
    list[u++] = 0;
    *used = u;
    return 0;
}

// Ends a markup construct of n characters: removes it; the blanks after it go too.
void finish(Run& r, int n) {
    consume(r, n);
    r.skip_blanks = true;
}

// A start, end or empty-element tag whose name begins at s[i].
int parse_tag(Run& r, int i) {
    XmlParser* p = r.p;
    const XmlChar* s = p->buffer;
    const int n = p->fill;
    bool end_tag = false;
    if (s[i] == '/') {
        end_tag = true;
        ++i;
        while (i < n && is_blank(s[i]))
            ++i;
        if (i >= n) return need_more(r, xmlIncompleteTag);
    }
    if (!is_name_start(s[i])) return xmlBadTag;
    int name = i;
    while (i < n && is_name_char(s[i]))
        ++i;
    if (i >= n) return need_more(r, xmlIncompleteTag);
    if (s[i] == ':') {
        name = ++i;
        while (i < n && is_name_char(s[i]))
            ++i;
        if (i >= n) return need_more(r, xmlIncompleteTag);
        if (i == name) return xmlBadTag;
    }
    const int name_length = i - name;
    while (i < n && is_blank(s[i]))
        ++i;
    if (i >= n) return need_more(r, xmlIncompleteTag);
    if (end_tag) {
        if (s[i] != '>') return xmlBadTag;
        if (p->end_element != nullptr && !p->end_element(s + name, name_length, p->user_data))
            return xmlEndElementInterrupted;
        finish(r, i + 1);
        return 0;
    }

    // The attribute list goes right after the held text, inside the name area's capacity.
    XmlChar* list = p->buffer + p->fill;
    int used = 0;
    while (s[i] != '>' && s[i] != '/') {
        if (!is_name_start(s[i])) return xmlBadAttributeName;
        const int start = i;
        while (i < n && (is_name_char(s[i]) || s[i] == ':'))
            ++i;
        if (i >= n) return need_more(r, xmlIncompleteTag);
        const int length = i - start;
        if (p->name_capacity - used < length + 1) return xmlNoMemory;
        std::memcpy(list + used, s + start, static_cast<size_t>(length) * sizeof(XmlChar));
        used += length;
        list[used++] = 0;
        while (i < n && is_blank(s[i]))
            ++i;
        if (i >= n) return need_more(r, xmlIncompleteTag);
        if (s[i] != '=') return xmlAttributeWithoutValue;
        ++i;
        while (i < n && is_blank(s[i]))
            ++i;
        if (i >= n) return need_more(r, xmlIncompleteTag);
        const XmlChar quote = s[i];
        if (quote != '"' && quote != '\'') return xmlAttributeWithoutValue;
        const int value = ++i;
        while (i < n && s[i] != quote)
            ++i;
        if (i >= n) return need_more(r, xmlIncompleteTag);
        const int code = decode_value(p, s + value, i - value, list, &used);
        if (code != 0) return code;
        ++i;
        while (i < n && is_blank(s[i]))
            ++i;
        if (i >= n) return need_more(r, xmlIncompleteTag);
    }
    if (p->name_capacity - used < 1) return xmlNoMemory;
    list[used] = 0;

    const bool empty = s[i] == '/';
    if (empty) {
        ++i;
        while (i < n && is_blank(s[i]))
            ++i;
        if (i >= n) return need_more(r, xmlIncompleteTag);
        if (s[i] != '>') return xmlBadTag;
    }
    if (p->start_element != nullptr && !p->start_element(s + name, name_length, list, p->user_data))
        return xmlStartElementInterrupted;
    if (empty && p->end_element != nullptr && !p->end_element(s + name, name_length, p->user_data))
        return xmlEndElementInterrupted;
    finish(r, i + 1);
    return 0;
}

int parse_characters(Run& r);

// "<!" at s[i - 1]: a comment, a declaration, or the opening of a CDATA section.
int parse_declaration(Run& r, int i) {
    const XmlChar* s = r.p->buffer;
    const int n = r.p->fill;
    if (i + 1 >= n) return need_more(r, xmlIncompleteTag);
    if (s[i + 1] == '-') {
        if (i + 2 >= n) return need_more(r, xmlIncompleteTag);
        if (s[i + 2] == '-') {
            for (int k = i + 3; k + 1 < n; ++k) {
                if (s[k] != '-' || s[k + 1] != '-') continue;
                if (k + 2 >= n) return need_more(r, xmlIncompleteTag);
                if (s[k + 2] != '>') return xmlMalformedComment;
                finish(r, k + 3);
                return 0;
            }
            return need_more(r, xmlIncompleteTag);
        }
    }
    if (is_name_char(s[i + 1])) {
        bool quoted = false;
        for (int k = i + 2; k < n; ++k) {
            if (s[k] == '"') {
                quoted = !quoted;
            } else if (s[k] == '>' && !quoted) {
                finish(r, k + 1);
                return 0;
            }
        }
        return need_more(r, xmlIncompleteTag);
    }
    // Anything else is a bad tag, unless it is (or may still become) "<![CDATA[" right at the
    // front, which the character-data step decodes.
    if (i == 1) {
        const int k = cdata_prefix(s, n);
        if (k == kCdataOpenLength) return parse_characters(r);
        if (k == n) return need_more(r, xmlIncompleteCdata);
    }
    return xmlBadTag;
}

// The markup construct at the front (buffer[0] == '<').
int parse_markup(Run& r) {
    const XmlChar* s = r.p->buffer;
    const int n = r.p->fill;
    int i = 1;
    while (i < n && is_blank(s[i]))
        ++i;
    if (i >= n) return need_more(r, xmlIncompleteTag);
    if (s[i] == '?') {
        for (int k = i + 1; k + 1 < n; ++k) {
            if (s[k] == '?' && s[k + 1] == '>') {
                finish(r, k + 2);
                return 0;
            }
        }
        return need_more(r, xmlIncompleteTag);
    }
    if (s[i] == '!') return parse_declaration(r, i);
    return parse_tag(r, i);
}

// Character data waiting for more input: at the end of the input it fails with the code;
// with the text area full it cannot grow (9).
int wait_characters(Run& r, int code_at_end) {
    if (r.at_end) return code_at_end;
    if (r.p->fill >= r.p->text_capacity) return xmlNoMemory;
    return kNeedMore;
}

// Decodes the held text from the scan position and reports it once it is followed by markup
// or the input has ended.
int parse_characters(Run& r) {
    XmlParser* p = r.p;
    XmlChar* s = p->buffer;
    int k = p->scan;
    while (k < p->fill) {
        if (s[k] == '<') {
            const int prefix = cdata_prefix(s + k, p->fill - k);
            if (prefix < kCdataOpenLength && k + prefix < p->fill) break;  // markup follows
            p->scan = k;  // an unfinished section is decoded again from its "<"
            if (prefix < kCdataOpenLength) {
                // The held text ends in what may still open a section; at the end of the
                // input it is markup, which the markup step reports.
                if (r.at_end) break;
                return wait_characters(r, xmlIncompleteCdata);
            }
            int close = k + kCdataOpenLength;
            while (close + 2 < p->fill &&
                   !(s[close] == ']' && s[close + 1] == ']' && s[close + 2] == '>'))
                ++close;
            if (close + 2 >= p->fill) return wait_characters(r, xmlIncompleteCdata);
            // The content moves down over the opening, the rest over the closing "]]>".
            const int length = close - (k + kCdataOpenLength);
            std::memmove(s + k, s + k + kCdataOpenLength,
                         static_cast<size_t>(length) * sizeof(XmlChar));
            std::memmove(s + k + length, s + close + 3,
                         static_cast<size_t>(p->fill - close - 3) * sizeof(XmlChar));
            p->fill -= kCdataOpenLength + 3;
            k += length;
            r.cdata = true;
            continue;
        }
        if (s[k] != '&') {
            ++k;
            continue;
        }
        Reference ref{};
        const int code = read_reference(p, s + k, p->fill - k, &ref);
        p->scan = k;
        if (code == kNeedMore) return wait_characters(r, xmlEndOfFile);
        if (code != 0) return code;
        // The undecoded rest moves by the difference; a longer replacement needs the room.
        const int m = replacement_length(ref);
        const int rest = p->fill - k - ref.length;
        if (m - ref.length > p->text_capacity - p->fill) return xmlNoMemory;
        std::memmove(s + k + m, s + k + ref.length, static_cast<size_t>(rest) * sizeof(XmlChar));
        p->fill += m - ref.length;
        write_replacement(ref, s + k);
        k += m;
    }
    p->scan = k;
    if (k == p->fill && !r.at_end) return wait_characters(r, xmlOk);
    if (p->characters != nullptr && !p->characters(s, k, p->user_data))
        return xmlCharactersInterrupted;
    r.cdata = false;
    consume(r, k);
    return 0;
}

}  // namespace

int parse_xml(XmlParser* parser, int* limit) {
    if (parser->read == nullptr) return xmlNoReadCallback;
    if (parser->buffer == nullptr) return xmlNoBuffer;
    if (parser->start_document != nullptr && !parser->start_document(parser->user_data))
        return xmlStartDocumentInterrupted;
    Run r{parser, limit};
    for (;;) {
        if (r.skip_blanks) {
            int k = 0;
            while (k < parser->fill && is_blank(parser->buffer[k]))
                ++k;
            consume(r, k);
            // Blanks may continue in the next read: keep skipping until other text shows.
            r.skip_blanks = parser->fill == 0 && !r.at_end;
        }
        int code = kNeedMore;
        const bool held = parser->fill > 0;
        if (held && parser->scan == 0 && !r.cdata && parser->buffer[0] == '<')
            code = parse_markup(r);
        else if (held || r.cdata)
            code = parse_characters(r);
        else if (r.at_end)
            break;
        if (code == kNeedMore) code = fetch(r);
        if (code != 0) return code;
    }
    if (parser->end_document != nullptr && !parser->end_document(parser->user_data))
        return xmlEndDocumentInterrupted;
    return 0;
}

}  // namespace mervato
