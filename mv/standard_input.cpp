// Descriptor 0 and findstr.
#include "mv/standard_input.h"

#include <cstring>

#include "builtins/builtins.h"
#include "engine/streams.h"

namespace mervato {

// A read takes two passes. The first finds no supplied text, marks the request and answers
// err::retry; once stdin_supply_input has stored the text, the repeated read copies it and returns
// the state to idle.
int stdin_read_hook(EngineContext*, int fd, char* buffer, int maximum, int* count, void* user) {
    if (fd != 0) return err::badFileID;
    // A language engine that is no application engine's has no call context: its own readers
    // of descriptor 0 are asked.
    auto* call = static_cast<BuiltinCallContext*>(user);
    if (call == nullptr || call->context == nullptr) return err::badFileID;
    if (call->command_line == 0) return err::badContext;
    MVEngineContext* ctx = call->context;
    // A read repeated before the host has answered comes here again and leaves the request
    // standing.
    if (ctx->input_state != kInputSupplied) {
        ctx->input_state = kInputRequested;
        return err::retry;
    }
    const int n = ctx->input_length < maximum ? ctx->input_length : maximum;
    for (int k = 0; k < n; ++k) {
        const char c = ctx->input_text[k];
        buffer[k] = c == '\r' ? '\n' : c;
    }
    *count = n > 0 ? n : 0;
    // The text counts as taken whole, even when longer than the buffer: of 10 bytes with maximum
    // 4, four are delivered and the next read asks the host again.
    stdin_drop_input(ctx);
    return 0;
}

bool stdin_input_waiting(const MVEngineContext* ctx) {
    return ctx->input_state == kInputRequested;
}

// Only the pointer is kept. A null text counts as supplied with length 0, so the waiting read ends
// with a count of 0 instead of asking again.
void stdin_supply_input(MVEngineContext* ctx, const char* text, int32_t length) {
    ctx->input_text = text;
    ctx->input_length = text == nullptr ? 0 : length < 0 ? static_cast<int32_t>(std::strlen(text))
                                                         : length;
    ctx->input_state = kInputSupplied;
}

void stdin_drop_input(MVEngineContext* ctx) {
    ctx->input_text = nullptr;
    ctx->input_length = 0;
    ctx->input_state = kInputIdle;
}

// The arguments are left to strfind, which gets the same engine and whose status is returned.
int findstr(EngineContext* lang, int, int, void*) {
    static constexpr char kWarning[] =
        "Warning: call to obsolete function findstr, replaced by strfind";
    stream_write(lang, 2, kWarning, sizeof kWarning - 1);
    stream_write_newline(lang, 2);
    return strfind(lang);
}

}  // namespace mervato
