// Language threads made by create_thread: the layout of their heap blocks, the credit walk of
// switch_thread, sleeping under a fake wall clock, the thread and semaphore built-ins, removal,
// the resets and relocation while a thread runs, and VRK text that starts threads through a test
// table naming the built-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/options.h"
#include "engine/strings.h"
#include "engine/threads.h"
#include "engine/unwind.h"
#include "support/run_text.h"
#include "support/state_image_fixture.h"

namespace mervato {
namespace {

// The block size figures below rest on this: a stack of 8192 bytes plus the 160-byte record is
// 8352 bytes, or 1044 units of 8.
static_assert(sizeof(ThreadRecord) == 160);
static_assert(offsetof(ThreadRecord, error_context_name) + 32 == 100);
// The main thread's record is held by value in the context and has the same layout as the records
// in heap blocks, so both kinds can be handled by the same code.
static_assert(std::is_same_v<decltype(EngineContext::main_thread), ThreadRecord>);
static_assert(sizeof(SemaphoreSlot) == 8);

// A wall clock whose time the test sets; each timer state holds the mark as a double.
struct WallClock {
    // Static because the callback is a plain function and its state pointer leads to one thread's
    // mark; the time itself is common to all threads.
    static double now;
    double main_mark = 0;

    // Returns the time since the mark, read before a reset overwrites it. With a mark of 10 and a
    // time of 11, a reset returns 1 and leaves the mark at 11. The state is raw bytes, possibly
    // inside a thread's heap block, hence the copies through memcpy.
    static double tick(void* state, int, int reset) {
        double mark = 0;
        std::memcpy(&mark, state, sizeof mark);
        if (reset) std::memcpy(state, &now, sizeof now);
        return now - mark;
    }
    // The 8 is the size of the double that tick reads and writes. Threads created afterwards
    // reserve a timer state of that size in their own block, while the main thread uses main_mark.
    void install(EngineContext* ctx) { set_clock_callback(ctx, &WallClock::tick, &main_mark, 8); }
};
double WallClock::now = 0;

// Drives threads from native code without running their code. A thread is known by two numbers:
// its id, counted from 1, and the heap index of its block; 0 stands for the main thread in both.
// The context's stack and frame fields describe the current thread, so a test must switch to a
// thread before it looks at that thread's frame or values.
class ThreadsTest : public testing::TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        // The time is static and would otherwise carry over from the test before.
        WallClock::now = 0;
        define_text("worker", "function worker(a, b)\n");
    }

    // Pushes the worker and two arguments and starts a thread over them.
    int start(int32_t stack, int32_t priority, bool sandbox = false, int32_t* index = nullptr) {
        // The function value goes below its arguments, and the two reals match the argument count
        // of 2 given to create_thread.
        EXPECT_EQ(push_string(ctx, 6, "worker"), 0);
        EXPECT_EQ(push_real(ctx, 1), 0);
        EXPECT_EQ(push_real(ctx, 2), 0);
        int32_t id = 0;
        const int e = create_thread(ctx, stack, 0, 2, sandbox, priority, &id);
        if (e == 0 && index) {
            EXPECT_TRUE(find_thread_by_id(ctx, id, index));
        }
        // A failure comes back as the negated error code in place of an id, so one return value
        // serves both and a mismatch in a test shows the code.
        return e == 0 ? id : -e;
    }
    // The address is worked out from ctx on each call. A reference obtained here is good only as
    // long as the thread's block is neither freed nor moved.
    ThreadRecord& record(int32_t index) {
        return *reinterpret_cast<ThreadRecord*>(heap_data(ctx, index));
    }
    // The header is the unit just before the block's first data unit. Its word also carries flags
    // such as kHeapInUse, so the size has to be masked out.
    uint32_t block_units(int32_t index) { return heap_header(ctx, index - 1).word & kHeapSizeMask; }
    // The thread's timer state.
    double timer_mark(int32_t index) {
        double mark = 0;
        // clock_state is a byte offset from heap_base and not a pointer, which lets it survive a
        // move of the whole engine block.
        std::memcpy(&mark, reinterpret_cast<uint8_t*>(ctx->heap_base) + record(index).clock_state,
                    sizeof mark);
        return mark;
    }

    // A member, because the engine keeps the address of main_mark after install returns.
    WallClock clock;
};

TEST_F(ThreadsTest, CreationLaysOutOneHeapBlockAndLinksTheNewestFirst) {
    // The clock has to be there before the threads are made: creation reserves room for the timer
    // state and resets it.
    clock.install(ctx);
    WallClock::now = 4;
    const int32_t top = ctx->descriptor_top;
    const int32_t used = ctx->data_used;
    std::vector<int32_t> index(3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(start(8192, 21, false, &index[k]), k + 1);
    // The creator is current again, without the function value and the arguments.
    EXPECT_EQ(ctx->current_thread, 0);
    EXPECT_EQ(ctx->descriptor_top, top);
    EXPECT_EQ(ctx->data_used, used);
    // The list is singly linked through next, from the newest thread to the oldest, and ends at 0.
    EXPECT_EQ(ctx->thread_list, index[2]);
    EXPECT_EQ(record(index[2]).next, index[1]);
    EXPECT_EQ(record(index[1]).next, index[0]);
    EXPECT_EQ(record(index[0]).next, 0);

    const ThreadRecord& r = record(index[0]);
    // 8352 bytes are 1044 units, and the header adds one: 1045.
    EXPECT_EQ(block_units(index[0]), (8192u + 160) / 8 + 1);
    EXPECT_EQ(r.data_capacity, 511);  // 512 units less the timer state's one
    // The stack size is split in halves. Of 8192 bytes, 4096 go to the timer state and the data
    // area (1 + 511 units of 8 bytes) and 4096 to the descriptors (1024 words of 4 bytes).
    EXPECT_EQ(r.descriptor_capacity, 1024);
    // These are byte offsets in the heap. The areas follow each other without gaps: record, timer
    // state, data, descriptors.
    EXPECT_EQ(r.clock_state, 8 * index[0] + 160);
    EXPECT_EQ(r.data_base, r.clock_state + 8);
    EXPECT_EQ(r.descriptor_base, r.data_base + 511 * 8);
    EXPECT_EQ(r.priority, 21);
    // -1 marks a thread that is not sleeping; 0 or more would be a time to wait for.
    EXPECT_EQ(r.wake_time, -1);
    EXPECT_EQ(timer_mark(index[0]), 4);  // reset at creation
    // The thread holds its function's frame, ready to run.
    EXPECT_EQ(r.code_kind, static_cast<int32_t>(CodeKind::code_area));
    EXPECT_GE(r.innermost_frame, 0);

    int32_t small = 0;
    // A request of 100 bytes is raised to 1024. The halves are then 512 bytes each: 128 descriptor
    // words, and 64 units of which the timer state takes one.
    EXPECT_EQ(start(100, 21, false, &small), 4);
    EXPECT_EQ(block_units(small), (1024u + 160) / 8 + 1);
    EXPECT_EQ(record(small).descriptor_capacity, 128);
    EXPECT_EQ(record(small).data_capacity, 63);
}

TEST_F(ThreadsTest, SandboxRestrictsTheThreadsFrame) {
    for (const bool sandbox : {false, true}) {
        int32_t index = 0;
        ASSERT_GT(start(8192, 21, sandbox, &index), 0);
        // innermost_frame belongs to the current thread, so the new thread's frame can be looked
        // at only after the switch. The switch back lets the next round create its thread from the
        // main one.
        switch_thread(ctx, index);
        EXPECT_EQ(frame_at(ctx, ctx->innermost_frame)->restricted, sandbox ? 1 : 0);
        switch_thread(ctx, 0);
    }
}

TEST_F(ThreadsTest, AFullHeapGivesVarOverflowAndChangesNothing) {
    int32_t filler = 0;
    // Ends when a request of 1000 no longer fits; the thread's block is larger than that, so
    // creation is bound to fail.
    while (heap_alloc(ctx, 1000, &filler) == 0) {
    }
    const int32_t heap_used = heap_used_units(ctx);
    const int32_t top = ctx->descriptor_top;
    ASSERT_EQ(push_string(ctx, 6, "worker"), 0);
    // Read after the push, unlike top, so that the name's own data counts as already there. The
    // failed call must leave the function value on the stack, which is why the descriptor top is
    // expected one value higher.
    const int32_t used = ctx->data_used;
    int32_t id = 0;
    EXPECT_EQ(create_thread(ctx, 8192, 0, 0, false, 21, &id), err::varOverflow);
    EXPECT_EQ(heap_used_units(ctx), heap_used);
    EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords);
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(ctx->thread_list, 0);
}

TEST_F(ThreadsTest, CreditWalkAlternatesBetweenTwoRunnableThreads) {
    // A pair far apart in priority and an equal pair: the difference must not let one thread
    // starve the other.
    const std::pair<int32_t, int32_t> priorities[] = {{1, 41}, {21, 21}};
    for (const auto& [p, q] : priorities) {
        SCOPED_TRACE(p);
        int32_t a = 0;
        int32_t b = 0;
        ASSERT_GT(start(8192, p, false, &a), 0);
        ASSERT_GT(start(8192, q, false, &b), 0);
        // No thread has gained credit above the main thread's 0 yet.
        switch_thread(ctx, -1);
        EXPECT_EQ(ctx->current_thread, 0);
        std::vector<int32_t> chosen;
        for (int k = 0; k < 6; ++k) {
            switch_thread(ctx, -1);
            chosen.push_back(ctx->current_thread);
        }
        // Besides the main thread there are just a and b. Never choosing 0 and never choosing the
        // same thread twice in a row therefore forces strict alternation.
        for (size_t k = 0; k < chosen.size(); ++k) {
            EXPECT_NE(chosen[k], 0);
            if (k > 0) {
                EXPECT_NE(chosen[k], chosen[k - 1]);
            }
        }
        // Both threads are removed from the main thread, so the next pair is walked without
        // leftovers in the list.
        switch_thread(ctx, 0);
        remove_thread(ctx, a);
        remove_thread(ctx, b);
    }
}

TEST_F(ThreadsTest, ThreadsWithoutCodeAreSkippedAndExplicitTargetsWalkNothing) {
    int32_t idle = 0;
    int32_t busy = 0;
    ASSERT_EQ(start(8192, 41, false, &idle), 1);
    ASSERT_EQ(start(8192, 1, false, &busy), 2);
    // A code kind of 0 is the state of a finished thread. This one has the higher priority of the
    // two, so being passed over cannot be put down to its priority.
    record(idle).code_kind = 0;
    for (int k = 0; k < 5; ++k) {
        switch_thread(ctx, -1);
        EXPECT_NE(ctx->current_thread, idle);
    }
    // A skipped thread gathers no credit either, so it holds no advantage built up while it had no
    // code.
    EXPECT_EQ(record(idle).credit, 0);

    // Values pushed in a thread are there when it is current again.
    const int32_t main_top = ctx->descriptor_top;
    switch_thread(ctx, busy);
    const int32_t busy_top = ctx->descriptor_top;
    ASSERT_EQ(push_real(ctx, 7), 0);
    // Taken before the explicit switches and compared after them. A walk hands out credit, so an
    // unchanged sum shows that naming the target bypasses it.
    const int32_t credit = record(idle).credit + record(busy).credit;
    switch_thread(ctx, 0);
    EXPECT_EQ(ctx->descriptor_top, main_top);
    switch_thread(ctx, busy);
    EXPECT_EQ(ctx->descriptor_top, busy_top + kDescriptorWords);
    EXPECT_EQ(describe(0), "7");
    EXPECT_EQ(record(idle).credit + record(busy).credit, credit);  // no walk
    switch_thread(ctx, 0);

    // The index starts at -1 so that a successful search must have written it. Id 0 finds the main
    // thread at index 0, and id 3 was not given out here.
    int32_t index = -1;
    EXPECT_TRUE(find_thread_by_id(ctx, 2, &index));
    EXPECT_EQ(index, busy);
    EXPECT_TRUE(find_thread_by_id(ctx, 0, &index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(find_thread_by_id(ctx, 3, &index));
}

TEST_F(ThreadsTest, ASleepingThreadWaitsForItsTimer) {
    clock.install(ctx);
    WallClock::now = 10;
    int32_t t = 0;
    ASSERT_GT(start(8192, 21, false, &t), 0);
    switch_thread(ctx, t);
    // Creation set the mark to 10. Moving on to 11 before the sleep shows that thread_sleep
    // restarts the timer: the wait counts from 11 and not from creation.
    WallClock::now = 11;
    ASSERT_EQ(push_real(ctx, 0.25), 0);
    EXPECT_EQ(thread_sleep(ctx, 1, 0), err::sleeping);
    EXPECT_EQ(record(t).wake_time, 0.25);
    EXPECT_EQ(timer_mark(t), 11);
    switch_thread(ctx, 0);

    // The timer shows about 0.2, short of 0.25, so each walk stays with the main thread.
    WallClock::now = 11.2;
    for (int k = 0; k < 3; ++k) {
        switch_thread(ctx, -1);
        EXPECT_EQ(ctx->current_thread, 0);
    }
    // 11.25 - 11 is exactly 0.25 in binary, so this checks that a wait is over when the timer
    // equals the wake time, not only once it has passed it.
    WallClock::now = 11.25;
    switch_thread(ctx, -1);
    EXPECT_EQ(ctx->current_thread, t);
    EXPECT_EQ(record(t).wake_time, -1);

    // Periodic: a last sleep of 0.25 and a timer showing 0.375 leave 0.125 to wait.
    WallClock::now = 11.375;
    // The second argument asks for the periodic form. The thread is 0.375 - 0.25 = 0.125 late, and
    // this is taken off the new wait: 0.25 - 0.125 = 0.125.
    ASSERT_EQ(push_real(ctx, 0.25), 0);
    ASSERT_EQ(push_real(ctx, 1), 0);
    EXPECT_EQ(thread_sleep(ctx, 2, 0), err::sleeping);
    EXPECT_EQ(record(t).wake_time, 0.125);
    // The full 0.25 is on record and not the shortened wait, so lateness does not shift the
    // period.
    EXPECT_EQ(record(t).last_sleep, 0.25);
    switch_thread(ctx, 0);
}

TEST_F(ThreadsTest, SleepChangesNothingInTheMainThreadForNoTimeOrWithoutAClock) {
    int32_t t = 0;
    ASSERT_GT(start(8192, 21, false, &t), 0);
    struct Case {
        bool in_thread;
        bool with_clock;
        double seconds;
    };
    // In turn: a call from the main thread, a sleep of zero, a negative one, and a thread without
    // a clock to wake it. Each returns 0, takes its argument off the stack and leaves the thread's
    // record as it was.
    const Case cases[] = {
        {false, true, 0.5}, {true, true, 0}, {true, true, -1}, {true, false, 0.5}};
    for (const Case& c : cases) {
        set_clock_callback(ctx, c.with_clock ? &WallClock::tick : nullptr, &clock.main_mark, 8);
        if (c.in_thread) switch_thread(ctx, t);
        const int32_t top = ctx->descriptor_top;
        ASSERT_EQ(push_real(ctx, c.seconds), 0);
        EXPECT_EQ(thread_sleep(ctx, 1, 0), 0);
        EXPECT_EQ(ctx->descriptor_top, top);
        EXPECT_EQ(record(t).wake_time, -1);
        EXPECT_EQ(record(t).last_sleep, 0);
        switch_thread(ctx, 0);
    }
}

TEST_F(ThreadsTest, ThreadNewTakesItsOptions) {
    // The new thread resolves names from the caller's library, as code of library 0 calls.
    frame_at(ctx, ctx->innermost_frame)->library = 0;
    struct Case {
        const char* name;
        double value;
        int32_t priority;
        int32_t descriptors;
        int32_t restricted;
    };
    // Priority 20 is stored as 41, while -30 still ends at the positive 1. A StackSize of 500
    // gives 128 descriptor words, the same as the smallest stack in the layout test: half of 1024
    // bytes, in words of 4.
    const Case cases[] = {
        {"Priority", 20, 41, 1024, 0},
        {"Priority", -30, 1, 1024, 0},
        {"StackSize", 500, 21, 128, 0},
        {"Sandbox", 1, 21, 1024, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t top = ctx->descriptor_top;
        ASSERT_EQ(push_string(ctx, 6, "worker"), 0);
        ASSERT_EQ(push_string(ctx, static_cast<int>(std::strlen(c.name)), c.name), 0);
        ASSERT_EQ(push_real(ctx, c.value), 0);
        // Replaces the name and the value by one options structure, which leaves the function
        // name, the options and then the argument for thread_new.
        ASSERT_EQ(thread_options(ctx, 2, 1), 0);
        ASSERT_EQ(push_real(ctx, 5), 0);  // the worker's argument
        // All three values are consumed and the id takes their place, so the stack ends one value
        // higher than it began.
        ASSERT_EQ(thread_new(ctx, 3, 1), 0) << message();
        EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords);
        double id = 0;
        ASSERT_EQ(pop_real_scalar(ctx, &id), 0);
        int32_t index = 0;
        ASSERT_TRUE(find_thread_by_id(ctx, static_cast<int32_t>(id), &index));
        EXPECT_EQ(record(index).priority, c.priority);
        EXPECT_EQ(record(index).descriptor_capacity, c.descriptors);
        switch_thread(ctx, index);
        EXPECT_EQ(frame_at(ctx, ctx->innermost_frame)->restricted, c.restricted);
        // Of the three inputs to thread_new only the 5 reaches the worker; the function and the
        // options are not counted.
        EXPECT_EQ(frame_at(ctx, ctx->innermost_frame)->nargin, 1);
        switch_thread(ctx, 0);
    }

    // No options, or [] in their place: the defaults; the arguments stay in order.
    for (const bool structure : {false, true}) {
        ASSERT_EQ(push_string(ctx, 6, "worker"), 0);
        if (structure) {
            ASSERT_EQ(push_empty(ctx), 0);
        }
        ASSERT_EQ(push_real(ctx, 6), 0);
        // The stack is now the name, 6, 7 or the name, [], 6, 7, hence the input count of 3 or 4.
        // A leading number must be taken as an argument and not as options.
        ASSERT_EQ(push_real(ctx, 7), 0);
        ASSERT_EQ(thread_new(ctx, structure ? 4 : 3, 1), 0) << message();
        drop_below(ctx, 0, 1);
        // The id was dropped, but the newest thread is at the head of the list.
        const int32_t index = ctx->thread_list;
        EXPECT_EQ(record(index).priority, 21);
        EXPECT_EQ(record(index).descriptor_capacity, 1024);
        switch_thread(ctx, index);
        // 2 in both rounds, so [] is used up as the options and does not reach the worker as an
        // argument.
        EXPECT_EQ(frame_at(ctx, ctx->innermost_frame)->nargin, 2);
        switch_thread(ctx, 0);
    }
}

TEST_F(ThreadsTest, ThreadKillAndThreadOptions) {
    int32_t t = 0;
    ASSERT_EQ(start(8192, 21, false, &t), 1);
    // Id 0 can be found by find_thread_by_id, yet the main thread cannot be killed; 7 belongs to
    // no thread.
    for (const double id : {0.0, 7.0}) {
        ASSERT_EQ(push_real(ctx, id), 0);
        EXPECT_EQ(thread_kill(ctx, 1, 0), err::invalidID);
    }
    ASSERT_EQ(push_real(ctx, 1), 0);
    EXPECT_EQ(thread_kill(ctx, 1, 0), 0);
    EXPECT_EQ(ctx->thread_list, 0);

    ASSERT_EQ(push_string(ctx, 8, "Priority"), 0);
    ASSERT_EQ(push_real(ctx, 5), 0);
    ASSERT_EQ(thread_options(ctx, 2, 1), 0);
    double priority = 0;
    ASSERT_EQ(get_option_real(ctx, 0, "Priority", kThreadOptions, 0, &priority), 0);
    EXPECT_EQ(priority, 5);
    double stack = 0;
    // StackSize was not set, so this reads its default. The structure is still at depth 0, as
    // reading an option does not pop it.
    ASSERT_EQ(get_option_real(ctx, 0, "StackSize", kThreadOptions, 0, &stack), 0);
    EXPECT_EQ(stack, 8192);
}

TEST_F(ThreadsTest, SemaphoresGrowLockAndUnlock) {
    for (int k = 1; k <= 9; ++k) {
        // Read before the call, so that for the ninth semaphore it still names the block that
        // growing replaces.
        const int32_t table = ctx->semaphore_table;
        ASSERT_EQ(semaphore_new(ctx, 0, 1), 0);
        EXPECT_EQ(describe(0), std::to_string(k));
        drop_below(ctx, 0, 1);
        // Eight slots serve the first eight semaphores, and the ninth doubles the table.
        EXPECT_EQ(ctx->semaphore_capacity, k <= 8 ? 8 : 16);
        if (k == 9) {
            // The old slots were copied and the old block freed.
            EXPECT_EQ(heap_header(ctx, table - 1).word & kHeapInUse, 0u);
            const auto* slots =
                reinterpret_cast<const SemaphoreSlot*>(heap_data(ctx, ctx->semaphore_table));
            for (int s = 0; s < 9; ++s)
                EXPECT_EQ(slots[s].id, s + 1);
        }
    }
    // Calls a built-in with the id as its single argument. Whatever the call leaves stays on the
    // stack, and the count of three values further down relies on that.
    const auto call = [&](int (*builtin)(EngineContext*, int, int), double id, int nargout) {
        EXPECT_EQ(push_real(ctx, id), 0);
        return builtin(ctx, 1, nargout);
    };
    EXPECT_EQ(call(semaphore_delete, 42, 0), err::invalidID);
    EXPECT_EQ(call(semaphore_lock, 0, 0), err::invalidID);
    EXPECT_EQ(call(semaphore_delete, 3, 0), 0);
    EXPECT_EQ(call(semaphore_unlock, 3, 0), err::invalidID);
    ASSERT_EQ(semaphore_new(ctx, 0, 1), 0);  // takes the freed slot
    // The slot is used again but the id is not: after nine semaphores the next is 10, so the old
    // id 3 cannot reach the new one.
    EXPECT_EQ(describe(0), "10");
    drop_below(ctx, 0, 1);

    const int32_t before = ctx->descriptor_top;
    EXPECT_EQ(call(semaphore_unlock, 1, 0), err::semAlrdyUnlocked);
    // Asking for a result turns the lock into a try-lock, which answers true or false; without a
    // result a held semaphore makes the caller block.
    EXPECT_EQ(call(semaphore_lock, 1, 1), 0);
    EXPECT_EQ(top(1), std::vector<std::string>{"logical(1)"});
    EXPECT_EQ(call(semaphore_lock, 1, 1), 0);  // a try-lock of a held one
    EXPECT_EQ(top(1), std::vector<std::string>{"logical(0)"});
    // Blocked: the id stays for the call to run again.
    EXPECT_EQ(call(semaphore_lock, 1, 0), err::blocked);
    EXPECT_EQ(top(1), std::vector<std::string>{"1"});
    EXPECT_EQ(call(semaphore_unlock, 1, 0), 0);
    // The three values are the two try-lock answers and the id kept by the blocked call. Neither
    // unlock, the refused one included, leaves anything behind.
    EXPECT_EQ(ctx->descriptor_top, before + 3 * kDescriptorWords);
    // The semaphore was just released, so the lock succeeds; an output count of -1 then yields the
    // NoValue marker instead of a logical.
    EXPECT_EQ(call(semaphore_lock, 1, -1), 0);
    EXPECT_EQ(top(1), std::vector<std::string>{"NoValue"});
}

TEST_F(ThreadsTest, RemovingTheCurrentThreadReturnsToTheMainThread) {
    // Index 0 is the main thread, for which the call does nothing; the rest of the test depends on
    // that.
    remove_thread(ctx, 0);
    int32_t t = 0;
    ASSERT_GT(start(8192, 21, false, &t), 0);
    // A switch exchanges the area pointers in the context, so comparing them shows whose stacks
    // are current.
    int32_t* main_base = ctx->descriptor_base;
    switch_thread(ctx, t);
    EXPECT_NE(ctx->descriptor_base, main_base);
    remove_thread(ctx, t);
    EXPECT_EQ(ctx->current_thread, 0);
    EXPECT_EQ(ctx->descriptor_base, main_base);
    EXPECT_EQ(ctx->thread_list, 0);
    EXPECT_EQ(heap_header(ctx, t - 1).word & kHeapInUse, 0u);
}

TEST_F(ThreadsTest, ResetsWhileAThreadRunsReturnToTheMainAreas) {
    int32_t* main_base = ctx->descriptor_base;
    uint64_t* main_data = ctx->data_base;
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full);
        int32_t t = 0;
        ASSERT_GT(start(8192, 21, false, &t), 0);
        switch_thread(ctx, t);
        // The reset happens while the context points into the thread's block. The main areas must
        // be put back, or the engine would go on using heap memory that no longer belongs to a
        // thread.
        if (full) reset_engine_full(ctx, false);
        reset_engine(ctx);
        EXPECT_EQ(ctx->current_thread, 0);
        EXPECT_EQ(ctx->thread_list, 0);
        EXPECT_EQ(ctx->descriptor_base, main_base);
        EXPECT_EQ(ctx->data_base, main_data);
        // Runs text to show that the engine works again, beyond having the right pointers.
        ASSERT_EQ(run_text("x = 1"), 0) << message();
        EXPECT_EQ(variable("x"), "1");
        if (full) define_text("worker", "function worker(a, b)\n");
    }
}

TEST_F(ThreadsTest, GrowingTheBlockWhileAThreadRunsKeepsEveryThreadsValues) {
    int32_t a = 0;
    int32_t b = 0;
    ASSERT_GT(start(8192, 21, false, &a), 0);
    ASSERT_GT(start(8192, 21, false, &b), 0);
    ASSERT_EQ(push_real(ctx, 13), 0);
    switch_thread(ctx, a);
    ASSERT_EQ(push_string(ctx, 3, "abc"), 0);
    // Every thread's stacks as words, the current one (a) last.
    const auto snapshot = [&] {
        std::vector<std::vector<uint32_t>> words;
        // The current thread comes last so that the snapshot leaves it current, which the check of
        // current_thread after the move needs.
        for (const int32_t thread : {int32_t{0}, b, a}) {
            switch_thread(ctx, thread);
            const auto* d = reinterpret_cast<const uint32_t*>(ctx->descriptor_base);
            const auto* u = reinterpret_cast<const uint32_t*>(ctx->data_base);
            words.emplace_back(d, d + ctx->descriptor_top);
            // Data units are 8 bytes wide, so each counts as two of these words.
            words.back().insert(words.back().end(), u, u + 2 * ctx->data_used);
        }
        return words;
    };
    const auto before = snapshot();

    const size_t grown_size = block.size() + (1 << 20);
    // Words of 8 bytes keep the moved context aligned, and the extra one covers a size that is not
    // a multiple of 8.
    std::vector<uint64_t> grown(grown_size / 8 + 1);
    // Pointers must become offsets before the bytes are copied, and are turned back at the new
    // address by make_context_absolute. Without this the copy would still point into the old
    // block.
    make_context_relative(ctx);
    std::memcpy(grown.data(), ctx, block.size());
    ctx = reinterpret_cast<EngineContext*>(grown.data());
    const int32_t data_capacity = ctx->main_thread.data_capacity;
    make_context_absolute(ctx, grown_size, err::dataOverflow);
    // The added 1 << 20 bytes are 131072 units. More than 100000 of them must go to the main data
    // area, although a thread was current during the move.
    EXPECT_GT(ctx->main_thread.data_capacity, data_capacity + 100000);
    EXPECT_EQ(ctx->current_thread, a);
    EXPECT_EQ(describe(0), "'abc'");
    // Equal word for word: nothing on the stacks depends on the address of the block.
    EXPECT_EQ(snapshot(), before);
    switch_thread(ctx, 0);
    EXPECT_EQ(describe(0), "13");
    // The grown block dies with this test body, so the fixture must not be left pointing into it.
    ctx = nullptr;
}

// The built-ins as rows of an installed table, for VRK text.
class ThreadTextTest : public ThreadsTest {
  protected:
    void SetUp() override {
        ThreadsTest::SetUp();
        const std::pair<const char*, int (*)(EngineContext*, int, int)> rows[] = {
            {"thread_new", thread_new},         {"thread_sleep", thread_sleep},
            {"thread_options", thread_options}, {"semaphore_new", semaphore_new},
            {"semaphore_lock", semaphore_lock}, {"semaphore_unlock", semaphore_unlock},
        };
        for (const auto& [name, builtin] : rows) {
            // A structured binding cannot be captured by a lambda in C++17, so the function
            // pointer is copied first.
            auto* handler = builtin;
            table.add(name, [handler](EngineContext* c, int nargin, int nargout) {
                return handler(c, nargin, nargout);
            });
        }
        // Installed after the loop because the table is fixed once its entries have been handed
        // out.
        install(table);
        clock.install(ctx);
    }
    // Runs the threads, the wall clock advancing by a step before each vm_run, until none has
    // code left.
    int run_threads(double step) {
        // The limit of 50 ends the loop when threads never finish, for example in a deadlock;
        // callers expect fewer runs to tell the two apart.
        int runs = 0;
        for (; runs < 50 && runnable() > 0; ++runs) {
            WallClock::now += step;
            const int status = vm_run(ctx, 0);
            EXPECT_TRUE(status == 0 || status == err::suspended) << status << message();
            EXPECT_EQ(ctx->current_thread, 0);
        }
        return runs;
    }
    // Counts threads that still have code, including those asleep or blocked. A finished one stays
    // in the list with a code kind of 0.
    int runnable() {
        int n = 0;
        for (int32_t t = ctx->thread_list; t != 0; t = record(t).next)
            n += record(t).code_kind != 0 ? 1 : 0;
        return n;
    }
    int linked() {
        int n = 0;
        for (int32_t t = ctx->thread_list; t != 0; t = record(t).next)
            ++n;
        return n;
    }

    testing::ProbeTable table;
};

TEST_F(ThreadTextTest, ThreadsThatSleepInterleaveAndStayLinkedWhenDone) {
    define_text("appender",
                "function appender(id)\nglobal trail\nfor k = 1:3\ntrail = [trail, id];\n"
                "thread_sleep(0.1);\nend\n");
    ASSERT_EQ(run_text("global trail\ntrail = [];\n"
                       "a = thread_new('appender', thread_options(), 1);\n"
                       "b = thread_new('appender', thread_options(), 2);"),
              0)
        << message();
    EXPECT_EQ(variable("a"), "1");
    EXPECT_EQ(variable("b"), "2");
    EXPECT_LT(run_threads(0.1), 50);
    EXPECT_EQ(linked(), 2);
    EXPECT_EQ(ctx->current_thread, 0);
    ASSERT_EQ(run_text("global trail\nr = trail;"), 0) << message();
    // The newer thread, 2, goes first. Each append is followed by a sleep, which hands the turn to
    // the other thread.
    EXPECT_EQ(variable("r"), "[2 1 2 1 2 1]");
    // Finished threads are never chosen again.
    for (int k = 0; k < 3; ++k) {
        switch_thread(ctx, -1);
        EXPECT_EQ(ctx->current_thread, 0);
    }
}

int do_nothing(EngineContext*, void*) { return 0; }

// Two threads fill cells of their own out of order, with sleeps between the stores: while
// threads exist each store goes the general road (no list's store log is opened), and both
// fills come out whole.
TEST_F(ThreadTextTest, ThreadsFillingCellsInTurnFillThemWhole) {
    // 7919 leaves 119 modulo 200, which shares no factor with 200, so p visits each cell once but
    // out of order: 120, 39 and so on. The sleeps fall at k = 50, 100, 150 and 200, in the middle
    // of the fill.
    define_text("filler",
                "function filler(id)\nglobal out\nn = 200; p = mod((1:n) * 7919, n) + 1;\n"
                "c = cell(1, n);\nfor k = p\n  c{k} = 1:mod(k + id, 3);\n"
                "  if mod(k, 50) == 0, thread_sleep(0.1); end\nend\n"
                "r = 0;\nfor k = 1:n\n  r = r + numel(c{k});\nend\nout(id) = r;\n");
    ASSERT_EQ(run_text("global out\nout = [0 0];\n"
                       "a = thread_new('filler', thread_options(), 1);\n"
                       "b = thread_new('filler', thread_options(), 2);"),
              0)
        << message();
    EXPECT_LT(run_threads(0.1), 50);
    EXPECT_EQ(ctx->list_log, 0);
    ASSERT_EQ(run_text("global out\nr = out;"), 0) << message();
    // The sum of mod(k + id, 3) over k = 1 to 200. The first 198 terms give 66 * 3 = 198 for both
    // threads; the last two add 2 + 0 for id 1 and 0 + 1 for id 2.
    EXPECT_EQ(variable("r"), "[200 199]");
}

TEST_F(ThreadTextTest, WorkIsPendingWhileAThreadHasCodeOrACallIsQueued) {
    EXPECT_FALSE(vm_work_pending(ctx));
    define_text("sleeper", "function sleeper()\nthread_sleep(0.1);\n");
    ASSERT_EQ(run_text("thread_new('sleeper', thread_options());"), 0) << message();
    EXPECT_TRUE(vm_work_pending(ctx));
    // Nothing for the host to continue while another run is active or at a debugging stop.
    ctx->running = 1;
    EXPECT_FALSE(vm_work_pending(ctx));
    // Both fields are set by hand and put back, since the runs below need an engine that is
    // neither busy nor stopped.
    ctx->running = 0;
    ctx->last_error = err::debugging;
    EXPECT_FALSE(vm_work_pending(ctx));
    ctx->last_error = 0;
    // A finished thread stays linked without code.
    EXPECT_LT(run_threads(0.1), 50);
    EXPECT_EQ(linked(), 1);
    EXPECT_FALSE(vm_work_pending(ctx));

    DeferredCallRecord record{};
    // The record carries what queue_native_call needs, as that call is not given the context.
    get_deferred_call_hooks(ctx, &record);
    ASSERT_TRUE(queue_native_call(record, do_nothing, nullptr));
    EXPECT_TRUE(vm_work_pending(ctx));
    // A single run empties the queue even though no thread has code left.
    EXPECT_EQ(vm_run(ctx, 0), 0);
    EXPECT_FALSE(vm_work_pending(ctx));
}

TEST_F(ThreadTextTest, AThreadBlockedOnASemaphoreRunsOnOnceItIsUnlocked) {
    define_text("locker",
                "function locker(s, id)\nglobal trail\nsemaphore_lock(s);\n"
                "trail = [trail, id];\nthread_sleep(0.1);\ntrail = [trail, id];\n"
                "semaphore_unlock(s);\n");
    ASSERT_EQ(run_text("global trail\ntrail = [];\ns = semaphore_new();\n"
                       "thread_new('locker', thread_options(), s, 1);\n"
                       "thread_new('locker', thread_options(), s, 2);"),
              0)
        << message();
    EXPECT_LT(run_threads(0.1), 50);
    ASSERT_EQ(run_text("global trail\nr = trail;"), 0) << message();
    // Thread 2 locks first and sleeps while holding the semaphore, so its second append comes
    // before thread 1 gets in. Without the lock the ids would alternate, as in the appender test.
    EXPECT_EQ(variable("r"), "[2 2 1 1]");
}

// Two threads each pass a large variable to a function that sleeps, writes its parameter and
// sleeps again, the other thread running in between: each caller's variable and each
// parameter keep their own values. A state saved while both calls share their caller's block
// runs on to the same results after it is restored. The same by name, by function handle and
// through feval of a handle and of a name.
class SharingThreadsTest : public ThreadTextTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(SharingThreadsTest, ParametersSharedInsideSleepingThreadsKeepTheirOwnValues) {
    define_text("keeper",
                "function n = keeper(v, id)\nthread_sleep(0.1);\nv(1) = 10 * id;\n"
                "thread_sleep(0.1);\nn = v(1) + numel(v);\n");
    // The call under test is spliced in as text and must set n. x is read again after it, which
    // would reveal a write to v that reached the caller's variable.
    define_text("sharer",
                std::string("function sharer(id)\nglobal trail\nx = id * ones(1, 2000);\n") +
                    GetParam() + "\ntrail = [trail, id, n, x(1), x(end)];\n");
    // x takes 2000 * 8 = 16000 bytes, more than a whole default stack of 8192, hence the larger
    // StackSize.
    ASSERT_EQ(run_text("global trail\ntrail = [];\no = thread_options();\no.StackSize = 65536;\n"
                       "thread_new('sharer', o, 1);\nthread_new('sharer', o, 2);"),
              0)
        << message();
    // Both threads sleep inside keeper after one run.
    WallClock::now += 0.1;
    ASSERT_EQ(vm_run(ctx, 0), 0) << message();
    ASSERT_EQ(runnable(), 2);
    // Saved between the first sleep and the write to v, while parameter and variable still share
    // one block.
    const std::vector<uint8_t> image = testing::save_state(ctx);
    // For id 2, v(1) becomes 20 and n is 20 + 2000 = 2020, while x(1) and x(end) stay 2; for id 1
    // these are 2010, 1 and 1.
    const char* expected = "[2 2020 2 2 1 2010 1 1]";
    EXPECT_LT(run_threads(0.1), 50);
    ASSERT_EQ(run_text("global trail\nr = trail;"), 0) << message();
    EXPECT_EQ(variable("r"), expected);

    // The image also holds trail as it was, still empty, so the second pass gives the same list
    // and not a longer one. WallClock::now lies outside the image and keeps its later time.
    ASSERT_EQ(testing::restore_state(ctx, image), 0);
    EXPECT_EQ(runnable(), 2);
    EXPECT_LT(run_threads(0.1), 50);
    ASSERT_EQ(run_text("global trail\nr = trail;"), 0) << message();
    EXPECT_EQ(variable("r"), expected);
}

INSTANTIATE_TEST_SUITE_P(Calls, SharingThreadsTest,
                         ::testing::Values("n = keeper(x, id);", "k = @keeper; n = k(x, id);",
                                           "n = feval(@keeper, x, id);",
                                           "n = feval('keeper', x, id);"));

}  // namespace
}  // namespace mervato
