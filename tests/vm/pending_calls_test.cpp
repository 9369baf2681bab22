// Calls posted from outside the interpreter: the DeferredCallRecord and its resolver across a
// move of the block, the bounded first-in first-out queue, and packed calls written by
// make_deferred_call that run at the next instruction boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/strings.h"
#include "engine/threads.h"
#include "support/run_text.h"

namespace mervato {
namespace {

struct Poster {
    std::vector<int> ran;
    static int record(EngineContext*, void* data) {
        auto* p = static_cast<std::pair<Poster*, int>*>(data);
        p->first->ran.push_back(p->second);
        return 0;
    }
};

// The host of a resolver: it knows where the context lies now.
struct Host {
    EngineContext* ctx = nullptr;
    static EngineContext* resolve(void* target) { return static_cast<Host*>(target)->ctx; }
};

class PendingCallsTest : public testing::TextRunTest {};

TEST_F(PendingCallsTest, HooksTargetTheContextOrTheResolversData) {
    DeferredCallRecord record{};
    get_deferred_call_hooks(ctx, &record);
    EXPECT_EQ(record.resolver, nullptr);
    EXPECT_EQ(record.queue_native, &queue_native_call);
    EXPECT_EQ(record.queue_packed, &queue_packed_call);
    EXPECT_EQ(record.target, ctx);

    Host host{ctx};
    set_deferred_call_host(ctx, &Host::resolve, &host);
    get_deferred_call_hooks(ctx, &record);
    EXPECT_EQ(record.resolver, &Host::resolve);
    EXPECT_EQ(record.target, &host);

    // The block moves; the record taken before still posts into the moved context.
    std::vector<uint64_t> moved(block.size() / 8 + 1);
    make_context_relative(ctx);
    std::memcpy(moved.data(), ctx, block.size());
    EngineContext* old = ctx;
    ctx = reinterpret_cast<EngineContext*>(moved.data());
    make_context_absolute(ctx, 0, 0);
    host.ctx = ctx;
    Poster poster;
    std::pair<Poster*, int> note{&poster, 1};
    EXPECT_TRUE(record.queue_native(record, &Poster::record, &note));
    EXPECT_EQ(ctx->pending_count, 1);
    EXPECT_EQ(old->pending_count, 0);
    ctx = nullptr;
}

TEST_F(PendingCallsTest, SixteenPostsFitAndRunFirstInFirstOut) {
    DeferredCallRecord record{};
    get_deferred_call_hooks(ctx, &record);
    Poster poster;
    std::vector<std::pair<Poster*, int>> notes;
    for (int k = 0; k < 20; ++k)
        notes.emplace_back(&poster, k);
    for (int k = 0; k < 16; ++k)
        EXPECT_TRUE(record.queue_native(record, &Poster::record, &notes[k]));
    EXPECT_FALSE(record.queue_native(record, &Poster::record, &notes[16]));
    EXPECT_FALSE(record.queue_packed(record, &notes[16]));
    EXPECT_EQ(ctx->pending_count, 16);

    ASSERT_EQ(run_text("x = 1;"), 0) << message();
    ASSERT_FALSE(poster.ran.empty());
    for (size_t k = 0; k < poster.ran.size(); ++k)
        EXPECT_EQ(poster.ran[k], static_cast<int>(k));
    EXPECT_TRUE(record.queue_native(record, &Poster::record, &notes[16]));
}

TEST_F(PendingCallsTest, APackedCallRunsTheFunctionWithItsArgumentsAtTheNextBoundary) {
    define_text("adder", "function adder(a, b)\nglobal total\ntotal = 10 * a + b;\n");
    ASSERT_EQ(push_string(ctx, 5, "adder"), 0);
    ASSERT_EQ(push_real(ctx, 3), 0);
    ASSERT_EQ(push_string(ctx, 2, "xy"), 0);
    int32_t bytes = 0;
    ASSERT_EQ(deferred_call_size(ctx, 2, 2, &bytes), 0);
    std::vector<int32_t> units(3);
    for (int d = 0; d < 3; ++d)
        ASSERT_EQ(get_packed_size(ctx, d, &units[d]), 0);
    EXPECT_EQ(bytes, 32 * (units[0] + units[1] + units[2]));

    std::vector<uint8_t> buffer(static_cast<size_t>(bytes), 0xEE);
    DeferredCallRecord record{};
    ASSERT_EQ(make_deferred_call(ctx, 2, 2, &record, buffer.data()), 0);
    EXPECT_EQ(record.target, ctx);
    double n = 0;
    std::memcpy(&n, buffer.data(), sizeof n);
    EXPECT_EQ(n, 2.0);
    // Then the function value and the arguments in order, each as pack_value writes it.
    size_t at = sizeof n;
    for (const int depth : {2, 1, 0}) {
        std::vector<uint8_t> packed(8 * static_cast<size_t>(units[depth]));
        ASSERT_EQ(pack_value(ctx, depth, packed.data()), 0);
        EXPECT_EQ(std::memcmp(buffer.data() + at, packed.data(), packed.size()), 0) << depth;
        at += packed.size();
    }
    drop_below(ctx, 0, 3);

    ASSERT_EQ(run_text("global total\ntotal = 0;"), 0) << message();
    ASSERT_TRUE(record.queue_packed(record, buffer.data()));
    ASSERT_EQ(run_text("global total\nr = total;"), 0) << message();
    EXPECT_EQ(ctx->pending_count, 0);
    // 10 * 3 + 'x' 'y': a row of two.
    EXPECT_EQ(variable("r"), "[150 151]");

    // Values that are not there are refused before anything is written.
    EXPECT_EQ(deferred_call_size(ctx, 100, 2, &bytes), err::badArg);
    EXPECT_EQ(make_deferred_call(ctx, 100, 2, &record, buffer.data()), err::badArg);
}

}  // namespace
}  // namespace mervato
