// The error and warning built-in. An optional identifier comes first, then a printf format and
// its values; an error stores the text as the pending message and returns the code to raise, a
// warning writes it on descriptor 2. An empty text raises nothing.
#include <cstring>

#include "vm/vm.h"

namespace mervato {

namespace {

// Identifiers are read into a buffer of this many characters; a longer text is a format.
constexpr int kIdentifierBuffer = 66;

// Only letters, digits, '_' and ':', with at least one ':'.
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
    if (nargin < 1) return err::tooFewArgin;

    char id[kIdentifierBuffer];
    int id_length = 0;
    if (get_string_into(ctx, nargin - 1, id, kIdentifierBuffer, &id_length) == err::ok &&
        is_identifier(id, id_length)) {
        int code = error_identifier_to_code(ctx, id, id_length);
        if (code == 0) {
            SymbolId sid = 0;
            if (int e = name_pool_intern(ctx, id, id_length, kMaxErrorIdentifier, &sid)) return e;
            code = sid;
        }
        if (!warning) result = code;
        drop_below(ctx, nargin - 1, 1);
        if (--nargin == 0) return result;
    }

    char* text = nullptr;
    int length = 0;
    if (int e = format_printf(ctx, nargin, true, &text, &length)) return e;
    if (length > 0) {
        if (warning) {
            // A warning that cannot be written is not an error of the statement.
            (void)stream_write(ctx, 2, text, length);
            (void)stream_write_newline(ctx, 2);
        } else {
            set_error_message(ctx, result, text, length, true);
        }
    }
    drop_below(ctx, 0, nargin);
    return length > 0 ? result : 0;
}

}  // namespace mervato
