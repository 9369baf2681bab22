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

TEST(NoAllocation, FourierTransformAndLinearProgramming) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    reset_engine(ctx);
    static double x_re[60], x_im[60], y_re[60], y_im[60], work[200];
    for (int k = 0; k < 60; ++k) {
        x_re[k] = k % 7;
        x_im[k] = k % 5;
    }
    int statuses[3] = {-1, -1, -1};
    const int32_t used = ctx->data_used;
    const long before = allocations.load();
    statuses[0] = fft_mixed_radix(x_re, x_im, 30, 1, 2, 30, y_re, y_im, false, work, 200, ctx);
    statuses[1] = fft_mixed_radix(x_re, nullptr, 20, 3, 3, 1, y_re, y_im, true, work, 200, ctx);
    const struct {
        int32_t rows, cols;
        double values[4];
    } args[] = {{1, 2, {-1, -2}}, {2, 2, {1, 1, 1, 0}}, {2, 1, {4, 3}}, {2, 1, {0, 0}}};
    for (const auto& a : args) {
        double* re = nullptr;
        push_matrix(ctx, a.rows, a.cols, &re, nullptr);
        for (int k = 0; k < a.rows * a.cols; ++k)
            re[k] = a.values[k];
    }
    statuses[2] = linprog(ctx, 4, 1, nullptr);
    drop_below(ctx, 0, 1);
    const long after = allocations.load();
    EXPECT_EQ(statuses[0], 0);
    EXPECT_EQ(statuses[1], 0);
    EXPECT_EQ(statuses[2], 0);
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace mervato
