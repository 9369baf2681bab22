/*
 * Feeds a string to the TeX engine and turns its callbacks into one space-separated line of
 * events. prepare resets the engine, gives it the pool and installs either the recording callbacks
 * or the MathML writer. run then stores the input as 16-bit units, which on_read hands out in
 * chunks. The session itself is the user pointer of the callbacks, and prepare has to come before
 * run(tex).
 */
#include "tex_session.h"

#include "engine/text.h"

namespace mervato::testing {

namespace {

void add(TexSession* s, const std::string& event) {
    // The space goes between events, not at the ends, so tests can compare the line exactly.
    if (!s->events.empty()) s->events += ' ';
    s->events += event;
}

std::string char_text(int code) {
    const TexChar c = static_cast<TexChar>(code);
    return utf8_of(&c, 1);
}

int on_text(TexEngine*, int code, int, int, int, void* user) {
    std::string event(1, '\'');
    event += char_text(code);
    event += '\'';
    add(static_cast<TexSession*>(user), event);
    return texOk;
}
int on_math(TexEngine*, int code, int math_class, void* user) {
    std::string event(1, '{');
    event += char_text(code);
    event += ',';
    event += std::to_string(math_class);
    event += '}';
    add(static_cast<TexSession*>(user), event);
    return texOk;
}
int on_paragraph(TexEngine*, void* user) {
    add(static_cast<TexSession*>(user), "P");
    return texOk;
}
int on_group(TexEngine*, int, int kind, int begin, void* user) {
    // kind is itself the letter or sign to show: 'm' with begin set gives m+.
    std::string event(1, static_cast<char>(kind));
    event += begin ? '+' : '-';
    add(static_cast<TexSession*>(user), event);
    return texOk;
}
int on_parameter(TexEngine*, int n, void* user) {
    std::string event(1, '#');
    event += std::to_string(n);
    add(static_cast<TexSession*>(user), event);
    return texOk;
}
int on_read(TexChar* dest, int capacity, void* user) {
    auto* s = static_cast<TexSession*>(user);
    int n = 0;
    // Stops at the smallest of capacity, chunk and what is left. Seven characters with chunk 3
    // arrive as 3, 3 and 1; the next call returns -1 for the end.
    while (n < capacity && n < s->chunk && s->position < s->input.size())
        dest[n++] = s->input[s->position++];
    return n > 0 ? n : -1;
}
void on_message(const char* text, int length, void* user) {
    static_cast<TexSession*>(user)->messages.append(text, static_cast<size_t>(length));
}

}  // namespace

std::string utf8_of(const TexChar* chars, int count) {
    std::string out;
    for (int k = 0; k < count; ++k) {
        char bytes[4];
        int n = 0;
        utf8_put_char(bytes, &n, chars[k], sizeof bytes);
        out.append(bytes, static_cast<size_t>(n));
    }
    return out;
}

// The pool is counted in 8-byte elements: 256 * 1024 / 8 = 32768.
TexSession::TexSession() : pool(256 * 1024 / 8) {}

int TexSession::prepare(const TexOptions& options) {
    events.clear();
    messages.clear();
    chunk = options.chunk;
    clear_tex_engine(&engine);
    use_tex_memory_pool(&engine, pool.data(), pool.size() * 8);
    set_tex_message_writer(&engine, on_message, this);
    // Returns early, so in this mode events stays empty and the symbols and parameters options
    // have no effect.
    if (options.mathml) return init_tex_mathml(&engine);
    if (int r = define_tex_primitives(&engine)) return r;
    if (options.symbols)
        if (int r = define_tex_symbol_macros(&engine)) return r;
    // Without a parameter callback the engine gets a null pointer, and #1 outside a macro is then
    // an error.
    set_tex_output_callbacks(&engine, on_text, on_math, on_paragraph, on_group,
                             options.parameters ? on_parameter : nullptr, this);
    return texOk;
}

// Replaces the input but not the events, which only prepare clears.
int TexSession::run(const std::string& tex) {
    input.clear();
    position = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(tex.data());
    for (int at = 0; at < static_cast<int>(tex.size());) {
        uint16_t unit = 0;
        // The call moves at forward, which is what ends the loop; units it does not report are
        // left out.
        if (utf8_get_char(bytes, static_cast<int>(tex.size()), &at, &unit)) input.push_back(unit);
    }
    set_tex_input(&engine, on_read, this);
    return run_tex(&engine);
}

int TexSession::run(const std::string& tex, const TexOptions& options) {
    // The offset keeps set-up failures apart from the engine's own results: code 3 from prepare is
    // returned as 1003.
    if (int r = prepare(options)) return 1000 + r;
    return run(tex);
}

std::string TexSession::mathml() {
    char* bytes = nullptr;
    int length = 0;
    if (int r = get_tex_mathml_utf8(&engine, &bytes, &length)) return get_tex_error_message(r);
    return std::string(bytes, static_cast<size_t>(length));
}

}  // namespace mervato::testing
