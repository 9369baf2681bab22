// The statement splitter: records with their normalised texts, command syntax, errors with
// the line they leave, line counting, function headers, the local-name table, and the lexical
// helpers under them. Records read "kind|line|aux|first|second".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/splitter_fixture.h"

namespace mervato {
namespace {

using testing::SplitOptions;
using testing::SplitterEngine;
using Records = std::vector<std::string>;

// Makes split demand a function or define header at the start of the text. With this option plain
// "x = 1" fails with expectedFunHeader, while the default options split it as an ordinary
// statement.
SplitOptions header_mode() {
    SplitOptions o;
    o.header_mode = true;
    return o;
}

// One text, split with default options, and the complete list of records it must give. Order and
// count matter because the two lists are compared whole, so a stray extra record fails the case
// too.
struct RecordCase {
    const char* text;
    Records records;
};

// Runs all cases through one engine, so a split that left state behind could show up in a later
// case. EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the text is
// printed to identify the failing one.
void expect_records(const std::vector<RecordCase>& cases) {
    SplitterEngine engine;
    for (const RecordCase& c : cases) {
        const auto r = engine.split(c.text);
        EXPECT_EQ(r.error, 0) << c.text;
        EXPECT_EQ(r.records, c.records) << c.text;
    }
}

// For plain statements, kind 0 means a semicolon ended it and kind 1 that a comma, line end or end
// of text did. Aux counts targets or declared names: "[a, b] = size(m)" gives 2 and "global a b c"
// gives 3. Blanks matter inside brackets: "[1 -2]" becomes the two elements "[1,-2]", but "[1 -
// 2]" stays one subtraction. Only an "=" outside parentheses separates targets from the
// expression, so f(a = 1) keeps its own.
TEST(StatementSplitter, RecordsAndNormalisedTexts) {
    expect_records({
        {"x = 1; y = 2", {"0|1|1|x|1", "1|1|1|y|2"}},
        {"[a, b] = size(m)", {"1|1|2|[a,b]|size(m)"}},
        {"[a b] = f(x)", {"1|1|2|[a,b]|f(x)"}},
        {"[a , b] = f(x)", {"1|1|2|[a,b]|f(x)"}},
        {"a == b", {"1|1|0||a==b"}},
        {"a <= b", {"1|1|0||a<=b"}},
        {"a ~= b", {"1|1|0||a~=b"}},
        {"x(2, 3) = f(a = 1)", {"1|1|1|x(2,3)|f(a=1)"}},
        {"[1 -2]", {"1|1|0||[1,-2]"}},
        {"[1 - 2]", {"1|1|0||[1-2]"}},
        {"[a' b']", {"1|1|0||[a',b']"}},
        {"[1 2 ]", {"1|1|0||[1,2]"}},
        {"[1, 2,]", {"1|1|0||[1,2]"}},
        {"[1 ;2]", {"1|1|0||[1;2]"}},
        {"['a' 'b']", {"1|1|0||['a','b']"}},
        {"x = [1 2,\n3 4]", {"1|1|1|x|[1,2;3,4]"}},
        {"x = [1 2\n\n3 4\n];", {"0|1|1|x|[1,2;3,4]"}},
        {"f(1,\n2)", {"1|1|0||f(1,2)"}},
        {"y = a' % note", {"1|1|1|y|a'"}},
        {"x = 'it''s' // note", {"1|1|1|x|'it''s'"}},
        {"s = 'a % b'; t = 'c\\'d'", {"0|1|1|s|'a % b'", "1|1|1|t|'c\\'d'"}},
        {"x = a.' + b'", {"1|1|1|x|a.'+b'"}},
        {"global a b c", {"22|1|3|a,b,c|"}},
        {"global a, b", {"22|1|1|a|", "1|1|0||b"}},
        {"else x = 1", {"5|1|0||", "1|1|1|x|1"}},
        {"if x, y = 1, end", {"3|1|0||x", "1|1|1|y|1", "6|1|0||"}},
        {"for i = 1:10\nend", {"10|1|1|i|1:10", "6|2|0||"}},
        {"while k < 3; k = k + 1; end", {"11|1|0||k<3", "0|1|1|k|k+1", "6|1|0||"}},
        {"try\n x\ncatch err\nend", {"20|1|0||", "1|2|0||x", "21|3|1|err|", "6|4|0||"}},
        {"try, catch, x, end", {"20|1|0||", "21|1|0||", "1|1|0||x", "6|1|0||"}},
        {"switch k\ncase {1, 2}\notherwise\nend",
         {"7|1|0||k", "8|2|0||{1,2}", "9|3|0||", "6|4|0||"}},
        {"repeat\nuntil done", {"12|1|0||", "13|2|0||done"}},
        {"x = @/base64 SGVs\n bG8=", {"1|1|1|x|@/base64SGVsbG8="}},
        {"public x; private y", {"0|1|0||x", "1|1|0||y"}},
        {"use lib1, lib2\nz", {"1|2|0||z"}},
    });
}

// Assignment targets, loop variables, global names and the catch variable enter the local table,
// in order of first appearance.
TEST(StatementSplitter, TargetsBecomeLocals) {
    SplitterEngine engine;
    // Of "s.f(2)" only the leading name s is entered, "~" takes no entry, and the x that is merely
    // read as an argument is absent from the result.
    auto r = engine.split("[a, ~, s.f(2)] = f(x); for i = 1:2, end; global g h; catch e");
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.names, (std::vector<std::string>{"a", "s", "i", "g", "h", "e"}));
    // A name seen again reuses its local.
    r = engine.split("x = 1; x(2) = 3; [y, x] = f()");
    ASSERT_EQ(r.error, 0);
    // The names of the previous split are gone, so each split here starts with an empty table. The
    // three uses of x share one entry, and y follows because it is first seen later.
    EXPECT_EQ(r.names, (std::vector<std::string>{"x", "y"}));
}

// A word followed by a blank and more text becomes a call with quoted arguments, unless the rest
// reads as an expression. "disp -1" is a command because the minus touches the 1, while "x - 1"
// has blanks on both sides and stays a subtraction. A following "=" or "(" also keeps the ordinary
// meaning. A quoted argument stays one argument, and a quote inside a bare word is escaped.
TEST(StatementSplitter, CommandSyntax) {
    expect_records({
        {"format long g", {"1|1|0||format('long','g')"}},
        {"hold on;", {"0|1|0||hold('on')"}},
        {"disp -1", {"1|1|0||disp('-1')"}},
        {"cd ../x", {"1|1|0||cd('../x')"}},
        {"disp 'a b'", {"1|1|0||disp('a b')"}},
        {"a b", {"1|1|0||a('b')"}},
        {"disp it's", {"1|1|0||disp('it\\'s')"}},
        {"load f % a comment\nx", {"1|1|0||load('f')", "1|2|0||x"}},
        {"x - 1", {"1|1|0||x-1"}},
        {"a = 3", {"1|1|1|a|3"}},
        {"a=3", {"1|1|1|a|3"}},
        {"f (1)", {"1|1|0||f(1)"}},
        {"x .* y", {"1|1|0||x.*y"}},
        {"hold % on", {"1|1|0||hold"}},
        {"clear ", {"1|1|0||clear"}},
    });
}

// Calls the builder directly with a 16-byte output, to pin how early it gives up. The result is
// read through the returned length n, not through a terminator.
TEST(StatementSplitter, CommandCallKeepsItsReserve) {
    SplitterEngine engine;
    char out[16];
    int32_t n = 0;
    int32_t pos = 0;
    const char fits[] = "cd abcdefg";  // cd('abcdefg') is 13 bytes, 5 + 8 kept free before "')"
    EXPECT_EQ(build_command_call(engine.ctx, fits, 10, &pos, out, 16, &n, nullptr), 0);
    EXPECT_EQ(std::string(out, n), "cd('abcdefg')");
    // The position is both input and output, so it must go back to 0 before another text is
    // scanned.
    pos = 0;
    // The finished call cd('abcdefghi') would take 15 bytes and so fit in 16. It is refused all
    // the same because the reserve is checked while the argument is being copied, which makes the
    // usable size smaller than the buffer.
    const char too_long[] = "cd abcdefghi";
    EXPECT_EQ(build_command_call(engine.ctx, too_long, 12, &pos, out, 16, &n, nullptr),
              err::compOutOfMemory);
}

// A code of 0 marks a text that must split without error; for those the line is not checked. Empty
// options mean an ordinary split without a required header.
struct ErrorCase {
    const char* text;  // the failing statement, placed on line 3
    int code;
    SplitOptions options;
};

TEST(StatementSplitter, ErrorsLeaveTheStatementLine) {
    // Built before the table: its entries keep pointers into these texts.
    const std::string nested = std::string(31, '(') + "x";
    // Names may have up to 32 characters, so 33 is the shortest length that fails.
    const std::string long_name = std::string(33, 'n') + " = 1";
    // Pairs of near-identical texts mark the boundaries. "[1 +\n 2]" is accepted, but a blank
    // between the operator and the line break makes it a syntax error. With mismatched brackets
    // the error names the closer that was found: "(1]" reports the right bracket, not the missing
    // parenthesis. The header cases need header_mode(), since without it "function f" already
    // fails as an unexpected header.
    const std::vector<ErrorCase> cases = {
        {"x = a b", err::syntaxErr, {}},
        {"(a b)", err::syntaxErr, {}},
        {"f(a\n b)", err::syntaxErr, {}},
        {"[1 +\n 2]", 0, {}},
        {"[1 + \n 2]", err::syntaxErr, {}},
        {"if\nx", err::missingExpr, {}},
        {"while;", err::missingExpr, {}},
        {"end x", err::unexpectedExpr, {}},
        {"break 2", err::unexpectedExpr, {}},
        {"for i", err::badForAssignment, {}},
        {"for [i, j] = x", err::badForAssignment, {}},
        {"parfor i", err::badParforAssignment, {}},
        {")", err::unexpectedRightPar, {}},
        {"]", err::unexpectedRightBracket, {}},
        {"}", err::unexpectedRightBrace, {}},
        {"(1]", err::unexpectedRightBracket, {}},
        {"[1)", err::unexpectedRightPar, {}},
        {"{1]", err::unexpectedRightBracket, {}},
        {"((((((((((((((((((((((((((((((x))))))))))))))))))))))))))))))", 0, {}},
        {nested.c_str(), err::tooManyNestedPar, {}},
        {"include x", err::includeNotPermitted, {}},
        {"global a 1b", err::unrecognizedToken, {}},
        {long_name.c_str(), err::nameTooLong, {}},
        {"persistent p", err::unexpectedPersistent, {}},
        {"endfunction", err::unexpectedEndFunction, {}},
        {"x = 1; define k = 1", err::unexpectedConstDef, {}},
        {"function f", err::unexpectedFunHeader, {}},
        {"function", err::missingFunName, header_mode()},
        {"function 3", err::badFunHeader, header_mode()},
        {"function [a b = f", err::badFunHeader, header_mode()},
        {"function [a] f", err::badFunHeader, header_mode()},
        {"function y = 2", err::badFunHeader, header_mode()},
        {"function f x", err::badFunHeader, header_mode()},
        {"function f(a b)", err::badFunHeader, header_mode()},
        {"function f(a,)", err::badFunHeader, header_mode()},
        {"function f(a\n)", err::badFunHeader, header_mode()},
        {"function f(b=)", err::badFunHeader, header_mode()},
        {"define 3", err::badDefinition, header_mode()},
        {"define k\n= 1", err::badDefinition, header_mode()},
        {"x = 1", err::expectedFunHeader, header_mode()},
        {"function f\npersistent p", err::notSupported, header_mode()},
    };
    for (const ErrorCase& c : cases) {
        // A fresh engine for each case keeps the error state of one failure away from the next.
        SplitterEngine engine;
        const std::string text = std::string("\n% two lines down\n") + c.text;
        const auto r = engine.split(text, c.options);
        EXPECT_EQ(r.error, c.code) << c.text;
        if (c.code != 0) {
            // The persistent case fails on the statement after its header.
            const int line = std::strncmp(c.text, "function f\n", 11) == 0 ? 4 : 3;
            EXPECT_EQ(r.error_line, line) << c.text;
        }
    }
}

// The message is read from the engine after the failed split, so it must be checked before the
// next split replaces it. For "1b" the token quoted is just "1", where scanning stopped, whereas a
// name that is too long is quoted in full.
TEST(StatementSplitter, RaisedErrorsNameTheirText) {
    SplitterEngine engine;
    EXPECT_EQ(engine.split("global a 1b").error, err::unrecognizedToken);
    EXPECT_EQ(engine.message(), "Unrecognized token '1'");
    EXPECT_EQ(engine.split("_pragma 7").error, err::unrecognizedToken);
    EXPECT_EQ(engine.message(), "Unrecognized token '7'");
    const std::string name(33, 'n');
    EXPECT_EQ(engine.split(name + " = 1").error, err::nameTooLong);
    EXPECT_EQ(engine.message(), "Name too long '" + name + "'");
}

// After its own header, a text in header mode must not hold a second function or a define. The
// rest of the test covers the ways a split can end early, or step over definitions, without an
// error.
TEST(StatementSplitter, HeadersEndOrStopTheText) {
    SplitterEngine engine;
    SplitOptions o = header_mode();
    EXPECT_EQ(engine.split("function f\nx\nfunction g\ny", o).error, err::unexpectedFunHeader);
    EXPECT_EQ(engine.split("function f\nx\ndefine k = 1", o).error, err::unexpectedConstDef);
    // With this flag the second header ends the split successfully, so y, which belongs to g,
    // leaves no record.
    o.stop_at_function = true;
    auto r = engine.split("function f\nx\nfunction g\ny", o);
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.records, Records{"1|2|0||x"});
    // An endfunction also ends the text, even without stop_at_function. Fresh options are passed
    // because o still has that flag set.
    r = engine.split("function f\nx\nendfunction\ny", header_mode());
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.records, Records{"1|2|0||x"});

    // Definitions in workspace text are skipped with skip_definitions.
    SplitOptions skip;
    skip.skip_definitions = true;
    r = engine.split("a\nfunction f(x)\n y = x\n endfunction b\ndefine k = 2 + 3\nc", skip);
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.records, (Records{"1|1|0||a", "1|4|0||b", "1|6|0||c"}));
}

// A define yields one expression record and an image of just the five header words. Its kind is 1
// although the text ends with a semicolon.
TEST(StatementSplitter, DefineHeader) {
    SplitterEngine engine;
    SplitOptions o = header_mode();
    o.first_line = 20;
    const auto r = engine.split("% constant\ndefine k = 2 * pi;", o);
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.records, Records{"1|21|0||2*pi"});
    EXPECT_EQ(r.image, (std::vector<CodeWord>{0x08, 0, 0, 0, 21}));
}

TEST(StatementSplitter, LineCounting) {
    expect_records({
        {"a\rb\nc\r\nd\n\re", {"1|1|0||a", "1|2|0||b", "1|3|0||c", "1|4|0||d", "1|6|0||e"}},
        {"a = 1 + ...\n\n\n2; b = 3", {"0|1|1|a|1+2", "1|4|1|b|3"}},
        {"a = 1 ... comment\r\n  + 2\nb", {"1|1|1|a|1+2", "1|3|0||b"}},
        {"x = 1 /* a\nb\n*/\ny = 2", {"1|1|1|x|1", "1|4|1|y|2"}},
        {"a\nb\n_pragma line 100\nc\nd", {"1|1|0||a", "1|2|0||b", "1|101|0||c", "1|102|0||d"}},
        {"_pragma\nx", {"1|2|0||x"}},
        {"_pragma other, x", {"1|1|0||x"}},
        {"a % c\nb // d\nc", {"1|1|0||a", "1|2|0||b", "1|3|0||c"}},
        {"x = a / b . c; y = 1./z", {"0|1|1|x|a/b.c", "1|1|1|y|1./z"}},
        {"s = 'two\nlines'\nt", {"1|1|1|s|'two\nlines'", "1|3|0||t"}},
    });
}

TEST(StatementSplitter, FunctionHeaders) {
    SplitterEngine engine;
    auto r = engine.split("function [y, varargout] = f(x, varargin)\n", header_mode());
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.names, (std::vector<std::string>{"y", "varargout", "x", "varargin"}));
    // The image is five header words, one index word for each input, then a name entry for each
    // local. Outputs get no index words: they are entered in the table first, so here y and
    // varargout are locals 0 and 1, and the inputs x and varargin are 2 and 3.
    ASSERT_EQ(r.image.size(), 5u + 2u + 4u * kImageNameWords);
    // The header words are flags, number of locals, number of inputs, number of outputs and line.
    // The flags are 0x05 when both varargin and varargout are present, and 0 for ordinary argument
    // lists.
    EXPECT_EQ(r.image[0], 0x05);
    EXPECT_EQ(r.image[1], 4);
    EXPECT_EQ(r.image[2], 2);
    EXPECT_EQ(r.image[3], 2);
    EXPECT_EQ(r.image[4], 1);
    EXPECT_EQ(r.image[5], 2);
    EXPECT_EQ(r.image[6], 3);
    EXPECT_TRUE(r.records.empty());

    // A default value becomes three records ahead of the body: an if on ~isdefined(b), the silent
    // assignment, and an end. They carry the header's line, and b still counts as an ordinary
    // input.
    r = engine.split("function f(a, b=2)\n  disp(b)", header_mode());
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.image[2], 2);
    EXPECT_EQ(r.records,
              (Records{"3|1|0||~isdefined(b)", "0|1|1|b|2", "6|1|0||", "1|2|0||disp(b)"}));

    // Commas and blanks inside brackets or parentheses belong to the default, so "[1 2]" and "g(1,
    // 2)" do not end their arguments early.
    r = engine.split("function f(a = [1 2], b = g(1, 2))", header_mode());
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.records, (Records{"3|1|0||~isdefined(a)", "0|1|1|a|[1,2]", "6|1|0||",
                                  "3|1|0||~isdefined(b)", "0|1|1|b|g(1,2)", "6|1|0||"}));

    // A header and the start of the image it must give. Name entries at the end of the image are
    // left out here and checked through names instead.
    struct Shape {
        const char* header;
        std::vector<CodeWord> image_start;  // header words and input words
        std::vector<std::string> names;
    };
    // In "function x = f(x)" input and output share local 0, so there is one local but one input
    // and one output. An ignored "~" input counts as an input and gets index -1, yet it adds no
    // local: "f(~, x)" has two inputs, one local and the index words -1, 0.
    const Shape shapes[] = {
        {"function x = f(x)", {0, 1, 1, 1, 1, 0}, {"x"}},
        {"function f", {0, 0, 0, 0, 1}, {}},
        {"function f()", {0, 0, 0, 0, 1}, {}},
        {"function y = C::m(x)", {0, 2, 1, 1, 1, 1}, {"y", "x"}},
        {"function C::m(x)", {0, 1, 1, 0, 1, 0}, {"x"}},
        {"function f(~, x)", {0, 1, 2, 0, 1, -1, 0}, {"x"}},
        {"function varargout = f(varargin)", {0x05, 2, 1, 1, 1, 1}, {"varargout", "varargin"}},
        {"function (a, b) = f", {0, 2, 0, 2, 1}, {"a", "b"}},
        {"function [a b] = f % note", {0, 2, 0, 2, 1}, {"a", "b"}},
    };
    for (const Shape& s : shapes) {
        r = engine.split(s.header, header_mode());
        ASSERT_EQ(r.error, 0) << s.header;
        // Building the vector below from a shorter image would read past its end, so this check
        // has to abort the test.
        ASSERT_GE(r.image.size(), s.image_start.size()) << s.header;
        EXPECT_EQ(std::vector<CodeWord>(r.image.begin(), r.image.begin() + s.image_start.size()),
                  s.image_start)
            << s.header;
        EXPECT_EQ(r.names, s.names) << s.header;
    }

    // Repeating a name is an error only within one list, as the shared x above shows. varargin
    // must be the last input and varargout the last output, and neither may appear in the other's
    // list.
    const struct {
        const char* header;
        int code;
    } failures[] = {
        {"function r = g(x, x)", err::reusedVarName},
        {"function [a, a] = g()", err::reusedVarName},
        {"function [varargin] = f()", err::misplacedVarargin},
        {"function varargin = f()", err::misplacedVarargin},
        {"function f(varargin, x)", err::misplacedVarargin},
        {"function [varargout, y] = f()", err::misplacedVarargout},
        {"function f(varargout)", err::misplacedVarargout},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(engine.split(f.header, header_mode()).error, f.code) << f.header;
    }
    const ErrorMessageEntry* e = find_error_entry(engine.ctx, err::misplacedVarargout, false);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->message, "\"varargout\" not as the last input argument");
}

// Stores each event as its character followed by its text. The text may be null, and its length is
// passed separately, so it is not treated as a terminated string. The data argument carries the
// address of the test's vector.
void record_event(EngineContext*, int32_t event, int32_t, int32_t, const char* text, int32_t length,
                  intptr_t data) {
    auto* events = reinterpret_cast<std::vector<std::string>*>(data);
    events->push_back(std::string(1, static_cast<char>(event)) +
                      (text ? std::string(text, static_cast<size_t>(length)) : ""));
}

TEST(StatementSplitter, CompileEventsOfTheHeader) {
    SplitterEngine engine;
    std::vector<std::string> events;
    engine.ctx->compile_event = record_event;
    engine.ctx->compile_event_data = reinterpret_cast<intptr_t>(&events);
    ASSERT_EQ(engine.split("function [a, b] = f(x, ~, y)\n_pragma line 9", header_mode()).error, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"{", "oa", "ob", "ix", "i~", "iy", "#line 9"}));
}

// The buffer size limits the number of locals, and inputs and outputs count against the same
// limit. The capacity is given in code words and must be known to hold the header before names are
// considered.
TEST(StatementSplitter, ImageLocalsAreBoundedByTheBuffer) {
    SplitterEngine engine;
    SplitOptions o = header_mode();
    o.code_capacity = 17 * 8;  // 8 - 5 = 3 locals
    EXPECT_EQ(engine.split("function [a, b, c] = f", o).error, 0);
    EXPECT_EQ(engine.split("function [a, b, c, d] = f", o).error, err::varTableOverflow);
    EXPECT_EQ(engine.split("function f(a, b, c, d)", o).error, err::varTableOverflow);
    // Four words cannot hold even the five-word header, so a function without arguments already
    // fails.
    o.code_capacity = 4;
    EXPECT_EQ(engine.split("function f", o).error, err::codeOverflow);
    // Here 96 / 17 rounds down to 5, and 5 - 5 leaves no local at all. That case is reported as
    // codeOverflow rather than varTableOverflow, which is kept for a limit of at least one local.
    o.code_capacity = 12 * 8;  // room for the header, none for a name: a larger buffer helps
    EXPECT_EQ(engine.split("function y = f(x)", o).error, err::codeOverflow);
    // The defaults are restored first, so that the small capacity cannot cause the failure and the
    // line number alone does.
    o = header_mode();
    o.first_line = 32768;
    EXPECT_EQ(engine.split("function f", o).error, err::compOutOfMemory);
}

// Calls the parser directly with room for eight record words, to find the exact size at which a
// record no longer fits.
TEST(StatementSplitter, RecordRoomIsChecked) {
    SplitterEngine engine;
    std::vector<int32_t> records(8);
    int32_t words = 0;
    int32_t code_length = 0;
    int32_t count = 0;
    char names[32 * 4] = {};
    // Five header words and three text words: "x", padded to 4 bytes, and 8 more bytes.
    const char text[] = "x = 123456789";
    // Nine bytes of expression round up to three words, so the record needs 5 + 1 + 3 = 9 words,
    // one more than there is. The text length leaves out the terminator.
    EXPECT_EQ(parse_statements(engine.ctx, records.data(), 8, &words, text, sizeof text - 1, false,
                               nullptr, 0, &code_length, names, &count, 4, false, false, 1),
              err::exprTooLarge);
    // Eight bytes take exactly two words, so 5 + 1 + 2 = 8 fills the buffer completely and must
    // still succeed.
    const char fits[] = "x = 12345678";
    EXPECT_EQ(parse_statements(engine.ctx, records.data(), 8, &words, fits, sizeof fits - 1, false,
                               nullptr, 0, &code_length, names, &count, 4, false, false, 1),
              0);
    EXPECT_EQ(words, 8);
}

// ---------------------------------------------------------------------------------------------
// Lexical helpers.

TEST(FindOrAddLocal, TableRules) {
    SplitterEngine engine;
    EngineContext* ctx = engine.ctx;
    char names[32 * kImageNameBytes] = {};
    int32_t count = 0;
    int32_t index = 0;
    int32_t vararg = -5;
    int32_t pos = 0;
    // When "~" is allowed it consumes one character, returns index -1 and leaves the table
    // unchanged. The same character is a bad name when the flag is off.
    EXPECT_EQ(
        find_or_add_local("~x", 2, &pos, names, &count, 32, false, true, &index, &vararg, ctx), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(count, 0);
    pos = 0;
    EXPECT_EQ(
        find_or_add_local("~", 1, &pos, names, &count, 32, false, false, &index, nullptr, ctx),
        err::badVarName);

    // Fills the table to its limit of 32. The index returned is the position of insertion, which
    // the image relies on for its input words.
    for (int i = 0; i < 32; ++i) {
        char name[8];
        const int n = std::snprintf(name, sizeof name, "v%d", i);
        pos = 0;
        ASSERT_EQ(
            find_or_add_local(name, n, &pos, names, &count, 32, false, false, &index, &vararg, ctx),
            0);
        EXPECT_EQ(index, i);
    }
    pos = 0;
    EXPECT_EQ(
        find_or_add_local("v32", 3, &pos, names, &count, 32, false, false, &index, nullptr, ctx),
        err::varTableOverflow);
    pos = 0;
    // A full table refuses only new names; one already present is still found. Scanning stops at
    // the "(", so the position ends at 2.
    EXPECT_EQ(
        find_or_add_local("v7(1)", 5, &pos, names, &count, 32, false, false, &index, nullptr, ctx),
        0);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(pos, 2);
    pos = 0;
    // With the first flag set, a name that already exists is an error instead of a match. This is
    // how a repeated argument in a header can be told from a repeated assignment target.
    EXPECT_EQ(
        find_or_add_local("v7", 2, &pos, names, &count, 32, true, false, &index, nullptr, ctx),
        err::reusedVarName);

    // A 32-character name fills its entry without a terminator and is still found.
    char wide[2 * kImageNameBytes] = {};
    int32_t wide_count = 0;
    const std::string n32(32, 'w');
    // The first round adds the name and the second must find it, so both return index 0.
    for (int round = 0; round < 2; ++round) {
        pos = 0;
        ASSERT_EQ(find_or_add_local(n32.data(), 32, &pos, wide, &wide_count, 2, false, false,
                                    &index, nullptr, ctx),
                  0);
        EXPECT_EQ(index, 0);
    }
    pos = 0;
    // "www" is a prefix of the stored name but must not match it; it becomes a new entry with
    // index 1.
    EXPECT_EQ(
        find_or_add_local("www", 3, &pos, wide, &wide_count, 2, false, false, &index, nullptr, ctx),
        0);
    EXPECT_EQ(index, 1);

    pos = 0;
    // With a limit of 0 an unknown name is reported as varNotFound, with the name in the message,
    // rather than as varTableOverflow.
    EXPECT_EQ(find_or_add_local("varargout", 9, &pos, wide, &wide_count, 0, false, false, &index,
                                &vararg, ctx),
              err::varNotFound);
    EXPECT_EQ(engine.message(), "Variable not found 'varargout'");
    pos = 0;
    EXPECT_EQ(find_or_add_local("q", 1, &pos, names, &count, 0, false, false, &index, nullptr, ctx),
              err::varNotFound);
    EXPECT_EQ(engine.message(), "Variable not found 'q'");
}

TEST(FindOrAddLocal, ReportsVarargNames) {
    SplitterEngine engine;
    char names[4 * kImageNameBytes] = {};
    int32_t count = 0;
    const struct {
        const char* name;
        int32_t vararg;
    } cases[] = {{"varargin", 1}, {"varargout", 3}, {"varargins", 0}, {"x", 0}};
    for (const auto& c : cases) {
        int32_t pos = 0;
        int32_t index = 0;
        // Starting from -1 shows that 0 is really written for ordinary names. The whole name has
        // to match, so "varargins" is ordinary.
        int32_t vararg = -1;
        ASSERT_EQ(find_or_add_local(c.name, static_cast<int32_t>(std::strlen(c.name)), &pos, names,
                                    &count, 4, false, false, &index, &vararg, engine.ctx),
                  0);
        EXPECT_EQ(vararg, c.vararg) << c.name;
    }
}

// Result 0 means nothing was skipped, 1 that only blanks, continuations or block comments were,
// and 2 that a statement end was passed: a line comment with its line break, a separator, or the
// end of the text. The two flags decide whether comments and separators are skipped at all; with
// comments off, " % c" stops at the "%" with result 1.
TEST(SkipBlanksComments, ResultsAndLines) {
    SplitterEngine engine;
    const struct {
        const char* text;
        bool comments;
        bool separators;
        int result;
        int32_t pos;
        int32_t lines;
    } cases[] = {
        {"x", true, true, 0, 0, 0},
        {"  \tx", true, true, 1, 3, 0},
        {" ... anything\n\n  \n x", true, false, 1, 19, 3},
        {" /* a\r\nb */x", true, false, 1, 11, 1},
        {" % c\n x", true, false, 2, 6, 1},
        {" // c\r\n\rx", true, false, 2, 8, 2},
        {" % c\n x", false, false, 1, 1, 0},
        {" , ;x", true, true, 2, 4, 0},
        {" , x", true, false, 1, 1, 0},
        {"   ", true, true, 2, 3, 0},
        {"/ x", true, true, 0, 0, 0},
        {". x", true, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int32_t pos = 0;
        int32_t line = 0;
        EXPECT_EQ(
            skip_blanks_comments(engine.ctx, c.text, static_cast<int32_t>(std::strlen(c.text)),
                                 &pos, c.comments, c.separators, &line),
            c.result)
            << c.text;
        EXPECT_EQ(pos, c.pos) << c.text;
        EXPECT_EQ(line, c.lines) << c.text;
    }
    // A "%" that opens a verbatim block is no comment.
    std::memcpy(engine.ctx->verbatim_open, "%<", 3);
    std::memcpy(engine.ctx->verbatim_close, ">%", 3);
    int32_t pos = 0;
    EXPECT_EQ(skip_blanks_comments(engine.ctx, " %<x>%", 6, &pos, true, false, nullptr), 1);
    EXPECT_EQ(pos, 1);
}

// A match moves the position past the word. A failed one must leave it alone, which the last call
// confirms: it starts where three failures left the position and still ends at 3. Case counts, and
// a following letter rules a match out.
TEST(MatchKeyword, WholeWordsOnly) {
    int32_t pos = 2;
    EXPECT_TRUE(match_keyword("  end;", 6, &pos, "end"));
    EXPECT_EQ(pos, 5);
    pos = 0;
    EXPECT_FALSE(match_keyword("endfunction", 11, &pos, "end"));
    EXPECT_FALSE(match_keyword("End", 3, &pos, "end"));
    EXPECT_FALSE(match_keyword("en", 2, &pos, "end"));
    EXPECT_TRUE(match_keyword("end", 3, &pos, "end"));
    EXPECT_EQ(pos, 3);
}

TEST(ExtractStatementText, VerbatimBlocks) {
    SplitterEngine engine;
    EngineContext* ctx = engine.ctx;
    std::memcpy(ctx->verbatim_open, "<<", 3);
    std::memcpy(ctx->verbatim_close, ">>", 3);
    auto r = engine.split("x = <<a b\n c>>\ny");
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.records, (Records{"1|1|1|x|<<a b\n c>>", "1|3|0||y"}));

    // With the flag, text after the block must name a "?" row, and a block after other text
    // starts a statement of its own.
    ExtensionEntry rows[2] = {};
    rows[0].handler = nullptr;
    // The name field holds two strings in a row, "?" and ".run", separated by a zero byte. The
    // copy therefore needs an explicit length of 7, since a string copy would stop after the "?".
    std::memcpy(rows[0].name, "?\0.run", 7);
    ASSERT_EQ(install_extension_table(ctx, rows, false), 0);
    ctx->verbatim_flag = 1;
    // ".run" matches the installed row and stays attached to its block, while x does not and
    // becomes a separate record on the same line, even without a separator between them.
    r = engine.split("<<text>>.run(1)\n<<t>>x");
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.records, (Records{"1|1|0||<<text>>.run(1)", "1|2|0||<<t>>", "1|2|0||x"}));
    r = engine.split("y<<t>>");
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.records, (Records{"1|1|0||y", "1|1|0||<<t>>"}));
}

// The output may be filled to its last byte, as no room is needed for a terminator: eight
// characters fit in eight bytes and nine do not. The result must therefore be read by its length.
TEST(ExtractStatementText, OutputCapacity) {
    SplitterEngine engine;
    char out[8];
    int32_t pos = 0;
    int32_t second = 0;
    EXPECT_EQ(extract_statement_text(engine.ctx, "abcdefgh", 8, &pos, out, 8, &second, nullptr,
                                     nullptr, nullptr),
              0);
    EXPECT_EQ(second, 8);
    pos = 0;
    EXPECT_EQ(extract_statement_text(engine.ctx, "abcdefghi", 9, &pos, out, 8, &second, nullptr,
                                     nullptr, nullptr),
              err::exprTooLarge);
    // The split pads the targets to 4 bytes: "ab" + 2 + "cdef" needs 8.
    int32_t first = 0;
    int32_t aux = 0;
    pos = 0;
    EXPECT_EQ(extract_statement_text(engine.ctx, "ab=cdef", 7, &pos, out, 8, &second, &aux, &first,
                                     nullptr),
              0);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 4);
    EXPECT_EQ(aux, 1);
    // The expression starts at offset 4, after the padding, not at offset 2 where the target text
    // ends.
    EXPECT_EQ(std::string(out + 4, 4), "cdef");
}

}  // namespace
}  // namespace mervato
