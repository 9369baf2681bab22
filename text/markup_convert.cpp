// The markup language: reads the source in one pass and writes each construct through the
// format's templates. The reader is a small state machine (block start, line start, text,
// heading, preformatted lines); every step consumes source or changes the state, so a
// conversion ends after at most a few steps per source byte.
#include <cstring>

#include "text/markup_internal.h"

namespace mervato {

namespace {

enum InlineKind : uint8_t { kBold, kItalic, kUnderline, kSuper, kSub, kMono, kPre, kLink, kImage };

const char* const kInlineMarkup[] = {"**", "//", "__", "^^", ",,", "##", nullptr, "[[", "{{"};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

// Skips one line end (LF, CR LF or a lone CR) at p.
int skip_line_end(const char* src, int length, int p) {
    if (p < length && src[p] == '\r') {
        ++p;
        if (p < length && src[p] == '\n') ++p;
    } else if (p < length && src[p] == '\n') {
        ++p;
    }
    return p;
}

int skip_blanks(const char* src, int limit, int p) {
    while (p < limit && is_blank(src[p]))
        ++p;
    return p;
}

uint32_t style_option(InlineKind kind) {
    switch (kind) {
    case kBold: return 0x10000;
    case kItalic: return 0x20000;
    case kUnderline: return 0x2000;
    case kSuper: case kSub: return 0x8000;
    case kMono: return 0x4000;
    default: return 0;
    }
}

const char* begin_template(const MarkupFormat* f, int kind) {
    const char* const t[] = {f->bold_begin,  f->italic_begin, f->underline_begin,
                             f->superscript_begin, f->subscript_begin, f->monospace_begin,
                             f->monospace_begin};
    return t[kind];
}
const char* end_template(const MarkupFormat* f, int kind) {
    const char* const t[] = {f->bold_end, f->italic_end, f->underline_end, f->superscript_end,
                             f->subscript_end, f->monospace_end, f->monospace_end};
    return t[kind];
}

int tpl(MarkupState* s, const char* text, int level, int item) {
    s->level = level;
    s->item = item;
    return put_template(s, text);
}

bool has_inline(const MarkupState* s, int kind) {
    for (int k = 0; k < s->inline_count; ++k)
        if (s->inline_stack[k] == kind) return true;
    return false;
}

bool element_open(const MarkupState* s) {
    return s->depth == 0 ? s->paragraph_open != 0 : (s->item_mask >> (s->depth - 1)) & 1;
}

bool in_table(const MarkupState* s) {
    return s->depth == 1 && (s->nesting[0] == kLevelCell || s->nesting[0] == kLevelHeaderCell);
}

void set_depth(MarkupState* s, int depth) {
    s->depth = depth;
    s->indentation = depth * (s->format->indent_step > 0 ? s->format->indent_step : 0);
}

// --- Inline elements ---

int open_inline(MarkupState* s, int kind) {
    if (s->inline_count >= kMarkupMaxInline) return 0;
    s->inline_stack[s->inline_count++] = static_cast<uint8_t>(kind);
    const MarkupFormat* f = s->format;
    if (kind < kPre) {
        if (int r = markup_event(s, f->inline_event, -1, 0, 1, kInlineMarkup[kind])) return r;
        return put_template(s, begin_template(f, kind));
    }
    // Inline preformatted text uses the monospace templates, but not inside monospace.
    if (kind == kPre && !has_inline(s, kMono)) return put_template(s, f->monospace_begin);
    return 0;
}

// Closes the innermost inline element.
int close_top(MarkupState* s) {
    const int kind = s->inline_stack[--s->inline_count];
    const MarkupFormat* f = s->format;
    if (kind == kPre) {
        s->inline_pre = 0;
        return has_inline(s, kMono) ? 0 : put_template(s, f->monospace_end);
    }
    if (kind < kPre) {
        if (int r = put_template(s, end_template(f, kind))) return r;
        return markup_event(s, f->inline_event, -1, 0, 0, kInlineMarkup[kind]);
    }
    const bool link = kind == kLink;
    const char* middle = link ? f->link_middle : f->image_middle;
    const int32_t* target = s->link_target[link ? 0 : 1];
    if (middle != nullptr && (link ? f->link_target_after_text : f->image_target_after_text) &&
        target[2] == s->generation) {
        if (int r = put_template(s, middle)) return r;
        if (int r = emit_link_target(s, s->source + target[0], target[1])) return r;
    }
    if (int r = put_template(s, link ? f->link_end : f->image_end)) return r;
    return markup_event(s, f->inline_event, -1, 0, 0, kInlineMarkup[kind]);
}

int close_inline_styles(MarkupState* s) {
    while (s->inline_count > 0)
        if (int r = close_top(s)) return r;
    s->inline_pre = 0;
    return 0;
}

// Opens a closed style; closing an open one first closes the elements opened after it and
// then opens those styles again, so that the output nests properly.
int toggle_inline_style(MarkupState* s, int kind) {
    int at = -1;
    for (int k = 0; k < s->inline_count; ++k)
        if (s->inline_stack[k] == kind) at = k;
    if (at < 0) return open_inline(s, kind);
    uint8_t reopen[kMarkupMaxInline];
    int n = 0;
    while (s->inline_count > at + 1) {
        const uint8_t inner = s->inline_stack[s->inline_count - 1];
        if (inner < kPre) reopen[n++] = inner;
        if (int r = close_top(s)) return r;
    }
    if (int r = close_top(s)) return r;
    while (n > 0)
        if (int r = open_inline(s, reopen[--n])) return r;
    return 0;
}

// After "[[" or "{{": the target runs to the closing pair, to a bar or to a blank line.
int begin_link(MarkupState* s, int kind, int limit) {
    const char* src = s->source;
    const bool link = kind == kLink;
    if (has_inline(s, kImage) || (link && has_inline(s, kLink))) {
        s->read_position += 2;  // dropped
        return 0;
    }
    const char closer = link ? ']' : '}';
    const int start = skip_blanks(src, limit, s->read_position + 2);
    int p = start;
    while (p < limit) {
        if (src[p] == closer && p + 1 < limit && src[p + 1] == closer) break;
        if (src[p] == '|') break;
        if (is_line_end(src[p])) {
            const int q = skip_blanks(src, limit, skip_line_end(src, limit, p));
            if (q >= limit || is_line_end(src[q])) break;
        }
        ++p;
    }
    int end = p;
    while (end > start && (is_blank(src[end - 1]) || is_line_end(src[end - 1])))
        --end;
    if (end == start) {
        s->read_position = start;  // an empty target drops the opening markup
        return 0;
    }
    const MarkupFormat* f = s->format;
    s->read_position = start;
    s->target_position = start;
    s->target_length = end - start;
    int32_t* target = s->link_target[link ? 0 : 1];
    target[0] = start;
    target[1] = end - start;
    target[2] = s->generation;
    s->inline_stack[s->inline_count++] = static_cast<uint8_t>(kind);
    if (int r = markup_event(s, f->inline_event, -1, 0, 1, kInlineMarkup[kind])) return r;
    const char* middle = link ? f->link_middle : f->image_middle;
    if (middle != nullptr) {
        if (int r = put_template(s, link ? f->link_begin : f->image_begin)) return r;
        if (!(link ? f->link_target_after_text : f->image_target_after_text)) {
            if (int r = emit_link_target(s, src + start, end - start)) return r;
            if (int r = put_template(s, middle)) return r;
        }
    }
    // Without a bar the target is read again as the text.
    s->read_position = p < limit && src[p] == '|' ? p + 1 : start;
    return 0;
}

// --- Blocks and levels ---

bool is_item_kind(int32_t kind) {
    return kind != kLevelCell && kind != kLevelHeaderCell;
}

// Ends the element of the innermost level (or the paragraph) without its inline elements.
int end_item(MarkupState* s) {
    const MarkupFormat* f = s->format;
    const int d = s->depth;
    if (d == 0) {
        s->paragraph_open = 0;
        if (int r = tpl(s, f->paragraph_end, 0, 0)) return r;
        return markup_event(s, f->block_event, 0, 0, 0, "p");
    }
    s->item_mask &= ~(1u << (d - 1));
    int32_t& kind = s->nesting[d - 1];
    if (kind > 0) {
        const int item = kind;
        ++kind;
        if (int r = tpl(s, f->number_item_end, d, item)) return r;
        return markup_event(s, f->block_event, d, item, 0, "#");
    }
    const char* text = nullptr;
    const char* markup = nullptr;
    switch (kind) {
    case kLevelBullet: text = f->bullet_item_end, markup = "*"; break;
    case kLevelTerm: text = f->term_end, markup = ";"; break;
    case kLevelDefinition: text = f->definition_end, markup = ";:"; break;
    case kLevelIndent: text = f->indent_paragraph_end, markup = ":"; break;
    default:
        if (s->cell_open) {
            s->cell_open = 0;
            const bool header = kind == kLevelHeaderCell;
            if (int r = tpl(s, header ? f->header_cell_end : f->cell_end, 0, 0)) return r;
            if (int r = markup_event(s, f->block_event, 0, 0, 0, header ? "|=" : "|")) return r;
        }
        return tpl(s, f->row_end, 0, 0);
    }
    if (int r = tpl(s, text, d, 0)) return r;
    return markup_event(s, f->block_event, d, 0, 0, markup);
}

int end_markup_block(MarkupState* s) {
    if (int r = close_inline_styles(s)) return r;
    return element_open(s) ? end_item(s) : 0;
}

// Closes the innermost level; with item_end_after_sublist the enclosing item ends after it.
int close_level(MarkupState* s) {
    const MarkupFormat* f = s->format;
    const int d = s->depth;
    const int32_t kind = s->nesting[d - 1];
    const char* text = f->number_list_end;
    const char* markup = "#";
    int level = d;
    switch (kind) {
    case kLevelBullet: text = f->bullet_list_end, markup = "*"; break;
    case kLevelTerm: case kLevelDefinition: text = f->definition_list_end, markup = ";"; break;
    case kLevelIndent: text = f->indent_section_end, markup = ":"; break;
    case kLevelCell: case kLevelHeaderCell: text = f->table_end, markup = "|", level = 0; break;
    default: break;
    }
    s->item_mask &= ~(1u << (d - 1));
    if (int r = tpl(s, text, d, 0)) return r;
    set_depth(s, d - 1);
    if (int r = markup_event(s, f->section_event, level, 0, 0, markup)) return r;
    if (f->item_end_after_sublist && s->depth > 0 && element_open(s) &&
        is_item_kind(s->nesting[s->depth - 1]))
        return end_item(s);
    return 0;
}

int open_level(MarkupState* s, int32_t kind) {
    const MarkupFormat* f = s->format;
    const int d = s->depth + 1;
    s->nesting[d - 1] = kind;
    s->item_mask &= ~(1u << (d - 1));
    set_depth(s, d);
    const char* text = f->number_list_begin;
    const char* markup = "#";
    switch (kind) {
    case kLevelBullet: text = f->bullet_list_begin, markup = "*"; break;
    case kLevelTerm: text = f->definition_list_begin, markup = ";"; break;
    case kLevelIndent: text = f->indent_section_begin, markup = ":"; break;
    default: break;
    }
    if (int r = markup_event(s, f->section_event, d, 0, 1, markup)) return r;
    return tpl(s, text, d, 0);
}

int begin_item(MarkupState* s, bool definition, bool term_empty) {
    const MarkupFormat* f = s->format;
    const int d = s->depth;
    s->item_mask |= 1u << (d - 1);
    int32_t& kind = s->nesting[d - 1];
    if (kind > 0) {
        if (int r = markup_event(s, f->block_event, d, kind, 1, "#")) return r;
        return tpl(s, f->number_item_begin, d, kind);
    }
    if (kind == kLevelBullet) {
        if (int r = markup_event(s, f->block_event, d, 0, 1, "*")) return r;
        return tpl(s, f->bullet_item_begin, d, 0);
    }
    if (kind == kLevelIndent) {
        if (int r = markup_event(s, f->block_event, d, 0, 1, ":")) return r;
        return tpl(s, f->indent_paragraph_begin, d, 0);
    }
    if (definition) {
        kind = kLevelDefinition;
        if (term_empty)
            if (int r = tpl(s, f->term_empty, d, 0)) return r;
        if (int r = markup_event(s, f->block_event, d, 0, 1, ";:")) return r;
        return tpl(s, f->definition_begin, d, 0);
    }
    kind = kLevelTerm;
    if (int r = markup_event(s, f->block_event, d, 0, 1, ";")) return r;
    return tpl(s, f->term_begin, d, 0);
}

// ";" and ":" match definition levels, ":" also indentation; "*" bullets, "#" numbers.
bool marker_matches(char m, int32_t kind) {
    switch (m) {
    case '*': return kind == kLevelBullet;
    case '#': return kind > 0;
    case ';': return kind == kLevelTerm || kind == kLevelDefinition;
    case ':': return kind == kLevelTerm || kind == kLevelDefinition || kind == kLevelIndent;
    default: return false;
    }
}

// A list, definition or indentation marker run at q; false when the line is text.
int list_item(MarkupState* s, int q, bool* handled) {
    *handled = false;
    const char* src = s->source;
    const int length = s->source_length;
    const uint32_t options = s->options;
    const char c = src[q];
    const bool doubled = q + 1 < length && src[q + 1] == c;
    if (c == ';' && (options & 0x20)) return 0;
    if (s->depth == 0) {
        if (c == '*' && doubled && !(options & 0x10000)) return 0;
        if (c == '#' && doubled && !(options & 0x4000)) return 0;
    } else {
        if (!marker_matches(c, s->nesting[0])) return 0;
        if (s->depth >= 2 && doubled && (c == '*' || c == '#') &&
            !marker_matches(c, s->nesting[1]))
            return 0;
    }
    int32_t kinds[kMarkupMaxDepth];
    int k = 0;
    int p = q;
    char last = 0;
    bool all_indent = true;
    for (int j = 0; j < s->depth; ++j)
        all_indent = all_indent && s->nesting[j] == kLevelIndent;
    while (p < length) {
        const char m = src[p];
        const int at = k < kMarkupMaxDepth ? k : kMarkupMaxDepth - 1;
        if (at < s->depth) {
            if (!marker_matches(m, s->nesting[at])) break;
            if (m == ':' && s->nesting[at] == kLevelIndent && (options & 0x40)) break;
            kinds[at] = s->nesting[at];
        } else if (m == '*') {
            kinds[at] = kLevelBullet, all_indent = false;
        } else if (m == '#') {
            kinds[at] = 1, all_indent = false;
        } else if (m == ';' && !(options & 0x20)) {
            kinds[at] = kLevelTerm, all_indent = false;
        } else if (m == ':' && all_indent && !(options & 0x40)) {
            kinds[at] = kLevelIndent;
        } else {
            break;
        }
        last = m;
        if (k < kMarkupMaxDepth) ++k;
        ++p;
    }
    if (k == 0) return 0;
    *handled = true;
    const int depth = k;
    const MarkupFormat* f = s->format;
    const bool deeper = depth > s->depth;
    if (int r = close_inline_styles(s)) return r;
    if (element_open(s) && !(f->item_end_after_sublist && deeper && s->depth > 0))
        if (int r = end_item(s)) return r;
    while (s->depth > depth)
        if (int r = close_level(s)) return r;
    // A new item at an open level ends that level's item first (a kept-open item included).
    if (s->depth == depth && element_open(s))
        if (int r = end_item(s)) return r;
    while (s->depth < depth)
        if (int r = open_level(s, kinds[s->depth])) return r;
    const int32_t current = s->nesting[depth - 1];
    const bool definition = last == ':' && (current == kLevelTerm || current == kLevelDefinition);
    const bool term_empty = definition && current == kLevelDefinition;
    if (int r = begin_item(s, definition, term_empty)) return r;
    s->read_position = skip_blanks(src, length, p);
    s->mode = MarkupMode::Text;
    return 0;
}

int begin_row(MarkupState* s) {
    const MarkupFormat* f = s->format;
    if (!in_table(s)) {
        if (int r = end_all_blocks(s)) return r;
        s->nesting[0] = kLevelCell;
        set_depth(s, 1);
        if (int r = markup_event(s, f->section_event, 0, 0, 1, "|")) return r;
        if (int r = tpl(s, f->table_begin, 0, 0)) return r;
    }
    s->item_mask |= 1;
    s->cell_open = 0;
    s->mode = MarkupMode::Text;
    return tpl(s, f->row_begin, 0, 0);
}

// A bar inside a row: ends the cell and, unless it is the last thing on the line, starts one.
int table_bar(MarkupState* s) {
    const char* src = s->source;
    const int length = s->source_length;
    const MarkupFormat* f = s->format;
    int p = s->read_position + 1;
    const int after = skip_blanks(src, length, p);
    const bool last = after >= length || is_line_end(src[after]);
    if (!last) {
        int n = 0;
        while (s->output_length - n > s->cell_start && s->output[s->output_length - 1 - n] == ' ')
            ++n;
        if (n > 0) markup_unput(s, n);
    }
    if (s->cell_open) {
        if (int r = close_inline_styles(s)) return r;
        s->cell_open = 0;
        const bool header = s->nesting[0] == kLevelHeaderCell;
        if (int r = tpl(s, header ? f->header_cell_end : f->cell_end, 0, 0)) return r;
        if (int r = markup_event(s, f->block_event, 0, 0, 0, header ? "|=" : "|")) return r;
    }
    if (last) {
        s->read_position = after;
        return 0;
    }
    const bool header = src[p] == '=';
    if (header) ++p;
    s->nesting[0] = header ? kLevelHeaderCell : kLevelCell;
    s->cell_open = 1;
    s->read_position = skip_blanks(src, length, p);
    if (int r = markup_event(s, f->block_event, 0, 0, 1, header ? "|=" : "|")) return r;
    if (int r = tpl(s, header ? f->header_cell_begin : f->cell_begin, 0, 0)) return r;
    s->cell_start = s->output_length;
    return 0;
}

int count_heading(MarkupState* s, int q) {
    const char* src = s->source;
    const int length = s->source_length;
    const MarkupFormat* f = s->format;
    int p = q;
    while (p < length && src[p] == '=')
        ++p;
    int level = p - q;
    if (level == 1 && (s->options & 4)) level = 2;
    if (f->max_heading_level > 0 && level > f->max_heading_level) level = f->max_heading_level;
    const int start = skip_blanks(src, length, p);
    int end = start;
    while (end < length && !is_line_end(src[end]))
        ++end;
    while (end > start && is_blank(src[end - 1]))
        --end;
    if (end > start && src[end - 1] == '=') {
        while (end > start && src[end - 1] == '=')
            --end;
        while (end > start && is_blank(src[end - 1]))
            --end;
    }
    if (int r = end_all_blocks(s)) return r;
    for (int l = 4; l >= level && l >= 1; --l) {
        if (s->section_mask & (1 << l)) {
            s->section_mask &= ~(1 << l);
            if (int r = markup_event(s, f->section_event, l, 0, 0, "=")) return r;
        }
    }
    if (level == 1) {
        ++s->heading_count[0];
        s->heading_count[1] = 0;
    } else if (level == 2) {
        ++s->heading_count[1];
    }
    const int item = level == 1 && (s->options & 8)    ? s->heading_count[0]
                     : level == 2 && (s->options & 16) ? s->heading_count[1]
                                                       : 0;
    s->read_position = start;
    s->heading_stop = end;
    s->heading_level = level;
    s->mode = MarkupMode::Heading;
    if (level >= 1 && level <= 4) {
        s->section_mask |= 1 << level;
        if (int r = markup_event(s, f->section_event, level, 0, 1, "=")) return r;
    }
    if (int r = markup_event(s, f->block_event, level, item, 1, "=")) return r;
    return tpl(s, f->heading_begin, level, item);
}

int end_heading(MarkupState* s) {
    const MarkupFormat* f = s->format;
    if (int r = close_inline_styles(s)) return r;
    if (int r = tpl(s, f->heading_end, s->heading_level, 0)) return r;
    if (int r = markup_event(s, f->block_event, s->heading_level, 0, 0, "=")) return r;
    const char* src = s->source;
    int p = s->read_position;
    while (p < s->source_length && !is_line_end(src[p]))
        ++p;
    s->read_position = skip_line_end(src, s->source_length, p);
    s->mode = MarkupMode::BlockStart;
    return 0;
}

// The rest of a line after a rule or a preformatted block starts a paragraph.
int rest_of_line(MarkupState* s, int p) {
    const char* src = s->source;
    p = skip_blanks(src, s->source_length, p);
    s->mode = MarkupMode::BlockStart;
    if (p >= s->source_length || is_line_end(src[p])) {
        s->read_position = skip_line_end(src, s->source_length, p);
        return 0;
    }
    s->read_position = p;
    s->mode = MarkupMode::Text;
    return begin_paragraph(s);
}

bool pre_block_line(const char* src, int length, int q) {
    if (q + 3 > length || std::memcmp(src + q, "{{{", 3) != 0) return false;
    const int p = skip_blanks(src, length, q + 3);
    return p >= length || is_line_end(src[p]);
}

int line_start(MarkupState* s) {
    const char* src = s->source;
    const int length = s->source_length;
    const MarkupFormat* f = s->format;
    const uint32_t options = s->options;
    const int q = skip_blanks(src, length, s->read_position);
    if (q >= length || is_line_end(src[q])) {
        if (s->mode == MarkupMode::LineStart)
            if (int r = end_all_blocks(s)) return r;
        s->read_position = skip_line_end(src, length, q);
        s->mode = MarkupMode::BlockStart;
        return 0;
    }
    const char c = src[q];
    if (c == '|' && !(options & 0x1000)) {
        s->read_position = q;
        return begin_row(s);
    }
    if (c == '=') return count_heading(s, q);
    if (c == '-' && q + 4 <= length && std::memcmp(src + q, "----", 4) == 0 && !(options & 0x200)) {
        int p = q;
        while (p < length && src[p] == '-')
            ++p;
        if (int r = end_all_blocks(s)) return r;
        if (int r = markup_event(s, f->block_event, 0, 0, 1, "----")) return r;
        if (int r = tpl(s, f->rule, 0, 0)) return r;
        if (int r = markup_event(s, f->block_event, 0, 0, 0, "----")) return r;
        return rest_of_line(s, p);
    }
    if (pre_block_line(src, length, q)) {
        if (int r = end_all_blocks(s)) return r;
        s->read_position = q + 3;
        if (int r = markup_event(s, f->block_event, 0, 0, 1, "{{{")) return r;
        if (int r = tpl(s, f->pre_begin, 0, 0)) return r;
        int p = skip_blanks(src, length, q + 3);
        s->read_position = skip_line_end(src, length, p);
        s->mode = MarkupMode::PreLineStart;
        return 0;
    }
    // After a table, list and definition markers are text and the line is a paragraph.
    bool markers = true;
    if (in_table(s)) {
        if (int r = end_all_blocks(s)) return r;
        s->mode = MarkupMode::BlockStart;
        markers = false;
    }
    s->read_position = q;
    if (c == '<' && q + 1 < length && src[q + 1] == '<' && !(options & 0x40000)) {
        bool handled = false;
        if (int r = run_plugin(s, &handled)) return r;
        if (handled) return 0;
    }
    if (markers && (c == '*' || c == '#' || c == ';' || c == ':')) {
        bool handled = false;
        if (int r = list_item(s, q, &handled)) return r;
        if (handled) return 0;
    }
    if (s->mode == MarkupMode::BlockStart) {
        s->mode = MarkupMode::Text;
        return begin_paragraph(s);
    }
    s->mode = MarkupMode::Text;
    if ((options & 0x80) && s->depth > 0 && s->nesting[s->depth - 1] != kLevelIndent) {
        if (int r = end_all_blocks(s)) return r;
        return begin_paragraph(s);
    }
    return put_template(s, f->word_separator);  // the lines are joined
}

int write_text_char(MarkupState* s, int limit) {
    const MarkupFormat* f = s->format;
    const int at = s->read_position;
    if (f->text_position != nullptr)
        if (int r = f->text_position(at + s->base_offset, s, f->text_position_data)) return r;
    if (f->write_text_char != nullptr) {
        int p = at;
        if (int r = f->write_text_char(s->source, limit, &p, s, f->write_text_char_data)) return r;
        s->read_position = p > at ? (p < limit ? p : limit) : at + 1;
    } else {
        if (!markup_put(s, s->source + at, 1)) return 1;
        s->read_position = at + 1;
    }
    return wrap_output_line(s, f);
}

int blank_run(MarkupState* s, int limit) {
    const char* src = s->source;
    const int q = skip_blanks(src, limit, s->read_position);
    s->read_position = q;
    // No separator before the end of a line, or before the ":" that ends a term.
    if (q >= limit || is_line_end(src[q])) return 0;
    if (src[q] == ':' && !s->inline_pre && s->depth > 0 && s->nesting[s->depth - 1] == kLevelTerm &&
        element_open(s))
        return 0;
    return put_template(s, s->format->word_separator);
}

int line_end_in_text(MarkupState* s) {
    s->read_position = skip_line_end(s->source, s->source_length, s->read_position);
    s->mode = MarkupMode::LineStart;
    if (in_table(s) && element_open(s)) return end_markup_block(s);
    return 0;
}

bool url_slashes(const char* src, int limit, int p) {
    if (p < 2 || src[p - 1] != ':' || p + 2 >= limit) return false;
    const char b = src[p - 2];
    const bool word = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                      b == '+' || b == '-' || b == '.';
    const char next = src[p + 2];
    return word && !is_blank(next) && !is_line_end(next);
}

// One token of running text (a paragraph, an element or a heading, which ends at limit).
int text_token(MarkupState* s, int limit) {
    const char* src = s->source;
    const int p = s->read_position;
    const char c = src[p];
    const uint32_t options = s->options;
    const char next = p + 1 < limit ? src[p + 1] : 0;
    if (is_line_end(c)) return line_end_in_text(s);
    if (is_blank(c)) return blank_run(s, limit);
    if (s->inline_pre) {
        if (c == '}' && p + 2 < limit && src[p + 1] == '}' && src[p + 2] == '}') {
            s->read_position = p + 3;
            if (has_inline(s, kPre)) return toggle_inline_style(s, kPre);
            s->inline_pre = 0;
            return 0;
        }
        return write_text_char(s, limit);
    }
    switch (c) {
    case '~':
        if (options & 0x100) break;
        if (next != 0 && !is_blank(next) && !is_line_end(next)) s->read_position = p + 1;
        return write_text_char(s, limit);
    case '\\':
        if (next != '\\') break;
        s->read_position = skip_blanks(src, limit, p + 2);
        return put_template(s, s->format->line_break);
    case '[':
        if (next != '[' || (options & 0x400)) break;
        return begin_link(s, kLink, limit);
    case ']':
        if (next != ']' || !has_inline(s, kLink)) break;
        s->read_position = p + 2;
        return toggle_inline_style(s, kLink);
    case '{':
        if (next == '{' && p + 2 < limit && src[p + 2] == '{') {
            s->read_position = p + 3;
            if (options & 0x100000) {
                if (int r = open_inline(s, kPre)) return r;
            }
            s->inline_pre = 1;
            return 0;
        }
        if (next != '{' || (options & 0x800)) break;
        return begin_link(s, kImage, limit);
    case '}':
        if (next != '}' || !has_inline(s, kImage)) break;
        s->read_position = p + 2;
        return toggle_inline_style(s, kImage);
    case '|':
        if (s->mode != MarkupMode::Text || !in_table(s) || !element_open(s)) break;
        return table_bar(s);
    case ':':
        if (s->mode != MarkupMode::Text || s->depth == 0 ||
            s->nesting[s->depth - 1] != kLevelTerm || !element_open(s))
            break;
        if (int r = end_markup_block(s)) return r;
        s->read_position = skip_blanks(src, limit, p + 1);
        return begin_item(s, true, false);
    case '<':
        if (next != '<' || (options & 0x40000) || s->mode == MarkupMode::Heading) break;
        {
            bool handled = false;
            if (int r = run_plugin(s, &handled)) return r;
            if (handled) return 0;
        }
        break;
    default: break;
    }
    int kind = -1;
    switch (c) {
    case '*': kind = kBold; break;
    case '/': kind = kItalic; break;
    case '_': kind = kUnderline; break;
    case '^': kind = kSuper; break;
    case ',': kind = kSub; break;
    case '#': kind = kMono; break;
    default: break;
    }
    if (kind >= 0 && next == c && !(options & style_option(static_cast<InlineKind>(kind))) &&
        !(kind == kItalic && url_slashes(src, limit, p))) {
        s->read_position = p + 2;
        if (s->format->plain_image_text && has_inline(s, kImage)) return 0;
        return toggle_inline_style(s, kind);
    }
    return write_text_char(s, limit);
}

int pre_line_start(MarkupState* s) {
    const char* src = s->source;
    const int length = s->source_length;
    const MarkupFormat* f = s->format;
    int p = s->read_position;
    if (p + 3 <= length && std::memcmp(src + p, "}}}", 3) == 0 && (p + 3 == length || src[p + 3] != '}')) {
        if (int r = tpl(s, f->pre_end, 0, 0)) return r;
        if (int r = markup_event(s, f->block_event, 0, 0, 0, "{{{")) return r;
        return rest_of_line(s, p + 3);
    }
    // Blanks before "}}}" lose one, so that a block can show the closing braces.
    const int q = skip_blanks(src, length, p);
    if (q > p && q + 3 <= length && std::memcmp(src + q, "}}}", 3) == 0) ++p;
    s->read_position = p;
    s->pre_column = 0;
    s->mode = MarkupMode::PreText;
    return tpl(s, f->pre_line_begin, 0, 0);
}

int pre_text(MarkupState* s) {
    const char* src = s->source;
    const int length = s->source_length;
    const MarkupFormat* f = s->format;
    const int at = s->read_position;
    const char c = src[at];
    if (is_line_end(c)) {
        s->read_position = skip_line_end(src, length, at);
        s->mode = MarkupMode::PreLineStart;
        return tpl(s, f->pre_line_end, 0, 0);
    }
    if (c == '\t') {
        const int n = 4 - s->pre_column % 4;
        s->pre_column += n;
        s->read_position = at + 1;
        static const char kSpaces[4] = {' ', ' ', ' ', ' '};
        if (!markup_put(s, kSpaces, n)) return 1;
    } else if (f->write_pre_char != nullptr) {
        int p = at;
        if (int r = f->write_pre_char(src, length, &p, s, f->write_pre_char_data)) return r;
        s->read_position = p > at ? p : at + 1;
        s->pre_column += markup_char_count(src + at, s->read_position - at);
    } else {
        if (!markup_put(s, src + at, 1)) return 1;
        s->read_position = at + 1;
        s->pre_column += markup_char_count(src + at, 1);
    }
    return wrap_output_line(s, f);
}

int end_of_source(MarkupState* s) {
    const MarkupFormat* f = s->format;
    switch (s->mode) {
    case MarkupMode::PreText:
        if (int r = tpl(s, f->pre_line_end, 0, 0)) return r;
        [[fallthrough]];
    case MarkupMode::PreLineStart:
        if (int r = tpl(s, f->pre_end, 0, 0)) return r;
        return markup_event(s, f->block_event, 0, 0, 0, "{{{");
    case MarkupMode::Heading: return end_heading(s);
    default: return end_all_blocks(s);
    }
}

bool offer_autoconverters(const MarkupState* s) {
    return s->format->autoconverters != nullptr && !(s->options & 0x40000) && !s->inline_pre &&
           s->mode != MarkupMode::PreLineStart && s->mode != MarkupMode::PreText &&
           s->read_position >= s->autoconverted_end;
}

}  // namespace

int put_template(MarkupState* s, const char* text) {
    if (text == nullptr || text[0] == 0) return 0;
    if (!expand_markup_template(text, -1, s->escape_char, s)) return 1;
    return wrap_output_line(s, s->format);
}

int begin_paragraph(MarkupState* s) {
    s->paragraph_open = 1;
    if (int r = markup_event(s, s->format->block_event, 0, 0, 1, "p")) return r;
    return tpl(s, s->format->paragraph_begin, 0, 0);
}

int end_all_blocks(MarkupState* s) {
    if (int r = end_markup_block(s)) return r;
    while (s->depth > 0) {
        if (element_open(s))
            if (int r = end_item(s)) return r;
        if (int r = close_level(s)) return r;
    }
    return 0;
}

int markup_run(MarkupState* s) {
    while (s->read_position < s->source_length) {
        if (offer_autoconverters(s)) {
            if (int r = run_autoconverters(s)) return r;
            if (s->read_position >= s->source_length) break;
        }
        int r = 0;
        switch (s->mode) {
        case MarkupMode::BlockStart:
        case MarkupMode::LineStart: r = line_start(s); break;
        case MarkupMode::Text: r = text_token(s, s->source_length); break;
        case MarkupMode::Heading:
            r = s->read_position >= s->heading_stop ? end_heading(s) : text_token(s, s->heading_stop);
            break;
        case MarkupMode::PreLineStart: r = pre_line_start(s); break;
        case MarkupMode::PreText: r = pre_text(s); break;
        }
        if (r != 0) return r;
    }
    return end_of_source(s);
}

}  // namespace mervato
