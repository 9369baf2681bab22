// The numerics handlers allocate nothing: they work in place, push one result or use the free
// data stack. This program counts every call of the global operator new while each handler
// runs on arrays, scalars, complex and converted arguments, and through its error paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/allocation_counter.h"
#include "engine/engine.h"
#include "numerics/numerics.h"

namespace mervato {
namespace {

using testing::allocations;

alignas(8) uint8_t block[sizeof(EngineContext) + (1 << 20)];

void push_row(EngineContext* ctx, std::initializer_list<double> values) {
    double* re = nullptr;
    ASSERT_EQ(push_matrix(ctx, 1, static_cast<int32_t>(values.size()), &re, nullptr), 0);
    for (double v : values)
        *re++ = v;
}
void push_name(EngineContext* ctx, const char* name) {
    uint16_t* chars = nullptr;
    int length = 0;
    while (name[length] != '\0')
        ++length;
    ASSERT_EQ(push_char_row(ctx, length, &chars), 0);
    for (int k = 0; k < length; ++k)
        chars[k] = static_cast<uint8_t>(name[k]);
}

TEST(NoAllocation, NumericsHandlers) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    reset_engine(ctx);
    // Failed expectations allocate their messages: results are collected and checked after.
    int errors[64] = {};
    int expected[64] = {};
    int k = 0;
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    auto call = [&](BuiltinHandler h, int nargin, int nargout, intptr_t user, int want = 0) {
        expected[k] = want;
        errors[k++] = h(ctx, nargin, nargout, reinterpret_cast<void*>(user));
        ctx->descriptor_top = top;
        ctx->data_used = used;
    };
    const intptr_t betainc_word = reinterpret_cast<intptr_t>(&betainc_eval);
    const long before = allocations.load();
    for (intptr_t kind : {1, 2, 3, 11, 12}) {
        push_row(ctx, {-2, -0.3, 0, 0.4, 1.5, 3});
        call(erf_builtin, 1, 1, kind);
    }
    for (intptr_t kind : {1, 2, 3}) {
        push_row(ctx, {-2.5, 0, 0.5, 5, 30});
        call(gamma_builtin, 1, 1, kind);
    }
    push_row(ctx, {0.5, 2, 8});
    push_row(ctx, {2, 2, 3});
    call(gammainc_builtin, 2, 1, 0);
    push_row(ctx, {1, 2});
    push_row(ctx, {3});
    call(beta_builtin, 2, 1, 2);
    push_row(ctx, {0.2, 0.9});
    push_row(ctx, {2});
    push_row(ctx, {3, 4});
    call(betainc_builtin, 3, 1, betainc_word);
    push_row(ctx, {3, 5});
    push_row(ctx, {4, 12});
    call(hypot_builtin, 2, 1, 0);
    push_row(ctx, {-27, 16});
    push_row(ctx, {3});
    call(nthroot_builtin, 2, 1, 0);
    push_row(ctx, {1, 2});
    push_row(ctx, {1, 2, 3});
    call(hypot_builtin, 2, 1, 0, err::incompSize);
    for (intptr_t kind : {'p', 'c', 'i'}) {
        const struct {
            const char* name;
            int parameters;
        } distributions[] = {{"norm", 2},  {"t", 1},    {"chi2", 1},
                             {"gamma", 2}, {"beta", 2}, {"logn", 2}};
        for (const auto& d : distributions) {
            push_name(ctx, d.name);
            push_row(ctx, {0.1, 0.5, 0.9});
            push_row(ctx, {2});
            if (d.parameters == 2) push_row(ctx, {3});
            call(distribution_builtin, 2 + d.parameters, 1, kind);
        }
    }
    push_name(ctx, "chi2");
    push_row(ctx, {2});
    call(distribution_builtin, 2, 1, 'c', err::tooFewArgin);
    push_name(ctx, "exp");
    push_row(ctx, {0.5});
    push_row(ctx, {1});
    call(distribution_builtin, 3, 1, 'i', err::notSupported);
    push_row(ctx, {10, 40});
    push_row(ctx, {3, 20});
    call(nchoosek_builtin, 2, 1, 0);
    push_row(ctx, {360});
    call(factor_builtin, 1, 1, 0);
    push_row(ctx, {0, 1, 2, 97, 4294967291.0});
    call(isprime_builtin, 1, 1, 0);
    for (intptr_t kind : {'d', 'm'}) {
        push_row(ctx, {12, -4});
        push_row(ctx, {18, 6});
        call(gcd_builtin, 2, 1, kind);
    }
    push_row(ctx, {0.5, 1, 2});
    call(diln_builtin, 1, 1, 0);
    for (intptr_t kind : {'a', 'j'}) {
        push_row(ctx, {0, 0.5, 10});
        push_row(ctx, {0.3});
        call(jacobi_builtin, 2, 3, kind);
    }
    for (intptr_t kind : {'e', 'f'}) {
        push_row(ctx, {0.3, 0.8});
        push_row(ctx, {2, -0.5});
        call(elliptic_integral_builtin, 2, 1, kind);
    }
    push_row(ctx, {0, 0.5, 1});
    call(ellipke_builtin, 1, 2, 0);
    push_row(ctx, {0.5});
    push_row(ctx, {-1});
    call(ellipke_builtin, 2, 1, 0, err::noConvergence);
    const long after = allocations.load();
    for (int i = 0; i < k; ++i)
        EXPECT_EQ(errors[i], expected[i]) << "call " << i;
    EXPECT_EQ(after, before);
}

TEST(NoAllocation, PolynomialFourierAndGeometryHandlers) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    reset_engine(ctx);
    int errors[64] = {};
    int expected[64] = {};
    int k = 0;
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    auto call = [&](BuiltinHandler h, int nargin, int nargout, intptr_t user, int want = 0) {
        expected[k] = want;
        errors[k++] = h(ctx, nargin, nargout, reinterpret_cast<void*>(user));
        ctx->descriptor_top = top;
        ctx->data_used = used;
    };
    const long before = allocations.load();
    push_row(ctx, {1, -2, 3});
    push_row(ctx, {0.5, 2, 4});
    call(polyval_builtin, 2, 1, 0);
    push_row(ctx, {1, 2, 3});
    call(polyder_builtin, 1, 1, 0);
    push_row(ctx, {1, 2});
    push_row(ctx, {1, -1, 3});
    call(polyder_builtin, 2, 2, 0);
    push_row(ctx, {3, 2, 1});
    push_row(ctx, {5});
    call(polyint_builtin, 2, 1, 0);
    push_row(ctx, {0, 1, 2, 5});
    call(roots_builtin, 1, 1, 0);
    push_row(ctx, {1, std::numeric_limits<double>::quiet_NaN(), 1});
    call(roots_builtin, 1, 1, 0, err::noConvergence);
    push_row(ctx, {1, 2, 3, 4});
    call(poly_builtin, 1, 1, 0);
    double* re = nullptr;
    ASSERT_EQ(push_matrix(ctx, 3, 3, &re, nullptr), 0);
    for (int i = 0; i < 9; ++i)
        re[i] = i * i % 7;
    call(poly_builtin, 1, 1, 0);
    for (intptr_t word : {'f', 'i'}) {
        push_row(ctx, {1, 2, 3, 4, 5, 6, 7, 8, 9});
        call(fft_builtin, 1, 1, word);
        push_row(ctx, {1, 2, 3, 4, 5, 6});
        push_row(ctx, {8});
        call(fft_builtin, 2, 1, word);
    }
    for (intptr_t word : {'2', 'I', 'f', 'i'}) {
        ASSERT_EQ(push_matrix(ctx, 3, 4, &re, nullptr), 0);
        for (int i = 0; i < 12; ++i)
            re[i] = i;
        call(fftn_builtin, 1, 1, word);
    }
    const double xs[] = {0, 1, 0, 1, 0.5, 0.2, 0.7};
    const double ys[] = {0, 0, 1, 1, 0.5, 0.7, 0.1};
    // x and y as two rows.
    auto push_xy = [&]() {
        for (const double* coordinates : {xs, ys}) {
            ASSERT_EQ(push_matrix(ctx, 1, 7, &re, nullptr), 0);
            std::copy(coordinates, coordinates + 7, re);
        }
    };
    push_xy();
    call(delaunay_builtin, 2, 2, 0);
    push_xy();
    call(voronoi_builtin, 2, 2, 0);
    ASSERT_EQ(push_matrix(ctx, 7, 2, &re, nullptr), 0);
    for (int i = 0; i < 7; ++i) {
        re[2 * i] = xs[i];
        re[2 * i + 1] = ys[i];
    }
    call(voronoin_builtin, 1, 2, 0);
    push_xy();
    push_row(ctx, {1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(push_matrix(ctx, 7, 1, &re, nullptr), 0);
    for (int i = 0; i < 7; ++i)
        re[i] = i;
    push_row(ctx, {0.3, 0.6, 2});
    push_row(ctx, {0.3, 0.2, 2});
    push_name(ctx, "nearest");
    call(tsearch_griddata_builtin, 6, 1, 'g');
    push_xy();
    ASSERT_EQ(push_matrix(ctx, 1, 3, &re, nullptr), 0);
    re[0] = 1, re[1] = 2, re[2] = 4;
    push_row(ctx, {0.3, 0.6, 2});
    push_row(ctx, {0.3, 0.2, 2});
    call(tsearch_griddata_builtin, 5, 1, 't');
    const long after = allocations.load();
    for (int i = 0; i < k; ++i)
        EXPECT_EQ(errors[i], expected[i]) << "call " << i;
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace mervato
