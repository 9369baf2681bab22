// The statement code generator through compile_source: expression statements and assignments,
// conditions, loops, switch, break and continue, try, declarations, expression mode, line
// markers, narrowing of offsets and lines, the errors of misplaced statements and the message
// of a failing statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/codegen_fixture.h"

namespace mervato {
namespace {

using testing::assemble;
using testing::CodegenEngine;
using testing::CodegenOptions;
using testing::words_text;
using Lines = std::vector<std::string>;
using Words = std::vector<CodeWord>;

// One source text and the code expected for it; options may be left out, so that a table row can
// consist of two strings.
struct Case {
    std::string text;
    std::string code;  // disassembled
    CodegenOptions options = {};
};

// Uses EXPECT throughout, so one failing case does not hide the following ones; the level is
// printed because some texts occur at several levels.
void expect_cases(CodegenEngine& engine, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const auto r = engine.compile(c.text, c.options);
        EXPECT_EQ(r.error, 0) << c.text << ": " << engine.message();
        EXPECT_EQ(words_text(r.code), c.code) << c.text << " at level " << c.options.level;
    }
}

// The last n instructions of code, disassembled.
Lines last_lines(const Words& code, size_t n) {
    // The count is limited to the number of lines, otherwise a short listing would move the
    // iterator before its beginning.
    const Lines lines = testing::disassemble(nullptr, code);
    return Lines(lines.end() - static_cast<std::ptrdiff_t>(std::min(n, lines.size())), lines.end());
}

// The operands of the local instructions are slots of the fixture's variables: x is 0, c 1, a 2, b
// 3, s 4, m 5, v 6, e 7 and i 8. Later tests in this file use the same numbers.
TEST(StatementCodegen, ExpressionStatements) {
    CodegenEngine engine;
    // The function's row is read from the engine, so the expected text does not depend on how many
    // rows were registered before it.
    const std::string f = std::to_string(engine.f);
    CodegenOptions level4;
    level4.level = 4;
    // A shown call asks for -1 outputs, since it may give none, and leaves the display to disp.
    // With [a, ~] two outputs are asked for; the first lies on top and is stored, the second is
    // dropped.
    expect_cases(engine,
                 {
                     {"x", "load_local 0; display_as_local 0; return_block"},
                     {"x;", "load_local 0; drop; return_block"},
                     {"x;", "return_block", level4},
                     {"f(x)", "load_local 0; call_function " + f + " 1 -1; disp 1; return_block"},
                     {"[a, ~] = f(x);", "load_local 0; call_function " + f +
                                            " 1 2; store_local 2; drop; return_block"},
                     {"x = 1", "constant_one; store_local 0; display_local 0; return_block"},
                     {"x = 1;", "constant_one; store_local 0; return_block"},
                 });
    // The value is computed before the chain starts, and the chain then walks from s to the field
    // that receives it.
    const auto field = engine.compile("s.a = 1;");
    ASSERT_EQ(field.error, 0) << engine.message();
    EXPECT_EQ(words_text(field.code), "constant_one; assign_chain_start 4; field_by_name " +
                                          std::to_string(engine.id("a")) +
                                          "; assign_chain_end; return_block");
    EXPECT_EQ(engine.compile("x + 1 = 2").error, err::badAsgnVar);
    // At level 4 only code without side effects is removed. Indexing with () is kept: the
    // value may be a function handle, which it calls.
    EXPECT_EQ(words_text(engine.compile("x + 1;", level4).code), "return_block");
    EXPECT_EQ(words_text(engine.compile("x(1);", level4).code),
              "read_chain_start 0; constant_one; read_chain_index 1 0 -1; read_chain_end; drop; "
              "return_block");
    // A call of rand advances the generator, so it stays even though its value is dropped.
    EXPECT_EQ(words_text(engine.compile("rand(1);", level4).code),
              "constant_one; rand 1; drop; return_block");
    // A call that gives nothing has no value to drop.
    EXPECT_EQ(words_text(engine.compile("f(x);").code),
              "load_local 0; call_function " + f + " 1 0; return_block");
}

TEST(StatementCodegen, AnsModeStoresIntoAns) {
    CodegenEngine engine;
    // Replaces the local names, which puts ans into slot 0 and x into slot 1.
    engine.locals({"ans", "x"});
    const std::string call = "call_function " + std::to_string(engine.f) + " 1 -1";
    CodegenOptions ans;
    ans.ans_mode = true;
    const auto silent = engine.compile("f(x);", ans);
    ASSERT_EQ(silent.error, 0) << engine.message();
    // Only the end of the code is compared: the call is made with -1 outputs in both forms, and
    // the semicolon merely decides between a plain store and one that also displays.
    EXPECT_EQ(last_lines(silent.code, 3), (Lines{call, "store_local 0", "return_block"}));
    const auto shown = engine.compile("f(x)", ans);
    ASSERT_EQ(shown.error, 0) << engine.message();
    EXPECT_EQ(last_lines(shown.code, 3), (Lines{call, "store_display_local 0", "return_block"}));
}

TEST(StatementCodegen, ConditionsAndLoops) {
    CodegenEngine engine;
    // Offsets count words from the end of the jump. In "if 0" the body is constant_one (1 word)
    // and store_local (2 words), so jump 3 passes it. A constant condition leaves no test: the
    // jump is either taken always or replaced by no_jump, which keeps the operand.
    std::vector<Case> cases = {
        {"if 0, x = 1; end", "jump 3; constant_one; store_local 0; return_block"},
        {"if 1, x = 1; end", "no_jump 3; constant_one; store_local 0; return_block"},
        {"if c, x = 1; end",
         "load_local 1; jump_if_false 3; constant_one; store_local 0; return_block"},
        {"for v = m, end",
         "load_local 5; for_columns 4; store_local 6; jump -6; drop; return_block"},
        {"while true, end", "no_jump 2; jump -4; return_block"},
        {"repeat, x = 1; until c",
         "constant_one; store_local 0; load_local 1; jump_if_false -7; return_block"},
        {"repeat, x = 1; until 0", "constant_one; store_local 0; jump -5; return_block"},
        {"repeat, x = 1; until 1", "constant_one; store_local 0; no_jump -5; return_block"},
    };
    // The loop over a literal range builds no vector at any of these levels; start and end stay on
    // the stack for for_range.
    for (int32_t level = 1; level <= 4; ++level) {
        Case range{"for i = 1:10, end",
                   "constant_one; int16_real 10; range_loop_start 2; for_range 4; store_local 8; "
                   "jump -6; drop; return_block"};
        range.options.level = level;
        cases.push_back(range);
    }
    // Here no_jump 2 passes over the two words of the jump, and -2 leads from the jump's end back
    // to its own beginning.
    for (int32_t level = 2; level <= 4; ++level) {
        // Threading shortens the back jump to the loop's own jump, which it then leaves.
        Case endless{"while true, end", "no_jump 2; jump -2; return_block"};
        endless.options.level = level;
        cases.push_back(endless);
    }
    expect_cases(engine, cases);
}

// A branch that is not the last ends with a jump to the end of the statement, and a false test
// must land behind that jump. The first test skips 1 + 2 + 2 = 5 words; the first end jump skips
// the remaining 14, the second the last 4.
TEST(StatementCodegen, ElseBranchesChainToTheEnd) {
    CodegenEngine engine;
    expect_cases(engine, {
                             {"if c, x = 1; elseif a, x = 2; else, x = 3; end",
                              "load_local 1; jump_if_false 5; constant_one; store_local 0; "
                              "jump 14; "
                              "load_local 2; jump_if_false 6; int16_real 2; store_local 0; "
                              "jump 4; "
                              "int16_real 3; store_local 0; return_block"},
                         });
}

TEST(StatementCodegen, SwitchBreakAndContinue) {
    CodegenEngine engine;
    // Two cases, no otherwise: the last case test and every end jump land on the drop.
    const auto sw = engine.compile("switch x, case 1, a; case 2, b; end");
    ASSERT_EQ(sw.error, 0) << engine.message();
    // The switch value stays on the stack during the tests and is removed by the final drop. A
    // failed first test skips 5 words to the next case, and jump 7 leads from the first case's
    // body past the second to that drop.
    EXPECT_EQ(words_text(sw.code),
              "load_local 0; jump 2; jump 15; "
              "constant_one; case_test 5; load_local 2; drop; jump 7; "
              "int16_real 2; case_test 3; load_local 3; drop; "
              "drop; return_block");

    const auto brk = engine.compile("for i = 1:3, switch x, case 1, break; end, end");
    ASSERT_EQ(brk.error, 0) << engine.message();
    // The break lies inside a switch within the loop, so it first drops the switch value. Its jump
    // 3 then passes the normal drop and the back jump, and lands on the drop that removes the
    // loop's own value; without the first drop one value would stay behind.
    EXPECT_EQ(words_text(brk.code),
              "constant_one; int16_real 3; range_loop_start 2; for_range 17; store_local 8; "
              "load_local 0; jump 2; jump 6; constant_one; case_test 3; drop; jump 3; drop; "
              "jump -19; drop; return_block");

    // Leaving a try part restores the handler of the try around the loop: none (0), or when
    // the loop lies in a try, that try's, the restore joining its chain (its catch offset).
    expect_cases(engine,
                 {{"while c, try, break; catch, end, end",
                   "load_local 1; jump_if_false 18; set_catch 10 0; set_catch 0 0; jump 10; "
                   "set_catch 0 0; jump 3; set_catch 0 0; jump -22; return_block"},
                  {"try, while c, try, break; end, end, catch, end",
                   "set_catch 22 0; load_local 1; jump_if_false 13; set_catch 5 0; "
                   "set_catch 12 0; jump 5; set_catch 7 0; jump -17; set_catch 0 0; jump 3; "
                   "set_catch 0 0; return_block"}});

    // continue: in a repeat it waits for "until", elsewhere it jumps to the loop start.
    const auto rep = engine.compile("repeat, continue; until c");
    ASSERT_EQ(rep.error, 0) << engine.message();
    // When continue is met the place of the test is not yet known, so the jump is filled in later;
    // with nothing in between its offset is 0.
    EXPECT_EQ(words_text(rep.code), "jump 0; load_local 1; jump_if_false -6; return_block");
    const auto loop = engine.compile("while c, continue; end");
    ASSERT_EQ(loop.error, 0) << engine.message();
    // The start of a while loop is known, so continue jumps straight back 6 words to the load of
    // c; the loop's own jump behind it needs 8.
    EXPECT_EQ(words_text(loop.code),
              "load_local 1; jump_if_false 4; jump -6; jump -8; return_block");
}

TEST(StatementCodegen, TryAndCatch) {
    CodegenEngine engine;
    const auto r = engine.compile("try, a; catch e, b; end");
    ASSERT_EQ(r.error, 0) << engine.message();
    // The handler is switched off on both paths: at the end of the try part, and again first thing
    // in the catch part, where set_catch 8 leads. Otherwise an error in the catch part would enter
    // it again. The stored e comes from push_caught_error.
    EXPECT_EQ(words_text(r.code),
              "set_catch 8 0; load_local 2; drop; set_catch 0 0; jump 9; "
              "set_catch 0 0; push_caught_error; store_local 7; load_local 3; drop; return_block");
    // Nested: the inner try's restores join the outer try's chain and get its catch offset.
    const auto nested = engine.compile("try, try, a; catch, b; end, catch, end");
    ASSERT_EQ(nested.error, 0) << engine.message();
    // The offsets 22, 13 and 8 (the second one) are measured from different places but name the
    // same outer handler. So an error in the inner catch part still reaches the outer try.
    EXPECT_EQ(words_text(nested.code),
              "set_catch 22 0; set_catch 8 0; load_local 2; drop; set_catch 13 0; jump 6; "
              "set_catch 8 0; load_local 3; drop; set_catch 0 0; jump 3; "
              "set_catch 0 0; return_block");
    // Without catch inside a for: the handler keeps the iteration value and lands on the
    // restore that follows the try part.
    const auto in_for = engine.compile("for i = 1:3, try, a; end, end");
    ASSERT_EQ(in_for.error, 0) << engine.message();
    // The second operand 1 is the number of values to keep on an error. It preserves the loop's
    // value, which for_range needs in the next round.
    EXPECT_EQ(words_text(in_for.code),
              "constant_one; int16_real 3; range_loop_start 2; for_range 13; store_local 8; "
              "set_catch 3 1; load_local 2; drop; set_catch 0 0; jump -15; drop; return_block");
}

TEST(StatementCodegen, MisplacedStatements) {
    CodegenEngine engine;
    // The error depends on the word that is out of place and on the block that is open: "end"
    // cannot close a repeat, and continue gets a different error in a parfor than outside a loop.
    const struct {
        const char* text;
        int error;
    } cases[] = {
        {"end", err::unexpectedEnd},
        {"repeat, x = 1; end", err::unexpectedEnd},
        {"else", err::unexpectedElse},
        {"if c, else, else, end", err::unexpectedElse},
        {"until c", err::unexpectedElse},
        {"case 1", err::unexpectedCase},
        {"otherwise", err::unexpectedCase},
        {"catch", err::unexpectedCatch},
        {"try, catch, catch, end", err::unexpectedCatch},
        {"break", err::unexpectedBreak},
        {"continue", err::unexpectedBreak},
        {"parfor i = 1:3, continue; end", err::illegalParBreak},
        {"for x(1) = 1:3, end", err::badForVar},
        {"try, catch e(1), end", err::badCatchVar},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine.compile(c.text).error, c.error) << c.text;
    }
}

TEST(StatementCodegen, OpenBlockAtTheEnd) {
    CodegenEngine engine;
    const auto r = engine.compile("x = 1\n\n\n\n\n\nif c\n x = 2\n");
    EXPECT_EQ(r.error, err::unboundedConstruct);
    EXPECT_EQ(r.error_line, 7);
    EXPECT_EQ(engine.message(), "Unbounded language construct 'if'");
}

TEST(StatementCodegen, NestingDeeperThanTheBlockStack) {
    CodegenEngine engine;
    // The block stack takes the free DescriptorStack room.
    const int32_t free_words = engine.ctx->descriptor_capacity - engine.ctx->descriptor_top;
    std::string text;
    for (int32_t n = 0; n <= free_words / 7; ++n)
        text += "repeat, ";
    EXPECT_EQ(engine.compile(text).error, err::tooManyNestedBlocks);
}

}  // namespace
}  // namespace mervato

namespace mervato {
namespace {

TEST(StatementCodegen, Declarations) {
    CodegenEngine engine;
    EngineContext* ctx = engine.ctx;
    CodegenOptions function_row;
    // The mode is the row of the function being compiled. It returns as the first operand of the
    // line markers and as the owner of the persistent variable.
    function_row.mode = 12;
    function_row.markers = true;
    const int32_t rows = ctx->function_count;
    const auto r = engine.compile("function g\npersistent p\npersistent p", function_row);
    ASSERT_EQ(r.error, 0) << engine.message();
    EXPECT_EQ(words_text(r.code),
              "line_marker 12 2; declare_global 0 1; "
              "line_marker 12 3; declare_global 0 1; return_function");
    // Two declarations of p give two instructions but only one new row.
    ASSERT_EQ(ctx->function_count, rows + 1);
    const FunctionTableEntry& p = function_rows(ctx)[rows];
    EXPECT_EQ(p.kind, kRowVariable);
    EXPECT_EQ(p.name_or_library, engine.id("p"));
    EXPECT_EQ(p.block, -1);
    EXPECT_EQ(p.tag, 12);

    const auto g = engine.compile("global g");
    ASSERT_EQ(g.error, 0) << engine.message();
    EXPECT_EQ(words_text(g.code), "declare_global 9 0; return_block");
    ASSERT_EQ(ctx->function_count, rows + 2);
    const FunctionTableEntry& row = function_rows(ctx)[rows + 1];
    EXPECT_EQ(row.name_or_library, engine.id("g"));
    // A global variable belongs to no function, so its tag is -1, while the persistent p is tagged
    // with its function's row. That is what keeps persistent variables of the same name in
    // different functions apart.
    EXPECT_EQ(row.tag, -1);
    // The same name and owner again: the row is reused.
    ASSERT_EQ(engine.compile("global g").error, 0);
    EXPECT_EQ(ctx->function_count, rows + 2);
}

TEST(StatementCodegen, FullFunctionTable) {
    // A small block makes the table run full soon.
    CodegenEngine engine(1 << 17);
    EngineContext* ctx = engine.ctx;
    char name[16];
    int e = 0;
    // Distinct names are needed, because a repeated name might not take a new row. The loop ends
    // at the first error; the bound only prevents an endless run.
    for (int n = 0; n < 100000 && e == 0; ++n) {
        const int length = std::snprintf(name, sizeof name, "q%d", n);
        int32_t row = 0;
        e = register_function(ctx, name, length, nullptr, 0, 0, false, false, 0, &row);
    }
    ASSERT_EQ(e, err::tooManyUserFun);
    // The declaration needs a row of its own and must pass on the error of the full table.
    EXPECT_EQ(engine.compile("global g").error, err::tooManyUserFun);
}

TEST(StatementCodegen, ExpressionMode) {
    CodegenEngine engine;
    CodegenOptions one;
    // Asking for one output switches from statements to an expression: its value is left on the
    // stack, without a display or a drop.
    one.nargout = 1;
    const auto sum = engine.compile("x+1", one);
    ASSERT_EQ(sum.error, 0) << engine.message();
    EXPECT_EQ(words_text(sum.code), "load_local 0; constant_one; plus; return_block");
    EXPECT_EQ(engine.compile("x=1", one).error, err::unexpectedStatement);
    // A second expression is refused here, but accepted below, where value_count asks for a list
    // and for the number of its values.
    EXPECT_EQ(engine.compile("x, x", one).error, err::unexpectedStatement);

    CodegenOptions list = one;
    list.value_count = true;
    const auto values = engine.compile("1, 'a'", list);
    ASSERT_EQ(values.error, 0) << engine.message();
    EXPECT_EQ(values.value_count, 2);
    EXPECT_EQ(words_text(values.code), "constant_one; string8 'a'; return_block");
    EXPECT_EQ(engine.compile("x;", list).error, err::unexpectedStatement);

    CodegenOptions marked = one;
    marked.markers = true;
    EXPECT_EQ(words_text(engine.compile("x+1", marked).code),
              "line_marker -1 0; load_local 0; constant_one; plus; return_block");

    CodegenOptions define;
    define.mode = 5;
    // The line given here must come back as the last word of the image header.
    define.first_line = 3;
    const auto k = engine.compile("define k = 3", define);
    ASSERT_EQ(k.error, 0) << engine.message();
    // The header: a definition without locals, inputs or outputs, from line 3.
    ASSERT_GE(k.image.size(), static_cast<size_t>(kImageHeaderWords));
    EXPECT_EQ(Words(k.image.begin(), k.image.begin() + kImageHeaderWords),
              (Words{kImageDefine, 0, 0, 0, 3}));
    // With no inputs and no names to store, the code follows the header directly.
    EXPECT_EQ(words_text(Words(k.image.begin() + kImageHeaderWords, k.image.end())),
              "int16_real 3; return_block");
}

TEST(StatementCodegen, LineMarkers) {
    CodegenEngine engine;
    CodegenOptions marked;
    marked.markers = true;
    const auto r = engine.compile(
        "x = 1;\nif c\nx = 2;\nelseif a\nx = 3;\nend\nwhile c\nend\nrepeat\nuntil c", marked);
    ASSERT_EQ(r.error, 0) << engine.message();
    // "elseif" has its marker after its leading jump, "while" inside the loop (its back jump
    // lands on it), "repeat" none.
    EXPECT_EQ(words_text(r.code),
              "line_marker -1 1; constant_one; store_local 0; "
              "line_marker -1 2; load_local 1; jump_if_false 9; "
              "line_marker -1 3; int16_real 2; store_local 0; jump 17; "  // then-branch
              "line_marker -1 4; load_local 2; jump_if_false 10; "        // elseif
              "line_marker -1 5; int16_real 3; store_local 0; "
              "line_marker -1 6; "                                                 // end
              "line_marker -1 7; load_local 1; jump_if_false 5; "                  // while
              "line_marker -1 8; jump -12; "                                       // end of while
              "line_marker -1 10; load_local 1; jump_if_false -7; return_block");  // until
}

TEST(StatementCodegen, OffsetsAndLinesThatDoNotFit) {
    // The large block leaves room for the code itself, so that the limit met is the range of an
    // operand.
    CodegenEngine engine(1 << 24);
    std::string body;
    // One assignment compiles to 3 words, so 11000 of them make 33000, more than the 32767 that a
    // signed 16-bit offset can hold.
    for (int n = 0; n < 11000; ++n)
        body += "x = 1;\n";
    // In each text the long body lies between a different kind of jump and its target: a
    // condition, a back jump, a case test, a catch offset, a break or the exit of a for loop.
    const std::string texts[] = {
        "if c\n" + body + "end",
        "while c\n" + body + "end",
        "switch c\ncase 1\n" + body + "end",
        "try\n" + body + "end",
        "while c\nbreak\n" + body + "end",
        "for i = 1:3\n" + body + "end",
    };
    for (const std::string& t : texts) {
        // Only the beginning of the text is printed, since the whole has thousands of lines.
        EXPECT_EQ(engine.compile(t).error, err::compOutOfMemory) << t.substr(0, 16);
    }
    CodegenOptions marked;
    marked.markers = true;
    EXPECT_EQ(engine.compile("_pragma line 40000\nx = 1", marked).error, err::compOutOfMemory);
    EXPECT_EQ(engine.compile("_pragma line 40000\nx = 1").error, 0);
}

TEST(StatementCodegen, TooLittleRoomWritesNothingPastTheBuffer) {
    CodegenEngine engine;
    // The text combines an if with both branches, a number with a fraction and a try with a catch
    // variable, so that the buffer can end within many kinds of instruction.
    const char text[] = "x = 1; if c, x = -1; else, x = 2.5; end; try, a; catch e, end";
    const auto full = engine.compile(text);
    ASSERT_EQ(full.error, 0) << engine.message();
    const auto length = static_cast<int32_t>(full.code.size());
    // Tries every size below the full length, so the end also falls between an instruction and its
    // operands; a check made only once per statement would not suffice.
    for (int32_t capacity = 0; capacity < length; ++capacity) {
        CodegenOptions small;
        small.capacity = capacity;
        EXPECT_EQ(engine.compile(text, small).error, err::codeOverflow) << capacity;
    }
}

// A frame as native code pushes it: no VRK caller.
int32_t push_native_frame(EngineContext* ctx, int32_t function_id, int32_t line) {
    // The frame is placed at the top of the descriptor stack and named by its index, which
    // frame_at turns into a pointer when needed.
    const int32_t f = ctx->descriptor_top;
    CallFrame* frame = frame_at(ctx, f);
    // Clears first, so that the fields not set below are 0.
    std::memset(frame, 0, sizeof *frame);
    frame->caller_kind = static_cast<int32_t>(CodeKind::none);
    frame->link = -1;
    frame->function_id = function_id;
    frame->line = line;
    // The top moves past the header before the frame becomes the innermost one; values pushed
    // later then lie above it.
    ctx->descriptor_top = f + kFrameHeaderWords;
    ctx->innermost_frame = f;
    return f;
}

TEST(StatementCodegen, MessageNamesTheFunctionAndLine) {
    CodegenEngine engine;
    EngineContext* ctx = engine.ctx;
    int32_t library = 0;
    ASSERT_EQ(get_library_id(ctx, "L", 1, true, &library), 0);
    int32_t row = 0;
    ASSERT_EQ(register_function(ctx, "f", 1, nullptr, 0, library, false, false, 0, &row), 0);
    // The numbers 4 and 77 are markers: the compiler uses the innermost frame to name the place of
    // an error, and the end of the test checks that it puts both back.
    const int32_t frame = push_native_frame(ctx, 4, 77);
    CodegenOptions function_row;
    function_row.mode = row;
    EXPECT_EQ(engine.compile("function f\nx = 1;\ny = q;", function_row, library).error,
              err::unknownFun);
    // The message gives library, function and line; q stands on the third line of the source.
    EXPECT_EQ(engine.message(), "Unknown variable or function 'q' (L/f;3)");

    // Sets both fields again, so that the check after the successful compilation does not depend
    // on what the failed one left in them.
    frame_at(ctx, frame)->line = 77;
    frame_at(ctx, frame)->function_id = 4;
    ASSERT_EQ(engine.compile("function f\nx = 1;\ny = x;", function_row, library).error, 0);
    EXPECT_EQ(frame_at(ctx, frame)->line, 77);
    EXPECT_EQ(frame_at(ctx, frame)->function_id, 4);
}

}  // namespace
}  // namespace mervato

namespace mervato {
namespace {

TEST(StatementCodegen, ConstantConditionsAndPureCode) {
    // Where both answers are false the condition has to be tested at run time. This covers true
    // with an argument, the number 1 loaded by int16_real, and any code of more than one
    // instruction.
    const struct {
        const char* code;
        bool is_true;
        bool is_false;
    } conditions[] = {
        {"constant_one", true, false},
        {"true 0", true, false},
        {"constant_zero", false, true},
        {"false 0", false, true},
        {"true 1", false, false},
        {"int16_real 1", false, false},
        {"constant_one; drop", false, false},
    };
    for (const auto& c : conditions) {
        const Words code = assemble(c.code);
        const auto n = static_cast<int32_t>(code.size());
        EXPECT_EQ(is_constant_condition(code.data(), n, true), c.is_true) << c.code;
        EXPECT_EQ(is_constant_condition(code.data(), n, false), c.is_false) << c.code;
    }
    // Reading a local, arithmetic and indexing with braces leave nothing behind but a value, so
    // such code may be removed when the value is not used.
    const Words pure = assemble("load_local 0; int16_real 2; plus; index_brace 1 0");
    EXPECT_TRUE(is_pure_code(pure.data(), static_cast<int32_t>(pure.size())));
    const Words indexed = assemble("load_local 0; int16_real 2; index_paren 1 0 1");
    EXPECT_FALSE(is_pure_code(indexed.data(), static_cast<int32_t>(indexed.size())));
    // What a called function does is not known here, so a call is never pure, even with one input
    // and one output.
    const Words call = assemble("load_local 0; call_function 1 1 1");
    EXPECT_FALSE(is_pure_code(call.data(), static_cast<int32_t>(call.size())));
    // A call of the extension row at position 53 with one input and one output.
    const Words extension = {opcode_word(Opcode::constant_one),
                             static_cast<CodeWord>(kFirstExtensionOpcode + 53), 1, 1};
    // Extension rows are treated like user functions: the opcode alone does not tell whether the
    // handler has side effects.
    EXPECT_FALSE(is_pure_code(extension.data(), static_cast<int32_t>(extension.size())));
}

}  // namespace
}  // namespace mervato
