// Engine settings and printable function names. The charset callbacks form three sets (UTF-8,
// double-byte, none); an encoder never writes a partial character and answers false instead.
#include <cstring>

#include "engine/call_paths.h"
#include "engine/engine.h"

namespace mervato {

namespace {

// Stores an engine's options in its EngineContext and reads them back, and builds printable names
// for rows of the function table. The choice of charset is kept purely as callback pointers, so
// the reported letter is recovered by comparing the stored decoder with the functions defined
// here. Name building rests on one lookup that turns a row index into text and length; the
// qualified form calls it for the library and again for the row itself, and the numbered form
// searches for a row and then formats it.
constexpr int kMarkerChars = 7;

// UTF-8: a mark of EF BB BF is skipped only when something may follow it.
int utf8_bom(const uint8_t* text, int length) {
    // The length test comes first, so a text shorter than three bytes is never read past its end.
    return length > 2 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF ? 3 : 0;
}
bool utf8_decode(const uint8_t* text, uint16_t* out, int* position, int length) {
    return utf8_get_char(text, length, position, out);
}
bool utf8_encode(uint16_t unit, uint8_t* buffer, int* position, int capacity) {
    const int need = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    // This check is what bounds the write: the limit passed to utf8_put_char below is p + 3, which
    // may lie beyond capacity. For unit 0xE9 at position 6 of 8, need is 2 and 6 + 2 fits,
    // although the limit is 9.
    if (*position + need > capacity) return false;
    int p = *position;
    utf8_put_char(reinterpret_cast<char*>(buffer), &p, unit, p + 3);
    *position = p;
    return true;
}

// Double-byte text: a byte of 0x80 or more leads a pair unless it is the last byte.
bool double_byte_decode(const uint8_t* text, uint16_t* out, int* position, int length) {
    // The byte is read before any length check, so the caller must pass *position below length.
    // With bytes 81 40 the result is 0x81 * 256 + 0x40 = 0x8140 and the position moves by 2; with
    // 81 alone it is 0x0081 and moves by 1. The second byte is taken whatever its value.
    const uint8_t lead = text[*position];
    if (lead < 0x80 || *position + 1 >= length) {
        *out = lead;
        *position += 1;
        return true;
    }
    *out = static_cast<uint16_t>(lead * 256 + text[*position + 1]);
    *position += 2;
    return true;
}
// The second letter's decoder is a distinct function so that the getter can tell them apart.
bool double_byte_decode_g(const uint8_t* text, uint16_t* out, int* position, int length) {
    return double_byte_decode(text, out, position, length);
}
bool double_byte_encode(uint16_t unit, uint8_t* buffer, int* position, int capacity) {
    const int need = unit < 0x80 ? 1 : 2;
    if (*position + need > capacity) return false;
    // The high byte goes first, matching the order in which double_byte_decode joins a pair.
    if (need == 2) buffer[(*position)++] = static_cast<uint8_t>(unit >> 8);
    buffer[(*position)++] = static_cast<uint8_t>(unit & 0xFF);
    return true;
}

// Appends nothing when the lookup fails, so an index past the table leaves the buffer and position
// alone, while a negative one yields "(none)".
void put_row_name(const EngineContext* ctx, int32_t index, char* buffer, int* p, int size) {
    const char* name = nullptr;
    int length = 0;
    if (get_function_name(ctx, index, &name, &length) == 0)
        append_bytes(buffer, p, name, length, size);
}

void put_pool_name(const EngineContext* ctx, SymbolId id, char* buffer, int* p, int size) {
    const char* name = nullptr;
    int length = 0;
    if (name_pool_get(ctx, id, &name, &length) == 0) append_bytes(buffer, p, name, length, size);
}

}  // namespace

void set_compile_options(EngineContext* ctx, int32_t level, bool discard_assertions) {
    ctx->optimisation_level = level;
    ctx->discard_assertions = discard_assertions ? 1 : 0;
}
int32_t get_optimisation_level(const EngineContext* ctx) {
    return ctx->optimisation_level;
}
bool get_discard_assertions(const EngineContext* ctx) {
    return ctx->discard_assertions != 0;
}
void set_private_lookup(EngineContext* ctx, bool flag) {
    ctx->private_lookup = flag ? 1 : 0;
    // Runs on every call, even when the flag keeps its value; unlike the other setters here, this
    // one reaches beyond the context's fields.
    bump_function_generation();
}
void set_profiler_enabled(EngineContext* ctx, bool flag) {
    ctx->profiling_support = flag ? 1 : 0;
}
void set_interrupt_callback(EngineContext* ctx, GenericCallback callback, intptr_t data) {
    ctx->interrupt = callback;
    ctx->interrupt_data = data;
}

const char* get_file_suffix(const EngineContext* ctx, char letter) {
    if (letter == 'l') return ctx->library_suffix;
    if (letter == 'h') return ctx->help_suffix;
    return nullptr;
}
void set_file_suffix(EngineContext* ctx, char letter, const char* text) {
    if (letter == 'l') ctx->library_suffix = text;
    if (letter == 'h') ctx->help_suffix = text;
}

void set_display_options(EngineContext* ctx, char format, int32_t precision, char second_format,
                         bool loose, int32_t width, bool limit_on) {
    ctx->display.format = format;
    ctx->display.precision = precision;
    ctx->display.second_format = second_format;
    ctx->display.loose = loose ? 1 : 0;
    ctx->display.width = width;
    ctx->display.limit = limit_on ? 0 : -1;
}
void get_display_options(const EngineContext* ctx, char* out_format, int32_t* out_precision,
                         char* out_second_format, bool* out_loose, int32_t* out_width,
                         bool* out_limit_on) {
    if (out_format) *out_format = ctx->display.format;
    if (out_precision) *out_precision = ctx->display.precision;
    if (out_second_format) *out_second_format = ctx->display.second_format;
    if (out_loose) *out_loose = ctx->display.loose != 0;
    if (out_width) *out_width = ctx->display.width;
    if (out_limit_on) *out_limit_on = ctx->display.limit >= 0;
}

void set_source_charset(EngineContext* ctx, char letter) {
    // Clearing all three first means no callback survives from the previous charset: 's' and 'G'
    // end without a mark callback, and an unknown letter ends with none at all.
    ctx->charset_bom = nullptr;
    ctx->charset_decode = nullptr;
    ctx->charset_encode = nullptr;
    if (letter == 'u') {
        ctx->charset_bom = utf8_bom;
        ctx->charset_decode = utf8_decode;
        ctx->charset_encode = utf8_encode;
    } else if (letter == 's' || letter == 'G') {
        ctx->charset_decode = letter == 's' ? double_byte_decode : double_byte_decode_g;
        ctx->charset_encode = double_byte_encode;
    }
}
char get_source_charset(const EngineContext* ctx) {
    // Only the decoder's address identifies the charset, so the three decoders must stay distinct
    // functions. A null decoder, or one set from elsewhere, reports '8'.
    if (ctx->charset_decode == utf8_decode) return 'u';
    if (ctx->charset_decode == double_byte_decode) return 's';
    if (ctx->charset_decode == double_byte_decode_g) return 'G';
    return '8';
}
bool charset_keeps_ascii(const EngineContext* ctx) {
    return get_source_charset(ctx) != '8';
}
int skip_byte_order_mark(const EngineContext* ctx, const uint8_t* text, int length) {
    return ctx->charset_bom ? ctx->charset_bom(text, length) : 0;
}

void set_compile_event_callback(EngineContext* ctx, CompileEventCallback callback, intptr_t data) {
    ctx->compile_event = callback;
    ctx->compile_event_data = data;
}
void set_spare_pair(EngineContext* ctx, int32_t first, int32_t second) {
    ctx->spare_pair[0] = first;
    ctx->spare_pair[1] = second;
}
void set_verbatim_block_markers(EngineContext* ctx, const char* open, const char* close,
                                uint8_t flag) {
    // Both arrays are cleared before the arguments are tested, so one missing or empty marker
    // leaves both empty. Arguments pointing into these same arrays would therefore read as empty.
    std::memset(ctx->verbatim_open, 0, sizeof ctx->verbatim_open);
    std::memset(ctx->verbatim_close, 0, sizeof ctx->verbatim_close);
    if (open && close && open[0] != '\0' && close[0] != '\0') {
        // strncpy writes no terminator when the marker has 7 or more characters; the bytes after
        // them keep the zeros of the memset.
        std::strncpy(ctx->verbatim_open, open, kMarkerChars);
        std::strncpy(ctx->verbatim_close, close, kMarkerChars);
    }
    ctx->verbatim_flag = flag;
}

int get_function_name(const EngineContext* ctx, int32_t index, const char** out_name,
                      int* out_length) {
    static constexpr char kNone[] = "(none)";
    static constexpr char kBase[] = "(base)";
    // Outputs are written only on success; every error return leaves them untouched.
    auto give = [&](const char* text, int length) {
        if (out_name) *out_name = text;
        if (out_length) *out_length = length;
        return 0;
    };
    if (index < 0) return give(kNone, 6);
    if (index >= ctx->function_count) return err::undefFun;
    const FunctionTableEntry& row = function_rows(ctx)[index];
    // A negative kind marks a function row and is itself the pool id of its name; a library row
    // keeps that id in name_or_library. Hence an id of 0 can come only from a library row.
    const SymbolId id = row.kind < 0 ? row.kind : row.name_or_library;
    if (id == 0) return give(kBase, 6);
    const char* name = nullptr;
    int length = 0;
    if (int e = name_pool_get(ctx, id, &name, &length)) return e;
    return give(name, length);
}

void format_function_name(const EngineContext* ctx, int32_t index, char* buffer, int capacity,
                          int* position) {
    if (capacity <= 0) return;
    // Qualifiers need a valid row; any other index goes straight to the final lookup, which copes
    // with it.
    if (index >= 0 && index < ctx->function_count) {
        const FunctionTableEntry& row = function_rows(ctx)[index];
        if (row.kind < 0) {
            // The library is itself a row index into this table, with 0 meaning no prefix. A
            // private method f of class C in library lib comes out as "lib/.C::f".
            const int32_t library = row_library(row);
            if (library != 0) {
                put_row_name(ctx, library, buffer, position, capacity);
                append_cstr(buffer, position, "/", capacity);
                // In a function row this field carries flag bits rather than a name id.
                if (static_cast<uint32_t>(row.name_or_library) & kRowPrivate)
                    append_cstr(buffer, position, ".", capacity);
            }
            if (row.tag != 0) {
                put_pool_name(ctx, row.tag, buffer, position, capacity);
                append_cstr(buffer, position, "::", capacity);
            }
        }
    }
    put_row_name(ctx, index, buffer, position, capacity);
    // When the text has filled the buffer, its last byte gives way to the terminator.
    buffer[*position < capacity ? *position : capacity - 1] = '\0';
}

int32_t function_row_count(const EngineContext* ctx) {
    int32_t count = 0;
    for (int32_t k = 0; k < ctx->function_count; ++k)
        if (function_rows(ctx)[k].kind < 0) ++count;
    return count;
}

int nth_function_name(const EngineContext* ctx, int32_t n, char* buffer, int capacity) {
    for (int32_t k = 0; k < ctx->function_count; ++k) {
        // The || skips the decrement for library rows, so n counts down on function rows only. For
        // n = 1 the first function row lowers n to 0 and is passed over, and the second matches.
        // When no row matches, buffer is left unwritten.
        if (function_rows(ctx)[k].kind >= 0 || n-- != 0) continue;
        int p = 0;
        format_function_name(ctx, k, buffer, capacity, &p);
        return 0;
    }
    return err::badArg;
}

}  // namespace mervato
