// The markup language: reads the source in one pass and writes each construct through the
// format's templates. The reader is a small state machine (block start, line start, text,
// heading, preformatted lines); every step consumes source or changes the state, so a
// conversion ends after at most a few steps per source byte.
#include <cstring>

#include "text/markup_internal.h"

namespace mervato {

namespace {

// The order is load-bearing. A value indexes kInlineMarkup and the template arrays below, and
// "kind < kPre" separates the toggled styles from preformatted text, links and images, so a new
// style has to go before kPre.
enum InlineKind : uint8_t { kBold, kItalic, kUnderline, kSuper, kSub, kMono, kPre, kLink, kImage };

// Indexed by InlineKind and passed to the inline event. The kPre slot is null because open_inline
// and close_top return before the event for that kind.
const char* const kInlineMarkup[] = {"**", "//", "__", "^^", ",,", "##", nullptr, "[[", "{{"};

// Gives the option bit that switches a style's markup off. Superscript and subscript share one
// bit, so they can't be disabled separately.
uint32_t style_option(InlineKind kind) {
    switch (kind) {
        case kBold:
            return 0x10000;
        case kItalic:
            return 0x20000;
        case kUnderline:
            return 0x2000;
        case kSuper:
        case kSub:
            return 0x8000;
        case kMono:
            return 0x4000;
        default:
            return 0;
    }
}

// The array has seven entries, up to kPre. A link or image kind would read past its end, so
// callers test the kind first.
const char* begin_template(const MarkupFormat* f, int kind) {
    const char* const t[] = {f->bold_begin,        f->italic_begin,    f->underline_begin,
                             f->superscript_begin, f->subscript_begin, f->monospace_begin,
                             f->monospace_begin};
    return t[kind];
}
const char* end_template(const MarkupFormat* f, int kind) {
    const char* const t[] = {f->bold_end,        f->italic_end,    f->underline_end,
                             f->superscript_end, f->subscript_end, f->monospace_end,
                             f->monospace_end};
    return t[kind];
}

// Searches the whole stack, not just its top: an element counts as open however many others were
// opened inside it.
bool has_inline(const MarkupState* s, int kind) {
    for (int k = 0; k < s->inline_count; ++k)
        if (s->inline_stack[k] == kind) return true;
    return false;
}

// Returns 0 both when the element is opened and when the stack is full. The callers have already
// moved past the markup, so at the nesting limit the markup is dropped and the text goes on
// unstyled.
int open_inline(MarkupState* s, int kind) {
    if (s->inline_count >= kMarkupMaxInline) return 0;
    s->inline_stack[s->inline_count++] = static_cast<uint8_t>(kind);
    const MarkupFormat* f = s->format;
    if (kind < kPre) {
        // The event comes before the begin template, and close_top mirrors this with the end
        // template before the event, so the output between the two events includes both templates.
        if (int r = markup_event(s, f->inline_event, -1, 0, 1, kInlineMarkup[kind])) return r;
        return put_template(s, begin_template(f, kind));
    }
    // Inline preformatted text uses the monospace templates, but not inside monospace.
    if (kind == kPre && !has_inline(s, kMono)) return put_template(s, f->monospace_begin);
    return 0;
}

// Closes the innermost inline element.
int close_top(MarkupState* s) {
    // The element is popped before anything is written, so the has_inline test below looks at the
    // enclosing elements alone and gives the same answer as when the element was opened. The stack
    // must not be empty here.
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
    // The target is kept as an offset into the source, which is valid only while the source has
    // not moved. reparse_output shifts the source and raises the generation; a target from an
    // earlier generation is skipped along with the middle template, since its offset would now
    // point at other text.
    if (middle != nullptr && (link ? f->link_target_after_text : f->image_target_after_text) &&
        target[2] == s->generation) {
        if (int r = put_template(s, middle)) return r;
        if (int r = emit_link_target(s, s->source + target[0], target[1])) return r;
    }
    if (int r = put_template(s, link ? f->link_end : f->image_end)) return r;
    return markup_event(s, f->inline_event, -1, 0, 0, kInlineMarkup[kind]);
}

}  // namespace

int close_inline_styles(MarkupState* s) {
    while (s->inline_count > 0)
        if (int r = close_top(s)) return r;
    // Without option 0x100000 inline preformatted text sets this flag but pushes nothing on the
    // stack, so emptying the stack alone would leave it on for the next block.
    s->inline_pre = 0;
    return 0;
}

namespace {

// Opens a closed style; closing an open one first closes the elements opened after it and
// then opens those styles again, so that the output nests properly.
int toggle_inline_style(MarkupState* s, int kind) {
    int at = -1;
    // The loop runs on after a match, so the innermost element of this kind is the one found.
    for (int k = 0; k < s->inline_count; ++k)
        if (s->inline_stack[k] == kind) at = k;
    if (at < 0) return open_inline(s, kind);
    uint8_t reopen[kMarkupMaxInline];
    int n = 0;
    // With bold, italic and underline open, closing bold closes underline, italic and bold in
    // turn. The reopen array then holds underline, italic and is read backwards, so italic is
    // opened first and underline ends up innermost again.
    while (s->inline_count > at + 1) {
        const uint8_t inner = s->inline_stack[s->inline_count - 1];
        // Links, images and preformatted text that were opened inside the closing element are
        // closed for good; styles alone come back.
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
    // An image can stand inside a link, but a link inside a link and anything linked or pictured
    // inside an image cannot. Just the two opening characters are skipped, so the rest is still
    // read as text.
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
            // A single line end may lie inside a target. It ends the target when the next line is
            // blank or the limit is reached.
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
    // The position is set before the event so that the callback is told where the target starts;
    // markup_link_target gives out the same place from target_position.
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
    // A null middle template means that neither the begin template nor the target is written here.
    // The text and the end template from close_top are still written.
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

// Used after a construct that ends inside a line. If only blanks follow, they and the line end are
// consumed and the next line starts a block; otherwise the remaining text opens a paragraph of its
// own.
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

// Blanks alone may follow the braces. A line such as "{{{ x" is no block and reaches
// next_markup_token, where the same braces start inline preformatted text.
bool pre_block_line(const char* src, int length, int q) {
    if (q + 3 > length || std::memcmp(src + q, "{{{", 3) != 0) return false;
    const int p = skip_blanks(src, length, q + 3);
    return p >= length || is_line_end(src[p]);
}

// Tries the constructs in a fixed order: blank line, table row, heading, rule, preformatted block,
// plugin, list marker and last plain text. BlockStart means that nothing is open to continue,
// while LineStart means that the previous line may go on here.
int line_start(MarkupState* s) {
    const char* src = s->source;
    const int length = s->source_length;
    const MarkupFormat* f = s->format;
    const uint32_t options = s->options;
    // Indentation is skipped in a local variable. The read position follows once a construct
    // accepts the line.
    const int q = skip_blanks(src, length, s->read_position);
    if (q >= length || is_line_end(src[q])) {
        // The first blank line after text closes the open blocks. Further ones arrive in
        // BlockStart and are just skipped.
        if (s->mode == MarkupMode::LineStart)
            if (int r = end_all_blocks(s)) return r;
        s->read_position = skip_line_end(src, length, q);
        s->mode = MarkupMode::BlockStart;
        return 0;
    }
    const char c = src[q];
    // This test stands before the in_table branch below, which ends the table, so a following row
    // can still belong to the open one.
    if (c == '|' && !(options & 0x1000)) {
        s->read_position = q;
        return begin_row(s);
    }
    if (c == '=') return count_heading(s, q);
    if (c == '-' && q + 4 <= length && std::memcmp(src + q, "----", 4) == 0 && !(options & 0x200)) {
        // Four dashes make a rule, but longer runs are consumed whole: in "------ x" the rule
        // takes all six and "x" begins a paragraph.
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
        // BlockStart makes the last branch below open a new paragraph; in LineStart the line would
        // be joined to the table that has just ended.
        s->mode = MarkupMode::BlockStart;
        markers = false;
    }
    // run_plugin finds its brackets at the read position, so the indentation has to be skipped
    // before the call.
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
    // With option 0x80 an unmarked line does not continue a list item: it ends the blocks and
    // starts a paragraph. Indented levels are exempt, and the depth test keeps the index from
    // going below zero.
    if ((options & 0x80) && s->depth > 0 && s->nesting[s->depth - 1] != kLevelIndent) {
        if (int r = end_all_blocks(s)) return r;
        return begin_paragraph(s);
    }
    return put_template(s, f->word_separator);  // the lines are joined
}

int write_text_char(MarkupState* s, int limit) {
    const MarkupFormat* f = s->format;
    const int at = s->read_position;
    // The callback gets a position in the caller's source. base_offset makes up for the shifts
    // that reparse_output causes.
    if (f->text_position != nullptr)
        if (int r = f->text_position(at + s->base_offset, s, f->text_position_data)) return r;
    if (f->write_text_char != nullptr) {
        int p = at;
        if (int r = f->write_text_char(s->source, limit, &p, s, f->write_text_char_data)) return r;
        // The writer may take several bytes, for instance a whole multibyte character, but the
        // position never passes the limit. If it takes nothing, one byte is skipped, because
        // otherwise markup_run would loop on the same byte.
        s->read_position = p > at ? (p < limit ? p : limit) : at + 1;
    } else {
        if (!markup_put(s, s->source + at, 1)) return 1;
        s->read_position = at + 1;
    }
    return wrap_output_line(s, f);
}

// A run of blanks of any length becomes a single word separator.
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

// Writes no separator itself. Whether the next line is joined, starts a construct or ends the
// block is decided by line_start once that line is seen. An open table element cannot span lines
// and is closed at once.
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
int next_markup_token(MarkupState* s, int limit) {
    const char* src = s->source;
    const int p = s->read_position;
    const char c = src[p];
    const uint32_t options = s->options;
    // Zero stands for "nothing before the limit", so a pair is not recognised when its second
    // character lies beyond the end of a heading.
    const char next = p + 1 < limit ? src[p + 1] : 0;
    if (is_line_end(c)) return line_end_in_text(s);
    // Tested before inline_pre, so runs of blanks are collapsed inside inline preformatted text
    // too.
    if (is_blank(c)) return blank_run(s, limit);
    if (s->inline_pre) {
        if (c == '}' && p + 2 < limit && src[p + 1] == '}' && src[p + 2] == '}') {
            s->read_position = p + 3;
            // The element is on the stack if option 0x100000 was set and there was room for it.
            // Otherwise the flag is all there is to undo.
            if (has_inline(s, kPre)) return toggle_inline_style(s, kPre);
            s->inline_pre = 0;
            return 0;
        }
        return write_text_char(s, limit);
    }
    switch (c) {
        case '~':
            if (options & 0x100) break;
            // The tilde disappears and the next character is written without being interpreted:
            // "~**a" gives "**a", since the second star is then single. Before a blank or a line
            // end the tilde itself is written.
            if (next != 0 && !is_blank(next) && !is_line_end(next)) s->read_position = p + 1;
            return write_text_char(s, limit);
        case '\\':
            if (next != '\\') break;
            // Blanks after the break are skipped here, or blank_run would put a separator at the
            // start of the new line.
            s->read_position = skip_blanks(src, limit, p + 2);
            return put_template(s, s->format->line_break);
        case '[':
            if (next != '[' || (options & 0x400)) break;
            return begin_link(s, kLink, limit);
        case ']':
            if (next != ']' || !has_inline(s, kLink)) break;
            s->read_position = p + 2;
            // The toggle closes here because the link is known to be open. Styles opened within
            // the link are closed with it and reopened after it, so in "[[a|**b]] c" the "c" is
            // still bold.
            return toggle_inline_style(s, kLink);
        case '{':
            // Three braces must be tested before two, or "{{{" would be taken for an image.
            if (next == '{' && p + 2 < limit && src[p + 2] == '{') {
                s->read_position = p + 3;
                if (options & 0x100000) {
                    if (int r = open_inline(s, kPre)) return r;
                }
                // Set with or without the option: the option decides on the templates, while this
                // flag is what stops markup from being read.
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
            // A colon ends a term just while that term is the innermost open element. In "; a : b"
            // blank_run has already left out the separator before it, and the blanks after it are
            // skipped below.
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
            // A plugin without closing brackets ends up here, and the "<" is written as a text
            // character.
            break;
        default:
            break;
    }
    int kind = -1;
    switch (c) {
        case '*':
            kind = kBold;
            break;
        case '/':
            kind = kItalic;
            break;
        case '_':
            kind = kUnderline;
            break;
        case '^':
            kind = kSuper;
            break;
        case ',':
            kind = kSub;
            break;
        case '#':
            kind = kMono;
            break;
        default:
            break;
    }
    // A style needs its character doubled. Of "***" the first two toggle bold and the third is
    // then judged with whatever follows it.
    if (kind >= 0 && next == c && !(options & style_option(static_cast<InlineKind>(kind))) &&
        !(kind == kItalic && url_slashes(src, limit, p))) {
        s->read_position = p + 2;
        // In such formats the markup inside an image text is consumed but has no effect, so no
        // style templates get into it.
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
    // The block closes on braces at the very start of a line, and a fourth brace prevents it:
    // "}}}}" is shown as text.
    if (p + 3 <= length && std::memcmp(src + p, "}}}", 3) == 0 &&
        (p + 3 == length || src[p + 3] != '}')) {
        if (int r = tpl(s, f->pre_end, 0, 0)) return r;
        if (int r = markup_event(s, f->block_event, 0, 0, 0, "{{{")) return r;
        return rest_of_line(s, p + 3);
    }
    // Blanks before "}}}" lose one, so that a block can show the closing braces.
    const int q = skip_blanks(src, length, p);
    // One leading blank is removed, so " }}}" is shown as "}}}" and two blanks before the braces
    // are shown as one.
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
        // Tabs fill up to the next multiple of four columns. At column 6 this gives 4 - 2 = 2
        // spaces, at column 4 it gives 4, so the count stays within the four bytes of kSpaces.
        const int n = 4 - s->pre_column % 4;
        s->pre_column += n;
        s->read_position = at + 1;
        static const char kSpaces[4] = {' ', ' ', ' ', ' '};
        if (!markup_put(s, kSpaces, n)) return 1;
    } else if (f->write_pre_char != nullptr) {
        int p = at;
        if (int r = f->write_pre_char(src, length, &p, s, f->write_pre_char_data)) return r;
        s->read_position = p > at ? p : at + 1;
        // Counted from the source consumed, not from the output, so that a character written as a
        // longer escape does not shift the tab stops.
        s->pre_column += markup_char_count(src + at, s->read_position - at);
    } else {
        if (!markup_put(s, src + at, 1)) return 1;
        s->read_position = at + 1;
        s->pre_column += markup_char_count(src + at, 1);
    }
    return wrap_output_line(s, f);
}

// Closes whatever the source left open. A preformatted block without closing braces ends here, and
// one that stops in the middle of a line gets its line end template first.
int end_of_source(MarkupState* s) {
    const MarkupFormat* f = s->format;
    switch (s->mode) {
        case MarkupMode::PreText:
            if (int r = tpl(s, f->pre_line_end, 0, 0)) return r;
            [[fallthrough]];
        case MarkupMode::PreLineStart:
            if (int r = tpl(s, f->pre_end, 0, 0)) return r;
            return markup_event(s, f->block_event, 0, 0, 0, "{{{");
        case MarkupMode::Heading:
            return end_heading(s);
        default:
            return end_all_blocks(s);
    }
}

// Converters are not asked inside preformatted text, nor before autoconverted_end, which protects
// text that a converter has just produced.
bool offer_autoconverters(const MarkupState* s) {
    return s->format->autoconverters != nullptr && !(s->options & 0x40000) && !s->inline_pre &&
           s->mode != MarkupMode::PreLineStart && s->mode != MarkupMode::PreText &&
           s->read_position >= s->autoconverted_end;
}

}  // namespace

// A missing or empty template counts as success. As elsewhere in the converter, a nonzero result
// stops the conversion and is handed up unchanged.
int put_template(MarkupState* s, const char* text) {
    if (text == nullptr || text[0] == 0) return 0;
    if (!expand_markup_template(text, -1, s->escape_char, s)) return 1;
    return wrap_output_line(s, s->format);
}

int markup_run(MarkupState* s) {
    while (s->read_position < s->source_length) {
        if (offer_autoconverters(s)) {
            if (int r = run_autoconverters(s)) return r;
            // A converter may have consumed the rest of the source. The token readers below fetch
            // the byte at the read position without a check, so the loop has to end first.
            if (s->read_position >= s->source_length) break;
        }
        int r = 0;
        switch (s->mode) {
            case MarkupMode::BlockStart:
            case MarkupMode::LineStart:
                r = line_start(s);
                break;
            case MarkupMode::Text:
                r = next_markup_token(s, s->source_length);
                break;
            case MarkupMode::Heading:
                // The stop is checked before each token, because next_markup_token must not be
                // called with the position at its limit. A heading that reaches the end of the
                // source is closed by end_of_source instead.
                r = s->read_position >= s->heading_stop ? end_heading(s)
                                                        : next_markup_token(s, s->heading_stop);
                break;
            case MarkupMode::PreLineStart:
                r = pre_line_start(s);
                break;
            case MarkupMode::PreText:
                r = pre_text(s);
                break;
        }
        if (r != 0) return r;
    }
    return end_of_source(s);
}

}  // namespace mervato
