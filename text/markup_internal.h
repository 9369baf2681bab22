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

// Small reading helpers shared by the reader's files.
inline bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
inline bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

// Skips one line end (LF, CR LF or a lone CR) at p.
inline int skip_line_end(const char* src, int length, int p) {
    if (p < length && src[p] == '\r') {
        ++p;
        if (p < length && src[p] == '\n') ++p;
    } else if (p < length && src[p] == '\n') {
        ++p;
    }
    return p;
}

inline int skip_blanks(const char* src, int limit, int p) {
    while (p < limit && is_blank(src[p]))
        ++p;
    return p;
}

inline bool element_open(const MarkupState* s) {
    return s->depth == 0 ? s->paragraph_open != 0 : (s->item_mask >> (s->depth - 1)) & 1;
}

inline bool in_table(const MarkupState* s) {
    return s->depth == 1 && (s->nesting[0] == kLevelCell || s->nesting[0] == kLevelHeaderCell);
}

inline void set_depth(MarkupState* s, int depth) {
    s->depth = depth;
    s->indentation = depth * (s->format->indent_step > 0 ? s->format->indent_step : 0);
}

inline int tpl(MarkupState* s, const char* text, int level, int item) {
    s->level = level;
    s->item = item;
    return put_template(s, text);
}

// Inline elements (markup_convert.cpp).
int close_inline_styles(MarkupState* state);

// Blocks and levels (markup_blocks.cpp).
int end_markup_block(MarkupState* state);
int begin_item(MarkupState* state, bool definition, bool term_empty);
/// A list, definition or indentation marker run at q; *handled is false when the line is text.
int list_item(MarkupState* state, int q, bool* handled);
int begin_row(MarkupState* state);
int table_bar(MarkupState* state);
int count_heading(MarkupState* state, int q);
int end_heading(MarkupState* state);

}  // namespace mervato
