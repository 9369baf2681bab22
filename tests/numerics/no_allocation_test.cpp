// The numerics handlers allocate nothing: they work in place, push one result or use the free
// data stack. This program counts every call of the global operator new while each handler
// runs on arrays, scalars, complex and converted arguments, and through its error paths.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/allocation_counter.h"
#include "compiler/evaluation.h"
#include "engine/engine.h"
#include "numerics/numerics.h"
#include "vm/vm.h"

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

// The built-ins that call user functions keep their state and working values on the value
// stack: VRK text that runs each of them, traces included, allocates nothing.
TEST(NoAllocation, BuiltinsThatCallUserFunctions) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    reset_engine(ctx);
    const auto row = [](const char* name, BuiltinHandler h, uint8_t max_in, uint8_t max_out,
                        intptr_t user = 0) {
        return extension_row(name, as_handler(h), 0, max_in, 0, max_out,
                             reinterpret_cast<void*>(user));
    };
    static const ExtensionEntry rows[] = {
        extension_row("!VRK"),
        row("arrayfun", arrayfun_builtin, 255, 255),
        row("fevalx", fevalx_builtin, 6, 5),
        row("fzero", fzero_builtin, 'A', 1),
        row("fminbnd", fminbnd_builtin, 'A', 3),
        row("optimset", optimset_builtin, 'A', 1),
        row("fminsearch", simplex_builtin, 'A', 3, 'm'),
        row("fsolve", simplex_builtin, 'A', 3, 's'),
        row("lsqcurvefit", simplex_builtin, 'A', 3, 'c'),
        row("lsqnonlin", simplex_builtin, 'A', 3, 'l'),
        row("fmincon", simplex_builtin, 'A', 3, 'o'),
        row("quad", quad_builtin, 255, 1),
        ExtensionEntry{},
    };
    ASSERT_EQ(install_extension_table(ctx, rows, false), 0);
    const char* texts[] = {
        "a = quad(@(x) x.^3, 0, 2, [], 1);",
        "b = fzero(@cos, [1 2], optimset('Display', true));",
        "b = fzero(@sin, 3);",
        "[c, d, e] = fminbnd(@cos, [3 4], Display=true);",
        "[c, d, e] = fminbnd(@cos, 3);",
        "f = fminsearch(@(x) (x - 3)^2, 0, optimset('Display', true));",
        "[g, r] = fsolve(@(x) [x(1) - 1; x(2) + 2], [0 0]);",
        "g = lsqnonlin(@(x) [x - 1; x + 1], 3);",
        "p = lsqcurvefit(@(p, t) p(1) * exp(p(2) * t), [1 0], [0 1 2], [2 1 0.5]);",
        "x = fmincon(@(x) (x - 3)^2, 0, 1, 1, [], [], 0, 2);",
        "h = arrayfun(@(x) x * 2, [1 2; 3 4]);",
        "k = arrayfun(@(x) x > 2, int8([1 2]));",
        "h = arrayfun(@(x) x * 1i, single([1 2]));",
        "r = fevalx(@(a, b) a + b, [1; 2], [10 20 30]);",
        "m = fevalx(@(a, b) a, int8([1; 2]), [1 2]);",
    };
    int status[16] = {};
    int n = 0;
    const long before = allocations.load();
    for (const char* text : texts) {
        int32_t length = 0;
        while (text[length] != '\0')
            ++length;
        status[n] = eval_in_frame(ctx, text, length, 0, false, false, 0, false, false, true, true,
                                  false, false);
        if (status[n] == 0) status[n] = vm_run(ctx, 0);
        ++n;
    }
    EXPECT_EQ(allocations.load(), before);
    for (int k = 0; k < n; ++k)
        EXPECT_EQ(status[k], 0) << texts[k];
}

}  // namespace
}  // namespace mervato
