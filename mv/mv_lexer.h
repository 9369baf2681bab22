// The lexical layer of application source text: blanks and comments, line joins, statement ends,
// keywords, strings, text blocks, names, integers and the extent of an expression. Every reader
// stops at the end of the text and counts the line ends it passes, so the line of a failure is
// the line where reading stopped (for a bracket or text block left open, the line where it
// opened).
#pragma once

#include <cstdint>

namespace mervato {

struct MVLexer {
    const char* text;
    int32_t length;
    int32_t pos;
    int32_t line;  // 1 the first
};

/// A run of the text: its start and byte length.
struct MVSpan {
    const char* bytes;
    int32_t length;
};

void lexer_init(MVLexer* lex, const char* text, int32_t length);

/// Skips blanks (spaces, tabs), "//" and "%" comments up to their line end, block comments, and
/// "..." joins with every line end after them. Stops at a line end, ";" or anything else.
void lexer_skip_blanks(MVLexer* lex);

bool lexer_at_end(const MVLexer* lex);
/// At the end of the text, a line end or ";".
bool lexer_at_statement_end(const MVLexer* lex);
/// Skips blanks, then every line end and ";" (blank lines, stray ";") and the blanks between.
void lexer_skip_statement_ends(MVLexer* lex);

/// Consumes the keyword when its letters stand here and no letter or digit follows.
bool lexer_keyword(MVLexer* lex, const char* word);

/// A double-quoted string on one line: 10020 without the opening quote, 10022 when the line or
/// the text ends first.
int lexer_string(MVLexer* lex, MVSpan* out);

/// A text block from "{@" to the first "@}" preceded on its line only by blanks (the rest of the
/// opening line counts as a line start), its leading blanks and line ends dropped: 10018 without
/// "{@", 10019 when the text ends first, read at the "{@".
int lexer_text_block(MVLexer* lex, MVSpan* out);

/// A letter or "_" followed by letters, digits and "_".
bool lexer_identifier(MVLexer* lex, MVSpan* out);
/// An optional "-" and decimal digits (false, nothing consumed, when none follow; values beyond
/// 32 bits saturate).
bool lexer_integer(MVLexer* lex, int32_t* out);

/// The expression from here to the end of its statement (a line end or ";" outside brackets),
/// without trailing blanks; the statement end is not consumed. 10013 for a closing bracket
/// without its opening, or for a level still open at the end of the text, read at its outermost
/// open bracket.
int lexer_expression(MVLexer* lex, MVSpan* out);

/// A bracketed expression that starts here with "(" and ends at its matching ")", both included;
/// 10013 when none stands here or it is not closed.
int lexer_parenthesised(MVLexer* lex, MVSpan* out);

}  // namespace mervato
