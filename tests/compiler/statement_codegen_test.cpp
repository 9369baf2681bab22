// The statement code generator through compile_source: expression statements and assignments,
// conditions, loops, switch, break and continue, try, declarations, expression mode, line
// markers, narrowing of offsets and lines, the errors of misplaced statements and the message
// of a failing statement.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/codegen_fixture.h"

namespace mervato {
namespace {

using testing::CodegenEngine;
using testing::CodegenOptions;
using testing::words_text;
using Words = std::vector<CodeWord>;

struct Case {
    std::string text;
    Words code;
    CodegenOptions options = {};
};

void expect_cases(CodegenEngine& engine, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const auto r = engine.compile(c.text, c.options);
        EXPECT_EQ(r.error, 0) << c.text << ": " << engine.message();
        EXPECT_EQ(words_text(r.code), words_text(c.code))
            << c.text << " at level " << c.options.level;
    }
}

bool ends_with(const Words& code, const Words& tail) {
    return code.size() >= tail.size() && Words(code.end() - tail.size(), code.end()) == tail;
}

TEST(StatementCodegen, ExpressionStatements) {
    CodegenEngine engine;
    const CodeWord x = engine.local("x");
    const CodeWord a = engine.local("a");
    const CodeWord s = engine.local("s");
    const CodeWord f = static_cast<CodeWord>(engine.f);
    CodegenOptions level4;
    level4.level = 4;
    expect_cases(engine, {
                             {"x", {92, x, 98, x, 335}},
                             {"x;", {92, x, 39, 335}},
                             {"x;", {335}, level4},
                             {"f(x)", {92, x, 331, f, 1, -1, 42, 1, 335}},
                             {"[a, ~] = f(x);", {92, x, 331, f, 1, 2, 94, a, 39, 335}},
                             {"x = 1", {2, 94, x, 96, x, 335}},
                             {"x = 1;", {2, 94, x, 335}},
                         });
    const auto field = engine.compile("s.a = 1;");
    ASSERT_EQ(field.error, 0) << engine.message();
    EXPECT_EQ(words_text(field.code),
              words_text({2, 113, s, 102, static_cast<CodeWord>(engine.id("a")), 116, 335}));
    EXPECT_EQ(engine.compile("x + 1 = 2").error, err::badAsgnVar);
    // At level 4 only code without side effects is removed.
    EXPECT_EQ(words_text(engine.compile("x(1);", level4).code), words_text({335}));
    EXPECT_EQ(words_text(engine.compile("rand(1);", level4).code), words_text({2, 83, 1, 39, 335}));
    // A call that gives nothing has no value to drop.
    EXPECT_EQ(words_text(engine.compile("f(x);").code), words_text({92, x, 331, f, 1, 0, 335}));
}

TEST(StatementCodegen, AnsModeStoresIntoAns) {
    CodegenEngine engine;
    engine.locals({"ans", "x"});
    const CodeWord f = static_cast<CodeWord>(engine.f);
    CodegenOptions ans;
    ans.ans_mode = true;
    const auto silent = engine.compile("f(x);", ans);
    ASSERT_EQ(silent.error, 0) << engine.message();
    EXPECT_TRUE(ends_with(silent.code, {331, f, 1, -1, 94, 0, 335})) << words_text(silent.code);
    const auto shown = engine.compile("f(x)", ans);
    ASSERT_EQ(shown.error, 0) << engine.message();
    EXPECT_TRUE(ends_with(shown.code, {331, f, 1, -1, 97, 0, 335})) << words_text(shown.code);
}

TEST(StatementCodegen, ConditionsAndLoops) {
    CodegenEngine engine;
    const CodeWord x = engine.local("x");
    const CodeWord c = engine.local("c");
    const CodeWord i = engine.local("i");
    const CodeWord m = engine.local("m");
    const CodeWord v = engine.local("v");
    std::vector<Case> cases = {
        {"if 0, x = 1; end", {320, 3, 2, 94, x, 335}},
        {"if 1, x = 1; end", {323, 3, 2, 94, x, 335}},
        {"if c, x = 1; end", {92, c, 322, 3, 2, 94, x, 335}},
        {"for v = m, end", {92, m, 325, 4, 94, v, 320, -6, 39, 335}},
        {"while true, end", {323, 2, 320, -4, 335}},
        {"repeat, x = 1; until c", {2, 94, x, 92, c, 322, -7, 335}},
        {"repeat, x = 1; until 0", {2, 94, x, 320, -5, 335}},
        {"repeat, x = 1; until 1", {2, 94, x, 323, -5, 335}},
    };
    for (int32_t level = 1; level <= 4; ++level) {
        Case range{"for i = 1:10, end", {2, 13, 10, 327, 2, 326, 4, 94, i, 320, -6, 39, 335}};
        range.options.level = level;
        cases.push_back(range);
    }
    for (int32_t level = 2; level <= 4; ++level) {
        // Threading shortens the back jump to the loop's own jump, which it then leaves.
        Case endless{"while true, end", {323, 2, 320, -2, 335}};
        endless.options.level = level;
        cases.push_back(endless);
    }
    expect_cases(engine, cases);
}

TEST(StatementCodegen, ElseBranchesChainToTheEnd) {
    CodegenEngine engine;
    const CodeWord x = engine.local("x");
    const CodeWord c = engine.local("c");
    const CodeWord a = engine.local("a");
    expect_cases(engine, {
                             {"if c, x = 1; elseif a, x = 2; else, x = 3; end",
                              {92, c,  322, 5,  2, 94,  x, 320, 14, 92, a, 322,
                               6,  13, 2,   94, x, 320, 4, 13,  3,  94, x, 335}},
                         });
}

TEST(StatementCodegen, SwitchBreakAndContinue) {
    CodegenEngine engine;
    const CodeWord x = engine.local("x");
    const CodeWord a = engine.local("a");
    const CodeWord b = engine.local("b");
    const CodeWord i = engine.local("i");
    const CodeWord c = engine.local("c");
    // Two cases, no otherwise: the last case test and every end jump land on the drop.
    const auto sw = engine.compile("switch x, case 1, a; case 2, b; end");
    ASSERT_EQ(sw.error, 0) << engine.message();
    EXPECT_EQ(words_text(sw.code), words_text({92,  x, 320, 2, 320, 15, 2,  324, 5,  92, a,  39,
                                               320, 7, 13,  2, 324, 3,  92, b,   39, 39, 335}));

    const auto brk = engine.compile("for i = 1:3, switch x, case 1, break; end, end");
    ASSERT_EQ(brk.error, 0) << engine.message();
    EXPECT_EQ(words_text(brk.code),
              words_text({2,   13, 3, 327, 2, 326, 17,  94, i,  92,  x,   320, 2,
                          320, 6,  2, 324, 3, 39,  320, 3,  39, 320, -19, 39,  335}));

    // Leaving a try part restores the handler of the try around the loop (none: 0).
    const auto in_try = engine.compile("while c, try, break; catch, end, end");
    ASSERT_EQ(in_try.error, 0) << engine.message();
    EXPECT_EQ(words_text(in_try.code),
              words_text({92,  c, 322, 18,  342, 10,  0, 342, 0,   0,   320, 10,
                          342, 0, 0,   320, 3,   342, 0, 0,   320, -22, 335}));

    // continue: in a repeat it waits for "until", elsewhere it jumps to the loop start.
    const auto rep = engine.compile("repeat, continue; until c");
    ASSERT_EQ(rep.error, 0) << engine.message();
    EXPECT_EQ(words_text(rep.code), words_text({320, 0, 92, c, 322, -6, 335}));
    const auto loop = engine.compile("while c, continue; end");
    ASSERT_EQ(loop.error, 0) << engine.message();
    EXPECT_EQ(words_text(loop.code), words_text({92, c, 322, 4, 320, -6, 320, -8, 335}));
}

TEST(StatementCodegen, TryAndCatch) {
    CodegenEngine engine;
    const CodeWord a = engine.local("a");
    const CodeWord b = engine.local("b");
    const CodeWord e = engine.local("e");
    const CodeWord i = engine.local("i");
    const auto r = engine.compile("try, a; catch e, b; end");
    ASSERT_EQ(r.error, 0) << engine.message();
    EXPECT_EQ(words_text(r.code), words_text({342, 8, 0, 92,  a,  39, 342, 0, 0,  320, 9,
                                              342, 0, 0, 341, 94, e,  92,  b, 39, 335}));
    // Nested: the inner try's restores join the outer try's chain and get its catch offset.
    const auto nested = engine.compile("try, try, a; catch, b; end, catch, end");
    ASSERT_EQ(nested.error, 0) << engine.message();
    EXPECT_EQ(words_text(nested.code),
              words_text({342, 22, 0,  342, 8,  0,   92, a, 39,  342, 13,  0, 320, 6,  342,
                          8,   0,  92, b,   39, 342, 0,  0, 320, 3,   342, 0, 0,   335}));
    // Without catch inside a for: the handler keeps the iteration value and lands on the
    // restore that follows the try part.
    const auto in_for = engine.compile("for i = 1:3, try, a; end, end");
    ASSERT_EQ(in_for.error, 0) << engine.message();
    EXPECT_EQ(words_text(in_for.code), words_text({2,  13, 3,  327, 2, 326, 13,  94,  i,  342, 3, 1,
                                                   92, a,  39, 342, 0, 0,   320, -15, 39, 335}));
}

TEST(StatementCodegen, MisplacedStatements) {
    CodegenEngine engine;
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
    function_row.mode = 12;
    function_row.markers = true;
    const int32_t rows = ctx->function_count;
    const auto r = engine.compile("function g\npersistent p\npersistent p", function_row);
    ASSERT_EQ(r.error, 0) << engine.message();
    EXPECT_EQ(words_text(r.code), words_text({343, 12, 2, 90, 0, 1, 343, 12, 3, 90, 0, 1, 334}));
    ASSERT_EQ(ctx->function_count, rows + 1);
    const FunctionTableEntry& p = function_rows(ctx)[rows];
    EXPECT_EQ(p.kind, kRowVariable);
    EXPECT_EQ(p.name_or_library, engine.id("p"));
    EXPECT_EQ(p.block, -1);
    EXPECT_EQ(p.tag, 12);

    const auto g = engine.compile("global g");
    ASSERT_EQ(g.error, 0) << engine.message();
    EXPECT_EQ(words_text(g.code), words_text({90, 9, 0, 335}));
    ASSERT_EQ(ctx->function_count, rows + 2);
    const FunctionTableEntry& row = function_rows(ctx)[rows + 1];
    EXPECT_EQ(row.name_or_library, engine.id("g"));
    EXPECT_EQ(row.tag, -1);
    // The same name and owner again: the row is reused.
    ASSERT_EQ(engine.compile("global g").error, 0);
    EXPECT_EQ(ctx->function_count, rows + 2);
}

TEST(StatementCodegen, FullFunctionTable) {
    CodegenEngine engine(1 << 17);
    EngineContext* ctx = engine.ctx;
    char name[16];
    int e = 0;
    for (int n = 0; n < 100000 && e == 0; ++n) {
        const int length = std::snprintf(name, sizeof name, "q%d", n);
        int32_t row = 0;
        e = register_function(ctx, name, length, nullptr, 0, 0, false, false, 0, &row);
    }
    ASSERT_EQ(e, err::tooManyUserFun);
    EXPECT_EQ(engine.compile("global g").error, err::tooManyUserFun);
}

TEST(StatementCodegen, ExpressionMode) {
    CodegenEngine engine;
    const CodeWord x = engine.local("x");
    CodegenOptions one;
    one.nargout = 1;
    const auto sum = engine.compile("x+1", one);
    ASSERT_EQ(sum.error, 0) << engine.message();
    EXPECT_EQ(words_text(sum.code), words_text({92, x, 2, 243, 335}));
    EXPECT_EQ(engine.compile("x=1", one).error, err::unexpectedStatement);
    EXPECT_EQ(engine.compile("x, x", one).error, err::unexpectedStatement);

    CodegenOptions list = one;
    list.value_count = true;
    const auto values = engine.compile("1, 'a'", list);
    ASSERT_EQ(values.error, 0) << engine.message();
    EXPECT_EQ(values.value_count, 2);
    EXPECT_EQ(words_text(values.code), words_text({2, 32, 1, 'a', 335}));
    EXPECT_EQ(engine.compile("x;", list).error, err::unexpectedStatement);

    CodegenOptions marked = one;
    marked.markers = true;
    EXPECT_EQ(words_text(engine.compile("x+1", marked).code),
              words_text({343, -1, 0, 92, x, 2, 243, 335}));

    CodegenOptions define;
    define.mode = 5;
    define.first_line = 3;
    const auto k = engine.compile("define k = 3", define);
    ASSERT_EQ(k.error, 0) << engine.message();
    EXPECT_EQ(words_text(k.image), words_text({0x08, 0, 0, 0, 3, 13, 3, 335}));
}

TEST(StatementCodegen, LineMarkers) {
    CodegenEngine engine;
    const CodeWord x = engine.local("x");
    const CodeWord c = engine.local("c");
    const CodeWord a = engine.local("a");
    CodegenOptions marked;
    marked.markers = true;
    const auto r = engine.compile(
        "x = 1;\nif c\nx = 2;\nelseif a\nx = 3;\nend\nwhile c\nend\nrepeat\nuntil c", marked);
    ASSERT_EQ(r.error, 0) << engine.message();
    // "elseif" has its marker after its leading jump, "while" inside the loop (its back jump
    // lands on it), "repeat" none.
    const Words expected = {343, -1, 1,  2,   94,  x,   343, -1,  2,  92, c, 322, 9,  //
                            343, -1, 3,  13,  2,   94,  x,   320, 17,                 // then-branch
                            343, -1, 4,  92,  a,   322, 10,                           // elseif
                            343, -1, 5,  13,  3,   94,  x,                            //
                            343, -1, 6,                                               // end
                            343, -1, 7,  92,  c,   322, 5,                            // while
                            343, -1, 8,  320, -12,                  // end of while
                            343, -1, 10, 92,  c,   322, -7,  335};  // until
    EXPECT_EQ(words_text(r.code), words_text(expected));
}

TEST(StatementCodegen, OffsetsAndLinesThatDoNotFit) {
    CodegenEngine engine(1 << 24);
    std::string body;
    for (int n = 0; n < 11000; ++n)
        body += "x = 1;\n";
    const std::string texts[] = {
        "if c\n" + body + "end",
        "while c\n" + body + "end",
        "switch c\ncase 1\n" + body + "end",
        "try\n" + body + "end",
        "while c\nbreak\n" + body + "end",
        "for i = 1:3\n" + body + "end",
    };
    for (const std::string& t : texts) {
        EXPECT_EQ(engine.compile(t).error, err::compOutOfMemory) << t.substr(0, 16);
    }
    CodegenOptions marked;
    marked.markers = true;
    EXPECT_EQ(engine.compile("_pragma line 40000\nx = 1", marked).error, err::compOutOfMemory);
    EXPECT_EQ(engine.compile("_pragma line 40000\nx = 1").error, 0);
}

TEST(StatementCodegen, TooLittleRoomWritesNothingPastTheBuffer) {
    CodegenEngine engine;
    const char text[] = "x = 1; if c, x = -1; else, x = 2.5; end; try, a; catch e, end";
    const auto full = engine.compile(text);
    ASSERT_EQ(full.error, 0) << engine.message();
    const auto length = static_cast<int32_t>(full.code.size());
    for (int32_t capacity = 0; capacity < length; ++capacity) {
        CodegenOptions small;
        small.capacity = capacity;
        EXPECT_EQ(engine.compile(text, small).error, err::codeOverflow) << capacity;
    }
}

// A frame as native code pushes it: no VRK caller.
int32_t push_native_frame(EngineContext* ctx, int32_t function_id, int32_t line) {
    const int32_t f = ctx->descriptor_top;
    CallFrame* frame = frame_at(ctx, f);
    std::memset(frame, 0, sizeof *frame);
    frame->caller_kind = static_cast<int32_t>(CodeKind::none);
    frame->link = -1;
    frame->function_id = function_id;
    frame->line = line;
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
    const int32_t frame = push_native_frame(ctx, 4, 77);
    CodegenOptions function_row;
    function_row.mode = row;
    EXPECT_EQ(engine.compile("function f\nx = 1;\ny = q;", function_row, library).error,
              err::unknownFun);
    EXPECT_EQ(engine.message(), "Unknown variable or function 'q' (L/f;3)");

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
    const struct {
        Words code;
        bool is_true;
        bool is_false;
    } conditions[] = {
        {{2}, true, false},      {{11, 0}, true, false},  {{1}, false, true},
        {{12, 0}, false, true},  {{11, 1}, false, false}, {{13, 1}, false, false},
        {{2, 39}, false, false},
    };
    for (const auto& c : conditions) {
        const auto n = static_cast<int32_t>(c.code.size());
        EXPECT_EQ(is_constant_condition(c.code.data(), n, true), c.is_true) << words_text(c.code);
        EXPECT_EQ(is_constant_condition(c.code.data(), n, false), c.is_false) << words_text(c.code);
    }
    const Words pure = {92, 0, 13, 2, 243, 104, 1, 0, 1};
    EXPECT_TRUE(is_pure_code(pure.data(), static_cast<int32_t>(pure.size())));
    const Words call = {92, 0, 331, 1, 1, 1};
    EXPECT_FALSE(is_pure_code(call.data(), static_cast<int32_t>(call.size())));
    const Words extension = {2, 400, 1, 1};
    EXPECT_FALSE(is_pure_code(extension.data(), static_cast<int32_t>(extension.size())));
}

}  // namespace
}  // namespace mervato
