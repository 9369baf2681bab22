// The linear-algebra handlers allocate nothing: LAPACK's workspace is the free data stack. This
// program counts every call of the global operator new while the "!lapack" handlers run on real
// and complex, square and rectangular operands.
#include <gtest/gtest.h>

#include <cstring>

#include "common/allocation_counter.h"
#include "engine/engine.h"
#include "linalg/linalg.h"

namespace mervato {
namespace {

using testing::allocations;

alignas(8) uint8_t block[sizeof(EngineContext) + (1 << 20)];

void push(EngineContext* ctx, int32_t rows, int32_t cols, bool complex) {
    double* re = nullptr;
    double* im = nullptr;
    ASSERT_EQ(push_matrix(ctx, rows, cols, &re, complex ? &im : nullptr), 0);
    const int32_t n = rows * cols;
    for (int32_t k = 0; k < n; ++k) {
        re[k] = 1.0 + k * k % 7 + (k % (cols + 1) == 0 ? 10.0 : 0.0);
        if (im) im[k] = 0.5 * (k % 3);
    }
}

TEST(NoAllocation, LapackHandlers) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    reset_engine(ctx);
    // Failed expectations allocate their messages: results are collected and checked after.
    int errors[18] = {};
    const int32_t used = ctx->data_used;
    int k = 0;
    auto call = [&](BuiltinHandler h, int nargin, int nargout) {
        errors[k++] = h(ctx, nargin, nargout, nullptr);
        drop_below(ctx, 0, nargout);
    };
    const long before = allocations.load();
    for (bool complex : {false, true}) {
        push(ctx, 4, 4, complex);
        push(ctx, 4, 2, !complex);
        call(lapack_mldivide, 2, 1);
        push(ctx, 2, 4, complex);
        push(ctx, 4, 4, !complex);
        call(lapack_mrdivide, 2, 1);
        push(ctx, 5, 3, complex);
        push(ctx, 5, 2, complex);
        call(lapack_mldivide, 2, 1);
        push(ctx, 2, 3, complex);
        push(ctx, 5, 3, complex);
        call(lapack_mrdivide, 2, 1);
        push(ctx, 3, 3, complex);
        call(lapack_inv, 1, 1);
        push(ctx, 3, 4, complex);
        call(lapack_lu, 1, 3);
        push(ctx, 3, 3, complex);
        call(lapack_det, 1, 1);
        push(ctx, 3, 3, complex);
        call(lapack_rcond, 1, 1);
        push(ctx, 2, 5, complex);
        call(lapack_pinv, 1, 1);
    }
    const long after = allocations.load();
    for (int e : errors)
        EXPECT_EQ(e, 0);
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace mervato
