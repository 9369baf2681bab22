// The built-ins that read and re-raise the last error: lasterr, lasterror, the value a catch
// clause receives, and rethrow. A failed built-in leaves the value stack as it found it, so
// that a retry after growth starts from the same state.
#include <initializer_list>

#include "engine/engine.h"
#include "engine/services.h"

namespace mervato {

namespace {

constexpr char kMessageField[] = "message";
constexpr char kIdentifierField[] = "identifier";

// Pushes the text of the last error as a char row. The text is first written at the high end
// of the free DataStack room, a third of it at most, so that the row pushed at the low end
// (16 header bytes and 2 bytes per character) never reaches it.
int push_last_message(EngineContext* ctx) {
    int32_t free_bytes = 0;
    void* low_end = nullptr;
    get_free_space(ctx, &free_bytes, &low_end);
    const int capacity = free_bytes > 24 ? (free_bytes - 24) / 3 : 0;
    char* text = static_cast<char*>(low_end) + (free_bytes - capacity);
    int length = 0;
    get_error_message_text(ctx, ctx->last_error, false, text, capacity, &length);
    return push_string(ctx, length, text);
}

// The code an error structure names: the one kept with the last message when there is one.
int last_message_code(EngineContext* ctx) {
    if (ctx->last_message_block >= 0) return message_block_code(ctx, ctx->last_message_block);
    return ctx->last_error;
}

int build_lasterr(EngineContext* ctx, int nargout, char variant) {
    if (variant == 'l') {
        if (nargout >= 2) {
            if (int e = push_error_identifier(ctx, ctx->last_error)) return e;
        }
        return push_last_message(ctx);
    }
    if (int e = push_last_message(ctx)) return e;
    if (int e = make_list(ctx, 1, false, kMessageField, sizeof kMessageField - 1)) return e;
    if (int e = push_error_identifier(ctx, last_message_code(ctx))) return e;
    return make_list(ctx, 1, true, kIdentifierField, sizeof kIdentifierField - 1);
}

}  // namespace

int lasterr(EngineContext* ctx, int nargout, char variant) {
    const int32_t top = ctx->descriptor_top;
    const int32_t used = ctx->data_used;
    const int e = build_lasterr(ctx, nargout, variant);
    if (e != 0) {
        ctx->descriptor_top = top;
        ctx->data_used = used;
    }
    return e;
}

int rethrow(EngineContext* ctx) {
    const int32_t top = ctx->descriptor_top;
    const int32_t used = ctx->data_used;
    int pushed = 0;
    // A missing field is not an error here; any other failure is.
    for (const char* field : {kIdentifierField, kMessageField}) {
        const int e = get_field(ctx, pushed, field, -1);
        if (e == 0) {
            ++pushed;
        } else if (e != err::undefField) {
            ctx->descriptor_top = top;
            ctx->data_used = used;
            return e;
        }
    }
    if (pushed == 0) return err::undefField;
    drop_below(ctx, pushed, 1);
    return error(ctx, pushed, 0);
}

}  // namespace mervato
