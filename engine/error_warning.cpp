// The error and warning built-in and the mapping of "VRK:" identifiers to table codes. An
// optional identifier (letters, digits, "_" and ":", with at least one ":") comes first; an
// error stores its message as the pending message and returns the code to raise.
// Stand-in until the interpreter's handler replaces it: the message is taken as literal text,
// without the printf formatting of further arguments, which are dropped.
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

// Identifiers are read into a buffer of this many characters; a longer text is a message.
constexpr int kIdentifierBuffer = 66;

// The characters of a char array at the depth, as 16-bit units; false for any other value.
bool char_units(EngineContext* ctx, int depth, const uint16_t** units, int64_t* count) {
    const ValueDescriptor& d = *value_descriptor(ctx, depth);
    if (!is_binary(d, BinaryTag::char_array)) return false;
    ArrayHeader* h = value_array_header(ctx, depth);
    if (h == nullptr || class_element_size(h->array_class) != 2) return false;
    *units = reinterpret_cast<const uint16_t*>(array_elements(h));
    *count = array_numel(h);
    return true;
}

bool is_identifier(const char* text, int length) {
    bool colon = false;
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        const bool word =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (c == ':') colon = true;
        if (!word && c != ':') return false;
    }
    return colon;
}

}  // namespace

int error(EngineContext* ctx, int nargin, int variant) {
    const bool warning = variant != 0;
    int result = warning ? 0 : err::user;
    if (nargin < 1) return 0;

    const uint16_t* units = nullptr;
    int64_t count = 0;
    if (char_units(ctx, nargin - 1, &units, &count) && count <= kIdentifierBuffer) {
        char id[kIdentifierBuffer];
        const int length = static_cast<int>(count);
        for (int i = 0; i < length; ++i)
            id[i] = static_cast<char>(units[i]);
        if (is_identifier(id, length)) {
            int code = error_identifier_to_code(ctx, id, length);
            if (code == 0) {
                SymbolId sid = 0;
                if (int e = name_pool_intern(ctx, id, length, kMaxErrorIdentifier, &sid)) return e;
                code = sid;
            }
            if (!warning) result = code;
            drop_below(ctx, nargin - 1, 1);
            if (--nargin == 0) return result;
        }
    }

    // The message is narrowed to 8-bit text over its own characters; the value is dropped
    // below, after the text has been stored or written.
    if (!char_units(ctx, nargin - 1, &units, &count)) return err::badArg;
    char* text = reinterpret_cast<char*>(const_cast<uint16_t*>(units));
    const int length = static_cast<int>(count);
    for (int i = 0; i < length; ++i)
        text[i] = static_cast<char>(units[i]);
    if (length > 0) {
        if (warning) {
            stream_write(ctx, 2, text, length);
            stream_write_newline(ctx, 2);
        } else {
            set_error_message(ctx, result, text, length, true);
        }
    }
    drop_below(ctx, 0, nargin);
    return length > 0 ? result : 0;
}

}  // namespace mervato
