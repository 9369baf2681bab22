// The interpreter loop: entry and the refusal of a second run, pending calls at the boundaries,
// the break poll, the statuses 502 to 504 that handlers return, an extension row run again after
// a re-split, time slices and language threads, the stand-in error path, and the code-position
// conversions.
#include <gtest/gtest.h>

#include <cstring>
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
using testing::ThreadDouble;

// Makes the interpreter's order of work visible: code built from `noted` and `answer` instructions
// leaves its trace in `log`, while `answers` scripts the statuses that the handler gives back. The
// tests then compare the log and the context fields after each vm_run.
class DispatchTest : public testing::VmTest {
  protected:
    void SetUp() override {
        VmTest::SetUp();
        // Row 0 logs its nargout operand as a tag; row 1 answers what `answers` holds next (0
        // when empty).
        probes.add("note", [this](EngineContext*, int, int tag) {
            log.push_back(std::to_string(tag));
            return 0;
        });
        // A scripted status is used up when it is returned. An instruction that suspended the run
        // with 503 thus answers 0 when it is executed again, which lets a second vm_run pass it.
        probes.add("answer", [this](EngineContext*, int, int) {
            if (answers.empty()) return 0;
            const int a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
        install(probes);
        // Rows are numbered in the order of the add calls above, so swapping those calls would
        // swap what 0 and 1 refer to.
        note = opcode(probes, 0);
        answer = opcode(probes, 1);
    }

    // One instruction that logs the tag.
    Assembler& noted(Assembler& a, int tag) { return a.ext(note, 0, tag); }

    ProbeTable probes;
    int note = 0;
    int answer = 0;
    std::vector<std::string> log;
    std::vector<int> answers;
};

// The marks start at -1, so a test that compares them with the stacks' real marks fails if the
// call did not run.
struct Queued {
    std::vector<std::string>* log;
    std::string name;
    int32_t descriptor_top = -1;
    int32_t data_used = -1;
};

// Copies the stack marks at the moment it is called, which lets a test tell whether an earlier
// pending call left anything on the stacks.
int queued_call(EngineContext* ctx, void* data) {
    auto* q = static_cast<Queued*>(data);
    q->log->push_back(q->name);
    q->descriptor_top = ctx->descriptor_top;
    q->data_used = ctx->data_used;
    return 0;
}

// With a null resolver the last member is the context itself. QueueHoldsSixteenCalls builds the
// other form, where a function finds the context from its target.
DeferredCallRecord record_of(EngineContext* ctx) {
    return {nullptr, &queue_native_call, &queue_packed_call, ctx};
}

// ---------------------------------------------------------------------------------------------
// Entry.

TEST_F(DispatchTest, SecondRunIsRefusedUnlessNested) {
    // A refused run and a finished one both return 0, so the result cannot tell them apart. The
    // refusal is read from the fields: the stack marks and code_offset are unchanged, and
    // code_kind is still 1, where a run to thread_end would have left 0.
    Assembler code;
    code.op(Op::pi).op(Op::thread_end);
    const CodeWord* start = enter(code);
    ctx->running = 1;
    const int32_t top = ctx->descriptor_top;
    const int32_t used = ctx->data_used;
    const int32_t offset = ctx->code_offset;
    EXPECT_EQ(vm_run(ctx, 0), 0);
    EXPECT_EQ(ctx->descriptor_top, top);
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(ctx->code_offset, offset);
    EXPECT_EQ(ctx->code_kind, 1);
    EXPECT_EQ(ctx->running, 1);

    // A nested run executes and leaves the running flag set.
    point_at(start);
    // `running` is still 1; this flag is what turns the refusal into a nested run. Op::pi leaves
    // one value, and the end of the code sets code_kind to 0 without clearing `running`, which
    // belongs to the outer run.
    ctx->trusted_code = 1;
    EXPECT_EQ(vm_run(ctx, 0), 0);
    EXPECT_EQ(values(), 1);
    EXPECT_EQ(ctx->code_kind, 0);
    EXPECT_EQ(ctx->running, 1);
}

TEST_F(DispatchTest, StoppedForDebuggingRunsNothing) {
    Assembler code;
    code.op(Op::pi).op(Op::thread_end);
    enter(code);
    // An err::debugging found in last_error stops vm_run before its first instruction: it comes
    // back as the result, and no value from Op::pi is on the stack.
    ctx->last_error = err::debugging;
    EXPECT_EQ(vm_run(ctx, 0), err::debugging);
    EXPECT_EQ(values(), 0);
    EXPECT_EQ(ctx->running, 0);
}

TEST_F(DispatchTest, NothingToRunStillRunsAQueuedCall) {
    Queued q{&log, "queued"};
    ASSERT_TRUE(queue_native_call(record_of(ctx), &queued_call, &q));
    // Kind 0 means that no code is left to run. The entry still takes a pending call before it
    // returns.
    ctx->code_kind = 0;
    EXPECT_EQ(vm_run(ctx, 0), 0);
    EXPECT_EQ(log, std::vector<std::string>{"queued"});
    EXPECT_EQ(ctx->pending_count, 0);
    EXPECT_EQ(ctx->running, 0);
}

// ---------------------------------------------------------------------------------------------
// Pending calls.

TEST_F(DispatchTest, QueuedCallsRunOnePerBoundaryInOrder) {
    Queued q[3] = {{&log, "c1"}, {&log, "c2"}, {&log, "c3"}};
    for (Queued& call : q)
        ASSERT_TRUE(queue_native_call(record_of(ctx), &queued_call, &call));
    Assembler code;
    for (int k = 0; k < 4; ++k)
        noted(code, 1);
    code.op(Op::thread_end);
    // The entry takes one, then every boundary one.
    ASSERT_EQ(run(code), 0);
    // c1 goes at the entry, c2 at the boundary before the first note and c3 at the one before the
    // second. The queue is then empty, so the last two notes follow without a call between them.
    EXPECT_EQ(log, (std::vector<std::string>{"c1", "c2", "1", "c3", "1", "1", "1"}));
}

TEST_F(DispatchTest, QueueHoldsSixteenCalls) {
    Queued q{&log, "q"};
    for (int k = 0; k < kPendingCallCapacity; ++k)
        EXPECT_TRUE(queue_native_call(record_of(ctx), &queued_call, &q));
    EXPECT_FALSE(queue_native_call(record_of(ctx), &queued_call, &q));
    // Packed and native calls share one queue: once native calls have filled it, a packed one is
    // refused too, and the count stays as it was.
    EXPECT_FALSE(queue_packed_call(record_of(ctx), &q));
    EXPECT_EQ(ctx->pending_count, kPendingCallCapacity);

    // With a resolver the target is the resolver's data.
    ctx->pending_count = 0;
    // Plays an object of the caller that knows the context. The resolver gets &holder as its
    // target and returns the ctx in it.
    struct Holder {
        EngineContext* ctx;
    } holder{ctx};
    const DeferredCallRecord resolved{
        [](void* target) { return static_cast<Holder*>(target)->ctx; }, &queue_native_call,
        &queue_packed_call, &holder};
    EXPECT_TRUE(resolved.queue_native(resolved, &queued_call, &q));
    EXPECT_TRUE(resolved.queue_packed(resolved, &q));
    EXPECT_EQ(ctx->pending_count, 2);
    // The data pointer is kept as given, so the block has to outlive the call.
    EXPECT_EQ(ctx->pending[0].data, &q);
    // A null callback marks an entry as packed; a native one has its callback set.
    EXPECT_EQ(ctx->pending[1].callback, nullptr);
}

// define_p supplies a callee that logs the arguments it got, and pack turns values pushed in the
// ordinary way into the buffer that queue_packed_call takes.
class PackedCallTest : public DispatchTest {
  protected:
    // A function p(a, b) that notes its arguments' descriptions and returns nothing.
    void define_p() {
        // Locals count from 0 in the order of the names r, a, b below, so 1 and 2 are the
        // arguments. Each is pushed, described and dropped again, which leaves the stack as the
        // handler found it.
        probes2.add("args", [this](EngineContext*, int, int) {
            for (int local = 1; local <= 2; ++local) {
                EXPECT_EQ(load_variable(ctx, local), 0);
                log.push_back(describe(0));
                drop_below(ctx, 0, 1);
            }
            return 0;
        });
        // Installed beside the rows of SetUp: `noted` must go on working, as the tests expect p's
        // entries and the caller's notes in one log.
        install(probes2);
        Assembler p = Assembler::function({"r", "a", "b"}, {1, 2}, 0);
        p.ext(opcode(probes2, 0), 0, 0).op(Op::return_function);
        define("p", p);
    }

    // The packed call: the count as a double, then the packed values of the top n + 1 values
    // (the function value deepest), which are then dropped.
    std::vector<uint64_t> pack(double count, int n) {
        // Everything is counted in units of 8 bytes. Unit 0 takes the bits of the count, and each
        // value follows with as many units as get_packed_size reports.
        std::vector<uint64_t> buffer(1);
        std::memcpy(buffer.data(), &count, 8);
        for (int depth = n; depth >= 0; --depth) {
            int32_t units = 0;
            EXPECT_EQ(get_packed_size(ctx, depth, &units), 0);
            const size_t at = buffer.size();
            // The place is kept as an index because resize may move the buffer; the pointer for
            // pack_value is formed afterwards.
            buffer.resize(at + static_cast<size_t>(units));
            EXPECT_EQ(pack_value(ctx, depth, buffer.data() + at), 0);
        }
        // The n arguments and the function value: pack(2, 2) drops three.
        drop_below(ctx, 0, n + 1);
        return buffer;
    }

    ProbeTable probes2;
};

TEST_F(PackedCallTest, PackedCallRunsTheFunctionWithItsArguments) {
    define_p();
    ASSERT_EQ(push_string(ctx, 1, "p"), 0);
    ASSERT_EQ(push_real(ctx, 7), 0);
    ASSERT_EQ(push_string(ctx, 2, "xy"), 0);
    // p lies at depth 2, 7 at depth 1 and 'xy' at depth 0, and pack writes them in that order. The
    // vector stays alive over the run that takes the call.
    std::vector<uint64_t> call = pack(2, 2);
    ASSERT_TRUE(queue_packed_call(record_of(ctx), call.data()));

    Assembler code;
    noted(code, 1).op(Op::thread_end);
    ASSERT_EQ(run(code), 0);
    // The entry takes the call, and p runs to its return before the first instruction, so both
    // arguments stand before the 1.
    EXPECT_EQ(log, (std::vector<std::string>{"7", "'xy'", "1"}));
    EXPECT_EQ(values(), 0);  // no result
}

TEST_F(PackedCallTest, FailingPackedCallChangesNothing) {
    define_p();
    ASSERT_EQ(push_string(ctx, 1, "p"), 0);
    ASSERT_EQ(push_real(ctx, 1), 0);
    std::vector<uint64_t> too_big = pack(1, 1);
    // The argument claims more data than the DataStack can take: its push fails after the
    // function value was pushed.
    PackedValueHeader header;
    // Unit 0 is the count, 1 and 2 are the header of 'p' and 3 is its text, so the header of the
    // number begins at unit 4.
    const size_t second = 1 + 2 + 1;  // count, then the name's header and one unit of data
    std::memcpy(&header, too_big.data() + second, sizeof header);
    // Guards the offset worked out above: a double has one unit of data, so another size would
    // mean that the header was read from the wrong place.
    ASSERT_EQ(header.size, 1);
    header.size = ctx->data_capacity;
    std::memcpy(too_big.data() + second, &header, sizeof header);
    // Counts that are no whole number in range are dropped as well.
    std::vector<uint64_t> fraction = too_big;
    const double half = 0.5;
    std::memcpy(fraction.data(), &half, 8);
    std::vector<uint64_t> negative = too_big;
    const double minus = -1;
    std::memcpy(negative.data(), &minus, 8);

    Assembler code;
    noted(code, 1);
    noted(code, 2);
    noted(code, 3);
    code.op(Op::thread_end);
    const CodeWord* start = enter(code);
    // Taken after enter, so the marks include the frame of the code and can be compared with what
    // queued_call sees at a boundary.
    const int32_t top = ctx->descriptor_top;
    const int32_t used = ctx->data_used;
    Queued q{&log, "after"};
    ASSERT_TRUE(queue_packed_call(record_of(ctx), too_big.data()));
    ASSERT_TRUE(queue_packed_call(record_of(ctx), fraction.data()));
    ASSERT_TRUE(queue_packed_call(record_of(ctx), negative.data()));
    ASSERT_TRUE(queue_native_call(record_of(ctx), &queued_call, &q));
    point_at(start);
    EXPECT_EQ(vm_run(ctx, 0), 0);
    // One call at the entry and one per boundary: the failing call, the two dropped ones, then
    // the native call.
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "after", "3"}));
    // The native call was queued last, so its marks show the stacks after the three bad calls.
    // Equal marks mean that the function value pushed before the failure was taken off again.
    EXPECT_EQ(q.descriptor_top, top);
    EXPECT_EQ(q.data_used, used);
    EXPECT_EQ(ctx->pending_message_block, -1);
}

// ---------------------------------------------------------------------------------------------
// Break poll.

TEST_F(DispatchTest, BreakPollEvery503Boundaries) {
    BreakCounter poll;
    poll.install(ctx);
    Assembler pair;
    // The drop undoes the push, so 2000 rounds need no more stack than one.
    pair.op(Op::pi).op(Op::drop);
    Assembler code;
    code.repeat(pair, 2000).op(Op::thread_end);
    ASSERT_EQ(run(code), 0);
    EXPECT_EQ(poll.calls, 3);  // at the 503rd, 1006th and 1509th boundary
    EXPECT_EQ(values(), 0);
}

// The two hooks are installed as plain function pointers, which carry no state, so they count in a
// global, with one element per row.
int g_onabort_calls[2];
int onabort_first(EngineContext*, void*) {
    ++g_onabort_calls[0];
    return 0;
}
int onabort_second(EngineContext*, void*) {
    ++g_onabort_calls[1];
    return 0;
}

TEST_F(DispatchTest, UserBreakHaltsAtThe503rdBoundary) {
    // The counters outlive the test, so running it again in the same process would otherwise start
    // from the old counts.
    g_onabort_calls[0] = g_onabort_calls[1] = 0;
    ProbeTable hooks;
    // One entry serves for both rows, which share a name. The counts of 1 and 1 at the end show
    // that a halt calls both rows and does not stop at the first.
    ExtensionEntry hook{};
    std::strcpy(hook.name, kOnAbortHook);
    hook.handler = as_handler(&onabort_first);
    hooks.add_row(hook);
    hook.handler = as_handler(&onabort_second);
    hooks.add_row(hook);
    install(hooks);
    BreakCounter poll;
    // With `stop` set the first poll ends the run, which is why `calls` is 1 below although the
    // code has 2000 pushes.
    poll.stop = true;
    poll.install(ctx);

    Assembler code;
    // Without a drop each Op::pi stays on the stack, so values() counts the pushes that were
    // executed.
    code.repeat(Assembler().op(Op::pi), 2000).op(Op::thread_end);
    EXPECT_EQ(run(code), err::halted);
    EXPECT_EQ(values(), 502);  // the poll came before the 503rd push
    EXPECT_EQ(poll.calls, 1);
    EXPECT_EQ(g_onabort_calls[0], 1);
    EXPECT_EQ(g_onabort_calls[1], 1);
    EXPECT_EQ(ctx->running, 0);
    EXPECT_EQ(ctx->code_kind, 0);
    EXPECT_EQ(out[2], "Execution halted\n");
}

// ---------------------------------------------------------------------------------------------
// Statuses of handlers.

TEST_F(DispatchTest, RetryAndBlockedSuspendAtTheInstruction) {
    for (int status : {503, 502}) {
        SCOPED_TRACE(status);
        log.clear();
        answers = {status};
        Assembler code;
        noted(code, 1);
        const int at = code.here();
        code.ext(answer, 0, 0);
        noted(code, 2).op(Op::thread_end);
        const CodeWord* start = enter(code);
        EXPECT_EQ(vm_run(ctx, 0), err::suspended);
        EXPECT_EQ(ctx->code_kind, 1);
        // Offsets count bytes and a CodeWord has 2 of them, hence the factor. The position is that
        // of the answer instruction itself, not of the note behind it.
        EXPECT_EQ(ctx->code_offset, 2 * (start + at - reinterpret_cast<CodeWord*>(ctx->code_base)));
        EXPECT_EQ(ctx->running, 0);
        EXPECT_EQ(log, std::vector<std::string>{"1"});

        // There is no new enter: the run resumes from the stored position. Note 1 lies before it
        // and is not logged again.
        EXPECT_EQ(vm_run(ctx, 0), 0);
        EXPECT_EQ(log, (std::vector<std::string>{"1", "2"}));
        // Removes what enter left, so that the second status starts from the same stack as the
        // first.
        unwind_frames(ctx, 0);
    }
}

TEST_F(DispatchTest, AFullDataStackRunsAnExtensionRowAgainOnlyWhenItChangedNothing) {
    // Both rows fail for lack of data room until the DataStack has grown; the first says that
    // its failure changed nothing, the second does not.
    ProbeTable rows;
    // The measure for both rows: a capacity above it means that the DataStack has grown since the
    // test began.
    const int32_t first_capacity = ctx->data_capacity;
    int calls = 0;
    for (bool says : {true, false}) {
        // `says` is captured by value because the loop variable is gone when the row is called;
        // `calls` and first_capacity outlive the runs, so references to them hold.
        rows.add(says ? "room_said" : "room_unsaid", [&, says](EngineContext* c, int, int) {
            ++calls;
            if (c->data_capacity > first_capacity) return 0;
            // Has to come before the return: it tells the interpreter that this overflow may be
            // answered by making room and calling the row again.
            if (says) vm_may_run_again_after_room(c);
            return static_cast<int>(err::dataOverflow);
        });
    }
    install(rows);
    // Row 1 goes first because it needs the stack at its first size. After row 0 the capacity is
    // larger, and row 1 would return 0 at once instead of failing.
    for (int row : {1, 0}) {
        SCOPED_TRACE(row);
        calls = 0;
        log.clear();
        Assembler code;
        code.ext(opcode(rows, row), 0, 0);
        noted(code, 2).op(Op::thread_end);
        enter(code);
        if (row == 0) {
            EXPECT_EQ(vm_run(ctx, 0), 0);
            // One call for the overflow and one after the growth, when the capacity test in the
            // row succeeds.
            EXPECT_EQ(calls, 2);
            EXPECT_GT(ctx->data_capacity, first_capacity);
            EXPECT_EQ(log, std::vector<std::string>{"2"});
        } else {
            // Without the row's word the error goes to the caller after a single call, and note 2
            // is not reached.
            EXPECT_EQ(vm_run(ctx, 0), err::dataOverflow);
            EXPECT_EQ(calls, 1);
            EXPECT_LE(ctx->data_capacity, first_capacity);
            EXPECT_TRUE(log.empty());
        }
        unwind_frames(ctx, 0);
    }
}

TEST_F(DispatchTest, YieldCompletesTheInstruction) {
    // With no second thread to switch to, 504 suspends the run; YieldWithAThreadSwitchesAtOnce has
    // the other case. The next vm_run continues to note 2.
    answers = {504};
    Assembler code;
    code.ext(answer, 0, 0);
    noted(code, 2).op(Op::thread_end);
    enter(code);
    EXPECT_EQ(vm_run(ctx, 0), err::suspended);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(vm_run(ctx, 0), 0);
    EXPECT_EQ(log, std::vector<std::string>{"2"});
}

TEST_F(DispatchTest, SuspendFromAHandlerKeepsThePositionItSet) {
    // The caller sees err::suspended and can go on with the same code: a second vm_run, without a
    // new enter, gets to note 2 and returns 0.
    answers = {500};
    Assembler code;
    code.ext(answer, 0, 0);
    noted(code, 2).op(Op::thread_end);
    enter(code);
    EXPECT_EQ(vm_run(ctx, 0), err::suspended);
    EXPECT_EQ(vm_run(ctx, 0), 0);
    EXPECT_EQ(log, std::vector<std::string>{"2"});
}

TEST_F(DispatchTest, UncaughtErrorIsRecordedAndReported) {
    // Unlike a suspension, an uncaught error leaves nothing to resume: code_kind goes to 0 and
    // note 2 is not logged.
    answers = {err::badArg};
    Assembler code;
    noted(code, 1);
    code.ext(answer, 0, 0);
    noted(code, 2).op(Op::thread_end);
    EXPECT_EQ(run(code), err::badArg);
    EXPECT_EQ(log, std::vector<std::string>{"1"});
    EXPECT_EQ(ctx->last_error, err::badArg);
    EXPECT_EQ(ctx->code_kind, 0);
    EXPECT_EQ(ctx->running, 0);
    // The failing instruction recorded no location: the context name is the entry's name.
    EXPECT_EQ(out[2], "Bad argument 'answer'\n");
    // out[2] got the message with a newline; asked for afterwards, the same text comes without
    // one.
    char text[80];
    get_error_message_text(ctx, err::badArg, false, text, sizeof text, nullptr);
    EXPECT_STREQ(text, "Bad argument 'answer'");

    // 402 leaves quietly.
    answers = {402};
    // The output collects over runs, so the first message has to go before the check for silence.
    // The caller still gets 402 as the result.
    out[2].clear();
    EXPECT_EQ(run(Assembler().ext(answer, 0, 0).op(Op::thread_end)), 402);
    EXPECT_EQ(out[2], "");
}

TEST_F(DispatchTest, UnbuiltOpcodesAreNotSupported) {
    for (const Opcode op : {Op::extension_dispatch}) {
        SCOPED_TRACE(static_cast<int>(op));
        // The refusal comes as the result of the run, not while the code is assembled.
        EXPECT_EQ(run(Assembler().op(op, {0, 0, 0}).op(Op::thread_end)), err::notSupported);
        unwind_frames(ctx, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Time slices and language threads.

class ThreadTest : public DispatchTest {
  protected:
    // The thread's function: notes 9, then the instruction given, then ends.
    std::string thread_code(const Assembler& middle) {
        // Note 9 marks in the log when the thread had its turn. `middle` may be an empty
        // Assembler; thread_end then follows the note directly.
        Assembler t = Assembler::function({}, {}, 0);
        noted(t, 9);
        t.repeat(middle, 1).op(Op::thread_end);
        define("thread_body", t);
        return "thread_body";
    }
    // Main: notes 1, 2 and 3, then ends.
    Assembler main_code() {
        // The place of the 9 among 1, 2 and 3 shows at which boundary the switch came.
        Assembler m;
        noted(m, 1);
        noted(m, 2);
        noted(m, 3);
        m.op(Op::thread_end);
        return m;
    }
};

TEST_F(ThreadTest, SliceEndsAfterItsTimeSwitchingThreads) {
    ThreadDouble thread(ctx, thread_code(Assembler()));
    // Counted from the reading at entry, the clock gives 0.03 after note 1 and 0.06 after note 2,
    // so the thread gets its turn there. The reading after note 9 is one step later, and that step
    // is the 0.03 in run_time.
    FakeClock clock;
    clock.install(ctx);
    EXPECT_EQ(run(main_code()), 0);
    // Restart at entry, then 0.03 s per slice check: the second check passes 0.05.
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "9", "3"}));
    // Here thread_end ends just the thread that executes it: the double is unlinked, and main goes
    // on to note 3.
    EXPECT_FALSE(thread.linked());
    EXPECT_EQ(clock.calls, 4);  // entry, 1, 2, 9; none once the thread is gone
    EXPECT_DOUBLE_EQ(thread.record().run_time, 0.03);
    EXPECT_EQ(ctx->current_thread, 0);
    EXPECT_EQ(ctx->code_kind, 0);
}

TEST_F(ThreadTest, SliceCallbackAndSliceFlagEndSlices) {
    ThreadDouble thread(ctx, thread_code(Assembler()));
    // Without a clock or callback the slice flag decides, and is cleared at the switch.
    ctx->slice_flag = 1;
    EXPECT_EQ(run(main_code()), 0);
    // The flag is found set after note 1. Cleared at the switch, it does not cut the thread's own
    // slice, so the thread ends before main resumes.
    EXPECT_EQ(log, (std::vector<std::string>{"1", "9", "2", "3"}));
    EXPECT_EQ(ctx->slice_flag, 0);
}

TEST_F(ThreadTest, BlockedThreadSuspendsWithTheMainThreadCurrent) {
    answers = {502};
    ThreadDouble thread(ctx, thread_code(Assembler().ext(answer, 0, 0)));
    FakeClock clock;
    clock.install(ctx);
    // Worked out before the run, while the record still holds the thread's start. The offset is in
    // bytes and is halved to step in words, of which the note takes 3.
    const CodeWord* blocked = reinterpret_cast<const CodeWord*>(ctx->code_base) +
                              thread.record().code_offset / 2 +
                              3;  // the instruction after the note
    EXPECT_EQ(run(main_code()), err::suspended);
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "9"}));
    // The block came in the second thread, yet the whole run is suspended and main is made current
    // again, with note 3 still to come.
    EXPECT_EQ(ctx->current_thread, 0);
    // The record holds the offset of the blocked instruction itself, so that is where the thread
    // resumes.
    EXPECT_EQ(thread.record().code_offset,
              static_cast<int32_t>(reinterpret_cast<const uint8_t*>(blocked) -
                                   reinterpret_cast<const uint8_t*>(ctx->code_base)));
    EXPECT_TRUE(thread.linked());
}

TEST_F(ThreadTest, UncaughtErrorInAThreadRemovesIt) {
    answers = {err::badArg};
    ThreadDouble thread(ctx, thread_code(Assembler().ext(answer, 0, 0)));
    FakeClock clock;
    clock.install(ctx);
    // The caller gets the thread's error, but just that thread is lost: main still stands after
    // note 2, and a second vm_run finishes it.
    EXPECT_EQ(run(main_code()), err::badArg);
    EXPECT_FALSE(thread.linked());
    EXPECT_EQ(ctx->current_thread, 0);
    // The main thread keeps its place.
    EXPECT_EQ(ctx->code_kind, 1);
    EXPECT_EQ(vm_run(ctx, 0), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "9", "3"}));
}

TEST_F(ThreadTest, YieldWithAThreadSwitchesAtOnce) {
    answers = {504};
    // No clock is installed and slice_flag is not set here, so the switch between 1 and 2 comes
    // from the 504.
    ThreadDouble thread(ctx, thread_code(Assembler()));
    Assembler code;
    noted(code, 1);
    code.ext(answer, 0, 0);
    noted(code, 2).op(Op::thread_end);
    EXPECT_EQ(run(code), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"1", "9", "2"}));
}

// ---------------------------------------------------------------------------------------------
// Code positions.

TEST_F(DispatchTest, CodePointerOfEachKind) {
    // Each of these kinds counts its offset from a base of its own; kind 2 has none and is tested
    // with the others of that sort below.
    struct Kind {
        int32_t kind;
        const void* base;
    };
    const Kind kinds[] = {{1, ctx->code_base},
                          {3, ctx->data_base},
                          {4, ctx->heap_base},
                          {5, vm_compiled_code_base()}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind);
        ctx->code_kind = k.kind;
        for (int32_t offset : {0, 24, -16}) {
            ctx->code_offset = offset;
            const CodeWord* ip = vm_get_code_pointer(ctx);
            // Compared as integers: the sign-extended offset wraps correctly for -16, where
            // pointer arithmetic would leave the array.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(ip),
                      reinterpret_cast<uintptr_t>(k.base) + static_cast<intptr_t>(offset));
            // A different value goes in first, so the check below sees what vm_set_code_pointer
            // wrote and not the offset left from above.
            ctx->code_offset = 1000;
            vm_set_code_pointer(ctx, ip);
            EXPECT_EQ(ctx->code_offset, offset);
        }
    }
    // For kinds without a base the getter gives null and the setter leaves the offset alone, even
    // when the pointer would suit kind 1.
    for (int32_t kind : {0, 2, 6, 7, -1}) {
        ctx->code_kind = kind;
        ctx->code_offset = 8;
        EXPECT_EQ(vm_get_code_pointer(ctx), nullptr);
        vm_set_code_pointer(ctx, reinterpret_cast<const CodeWord*>(ctx->code_base));
        EXPECT_EQ(ctx->code_offset, 8);
    }
}

}  // namespace
}  // namespace mervato
