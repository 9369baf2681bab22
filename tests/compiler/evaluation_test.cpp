// Evaluation entry points, inspected without running (and with the interpreter where a value
// must exist): workspace names of the base frame, the command line, lists of values, the
// sandbox check, code blocks, inline code and the removal of an evaluation frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "engine/support/engine_fixture.h"
#include "vm/vm.h"

namespace mervato {
namespace {

// Gives the rows a callable entry; where a test only checks or compiles code, its result plays no
// part.
int handler(EngineContext*, int, int, void*) {
    return 0;
}

// Calls the function value given as its argument and, entered again with its result, keeps
// that result in place of the argument.
int g_resumed_nargin = 0;
int call_back(EngineContext* ctx, int nargin, int, void*) {
    // A count of zero or more marks the first entry. The negative count of the second entry is the
    // only thing that tells the two apart, so this test has to come before anything touches the
    // stack.
    if (nargin >= 0) return call_function_value(ctx, 0, 0, 1, true);
    g_resumed_nargin = nargin;
    drop_below(ctx, 1, 1);
    return 0;
}

// The row order is part of the tests, because ext() takes these row numbers. The rows starting
// with "!" or "@" occupy positions too and set the section for the rows up to the next such
// header. Rows 1, 3 and 6 share name, handler and limits, so a different answer for them in
// SandboxCheck can come only from their section.
const ExtensionEntry kRows[] = {
    {nullptr, const_cast<ErrorMessageEntry*>(kLanguageErrorTable), 0, "+errmsgtable", 0, 0, 0, 0},
    {as_handler(handler), nullptr, 0, "plus", 2, 2, 1, 1},  // 1: no header
    {nullptr, nullptr, 0, "!safe", 0, 0, 0, 0},
    {as_handler(handler), nullptr, 0, "plus", 2, 2, 1, 1},  // 3
    {as_handler(handler), nullptr, 0, "disp", 1, 1, 0, 0},  // 4
    {nullptr, nullptr, 0, "@unsafe", 0, 0, 0, 0},
    {as_handler(handler), nullptr, 0, "plus", 2, 2, 1, 1},      // 6
    {as_handler(call_back), nullptr, 0, "callit", 1, 1, 0, 1},  // 7
    {nullptr, nullptr, 0, "!objects", 0, 0, 0, 0},
    {as_handler(handler), nullptr, -1, "Q", 0, 64, 0, 1},  // 9: a constructor
    {}};

class EvaluationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(install_extension_table(ctx, kRows, false), 0);
        // Adds up the rows of the other installed tables. The sum is the position of row 0 of
        // kRows only as long as kRows is the last table, so a table installed behind it would
        // shift what ext() gives.
        for (int32_t t = 0; t < ctx->table_count; ++t)
            if (ctx->table_refs[t].entries != kRows) first_position += ctx->table_refs[t].count;
    }
    const CallFrame& base() { return *frame_at(ctx, 0); }
    // The names follow the frame header and the name_capacity slots, 32 bytes each, so k = 1 reads
    // bytes 32 to 63. strnlen bounds the read because a name of full width has no terminating
    // zero. The start moves whenever name_capacity grows, so it is computed anew on each call.
    std::string base_name(int32_t k) {
        const char* names = reinterpret_cast<const char*>(ctx->descriptor_base + kFrameHeaderWords +
                                                          base().name_capacity);
        return std::string(names + 32 * k, strnlen(names + 32 * k, 32));
    }
    // Compiles the text without running it. After a result of 0 the evaluation frame stays in
    // place, and the test must either run it with vm_run or remove it with unwind_frames.
    int eval(const char* text) {
        return eval_in_frame(ctx, text, static_cast<int32_t>(std::strlen(text)), 0, false, false, 0,
                             false, false, true, true, false, false);
    }
    // The size of the value counts doubles, and each holds four code words. The zeros that pad the
    // last double are stripped, but a zero operand at the very end would go with them, so this
    // suits code that ends in a nonzero word such as 335.
    std::vector<CodeWord> top_code() {
        const auto* words = reinterpret_cast<const CodeWord*>(value_data(ctx, 0));
        std::vector<CodeWord> out(words, words + 4 * value_descriptor(ctx, 0)->size);
        while (!out.empty() && out.back() == 0)
            out.pop_back();
        return out;
    }
    bool safe(std::vector<CodeWord> code) {
        // Rounds up to whole doubles, the unit in which push_matrix reserves room: 5 words become
        // 8, the last three being zero.
        code.resize((code.size() + 3) / 4 * 4, 0);
        double* data = nullptr;
        EXPECT_EQ(push_matrix(ctx, 1, static_cast<int32_t>(code.size() / 4), &data, nullptr), 0);
        std::memcpy(data, code.data(), 2 * code.size());
        ctx->code_kind = 3;
        // The checker finds the code through code_kind and a byte offset from data_base, not
        // through a pointer.
        ctx->code_offset = static_cast<int32_t>(reinterpret_cast<uint8_t*>(data) -
                                                reinterpret_cast<uint8_t*>(ctx->data_base));
        // Cleared first, so that a 1 found afterwards was set by this check and not left by an
        // earlier compilation.
        ctx->trusted_code = 0;
        const bool answer = code_is_sandbox_safe(ctx);
        drop_below(ctx, 0, 1);
        return answer;
    }
    // Opcodes number the rows across all installed tables, hence first_position is added to the
    // row within kRows.
    CodeWord ext(int32_t row) const {
        return static_cast<CodeWord>(kFirstExtensionOpcode + first_position + row);
    }

    // The block must stay declared before ctx: members are initialised in order of declaration,
    // and ctx is created from the block.
    testing::EngineBlock block{1 << 20};
    EngineContext* ctx = block.create_and_reset();
    int32_t first_position = 0;
};

TEST_F(EvaluationTest, BaseFrameNames) {
    ASSERT_EQ(eval("x=1;"), 0);
    EXPECT_EQ(ctx->code_kind, 3);
    EXPECT_EQ(frame_at(ctx, ctx->innermost_frame)->from_value, 1);
    ASSERT_EQ(vm_run(ctx, 0), 0);
    ASSERT_EQ(eval("x=1;"), 0);
    ASSERT_EQ(vm_run(ctx, 0), 0);
    // The second x=1 found the name of the first and took no new slot, so the frame holds just
    // "ans" and x.
    EXPECT_EQ(base().nlocals, 2);
    EXPECT_EQ(base_name(0), "ans");
    EXPECT_EQ(base_name(1), "x");

    // Compiled and never run: z holds no value and goes at the next compaction.
    ASSERT_EQ(eval("z=x;"), 0);
    EXPECT_EQ(base().nlocals, 3);
    unwind_frames(ctx, 0);
    ASSERT_EQ(eval("x;"), 0);
    EXPECT_EQ(base().nlocals, 2);
    unwind_frames(ctx, 0);

    // More names than slots: each overflowing attempt doubles the free slots (16 wanted free
    // at first, 2 added to the 14; then 32 wanted, 16 added), so that many names cost a few
    // attempts and not one attempt per 16 names.
    char many[256] = {};
    // The limit of 16 holds for one piece, not for the array. The 20 pieces take 10 * 5 + 10 * 6 =
    // 110 of the 256 characters.
    for (int k = 0; k < 20; ++k)
        std::snprintf(many + std::strlen(many), 16, "v%d=1;", k);
    ASSERT_EQ(eval(many), 0);
    // The capacity goes from 16 to 18 and then to 34. The 22 names are "ans", x and v0 to v19.
    EXPECT_EQ(base().name_capacity, 34);
    EXPECT_EQ(base().nlocals, 22);
    // Growth shifts the place where the names start, so this shows that the old names moved along
    // with it.
    EXPECT_EQ(base_name(1), "x");
}

TEST_F(EvaluationTest, NoRoomForANameSlot) {
    // Values fill the DescriptorStack until less than one slot lies above the reserve.
    while (ctx->descriptor_capacity - ctx->descriptor_top >=
           kEvalDescriptorReserve + 1 + kLocalNameWords)
        ASSERT_EQ(push_real(ctx, 1), 0);
    const int32_t capacity = base().name_capacity;
    char many[256] = {};
    // Four names more than the frame has slots, so the text cannot compile unless the frame grows,
    // and the filled stack leaves no room for that.
    for (int32_t k = 0; k < capacity + 4; ++k)
        std::snprintf(many + std::strlen(many), 16, "v%d=1;", k);
    EXPECT_EQ(eval(many), err::varTableOverflow);
    // A failed growth must leave the frame as it was, with no code pending, or the next evaluation
    // would start from a half-changed state.
    EXPECT_EQ(base().name_capacity, capacity);
    EXPECT_EQ(ctx->code_kind, 0);
    // A name that fits the slots there still compiles.
    EXPECT_EQ(eval("a=1;"), 0);
}

TEST_F(EvaluationTest, ReturnVariablesInANewFrame) {
    const char text[] = "q=1;";
    ASSERT_EQ(eval_in_frame(ctx, text, 4, 1, false, true, 0, true, false, true, true, true, true),
              0);
    const std::vector<CodeWord> code = top_code();
    // Guards the index below: with fewer than two words, the unsigned size() - 2 would wrap
    // around.
    ASSERT_GE(code.size(), 2u);
    EXPECT_EQ(code[code.size() - 2], 121);
    EXPECT_EQ(code.back(), 335);
    const CallFrame* f = frame_at(ctx, ctx->innermost_frame);
    EXPECT_GE(f->nlocals, 2);  // "ans" and q
}

TEST_F(EvaluationTest, CommandLine) {
    // Any nonzero value would do; it shows that the entry point clears last_error.
    ctx->last_error = 29;
    // Here err::suspended means success: the code is compiled and waits for vm_run. Other results
    // mean that nothing is left to run.
    EXPECT_EQ(execute_command_line(ctx, "x = 1;", -1, true), err::suspended);
    EXPECT_EQ(ctx->last_error, 0);
    ASSERT_EQ(vm_run(ctx, 0), 0);

    const char text[] = "y = 2;\nfunction r = f\nr = 3;\n";
    EXPECT_EQ(execute_command_line(ctx, text, -1, true), err::suspended);
    int32_t cli = -1;
    // Functions defined on the command line go to the library "_cli". The base library 0 must use
    // that library, or later commands could not see f.
    ASSERT_EQ(get_library_id(ctx, "_cli", -1, true, &cli), 0);
    EXPECT_GE(find_function(ctx, "f", -1, nullptr, 0, cli, false, nullptr), 0);
    EXPECT_TRUE(library_uses(ctx, 0, cli));
    ASSERT_EQ(vm_run(ctx, 0), 0);

    // Text that does not compile must leave neither pending code nor an evaluation frame behind.
    EXPECT_NE(execute_command_line(ctx, ")", -1, true), err::suspended);
    EXPECT_EQ(ctx->code_kind, 0);
    EXPECT_EQ(ctx->innermost_frame, 0);
}

TEST_F(EvaluationTest, ListsOfValues) {
    int32_t count = 0;
    ASSERT_EQ(compile_string_in_frame(ctx, "[1 2], 'a'", -1, &count), 0);
    EXPECT_EQ(count, 2);
    // The two listed values become the results asked of the frame, so count and nargout agree.
    EXPECT_EQ(frame_at(ctx, ctx->innermost_frame)->nargout, 2);
    EXPECT_EQ(ctx->trusted_code, 1);
    pop_eval_frame(ctx);
    EXPECT_EQ(ctx->innermost_frame, 0);

    // A constant list passes, while a function call is refused and its frame removed. The trusted
    // entry point below accepts the same text, so the refusal comes from the check and not from
    // the syntax.
    EXPECT_EQ(compile_string_in_frame(ctx, "sin(1)", -1, &count), err::secViolation);
    EXPECT_EQ(ctx->innermost_frame, 0);
    EXPECT_EQ(ctx->code_kind, 0);
    ASSERT_EQ(compile_string_in_frame_trusted(ctx, "sin(1)", -1, &count), 0);
    pop_eval_frame(ctx);
    EXPECT_EQ(ctx->innermost_frame, 0);
}

TEST_F(EvaluationTest, SandboxCheck) {
    // 243 is plus and 335 the return. The code needs nothing from a frame, whereas the load of
    // local 0 below makes the check fail although a return follows.
    EXPECT_TRUE(safe({1, 2, 243, 335}));
    EXPECT_EQ(ctx->trusted_code, 1);
    EXPECT_FALSE(safe({92, 0, 335}));
    EXPECT_FALSE(safe({331, 1, 0, 0, 335}));
    EXPECT_FALSE(safe({1, 1, 1}));            // no return before the end of the code value
    EXPECT_TRUE(safe({ext(3), 2, 1, 335}));   // "!" section, safe core name
    EXPECT_FALSE(safe({ext(4), 1, 0, 335}));  // "!" section, but disp is no safe built-in
    EXPECT_FALSE(safe({ext(6), 2, 1, 335}));  // "@" section
    EXPECT_FALSE(safe({ext(1), 2, 1, 335}));  // no section
    EXPECT_TRUE(safe({ext(9), 0, 1, 335}));   // a constructor under a "!" header
}

TEST_F(EvaluationTest, CodeBlocks) {
    // The 7 serves as the argument of the block; it must be on the stack before the call.
    ASSERT_EQ(push_real(ctx, 7), 0);
    const CodeWord words[] = {92, 0};
    ASSERT_EQ(run_code_block(ctx, words, 2, 1, 1, 2, 0, true), 0);
    const int32_t F = ctx->innermost_frame;
    EXPECT_NE(F, 0);
    const CallFrame* f = frame_at(ctx, F);
    EXPECT_EQ(f->nlocals, 2);
    // Both locals start out empty. The argument is not bound to a slot but stays on top of the
    // stack, with the code value directly beneath it.
    EXPECT_EQ(frame_slots(ctx, F)[0], -1);
    EXPECT_EQ(frame_slots(ctx, F)[1], -1);
    EXPECT_EQ(*reinterpret_cast<const double*>(value_data(ctx, 0)), 7);
    const auto* code_block = reinterpret_cast<const CodeWord*>(value_data(ctx, 1));
    EXPECT_EQ(code_block[0], 92);
    // Two words were passed in, and the return was appended behind them at index 2.
    EXPECT_EQ(code_block[2], 335);
    EXPECT_EQ(ctx->code_kind, 3);
    pop_eval_frame(ctx);
    EXPECT_EQ(ctx->innermost_frame, 0);

    ASSERT_EQ(compile_inline_code(ctx, "1+2", -1, 0, 1), 0);
    const ValueDescriptor& d = *value_descriptor(ctx, 0);
    EXPECT_TRUE(is_binary(d, BinaryTag::inline_function));
    const auto* data = reinterpret_cast<const CodeWord*>(value_data(ctx, 0));
    const int16_t n = data[0];
    EXPECT_EQ(data[1], 0x10);
    EXPECT_EQ(data[2], 0);
    EXPECT_EQ(data[3], 0);
    EXPECT_EQ(data[4], 1);
    EXPECT_EQ(data[5], 1);
    // The first word gives n, and the source length follows the n words after it. It is 0 here, so
    // no source text is kept.
    EXPECT_EQ(data[1 + n], 0);  // the source length
    // Needed bytes are the first word, n words and the source length. With n = 9 that would be 22,
    // so a size of 3 doubles (24 bytes) would do.
    EXPECT_LE(2 + 2 * n + 2, 8 * d.size);
}

double run_and_take(EngineContext* ctx) {
    // EXPECT and not ASSERT, because ASSERT macros return without a value and so do not compile in
    // a function that returns a double.
    EXPECT_EQ(vm_run(ctx, 0), 0);
    // The number is copied out before the drop, since the value's storage belongs to the stack.
    const double x = *reinterpret_cast<const double*>(value_data(ctx, 0));
    drop_below(ctx, 0, 1);
    return x;
}

TEST_F(EvaluationTest, CallsThatRun) {
    const char text[] =
        "function r = f(x)\nr = x - 1;\n"
        "function r = f0\nr = 5;\n";
    ASSERT_EQ(execute_command_line(ctx, text, -1, true), err::suspended);
    ASSERT_EQ(vm_run(ctx, 0), 0);
    int32_t cli = -1;
    ASSERT_EQ(get_library_id(ctx, "_cli", -1, true, &cli), 0);

    ASSERT_EQ(push_string(ctx, 1, "f"), 0);
    ASSERT_EQ(push_real(ctx, 3), 0);
    // The count of 2 covers the function value and its argument. A name given as text is looked up
    // from the library passed here, so cli is needed; the result is 3 - 1 = 2.
    ASSERT_EQ(call_callable_value(ctx, false, cli, 2, 1, true), 0);
    EXPECT_EQ(run_and_take(ctx), 2);
    ASSERT_EQ(push_function_reference(ctx, "f", 1, cli), 0);
    ASSERT_EQ(push_real(ctx, 3), 0);
    // Library 0 is enough this time, as the reference was made with cli.
    ASSERT_EQ(call_callable_value(ctx, false, 0, 2, 1, true), 0);
    EXPECT_EQ(run_and_take(ctx), 2);

    // Text evaluated in a function's frame cannot create variables.
    ASSERT_EQ(push_real(ctx, 3), 0);
    // Only sets up the frame of f without running it, so that the next evaluation takes place
    // inside a function. The unwind below removes that frame again.
    ASSERT_EQ(call_function_by_name(ctx, "f", cli, 1, 1, false, false, false), 0);
    EXPECT_EQ(eval("fresh = 1;"), err::varNotFound);
    EXPECT_EQ(ctx->code_kind, 0);
    unwind_frames(ctx, 0);

    // Reset so that a value left from an earlier run cannot satisfy the check at the end.
    g_resumed_nargin = 0;
    ASSERT_EQ(execute_command_line(ctx, "y = callit('f0');", -1, true), err::suspended);
    ASSERT_EQ(vm_run(ctx, 0), 0);
    // callit is entered first with one argument, and again with -2 once f0 has returned. This
    // value also proves that the second entry took place.
    EXPECT_EQ(g_resumed_nargin, -2);
}

}  // namespace
}  // namespace mervato
