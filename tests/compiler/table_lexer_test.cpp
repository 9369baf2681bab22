// The table-driven tokenizer: block layout and room checks, then token sequences for tables of
// operators, keywords, prefixes, numbers, strings, comments and line counting.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "compiler/table_lexer.h"

namespace mervato::testing {
namespace {

// Drives the table lexer through blocks of plain bytes: the header lies at the front and the added
// items follow it, linked by offsets from the start of the block. The order of calls is
// lexer_init, then the lexer_add functions, then lexer_set_text, then lexer_next_token until a
// status other than kLexOk ends the scan. The token cases turn a whole scan into one string
// through scan_all and run twice, in a small block and in one with room for the index. The
// remaining tests look at the state a scan leaves in the header: position, line, the step back,
// and words added between tokens.
constexpr int32_t kHeader = sizeof(LexerTables);

// The header is laid over the start of the bytes, hence the alignment; its fields mean nothing
// until lexer_init has run.
struct Block {
    alignas(LexerTables) unsigned char bytes[1024];
    LexerTables* tables() { return reinterpret_cast<LexerTables*>(bytes); }
};

TEST(TableLexer, InitChecksTheSizeAndRoundsTheCapacity) {
    Block b;
    EXPECT_EQ(lexer_init(b.tables(), kHeader - 1), kLexNoRoom);
    // The capacity is rounded down to a multiple of 4, so 31 bytes after the header count as 28.
    ASSERT_EQ(lexer_init(b.tables(), kHeader + 31), kLexOk);
    EXPECT_EQ(b.tables()->used, kHeader);
    EXPECT_EQ(b.tables()->capacity, kHeader + 28);
    EXPECT_EQ(b.tables()->case_sensitive, 1);
    // Offset 0 is the header itself, where no item can lie, so 0 can stand for an empty list.
    EXPECT_EQ(b.tables()->operators, 0);
    ASSERT_EQ(lexer_add_keywords(b.tables(), "while", 5), kLexOk);
    EXPECT_EQ(b.tables()->used, kHeader + 24);
    EXPECT_EQ(lexer_item_size(5), 24);
}

// Words added one by one: the first that does not fit answers 1, nothing is written at or past
// the capacity, and the items that fitted are all usable.
TEST(TableLexer, AddingWordsNeverWritesPastTheCapacity) {
    // Rounding leaves 40, 40, 60 and 100 bytes after the header, so 2, 2, 3 and 5 one-letter words
    // fit.
    for (const int32_t size : {kHeader + 40, kHeader + 43, kHeader + 61, kHeader + 100}) {
        SCOPED_TRACE(size);
        Block b;
        std::memset(b.bytes, 0xAB, sizeof b.bytes);
        ASSERT_EQ(lexer_init(b.tables(), size), kLexOk);
        const int32_t capacity = b.tables()->capacity;
        int added = 0;
        // A call that runs out of room keeps the words it has already placed. With 100 bytes the
        // first call places four, the second places one and fails, so added is 1 with five items
        // in the list.
        while (lexer_add_operators(b.tables(), "a b c d", -1) == kLexOk)
            ++added;
        EXPECT_LE(b.tables()->used, capacity);
        // Starts at the rounded capacity, not at the size passed in, so the bytes lost to rounding
        // must stay untouched too.
        for (int32_t i = capacity; i < static_cast<int32_t>(sizeof b.bytes); ++i)
            ASSERT_EQ(b.bytes[i], 0xAB) << "byte " << i << " written";
        // Each one-letter word takes 20 bytes; all that fitted are in the list.
        int items = 0;
        // Follows the links by offset from the block start; a next of 0 ends the list.
        for (int32_t at = b.tables()->operators; at != 0;
             at = reinterpret_cast<LexerItem*>(b.bytes + at)->next)
            ++items;
        EXPECT_EQ(items, (capacity - kHeader) / 20);
        // The division drops the words placed by the failing call: 5 / 4 gives the one call that
        // succeeded.
        EXPECT_EQ(added, items / 4);
    }
}

TEST(TableLexer, RadixOf37IsRefused) {
    Block b;
    ASSERT_EQ(lexer_init(b.tables(), sizeof b.bytes), kLexOk);
    // Ten digits and 26 letters make 36 the largest radix that can be written; the next value up
    // is refused.
    EXPECT_EQ(lexer_add_radix_prefix(b.tables(), 37, "0q", 2), kLexBadRadix);
    EXPECT_EQ(lexer_add_radix_prefix(b.tables(), 36, "0z", 2), kLexOk);
}

// Scans the whole text and writes each token, then the status that ended the scan.
std::string scan_all(LexerTables* t, const char* text) {
    lexer_set_text(t, text, -1);
    std::string out;
    // Bounds the scan, so a lexer that stops advancing yields "no end" instead of hanging the
    // test.
    for (int guard = 0; guard < 100; ++guard) {
        LexerToken token{};
        const int status = lexer_next_token(t, &token);
        // A stop delimiter still delivers a token, so it goes on to the switch. Any other status
        // closes the output; in the cases below 4 is the end of the text, 5 a token that can't be
        // read and 6 a string without its closer.
        if (status != kLexOk && status != kLexStopDelimiter)
            return out + "status " + std::to_string(status);
        switch (token.kind) {
            case kLexInteger:
                out += "int " + std::to_string(token.value);
                break;
            case kLexRadixInteger:
                out += "radix " + std::to_string(token.value);
                break;
            // std::to_string prints six decimals, which is why the cases expect forms such as
            // 1500.000000.
            case kLexReal:
                out += "real " + std::to_string(token.real);
                break;
            case kLexOperator:
                out += "op " + std::to_string(token.value);
                break;
            case kLexKeyword:
                out += "kw " + std::to_string(token.value);
                break;
            case kLexString:
            case kLexIdentifier:
                out += token.kind == kLexString ? "str " : "id ";
                // Here the position is reported instead of the text. For two blanks and then "abc"
                // in quotes it is 6, the index of the closing quote.
                if (status == kLexStopDelimiter)
                    return out + "stopped at " + std::to_string(t->position);
                // The span points to text that is not terminated at its end, so the length must be
                // passed.
                out += std::string(token.span.text, token.span.length);
                break;
            default:
                out += "kind " + std::to_string(token.kind);
        }
        out += " | ";
    }
    return out + "no end";
}

// One scan: setup fills tables that lexer_init has just prepared, and expected is the exact string
// scan_all must return, closing status included.
struct TokenCase {
    const char* name;
    std::function<void(LexerTables*)> setup;
    const char* text;
    const char* expected;
};

class TableLexerTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TableLexerTokens, GivesTheTokens) {
    const TokenCase& c = GetParam();
    Block b;
    ASSERT_EQ(lexer_init(b.tables(), sizeof b.bytes), kLexOk);
    c.setup(b.tables());
    EXPECT_EQ(scan_all(b.tables(), c.text), c.expected);
}

// The same cases in a block with room for the first-character index of the word lists.
TEST_P(TableLexerTokens, GivesTheSameTokensThroughTheIndex) {
    const TokenCase& c = GetParam();
    // Static, so the bytes still hold the tables of the case before; lexer_init has to make them
    // count for nothing.
    alignas(LexerTables) static unsigned char bytes[8192];
    auto* t = reinterpret_cast<LexerTables*>(bytes);
    ASSERT_EQ(lexer_init(t, sizeof bytes), kLexOk);
    c.setup(t);
    EXPECT_EQ(scan_all(t, c.text), c.expected);
    EXPECT_GE(t->index, 0);  // never short of room here
}

// ASSERT_EQ returns from this helper only: a failed add is reported, but the case still goes on to
// its scan.
void ops(LexerTables* t, const char* words) {
    ASSERT_EQ(lexer_add_operators(t, words, -1), 0);
}
void keys(LexerTables* t, const char* words) {
    ASSERT_EQ(lexer_add_keywords(t, words, -1), 0);
}
void none(LexerTables*) {}

// The number after op or kw is the word's place in its list, counted from 0, and an empty word
// takes a place too: in "  + -" the plus is 1 and the minus 2. Definition order beats length, so
// with "= ==" the text == gives op 0 twice. Integers keep their low 32 bits, so 4294967297, which
// is 2^32 + 1, reads as 1. Exponents keep 11 bits, so 2049 becomes 1 and 1e2049 reads as 10.
const TokenCase kTokenCases[] = {
    // Operators and keywords: the first matching item in definition order, as a prefix.
    {"LongerOperatorFirst", [](LexerTables* t) { ops(t, "== ="); },
     "== =", "op 0 | op 1 | status 4"},
    {"ShorterOperatorFirst", [](LexerTables* t) { ops(t, "= =="); },
     "==", "op 0 | op 0 | status 4"},
    {"RepeatedSpacesBetweenWords", [](LexerTables* t) { ops(t, "+   - *"); }, "*-+",
     "op 2 | op 1 | op 0 | status 4"},
    {"LeadingSpacesAreOneEmptyWord", [](LexerTables* t) { ops(t, "  + -"); }, "- +",
     "op 2 | op 1 | status 4"},
    {"KeywordIsAPrefixMatch", [](LexerTables* t) { keys(t, "else if"); }, "iffy else",
     "kw 1 | id fy | kw 0 | status 4"},
    {"CaseSensitiveByDefault", [](LexerTables* t) { keys(t, "if"); }, "IF", "id IF | status 4"},
    {"CaseFolding",
     [](LexerTables* t) {
         // The flag changes after the word has been added, so folding must work for words already
         // in the list.
         keys(t, "if");
         lexer_set_case_sensitive(t, 0);
     },
     "IF If", "kw 0 | kw 0 | status 4"},
    {"IdentifierChars",
     [](LexerTables* t) { ASSERT_EQ(lexer_add_identifier_chars(t, "_$", -1), 0); }, "a_$b c",
     "id a_$b | id c | status 4"},
    {"OnlyFirstIdentifierCharsItem",
     [](LexerTables* t) {
         // Both adds succeed, but the scan uses the first item alone: the underscore joins the
         // identifier, while the dollar sign ends it and then matches nothing, giving status 5.
         ASSERT_EQ(lexer_add_identifier_chars(t, "_", -1), 0);
         ASSERT_EQ(lexer_add_identifier_chars(t, "$", -1), 0);
     },
     "a_b$", "id a_b | status 5"},
    {"NothingRecognised", none, "a ?", "id a | status 5"},
    {"EmptyText", none, "  \t\n", "status 4"},
    // Numbers.
    {"IntegerThenIdentifier", none, "12abc", "int 12 | id abc | status 4"},
    {"NegativeInteger", none, "-5", "int -5 | status 4"},
    {"MinusAsOperator", [](LexerTables* t) { ops(t, "-"); }, "-5", "op 0 | int 5 | status 4"},
    {"Real", none, "1.5e3 2.25", "real 1500.000000 | real 2.250000 | status 4"},
    {"NegativeExponent", none, "25e-2", "real 0.250000 | status 4"},
    {"PlusInExponent", none, "1e+3", "status 5"},
    {"ExponentWithoutDigits", none, "7e", "status 5"},
    {"LeadingPoint", none, ".5", "real 0.500000 | status 4"},
    {"PointOperatorBeforeDigit", [](LexerTables* t) { ops(t, "."); }, "a.5 a.b",
     "id a | real 0.500000 | id a | op 0 | id b | status 4"},
    {"LongerPointOperatorEndsInteger", [](LexerTables* t) { ops(t, ".* ."); }, "2.*3 2.5",
     "int 2 | op 0 | int 3 | real 2.500000 | status 4"},
    {"IntegerWraps", none, "4294967297", "int 1 | status 4"},
    {"OnlyLow11BitsOfExponent", none, "1e2049", "real 10.000000 | status 4"},
    {"RadixPrefix", [](LexerTables* t) { ASSERT_EQ(lexer_add_radix_prefix(t, 16, "0x", -1), 0); },
     "0x1F 0xZ 0x", "radix 31 | radix 0 | id Z | radix 0 | status 4"},
    {"RadixPrefixFolding",
     [](LexerTables* t) {
         // Folding reaches the prefix, so 0B101 is read as 5. In 0b12 the digit 2 is outside radix
         // 2, so the number ends at 1 and the 2 starts a new integer.
         ASSERT_EQ(lexer_add_radix_prefix(t, 2, "0b", -1), 0);
         lexer_set_case_sensitive(t, 0);
     },
     "0B101 0b12", "radix 5 | radix 1 | int 2 | status 4"},
    // Strings.
    {"DoubledDelimiter",
     [](LexerTables* t) { ASSERT_EQ(lexer_add_string_delimiter(t, 1, false, false, "'", 1), 0); },
     "'it''s' x", "str it''s | id x | status 4"},
    {"BackslashEscape",
     [](LexerTables* t) { ASSERT_EQ(lexer_add_string_delimiter(t, 2, false, false, "'", 1), 0); },
     "'a\\'b'", "str a\\'b | status 4"},
    {"DistinctCloser",
     [](LexerTables* t) { ASSERT_EQ(lexer_add_string_delimiter(t, 0, false, false, "<>", 2), 0); },
     "<a<b> c", "str a<b | id c | status 4"},
    {"StopFlag",
     [](LexerTables* t) { ASSERT_EQ(lexer_add_string_delimiter(t, 0, false, true, "\"", 1), 0); },
     "  \"abc\"", "str stopped at 6"},
    {"UnterminatedAtEnd",
     [](LexerTables* t) { ASSERT_EQ(lexer_add_string_delimiter(t, 0, true, false, "'", 1), 0); },
     "'ab", "status 6"},
    {"LineEndNotAllowed",
     [](LexerTables* t) { ASSERT_EQ(lexer_add_string_delimiter(t, 0, false, false, "'", 1), 0); },
     "'a\nb'", "status 6"},
    {"LineEndAllowed",
     [](LexerTables* t) { ASSERT_EQ(lexer_add_string_delimiter(t, 0, true, false, "'", 1), 0); },
     "'a\nb'", "str a\nb | status 4"},
    // Comments: markers fold case whatever the flag.
    {"LineComments", [](LexerTables* t) { ASSERT_EQ(lexer_add_line_comment(t, "% //", -1), 0); },
     "a % b c\n// d\nx", "id a | id x | status 4"},
    {"BlockComment", [](LexerTables* t) { ASSERT_EQ(lexer_add_block_comment(t, "/* */", -1), 0); },
     "a /* b\n c */ d", "id a | id d | status 4"},
    {"BlockCommentFoldsCase",
     [](LexerTables* t) { ASSERT_EQ(lexer_add_block_comment(t, "rem mer", -1), 0); }, "REM x MER y",
     "id y | status 4"},
    {"UnclosedBlockComment",
     [](LexerTables* t) { ASSERT_EQ(lexer_add_block_comment(t, "/* */", -1), 0); }, "a /* b\n c",
     "id a | status 4"},
};

// The case name becomes part of the test name, so googletest needs each one to be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, TableLexerTokens, ::testing::ValuesIn(kTokenCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The line after each token of a text, so line counting shows.
std::string lines_after_tokens(LexerTables* t, const char* text) {
    lexer_set_text(t, text, -1);
    std::string out;
    LexerToken token{};
    while (lexer_next_token(t, &token) == kLexOk)
        out += std::to_string(t->line) + " ";
    // The last number is the line on which the scan ended, so blanks or comments after the final
    // token show as well.
    return out + std::to_string(t->line);
}

TEST(TableLexer, CountsLines) {
    Block b;
    ASSERT_EQ(lexer_init(b.tables(), sizeof b.bytes), kLexOk);
    ASSERT_EQ(lexer_add_block_comment(b.tables(), "/* */", -1), kLexOk);
    ASSERT_EQ(lexer_add_line_comment(b.tables(), "#", -1), kLexOk);
    const struct {
        const char* text;
        const char* lines;
    } cases[] = {
        {"a\r\nb", "1 2 2"},           {"a\n\rb", "1 3 3"},   {"a\rb\nc", "1 2 3 3"},
        {"a /* x\n\ny */ b", "1 3 3"}, {"a # x\nb", "1 2 2"}, {"a /* x\r\n", "1 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines_after_tokens(b.tables(), c.text), c.lines) << c.text;
}

TEST(TableLexer, UngetReturnsBeforeTheBlanks) {
    Block b;
    LexerTables* t = b.tables();
    ASSERT_EQ(lexer_init(t, sizeof b.bytes), kLexOk);
    LexerToken token{};
    // No text has been set yet, which has its own status, distinct from the end of a text.
    EXPECT_EQ(lexer_next_token(t, &token), kLexNoText);
    lexer_set_text(t, "ab\n  cd", -1);
    EXPECT_EQ(lexer_unget(t), kLexNothingToUnget);
    ASSERT_EQ(lexer_next_token(t, &token), kLexOk);
    ASSERT_EQ(lexer_next_token(t, &token), kLexOk);
    EXPECT_EQ(t->position, 7);
    EXPECT_EQ(t->line, 2);
    EXPECT_EQ(lexer_mark_line(t), 1);
    // Goes back to where the last call began, index 2 just after "ab", not to the c at index 5;
    // the line end is therefore undone along with the token.
    ASSERT_EQ(lexer_unget(t), kLexOk);
    EXPECT_EQ(t->position, 2);
    EXPECT_EQ(t->line, 1);
    EXPECT_EQ(lexer_mark_line(t), -1);
    // Only one step back is kept; a second needs another token first.
    EXPECT_EQ(lexer_unget(t), kLexNothingToUnget);
    ASSERT_EQ(lexer_next_token(t, &token), kLexOk);
    EXPECT_EQ(std::string(token.span.text, token.span.length), "cd");
}

// A failed token leaves the position at its start, so the caller can report where it was.
TEST(TableLexer, FailedTokenKeepsThePosition) {
    Block b;
    LexerTables* t = b.tables();
    ASSERT_EQ(lexer_init(t, sizeof b.bytes), kLexOk);
    ASSERT_EQ(lexer_add_string_delimiter(t, 0, false, false, "'", 1), kLexOk);
    LexerToken token{};
    // Each text fails in a different way after two blanks. Position 2 means that the blanks stay
    // consumed, but nothing of the failed token does, even where the lexer had to read on to the
    // end to find no closer.
    for (const char* text : {"  'abc", "  1e+", "  ?"}) {
        lexer_set_text(t, text, -1);
        EXPECT_NE(lexer_next_token(t, &token), kLexOk) << text;
        EXPECT_EQ(t->position, 2) << text;
    }
}

// Words added between two tokens are found by the next one, with or without room for the index.
TEST(TableLexer, WordsAddedDuringAScanCount) {
    for (const int32_t size : {1024, 8192}) {
        alignas(LexerTables) static unsigned char bytes[8192];
        auto* t = reinterpret_cast<LexerTables*>(bytes);
        ASSERT_EQ(lexer_init(t, size), kLexOk);
        ASSERT_EQ(lexer_add_operators(t, "=", -1), kLexOk);
        lexer_set_text(t, "x if == if", -1);
        LexerToken token{};
        ASSERT_EQ(lexer_next_token(t, &token), kLexOk);
        EXPECT_EQ(token.kind, kLexIdentifier);
        // Added after the scan has begun, so an index built for the first token would lack these
        // words. "if" is the second of them, hence the value 1.
        ASSERT_EQ(lexer_add_keywords(t, "do if", -1), kLexOk);
        ASSERT_EQ(lexer_next_token(t, &token), kLexOk);
        EXPECT_EQ(token.kind, kLexKeyword) << size;
        EXPECT_EQ(token.value, 1);
        // These go to the end of the list, behind the "=" that was added first.
        ASSERT_EQ(lexer_add_operators(t, "== +", -1), kLexOk);
        ASSERT_EQ(lexer_next_token(t, &token), kLexOk);
        EXPECT_EQ(token.kind, kLexOperator);
        EXPECT_EQ(token.value, 0);
        EXPECT_EQ(t->position, 6) << size;  // "=" comes first in the list: one character taken
        // A fresh table of the same size but other words.
        ASSERT_EQ(lexer_init(t, size), kLexOk);
        // The three adds repeat the counts and word lengths of the first table, so the items take
        // up the same room and only the characters differ. An index left over from before would
        // know "if" but not "fi", and the text would come back as an identifier.
        ASSERT_EQ(lexer_add_operators(t, "+", -1), kLexOk);
        ASSERT_EQ(lexer_add_keywords(t, "do fi", -1), kLexOk);
        ASSERT_EQ(lexer_add_operators(t, "== =", -1), kLexOk);
        lexer_set_text(t, "fi", -1);
        ASSERT_EQ(lexer_next_token(t, &token), kLexOk);
        EXPECT_EQ(token.kind, kLexKeyword) << size;
    }
}

}  // namespace
}  // namespace mervato::testing
