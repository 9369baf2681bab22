// deal, eval, feval, str2fun and fun2str as the interpreter calls them: what a script cannot
// see (the data-stack limit around eval, results left by statement calls, the library a
// reference is resolved from, inline functions without text).
#include <gtest/gtest.h>

#include <cstring>

#include "builtins/builtins.h"
#include "compiler/compiler.h"
#include "support/run_text.h"

namespace mervato {
namespace {

using testing::Assembler;
using Op = Opcode;

// Runs script text and hand-assembled opcodes on one engine context and checks what they leave on
// its stacks, in its frames and in its variables. Values are addressed by depth, 0 being the top
// one, while top(n) lists n values with the deepest first. Cases that share a context are parted
// by unwind_frames(ctx, 0), which keeps a failed run from disturbing the next; variables of the
// base frame survive it.
class FunctionValuesTest : public testing::TextRunTest {};

TEST_F(FunctionValuesTest, DealResultsAndStatementCalls) {
    struct Case {
        std::vector<int> arguments;
        int nargout;
        std::vector<std::string> left;  // the deepest first
    };
    // With nargout -1 the call leaves its first argument, or NoValue when there is none, while 0
    // leaves nothing. Two results of {1, 2} read "2", "1" because the first result ends on top; a
    // single argument is repeated, so {7} gives 7 twice.
    const Case cases[] = {
        {{1, 2}, 2, {"2", "1"}},    {{7}, 2, {"7", "7"}}, {{1, 2}, -1, {"1"}},
        {{1, 2, 3}, 1, {"1"}},      {{5}, 0, {}},         {{}, -1, {"NoValue"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nargout);
        Assembler a;
        for (int v : c.arguments)
            a.op(Op::int16_real, {v});
        a.op(Op::deal, {static_cast<int>(c.arguments.size()), c.nargout}).op(Op::thread_end);
        ASSERT_EQ(run(a), 0) << message();
        EXPECT_EQ(values(), static_cast<int>(c.left.size()));
        EXPECT_EQ(top(static_cast<int>(c.left.size())), c.left);
        unwind_frames(ctx, 0);
    }
    // Two arguments can neither be matched one to one with three results nor repeated as a single
    // one is.
    EXPECT_EQ(run(Assembler()
                      .op(Op::constant_one)
                      .op(Op::constant_one)
                      .op(Op::deal, {2, 3})
                      .op(Op::thread_end)),
              err::tooManyArgout);
}

TEST_F(FunctionValuesTest, EvalSetsALocalOfTheCallingFunction) {
    // withx assigns x itself and so has a local that eval can set to 3; withoutx has none, and
    // eval fails there rather than create it.
    define_text("withx", "function r = withx()\nx = 1;\neval('x = 3;');\nr = x;\n");
    define_text("withoutx", "function r = withoutx()\neval('x = 3;');\nr = 1;\n");
    ASSERT_EQ(run_text("a = withx();"), 0) << message();
    EXPECT_EQ(variable("a"), "3");
    EXPECT_EQ(run_text("b = withoutx();"), err::varNotFound);
    EXPECT_NE(out[2].find("'x'"), std::string::npos) << out[2];
    unwind_frames(ctx, 0);
}

TEST_F(FunctionValuesTest, EvalLeavesTheDataLimitAsItWas) {
    const int32_t limit = ctx->data_capacity;
    struct Case {
        const char* text;
        int status;
    };
    // Both successful evals and both kinds of failure, one in compiling the text and one in the
    // type of the argument, must restore the limit.
    const Case cases[] = {
        {"x = 3; eval('x = 4;');", 0},
        {"y = eval('2 + 3');", 0},
        {"eval(')');", err::unexpectedRightPar},
        {"eval(3);", err::wrongType46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run_text(c.text), c.status) << message();
        EXPECT_EQ(ctx->data_capacity, limit);
        unwind_frames(ctx, 0);
    }
    EXPECT_EQ(variable("x"), "4");
    EXPECT_EQ(variable("y"), "5");
}

TEST_F(FunctionValuesTest, EvalOfTextThatLeavesNoRoomToCompile) {
    // A text that takes nearly all the free data space: no room is left for the code.
    const int32_t limit = ctx->data_capacity;
    const int32_t free_units = ctx->data_capacity - ctx->data_used;
    // At four characters to a unit the text leaves 8 units: with 1000 free, 4 * 992 = 3968
    // characters fill 992.
    const int32_t characters = 4 * (free_units - 8);
    std::string text(static_cast<size_t>(characters), ' ');
    ASSERT_EQ(push_string(ctx, characters, text.data()), 0);
    const int32_t frame = ctx->innermost_frame;
    EXPECT_EQ(eval(ctx, 0, 0), err::dataOverflow);
    EXPECT_EQ(ctx->data_capacity, limit);
    EXPECT_EQ(ctx->innermost_frame, frame);
}

TEST_F(FunctionValuesTest, ReferenceOpcodesTakeTheirLibrary) {
    // 318 takes the library from its operand, 317 from the calling frame.
    Assembler with_operand;
    with_operand.text8(Op::string8, "f").op(Op::function_reference, {7}).op(Op::thread_end);
    ASSERT_EQ(run(with_operand), 0);
    int32_t tag = 0;
    int32_t bytes = 0;
    void* data = nullptr;
    ASSERT_EQ(get_binary(ctx, 0, &tag, &bytes, &data), 0);
    ASSERT_EQ(tag, tag_word(BinaryTag::function_reference));
    int16_t library = 0;
    // The library index is the 16-bit field at byte 2 of the reference; memcpy reads it without
    // assuming alignment.
    std::memcpy(&library, static_cast<const char*>(data) + 2, 2);
    EXPECT_EQ(library, 7);
    unwind_frames(ctx, 0);

    ASSERT_EQ(run(Assembler().text8(Op::string8, "f").op(Op::str2fun).op(Op::thread_end)), 0);
    ASSERT_EQ(get_binary(ctx, 0, &tag, &bytes, &data), 0);
    std::memcpy(&library, static_cast<const char*>(data) + 2, 2);
    EXPECT_EQ(library, current_library_index(ctx));
    unwind_frames(ctx, 0);
}

TEST_F(FunctionValuesTest, ReferenceReplacesTheNameAmongTheValuesAbove) {
    ASSERT_EQ(push_string(ctx, 3, "sin"), 0);
    ASSERT_EQ(push_real(ctx, 1), 0);
    ASSERT_EQ(push_real(ctx, 2), 0);
    // Depth 2 is the name, pushed first; the reference must take its place without moving the 1
    // and 2 above.
    ASSERT_EQ(make_function_reference(ctx, 2, 0), 0);
    EXPECT_EQ(value_descriptor(ctx, 2)->extra, tag_word(BinaryTag::function_reference));
    EXPECT_EQ(top(2), (std::vector<std::string>{"1", "2"}));
}

TEST_F(FunctionValuesTest, InlineFunctionWithoutTextHasNoSource) {
    ASSERT_EQ(compile_inline_code(ctx, "x + 1", 5, 0, 1), 0);
    // compile_inline_code keeps no text: fun2str has nothing to give.
    const char* text = nullptr;
    // Starts at -1 so that the 0 below shows the call wrote it.
    int32_t length = -1;
    const int16_t* code = nullptr;
    const void* packed = nullptr;
    ASSERT_EQ(get_function_value(ctx, 0, &code, &text, &length, &packed), 0);
    ASSERT_EQ(length, 0);
    EXPECT_EQ(fun2str(ctx), err::wrongType);
}

}  // namespace
}  // namespace mervato
