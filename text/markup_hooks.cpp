// The converter's entry point and its hooks: the buffer halves, events, link targets,
// plugins, autoconverters, reading output again as source, and the accessors for callbacks.
// The source lives in the first half of the caller's buffer and the output in the second;
// output that is read again moves into the source half ahead of the unread rest.
#include <cstring>

#include "text/markup_internal.h"

namespace mervato {

namespace {

// The first entry whose form matches and whose name equals the written one, or is a prefix
// of it when the entry allows that.
const MarkupPluginEntry* find_plugin(const MarkupPluginEntry* table, const char* name, int length,
                                     bool triple) {
    if (table == nullptr || length == 0) return nullptr;
    for (const MarkupPluginEntry* e = table; e->name != nullptr; ++e) {
        // The two bracket forms have separate names: an entry for "<<<" is not found from "<<",
        // nor the other way round.
        if (((e->flags & kPluginTriple) != 0) != triple) continue;
        const int n = static_cast<int>(std::strlen(e->name));
        const bool prefix = (e->flags & kPluginPrefix) != 0;
        // A prefix entry "tab" matches a written "table", while an entry "table" does not match
        // "tab". As the first match wins, a longer name has to stand before a prefix entry that
        // covers it.
        if ((n == length || (prefix && n < length)) &&
            std::memcmp(e->name, name, static_cast<size_t>(n)) == 0)
            return e;
    }
    return nullptr;
}

// Position of the closing brackets of a plugin body, or -1. The block form closes on a line
// that starts with the brackets and holds only blanks after them.
int find_plugin_close(const char* src, int length, int p, const char* close, int n, bool block) {
    // Outside the block form the first closing brackets end the body, on whatever line they stand.
    if (!block) {
        for (; p + n <= length; ++p)
            if (std::memcmp(src + p, close, static_cast<size_t>(n)) == 0) return p;
        return -1;
    }
    // The position must be at the start of a line on entry, and the steps at the bottom bring it
    // to the next one each time. CR, LF and CR LF each count as one line end.
    while (p < length) {
        if (p + n <= length && std::memcmp(src + p, close, static_cast<size_t>(n)) == 0) {
            int q = p + n;
            while (q < length && is_blank(src[q]))
                ++q;
            if (q >= length || is_line_end(src[q])) return p;
        }
        while (p < length && !is_line_end(src[p]))
            ++p;
        if (p < length && src[p] == '\r') ++p;
        if (p < length && src[p] == '\n') ++p;
    }
    return -1;
}

}  // namespace

int markup_event(MarkupState* s, MarkupEvent event, int level, int item, int begin,
                 const char* markup) {
    if (event == nullptr) return 0;
    // The line number is brought up to date only when somebody will receive it.
    markup_count_lines(s);
    const int r = event(level, item, begin, markup, s->read_position + s->base_offset, s->line, s,
                        s->format->event_data);
    // An append that did not fit leaves the output short: the caller retries with more room.
    return r != 0 ? r : s->overflow;
}

// Replaces the first matching prefix in table order and then writes the rest. With a prefix "a:"
// and the replacement "/a/", the target "a:b" becomes "/a/b". The replacement is expanded as a
// template, whereas the rest goes through the format's own writer.
int emit_link_target(MarkupState* s, const char* target, int length) {
    const MarkupFormat* f = s->format;
    if (f->url_prefixes != nullptr) {
        for (const MarkupUrlPrefix* u = f->url_prefixes; u->prefix != nullptr; ++u) {
            const int n = static_cast<int>(std::strlen(u->prefix));
            if (n <= length && std::memcmp(u->prefix, target, static_cast<size_t>(n)) == 0) {
                if (!expand_markup_template(u->replacement, -1, s->escape_char, s)) return 1;
                target += n;
                length -= n;
                break;
            }
        }
    }
    if (f->write_link_target != nullptr) {
        if (int r = f->write_link_target(target, length, s, f->write_link_target_data)) return r;
    } else if (!markup_put(s, target, length)) {
        return 1;
    }
    return wrap_output_line(s, f);
}

// Takes the output from mark on and puts it in front of the unread source. With 50 bytes of
// output, mark 40, read position 100 and source length 130, 10 bytes go back before the 30 unread
// ones and the source is 40 long.
int reparse_output(MarkupState* s, int mark) {
    // A callback may have cleared or shortened the output since the mark was taken.
    if (mark > s->output_length) mark = s->output_length;
    if (mark < 0) mark = 0;
    const int again = s->output_length - mark;
    const int pos = s->read_position;
    const int rest = s->source_length - pos;
    if (again + rest > s->capacity) return 1;
    // Has to run before the move, which overwrites the consumed source that the lines are counted
    // from.
    markup_count_lines(s);
    // The unread rest moves first, since copying the output in could overwrite it when more is put
    // back than was consumed. The two ranges can overlap, hence memmove; the copy below goes
    // between separate halves of the buffer.
    std::memmove(s->source + again, s->source + pos, static_cast<size_t>(rest));
    std::memcpy(s->source, s->output + mark, static_cast<size_t>(again));
    // Keeps positions in the caller's terms. In the example above 90 is added, so the unread byte
    // that was at 100 and is now at 10 still reports 100.
    s->base_offset += pos - again;
    if (s->mode == MarkupMode::Heading)
        s->heading_stop = s->heading_stop >= pos ? s->heading_stop - pos + again : again;
    s->autoconverted_end = s->autoconverted_end > pos ? s->autoconverted_end - pos + again : 0;
    s->source_length = again + rest;
    s->read_position = 0;
    s->line_position = again;  // lines of the re-read output are not the caller's
    s->char_count -= markup_char_count(s->output + mark, again);
    s->output_length = mark;
    int line_start = mark;
    // The column depends on the output that remains, so the start of its last line is searched for
    // again.
    while (line_start > 0 && !is_line_end(s->output[line_start - 1]))
        --line_start;
    s->column = mark - line_start;
    if (s->wrap_floor > line_start) s->wrap_floor = line_start;
    // Makes the saved link targets invalid; close_top compares this number before it uses their
    // offsets.
    ++s->generation;
    return 0;
}

// Asks the converters in table order until one returns nonzero. What that one wrote is taken back
// and becomes source, so its result may contain markup.
int run_autoconverters(MarkupState* s) {
    for (const MarkupAutoconverterEntry* e = s->format->autoconverters; e->callback != nullptr;
         ++e) {
        const int at = s->read_position;
        int p = at;
        const int mark = s->output_length;
        if (e->callback(s->source, s->source_length, &p, s, e->data) == 0) continue;
        if (s->overflow) return 1;
        // A position that went backwards or past the end is treated as if nothing had been
        // consumed.
        if (p < at || p > s->source_length) p = at;
        s->read_position = p;
        const int written = s->output_length > mark ? s->output_length - mark : 0;
        if (int r = reparse_output(s, mark)) return r;
        // Its own output is not offered again; nor is the same position when it took nothing.
        s->autoconverted_end = written > 0 ? written : (p == at ? 1 : 0);
        return 0;
    }
    return 0;
}

int run_plugin(MarkupState* s, bool* handled) {
    *handled = false;
    const char* src = s->source;
    const int length = s->source_length;
    int p = s->read_position;
    // The caller guarantees two brackets at the read position; a third one selects the triple
    // form.
    const bool triple = p + 2 < length && src[p + 2] == '<';
    const int brackets = triple ? 3 : 2;
    const bool line_form = s->mode == MarkupMode::BlockStart || s->mode == MarkupMode::LineStart;
    p += brackets;
    while (p < length && is_blank(src[p]))
        ++p;
    const int name = p;
    while (p < length && !is_blank(src[p]) && !is_line_end(src[p]) && src[p] != '>')
        ++p;
    const int name_length = p - name;
    while (p < length && is_blank(src[p]))
        ++p;
    // The block form needs the brackets at the start of a line and nothing after the name. From
    // running text the first closing brackets are taken instead.
    const bool block = line_form && (p >= length || is_line_end(src[p]));
    if (p < length && src[p] == '\r') ++p;
    if (p < length && src[p] == '\n') ++p;
    const int body = p;
    const int close = find_plugin_close(src, length, p, triple ? ">>>" : ">>", brackets, block);
    // Nothing has been written or moved so far, so the caller can go on as if the call had not
    // been made.
    if (close < 0) return 0;  // no closing brackets: the brackets are text
    int body_end = close;
    // One line end before the closing brackets is not part of the body: "x\r\n" is passed on as
    // "x", but an empty line before it is kept.
    if (body_end > body && src[body_end - 1] == '\n') --body_end;
    if (body_end > body && src[body_end - 1] == '\r') --body_end;
    *handled = true;
    // Moved before the callback runs, so a callback that reads on with markup_copy_source starts
    // after the closing brackets.
    s->read_position = close + brackets;
    const MarkupFormat* f = s->format;
    const MarkupPluginEntry* entry = find_plugin(f->plugins, src + name, name_length, triple);
    // A block plugin stands between blocks. Other plugins are part of the text, so at a block
    // start they need a paragraph first and on a continued line the separator that joins the
    // lines.
    if (entry != nullptr && (entry->flags & kPluginBlock)) {
        if (int r = end_all_blocks(s)) return r;
        s->mode = MarkupMode::BlockStart;
    } else if (s->mode == MarkupMode::BlockStart) {
        if (entry == nullptr) return 0;  // an unknown plugin begins nothing
        s->mode = MarkupMode::Text;
        if (int r = begin_paragraph(s)) return r;
    } else if (s->mode == MarkupMode::LineStart) {
        s->mode = MarkupMode::Text;
        if (int r = put_template(s, f->word_separator)) return r;
    }
    // An unknown plugin is consumed together with its body and leaves no text of its own.
    if (entry == nullptr || entry->callback == nullptr) return 0;
    // Taken after the paragraph template and the separator, so that only the callback's own output
    // is read again.
    const int mark = s->output_length;
    if (int r =
            entry->callback(src + name, name_length, src + body, body_end - body, s, entry->data))
        return r;
    // Catches an append that failed even if the callback ignored the result and returned 0.
    if (s->overflow) return 1;
    if (int r = wrap_output_line(s, f)) return r;
    return (entry->flags & kPluginReparse) ? reparse_output(s, mark) : 0;
}

int convert_markup(const char* source, int length, char* buffer, int buffer_size, uint32_t options,
                   const char* line_end, const MarkupFormat* format, int font_size, char** output,
                   int* output_length, int* char_count) {
    // The null test comes first, because a null source with a negative length would otherwise
    // reach strlen.
    if (source == nullptr) length = 0;
    if (length < 0) length = static_cast<int>(std::strlen(source));
    // Each half must hold its text alone. A buffer of 100 bytes takes at most 50 bytes of source
    // and 49 of output, as the NUL needs one.
    const int half = buffer_size / 2;
    if (buffer == nullptr || length > half || half < 1) return 1;
    const MarkupFormat* f = format != nullptr ? format : &markup_format_text;
    MarkupState state{};
    MarkupState* s = &state;
    // The source may already lie in the caller's buffer, so the copy has to allow for overlap.
    if (length > 0) std::memmove(buffer, source, static_cast<size_t>(length));
    s->output = buffer + half;
    s->source = buffer;
    s->source_length = length;
    s->line = 1;
    s->capacity = half;
    s->format = f;
    s->line_end = line_end != nullptr ? line_end : "\n";
    s->escape_char = static_cast<char>(f->escape_char);
    s->options = options;
    s->font_size = font_size < 1 ? f->default_font_size : font_size;
    s->heading_ids = (options & 0x200000) ? 1 : 0;
    s->mode = MarkupMode::BlockStart;
    // Option bit 1 leaves out the document's begin and end templates, for output that is placed
    // inside another page.
    if (!(options & 1))
        if (int r = put_template(s, f->document_begin)) return r;
    if (int r = markup_run(s)) return r;
    if (!(options & 1))
        if (int r = put_template(s, f->document_end)) return r;
    if (s->overflow || s->output_length >= s->capacity) return 1;  // no room for the NUL
    s->output[s->output_length] = 0;
    // The results are set on success alone; after an error the caller's variables keep their old
    // values.
    if (output != nullptr) *output = s->output;
    if (output_length != nullptr) *output_length = s->output_length;
    if (char_count != nullptr) *char_count = s->char_count;
    return 0;
}

// --- Accessors for callbacks ---

const char* markup_output(MarkupState* s, const char** output, int* length) {
    if (output != nullptr) *output = s->output;
    if (length != nullptr) *length = s->output_length;
    return s->output;
}

int markup_output_length(MarkupState* s) {
    return s->output_length;
}

int markup_output_char_count(MarkupState* s) {
    return s->char_count;
}

// An index into the current source buffer, without base_offset. It starts from 0 again after
// reparse_output, unlike the offset from markup_link_target.
int markup_source_pos(MarkupState* s) {
    return s->read_position;
}

void markup_link_target(MarkupState* s, int* offset, int* length) {
    if (offset != nullptr) *offset = s->target_position + s->base_offset;
    if (length != nullptr) *length = s->target_length;
}

void markup_state_settings(MarkupState* s, const MarkupFormat** format, uint32_t* options,
                           int* font_size) {
    if (format != nullptr) *format = s->format;
    if (options != nullptr) *options = s->options;
    if (font_size != nullptr) *font_size = s->font_size;
}

// The space between the end of the source and the end of its half. reparse_output may grow the
// source into it, so nothing kept here is sure to outlast the callback.
void markup_source_free_space(MarkupState* s, char** pointer, int* length) {
    if (pointer != nullptr) *pointer = s->source + s->source_length;
    if (length != nullptr) *length = s->capacity - s->source_length;
}

int markup_append_text(const char* text, int length, MarkupState* s) {
    if (text == nullptr) return 0;
    if (length < 0) length = static_cast<int>(std::strlen(text));
    if (!markup_put(s, text, length)) {
        // The flag stays set after the return, so the conversion stops even if the callback
        // ignores the error.
        s->overflow = 1;
        return 1;
    }
    s->column = 0;
    return 0;
}

int markup_copy_source(int count, int write, int escape, MarkupState* s) {
    const int start = s->read_position;
    // A negative count becomes 0 and one that is too large becomes what is left, so the position
    // cannot leave the source.
    const int n = count < 0                          ? 0
                  : count < s->source_length - start ? count
                                                     : s->source_length - start;
    const int end = start + n;
    const MarkupFormat* f = s->format;
    if (write) {
        // Escaping depends on the format's character writer; without one the bytes are copied as
        // they are. With write unset nothing is output and the source is merely skipped.
        if (escape && f->write_text_char != nullptr) {
            for (int p = start; p < end;) {
                const int at = p;
                if (int r = f->write_text_char(s->source, end, &p, s, f->write_text_char_data)) {
                    s->overflow = r == 1;
                    return r;
                }
                if (p <= at) p = at + 1;
            }
        } else if (!markup_put(s, s->source + start, n)) {
            s->overflow = 1;
            return 1;
        }
    }
    s->read_position = end;
    return 0;
}

// Leaves the source and the read position alone. A mark taken before the call may now lie beyond
// the output, which reparse_output and run_autoconverters allow for.
void markup_clear_output(MarkupState* s) {
    s->output_length = 0;
    s->char_count = 0;
    s->column = 0;
    s->wrap_floor = 0;
}

}  // namespace mervato
