// The lexical layer of application text: what blanks, comments and line joins skip and how they
// count lines, keywords, strings, text blocks, names, integers, and the extent of expressions.
#include <gtest/gtest.h>

#include <string>

#include "mv/mv_lexer.h"

namespace mervato {
namespace {

// Hands the lexer only a pointer to the bytes and their count, so the string must outlive the
// lexer and the spans read from it. That is why the tests pass named strings or case fields and
// not temporaries.
MVLexer lexer_over(const std::string& text) {
    MVLexer lex;
    lexer_init(&lex, text.data(), static_cast<int32_t>(text.size()));
    return lex;
}

// The text from the read position to the end. Comparing it after a call shows both how far a
// successful read went and that a refused one consumed nothing.
std::string rest(const MVLexer& lex) {
    return std::string(lex.text + lex.pos, lex.length - lex.pos);
}

TEST(MVLexer, BlanksCommentsAndJoins) {
    struct Case {
        std::string text;
        std::string rest;  // what stands after the skip
        int32_t line;
    };
    const Case cases[] = {
        {" \t x", "x", 1},
        {"% comment\nx", "\nx", 1},             // the line end is not part of a comment
        {"// c\r\nx", "\r\nx", 1},
        {"/* a\n b */x", "x", 2},
        {"/*/x", "x", 1},                       // the opening star counts: closed at once
        {"/**/x", "x", 1},
        {"/* never closed\n", "", 2},
        {"... \nx", "x", 2},
        {"... % why\r\n\r\n\nx", "x", 4},       // every following line end is consumed
        {"...x", "...x", 1},                    // no line end: not a join
        {"/ x", "/ x", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        MVLexer lex = lexer_over(text);
        // The skip must keep the line count right even over text it throws away. For "... %
        // why\r\n\r\n\nx" it passes two "\r\n" pairs and one "\n"; each pair counts once, so the
        // line goes from 1 to 4.
        lexer_skip_blanks(&lex);
        EXPECT_EQ(rest(lex), c.rest);
        EXPECT_EQ(lex.line, c.line);
    }
}

TEST(MVLexer, StatementEnds) {
    // Mixes all three line end forms: "\n", "\r\n" and a lone "\r" each count as one line, so
    // skipping them moves the line from 1 to 4.
    const std::string text = " ;\n\r\n ; \rx;";
    MVLexer lex = lexer_over(text);
    // The text starts with a blank, and the check does not look past blanks, so this is not yet a
    // statement end. The skip below does take blanks between the separators.
    EXPECT_TRUE(lexer_at_statement_end(&lex) == false);
    lexer_skip_statement_ends(&lex);
    EXPECT_EQ(rest(lex), "x;");
    EXPECT_EQ(lex.line, 4);
    // Steps over "x" by hand to stand on the last ";". After one more step the text is used up,
    // and its end counts as a statement end too, so a last statement needs no separator.
    lex.pos += 1;
    EXPECT_TRUE(lexer_at_statement_end(&lex));
    lex.pos += 1;
    EXPECT_TRUE(lexer_at_end(&lex));
    EXPECT_TRUE(lexer_at_statement_end(&lex));
}

TEST(MVLexer, KeywordsEndOnlyAtLettersAndDigits) {
    struct Case {
        std::string text;
        bool matches;
        std::string rest;
    };
    // An underscore ends a keyword although it may be part of a name: "init_x" matches and leaves
    // "_x". A letter or digit right after it prevents the match, and case matters.
    const Case cases[] = {
        {"init (a)", true, " (a)"}, {"init_x", true, "_x"}, {"init", true, ""},
        {"initx", false, "initx"},  {"init2", false, "init2"}, {"ini", false, "ini"},
        {"Init", false, "Init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MVLexer lex = lexer_over(c.text);
        // A match moves just past the keyword and leaves following blanks unread, as in " (a)". A
        // mismatch leaves the position alone, so a caller can try another keyword at the same
        // place.
        EXPECT_EQ(lexer_keyword(&lex, "init"), c.matches);
        EXPECT_EQ(rest(lex), c.rest);
    }
}

TEST(MVLexer, Strings) {
    struct Case {
        std::string text;
        int result;
        std::string value;
    };
    // A backslash is an ordinary byte, so it cannot escape the closing quote: the second quote in
    // "a\" ends the string. A missing opening quote gives 10020; a line end or the end of the text
    // before the closing quote gives 10022. The "e" stands in a literal of its own because it
    // would otherwise be read as another digit of the hex escape.
    const Case cases[] = {
        {"\"Point\" x", 0, "Point"}, {"\"\"", 0, ""},         {"\"a\\\"", 0, "a\\"},
        {"abc", 10020, ""},          {"\"abc", 10022, ""},    {"\"ab\ncd\"", 10022, ""},
        {"", 10020, ""},             {"\"Gr\xC3\xBC\xC3\x9F" "e\"", 0, "Gr\xC3\xBC\xC3\x9F" "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MVLexer lex = lexer_over(c.text);
        MVSpan s{};
        ASSERT_EQ(lexer_string(&lex, &s), c.result);
        if (c.result == 0) {
            // The span leaves out the quotes and is measured in bytes, so the two-byte characters
            // of the UTF-8 case count double.
            EXPECT_EQ(std::string(s.bytes, s.length), c.value);
        }
    }
}

TEST(MVLexer, TextBlocks) {
    struct Case {
        std::string text;
        int result;
        std::string content;
        int32_t line;  // after the block
    };
    // Blanks and the line end after "{@" are dropped, but later lines keep their indentation, and
    // so do the blanks before the closing "@}". Thus "{@\n a\n b\n   @}" yields "a\n b\n   ".
    const Case cases[] = {
        {"{@\n  1.0\n@}", 0, "1.0\n", 3},
        {"{@ @}", 0, "", 1},                 // the rest of the opening line is a line start
        {"{@ x @}\n@}", 0, "x @}\n", 2},     // "@}" after text on its line does not close
        {"\n\n{@\r\n\ta\r\n \t@} rest", 0, "a\r\n \t", 5},
        {"{@\n a\n b\n   @}", 0, "a\n b\n   ", 4},
        {"\"x\"", 10018, "", 1},
        {"", 10018, "", 1},
        {"{@ x", 10019, "", 1},
        {"{@\nx @}", 10019, "", 1},           // read where the block opened
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MVLexer lex = lexer_over(c.text);
        MVSpan s{};
        ASSERT_EQ(lexer_text_block(&lex, &s), c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::string(s.bytes, s.length), c.content);
        }
        // Checked for failures as well: a block that never closes must leave the line where it
        // opened, not where the search for "@}" gave up.
        EXPECT_EQ(lex.line, c.line);
    }
}

TEST(MVLexer, NamesAndIntegers) {
    const std::string name = "_a1_b2 x";
    MVLexer lex = lexer_over(name);
    MVSpan s{};
    ASSERT_TRUE(lexer_identifier(&lex, &s));
    EXPECT_EQ(std::string(s.bytes, s.length), "_a1_b2");
    // A digit may follow but not start a name. Each refusal has to leave the position at 0 so that
    // the same text can be read as something else.
    for (const std::string text : {"1a", "-x", "", "%"}) {
        MVLexer other = lexer_over(text);
        EXPECT_FALSE(lexer_identifier(&other, &s)) << text;
        EXPECT_EQ(other.pos, 0);
    }

    struct Case {
        std::string text;
        bool ok;
        int32_t value;
        int32_t pos;
    };
    // Values beyond the range are clamped, not wrapped, and all their digits are still consumed:
    // "99999999999" gives INT32_MAX at position 11. A minus must touch its first digit; in "- 4"
    // the sign is not consumed either.
    const Case cases[] = {
        {"3 x", true, 3, 1},       {"-42;", true, -42, 3},  {"- 4", false, 0, 0},
        {"x", false, 0, 0},        {"-", false, 0, 0},
        {"99999999999", true, INT32_MAX, 11},  {"-2147483648", true, INT32_MIN, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MVLexer l = lexer_over(c.text);
        int32_t v = 0;
        EXPECT_EQ(lexer_integer(&l, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
        EXPECT_EQ(l.pos, c.pos);
    }
}

TEST(MVLexer, ExpressionExtent) {
    struct Case {
        std::string text;
        int result;
        std::string expression;
        std::string rest;
        int32_t line;
    };
    // Outside brackets a line end, ";" or a comment ends the expression; inside them line ends
    // belong to it. A quote directly after an operand is a transpose, elsewhere it opens a string,
    // whose ";" and ")" then count for nothing. Blanks and comments after the expression are
    // skipped but stay out of the span.
    const Case cases[] = {
        {"a + b\nx", 0, "a + b", "\nx", 1},
        {"a + b ; x", 0, "a + b", "; x", 1},
        {"f(1,\n 2)\nx", 0, "f(1,\n 2)", "\nx", 2},
        {"[1 2\r\n 3 4]", 0, "[1 2\r\n 3 4]", "", 2},
        {"a' + b'\nx", 0, "a' + b'", "\nx", 1},          // transposes
        {"'a;b' % c\nx", 0, "'a;b'", "\nx", 1},          // a string after the start
        {"[x, ')']", 0, "[x, ')']", "", 1},              // ... and after "," inside brackets
        {"'it''s;' ", 0, "'it''s;'", "", 1},
        {"a + ...  % more\n  b\nx", 0, "a + ...  % more\n  b", "\nx", 2},
        {"1)", 10013, "", "", 1},
        {"[1 2", 10013, "", "", 1},
        {"f(\n", 10013, "", "", 1},            // read at the bracket left open
        {"g(1,\n [2]\n (3", 10013, "", "", 1},  // the outermost one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MVLexer lex = lexer_over(c.text);
        MVSpan s{};
        ASSERT_EQ(lexer_expression(&lex, &s), c.result);
        EXPECT_EQ(lex.line, c.line);
        if (c.result != 0) continue;
        EXPECT_EQ(std::string(s.bytes, s.length), c.expression);
        EXPECT_EQ(rest(lex), c.rest);
    }
}

TEST(MVLexer, ParenthesisedClause) {
    struct Case {
        std::string text;
        int result;
        std::string clause;
        std::string rest;
    };
    // The span includes both parentheses and ends at the matching one, not at a ")" inside a
    // string or a nested call. What follows is left untouched, blanks included, whereas an
    // expression read skips trailing blanks.
    const Case cases[] = {
        {"(a > 1) \"x\"", 0, "(a > 1)", " \"x\""},
        {"(f(1, ')') + [2])x", 0, "(f(1, ')') + [2])", "x"},
        {" (a)", 10013, "", ""},  // must start directly with "("
        {"(a", 10013, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MVLexer lex = lexer_over(c.text);
        MVSpan s{};
        ASSERT_EQ(lexer_parenthesised(&lex, &s), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(std::string(s.bytes, s.length), c.clause);
        EXPECT_EQ(rest(lex), c.rest);
    }
}

}  // namespace
}  // namespace mervato
