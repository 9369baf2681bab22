// Calendar dates, Julian dates and the integer histogram called as handlers.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics_fixture.h"

namespace mervato::testing {
namespace {

// Pushes arguments on the engine's stack, runs a handler directly and compares what it leaves
// there with known figures or an error code. Tables go through run, a row holding a label, the
// argument builders, the call with its argument count and the expectation; tests that need several
// results or two handlers in a row work on the stack by hand. A Julian day starts at noon, so
// midnight carries the fraction .5 and 2000-01-01 00:00 is 2451544.5.
Call cal2julian_call(int nargin) {
    return handler_call(cal2julian_builtin, nargin);
}
const Call kJulian2cal = handler_call(julian2cal_builtin, 1);
const Call kInthist = handler_call(inthist_builtin, 2);

Builder u8_row(std::vector<int64_t> v) {
    return ints(ArrayClass::uint8, {1, static_cast<int32_t>(v.size())}, v);
}

using Calendar = OperatorTest;

// One argument is a vector of 3 or 6 fields, several are scalars, and missing fields default:
// (2000, 1) means day 1 at midnight. The forms differ on fractions: [2000 1 1.9] is cut to day 1,
// while the scalar day 1.5 is an error. Time adds a fraction of a day, 6:30:36 being 23436 / 86400
// = 0.27125. Month 13 of 2000 lands 366 days after January 1, on 2001-01-01. Year 6e6 is refused
// because 6e6 * 365.2425 is about 2.19e9 days, above 2147483647.
TEST_F(Calendar, Cal2julian) {
    run({
        {"cal2julian(2000, 1, 1)", {num(2000), num(1), num(1)}, cal2julian_call(3), is(2451544.5)},
        {"cal2julian([2000 1 1 12 0 0])",
         {row({2000, 1, 1, 12, 0, 0})},
         cal2julian_call(1),
         is(2451545)},
        {"cal2julian(2000, 1): day 1", {num(2000), num(1)}, cal2julian_call(2), is(2451544.5)},
        {"cal2julian([1858 11 17])", {row({1858, 11, 17})}, cal2julian_call(1), is(2400000.5)},
        {"cal2julian([1582 10 15])", {row({1582, 10, 15})}, cal2julian_call(1), is(2299160.5)},
        {"cal2julian([2000 1 1.9]): truncated day",
         {row({2000, 1, 1.9})},
         cal2julian_call(1),
         is(2451544.5)},
        {"cal2julian(column of 6)",
         {mat(6, 1, {2000, 1, 1, 6, 30, 36})},
         cal2julian_call(1),
         is(2451544.5 + 0.271250, 1e-9)},
        {"cal2julian(2000, 1, 1, 18, 0, 0)",
         {num(2000), num(1), num(1), num(18), num(0), num(0)},
         cal2julian_call(6),
         is(2451545.25)},
        {"cal2julian(2000, 13, 1): month 13 enters the formula",
         {num(2000), num(13), num(1)},
         cal2julian_call(3),
         is(2451910.5)},
        {"cal2julian(-4713, 11, 24, 12)",
         {num(-4713), num(11), num(24), num(12)},
         cal2julian_call(4),
         is(0)},
        {"cal2julian(2e6, 1, 1): 64-bit arithmetic",
         {num(2e6), num(1), num(1)},
         cal2julian_call(3),
         is(732206059.5)},
        {"cal2julian([2000 1])", {row({2000, 1})}, cal2julian_call(1), fails(err::badSize)},
        {"cal2julian(1:7)", {row({1, 2, 3, 4, 5, 6, 7})}, cal2julian_call(1), fails(err::badSize)},
        {"cal2julian(2000, 1, 1.5)",
         {num(2000), num(1), num(1.5)},
         cal2julian_call(3),
         fails(err::nonIntArg)},
        {"cal2julian(2000, [1 2])",
         {num(2000), row({1, 2})},
         cal2julian_call(2),
         fails(err::nonScalarArg)},
        {"cal2julian([NaN 1 1])", {row({NAN, 1, 1})}, cal2julian_call(1),
         fails(err::outOfRangeArg)},
        {"cal2julian([2000 1 1 0 0 Inf])",
         {row({2000, 1, 1, 0, 0, INFINITY})},
         cal2julian_call(1),
         fails(err::outOfRangeArg)},
        {"cal2julian(2000, 1, 1, 0, 0, NaN)",
         {num(2000), num(1), num(1), num(0), num(0), num(NAN)},
         cal2julian_call(6),
         fails(err::outOfRangeArg)},
        {"cal2julian([6e6 1 1]): day number beyond 32 bits",
         {row({6e6, 1, 1})},
         cal2julian_call(1),
         fails(err::outOfRangeArg)},
        {"cal2julian(uint8 vector)",
         {u8_row({1, 2, 3})},
         cal2julian_call(1),
         fails(err::wrongType)},
        {"cal2julian(object)", {object()}, cal2julian_call(1), fails(err::wrongType46)},
    });
}

// Times are rounded to 0.0001 s and the carry is passed up: 0.000694444 of a day is 59.99996 s,
// which becomes minute 1, second 0. Likewise 5e-10 of a day before midnight is about 0.00004 s and
// moves on to the next day or year. NaN, Inf and 3e9, a day number beyond 32 bits, are out of
// range.
TEST_F(Calendar, Julian2calRow) {
    run({
        {"julian2cal(2451545)", {num(2451545)}, kJulian2cal, dbl({1, 6}, {2000, 1, 1, 12, 0, 0})},
        {"julian2cal(2451545.25)",
         {num(2451545.25)},
         kJulian2cal,
         dbl({1, 6}, {2000, 1, 1, 18, 0, 0})},
        {"julian2cal(0): proleptic Gregorian",
         {num(0)},
         kJulian2cal,
         dbl({1, 6}, {-4713, 11, 24, 12, 0, 0})},
        {"julian2cal(2299160.5)", {num(2299160.5)}, kJulian2cal,
         dbl({1, 6}, {1582, 10, 15, 0, 0, 0})},
        {"julian2cal(2451544.500694444): the second carries",
         {num(2451544.500694444)},
         kJulian2cal,
         dbl({1, 6}, {2000, 1, 1, 0, 1, 0})},
        {"julian2cal(2451545.4999999995): into the next day",
         {num(2451545.4999999995)},
         kJulian2cal,
         dbl({1, 6}, {2000, 1, 2, 0, 0, 0})},
        {"julian2cal(2451910.4999999995): into the next year",
         {num(2451910.4999999995)},
         kJulian2cal,
         dbl({1, 6}, {2001, 1, 1, 0, 0, 0})},
        {"julian2cal(NaN)", {num(NAN)}, kJulian2cal, fails(err::outOfRangeArg)},
        {"julian2cal(Inf)", {num(INFINITY)}, kJulian2cal, fails(err::outOfRangeArg)},
        {"julian2cal(3e9)", {num(3e9)}, kJulian2cal, fails(err::outOfRangeArg)},
        {"julian2cal([1 2])", {row({1, 2})}, kJulian2cal, fails(err::nonScalarArg)},
        {"julian2cal(1i)", {cplx(0, 1)}, kJulian2cal, fails(err::wrongType46)},
    });
}

TEST_F(Calendar, Julian2calKeepsTenThousandthsOfTheSecond) {
    // 5 h 7 min 12.3456 s after midnight of 2000-01-01.
    const double jd = 2451544.5 + (5 * 3600 + 7 * 60 + 12.3456) / 86400;
    ASSERT_EQ(push_real(ctx, jd), 0);
    ASSERT_EQ(julian2cal_builtin(ctx, 1, 1, nullptr), 0);
    double* row = nullptr;
    ASSERT_EQ(get_matrix(ctx, 0, nullptr, nullptr, &row, nullptr), 0);
    EXPECT_EQ(row[3], 5);
    EXPECT_EQ(row[4], 7);
    // The expected value is an integer times 0.0001 because the comparison is exact and the
    // literal 12.3456 may differ in the last bit. Near 2.45e6 doubles are about 4.7e-10 days
    // apart, or 0.00004 s, fine enough for the 0.0001 s kept.
    EXPECT_EQ(row[5], 123456 * 0.0001);
}

TEST_F(Calendar, Julian2calSeveralResultsYearFirst) {
    for (int nargout : {2, 3, 6}) {
        const int32_t top = ctx->descriptor_top;
        ASSERT_EQ(push_real(ctx, 2451545.75), 0);
        ASSERT_EQ(julian2cal_builtin(ctx, 1, nargout, nullptr), 0);
        // The results replace the argument, so the stack ends nargout descriptors above the level
        // taken before the push.
        ASSERT_EQ(ctx->descriptor_top, top + nargout * kDescriptorWords);
        const double want[6] = {2000, 1, 2, 6, 0, 0};
        for (int k = 0; k < nargout; ++k) {
            double x = -1;
            // Depth 0 is the top of the stack, so the year lies on top and want[k] is found at
            // depth k.
            ASSERT_EQ(get_real_scalar(ctx, k, &x), 0);
            EXPECT_EQ(x, want[k]) << "result " << k << " of " << nargout;
        }
        ctx->descriptor_top = top;
    }
}

TEST_F(Calendar, DatesSurviveTheRoundTrip) {
    const double dates[][6] = {{2000, 2, 29, 23, 59, 59.5}, {1600, 3, 1, 0, 0, 0},
                               {-100, 7, 4, 12, 30, 0},    {2400, 12, 31, 6, 0, 1.25},
                               {1970, 1, 1, 0, 0, 0}};
    for (const auto& d : dates) {
        for (double x : d)
            ASSERT_EQ(push_real(ctx, x), 0);
        ASSERT_EQ(cal2julian_builtin(ctx, 6, 1, nullptr), 0);
        // Takes the Julian date that cal2julian has just left on the stack as its argument.
        ASSERT_EQ(julian2cal_builtin(ctx, 1, 1, nullptr), 0);
        double* row = nullptr;
        ASSERT_EQ(get_matrix(ctx, 0, nullptr, nullptr, &row, nullptr), 0);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(row[k], d[k]) << d[0] << " field " << k;
        // Seconds get a tolerance, as they pass through a date with steps of about 0.00004 s and
        // are then rounded to 0.0001 s; the larger fields must come back exactly.
        EXPECT_NEAR(row[5], d[5], 1e-3) << d[0];
        ctx->descriptor_top -= kDescriptorWords;
    }
}

// Bin k counts the elements equal to k, and values of n or more are dropped: [0 1 1 5] with n = 3
// gives [1 2 0]. The 64-bit rows need the full width to be compared, since the low 32 bits of 2^40
// are zero and would land in bin 0. An n of 0 or less gives a 0 x 0 result, and data of class
// double is refused.
TEST_F(Calendar, Inthist) {
    run({
        {"inthist(uint8([0 1 1 5]), 3)", {u8_row({0, 1, 1, 5}), num(3)}, kInthist,
         dbl({1, 3}, {1, 2, 0})},
        {"inthist(uint64(2^40), 3)",
         {int_scalar(ArrayClass::uint64, int64_t{1} << 40), num(3)},
         kInthist,
         dbl({1, 3}, {0, 0, 0})},
        {"inthist(int64(-1), 2): the whole pattern",
         {int_scalar(ArrayClass::int64, -1), num(2)},
         kInthist,
         dbl({1, 2}, {0, 0})},
        {"inthist(char, 3)", {str("\x01\x02\x01"), num(3)}, kInthist, dbl({1, 3}, {0, 2, 1})},
        {"inthist(logical, int8(2))",
         {lgl({1, 0, 1}), int_scalar(ArrayClass::int8, 2)},
         kInthist,
         dbl({1, 2}, {1, 2})},
        {"inthist(uint8(1), 0)", {u8_row({1}), num(0)}, kInthist, dbl({0, 0}, {})},
        {"inthist(uint8(1), -2)", {u8_row({1}), num(-2)}, kInthist, dbl({0, 0}, {})},
        {"inthist([1 2], 3)", {row({1, 2}), num(3)}, kInthist, fails(err::wrongType)},
        {"inthist(uint8(1), 2.5)", {u8_row({1}), num(2.5)}, kInthist, fails(err::nonIntArg)},
        {"inthist(uint8(1), [2 3])", {u8_row({1}), row({2, 3})}, kInthist,
         fails(err::nonScalarArg)},
    });
}

TEST_F(Calendar, InthistReadsSignedBytesAsUnsigned) {
    // The byte of int8(-1) is 0xFF, counted as 255, so 300 bins are enough to catch it. With bins
    // 255 and 2 at 1 each, the total of 2 leaves nothing for the others.
    ints(ArrayClass::int8, {1, 2}, {-1, 2})(ctx);
    ASSERT_EQ(push_real(ctx, 300), 0);
    ASSERT_EQ(inthist_builtin(ctx, 2, 1, nullptr), 0);
    double* h = nullptr;
    int32_t rows = 0, cols = 0;
    ASSERT_EQ(get_matrix(ctx, 0, &rows, &cols, &h, nullptr), 0);
    ASSERT_EQ(cols, 300);
    double total = 0;
    for (int32_t k = 0; k < cols; ++k)
        total += h[k];
    EXPECT_EQ(h[255], 1);
    EXPECT_EQ(h[2], 1);
    EXPECT_EQ(total, 2);
}

}  // namespace
}  // namespace mervato::testing
