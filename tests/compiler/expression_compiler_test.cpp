// The expression compiler's operators, brackets, chains, index keywords, special forms, syntax
// errors, buffer room and compile events, compared as disassembled instructions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/support/expression_fixture.h"

namespace mervato::testing {
namespace {

using Lines = std::vector<std::string>;

// Lines without the nop words that align double literals (their number depends on where the
// buffer lies).
Lines strip_nops(Lines lines) {
    // Only a line that is exactly "nop" goes, and the others keep their order.
    std::erase(lines, std::string("nop"));
    return lines;
}

// One row of a table test: the source text and the full instruction listing expected for it. The
// number after a load_local or chain start is the slot of the variable in the fixture below.
struct Case {
    const char* text;
    Lines lines;
};

// GoogleTest builds a new fixture object for each test, so names interned, rows added and context
// flags set in one test do not reach the next.
class ExpressionCompilerTest : public ::testing::Test {
  protected:
    // The order of this list fixes the slots in the expected lines: a is 0, b 1, c 2, x 3, s 4 and
    // k 5. Add new names at the end, or the numbers in the tables shift.
    ExpressionCompilerTest() { engine.locals({"a", "b", "c", "x", "s", "k"}); }
    ExpressionEngine engine;
};

TEST_F(ExpressionCompilerTest, PrecedenceAndAssociativity) {
    // The listings are in postfix order, so grouping shows in where an operator stands. Powers
    // group to the left: 2^3^2 is (2^3)^2 = 64, not 2^9 = 512. A leading minus binds more loosely
    // than a power, so -2^2 negates 4, yet it may stand in an exponent as in 2^-1. The "~" binds
    // more loosely than "==". A range takes up to three operands, so a:b:c:x closes a:b:c as
    // "colon 3" and uses that result as the start of a second range.
    const Case cases[] = {
        {"a+b*c", {"load_local 0", "load_local 1", "load_local 2", "mtimes", "plus"}},
        {"a-b-c", {"load_local 0", "load_local 1", "minus", "load_local 2", "minus"}},
        {"2^3^2", {"int16_real 2", "int16_real 3", "mpower", "int16_real 2", "mpower"}},
        {"-2^2", {"int16_real 2", "int16_real 2", "mpower", "uminus"}},
        {"2^-1", {"int16_real 2", "constant_one", "uminus", "mpower"}},
        {"-a-b", {"load_local 0", "uminus", "load_local 1", "minus"}},
        {"~a==b", {"load_local 0", "load_local 1", "eq", "not"}},
        {"a|b&c", {"load_local 0", "load_local 1", "load_local 2", "and", "or"}},
        {"a===b", {"load_local 0", "load_local 1", "same"}},
        {"a~==b", {"load_local 0", "load_local 1", "unsame"}},
        {"a~=b", {"load_local 0", "load_local 1", "ne"}},
        {"a<=b", {"load_local 0", "load_local 1", "le"}},
        {"a.\\b", {"load_local 0", "load_local 1", "ldivide"}},
        {"+a", {"load_local 0", "uplus"}},
        {"a'", {"load_local 0", "ctranspose"}},
        {"a.'", {"load_local 0", "transpose"}},
        {"a'*b", {"load_local 0", "ctranspose", "load_local 1", "mtimes"}},
        {"(a+b)*c", {"load_local 0", "load_local 1", "plus", "load_local 2", "mtimes"}},
        {"1:3", {"constant_one", "int16_real 3", "colon 2"}},
        {"1:2:9", {"constant_one", "int16_real 2", "int16_real 9", "colon 3"}},
        {"a:b:c:x",
         {"load_local 0", "load_local 1", "load_local 2", "colon 3", "load_local 3", "colon 2"}},
        {"a+1:b", {"load_local 0", "constant_one", "plus", "load_local 1", "colon 2"}},
    };
    for (const Case& c : cases) {
        // The source text goes into the failure message because a table has many rows and a failed
        // EXPECT does not stop the loop.
        EXPECT_EQ(engine.lines(c.text), c.lines) << c.text;
    }
}

TEST_F(ExpressionCompilerTest, MatrixAndCellLiterals) {
    // Rows are joined as they are finished: in [1;2;3] the first two rows meet in a "vertcat 2"
    // before 3 is loaded, and the result is joined with the third, so no more than two rows wait
    // on the stack. A row of one element still gets its own "horzcat 1" or "make_list 1". An empty
    // matrix inside another one counts as an element.
    const Case cases[] = {
        {"[1,2;3,4]",
         {"constant_one", "int16_real 2", "horzcat 2", "int16_real 3", "int16_real 4", "horzcat 2",
          "vertcat 2"}},
        {"[1;2;3]",
         {"constant_one", "horzcat 1", "int16_real 2", "horzcat 1", "vertcat 2", "int16_real 3",
          "horzcat 1", "vertcat 2"}},
        {"[]", {"empty_matrix"}},
        {"{}", {"make_list 0"}},
        {"{1,2}", {"constant_one", "int16_real 2", "make_list 2"}},
        {"{1;a}", {"constant_one", "make_list 1", "load_local 0", "make_list 1", "vertcat 2"}},
        {"[[],a]", {"empty_matrix", "load_local 0", "horzcat 2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine.lines(c.text), c.lines) << c.text;
    }
    // A cell row takes named arguments.
    const Lines named = engine.lines("{k=1,2}");
    // The name k is also local slot 5, but in front of "=" it becomes a key and its value is not
    // loaded. The key takes a place of its own in the count: key, 1 and 2 make "make_list 3".
    EXPECT_EQ(named, (Lines{"named_key " + std::to_string(engine.id("k")), "constant_one",
                            "int16_real 2", "make_list 3"}));
}

TEST_F(ExpressionCompilerTest, ShortCircuitAndConditional) {
    // Jump distances count code words from the end of the jump instruction, with one word for the
    // opcode and one for each operand. In "c?1:2", "jump_if_false 3" passes constant_one (1) and
    // the jump (2), and "jump 2" passes "int16_real 2". In "a||b&&c", "or_else 6" passes three
    // instructions of two words each. The part after ":" runs on to the end, so in "c?1:2:3" the
    // range 2:3 is the alternative and the jump passes 2+2+2 words.
    const Case cases[] = {
        {"a&&b", {"load_local 0", "and_then 2", "load_local 1"}},
        {"a||b", {"load_local 0", "or_else 2", "load_local 1"}},
        // Each jump lands after its own right operand.
        {"a||b||c", {"load_local 0", "or_else 2", "load_local 1", "or_else 2", "load_local 2"}},
        {"a||b&&c", {"load_local 0", "or_else 6", "load_local 1", "and_then 2", "load_local 2"}},
        {"c?1:2", {"load_local 2", "jump_if_false 3", "constant_one", "jump 2", "int16_real 2"}},
        {"c?a+b:x",
         {"load_local 2", "jump_if_false 7", "load_local 0", "load_local 1", "plus", "jump 2",
          "load_local 3"}},
        {"a||b?1:2",
         {"load_local 0", "or_else 2", "load_local 1", "jump_if_false 3", "constant_one", "jump 2",
          "int16_real 2"}},
        {"c?1:2:3",
         {"load_local 2", "jump_if_false 3", "constant_one", "jump 6", "int16_real 2",
          "int16_real 3", "colon 2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine.lines(c.text), c.lines) << c.text;
    }
    // A conditional without its ":" part is reported as a wrong argument count, and the message
    // has an empty function name.
    EXPECT_EQ(engine.compile("c?1").error, err::incorrectNargin);
    EXPECT_EQ(engine.message(), "Wrong number of input arguments for function ''");
}

TEST_F(ExpressionCompilerTest, VariablesAndChains) {
    ExpressionResult r = engine.compile("x");
    EXPECT_EQ(r.lines, (Lines{"load_local 3"}));
    // last_load is 0 when the code is nothing but the load of one variable. An operator, or even a
    // pair of brackets around the name, turns it to -1.
    EXPECT_EQ(r.last_load, 0);
    EXPECT_EQ(engine.compile("x+1").last_load, -1);
    EXPECT_EQ(engine.compile("(x)").last_load, -1);

    // The operands of read_chain_index are the subscript count, a bit mask of the plain ":"
    // subscripts and the number of values wanted. x(2,:) gives count 2 and mask 2, the bit of the
    // second subscript; the ":" itself pushes nothing. The last operand is -1 when the chain is
    // the whole expression and 1 when it is an operand or a subscript. The index keywords carry
    // the values already pushed for this chain, their position from 1 and the subscript total:
    // x(:,end) gives "0 2 2" since ":" pushed no value, x(2:end) gives "1 1 1".
    const Case cases[] = {
        {"x(2,:)",
         {"read_chain_start 3", "int16_real 2", "read_chain_index 2 2 -1", "read_chain_end"}},
        {"x(end)",
         {"read_chain_start 3", "index_end 0 1 1", "read_chain_index 1 0 -1", "read_chain_end"}},
        {"x{1}", {"read_chain_start 3", "constant_one", "index_brace 1 0", "read_chain_end"}},
        {"x()", {"read_chain_start 3", "read_chain_index 0 0 -1", "read_chain_end"}},
        {"x(:)", {"read_chain_start 3", "read_chain_index 1 1 -1", "read_chain_end"}},
        {"1+x(2)",
         {"constant_one", "read_chain_start 3", "int16_real 2", "read_chain_index 1 0 1",
          "read_chain_end", "plus"}},
        {"x(1,end)",
         {"read_chain_start 3", "constant_one", "index_end 1 2 2", "read_chain_index 2 0 -1",
          "read_chain_end"}},
        {"x(:,end)",
         {"read_chain_start 3", "index_end 0 2 2", "read_chain_index 2 1 -1", "read_chain_end"}},
        {"x(2:end)",
         {"read_chain_start 3", "int16_real 2", "index_end 1 1 1", "colon 2",
          "read_chain_index 1 0 -1", "read_chain_end"}},
        {"x{end}", {"read_chain_start 3", "index_end 0 1 1", "index_brace 1 0", "read_chain_end"}},
        {"x(a(end))",
         {"read_chain_start 3", "read_chain_start 0", "index_end 0 1 1", "read_chain_index 1 0 1",
          "read_chain_end", "read_chain_index 1 0 -1", "read_chain_end"}},
        {"x(beginning,matrixcol)",
         {"read_chain_start 3", "index_beginning 0 1 2", "index_matrixcol 1 2 2",
          "read_chain_index 2 0 -1", "read_chain_end"}},
        {"x(matrixrow)",
         {"read_chain_start 3", "index_matrixrow 0 1 1", "read_chain_index 1 0 -1",
          "read_chain_end"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine.lines(c.text), c.lines) << c.text;
    }
    // An explicit nargout replaces the -1 in the last operand of the index.
    EXPECT_EQ(
        engine.lines("x(2)", {.nargout = 2}),
        (Lines{"read_chain_start 3", "int16_real 2", "read_chain_index 1 0 2", "read_chain_end"}));

    // Field names are interned as they are read.
    EXPECT_EQ(engine.compile("s.a").error, 0);
    // The numbers given to names depend on the order of interning, so they are looked up after a
    // compilation has read the names, not written into the expected lines.
    const std::string fa = std::to_string(engine.id("a"));
    ASSERT_EQ(engine.compile("s.bb.cc").error, 0);
    const std::string fb = std::to_string(engine.id("bb"));
    const std::string fc = std::to_string(engine.id("cc"));
    EXPECT_EQ(engine.lines("s.a"),
              (Lines{"read_chain_start 4", "field_by_name " + fa, "read_chain_end"}));
    // An index followed directly by a field becomes one instruction that holds the subscript
    // count, the colon mask and the name. With a computed field, as in x(1).(k), the key is pushed
    // after the subscripts and the instruction carries no name.
    EXPECT_EQ(engine.lines("x(1).a"), (Lines{"read_chain_start 3", "constant_one",
                                             "index_paren_field 1 0 " + fa, "read_chain_end"}));
    EXPECT_EQ(engine.lines("x(1).(k)"), (Lines{"read_chain_start 3", "constant_one", "load_local 5",
                                               "index_paren_field_value 1 0", "read_chain_end"}));
    EXPECT_EQ(engine.lines("s.(k)"),
              (Lines{"read_chain_start 4", "load_local 5", "field_by_value", "read_chain_end"}));

    // In target mode a chain opens with assign_chain_start. A path made of fields only is closed
    // by assign_chain_end, and last_load is 0 for it as well, so 0 does not prove that the target
    // is a bare variable.
    r = engine.compile("s.bb.cc", {.target_mode = true});
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.lines, (Lines{"assign_chain_start 4", "field_by_name " + fb, "field_by_name " + fc,
                              "assign_chain_end"}));
    EXPECT_EQ(r.last_load, 0);
    // An indexed store takes the Reference: it ends the chain and the target; a field after an
    // index moves on.
    EXPECT_EQ(engine.lines("x(2)", {.target_mode = true}),
              (Lines{"assign_chain_start 3", "int16_real 2", "assign_chain_index 1 0"}));
    EXPECT_EQ(engine.lines("s.bb(2,:)", {.target_mode = true}),
              (Lines{"assign_chain_start 4", "field_by_name " + fb, "int16_real 2",
                     "assign_chain_index 2 2"}));
    EXPECT_EQ(engine.lines("x{2}(1)", {.target_mode = true}),
              (Lines{"assign_chain_start 3", "int16_real 2", "index_brace 1 0", "constant_one",
                     "assign_chain_index 1 0"}));
    EXPECT_EQ(engine.lines("x(2).a", {.target_mode = true}),
              (Lines{"assign_chain_start 3", "int16_real 2", "index_paren_field 1 0 " + fa,
                     "assign_chain_end"}));
    // After a "()" index in a target only a field may follow. In the last text each index before a
    // field is accepted, and the error comes from (3), which directly follows (2). A "{}" index is
    // under no such rule, as x{2}(1) above shows.
    for (const char* text : {"x(2)(1)", "x(2){1}", "x(2).a(1).b(2)(3)"})
        EXPECT_EQ(engine.compile(text, {.target_mode = true}).error, err::badAsgnVar) << text;
}

TEST_F(ExpressionCompilerTest, TargetsEndAtTheirSeparator) {
    // The statement code generator compiles "[a, s.bb] = ..." one target at a time.
    const std::string text = "a,s.bb]";
    ExpressionResult r = engine.compile(text, {.target_mode = true});
    // In target mode this code marks the normal end of a target: the instructions are complete and
    // pos gives the separator, here the "," at 1. A caller must tell it apart from a real failure
    // by looking at the character there.
    EXPECT_EQ(r.error, err::unexpectedExprEnd);
    EXPECT_EQ(r.pos, 1);
    // A bare name compiles to a plain load even as a target, without an assignment chain.
    EXPECT_EQ(r.lines, (Lines{"load_local 0"}));
    EXPECT_EQ(r.last_load, 0);
    // The second target starts one past the comma. The returned pos still counts from the
    // beginning of the text, so the "]" is at 6, while last_load counts from the start of the
    // newly written code and is 0 again.
    r = engine.compile(text, {.target_mode = true, .start = 2});
    EXPECT_EQ(r.error, err::unexpectedExprEnd);
    EXPECT_EQ(r.pos, 6);
    EXPECT_EQ(r.lines,
              (Lines{"assign_chain_start 4", "field_by_name " + std::to_string(engine.id("bb")),
                     "assign_chain_end"}));
    EXPECT_EQ(r.last_load, 0);
    // Outside target mode the same comma is an ordinary syntax error.
    EXPECT_EQ(engine.compile("a,b", {.target_mode = false}).error, err::unexpectedComma);
}

TEST_F(ExpressionCompilerTest, IndexKeywordsAndColonsOutsideSubscripts) {
    // The keywords need an enclosing subscript list. Matrixrow is refused as the second of two
    // subscripts and matrixcol as the first, the reverse of their accepted places in
    // VariablesAndChains. A ":" without operands must be a whole subscript: neither an operand,
    // nor a matrix element, nor the last character of the text.
    const std::pair<const char*, int> cases[] = {
        {"end", err::misplacedEnd},
        {"beginning", err::misplacedBeginning},
        {"matrixrow", err::misplacedMatrixrow},
        {"matrixcol", err::misplacedMatrixcol},
        {"x(1,matrixrow)", err::wrongIndex},
        {"x(matrixcol,1)", err::wrongIndex},
        {":", err::unexpectedColon},
        {"x(1+:)", err::unexpectedColon},
        {"x(:+1)", err::unexpectedColon},
        {"x(:", err::unexpectedColon},
        {"[:]", err::unexpectedColon},
        {"x(:,:,:,:,:,:,:,:,:,:,:,:,:,:,:,:,:)", err::indexOutOfRange},
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(engine.compile(text).error, code) << text;
    }
    // Sixteen colons are the most that fit, because each needs its own bit in the one-word mask;
    // the seventeenth in the table above has none left.
    EXPECT_EQ(engine.compile("x(:,:,:,:,:,:,:,:,:,:,:,:,:,:,:,:)").error, 0);
}

TEST_F(ExpressionCompilerTest, IsdefinedAndDiscardedAssertions) {
    // The instruction names the slot and no load comes before it, so the variable is asked about
    // without being read. That is why the argument must be a bare variable: a sum, a field or a
    // second argument has no single slot to name.
    EXPECT_EQ(engine.lines("isdefined(x)"), (Lines{"isdefined 3"}));
    EXPECT_EQ(engine.lines("~isdefined(b)"), (Lines{"isdefined 1", "not"}));
    EXPECT_EQ(engine.compile("isdefined(x+1)").error, err::badIsDefArg);
    EXPECT_EQ(engine.compile("isdefined(s.a)").error, err::badIsDefArg);
    EXPECT_EQ(engine.compile("isdefined(x,1)").error, err::badIsDefArg);

    EXPECT_EQ(engine.lines("assert(x)"), (Lines{"load_local 3", "assert 1"}));
    // The flag is set only after the normal form has been checked. With it on, the argument
    // disappears together with the call, and value_count is 0 so that a caller does not expect a
    // value on the stack.
    engine.ctx->discard_assertions = 1;
    const ExpressionResult r = engine.compile("assert(x)");
    EXPECT_EQ(r.error, 0);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.value_count, 0);
}

TEST_F(ExpressionCompilerTest, SyntaxErrors) {
    // A closing bracket with nothing open is unexpectedExprEnd, while one that does not match the
    // open bracket gets the code of that closer. Commas and semicolons are refused in plain
    // brackets too, as these group one expression and do not make a list. Empty brackets are no
    // operand, and two operands need an operator between them.
    const std::pair<const char*, int> cases[] = {
        {"1+", err::incompleteExpr},          {"", err::incompleteExpr},
        {"(a", err::incompleteExpr},          {"sin(", err::incompleteExpr},
        {"a)", err::unexpectedExprEnd},       {"a]", err::unexpectedExprEnd},
        {"a}", err::unexpectedExprEnd},       {"(a,b)", err::unexpectedComma},
        {"a;b", err::unexpectedSemicolon},    {"(a;b)", err::unexpectedSemicolon},
        {"(a]", err::unexpectedRightBracket}, {"[a)", err::unexpectedRightPar},
        {"(a}", err::unexpectedRightBrace},   {"#", err::unrecognizedToken},
        {"a b", err::unrecognizedToken},      {"a~b", err::unrecognizedToken},
        {"a=1", err::unrecognizedToken},      {"1+()", err::unrecognizedToken},
        {"x.5", err::unrecognizedToken},
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(engine.compile(text).error, code) << text;
    }
    EXPECT_EQ(engine.compile("#").error, err::unrecognizedToken);
    EXPECT_EQ(engine.message(), "Unrecognized token '#'");
}

TEST_F(ExpressionCompilerTest, NestingBeyondTheOperatorStack) {
    // The limits fit seven words for each level. 28 words hold four levels, the expression itself
    // and three brackets, so a fourth bracket fails and three pass. "[1]" needs a second level and
    // fails with 7 words, and with 6 even an expression without brackets finds no room.
    EXPECT_EQ(engine.compile("((((1))))", {.opstack_words = 7 * 4}).error,
              err::tooManyNestedSubexpr);
    EXPECT_EQ(engine.compile("(((1)))", {.opstack_words = 7 * 4}).error, 0);
    EXPECT_EQ(engine.compile("[1]", {.opstack_words = 7}).error, err::tooManyNestedSubexpr);
    EXPECT_EQ(engine.compile("1+2", {.opstack_words = 6}).error, err::tooManyNestedSubexpr);
}

TEST_F(ExpressionCompilerTest, ValueCountsAgainstNargout) {
    EXPECT_EQ(engine.compile("a+1").value_count, 1);
    // The count is checked while compiling: an operator gives exactly one value, so a request for
    // two is refused. The function size gives as many values as are asked for, and disp gives
    // none.
    EXPECT_EQ(engine.compile("a+1", {.nargout = 2}).error, err::incorrectNargout);
    EXPECT_EQ(engine.compile("size(a)", {.nargout = 3}).value_count, 3);
    EXPECT_EQ(engine.compile("disp(a)").value_count, 0);
}

// Compiling into every capacity from 0 upwards fails with 6 until it succeeds and never writes
// past the buffer.
TEST_F(ExpressionCompilerTest, EveryEmissionStaysInsideTheBuffer) {
    // The function f must be known before the texts are compiled, since several of them call it.
    engine.user_row("f");
    const char* texts[] = {
        "a+b*c",    "[1,2;3,4]", "{1,'ab'}",         "x(2,:)",           "s.a.b",
        "c?1.5:2",  "a||b&&c",   "@(x)x+k",          "@/base64Zm9vYmE=", "'hello world'",
        "f(a,2.5)", "x(1).a",    "2.5single+1e3",    "100000int32",      "@sin",
        "sort(x)",  "f(x).a",    "x(end,matrixcol)",
    };
    for (const char* text : texts) {
        // This compilation gives the listing and length to compare with, and rules out a text that
        // fails for a reason other than room.
        const ExpressionResult full = engine.compile(text);
        ASSERT_EQ(full.error, 0) << text << ": " << engine.message();
        bool done = false;
        for (int32_t capacity = 0; capacity <= 200 && !done; ++capacity) {
            // Four guard words follow the permitted room. They are checked after each attempt,
            // before the error code is looked at, so an overrun is also found when the compilation
            // reports an overflow.
            std::vector<CodeWord> code(static_cast<size_t>(capacity) + 4, CodeWord{0x5A5A});
            const ExpressionResult r = engine.compile_into(text, {}, code.data(), capacity);
            for (size_t g = static_cast<size_t>(capacity); g < code.size(); ++g)
                ASSERT_EQ(code[g], 0x5A5A) << text << " capacity " << capacity;
            // Overflow is the only failure allowed while the room grows; another code stops the
            // test at the next line.
            if (r.error == err::codeOverflow) continue;
            ASSERT_EQ(r.error, 0) << text << " capacity " << capacity;
            EXPECT_EQ(strip_nops(r.lines), strip_nops(full.lines)) << text;
            // The compiler may ask for a little more room than the final code fills, but the first
            // capacity that succeeds must be within eight words of the full length.
            EXPECT_LE(capacity - static_cast<int32_t>(full.words.size()), 8) << text;
            done = true;
        }
        EXPECT_TRUE(done) << text;
    }
}

// Compile on demand writes at the code end, below the IdentifierPool, which grows down as names
// are interned: the compilation must stop rather than write over the pool.
TEST_F(ExpressionCompilerTest, CodeInTheCodeAreaStopsAtTheIdentifierPool) {
    EngineContext* ctx = engine.ctx;
    const auto pool =
        reinterpret_cast<uintptr_t>(code_high_end(ctx)) - static_cast<uintptr_t>(pool_bytes(ctx));
    // The pool can begin at an odd byte, so its address is rounded down to an even one before six
    // words are counted back. The buffer then ends right below the pool, with at most one byte
    // between.
    auto* code = reinterpret_cast<CodeWord*>(pool & ~uintptr_t{1}) - 6;
    // The six words must lie above the code already in use, or the test would overwrite it.
    ASSERT_GT(reinterpret_cast<uint16_t*>(code), ctx->code_base + ctx->code_used);
    // The load, the chain start and the field instruction take two words each and would just fill
    // the six. But the name has to be interned before its number can be written, and its ten
    // characters move the pool down over the end of the buffer. The field instruction must
    // therefore be refused although the given capacity has room for it.
    const ExpressionResult r = engine.compile_into("x+s.abcdefghij", {}, code, 6);
    EXPECT_EQ(r.error, err::codeOverflow);
    const char* name = nullptr;
    int length = 0;
    ASSERT_EQ(name_pool_get(ctx, engine.id("abcdefghij"), &name, &length), 0);
    // Reading the name back shows that no code word was written over it. The error code would not
    // show this, since the whole expression needs more than six words anyway.
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "abcdefghij");
}

TEST_F(ExpressionCompilerTest, CompileEvents) {
    engine.record_events();
    ASSERT_EQ(engine.compile("a+sin(1)").error, 0);
    // Events come in the order of the emitted code, operands before their operator. An operator is
    // reported as a call like sin, with a as the number of arguments and b as the number of
    // values: 2 and 1 for "+".
    ASSERT_EQ(engine.events.size(), 4u);
    EXPECT_EQ(engine.events[0].kind, 'v');
    EXPECT_EQ(engine.events[0].text, "a");
    EXPECT_EQ(engine.events[1].kind, '8');
    EXPECT_EQ(engine.events[2].kind, 'c');
    EXPECT_EQ(engine.events[2].text, "sin");
    EXPECT_EQ(engine.events[2].a, 1);
    EXPECT_EQ(engine.events[2].b, 1);
    EXPECT_EQ(engine.events[3].kind, 'c');
    EXPECT_EQ(engine.events[3].text, "+");
    EXPECT_EQ(engine.events[3].a, 2);
    EXPECT_EQ(engine.events[3].b, 1);

    engine.record_events();
    ASSERT_EQ(engine.compile("x(2)").error, 0);
    // The size is asserted first because the lines below index the vector. More events may follow
    // here, unlike in the exact count above.
    ASSERT_GE(engine.events.size(), 3u);
    EXPECT_EQ(engine.events[0].kind, 'v');
    EXPECT_EQ(engine.events[1].kind, '8');
    EXPECT_EQ(engine.events[2].kind, 'a');
    EXPECT_EQ(engine.events[2].a, 1);

    // Recording is started anew before each compilation, and the exact string compared below needs
    // a log without earlier events.
    engine.record_events();
    ASSERT_EQ(engine.compile("s.a+'q'+5int8").error, 0);
    std::string kinds;
    for (const RecordedEvent& e : engine.events)
        kinds += e.kind;
    // In order: variable s, field a, string q, the first "+", the int8 literal, the second "+".
    // The sum groups to the left, so the first call comes before the literal 5.
    EXPECT_EQ(kinds, "vf3c1c");
    EXPECT_EQ(engine.events[1].text, "a");
    EXPECT_EQ(engine.events[2].text, "q");
}

}  // namespace
}  // namespace mervato::testing
