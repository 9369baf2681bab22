// Lexical layer of application source text.
#include "mv/mv_lexer.h"

#include <cstring>

#include "mv/mv_errors.h"

namespace mervato {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\r' || c == '\n'; }

char at(const MVLexer* lex, int32_t i) { return i < lex->length ? lex->text[i] : '\0'; }
bool starts(const MVLexer* lex, const char* s) {
    const auto n = static_cast<int32_t>(std::strlen(s));
    return lex->length - lex->pos >= n && std::memcmp(lex->text + lex->pos, s, n) == 0;
}

// Consumes one line end (CR, LF or CR LF) and counts it.
void consume_line_end(MVLexer* lex) {
    if (at(lex, lex->pos) == '\r' && at(lex, lex->pos + 1) == '\n') lex->pos += 1;
    lex->pos += 1;
    lex->line += 1;
}

void skip_to_line_end(MVLexer* lex) {
    while (lex->pos < lex->length && !is_line_end(lex->text[lex->pos])) lex->pos += 1;
}

bool at_line_comment(const MVLexer* lex) {
    return at(lex, lex->pos) == '%' || starts(lex, "//");
}

// "..." with optional blanks and an optional line comment, then line ends: consumes all of it
// and answers true; anything else after the dots leaves the position alone.
bool skip_line_join(MVLexer* lex) {
    if (!starts(lex, "...")) return false;
    const int32_t saved = lex->pos;
    lex->pos += 3;
    while (is_blank(at(lex, lex->pos))) lex->pos += 1;
    if (at_line_comment(lex)) skip_to_line_end(lex);
    if (lex->pos < lex->length && !is_line_end(lex->text[lex->pos])) {
        lex->pos = saved;
        return false;
    }
    while (lex->pos < lex->length && is_line_end(lex->text[lex->pos])) consume_line_end(lex);
    return true;
}

// A block comment closes at the first "/" after a "*" at least two characters past its "/".
void skip_block_comment(MVLexer* lex) {
    const int32_t open = lex->pos;
    lex->pos += 2;
    while (lex->pos < lex->length) {
        const char c = lex->text[lex->pos];
        if (c == '/' && lex->pos >= open + 2 && lex->text[lex->pos - 1] == '*') {
            lex->pos += 1;
            return;
        }
        if (is_line_end(c)) {
            consume_line_end(lex);
        } else {
            lex->pos += 1;
        }
    }
}

bool is_operator(char c) { return std::strchr("+-*/\\=<>~&|^:,;", c) != nullptr; }

// A quoted character string from its opening quote: two quotes or a backslash and a quote stay
// inside; a line end or the text's end closes it too.
void skip_quoted(MVLexer* lex) {
    lex->pos += 1;
    while (lex->pos < lex->length) {
        const char c = lex->text[lex->pos];
        if (is_line_end(c)) return;
        if ((c == '\'' || c == '\\') && at(lex, lex->pos + 1) == '\'') {
            lex->pos += 2;
        } else {
            lex->pos += 1;
            if (c == '\'') return;
        }
    }
}

}  // namespace

void lexer_init(MVLexer* lex, const char* text, int32_t length) {
    lex->text = text;
    lex->length = length;
    lex->pos = 0;
    lex->line = 1;
}

void lexer_skip_blanks(MVLexer* lex) {
    while (lex->pos < lex->length) {
        const char c = lex->text[lex->pos];
        if (is_blank(c)) {
            lex->pos += 1;
        } else if (at_line_comment(lex)) {
            skip_to_line_end(lex);
        } else if (starts(lex, "/*")) {
            skip_block_comment(lex);
        } else if (!skip_line_join(lex)) {
            return;
        }
    }
}

bool lexer_at_end(const MVLexer* lex) { return lex->pos >= lex->length; }

bool lexer_at_statement_end(const MVLexer* lex) {
    const char c = at(lex, lex->pos);
    return lex->pos >= lex->length || is_line_end(c) || c == ';';
}

void lexer_skip_statement_ends(MVLexer* lex) {
    for (;;) {
        lexer_skip_blanks(lex);
        if (lex->pos >= lex->length) return;
        const char c = lex->text[lex->pos];
        if (is_line_end(c)) {
            consume_line_end(lex);
        } else if (c == ';') {
            lex->pos += 1;
        } else {
            return;
        }
    }
}

bool lexer_keyword(MVLexer* lex, const char* word) {
    if (!starts(lex, word)) return false;
    const char next = at(lex, lex->pos + static_cast<int32_t>(std::strlen(word)));
    if (is_letter(next) || is_digit(next)) return false;
    lex->pos += static_cast<int32_t>(std::strlen(word));
    return true;
}

int lexer_string(MVLexer* lex, MVSpan* out) {
    if (at(lex, lex->pos) != '"' || lex->pos >= lex->length) return mverr::stringExpected;
    const int32_t start = lex->pos + 1;
    int32_t i = start;
    while (i < lex->length && lex->text[i] != '"') {
        if (is_line_end(lex->text[i])) {
            lex->pos = i;
            return mverr::unterminatedString;
        }
        ++i;
    }
    if (i >= lex->length) {
        lex->pos = i;
        return mverr::unterminatedString;
    }
    *out = {lex->text + start, i - start};
    lex->pos = i + 1;
    return 0;
}

int lexer_text_block(MVLexer* lex, MVSpan* out) {
    // The block may open on a later line than its keyword.
    for (;;) {
        lexer_skip_blanks(lex);
        if (lex->pos >= lex->length || !is_line_end(lex->text[lex->pos])) break;
        consume_line_end(lex);
    }
    if (!starts(lex, "{@")) return mverr::blockExpected;
    const int32_t open_pos = lex->pos;
    const int32_t open_line = lex->line;
    lex->pos += 2;
    const int32_t start = lex->pos;
    bool only_blanks = true;
    while (lex->pos < lex->length) {
        const char c = lex->text[lex->pos];
        if (only_blanks && starts(lex, "@}")) {
            int32_t content = start;
            while (content < lex->pos && (is_blank(lex->text[content]) ||
                                          is_line_end(lex->text[content]))) {
                ++content;
            }
            *out = {lex->text + content, lex->pos - content};
            lex->pos += 2;
            return 0;
        }
        if (is_line_end(c)) {
            consume_line_end(lex);
            only_blanks = true;
        } else {
            only_blanks = only_blanks && is_blank(c);
            lex->pos += 1;
        }
    }
    // The failure is read where the block opened.
    lex->pos = open_pos;
    lex->line = open_line;
    return mverr::unterminatedBlock;
}

bool lexer_identifier(MVLexer* lex, MVSpan* out) {
    const int32_t start = lex->pos;
    const char first = at(lex, start);
    if (start >= lex->length || !(is_letter(first) || first == '_')) return false;
    int32_t i = start + 1;
    while (i < lex->length && (is_letter(lex->text[i]) || is_digit(lex->text[i]) ||
                               lex->text[i] == '_')) {
        ++i;
    }
    *out = {lex->text + start, i - start};
    lex->pos = i;
    return true;
}

bool lexer_integer(MVLexer* lex, int32_t* out) {
    int32_t i = lex->pos;
    const bool negative = at(lex, i) == '-' && i < lex->length;
    if (negative) ++i;
    if (i >= lex->length || !is_digit(lex->text[i])) return false;
    int64_t value = 0;
    for (; i < lex->length && is_digit(lex->text[i]); ++i) {
        value = value * 10 + (lex->text[i] - '0');
        if (value > (int64_t{1} << 31)) value = int64_t{1} << 31;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX) value = INT32_MAX;
    *out = static_cast<int32_t>(value);
    lex->pos = i;
    return true;
}

namespace {

// Scans an expression by rule: quotes open a string only where an operand may begin, brackets
// nest, and line ends inside brackets belong to it. Open: ends before a line end or ";" outside
// brackets. Enclosed: starts at a "(" and ends after its matching ")". *end receives the end of
// the last character that belongs to the expression; 10013 for an unbalanced bracket, read
// where a closing bracket has no opening one, or at the outermost bracket left open.
int scan_expression(MVLexer* lex, bool enclosed, int32_t* end) {
    *end = lex->pos;
    int32_t depth = 0;
    bool operand_may_begin = true;
    int32_t open_pos = lex->pos;
    int32_t open_line = lex->line;
    while (lex->pos < lex->length) {
        const char c = lex->text[lex->pos];
        if (depth == 0 && (is_line_end(c) || c == ';')) break;
        if (is_blank(c)) {
            lex->pos += 1;
        } else if (is_line_end(c)) {
            consume_line_end(lex);
        } else if (at_line_comment(lex)) {
            skip_to_line_end(lex);
        } else if (skip_line_join(lex)) {
            // The next line continues the expression.
        } else if (c == '\'' && operand_may_begin) {
            skip_quoted(lex);
            operand_may_begin = false;
            *end = lex->pos;
        } else {
            if (c == '(' || c == '[' || c == '{') {
                if (depth++ == 0) {
                    open_pos = lex->pos;
                    open_line = lex->line;
                }
                operand_may_begin = true;
            } else if (c == ')' || c == ']' || c == '}') {
                if (depth == 0) return mverr::syntaxError;
                --depth;
                operand_may_begin = false;
            } else {
                operand_may_begin = is_operator(c);
            }
            lex->pos += 1;
            *end = lex->pos;
            if (enclosed && depth == 0) return 0;
        }
    }
    if (depth > 0) {
        lex->pos = open_pos;
        lex->line = open_line;
    }
    return depth > 0 || enclosed ? mverr::syntaxError : 0;
}

}  // namespace

int lexer_expression(MVLexer* lex, MVSpan* out) {
    const int32_t start = lex->pos;
    int32_t end = start;
    if (int e = scan_expression(lex, false, &end)) return e;
    *out = {lex->text + start, end - start};
    return 0;
}

int lexer_parenthesised(MVLexer* lex, MVSpan* out) {
    if (lex->pos >= lex->length || lex->text[lex->pos] != '(') return mverr::syntaxError;
    const int32_t start = lex->pos;
    int32_t end = start;
    if (int e = scan_expression(lex, true, &end)) return e;
    *out = {lex->text + start, end - start};
    return 0;
}

}  // namespace mervato
