// Blocks and nesting levels: paragraphs, list items, terms, definitions, indentation, table
// rows and cells, and headings. Each level opens and closes with its templates and section
// events; each element (paragraph, item, row) with its templates and block events.
#include "text/markup_internal.h"

namespace mervato {

namespace {

// The two table kinds are the exception because a row ends by its own rules. Every other stack
// entry, a running item number included, counts as an item that may enclose a sublist.
bool is_item_kind(int32_t kind) {
    return kind != kLevelCell && kind != kLevelHeaderCell;
}

// Ends the element of the innermost level (or the paragraph) without its inline elements.
int end_item(MarkupState* s) {
    // Dispatches on the innermost level. On the way out the template is written before the event,
    // the reverse of the order in begin_item, so an event handler sees the output with the element
    // complete. A nonzero answer from either goes straight back to the caller.
    const MarkupFormat* f = s->format;
    const int d = s->depth;
    if (d == 0) {
        s->paragraph_open = 0;
        if (int r = tpl(s, f->paragraph_end, 0, 0)) return r;
        return markup_event(s, f->block_event, 0, 0, 0, "p");
    }
    // Bit d - 1 belongs to level d. It is cleared before anything is written, so the level already
    // counts as having no open item when the callbacks run.
    s->item_mask &= ~(1u << (d - 1));
    int32_t& kind = s->nesting[d - 1];
    if (kind > 0) {
        // The stack entry of a numbered list is the number of its current item. The old value is
        // kept for the end template and event while the entry moves on: ending item 1 reports 1
        // and leaves 2 for the next begin_item.
        const int item = kind;
        ++kind;
        if (int r = tpl(s, f->number_item_end, d, item)) return r;
        return markup_event(s, f->block_event, d, item, 0, "#");
    }
    const char* text = nullptr;
    const char* markup = nullptr;
    switch (kind) {
        case kLevelBullet:
            text = f->bullet_item_end, markup = "*";
            break;
        case kLevelTerm:
            text = f->term_end, markup = ";";
            break;
        case kLevelDefinition:
            text = f->definition_end, markup = ";:";
            break;
        case kLevelIndent:
            text = f->indent_paragraph_end, markup = ":";
            break;
        default:
            // A row may end with its last cell still open, when the line has no closing bar. The
            // cell must be closed first so that its end template falls inside the row. The row
            // itself raises no block event.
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

// Closes the innermost level; with item_end_after_sublist the enclosing item ends after it.
int close_level(MarkupState* s) {
    // Needs a depth of at least 1, and expects the level's own item to have been ended already:
    // only the mask bit is cleared here, and no item end is written.
    const MarkupFormat* f = s->format;
    const int d = s->depth;
    const int32_t kind = s->nesting[d - 1];
    const char* text = f->number_list_end;
    const char* markup = "#";
    int level = d;
    switch (kind) {
        case kLevelBullet:
            text = f->bullet_list_end, markup = "*";
            break;
        case kLevelTerm:
        case kLevelDefinition:
            text = f->definition_list_end, markup = ";";
            break;
        case kLevelIndent:
            text = f->indent_section_end, markup = ":";
            break;
        case kLevelCell:
        case kLevelHeaderCell:
            // Table events carry level 0, matching the one begin_row raises, although the table
            // occupies nesting level 1.
            text = f->table_end, markup = "|", level = 0;
            break;
        default:
            break;
    }
    s->item_mask &= ~(1u << (d - 1));
    if (int r = tpl(s, text, d, 0)) return r;
    // The level is popped between the end template and the section event. The check below
    // therefore looks at the enclosing level, and end_item acts on that one.
    set_depth(s, d - 1);
    if (int r = markup_event(s, f->section_event, level, 0, 0, markup)) return r;
    if (f->item_end_after_sublist && s->depth > 0 && element_open(s) &&
        is_item_kind(s->nesting[s->depth - 1]))
        return end_item(s);
    return 0;
}

int open_level(MarkupState* s, int32_t kind) {
    // The caller keeps the depth below kMarkupMaxDepth, since the new entry is stored without a
    // check. The level starts with no open item; begin_item sets the bit. Here the event comes
    // before the template, mirroring close_level.
    const MarkupFormat* f = s->format;
    const int d = s->depth + 1;
    s->nesting[d - 1] = kind;
    s->item_mask &= ~(1u << (d - 1));
    set_depth(s, d);
    const char* text = f->number_list_begin;
    const char* markup = "#";
    switch (kind) {
        case kLevelBullet:
            text = f->bullet_list_begin, markup = "*";
            break;
        case kLevelTerm:
            text = f->definition_list_begin, markup = ";";
            break;
        case kLevelIndent:
            text = f->indent_section_begin, markup = ":";
            break;
        default:
            break;
    }
    if (int r = markup_event(s, f->section_event, d, 0, 1, markup)) return r;
    return tpl(s, text, d, 0);
}

// ";" and ":" match definition levels, ":" also indentation; "*" bullets, "#" numbers.
bool marker_matches(char m, int32_t kind) {
    switch (m) {
        case '*':
            return kind == kLevelBullet;
        case '#':
            return kind > 0;
        case ';':
            return kind == kLevelTerm || kind == kLevelDefinition;
        case ':':
            return kind == kLevelTerm || kind == kLevelDefinition || kind == kLevelIndent;
        default:
            return false;
    }
}

}  // namespace

// Ends only the paragraph, item or row and leaves the lists and table around it open, so a
// following line can continue them. Inline styles close first because they lie inside the element.
int end_markup_block(MarkupState* s) {
    if (int r = close_inline_styles(s)) return r;
    return element_open(s) ? end_item(s) : 0;
}

// Starts an element at the innermost level, which must exist because the mask shift uses depth -
// 1. Table kinds have no branch here and would be taken for a term; rows go through begin_row.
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
    // Terms and definitions share one level, whose entry switches between the two kinds. After
    // ";a", a line ":b" turns the term into a definition; a further ":c" finds a definition
    // already there and writes term_empty first, to stand for the absent term.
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
        // With nothing open, a doubled "**" or "##" is left as text unless its option bit allows a
        // list to begin two levels deep.
        if (c == '*' && doubled && !(options & 0x10000)) return 0;
        if (c == '#' && doubled && !(options & 0x4000)) return 0;
    } else {
        // Inside open levels the first marker has to fit the outermost one, and a doubled star or
        // number sign also the second. With a bullet list holding a numbered one, "** x" is text.
        if (!marker_matches(c, s->nesting[0])) return 0;
        if (s->depth >= 2 && doubled && (c == '*' || c == '#') && !marker_matches(c, s->nesting[1]))
            return 0;
    }
    int32_t kinds[kMarkupMaxDepth];
    int k = 0;
    int p = q;
    char last = 0;
    bool all_indent = true;
    for (int j = 0; j < s->depth; ++j)
        all_indent = all_indent && s->nesting[j] == kLevelIndent;
    // Matches one marker to each level, outermost first. Open levels must fit their marker; beyond
    // them a marker names a new level. A colon opens one only when everything outside it is
    // indentation, so in "*: x" the run stops after the star and the colon stays in the text.
    while (p < length) {
        const char m = src[p];
        // Markers past the eighth are consumed but share the last slot, which keeps both arrays in
        // bounds: nine stars give depth 8.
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
    // Nothing has been written or changed up to this point, so the caller can still treat the line
    // as text.
    if (k == 0) return 0;
    *handled = true;
    const int depth = k;
    const MarkupFormat* f = s->format;
    const bool deeper = depth > s->depth;
    if (int r = close_inline_styles(s)) return r;
    // With item_end_after_sublist, an item about to receive a sublist stays open so that the
    // sublist lies within it; close_level ends it later. A paragraph at depth 0 ends regardless.
    if (element_open(s) && !(f->item_end_after_sublist && deeper && s->depth > 0))
        if (int r = end_item(s)) return r;
    while (s->depth > depth)
        if (int r = close_level(s)) return r;
    // A new item at an open level ends that level's item first (a kept-open item included).
    if (s->depth == depth && element_open(s))
        if (int r = end_item(s)) return r;
    // Several levels may open at once, but only the deepest gets an item: "***" after "*" opens
    // levels 2 and 3 and begins an item at 3.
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
        // Everything else is closed first, so a table sits at nesting level 1 and its cell kind in
        // nesting[0]. If a table is already open, nothing is ended here: the previous row must
        // have been ended before the call.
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
    // The read position must be on the bar itself.
    int p = s->read_position + 1;
    const int after = skip_blanks(src, length, p);
    const bool last = after >= length || is_line_end(src[after]);
    if (!last) {
        int n = 0;
        // Drops the spaces between the cell's text and this bar from the output. Stopping at
        // cell_start protects spaces that belong to the cell's begin template.
        while (s->output_length - n > s->cell_start && s->output[s->output_length - 1 - n] == ' ')
            ++n;
        if (n > 0) markup_unput(s, n);
    }
    if (s->cell_open) {
        if (int r = close_inline_styles(s)) return r;
        s->cell_open = 0;
        // The kind of the cell being closed has to be read before nesting[0] is overwritten for
        // the next one.
        const bool header = s->nesting[0] == kLevelHeaderCell;
        if (int r = tpl(s, header ? f->header_cell_end : f->cell_end, 0, 0)) return r;
        if (int r = markup_event(s, f->block_event, 0, 0, 0, header ? "|=" : "|")) return r;
    }
    if (last) {
        s->read_position = after;
        return 0;
    }
    // Reading src[p] is within bounds because a bar with nothing after it has returned above. Two
    // adjacent bars get here too and produce an empty cell.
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
    // The level is the number of equals signs, raised from 1 to 2 by option bit 4 and then capped
    // by a positive max_heading_level. Sections, counters and templates below all use the adjusted
    // value.
    int level = p - q;
    if (level == 1 && (s->options & 4)) level = 2;
    if (f->max_heading_level > 0 && level > f->max_heading_level) level = f->max_heading_level;
    const int start = skip_blanks(src, length, p);
    int end = start;
    while (end < length && !is_line_end(src[end]))
        ++end;
    while (end > start && is_blank(src[end - 1]))
        --end;
    // Closing signs need not match the opening ones in number. For "== Title ==" with q = 0, start
    // is 3 and end moves from 11 to 9 and then 8, just after the "e".
    if (end > start && src[end - 1] == '=') {
        while (end > start && src[end - 1] == '=')
            --end;
        while (end > start && is_blank(src[end - 1]))
            --end;
    }
    if (int r = end_all_blocks(s)) return r;
    // Closes open sections from the deepest up to the new level. With 1, 2 and 3 open, a level 2
    // heading ends 3 and 2 and keeps 1. Levels above 4 neither close nor open a section.
    for (int l = 4; l >= level && l >= 1; --l) {
        if (s->section_mask & (1 << l)) {
            s->section_mask &= ~(1 << l);
            if (int r = markup_event(s, f->section_event, l, 0, 0, "=")) return r;
        }
    }
    // Counting goes on whether or not numbering is enabled; the option bits only decide if the
    // number is passed on or 0. A new level 1 heading restarts the level 2 count.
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
    // Ends the heading but not its section, which stays open in section_mask until a later heading
    // closes it.
    const MarkupFormat* f = s->format;
    if (int r = close_inline_styles(s)) return r;
    if (int r = tpl(s, f->heading_end, s->heading_level, 0)) return r;
    if (int r = markup_event(s, f->block_event, s->heading_level, 0, 0, "=")) return r;
    const char* src = s->source;
    // Reading stopped at heading_stop, so closing equals signs and blanks may remain; they are
    // skipped with the line end and do not show up as text.
    int p = s->read_position;
    while (p < s->source_length && !is_line_end(src[p]))
        ++p;
    s->read_position = skip_line_end(src, s->source_length, p);
    s->mode = MarkupMode::BlockStart;
    return 0;
}

// The rest of a line after a rule or a preformatted block starts a paragraph.

int begin_paragraph(MarkupState* s) {
    // Meant for depth 0: at any greater depth end_item would end the innermost item instead and
    // leave this flag set.
    s->paragraph_open = 1;
    if (int r = markup_event(s, s->format->block_event, 0, 0, 1, "p")) return r;
    return tpl(s, s->format->paragraph_begin, 0, 0);
}

int end_all_blocks(MarkupState* s) {
    if (int r = end_markup_block(s)) return r;
    while (s->depth > 0) {
        // After close_level has ended the enclosing item under item_end_after_sublist, this test
        // keeps it from being ended a second time.
        if (element_open(s))
            if (int r = end_item(s)) return r;
        if (int r = close_level(s)) return r;
    }
    return 0;
}

}  // namespace mervato
