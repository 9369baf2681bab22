// Engine settings that the owner of an engine tunes: compiler options, private lookup, break
// poll, file suffixes, display options and the character set of source text; and the printable
// name of a function-table row. Every setter only stores; readers are elsewhere.
#pragma once

#include <cstdint>

#include "engine/context.h"

namespace mervato {

void set_compile_options(EngineContext* ctx, int32_t level, bool discard_assertions);
int32_t get_optimisation_level(const EngineContext* ctx);
bool get_discard_assertions(const EngineContext* ctx);
void set_private_lookup(EngineContext* ctx, bool flag);
void set_profiler_enabled(EngineContext* ctx, bool flag);
void set_interrupt_callback(EngineContext* ctx, GenericCallback callback, intptr_t data);

/// 'l' the library suffix, 'h' the help suffix, any other letter null.
const char* get_file_suffix(const EngineContext* ctx, char letter);
/// 'l' or 'h' replaces that suffix pointer (the text is not copied); other letters are ignored.
void set_file_suffix(EngineContext* ctx, char letter, const char* text);

/// The display precisions and format letters that the format built-in sets (the defaults among
/// them): digits after the point of "short", "long", "bank" and "int", and the letters of
/// every form. A saved state holding another precision, letter or imaginary symbol is damaged.
inline constexpr int32_t kShortPrecision = 4;
inline constexpr int32_t kLongPrecision = 15;
inline constexpr int32_t kBankPrecision = 2;
inline constexpr int32_t kIntPrecision = 0;
inline constexpr char kFormatLetters[] = "fegnduoxbF/+";
constexpr bool is_format_precision(int32_t p) {
    return p == kShortPrecision || p == kLongPrecision || p == kBankPrecision ||
           p == kIntPrecision;
}
constexpr bool is_format_letter(int32_t c) {
    for (const char* l = kFormatLetters; *l != '\0'; ++l)
        if (c == *l) return true;
    return false;
}
constexpr bool is_imaginary_symbol(int32_t c) {
    return c == 'i' || c == 'j';
}
static_assert(is_format_precision(kDefaultDisplayOptions.precision) &&
              is_format_letter(kDefaultDisplayOptions.format) &&
              is_imaginary_symbol(kDefaultDisplayOptions.second_format));

/// Stores the display options; the limit word becomes 0 when the limit is on, -1 when off.
void set_display_options(EngineContext* ctx, char format, int32_t precision, char second_format,
                         bool loose, int32_t width, bool limit_on);
/// Every out is optional; the limit is on when the limit word is 0 or more.
void get_display_options(const EngineContext* ctx, char* out_format, int32_t* out_precision,
                         char* out_second_format, bool* out_loose, int32_t* out_width,
                         bool* out_limit_on);

/// 'u' UTF-8, 's' and 'G' double-byte text, any other letter 8-bit text.
void set_source_charset(EngineContext* ctx, char letter);
/// 'u', 's', 'G' or '8' according to the conversion in place.
char get_source_charset(const EngineContext* ctx);
/// True when the context's decoder is one of the built-in charsets, each of which reads a byte
/// below 0x80 alone as that character: decoders may then pass such bytes over.
bool charset_keeps_ascii(const EngineContext* ctx);
/// Number of leading bytes (a byte-order mark) to skip in a source text; 0 without a charset.
int skip_byte_order_mark(const EngineContext* ctx, const uint8_t* text, int length);

void set_compile_event_callback(EngineContext* ctx, CompileEventCallback callback, intptr_t data);
/// Stores the two spare context words.
void set_spare_pair(EngineContext* ctx, int32_t first, int32_t second);
/// Copies both markers (at most 7 characters each) when both are non-empty, else clears both;
/// the flag byte is stored either way.
void set_verbatim_block_markers(EngineContext* ctx, const char* open, const char* close,
                                uint8_t flag);

/// Name of a function-table row: "(none)" for a negative index, the pool name of a function
/// row, the name of a library row or "(base)" for the row of no library. err::undefFun at or
/// above the row count. The name is not terminated.
int get_function_name(const EngineContext* ctx, int32_t index, const char** out_name,
                      int* out_length);
/// Writes "library/" ("library/." for a private function), "Class::" for a method and the name
/// at *position of buffer, advancing the position; the text is always NUL-terminated within
/// the capacity.
void format_function_name(const EngineContext* ctx, int32_t index, char* buffer, int capacity,
                          int* position);
/// Number of function rows in the table.
int32_t function_row_count(const EngineContext* ctx);
/// Qualified name of the n-th function row (counting function rows only, from 0), into a
/// NUL-terminated buffer; err::badArg beyond the last.
int nth_function_name(const EngineContext* ctx, int32_t n, char* buffer, int capacity);

}  // namespace mervato
