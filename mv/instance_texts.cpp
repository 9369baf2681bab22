// Texts of an application.
#include "mv/instance_texts.h"

#include <cstring>

#include "engine/error_codes.h"
#include "engine/strings.h"
#include "engine/typed_arrays.h"
#include "engine/value_stack.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/standard_variables.h"
#include "mv/variable_history.h"
#include "text/markup.h"

namespace mervato {

namespace {

// Reads and writes an application's title, version and help along one shared path, chosen by a
// kind letter that text_kind maps to a history variable and a record kind. Reading goes through
// instance_text_value, which leaves the text on the engine's value stack; mv_get_text then turns
// it into bytes, converts the markup if asked and drops the stack entry. Writing pushes the text,
// packs it into the history and drops it again. The functions for a single kind just supply the
// letter.
struct TextKind {
    int32_t variable;
    int32_t record;
};

// The two targets belong together: with one letter, reading tries the variable first and then the
// record. An unknown letter leaves *out untouched, and the callers turn the false into
// err::illegal.
bool text_kind(char letter, TextKind* out) {
    switch (letter) {
    case 't': *out = {static_cast<int32_t>(StandardVariableId::title), kRecordTitle}; return true;
    case 'v': *out = {static_cast<int32_t>(StandardVariableId::version), kRecordVersion}; return true;
    case 'h': *out = {static_cast<int32_t>(StandardVariableId::help), kRecordHelp}; return true;
    default: return false;
    }
}

const char* line_end_of(const MVEngineContext* ctx) {
    return ctx->line_end_mode == 2 ? "\r\n" : ctx->line_end_mode == 0 ? "\r" : "\n";
}

// The two parameters use 'h' differently: as a format it means HTML, as a letter it means help. In
// plain text, help gets its own format while title and version share the compact one.
const MarkupFormat* format_of(char format, char letter) {
    if (format == 'r') return &markup_format_rtf;
    if (format == 'h') return &markup_format_html;
    return letter == 'h' ? &markup_format_text : &markup_format_text_compact;
}

}  // namespace

int instance_find_header_record(MVEngineContext* ctx, int32_t instance, int32_t kind,
                                const char** bytes, int32_t* length) {
    // Starting at -1 lets the search include the first record. Running out of records and having
    // no file both end the loop and give undefElement.
    for (int32_t i = -1; mv_next_record(ctx, instance, &i, kAnyRecord) == 0;) {
        const int32_t* w = mv_record_words(ctx) + i;
        // The application's own header texts stand before its menus and figures, so a record of
        // the same kind further on is not taken.
        if (w[0] == kRecordMenu || w[0] == kRecordFigure) break;
        // w[1] counts the record's words, three of them before the text, and w[2] the text's
        // bytes. The division rounds up the words needed for the text plus one byte: 7 bytes need
        // 11 / 4 = 2 words, 8 bytes need 12 / 4 = 3, so w[1] must then be at least 6. A record
        // that fails is passed over and the search goes on.
        if (w[0] == kind && w[1] >= 3 && w[2] >= 0 && (w[2] + 4) / 4 <= w[1] - 3) {
            *bytes = reinterpret_cast<const char*>(w + 3);
            *length = w[2];
            return 0;
        }
    }
    return mverr::undefElement;
}

int instance_text_value(MVEngineContext* ctx, int32_t instance, char letter, bool strict) {
    TextKind kind{};
    if (!text_kind(letter, &kind)) return err::illegal;
    EngineContext* lang = mv_language(ctx);
    int32_t units = 0;
    void* data = nullptr;
    const bool held =
        history_get_value(mv_history(ctx), instance, 0, kind.variable, &units, &data) == 0 &&
        units > 0;
    if (held) {
        if (int e = push_packed(lang, data)) return e;
        if (is_string(lang, 0)) return 0;
        // A value that is not text is taken off again, so the stack is as before and the record's
        // text is used instead. This happens in strict mode too, which refuses just a variable
        // that holds nothing.
        drop_below(lang, 0, 1);
    } else if (strict) {
        return mverr::undefElement;
    }
    const char* bytes = nullptr;
    int32_t length = 0;
    if (int e = instance_find_header_record(ctx, instance, kind.record, &bytes, &length)) return e;
    return push_utf8_string(lang, length, bytes);
}

int mv_get_text(MVEngineContext* ctx, int32_t instance, char letter, char format, int32_t number,
                const char** text, int32_t* length) {
    if (int e = instance_text_value(ctx, instance, letter, false)) return e;
    EngineContext* lang = mv_language(ctx);
    char* bytes = nullptr;
    int n = 0;
    int e = string_to_bytes(lang, 0, true, &bytes, &n);
    // An empty text counts as no text, even when the variable or record exists.
    if (e == 0 && n == 0) e = mverr::undefElement;
    if (e == 0 && format != 'n') {
        // The converter reads the text from the first half of its buffer and writes the second.
        int32_t room = 0;
        void* free_low = nullptr;
        get_free_space(lang, &room, &free_low);
        auto* buffer = static_cast<char*>(free_low);
        // Each half must hold the text and its terminator: 10 bytes need 22, so room must be at
        // least 23. With less room, or when the conversion fails, the unconverted bytes are
        // returned without an error.
        if (room > 2 * (n + 1)) {
            // The extra byte carries the terminator along. memmove allows the source to overlap
            // the free area.
            std::memmove(buffer, bytes, static_cast<size_t>(n) + 1);
            char* output = nullptr;
            int output_length = 0;
            int characters = 0;
            if (convert_markup(buffer, n, buffer, room, 0, line_end_of(ctx),
                               format_of(format, letter), number, &output, &output_length,
                               &characters) == 0) {
                bytes = output;
                n = output_length;
            }
        }
    }
    // The drop comes before the error check so that success and failure both leave the stack as it
    // was. The bytes handed out are not owned by the caller and last until the next engine
    // operation.
    drop_below(lang, 0, 1);
    if (e != 0) return e;
    *text = bytes;
    *length = n;
    return 0;
}

int mv_get_title_text(MVEngineContext* ctx, int32_t instance, const char** text,
                      int32_t* length) {
    // Format 'n' skips the conversion, so the 12 has no effect here.
    return mv_get_text(ctx, instance, 't', 'n', 12, text, length);
}

int mv_get_version_text(MVEngineContext* ctx, int32_t instance, char format, int32_t number,
                        const char** text, int32_t* length) {
    return mv_get_text(ctx, instance, 'v', format, number, text, length);
}

int mv_get_help_text(MVEngineContext* ctx, int32_t instance, char format, int32_t number,
                     const char** text, int32_t* length) {
    return mv_get_text(ctx, instance, 'h', format, number, text, length);
}

int instance_set_text(MVEngineContext* ctx, int32_t instance, const char* bytes, int32_t length,
                      char letter) {
    TextKind kind{};
    if (!text_kind(letter, &kind)) return err::illegal;
    EngineContext* lang = mv_language(ctx);
    if (int e = bytes != nullptr ? push_utf8_string(lang, length, bytes) : push_empty(lang))
        return e;
    int32_t units = 0;
    void* data = nullptr;
    // The packed size must be known first, because history_store_value makes room for that many
    // units and returns the place in data, which pack_value then fills. The value stays on the
    // stack until it is packed, and is dropped on failure as well.
    int e = get_packed_size(lang, 0, &units);
    if (e == 0) e = history_store_value(mv_history(ctx), instance, -1, kind.variable, units, &data);
    if (e == 0) e = pack_value(lang, 0, data);
    drop_below(lang, 0, 1);
    return e;
}

int mv_set_title_text(MVEngineContext* ctx, int32_t instance, const char* bytes, int32_t length) {
    return instance_set_text(ctx, instance, bytes, length, 't');
}

int mv_set_version_text(MVEngineContext* ctx, int32_t instance, const char* bytes,
                        int32_t length) {
    return instance_set_text(ctx, instance, bytes, length, 'v');
}

int mv_set_help_text(MVEngineContext* ctx, int32_t instance, const char* bytes, int32_t length) {
    return instance_set_text(ctx, instance, bytes, length, 'h');
}

}  // namespace mervato
