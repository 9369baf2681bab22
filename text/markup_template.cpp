// The template language of the markup formats, line wrapping and the character writers.
// Every write goes through markup_put, which keeps the column and the character count in step
// with the bytes; writers report lack of room (false, or 1) and never write past capacity.
#include <cstring>

#include "engine/text.h"
#include "text/markup_internal.h"

namespace mervato {

namespace {

const char* line_end_of(const MarkupState* s) {
    return s->line_end != nullptr ? s->line_end : "\n";
}

// The subtraction cannot overflow for a large n, where adding n to output_length could.
bool room(const MarkupState* s, int n) {
    return s->capacity - s->output_length >= n;
}

// Decimal form of a 32-bit value into out (at most 11 bytes); returns the length.
int format_int(int32_t value, char* out) {
    char digits[12];
    int n = 0;
    // Negating as unsigned also gives the magnitude of the most negative value, which has no
    // positive int32_t counterpart.
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Digits come out lowest first and are copied backwards below: -120 yields 0, 2, 1 and then
    // "-120". Testing at the end of the loop gives the value 0 its one digit.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int k = 0;
    if (value < 0) out[k++] = '-';
    while (n > 0)
        out[k++] = digits[--n];
    return k;
}

// Writes the caller's line end: the column becomes the indentation, which is not written.
bool put_line_end(MarkupState* s) {
    const char* end = line_end_of(s);
    const int n = static_cast<int>(std::strlen(end));
    // The request includes the indentation that the column will claim, so a line end is refused
    // when the blanks would not fit behind it. After this test markup_put cannot fail.
    if (!room(s, n + s->indentation)) return false;
    markup_put(s, end, n);
    s->column = s->indentation;
    return true;
}

// A higher number binds tighter. 0 marks a character that is no binary operator, which
// eval_template_expression treats as malformed input.
int precedence(char op) {
    switch (op) {
        case '?':
        case ':':
            return 1;
        case '|':
            return 2;
        case '&':
            return 3;
        case '=':
        case '!':
        case '<':
        case '>':
            return 4;
        case '+':
        case '-':
            return 5;
        case '*':
        case '/':
            return 6;
        default:
            return 0;
    }
}

// Values are 32-bit two's complement: the arithmetic wraps, division by zero gives 0 and the
// most negative value divided by -1 is itself.
int32_t apply(char op, int32_t a, int32_t b) {
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (op) {
        case '+':
            return static_cast<int32_t>(ua + ub);
        case '-':
            return static_cast<int32_t>(ua - ub);
        case '*':
            return static_cast<int32_t>(ua * ub);
        case '/':
            if (b == 0) return 0;
            // Dividing the most negative value by -1 is undefined for signed integers, so this
            // case negates in unsigned arithmetic instead.
            if (b == -1) return static_cast<int32_t>(0u - ua);
            return a / b;
        case '=':
            return a == b;
        case '!':
            return a != b;
        case '<':
            return a < b;
        case '>':
            return a > b;
        // A conditional is two left-associative operators. In 1?7:9 the '?' gives 7 and ':' keeps
        // it; in 0?7:9 the '?' gives 0 and ':' turns to 9. A zero between them also yields the
        // value after ':'.
        case '?':
        case '&':
            return a != 0 ? b : a;
        default:
            return a != 0 ? a : b;  // ':' and '|'
    }
}

// Reads a one-letter variable; false for a character that names none, which makes the whole
// expression malformed.
bool variable(char c, MarkupState* s, int32_t* value) {
    switch (c) {
        case 'l':
            *value = s->level;
            return true;
        case 'i':
            *value = s->item;
            return true;
        case 's':
            *value = s->font_size;
            return true;
        case 'o':
            *value = s->read_position;
            return true;
        case 'p':
            *value = s->output_length;
            return true;
        case 'x':
            *value = s->heading_ids;
            return true;
        case 'L':
            // s->line lags behind the read position until the lines are counted, so it is brought
            // up to date before it is read.
            markup_count_lines(s);
            *value = s->line;
            return true;
        default:
            break;
    }
    // The remaining capitals belong to the format's variable_value hook; without a format or hook
    // they read as 0 instead of failing.
    if (c < 'A' || c > 'Z') return false;
    const MarkupFormat* f = s->format;
    *value = f != nullptr && f->variable_value != nullptr
                 ? f->variable_value(c, f->variable_value_data)
                 : 0;
    return true;
}

// Bounds the operators and open parentheses waiting in an expression. Each value after the first
// follows a waiting operator, so at most 17 values wait and an array of kMaxPending + 2 holds
// them.
constexpr int kMaxPending = 16;

}  // namespace

bool markup_put(MarkupState* s, const char* bytes, int n) {
    if (!room(s, n)) return false;
    std::memcpy(s->output + s->output_length, bytes, static_cast<size_t>(n));
    s->output_length += n;
    // The column counts bytes and char_count counts characters: a two-byte letter adds 2 here and
    // 1 below.
    s->column += n;
    s->char_count += markup_char_count(bytes, n);
    return true;
}

void markup_unput(MarkupState* s, int n) {
    s->output_length -= n;
    // The removed bytes still lie just past the shortened output, so this count must come after
    // output_length is reduced.
    s->char_count -= markup_char_count(s->output + s->output_length, n);
    s->column -= n;
    // The removed bytes may include a line end, where the column had restarted, so the subtraction
    // can go below zero.
    if (s->column < 0) s->column = 0;
    // A floor left beyond the last remaining byte would hide bytes written there later from the
    // search for a break.
    if (s->wrap_floor > s->output_length - 1)
        s->wrap_floor = s->output_length > 0 ? s->output_length - 1 : 0;
}

// Continues from line_position, so no source byte is counted twice and a read position that moved
// back changes nothing.
void markup_count_lines(MarkupState* s) {
    const char* src = s->source;
    int p = s->line_position;
    const int end = s->read_position < s->source_length ? s->read_position : s->source_length;
    for (; p < end; ++p) {
        // CR LF counts once, at its LF; a CR counts only when no LF follows, also as the last
        // source byte.
        if (src[p] == '\n' || (src[p] == '\r' && (p + 1 >= s->source_length || src[p + 1] != '\n')))
            ++s->line;
    }
    if (p > s->line_position) s->line_position = p;
}

// Evaluates in one pass with a value stack and an operator stack. Empty, malformed or too deeply
// pending input gives 1, so a repeat with such a count writes its body once.
int eval_template_expression(const char* text, int length, MarkupState* s) {
    int32_t values[kMaxPending + 2];
    char ops[kMaxPending];
    int nv = 0, no = 0;
    // Operands and operators must alternate, so there is no unary minus: "-5" is malformed and
    // gives 1, while "0-5" gives -5.
    bool expect_operand = true;
    auto reduce = [&]() {
        const int32_t b = values[--nv];
        const int32_t a = values[nv - 1];
        values[nv - 1] = apply(ops[--no], a, b);
    };
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (is_blank(c)) continue;
        if (expect_operand) {
            if (c >= '0' && c <= '9') {
                // Unsigned accumulation lets a long number wrap instead of overflowing: 4294967297
                // reads as 1.
                uint32_t v = 0;
                while (i < length && text[i] >= '0' && text[i] <= '9')
                    v = v * 10u + static_cast<uint32_t>(text[i++] - '0');
                // Steps back to the last digit because the for loop advances again.
                --i;
                values[nv++] = static_cast<int32_t>(v);
                expect_operand = false;
            } else if (c == '(') {
                if (no >= kMaxPending) return 1;
                ops[no++] = '(';
            } else {
                int32_t v = 0;
                if (!variable(c, s, &v)) return 1;
                values[nv++] = v;
                expect_operand = false;
            }
        } else if (c == ')') {
            while (no > 0 && ops[no - 1] != '(')
                reduce();
            if (no == 0) return 1;
            --no;
        } else {
            const int p = precedence(c);
            if (p == 0) return 1;
            // Reducing on equal precedence groups to the left: 10-3-2 becomes 7-2 = 5. In 2+3*4
            // the '+' waits below the tighter '*', giving 14.
            while (no > 0 && ops[no - 1] != '(' && precedence(ops[no - 1]) >= p)
                reduce();
            if (no >= kMaxPending) return 1;
            ops[no++] = c;
            expect_operand = true;
        }
    }
    if (expect_operand) return 1;
    while (no > 0) {
        if (ops[no - 1] == '(') {
            --no;  // an unclosed parenthesis
            continue;
        }
        reduce();
    }
    return values[0];
}

// Copies the template, replacing line feeds and escape sequences. A negative length means
// zero-terminated text. False means lack of room, and whatever was written before that stays in
// the output.
bool expand_markup_template(const char* text, int length, char escape, MarkupState* s) {
    if (text == nullptr) return true;
    const int n = length < 0 ? static_cast<int>(std::strlen(text)) : length;
    int i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            if (!put_line_end(s)) return false;
            ++i;
            continue;
        }
        // An escape of 0 turns the sequences off; an escape character that starts no known
        // sequence is written as itself.
        if (escape != 0 && c == escape) {
            if (i + 1 < n && text[i + 1] == 'L') {
                if (!room(s, kMarkupMaxDepth)) return false;
                const char* markers = markup_nesting_markers(s);
                markup_put(s, markers, static_cast<int>(std::strlen(markers)));
                i += 2;
                continue;
            }
            if (i + 2 < n && text[i + 1] == '{') {
                const char* close = static_cast<const char*>(
                    std::memchr(text + i + 2, '}', static_cast<size_t>(n - i - 2)));
                // Without a closing brace the rest of the template is dropped, and that counts as
                // success.
                if (close == nullptr) return true;
                const int value = eval_template_expression(
                    text + i + 2, static_cast<int>(close - text) - i - 2, s);
                if (!room(s, 12)) return false;
                char digits[12];
                markup_put(s, digits, format_int(value, digits));
                i = static_cast<int>(close - text) + 1;
                continue;
            }
            if (i + 2 < n && text[i + 1] == escape && text[i + 2] == '{') {
                const char* close = static_cast<const char*>(
                    std::memchr(text + i + 3, '}', static_cast<size_t>(n - i - 3)));
                if (close == nullptr) return true;
                // With '%' as the escape, "%%{l}*%%" at level 3 writes "***": the count is 3, and
                // the body "*" is expanded once and copied twice. The body ends at the next
                // doubled escape, so repeats do not nest.
                int count = eval_template_expression(text + i + 3,
                                                     static_cast<int>(close - text) - i - 3, s);
                const int body = static_cast<int>(close - text) + 1;
                int stop = body;
                while (stop < n &&
                       !(text[stop] == escape && stop + 1 < n && text[stop + 1] == escape))
                    ++stop;
                if (count > 100) count = 100;
                if (count > 0) {
                    const int length0 = s->output_length, column0 = s->column,
                              chars0 = s->char_count;
                    // Only the first round is expanded; the others copy its bytes, so expressions
                    // inside the body are evaluated once for all rounds.
                    if (!expand_markup_template(text + body, stop - body, escape, s)) return false;
                    const int piece = s->output_length - length0;
                    if (!room(s, piece * (count - 1))) return false;
                    // When the body holds a line end, every copy ends at the same column as the
                    // first, so the column must not be advanced.
                    const bool resets =
                        std::memchr(text + body, '\n', static_cast<size_t>(stop - body)) != nullptr;
                    const int column_step = s->column - column0, char_step = s->char_count - chars0;
                    for (int k = 1; k < count; ++k) {
                        std::memcpy(s->output + s->output_length, s->output + length0,
                                    static_cast<size_t>(piece));
                        s->output_length += piece;
                        s->char_count += char_step;
                        if (!resets) s->column += column_step;
                    }
                }
                i = stop < n ? stop + 2 : n;
                continue;
            }
        }
        if (!markup_put(s, &c, 1)) return false;
        ++i;
    }
    return true;
}

// One character per level, outermost first; kinds without a marker of their own get '#'. The text
// lives in the state, so the next call overwrites it.
const char* markup_nesting_markers(MarkupState* s) {
    int n = 0;
    for (int k = 0; k < s->depth && k < kMarkupMaxDepth; ++k) {
        const int32_t kind = s->nesting[k];
        char m = '#';
        if (kind == kLevelBullet)
            m = '*';
        else if (kind == kLevelTerm)
            m = ';';
        else if (kind == kLevelDefinition || kind == kLevelIndent)
            m = ':';
        else if (kind == kLevelCell || kind == kLevelHeaderCell)
            m = '|';
        s->markers[n++] = m;
    }
    s->markers[n] = 0;
    return s->markers;
}

// Breaks the current line once its column reaches wrap_width, at most once per call. 1 means lack
// of room, found before any byte moves; 0 is also the answer when no break exists and the line
// stays long.
int wrap_output_line(MarkupState* s, const MarkupFormat* f) {
    if (f == nullptr || f->wrap_width <= 0 || s->column < f->wrap_width) return 0;
    char* out = s->output;
    const int length = s->output_length;
    const int floor = s->wrap_floor;
    int found = -1, kind = 0;
    for (int p = length - 1; p >= floor && p >= 0; --p) {
        if (out[p] == '\n' || out[p] == '\r') break;
        if (f->break_position != nullptr) {
            kind = f->break_position(out, length, p, s, f->break_position_data);
        } else {
            kind = is_blank(out[p]) ? 1 : 0;
        }
        if (kind != 0) {
            found = p;
            break;
        }
    }
    if (found < 0) {
        // Nothing before the last byte can become a break position later; the last byte can,
        // once a character follows it.
        s->wrap_floor = length > 0 ? length - 1 : 0;
        return 0;
    }
    const char* end = line_end_of(s);
    const int end_length = static_cast<int>(std::strlen(end));
    // Kind 1 replaces the byte found, kind 2 breaks after it, and any other nonzero kind breaks
    // before it.
    const int at = kind == 1 ? found : kind == 2 ? found + 1 : found;
    const int removed = kind == 1 ? 1 : 0;
    // With a blank at 10 of 15 bytes, kind 1, a one-byte line end and indentation 2, inserted is
    // 3: four tail bytes move from 11 to 13, the length becomes 17 and the column 6.
    const int inserted = end_length + s->indentation;
    if (s->capacity - length < inserted - removed) return 1;
    const int removed_chars = markup_char_count(out + at, removed);
    // The tail must move before the line end is written, which would overwrite it, and the two
    // ranges may overlap.
    std::memmove(out + at + inserted, out + at + removed,
                 static_cast<size_t>(length - at - removed));
    std::memcpy(out + at, end, static_cast<size_t>(end_length));
    std::memset(out + at + end_length, ' ', static_cast<size_t>(s->indentation));
    s->output_length = length + inserted - removed;
    s->char_count += markup_char_count(end, end_length) + s->indentation - removed_chars;
    const int line_start = at + end_length;
    s->column = s->output_length - line_start;
    const int tail_last = s->output_length - 1;
    // The next search starts past the inserted indentation, whose blanks must not become breaks,
    // or at the last byte when the tail reaches further, since the bytes before it were already
    // searched.
    s->wrap_floor =
        line_start + s->indentation > tail_last ? line_start + s->indentation : tail_last;
    return 0;
}

// --- Character writers ---

int escape_char_by_table(const char* source, int, int* position, MarkupState* s, void* data) {
    const char c = source[*position];
    ++*position;
    // The table ends at a null replacement and the first match wins; a null table copies the byte.
    // Replacements are templates, so a line feed in one becomes the caller's line end.
    for (auto* e = static_cast<const MarkupEscape*>(data);
         e != nullptr && e->replacement != nullptr; ++e) {
        if (e->character == c)
            return expand_markup_template(e->replacement, -1, s->escape_char, s) ? 0 : 1;
    }
    return markup_put(s, &c, 1) ? 0 : 1;
}

int escape_text_by_table(const char* target, int length, MarkupState* s, void* data) {
    for (int p = 0; p < length;) {
        if (escape_char_by_table(target, length, &p, s, data) != 0) return 1;
    }
    return 0;
}

// Puts '~' before characters that would read as markup, judged by the byte written last. "**"
// becomes "*~*" inside a line and "~*~*" at its start.
int escape_markup_char(const char* source, int, int* position, MarkupState* s, void*) {
    const char c = source[*position];
    ++*position;
    const char last = s->output_length > 0 ? s->output[s->output_length - 1] : '\n';
    const bool at_line_start = last == '\n' || last == '\r';
    bool tilde = c == '~' || c == '|';
    // strchr also finds the terminating zero, hence the test for c != 0 here and below.
    if (at_line_start && c != 0 && std::strchr("*#;:=-", c) != nullptr) tilde = true;
    if (c == last && c != 0 && std::strchr("*/#_^,[]{}<>\\", c) != nullptr) tilde = true;
    if (tilde && !markup_put(s, "~", 1)) return 1;
    return markup_put(s, &c, 1) ? 0 : 1;
}

int write_nothing(const char*, int, MarkupState*, void*) {
    return 0;
}

int skip_char(const char*, int, int* position, MarkupState*, void*) {
    ++*position;
    return 0;
}

// Refuses a blank whose follower is not yet known, one before a character that would act as a
// marker at the start of a line, and every blank inside a table, recognised by '|' among the
// nesting markers.
int markup_break_allowed(const char* output, int length, int position, MarkupState* s, void*) {
    if (output[position] != ' ' || position + 1 >= length) return 0;
    const char next = output[position + 1];
    if (next == '*' || next == '#' || next == '=' || next == '|') return 0;
    return std::strchr(markup_nesting_markers(s), '|') == nullptr ? 1 : 0;
}

int break_after_space(const char* output, int, int position, MarkupState*, void*) {
    return output[position] == ' ' ? 2 : 0;
}

int escape_rtf_char(const char* source, int length, int* position, MarkupState* s, void*) {
    const auto byte = static_cast<uint8_t>(source[*position]);
    if (byte == '\\' || byte == '{' || byte == '}') {
        // Room is tested before the position moves, so a failure leaves the character unread.
        if (!room(s, 2)) return 1;
        const char pair[2] = {'\\', static_cast<char>(byte)};
        ++*position;
        markup_put(s, pair, 2);
        return 0;
    }
    if (byte < 0x80) {
        ++*position;
        return markup_put(s, reinterpret_cast<const char*>(&byte), 1) ? 0 : 1;
    }
    uint16_t unit = 0;
    int p = *position;
    const bool valid =
        decode_utf8_char(reinterpret_cast<const uint8_t*>(source), length, &p, &unit);
    if (!valid) {
        *position = p;  // a byte that starts no well-formed sequence is dropped
        return 0;
    }
    if (!room(s, 10)) return 1;
    *position = p;
    char text[16] = {'\\', 'u'};
    int n = 2 + format_int(unit > 0x7FFF ? static_cast<int32_t>(unit) - 65536 : unit, text + 2);
    text[n++] = '?';
    markup_put(s, text, n);
    return 0;
}

int escape_rtf_text(const char* target, int length, MarkupState* s, void* data) {
    for (int p = 0; p < length;) {
        if (target[p] == '"') {
            // A quote would end the HYPERLINK argument.
            if (!markup_put(s, "%22", 3)) return 1;
            ++p;
        } else if (escape_rtf_char(target, length, &p, s, data) != 0) {
            return 1;
        }
    }
    return 0;
}

// Backslash and braces are percent-encoded, while '%' and '#' take a backslash: "a{b#c" becomes
// "a%7Bb\#c".
int escape_latex_target(const char* target, int length, MarkupState* s, void*) {
    for (int p = 0; p < length; ++p) {
        const char c = target[p];
        const char* text = c == '\\'  ? "%5C"
                           : c == '{' ? "%7B"
                           : c == '}' ? "%7D"
                           : c == '%' ? "\\%"
                           : c == '#' ? "\\#"
                                      : nullptr;
        const bool written = text != nullptr
                                 ? markup_put(s, text, static_cast<int>(std::strlen(text)))
                                 : markup_put(s, &c, 1);
        if (!written) return 1;
    }
    return 0;
}

}  // namespace mervato
