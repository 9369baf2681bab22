// latex2mathml: the TeX engine and its MathML writer run over the free DataStack, which is the
// engine's whole memory. A pool too small answers err::dataOverflow (the engine grows its block
// and calls again); TeX errors are raised by identifier with the TeX message.
#include <cstring>

#include "text/mathml.h"

namespace mervato {

namespace {

struct ArgumentText {
    const uint16_t* chars;
    int32_t count;
    int32_t position;
};

int read_argument(TexChar* dest, int capacity, void* user) {
    auto* a = static_cast<ArgumentText*>(user);
    int n = 0;
    while (n < capacity && a->position < a->count)
        dest[n++] = a->chars[a->position++];
    return n > 0 ? n : -1;
}

void write_message(const char* text, int length, void* user) {
    (void)stream_write(static_cast<EngineContext*>(user), 2, text, length);
}

int raise_tex(EngineContext* ctx, const char* identifier, int code) {
    if (code == texOutOfMemory) return err::dataOverflow;
    return raise_error_by_identifier(ctx, identifier, -1, get_tex_error_message(code), -1);
}

// Pushes the MathML characters, which lie in the free room that the push writes into: they are
// first moved to the high end of the room, out of the way of the new value's header.
int push_result(EngineContext* ctx, const TexChar* chars, int count) {
    int32_t room = 0;
    void* low = nullptr;
    get_free_space(ctx, &room, &low);
    const int64_t bytes = int64_t{2} * count;
    if (room < 2 * bytes + 256) return err::dataOverflow;
    auto* high = static_cast<char*>(low) + ((room - bytes) & ~int64_t{7});
    std::memmove(high, chars, static_cast<size_t>(bytes));
    int length = count;
    void* data = nullptr;
    if (int e = begin_string(ctx, &length, &data)) return e;
    std::memmove(data, high, static_cast<size_t>(bytes));
    return err::ok;
}

}  // namespace

void use_tex_free_data_stack(TexEngine* engine, EngineContext* ctx) {
    int32_t room = 0;
    void* low = nullptr;
    get_free_space(ctx, &room, &low);
    const char* capture = ctx->capture_buffer;
    if (capture != nullptr && capture >= static_cast<char*>(low) &&
        capture < static_cast<char*>(low) + room)
        room = static_cast<int32_t>(capture - static_cast<char*>(low));
    clear_tex_engine(engine);
    use_tex_memory_pool(engine, low, static_cast<size_t>(room));
}

int latex2mathml_builtin(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    for (int depth = 0; depth < nargin; ++depth)
        if (!is_string(ctx, depth)) return err::wrongType46;
    const ArrayHeader* h = value_array_header(ctx, nargin - 1);
    if (h == nullptr) return err::wrongType46;
    ArgumentText input{reinterpret_cast<const uint16_t*>(array_elements(h)),
                       static_cast<int32_t>(array_numel(h)), 0};
    TexEngine engine;
    use_tex_free_data_stack(&engine, ctx);
    if (engine.allocate == nullptr) return err::dataOverflow;
    if (int r = init_tex_mathml(&engine)) return raise_tex(ctx, "tex:init", r);
    set_tex_input(&engine, read_argument, &input);
    set_tex_message_writer(&engine, write_message, ctx);
    const int r = run_tex(&engine);
    if (r != texOk && r != texEndOfFile) return raise_tex(ctx, "tex:convert", r);
    const TexChar* chars = nullptr;
    int count = 0;
    if (int e = get_tex_mathml_utf16(&engine, &chars, &count))
        return raise_tex(ctx, "tex:mathml", e);
    if (int e = push_result(ctx, chars, count)) return e;
    drop_below(ctx, 1, nargin);
    return err::ok;
}

}  // namespace mervato
