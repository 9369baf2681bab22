// Checked invariants: in the checked build (MV_CHECKS=1) a broken invariant stops the process
// with the file, the line and the fact that failed; the cases corrupt the engine's areas the
// way a faulty handler would. Builds without the checks skip the death tests.
#include <gtest/gtest.h>

#include "engine/checks.h"
#include "engine/engine.h"
#include "support/engine_fixture.h"

namespace mervato {
namespace {

using testing::EngineBlock;

#if defined(MV_CHECKS) && MV_CHECKS
constexpr bool kChecked = true;
#else
constexpr bool kChecked = false;
#endif

#define SKIP_UNLESS_CHECKED() \
    if (!kChecked) GTEST_SKIP() << "MV_CHECK is compiled out in this build"

TEST(ChecksDeathTest, FailureNamesFileLineAndFact) {
    SKIP_UNLESS_CHECKED();
    const int two = 2;
    EXPECT_DEATH(MV_CHECK(two + two == 5, "two and two make five"),
                 "checks_test\\.cpp:[0-9]+: check failed: two and two make five");
}

TEST(ChecksDeathTest, HeapHeaderPastTheEnd) {
    SKIP_UNLESS_CHECKED();
    EngineBlock block(6144);
    EngineContext* ctx = block.create_and_reset();
    ASSERT_NE(ctx, nullptr);
    int32_t a = 0;
    ASSERT_EQ(heap_alloc(ctx, 10, &a), 0);
    heap_free(ctx, a);

    // A header whose size passes the end of the heap.
    ctx->heap_base[a - 1].word = static_cast<uint32_t>(ctx->heap_capacity);
    int32_t b = 0;
    EXPECT_DEATH(heap_alloc(ctx, 1000, &b), "heap blocks tile the heap");
}

// A frame without code over one argument, entered from native code.
EngineContext* frame_over_one_value(EngineBlock* block) {
    EngineContext* ctx = block->create_and_reset();
    if (ctx == nullptr || push_real(ctx, 1.0) != 0 ||
        enter_function(ctx, nullptr, nullptr, 0, 0, 0, 1, false, false, 0) != 0)
        return nullptr;
    return ctx;
}

TEST(Checks, StackTopsDisagreeAfterHandlerFaults) {
    EngineBlock block(6144);
    EngineContext* ctx = frame_over_one_value(&block);
    ASSERT_NE(ctx, nullptr);
    ASSERT_GT(ctx->data_used, 0);
    EXPECT_TRUE(stack_tops_sound(ctx));

    // Faults a handler could leave behind: each breaks the agreement of the tops.
    const int32_t top = ctx->descriptor_top;
    const int32_t used = ctx->data_used;
    struct Fault {
        const char* what;
        int32_t descriptor_top;
        int32_t data_used;
    };
    const Fault faults[] = {
        {"half a descriptor popped", top - 1, used},
        {"a descriptor pushed without its data", top + kDescriptorWords, used},
        {"data popped from under a value", top, used - 1},
        {"data top past its area", top, ctx->data_capacity + 1},
        {"descriptor top under the frame's own words", ctx->innermost_frame, used},
    };
    *reinterpret_cast<ValueDescriptor*>(ctx->descriptor_base + top) = {0, 5, 0};
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        ctx->descriptor_top = f.descriptor_top;
        ctx->data_used = f.data_used;
        EXPECT_FALSE(stack_tops_sound(ctx));
    }
    ctx->descriptor_top = top;
    ctx->data_used = used;
    EXPECT_TRUE(stack_tops_sound(ctx));
}

TEST(ChecksDeathTest, ReturnOverABrokenFrameLink) {
    SKIP_UNLESS_CHECKED();
    EngineBlock block(6144);
    EngineContext* ctx = frame_over_one_value(&block);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(return_simple(ctx), 0);  // a sound frame returns

    ASSERT_EQ(push_real(ctx, 1.0), 0);
    ASSERT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 1, false, false, 0), 0);
    frame_at(ctx, ctx->innermost_frame)->link = 0;
    EXPECT_DEATH(return_simple(ctx), "a returning frame links to the frame below it");
}

}  // namespace
}  // namespace mervato
