// Shared steps of the markup converter's files; not part of the text library's interface.
#pragma once

#include "text/markup.h"

namespace mervato {

/// Bytes that start a character (not UTF-8 continuation bytes).
inline int markup_char_count(const char* bytes, int n) {
    int count = 0;
    for (int k = 0; k < n; ++k)
        count += (static_cast<uint8_t>(bytes[k]) & 0xC0) != 0x80;
    return count;
}
/// Appends bytes, advancing the column and the character count; false without room.
bool markup_put(MarkupState* state, const char* bytes, int n);
/// Removes the last n output bytes (the column moves back with them).
void markup_unput(MarkupState* state, int n);
/// Counts the lines up to the read position.
void markup_count_lines(MarkupState* state);

// The reader (markup_convert.cpp) and the hooks it calls (markup_hooks.cpp).
int markup_run(MarkupState* state);
int markup_event(MarkupState* state, MarkupEvent event, int level, int item, int begin,
                 const char* markup);
int emit_link_target(MarkupState* state, const char* target, int length);
/// Offers the read position to the autoconverters; 0, or a result that ends the conversion.
int run_autoconverters(MarkupState* state);
/// At "<<": a plugin call. *handled is false when the brackets are text.
int run_plugin(MarkupState* state, bool* handled);
int reparse_output(MarkupState* state, int mark);
/// Ends the current element and every level (block-level plugins, headings, rules).
int end_all_blocks(MarkupState* state);
int begin_paragraph(MarkupState* state);
/// A template at the current level and item, then wrapping; 1 without room.
int put_template(MarkupState* state, const char* text);

}  // namespace mervato
