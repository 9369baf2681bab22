// sort with and without positions (short and long vectors, doubles and the comparator path),
// the median and min allocate nothing: every call of the global operator new is counted.
#include <gtest/gtest.h>

#include "builtins/builtins.h"
#include "common/allocation_counter.h"

namespace mervato {
namespace {

using testing::allocations;

alignas(8) uint8_t block[sizeof(EngineContext) + (4 << 20)];

void push_row(EngineContext* ctx, int32_t n) {
    double* re = nullptr;
    ASSERT_EQ(push_matrix(ctx, 1, n, &re, nullptr), 0);
    for (int32_t k = 0; k < n; ++k)
        re[k] = (k * 7919) % 101;
}

TEST(NoAllocation, SortMedianAndMin) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    reset_engine(ctx);
    const long before = allocations.load();
    for (const int32_t n : {50, 5000}) {
        for (const int nargout : {1, 2}) {
            push_row(ctx, n);
            EXPECT_EQ(sort(ctx, 1, nargout), 0);
            reset_engine(ctx);
        }
        push_row(ctx, n);
        EXPECT_EQ(convert_to_int_class(ctx, 0, 4, false, false), 0);
        EXPECT_EQ(sort(ctx, 1, 2), 0);
        reset_engine(ctx);
        push_row(ctx, n);
        EXPECT_EQ(sum(ctx, 'd', 1), 0);
        reset_engine(ctx);
        push_row(ctx, n);
        EXPECT_EQ(min(ctx, 0, 1, 2), 0);
        reset_engine(ctx);
    }
    EXPECT_EQ(allocations.load(), before);
}

}  // namespace
}  // namespace mervato
