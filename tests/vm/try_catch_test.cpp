// Try/catch across frames, restricted frames and user breaks, error/assert opcodes, the error
// context name of a failing instruction, tracebacks, line markers with tracing, breakpoints
// and the line profiler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vm_fixture.h"

namespace mervato {
namespace {

using testing::Assembler;
using testing::BreakCounter;
using testing::FakeClock;
using testing::Op;
using testing::ProbeTable;

// Tests assemble small functions by hand, run them and then read what is left: the status, the
// text in out, the frames and values not yet unwound, and seen, which the note probe fills. Jump
// and catch offsets count code words from the end of the instruction that holds them, where an
// opcode takes one word plus one per operand and a probe call takes three. In the first test the
// catch offset 9 is 2 + 4 + 2 + 1: the push of 99, the call, the push of 5 and thread_end.
class TryCatchTest : public testing::VmTest {
  protected:
    void SetUp() override {
        VmTest::SetUp();
        // Every row may be called from restricted frames.
        probes.add_header("!allowed");
        // Records a description of the top value and takes it off the stack, so a catch block can
        // leave a mark without changing the values the test looks at later.
        probes.add("note", [this](EngineContext* c, int, int) {
            seen.push_back(describe(0));
            drop_below(c, 0, 1);
            return 0;
        });
        // A probe has no frame of its own, so the innermost frame is the caller's. Setting the
        // flag from inside the code lets a function arm its try first and become restricted
        // afterwards.
        probes.add("restrict", [](EngineContext* c, int, int) {
            frame_at(c, c->innermost_frame)->restricted = 1;
            return 0;
        });
        // True for the first two calls.
        probes.add("deeper", [this](EngineContext* c, int, int) {
            return push_logical(c, ++depth_calls <= 2 ? 1 : 0);
        });
        // Whatever failure holds becomes the probe's status and so the error raised at the calling
        // instruction. Changing it between runs lets the same assembled code raise different
        // errors.
        probes.add("fail", [this](EngineContext*, int, int) { return failure; });
        // Makes the calling frame a method of Poly, or with `marked` set inline code.
        probes.add("mark", [this](EngineContext* c, int, int) {
            CallFrame* frame = frame_at(c, c->innermost_frame);
            if (marked == 0) return name_pool_intern(c, "Poly", 4, 32, &frame->class_id);
            frame->function_id = kInlineFunctionId;
            return 0;
        });
        install(probes);
        // The header takes row 0, so the opcodes start at 1 and follow the order of the add calls.
        // A probe added in between shifts the numbers of those after it.
        note = opcode(probes, 1);
        restrict = opcode(probes, 2);
        deeper = opcode(probes, 3);
        fail = opcode(probes, 4);
        mark = opcode(probes, 5);
    }

    // The row of a function, registered before its code exists so that code may call it.
    int32_t row(const std::string& name) {
        // The placeholder just returns. A later define under the same name replaces the code and
        // keeps the row, which is why the number can already stand in call_function and
        // line_marker operands, even in a function that calls itself.
        return define(name, Assembler::function({"v"}, {}, 0).op(Op::return_block));
    }

    ProbeTable probes;
    int note = 0;
    int fail = 0;
    int restrict = 0;
    int deeper = 0;
    int mark = 0;
    // With 0 the mark probe sets the class of the frame; any other value turns the frame into
    // inline code.
    int marked = 0;
    int failure = err::badArg;
    // Not reset between runs, so deeper answers 1 twice per test, not twice per call from the
    // test.
    int depth_calls = 0;
    std::vector<std::string> seen;
};

// The error in g ends g and f, cuts the stack of h back to the one value set_catch was told to
// keep, and goes on at the catch. So 99 is dropped, 5 is not pushed and 7 remains. thread_end
// leaves the frame of h standing, which lets the test look at its values and its catch state after
// the call.
TEST_F(TryCatchTest, ErrorTwoCallsDeepContinuesAtTheCatch) {
    const int32_t f = row("f");
    const int32_t g = row("g");
    // h: 7; try (keeping 1 value); 99; f(); 5; end | catch: lasterr, noted.
    Assembler hc = Assembler::function({"v"}, {}, 0);
    hc.op(Op::int16_real, {7})
        .op(Op::set_catch, {9, 1})
        .op(Op::int16_real, {99})
        .op(Op::call_function, {f, 0, 0})
        .op(Op::int16_real, {5})
        .op(Op::thread_end);
    hc.op(Op::lasterr, {1}).ext(note, 1, 0).op(Op::thread_end);
    define("h", hc);
    define("f",
           Assembler::function({"v"}, {}, 0).op(Op::call_function, {g, 0, 0}).op(Op::return_block));
    define("g", Assembler::function({"v"}, {}, 0).ext(fail, 0, 0).op(Op::return_block));
    ASSERT_EQ(vm_call_by_name(ctx, "h", 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("Bad argument"), std::string::npos) << seen[0];
    // The inner frames are gone, the value stacked before the try stays.
    EXPECT_EQ(frame_at(ctx, ctx->innermost_frame)->function_id, -1);
    EXPECT_EQ(top(values()), std::vector<std::string>{"7"});
    // The try stays armed until 342 with offset 0.
    EXPECT_NE(frame_at(ctx, ctx->innermost_frame)->catch_kind, 0);
    // A caught error prints nothing; its message reached the test through lasterr.
    EXPECT_EQ(out[2], "");
}

// The function g arms its try before it becomes restricted. With 403 and 404 the error skips that
// try and lands in the one of h, which is not restricted, so 2 is noted. With badArg the catch of
// g notes 1, g returns normally, and h reaches its thread_end before its own catch code.
TEST_F(TryCatchTest, RestrictedTriesPassOverSecurityErrors) {
    const int32_t g = row("g");
    // g: try; restricted; fail | catch: note 1.
    Assembler gc = Assembler::function({"v"}, {}, 0);
    gc.op(Op::set_catch, {7, 0}).ext(restrict, 0, 0).ext(fail, 0, 0).op(Op::return_block);
    gc.op(Op::constant_one).ext(note, 1, 0).op(Op::return_block);
    define("g", gc);
    // h: try; g(); end | catch: note 2.
    Assembler hc = Assembler::function({"v"}, {}, 0);
    hc.op(Op::set_catch, {5, 0})
        .op(Op::call_function, {g, 0, 0})
        .op(Op::thread_end)
        .op(Op::int16_real, {2})
        .ext(note, 1, 0)
        .op(Op::thread_end);
    define("h", hc);
    for (int status : {403, 404}) {
        SCOPED_TRACE(status);
        seen.clear();
        failure = status;
        ASSERT_EQ(vm_call_by_name(ctx, "h", 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(seen, std::vector<std::string>{"2"});
        // The run ended in thread_end, so the frame of h is still there and has to go before the
        // next round calls h again.
        unwind_frames(ctx, 0);
    }
    // Any other error is caught by the restricted frame's own try.
    seen.clear();
    failure = err::badArg;
    ASSERT_EQ(vm_call_by_name(ctx, "h", 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(seen, std::vector<std::string>{"1"});
}

// The jump is two words long, so an offset of -2 leads back to itself and the loop has no way out
// of its own. The catch would note 1; an empty seen together with the halted status shows that the
// armed try was passed over.
TEST_F(TryCatchTest, UserBreakIsNeverCaught) {
    BreakCounter breaks;
    breaks.stop = true;
    breaks.install(ctx);
    Assembler code;
    code.op(Op::set_catch, {3, 0})
        .op(Op::jump, {-2})
        .op(Op::thread_end)
        .op(Op::constant_one)
        .ext(note, 1, 0)
        .op(Op::thread_end);
    EXPECT_EQ(run(code), err::halted);
    EXPECT_TRUE(seen.empty());
}

// The operand of assert_ is its argument count. With a condition alone it gives a fixed message
// and its own error number; with a format and a value behind the condition it builds the text,
// here "bad 3", and raises err::user. Failed runs keep their frames, so each part unwinds before
// the next, and out[2] is emptied where new text is to be compared from its start.
TEST_F(TryCatchTest, AssertAndTheErrorOpcodes) {
    EXPECT_EQ(run(Assembler().op(Op::constant_zero).op(Op::assert_, {1}).op(Op::thread_end)),
              err::assert_);
    EXPECT_NE(out[2].find("Assertion is false"), std::string::npos) << out[2];
    unwind_frames(ctx, 0);

    out[2].clear();
    EXPECT_EQ(run(Assembler()
                      .op(Op::constant_zero)
                      .text8(Op::string8, "bad %d")
                      .op(Op::int16_real, {3})
                      .op(Op::assert_, {3})
                      .op(Op::thread_end)),
              err::user);
    EXPECT_EQ(out[2].substr(0, 5), "bad 3") << out[2];
    unwind_frames(ctx, 0);

    // A true assertion removes its arguments.
    ASSERT_EQ(run(Assembler()
                      .op(Op::int16_real, {4})
                      .op(Op::constant_one)
                      .text8(Op::string8, "x")
                      .op(Op::assert_, {2})
                      .op(Op::thread_end)),
              0);
    // Only the 4 from before is left: the condition and the unused message were both popped.
    EXPECT_EQ(top(values()), std::vector<std::string>{"4"});
    unwind_frames(ctx, 0);

    // error('boom') raises 10; lasterr gives its message afterwards.
    out[2].clear();
    EXPECT_EQ(run(Assembler().text8(Op::string8, "boom").op(Op::error, {1}).op(Op::thread_end)),
              err::user);
    unwind_frames(ctx, 0);
    // The last error outlives the unwinding, so a separate run can still read it.
    ASSERT_EQ(run(Assembler().op(Op::lasterr, {1}).op(Op::thread_end)), 0);
    EXPECT_EQ(describe(0), "'boom'");
    unwind_frames(ctx, 0);

    // lasterror's structure raised again by rethrow.
    out[2].clear();
    // lasterror pushes the structure that rethrow takes as its argument. Reading the message with
    // lasterr in the run before did not use up the stored error, so the text is still boom.
    EXPECT_EQ(run(Assembler().op(Op::lasterror).op(Op::rethrow).op(Op::thread_end)), err::user);
    EXPECT_EQ(out[2].substr(0, 4), "boom") << out[2];
}

// Both horzcat instructions succeed and give a 1 by 2 and a 1 by 3 operand, so the sizes clash
// only at plus. The context name has to be that of the failing instruction, not of one that ran
// earlier.
TEST_F(TryCatchTest, FailingInstructionNamesItsOpcode) {
    // [1 2] + [1 2 3]
    Assembler code;
    code.op(Op::constant_one)
        .op(Op::int16_real, {2})
        .op(Op::horzcat, {2})
        .op(Op::constant_one)
        .op(Op::int16_real, {2})
        .op(Op::int16_real, {3})
        .op(Op::horzcat, {3})
        .op(Op::plus)
        .op(Op::thread_end);
    EXPECT_EQ(run(code), err::incompSize);
    EXPECT_STREQ(ctx->error_context_name, "plus");
}

TEST_F(TryCatchTest, TracebackFoldsRecursiveCalls) {
    const int32_t k = row("k");
    const int32_t h = row("h");
    const int32_t g = row("g");
    const int32_t f = row("f");
    define("k", Assembler::function({"v"}, {}, 0)
                    .op(Op::line_marker, {k, 1})
                    .op(Op::call_function, {h, 0, 0})
                    .op(Op::return_block));
    define("h", Assembler::function({"v"}, {}, 0)
                    .op(Op::line_marker, {h, 9})
                    .op(Op::call_function, {g, 0, 0})
                    .op(Op::return_block));
    define("g", Assembler::function({"v"}, {}, 0)
                    .op(Op::line_marker, {g, 3})
                    .op(Op::call_function, {f, 0, 0})
                    .op(Op::return_block));
    // f: if deeper(), line 7: f(); else line 8: fail.
    Assembler fc = Assembler::function({"v"}, {}, 0);
    fc.ext(deeper, 0, 1)
        .op(Op::jump_if_false, {8})
        .op(Op::line_marker, {f, 7})
        .op(Op::call_function, {f, 0, 0})
        .op(Op::return_block);
    fc.op(Op::line_marker, {f, 8}).ext(fail, 0, 0).op(Op::return_block);
    define("f", fc);
    EXPECT_EQ(vm_call_by_name(ctx, "k", 0, 0, 0, 0, 0), err::badArg);
    const std::string text = out[2];
    // The first line holds the message, whose wording does not matter here, so the comparison
    // starts behind it.
    const size_t first = text.find('\n');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.substr(first + 1), "-> f;7\n2 recursive calls\n-> g;3\n-> h;9\n");
    // The frames stay for the caller to unwind.
    EXPECT_EQ(frame_at(ctx, ctx->innermost_frame)->function_id, f);
    EXPECT_EQ(ctx->code_kind, 0);
}

// In g the mark probe runs after the line marker, when the frame already has its function and
// line, and changes only how the frame is named. The first round shows g as a method of Poly; the
// second, after marked has gone up to 1, shows inline code. The line number 3 is the same in both.
TEST_F(TryCatchTest, TracebackNamesMethodsAndInlineCode) {
    const int32_t k = row("k");
    const int32_t h = row("h");
    const int32_t g = row("g");
    const int32_t f = row("f");
    define("k", Assembler::function({"v"}, {}, 0)
                    .op(Op::line_marker, {k, 1})
                    .op(Op::call_function, {h, 0, 0})
                    .op(Op::return_block));
    define("h", Assembler::function({"v"}, {}, 0)
                    .op(Op::line_marker, {h, 9})
                    .op(Op::call_function, {g, 0, 0})
                    .op(Op::return_block));
    Assembler gc = Assembler::function({"v"}, {}, 0);
    gc.op(Op::line_marker, {g, 3})
        .ext(mark, 0, 0)
        .op(Op::call_function, {f, 0, 0})
        .op(Op::return_block);
    define("g", gc);
    define("f", Assembler::function({"v"}, {}, 0)
                    .op(Op::line_marker, {f, 2})
                    .ext(fail, 0, 0)
                    .op(Op::return_block));
    for (const char* line : {"-> Poly::g;3\n", "-> (inline);3\n"}) {
        SCOPED_TRACE(line);
        out[2].clear();
        EXPECT_EQ(vm_call_by_name(ctx, "k", 0, 0, 0, 0, 0), err::badArg);
        const size_t first = out[2].find('\n');
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(out[2].substr(first + 1), std::string(line) + "-> h;9\n");
        // Removing the frames of the failed call gives g a new frame in the next round, without
        // the class set in this one.
        unwind_frames(ctx, 0);
        ++marked;
    }
}

TEST_F(TryCatchTest, TraceLinesAndBreakpoints) {
    const int32_t f = row("f");
    define("f", Assembler::function({"v"}, {}, 0)
                    .op(Op::line_marker, {f, 3})
                    .op(Op::line_marker, {f, 4})
                    .op(Op::return_block));

    // Tracing every function: f, assembled, has no source text and so no trace line (the
    // lines of functions with a source are in the language tests).
    ctx->trace_function = -2;
    ASSERT_EQ(vm_call_by_name(ctx, "f", 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(out[2], "");
    ctx->trace_function = -1;
    out[2].clear();

    // A breakpoint at {f, 4} stops there; every later run answers 505.
    int32_t list = 0;
    // The list is a heap block of pairs of 32-bit numbers, function row and line. One heap unit
    // holds one pair, just as it holds one double in the profiler test.
    ASSERT_EQ(heap_alloc(ctx, 1, &list), 0);
    auto* pair = reinterpret_cast<int32_t*>(heap_data(ctx, list));
    pair[0] = f;
    pair[1] = 4;
    ctx->breakpoint_list = list;
    ctx->breakpoint_count = 1;
    EXPECT_EQ(vm_call_by_name(ctx, "f", 0, 0, 0, 0, 0), err::debugging);
    EXPECT_EQ(out[2], "<f:4> \n");
    const CallFrame* frame = frame_at(ctx, ctx->innermost_frame);
    EXPECT_EQ(frame->stop_kind, 1);
    EXPECT_EQ(frame->stop_offset, ctx->code_offset);
    EXPECT_EQ(vm_run(ctx, 0), err::debugging);
}

TEST_F(TryCatchTest, ProfilerCreditsEachLine) {
    const int32_t f = row("f");
    define("f", Assembler::function({"v"}, {}, 0)
                    .op(Op::line_marker, {f, 1})
                    .op(Op::line_marker, {f, 2})
                    .op(Op::line_marker, {f, 3})
                    .op(Op::return_function));
    FakeClock clock;
    clock.step = 0.001;
    clock.install(ctx);
    int32_t slots = 0;
    ASSERT_EQ(heap_alloc(ctx, 3, &slots), 0);
    auto* times = reinterpret_cast<double*>(heap_data(ctx, slots));
    times[0] = times[1] = times[2] = 0;
    ctx->profiled_function = f;
    ctx->first_profiled_line = 1;
    ctx->profiling_on = 1;
    ctx->profile_counters = slots;
    ctx->profile_line_count = 3;
    ctx->current_profiled_line = -1;
    ASSERT_EQ(vm_call_by_name(ctx, "f", 0, 0, 0, 0, 0), 0);
    EXPECT_DOUBLE_EQ(times[0], 0.001);
    EXPECT_DOUBLE_EQ(times[1], 0.001);
    EXPECT_DOUBLE_EQ(times[2], 0.001);
    EXPECT_EQ(ctx->current_profiled_line, -1);
}

}  // namespace
}  // namespace mervato
