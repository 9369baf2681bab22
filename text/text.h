// Text library: a small streaming XML parser over 16-bit characters that works in one caller
// buffer and allocates nothing, its entity tables and readers; base64, character sets and the
// MD5 and SHA-1 digests with their built-ins, the wiki-markup converter, and the TeX engine
// with its MathML writer and built-ins. Other folders include only this header.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "text/base64.h"
#include "text/charsets.h"
#include "text/digests.h"
#include "text/markup.h"
#include "text/mathml.h"

namespace mervato {

using XmlChar = uint16_t;

/// Result codes of the parser and of its read callbacks (0 is success).
enum XmlError : int {
    xmlOk = 0,
    xmlInterrupted = 1,
    xmlStartDocumentInterrupted = 2,
    xmlEndDocumentInterrupted = 3,
    xmlStartElementInterrupted = 4,
    xmlEndElementInterrupted = 5,
    xmlCharactersInterrupted = 6,
    xmlNoReadCallback = 7,
    xmlNoBuffer = 8,
    xmlNoMemory = 9,
    xmlReadError = 10,
    xmlTimeout = 11,
    xmlIncompleteTag = 12,
    xmlIncompleteCdata = 13,
    xmlBadTag = 14,
    xmlBadAttributeName = 15,
    xmlAttributeWithoutValue = 16,
    xmlIncompleteAttribute = 17,
    xmlMalformedComment = 18,
    xmlIncompleteEntity = 19,
    xmlUnknownEntity = 20,
    xmlInvalidLiteralEntity = 21,
    xmlBadEntity = 22,
    xmlEndOfFile = 23,
    xmlNoData = 24,
    xmlHttpError = 25,
    xmlUnsupportedFeature = 26,
};

/// One row of an entity table: the 8-bit entity text with its "&" and ";" and the UTF-8
/// replacement. A table ends with a row whose entity is null.
struct XmlEntity {
    const char* entity;
    const char* replacement;
};

/// The five predefined entities, searched after the caller's table.
extern const XmlEntity XmlEntityTable[];
/// The 109 entities of MathML texts (repeated names: the first row wins).
extern const XmlEntity MathmlEntityTable[];
inline constexpr int kMathmlEntityRows = 109;

/// Delivers at most capacity characters (and no more than *limit when limit is set, lowering
/// it by the count); answers 0 with *count above 0, 23 at the end of the input, or another
/// XmlError that parse_xml returns unchanged.
using XmlReadCallback = int (*)(XmlChar* dest, int capacity, int* count, int* limit, void* data);
using XmlDocumentCallback = bool (*)(void* user);
/// The attribute list is a run of NUL-terminated strings (name, value, ...) ended by an empty
/// one. Every pointer is valid only during the call.
using XmlStartElementCallback = bool (*)(const XmlChar* name, int length, const XmlChar* attributes,
                                         void* user);
using XmlEndElementCallback = bool (*)(const XmlChar* name, int length, void* user);
using XmlCharactersCallback = bool (*)(const XmlChar* text, int length, void* user);

/// The parser record; the caller owns it and its buffer. The buffer holds the text area
/// (text_capacity characters) followed by the name area (name_capacity characters); the held
/// text always starts at the buffer's first character.
struct XmlParser {
    XmlReadCallback read;
    void* read_data;
    XmlChar* buffer;
    int32_t text_capacity;
    int32_t fill;
    int32_t scan;  // characters at the front already decoded as character data
    int32_t line;
    XmlChar* name_area;  // kept for the caller; attribute texts go right after the held text
    int32_t name_capacity;
    const XmlEntity* entities;
    const char* error_text;  // replaces the table's message when set
    XmlDocumentCallback start_document;
    XmlDocumentCallback end_document;
    XmlStartElementCallback start_element;
    XmlEndElementCallback end_element;
    XmlCharactersCallback characters;
    void* user_data;
};

void init_xml_parser(XmlParser* parser);
void set_xml_entity_table(XmlParser* parser, const XmlEntity* table);
void set_xml_read_callback(XmlParser* parser, XmlReadCallback read);
void set_xml_read_data(XmlParser* parser, void* data);
void set_xml_user_data(XmlParser* parser, void* data);
void set_xml_start_document_callback(XmlParser* parser, XmlDocumentCallback callback);
void set_xml_end_document_callback(XmlParser* parser, XmlDocumentCallback callback);
void set_xml_start_element_callback(XmlParser* parser, XmlStartElementCallback callback);
void set_xml_end_element_callback(XmlParser* parser, XmlEndElementCallback callback);
void set_xml_characters_callback(XmlParser* parser, XmlCharactersCallback callback);
/// Text area: the first size / 2 characters; name area: the rest. Fill becomes 0.
void set_xml_buffer(XmlParser* parser, XmlChar* buffer, int size);
/// Fill, scan position 0 and line 1, ready for another parse with the same settings.
void reset_xml_parser(XmlParser* parser);

/// Parses the whole input, reporting its events; limit (or null) is the number of characters
/// still allowed to be read. Returns 0 or an XmlError.
int parse_xml(XmlParser* parser, int* limit);
/// The message of a code (the parser's error text when set); stores the current line.
const char* get_xml_error_message(const XmlParser* parser, int code, int* line);

/// Line mode: the held text before the first CR or LF (the whole held text at the end of the
/// input); 23 when the input is exhausted and nothing is held.
int read_xml_line(XmlParser* parser, const XmlChar** text, int* length, int* limit);
/// Removes the first line with its CR, LF or CR LF (all held text without a line end).
void drop_xml_line(XmlParser* parser);

/// Steps through a start element's attribute list: the string after this one.
const XmlChar* next_xml_attribute_string(const XmlChar* string);
/// True when the NUL-terminated name equals the 8-bit text, after dropping everything up to
/// the first ":" when drop_prefix is set.
bool xml_attribute_name_is(const XmlChar* name, const char* text, bool drop_prefix);

/// A text the readers deliver from: UTF-8 bytes (length in bytes), 16-bit characters or
/// Latin-1 bytes (length in units); position advances as units are read.
struct XmlTextSource {
    const void* text;
    int32_t length;
    int32_t position;
};

/// Read callbacks over an XmlTextSource given as read data.
int read_utf8_text(XmlChar* dest, int capacity, int* count, int* limit, void* source);
int read_utf16_text(XmlChar* dest, int capacity, int* count, int* limit, void* source);
int read_latin1_text(XmlChar* dest, int capacity, int* count, int* limit, void* source);


/// User data of the base64 rows: the built-in encodes ('e') or decodes ('d').
inline constexpr intptr_t kBase64Encode = 'e';
inline constexpr intptr_t kBase64Decode = 'd';

/// base64encode and base64decode, told apart by the row's user data.
int base64_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// md5 and sha1 of a string, an integer or logical array, or the rest of an open file.
int md5_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int sha1_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato

// The MathML renderer, over the parser above.
#include "text/mathml_renderer.h"
