// The text of an error number for the host: the message composed for the failure when it is
// pending (a compiler error naming its name and line, an initialization error whose host gave
// one), else the engine's own table for its codes and the language engine's message for the
// others.
#include <cstdio>
#include <cstring>

#include "mv/engine_context.h"
#include "mv/mv_errors.h"

namespace mervato {

namespace {

// Whether the pending message was set for this code: a host that refuses to start gives an
// initialization error a message of its own (an extension library refused, and why).
bool has_own_message(EngineContext* lang, int code) {
    return lang->pending_message_block >= 0 &&
           message_block_code(lang, lang->pending_message_block) == code;
}

}  // namespace

const char* mv_error_text(MVEngineContext* ctx, int code) {
    static char text[256];
    if (code == err::init && (ctx == nullptr || !has_own_message(mv_language(ctx), code))) {
        std::snprintf(text, sizeof text, "Initialization error");
        return text;
    }
    if (code < mverr::exhaustedRsrc) {
        if (ctx == nullptr) {
            std::snprintf(text, sizeof text, "VRK error %d", code);
        } else {
            get_error_message_text(mv_language(ctx), code, true, text, 253, nullptr);
        }
        return text;
    }
    // A failure that composed its own message (the compiler names the name and line) left it
    // pending under its number.
    if (ctx != nullptr) {
        EngineContext* lang = mv_language(ctx);
        const int32_t pending = lang->pending_message_block;
        if (pending >= 0 && message_block_code(lang, pending) == code) {
            get_error_message_text(lang, code, true, text, 253, nullptr);
            return text;
        }
    }
    const ErrorMessageEntry* row = mv_error_row(code);
    int n = row != nullptr ? std::snprintf(text, sizeof text, "%s", row->message)
                           : std::snprintf(text, sizeof text, "Error %d", code);
    if (ctx != nullptr && n >= 0 && n < static_cast<int>(sizeof text)) {
        const int line = format_error_location(mv_language(ctx), nullptr, 0, nullptr, 0);
        if (line > 0) std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " (line %d)", line);
    }
    return text;
}

}  // namespace mervato
