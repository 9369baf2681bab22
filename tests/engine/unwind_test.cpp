// Taking frames down: unwinding to a level, to a debugging stop or all; the catch search after
// an error with its kept values, native boundaries and sandboxed tries; and the user-break poll
// with its "+onabort" hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/frame_fixture.h"
#include "support/value_fixture.h"

namespace mervato {
namespace {

using testing::describe_local;
using testing::describe_stack;
using testing::FrameTest;
using testing::FunctionShape;
using testing::push_inline_function;
using testing::push_rows;
using testing::write_image;

// Builds small stacks of frames by hand and checks which frames, values and heap blocks are left
// after unwinding, after a catch search and after a break poll. UnwindTest enters functions with
// call(), where a null saved position means entry from native code, and writes tries and stops
// directly into the frames. The heap figure taken before a call is compared with the one after
// unwinding, which shows whether locals were released. BreakTest installs hooks and an interrupt
// callback that share global state, reset before each test.
class UnwindTest : public FrameTest {
  protected:
    // Enters a function with one input bound to `value` and one more local, from VRK code when
    // saved is set, then stacks `values` more real scalars above it. Returns the frame.
    int32_t call(double value, const CodePosition* saved, int values = 0) {
        const CodeWord* code = write_image(ctx, FunctionShape{{}, {"a"}, {"b"}});
        EXPECT_EQ(push_real(ctx, value), 0);
        EXPECT_EQ(enter_function(ctx, saved, code, 0, 0, 0, 1, false, false, 0), 0);
        // The scalars are 100, 101 and so on, so a later "101" on top identifies a frame that was
        // given two of them.
        for (int k = 0; k < values; ++k)
            EXPECT_EQ(push_real(ctx, 100 + k), 0);
        return ctx->innermost_frame;
    }
    // No code runs here, so the try is written straight into the frame: where its handler is, and
    // how many values stacked above the frame survive the catch.
    void set_try(int32_t frame, int32_t offset, int32_t keep) {
        frame_at(ctx, frame)->catch_kind = 1;
        frame_at(ctx, frame)->catch_offset = offset;
        frame_at(ctx, frame)->catch_keep = keep;
    }
    const CodePosition from_code{1, 64};
};

TEST_F(UnwindTest, OnlyTheBaseFrame) {
    std::vector<int32_t> words(ctx->descriptor_base, ctx->descriptor_base + ctx->descriptor_top);
    const int32_t used = ctx->data_used;
    ctx->code_kind = 1;
    // The base frame lies at level 0 and still stays. Of the state compared here only code_kind
    // changes, from 1 to 0.
    EXPECT_EQ(unwind_frames(ctx, 0), 0);
    EXPECT_EQ(ctx->code_kind, 0);
    EXPECT_EQ(ctx->innermost_frame, 0);
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(
        std::vector<int32_t>(ctx->descriptor_base, ctx->descriptor_base + ctx->descriptor_top),
        words);
}

TEST_F(UnwindTest, ToALevelAndToADebuggingStop) {
    const int32_t heap = heap_used_units(ctx);
    const int32_t top = ctx->descriptor_top;
    const int32_t used = ctx->data_used;
    const int32_t a = call(1, nullptr, 2);
    const int32_t heap_a = heap_used_units(ctx);
    const int32_t b = call(2, &from_code, 1);
    call(3, &from_code, 3);

    frame_at(ctx, b)->stop_kind = 1;
    ctx->code_kind = 1;
    // Level -1 goes down to the debugging stop: the innermost frame leaves with its three values,
    // while b stays with its one scalar.
    EXPECT_EQ(unwind_frames(ctx, -1), 0);
    EXPECT_EQ(ctx->innermost_frame, b);
    EXPECT_EQ(ctx->descriptor_top, frame_own_end(ctx, b) + kDescriptorWords);
    EXPECT_EQ(ctx->code_kind, 1);

    // Every frame at or above the level goes, with its values and locals.
    EXPECT_EQ(unwind_frames(ctx, b), 0);
    EXPECT_EQ(ctx->innermost_frame, a);
    EXPECT_EQ(ctx->descriptor_top, b);
    EXPECT_EQ(heap_used_units(ctx), heap_a);
    EXPECT_EQ(describe_stack(ctx, 0), "101");

    // The level was taken before the first call, so frame a goes too and only the base frame is
    // left.
    EXPECT_EQ(unwind_frames(ctx, top), 0);
    EXPECT_EQ(ctx->innermost_frame, 0);
    EXPECT_EQ(ctx->descriptor_top, top);
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(heap_used_units(ctx), heap);
}

TEST_F(UnwindTest, CatchTwoCallsDeep) {
    struct Case {
        const char* label;
        bool from_value;
    };
    for (const Case& c : {Case{"named function", false}, Case{"function value", true}}) {
        SCOPED_TRACE(c.label);
        // The fixture has already run this once. Running it again starts each case from a new
        // set-up, so the first case cannot shift the counts of the second.
        SetUp();
        const int32_t heap = heap_used_units(ctx);
        int32_t a = -1;
        if (c.from_value) {
            push_inline_function(ctx, testing::image_words({{}, {}, {"t"}}));
            ASSERT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 0, true, false, 0), 0);
            a = ctx->innermost_frame;
            ASSERT_EQ(push_real(ctx, 100), 0);
            ASSERT_EQ(push_real(ctx, 101), 0);
        } else {
            a = call(1, nullptr, 2);
        }
        const int32_t heap_a = heap_used_units(ctx);
        set_try(a, 200, 2);
        ASSERT_EQ(push_real(ctx, 7), 0);  // stacked after the try began
        call(2, &from_code, 1);
        call(3, &from_code, 2);

        CodePosition out{};
        ASSERT_TRUE(find_catch_frame(ctx, false, &out));
        EXPECT_EQ(out.kind, 1);
        EXPECT_EQ(out.offset, 200);
        EXPECT_EQ(ctx->innermost_frame, a);
        // catch_keep counts the two scalars only. A function value that was called lies beneath
        // them and stays as well, so three descriptors remain instead of two.
        const int32_t kept = 2 + (c.from_value ? 1 : 0);
        EXPECT_EQ(ctx->descriptor_top, frame_own_end(ctx, a) + kDescriptorWords * kept);
        EXPECT_EQ(describe_stack(ctx, 0), "101");
        EXPECT_EQ(describe_stack(ctx, 1), "100");
        EXPECT_EQ(heap_used_units(ctx), heap_a);
        ASSERT_EQ(unwind_frames(ctx, 0), 0);
        EXPECT_EQ(heap_used_units(ctx), heap);
    }
}

TEST_F(UnwindTest, WhereTheSearchStops) {
    struct Case {
        const char* label;
        bool inner_native;      // the middle frame was entered from native code
        bool inner_try;         // the innermost frame has a try of its own
        bool inner_restricted;  // ... and runs sandboxed
        bool skip_restricted;
        bool caught;
        int32_t catch_offset;
    };
    // Frame a has the outer try, at 200, and the innermost frame may have a nearer one, at 300. A
    // frame entered from native code can still catch with its own try, as a does, but the search
    // does not go on from such a frame to its caller. In the first row the middle frame therefore
    // hides the try at 200.
    const Case cases[] = {
        {"native boundary", true, false, false, false, false, 0},
        {"own try", false, true, false, false, true, 300},
        {"own sandboxed try", false, true, true, false, true, 300},
        {"sandboxed try passed over", false, true, true, true, true, 200},
        {"unrestricted try with skip", false, true, false, true, true, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        const int32_t a = call(1, nullptr, 1);
        set_try(a, 200, 1);
        call(2, c.inner_native ? nullptr : &from_code, 1);
        const int32_t inner = call(3, &from_code, 1);
        if (c.inner_try) set_try(inner, 300, 0);
        frame_at(ctx, inner)->restricted = c.inner_restricted ? 1 : 0;

        // The question alone changes nothing at all.
        const auto* begin = reinterpret_cast<const uint8_t*>(ctx->data_base);
        const auto* end = reinterpret_cast<const uint8_t*>(ctx->code_base);
        const std::vector<uint8_t> before(begin, end);
        const int32_t top = ctx->descriptor_top;
        EXPECT_EQ(find_catch_frame(ctx, c.skip_restricted, nullptr), c.caught);
        EXPECT_EQ(std::vector<uint8_t>(begin, end), before);
        EXPECT_EQ(ctx->descriptor_top, top);

        // With a place for the position the search also takes frames down, yet its answer must
        // match the one given by the question alone.
        CodePosition out{};
        EXPECT_EQ(find_catch_frame(ctx, c.skip_restricted, &out), c.caught);
        if (c.caught) {
            EXPECT_EQ(out.offset, c.catch_offset);
        }
    }
}

TEST_F(UnwindTest, UncaughtErrorLeavesFramesWithFreedSlots) {
    const int32_t top = ctx->descriptor_top;
    const int32_t native = call(1, nullptr, 0);
    // A large local in the inner frame: its freed block is the first that later fits a message.
    const CodeWord* code = write_image(ctx, FunctionShape{{}, {"v"}});
    push_rows(ctx, 1, 20, std::vector<double>(20, 2.0));
    ASSERT_EQ(enter_function(ctx, &from_code, code, 0, 0, 0, 1, false, false, 0), 0);
    const int32_t inner = ctx->innermost_frame;
    const int32_t freed = frame_slots(ctx, inner)[0];

    CodePosition out{};
    EXPECT_FALSE(find_catch_frame(ctx, false, &out));
    EXPECT_EQ(ctx->innermost_frame, inner);
    // -1 marks a slot whose block has been released while the frame itself remains. If the old
    // block number stayed here, the later unwinding could release that block again, although the
    // error message occupies it by then.
    EXPECT_EQ(frame_slots(ctx, inner)[0], -1);
    EXPECT_EQ(describe_local(ctx, native, 0), "1");  // the frame stopped at keeps its locals

    raise_error(ctx, err::undefVar, -1, 0, -1, nullptr);
    report_error(ctx, err::undefVar, true);
    const int32_t message = ctx->last_message_block;
    ASSERT_GT(message, 0);
    // The test proves something only if the message lands in the released local. The window of 22
    // units is the 20 doubles and two more.
    EXPECT_GE(message, freed);
    EXPECT_LT(message, freed + 22);
    EXPECT_EQ(unwind_frames(ctx, top), 0);
    EXPECT_EQ(ctx->innermost_frame, 0);
    // The block's header lies one unit before it. Its in-use bit shows that taking down the inner
    // frame did not release the message.
    EXPECT_NE(ctx->heap_base[message - 1].word & kHeapInUse, 0u);
}

// ---------------------------------------------------------------------------------------------
// Break polling.

struct Poll {
    int answer = 0;
    int asked = 0;
};
Poll g_poll;
// Holds the user pointer of each hook call in order, so one comparison checks both how many hooks
// ran and in what sequence.
std::vector<void*> g_onabort;

int interrupt_callback(intptr_t data) {
    ++g_poll.asked;
    EXPECT_EQ(data, 42);
    return g_poll.answer;
}

int onabort_handler(EngineContext*, void* user) {
    g_onabort.push_back(user);
    // A nonzero result does not keep the next table's hook from running.
    return 5;
}

int g_first_user = 0;
const ExtensionEntry kFirstTable[] = {
    {as_handler(onabort_handler), &g_first_user, 0, "+onabort", 0, 0, 0, 0},
    {nullptr, nullptr, 0, "+onabort", 0, 0, 0, 0},  // a row without a handler is passed over
    {}};
// This row has no user pointer, so its handler receives the host object set on the context.
const ExtensionEntry kSecondTable[] = {
    {as_handler(onabort_handler), nullptr, 0, "+onabort", 0, 0, 0, 0}, {}};

class BreakTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        ASSERT_EQ(install_extension_table(ctx, kFirstTable, false), 0);
        ASSERT_EQ(install_extension_table(ctx, kSecondTable, false), 0);
        set_host_object(ctx, &host);
        g_poll = {};
        g_onabort.clear();
        ctx->poll_toggle = 0;
    }
    void connect() {
        ctx->interrupt = reinterpret_cast<GenericCallback>(interrupt_callback);
        ctx->interrupt_data = 42;
    }
    int host = 0;
};

TEST_F(BreakTest, PollAbort) {
    EXPECT_FALSE(poll_abort(ctx));
    connect();
    EXPECT_FALSE(poll_abort(ctx));
    EXPECT_EQ(g_poll.asked, 1);
    EXPECT_TRUE(g_onabort.empty());

    g_poll.answer = 1;
    EXPECT_TRUE(poll_abort(ctx));
    EXPECT_EQ(g_onabort, (std::vector<void*>{&g_first_user, &host}));

    // With this flag a wanted break is reported at every second poll: false, true, false, true.
    // The hooks run at all four polls, which gives 2 + 4 * 2 = 10 calls.
    ctx->interrupt_enters_debugger = 1;
    std::vector<bool> answers;
    for (int k = 0; k < 4; ++k)
        answers.push_back(poll_abort(ctx));
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(g_onabort.size(), 2u + 4u * 2u);
}

TEST_F(BreakTest, InterruptExecution) {
    EXPECT_EQ(interrupt_execution(ctx), err::suspended);
    connect();
    EXPECT_EQ(interrupt_execution(ctx), err::suspended);
    g_poll.answer = 1;
    // Starts at 1 so that the 0 checked below can only come from the halt resetting it.
    ctx->poll_toggle = 1;
    EXPECT_EQ(interrupt_execution(ctx), err::halted);
    EXPECT_EQ(ctx->poll_toggle, 0);
    EXPECT_EQ(g_onabort.size(), 2u);

    ASSERT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, 0), 0);
    ctx->interrupt_enters_debugger = 1;
    // With the flag set and a function entered, a wanted break no longer halts: it marks the
    // innermost frame as a debugging stop and returns a different code.
    EXPECT_EQ(interrupt_execution(ctx), err::debugging);
    EXPECT_EQ(frame_at(ctx, ctx->innermost_frame)->debug_state, kDebugStop);
}

}  // namespace
}  // namespace mervato
