// A general-purpose tokenizer configured at run time with tables of operators, keywords, radix
// prefixes, string delimiters, comment markers and extra identifier characters. The tables and
// the scan state live in one caller-supplied block; nothing is allocated and the text is scanned
// in place (never copied), so it must outlive the scan.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mervato {

/// Header of the lexer block. The table items follow it; lists link items by byte offsets from
/// the block start, 0 ending a list. The scan keeps an index of the operators and keywords by
/// their first character in the free end of the block when it fits there.
struct LexerTables {
    int32_t used;              // offset of the first free byte
    int32_t capacity;          // block size rounded down to a multiple of 4
    int32_t case_sensitive;    // 1 exact matching, 0 A-Z of the text folded to a-z
    int32_t identifier_chars;  // list heads
    int32_t radix_prefixes;
    int32_t operators;
    int32_t keywords;
    int32_t string_delimiters;
    int32_t line_comments;
    int32_t block_comments;
    const char* text;  // text being scanned, not owned
    int32_t length;
    int32_t position;
    int32_t line;            // 1 at the start
    int32_t saved_position;  // at the start of the last token request, -1 when none
    int32_t saved_line;
    int32_t index;  // offset of the first-character index of the word lists, 0 when none
};
static_assert(offsetof(LexerTables, text) == 40);
static_assert(offsetof(LexerTables, saved_line) == 64);
static_assert(offsetof(LexerTables, index) == 68);
static_assert(sizeof(LexerTables) == 72);

/// One table item: the header below, then `length` bytes of text, no terminator.
struct LexerItem {
    int32_t length;
    int32_t next;  // offset of the next item of its list, 0 at the end
    int32_t value;
};
static_assert(sizeof(LexerItem) == 12);

/// Bytes an item with a text of `length` bytes takes in the block.
constexpr int32_t lexer_item_size(int32_t length) {
    return (length + 19) & ~3;
}

enum LexerTokenKind : int32_t {
    kLexInteger = 1,       // decimal integer: value
    kLexRadixInteger = 2,  // integer after a radix prefix: value
    kLexReal = 3,          // real
    kLexString = 5,        // span: the characters after the opening delimiter
    kLexOperator = 6,      // value of the operator item
    kLexKeyword = 7,       // value of the keyword item
    kLexIdentifier = 8,    // span
};

struct LexerSpan {
    const char* text;
    int32_t length;
};

/// The result record of lexer_next_token.
struct LexerToken {
    int32_t kind;
    int32_t unused;
    union {
        int32_t value;
        double real;
        LexerSpan span;
    };
};
static_assert(offsetof(LexerToken, value) == 8);
static_assert(sizeof(LexerToken) == 24);

/// Status codes of the lexer operations.
enum LexerStatus : int {
    kLexOk = 0,
    kLexNoRoom = 1,    // block below the header, or no room for an item
    kLexBadRadix = 2,  // radix of 37 or more
    kLexNoText = 3,
    kLexEnd = 4,           // end of text (also inside an unclosed block comment)
    kLexNoToken = 5,       // nothing recognised at the position, or an exponent without digits
    kLexUnterminated = 6,  // string reaching the end of text, or a line end it does not allow
    kLexNothingToUnget = 7,
    kLexStopDelimiter = 8,  // string of a delimiter with kLexDelimiterStop: length not written
};

/// Flags added to the mode of a string delimiter (mode 1: a doubled closing delimiter stands
/// for itself; mode 2: a backslash escapes the closing delimiter).
inline constexpr int kLexDelimiterNewlines = 256;
inline constexpr int kLexDelimiterStop = 512;

/// The block must be aligned for LexerTables. size below sizeof(LexerTables) gives kLexNoRoom.
int lexer_init(LexerTables* block, int32_t size);
void lexer_set_case_sensitive(LexerTables* block, int32_t flag);

// The adding operations take a text and its length (below 0: NUL-terminated) and answer
// kLexNoRoom when an item does not fit; no byte at or past the capacity is written.

/// Characters that may appear in identifiers besides letters and digits (only the first item
/// of the list is used).
int lexer_add_identifier_chars(LexerTables* block, const char* text, int32_t length);
/// A prefix whose digits are read in `radix` (kLexBadRadix for 37 or more).
int lexer_add_radix_prefix(LexerTables* block, int32_t radix, const char* text, int32_t length);
/// Each space-separated word becomes an item valued by its place (0 first); a leading run of
/// spaces counts as one empty word, which takes a value but never matches.
int lexer_add_operators(LexerTables* block, const char* text, int32_t length);
int lexer_add_keywords(LexerTables* block, const char* text, int32_t length);
/// chars holds the opening and the closing delimiter (one character: both the same).
int lexer_add_string_delimiter(LexerTables* block, int32_t mode, bool newlines_allowed,
                               bool stop_flag, const char* chars, int32_t length);
/// Each space-separated word starts a comment up to the end of its line.
int lexer_add_line_comment(LexerTables* block, const char* text, int32_t length);
/// "opener closer" (one word: the opener also closes).
int lexer_add_block_comment(LexerTables* block, const char* text, int32_t length);

void lexer_set_text(LexerTables* block, const char* text, int32_t length);
/// The next token into *token, or a status. On status 5 or 6 the position stays at the start
/// of the token that failed.
int lexer_next_token(LexerTables* block, LexerToken* token);
/// Back to the position and line before the last token request (and its blanks).
int lexer_unget(LexerTables* block);
/// The line saved at the start of the last token request, -1 after an unget.
int32_t lexer_mark_line(const LexerTables* block);

}  // namespace mervato
