// The numerics handlers allocate nothing: they work in place, push one result or use the free
// data stack. This program counts every call of the global operator new while each handler
// runs on arrays, scalars, complex and converted arguments, and through its error paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/allocation_counter.h"
#include "compiler/evaluation.h"
#include "engine/engine.h"
#include "numerics/numerics.h"
#include "numerics/rk_tableaux.h"
#include "vm/vm.h"

namespace mervato {
namespace {

using testing::allocations;

// Measures handlers by reading an allocation counter before and after a long run of calls and
// requiring the two readings to be equal. Two of the tests push arguments by hand and go through a
// local lambda that stores the returned and the expected code and rewinds the stack; the codes are
// compared only after the second reading. The remaining test registers handlers under names and
// runs program text, so entering the text and the user functions it calls are measured as well.
// Each test builds its context anew in this one static block, so they cannot run at the same time.
alignas(8) uint8_t block[sizeof(EngineContext) + (1 << 20)];

// Writes straight into the storage that push_matrix hands back. The initializer list keeps its
// numbers outside the heap, so the helper can run inside the measured stretch; a std::vector
// parameter would add allocations of its own.
void push_row(EngineContext* ctx, std::initializer_list<double> values) {
    double* re = nullptr;
    ASSERT_EQ(push_matrix(ctx, 1, static_cast<int32_t>(values.size()), &re, nullptr), 0);
    for (double v : values)
        *re++ = v;
}
// size is the width of one element in bytes and, together with is_unsigned, selects the integer
// class: 1 and false make int8.
void push_ints(EngineContext* ctx, int size, bool is_unsigned, std::initializer_list<int> values) {
    const int32_t dims[2] = {1, static_cast<int32_t>(values.size())};
    void* data = nullptr;
    ASSERT_EQ(push_int_array(ctx, 2, dims, size, is_unsigned, &data), 0);
    int k = 0;
    for (int v : values) {
        const auto x = static_cast<int64_t>(v);
        // Copies the low bytes of the widened value, which relies on little-endian order. For -7
        // in one byte that is 0xF9, which reads back as -7. One path thus serves all widths and
        // both signs.
        std::memcpy(static_cast<uint8_t*>(data) + size * k++, &x, static_cast<size_t>(size));
    }
}
void push_name(EngineContext* ctx, const char* name) {
    uint16_t* chars = nullptr;
    int length = 0;
    // The length has to be known before the push, because it sizes the character row.
    while (name[length] != '\0')
        ++length;
    ASSERT_EQ(push_char_row(ctx, length, &chars), 0);
    // Going through uint8_t keeps a char above 127 from being sign-extended into a wrong 16-bit
    // unit.
    for (int k = 0; k < length; ++k)
        chars[k] = static_cast<uint8_t>(name[k]);
}

TEST(NoAllocation, NumericsHandlers) {
    EngineContext* ctx = nullptr;
    // Setting up the context happens before the first counter reading, so it does not enter the
    // comparison.
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    reset_engine(ctx);
    // Failed expectations allocate their messages: results are collected and checked after.
    int errors[160] = {};
    // Fixed arrays, since a growing container would allocate during the measurement. Each call
    // takes one entry; the calls in this test come to 95, so the bound of 160 needs attention only
    // if many more are added.
    int expected[160] = {};
    int k = 0;
    // The marks of the empty stack, to which every call returns.
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    // Arguments must already be pushed, and nargin must say how many. Rewinding both marks
    // afterwards drops arguments, results and whatever an error left behind, so the next call
    // starts clean and the stack does not grow over the run.
    auto call = [&](BuiltinHandler h, int nargin, int nargout, intptr_t user, int want = 0) {
        expected[k] = want;
        errors[k++] = h(ctx, nargin, nargout, reinterpret_cast<void*>(user));
        ctx->descriptor_top = top;
        ctx->data_used = used;
    };
    // This handler's user word is the address of a function rather than a small number. It is
    // turned into an integer because the lambda takes all user words in that form.
    const intptr_t betainc_word = reinterpret_cast<intptr_t>(&betainc_eval);
    const long before = allocations.load();
    for (intptr_t kind : {1, 2, 3, 11, 12}) {
        push_row(ctx, {-2, -0.3, 0, 0.4, 1.5, 3});
        call(erf_builtin, 1, 1, kind);
    }
    // The values include the pole of the gamma function at 0 and a negative non-integer, so
    // special branches are measured along with the ordinary one.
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
    // Rows of two and three elements cannot be paired. The refusal is part of the measurement,
    // since an error path could allocate too.
    push_row(ctx, {1, 2});
    push_row(ctx, {1, 2, 3});
    call(hypot_builtin, 2, 1, 0, err::incompSize);
    // The points 0.1, 0.5 and 0.9 are valid for all three kinds: they are probabilities for the
    // inverse and lie inside the support of each distribution, including beta on (0, 1).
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
            // The name and the points make two arguments, and the parameters follow: four in all
            // for "norm", three for "t".
            call(distribution_builtin, 2 + d.parameters, 1, kind);
        }
    }
    // "chi2" needs its parameter, so the name and the point alone are too few.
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
    // Besides 0, 1 and small primes this includes 4294967291, the largest prime below 2^32.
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
    // Bit operations, on doubles and on integers, through their conversions.
    for (BuiltinHandler h : {bitget_builtin, bitset_builtin, bitshift_builtin}) {
        push_row(ctx, {5, 6, -7});
        push_row(ctx, {1, 2, 3});
        call(h, 2, 1, 0);
        push_ints(ctx, 1, false, {5, 6, -7});
        push_row(ctx, {2});
        call(h, 2, 1, 0);
    }
    push_ints(ctx, 2, true, {1, 2});
    push_row(ctx, {1});
    push_row(ctx, {0, 1});
    call(bitset_builtin, 3, 1, 0);
    // Asks for bit 33 of a double, which is out of range.
    push_row(ctx, {5});
    push_row(ctx, {33});
    call(bitget_builtin, 2, 1, 0, err::indexOutOfRange);
    push_row(ctx, {255});
    push_row(ctx, {4});
    push_row(ctx, {8});
    call(bitshift_builtin, 3, 1, 0);
    for (BuiltinHandler h : {bitand_builtin, bitor_builtin, bitxor_builtin}) {
        push_row(ctx, {12, -1, 2.5});
        push_row(ctx, {10});
        call(h, 2, 1, 0);
        // Operands of two different integer classes, uint8 and int16, in one operation.
        push_ints(ctx, 1, true, {12, 3});
        push_ints(ctx, 2, false, {10, 9});
        call(h, 2, 1, 0);
    }
    push_ints(ctx, 1, true, {0, 7});
    call(bitcmp_builtin, 1, 1, 0);
    push_row(ctx, {5});
    push_row(ctx, {4, 40});
    call(bitcmp_builtin, 2, 1, 0);
    for (intptr_t kind : {'&', '|'}) {
        push_row(ctx, {7, 5, 13});
        call(bitall_builtin, 1, 1, kind);
        push_ints(ctx, 2, false, {1, 2, 4});
        push_row(ctx, {2});
        call(bitall_builtin, 2, 1, kind);
    }
    for (intptr_t kind : {'g', 'i'}) {
        push_row(ctx, {0, 1, 7, -1});
        call(graycode_builtin, 1, 1, kind);
        push_ints(ctx, 4, true, {1, 128});
        call(graycode_builtin, 1, 1, kind);
    }
    // Calendar and histogram.
    push_row(ctx, {2000, 1, 1, 12, 0, 0});
    call(cal2julian_builtin, 1, 1, 0);
    // The same handler as above, now with the fields as separate scalars instead of one row.
    for (double field : {2000, 1, 1, 18})
        push_row(ctx, {field});
    call(cal2julian_builtin, 4, 1, 0);
    for (int nargout : {1, 6}) {
        // Just below 2451545.5, the midnight after 1 January 2000, as Julian days turn at noon.
        // The gap of 5e-10 day is about 43 microseconds, so the seconds sit right at the edge of
        // 60, where a carry through all fields may be due.
        push_row(ctx, {2451545.4999999995});
        call(julian2cal_builtin, 1, nargout, 0);
    }
    push_ints(ctx, 1, false, {-1, 2, 2});
    push_row(ctx, {300});
    call(inthist_builtin, 2, 1, 0);
    // Interpolation with every method and option, and the integer ranges.
    for (const char* method : {"linear", "nearest", "<", ">", "cubic", "pchip"}) {
        push_row(ctx, {1, 2, 3, 4});
        push_row(ctx, {1, 4, 9, 16});
        // Covers a query outside the grid (0), two inside and the last grid point (4).
        push_row(ctx, {0, 1.5, 2.5, 4});
        push_name(ctx, method);
        call(interp1_builtin, 4, 1, 0);
    }
    push_row(ctx, {1, 2, 3});
    push_ints(ctx, 1, true, {1, 2, 3});
    push_row(ctx, {1.5, 9});
    push_name(ctx, "l");
    push_row(ctx, {0});
    call(interp1_builtin, 5, 1, 0);
    push_row(ctx, {3, 2, 1});
    push_row(ctx, {1, 2, 3});
    push_row(ctx, {2});
    // Recorded with an expected code of 0 for the moment. The number of the raised identifier is
    // not known beforehand, so the entry, now at k - 1, is replaced next: a negative code is
    // accepted as it is, anything else is set against -1 and fails.
    call(interp1_builtin, 3, 1, 0);
    // The unsorted grid raises an identifier that no table lists: a negative code.
    expected[k - 1] = errors[k - 1] < 0 ? errors[k - 1] : -1;
    for (const char* method : {"linear", "nearest"}) {
        push_row(ctx, {1, 2});
        push_row(ctx, {1, 2, 3});
        double* v = nullptr;
        ASSERT_EQ(push_matrix(ctx, 2, 3, &v, nullptr), 0);
        for (int i = 0; i < 6; ++i)
            v[i] = i;
        // With the row after it this forms the points (1.5, 2.5), inside the grid, and (0, 2),
        // outside it along the first dimension.
        push_row(ctx, {1.5, 0});
        push_row(ctx, {2.5, 2});
        push_name(ctx, method);
        call(interpn_builtin, 6, 1, 0);
    }
    for (const char* cls : {"uint8", "int16", "uint32", "int64", "uint64"}) {
        // -1 and 2 lie beyond the interval from 0 to 1, so both ends of each class are reached as
        // well as its middle.
        push_row(ctx, {-1, 0.25, 0.5, 2});
        push_row(ctx, {0});
        push_row(ctx, {1});
        push_name(ctx, cls);
        call(map2int_builtin, 4, 1, 0);
    }
    for (intptr_t kind : {'a', 'i'}) {
        call(intmax_builtin, 0, 1, kind);
        push_name(ctx, "uint64");
        call(intmax_builtin, 1, 1, kind);
    }
    // Read before any expectation on the codes, whose failure messages would themselves allocate.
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
    // Allows from zero up to the given number of arguments and results. The user word lets one
    // handler serve several names.
    const auto row = [](const char* name, BuiltinHandler h, uint8_t max_in, uint8_t max_out,
                        intptr_t user = 0) {
        return extension_row(name, as_handler(h), 0, max_in, 0, max_out,
                             reinterpret_cast<void*>(user));
    };
    // The table ends with an empty entry, since the installer is given no length. Five names share
    // simplex_builtin and differ only by their user word, and the two ode names share one handler
    // that receives a different tableau.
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
        row("odeset", odeset_builtin, 'A', 1),
        row("ode45", ode_builtin, 'A', 5, reinterpret_cast<intptr_t>(kDormandPrinceTableau)),
        row("ode23", ode_builtin, 'A', 5, reinterpret_cast<intptr_t>(kBogackiShampineTableau)),
        ExtensionEntry{},
    };
    // Installed before the counter is read, so registration is not part of the measurement.
    ASSERT_EQ(install_extension_table(ctx, rows, false), 0);
    // The texts cover options given through optimset or odeset and as Name=value, printed traces,
    // complex states, integer and single arrays, an output function, an event time and an
    // integration that runs backwards from 1 to 0.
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
        "[t, y] = ode45(@(t, y) [y(2); -y(1)], [0 1], [0; 1i], odeset('Stats', true));",
        "[t, y] = ode23(@(t, y) -y, [0 1], 1, OutputFcn=@(t, y) false, Refine=3);",
        "[t, y] = ode45(@(t, y) -y, [1 0], 1);",
        "[t, y, te] = ode23(@(t, y) -y, [0 1], 1, odeset('EventTime', 0.25, 'Stats', true));",
    };
    // One entry per text; there are 19.
    int status[20] = {};
    int n = 0;
    const long before = allocations.load();
    for (const char* text : texts) {
        int32_t length = 0;
        while (text[length] != '\0')
            ++length;
        status[n] = eval_in_frame(ctx, text, length, 0, false, false, 0, false, false, true, true,
                                  false, false);
        // Runs the text only if entering it succeeded, so the stored status is that of whichever
        // step failed first.
        if (status[n] == 0) status[n] = vm_run(ctx, 0);
        ++n;
    }
    // Compared before the statuses, because a failed status expectation would allocate and spoil
    // the count.
    EXPECT_EQ(allocations.load(), before);
    for (int k = 0; k < n; ++k)
        EXPECT_EQ(status[k], 0) << texts[k];
}

TEST(NoAllocation, PolynomialFourierAndGeometryHandlers) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    reset_engine(ctx);
    int errors[64] = {};
    int expected[64] = {};
    int k = 0;
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    // Works like the lambda of the first test, but on this test's own arrays and stack marks.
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
    // The list begins with a zero coefficient, an edge case for finding the degree.
    push_row(ctx, {0, 1, 2, 5});
    call(roots_builtin, 1, 1, 0);
    // A NaN among the coefficients leaves nothing to converge to, so noConvergence is the expected
    // answer.
    push_row(ctx, {1, std::numeric_limits<double>::quiet_NaN(), 1});
    call(roots_builtin, 1, 1, 0, err::noConvergence);
    push_row(ctx, {1, 2, 3, 4});
    call(poly_builtin, 1, 1, 0);
    double* re = nullptr;
    ASSERT_EQ(push_matrix(ctx, 3, 3, &re, nullptr), 0);
    // Gives the rows 0 1 4, 2 2 4 and 1 0 1, a matrix that is not symmetric. The call before
    // passed a plain row to the same handler.
    for (int i = 0; i < 9; ++i)
        re[i] = i * i % 7;
    call(poly_builtin, 1, 1, 0);
    for (intptr_t word : {'f', 'i'}) {
        // Nine points are not a power of two; the second call below asks for length 8 from six
        // values.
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
    // The four corners of the unit square followed by three points inside it.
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
        // This handler takes a single matrix with one point per row. Storage runs along the rows,
        // so x and y alternate.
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
    // One-based point numbers: the triangle (0, 0), (1, 0), (1, 1). Of the queries below, (0.3,
    // 0.3) lies on its edge, (0.6, 0.2) inside and (2, 2) outside.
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
