// Runs the XML parser over a UTF-8 text and records its events as lines of text, so that a
// test compares whole event streams with a table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace mervato::testing {

struct XmlOptions {
    int size = 2048;                   // buffer characters (text area: the first half)
    int chunk = 1024;                  // most characters per read
    const XmlEntity* table = nullptr;  // the caller's entity table
    int* limit = nullptr;
    int refuse = 0;  // the event callback answering false (2 to 6)
};

struct XmlRecord {
    int result = -1;
    int line = 0;                     // the parser's line after the parse
    std::vector<std::string> events;  // "start a x=1 y=2", "chars x", "end a", ...
    bool guard_intact = true;         // nothing written after the buffer
};

/// Characters as UTF-8, those outside printable ASCII as {U+XXXX}.
std::string show_chars(const XmlChar* text, int length);

/// Parses with a reader that delivers at most options.chunk characters per call.
XmlRecord record_xml(std::string_view utf8, const XmlOptions& options = {});

/// As record_xml on a parser the caller set up (buffer, callbacks, table): its events are
/// recorded through the parser's user data, and its read data is replaced by the text.
XmlRecord record_with(XmlParser* parser, std::string_view utf8, int chunk = 1024,
                      int* limit = nullptr);

/// Installs the recording callbacks on the parser (record_with supplies their user data).
void install_recorder(XmlParser* parser);

}  // namespace mervato::testing
