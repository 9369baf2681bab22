// Calls and returns: vm_call_by_name, the call of a function-table row (331), the call with
// list expansion (333), the returns 334 and 335 and the end of code (346) in frames entered
// from native code, and call-and-resume of an extension handler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/vm_fixture.h"

namespace mervato {
namespace {

using testing::Assembler;
using testing::Op;
using testing::Probe;
using testing::ProbeTable;

class CallTest : public testing::VmTest {
  protected:
    void SetUp() override {
        VmTest::SetUp();
        // Row 0 notes the arguments of the running function: its nargin, then its locals 1 to
        // nargout (the probe's operand), loaded and described.
        probes.add("args", [this](EngineContext* c, int, int count) {
            seen.push_back("nargin " + std::to_string(frame_at(c, c->innermost_frame)->nargin));
            for (int local = 1; local <= count; ++local) {
                if (load_variable(c, local) != 0) {
                    seen.push_back("undefined");
                    continue;
                }
                seen.push_back(describe(0));
                drop_below(c, 0, 1);
            }
            return 0;
        });
        // Row 1 notes the code offset it was called with (the position past its instruction).
        probes.add("where", [this](EngineContext* c, int, int) {
            offsets.push_back(c->code_offset);
            return 0;
        });
        // Row 2 pushes a value sequence of the reals 1, 2, 3.
        probes.add("sequence", [](EngineContext* c, int, int) {
            for (double x : {1.0, 2.0, 3.0})
                if (int e = push_real(c, x)) return e;
            if (int e = make_list(c, 3, false, nullptr, 0)) return e;
            value_descriptor(c, 0)->extra = list_kind_word(ListKind::value_sequence);
            return 0;
        });
        install(probes);
        args = opcode(probes, 0);
        where = opcode(probes, 1);
        sequence = opcode(probes, 2);
    }

    int32_t word_offset(const CodeWord* code) const {
        return static_cast<int32_t>(code - reinterpret_cast<const CodeWord*>(ctx->code_base));
    }

    ProbeTable probes;
    int args = 0;
    int where = 0;
    int sequence = 0;
    std::vector<std::string> seen;
    std::vector<int32_t> offsets;
};

TEST_F(CallTest, CallByNameStartsAfterTheNameTable) {
    // y = f(x): 2 locals, 1 input, a name table: the code starts at word 5 + 1 + 32.
    Assembler f = Assembler::function({"y", "x"}, {1}, 1);
    ASSERT_EQ(f.code_start(), 38);
    f.ext(where, 0, 0).ext(args, 0, 1).op(Op::int16_real, {7}).op(Op::return_block);
    const int32_t row = define("f", f);
    ASSERT_EQ(push_real(ctx, 5), 0);
    const int32_t stack_top = ctx->descriptor_top;

    EXPECT_EQ(vm_call_by_name(ctx, "f", 0, 1, 1, 0, 0), 0);
    const int32_t code = function_rows(ctx)[row].block;
    EXPECT_EQ(offsets, std::vector<int32_t>{2 * (code + 38 + 3)});
    EXPECT_EQ(seen, (std::vector<std::string>{"nargin 1", "5"}));
    EXPECT_EQ(ctx->descriptor_top, stack_top);  // the result replaced the argument
    EXPECT_EQ(describe(0), "7");
    EXPECT_EQ(ctx->code_kind, 0);
    EXPECT_EQ(ctx->running, 0);
    EXPECT_EQ(out[2], "");
}

TEST_F(CallTest, CallByNameOfAnUnknownNameReportsAtOnce) {
    ctx->code_kind = 1;
    EXPECT_EQ(vm_call_by_name(ctx, "nosuch", 0, 0, 1, 0, 0), err::undefFun);
    EXPECT_EQ(out[2], "Undefined function 'nosuch'\n");
    EXPECT_EQ(ctx->code_kind, 0);
    EXPECT_EQ(ctx->running, 0);

    // A function without code is refused the same way.
    int32_t row = -1;
    ASSERT_EQ(register_function(ctx, "empty", -1, nullptr, 0, 0, false, false, 0, &row), 0);
    out[2].clear();
    EXPECT_EQ(vm_call_by_name(ctx, "empty", 0, 0, 1, 0, 0), err::undefFun);
    EXPECT_NE(out[2].find("'empty'"), std::string::npos);
}

TEST_F(CallTest, RestrictedCallRunsSandboxed) {
    ProbeTable unsafe;
    unsafe.add_header("@unsafe");
    Probe& hidden = unsafe.add("hidden");
    install(unsafe);
    Assembler f = Assembler::function({"y"}, {}, 0);
    f.ext(opcode(unsafe, 1), 0, 0).op(Op::return_function);
    define("f", f);
    EXPECT_EQ(vm_call_by_name(ctx, "f", 0, 0, 0, 1, 0), err::secViolation);
    EXPECT_EQ(hidden.calls, 0);
    EXPECT_EQ(vm_call_by_name(ctx, "f", 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(hidden.calls, 1);
}

TEST_F(CallTest, CallOfARowContinuesAfterItsOperands) {
    // A name of exactly 32 characters.
    const std::string name = "abcdefghijklmnopqrstuvwxyz_12345";
    ASSERT_EQ(name.size(), 32u);
    for (const std::string& callee : {std::string("g"), name}) {
        SCOPED_TRACE(callee);
        seen.clear();
        Assembler g = Assembler::function({"r", "a"}, {1}, 1);
        g.ext(args, 0, 1).op(Op::pi).op(Op::return_block);
        const int32_t row = define(callee, g);
        Assembler main;
        main.op(Op::int16_real, {5})
            .op(Op::call_function, {row, 1, 1})
            .op(Op::constant_one)
            .op(Op::thread_end);
        ASSERT_EQ(run(main), 0);
        EXPECT_EQ(seen, (std::vector<std::string>{"nargin 1", "5"}));
        EXPECT_EQ(top(2), (std::vector<std::string>{"3.1415926535897931", "1"}));
        EXPECT_EQ(values(), 2);
        unwind_frames(ctx, 0);
    }
}

TEST_F(CallTest, CallWithExpansion) {
    Assembler h = Assembler::function({"r", "a", "b", "c", "d"}, {1, 2, 3, 4}, 1);
    h.ext(args, 0, 4).op(Op::constant_one).op(Op::return_block);
    define("h", h);
    struct Case {
        const char* what;
        Assembler code;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        // feval: the callee deepest, [] on top.
        {"feval",
         Assembler()
             .text8(Op::string8, "h")
             .op(Op::int16_real, {1})
             .op(Op::int16_real, {2})
             .op(Op::empty_matrix)
             .op(Op::call_by_name, {4, 1}),
         {"nargin 2", "1", "2", "undefined", "undefined"}},
        // A call by name: the name on top of its arguments.
        {"name",
         Assembler()
             .op(Op::int16_real, {1})
             .op(Op::int16_real, {2})
             .op(Op::int16_real, {3})
             .text8(Op::string8, "h")
             .op(Op::call_by_name, {4, 1}),
         {"nargin 3", "1", "2", "3", "undefined"}},
        // A value sequence of three elements gives three arguments in its place.
        {"sequence",
         Assembler()
             .op(Op::int16_real, {10})
             .ext(sequence, 0, 1)
             .text8(Op::string8, "h")
             .op(Op::call_by_name, {3, 1}),
         {"nargin 4", "10", "1", "2", "3"}},
        {"feval with sequence first",
         Assembler()
             .text8(Op::string8, "h")
             .ext(sequence, 0, 1)
             .op(Op::int16_real, {10})
             .op(Op::empty_matrix)
             .op(Op::call_by_name, {4, 1}),
         {"nargin 4", "1", "2", "3", "10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        Assembler code = c.code;
        code.op(Op::thread_end);
        ASSERT_EQ(run(code), 0);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(values(), 1);
        EXPECT_EQ(describe(0), "1");
        unwind_frames(ctx, 0);
    }
}

TEST_F(CallTest, CountsBeyondTheStackedValuesAreNoCall) {
    // Compiled code stacks every argument it counts; code from a damaged saved state may count
    // more, and the words below would be read as values. Inside a function the frame's own
    // area does not count.
    Assembler g = Assembler::function({"r", "a"}, {1}, 1);
    g.ext(args, 0, 1).op(Op::pi).op(Op::return_block);
    const int32_t row = define("g", g);
    Assembler outer = Assembler::function({"r", "x", "y", "z"}, {1}, 1);
    outer.op(Op::int16_real, {5}).op(Op::call_function, {row, 4, 1}).op(Op::return_block);
    const int32_t outer_row = define("outer", outer);
    // A row without code is called by its name, which looks at the arguments' classes.
    int32_t by_name = -1;
    ASSERT_EQ(register_function(ctx, "empty", -1, nullptr, 0, 0, false, false, 0, &by_name), 0);
    const struct {
        const char* what;
        Assembler code;
    } cases[] = {
        {"call of a row", Assembler().op(Op::int16_real, {5}).op(Op::call_function, {row, 2, 1})},
        {"negative count", Assembler().op(Op::call_function, {row, -1, 1})},
        {"row called by its name", Assembler().op(Op::call_function, {by_name, 3, 1})},
        {"call by name", Assembler().text8(Op::string8, "g").op(Op::call_by_name, {3, 1})},
        {"inside a function",
         Assembler().op(Op::int16_real, {1}).op(Op::call_function, {outer_row, 1, 1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        Assembler code = c.code;
        EXPECT_EQ(run(code.op(Op::thread_end)), err::illegal);
        EXPECT_TRUE(seen.empty());
        // The message says what is wrong rather than the bare "Illegal error".
        char text[160];
        get_error_message_text(ctx, err::illegal, false, text, sizeof text, nullptr);
        EXPECT_EQ(std::string(text).rfind("Damaged code: it takes ", 0), 0u) << text;
        unwind_frames(ctx, 0);
    }
}

TEST_F(CallTest, ReturnsToNativeCodeEndTheRun) {
    // 334 without outputs, 335 keeping the top values, 346 ending the code.
    Assembler no_output = Assembler::function({"x"}, {0}, 0);
    no_output.op(Op::return_function);
    Assembler code_block = Assembler::function({"p", "q"}, {}, 2);
    code_block.op(Op::int16_real, {8}).op(Op::int16_real, {9}).op(Op::return_block);
    define("none", no_output);
    define("block", code_block);
    define("ends", Assembler::function({}, {}, 0, false).op(Op::goldenratio).op(Op::thread_end));

    ASSERT_EQ(push_real(ctx, 1), 0);
    const int32_t stack_top = ctx->descriptor_top;
    EXPECT_EQ(vm_call_by_name(ctx, "none", 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(ctx->descriptor_top, stack_top - kDescriptorWords);  // the argument is gone
    EXPECT_EQ(ctx->code_kind, 0);

    EXPECT_EQ(vm_call_by_name(ctx, "block", 0, 0, 2, 0, 0), 0);
    EXPECT_EQ(top(2), (std::vector<std::string>{"8", "9"}));
    EXPECT_EQ(ctx->code_kind, 0);
    EXPECT_EQ(ctx->running, 0);

    EXPECT_EQ(vm_call_by_name(ctx, "ends", 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(describe(0), "1.6180339887498949");
    EXPECT_EQ(ctx->code_kind, 0);
    EXPECT_EQ(ctx->running, 0);
    unwind_frames(ctx, 0);
}

class ResumeTest : public CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        // Called with one argument: keeps 42 as its working value, then calls two() for two
        // results; entered again, it adds everything up and returns the sum.
        Probe& p = resumer.add("resumer", [this](EngineContext* c, int nargin, int) {
            if (nargin >= 0) {
                EXPECT_EQ(nargin, 1);
                if (int e = push_real(c, 42)) return e;
                if (int e = push_string(c, 3, "two")) return e;
                return call_function_value(c, 0, 0, 2, true);
            }
            EXPECT_EQ(nargin, -3);
            // Beneath the two results: the name, the working value and the argument.
            beneath = {describe(4), describe(3), describe(2), describe(1), describe(0)};
            double sum = 0;
            for (int depth : {0, 1, 3, 4}) {
                double x = 0;
                EXPECT_EQ(get_real_scalar(c, depth, &x), 0);
                sum += x;
            }
            if (int e = push_real(c, sum)) return e;
            drop_below(c, 1, 5);
            return 0;
        });
        calls = &p;
        install(resumer);
        Assembler two = Assembler::function({"p", "q"}, {}, 2);
        two.op(Op::int16_real, {7}).op(Op::int16_real, {8}).op(Op::return_block);
        define("two", two);
    }
    ProbeTable resumer;
    Probe* calls = nullptr;
    std::vector<std::string> beneath;
};

TEST_F(ResumeTest, HandlerIsEnteredAgainWithTheResults) {
    Assembler main;
    main.op(Op::int16_real, {5})
        .ext(opcode(resumer, 0), 1, 1)
        .op(Op::constant_one)
        .op(Op::thread_end);
    ASSERT_EQ(run(main), 0);
    EXPECT_EQ(calls->counts, (std::vector<std::pair<int, int>>{{1, 1}, {-3, 1}}));
    EXPECT_EQ(beneath, (std::vector<std::string>{"5", "42", "'two'", "7", "8"}));
    EXPECT_EQ(top(2), (std::vector<std::string>{"62", "1"}));
    EXPECT_EQ(values(), 2);
}

}  // namespace
}  // namespace mervato
