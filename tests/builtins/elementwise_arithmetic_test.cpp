// The element-wise arithmetic operators: the fast path for two real double scalars, the general
// road over every class with its exact figures, the powers that turn complex, complex division,
// and the shapes and errors.
#include <limits>

#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

// The operator is captured by value because the returned call runs later, once the operands are on
// the stack and this function has long returned.
Call op(Elementwise e) {
    return [e](EngineContext* c) { return plus(c, e); };
}

// Held as int64_t so that limits of both widths share one type. Divided by -1 the int32 minimum
// gives 2147483648, one past the int32 range, which must wrap back to the minimum, and its
// remainder must be 0. In plain C++ both int32 operations overflow.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
// Its remainder by 3 is -2, as 2^63 leaves 2; mod then adds the divisor and must give 1.
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
// Doubled, this is 2^64 - 2, which wraps to -2 in 64 bits. A detour through double would lose the
// low bits.
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

using ArithmeticTest = OperatorTest;

// Two real double scalars must be combined in place: the result takes over the slot of the left
// operand and the stack shrinks by the right one. Each pass of the loop measures the stack anew,
// so the operators do not depend on one another.
TEST_F(ArithmeticTest, FastPathWritesIntoTheLeftOperand) {
    struct Case {
        Elementwise op;
        double result;
    };
    // Expected figures for 3 on the left and 4 on the right. The two divisions tell the operand
    // order apart, 3 / 4 against 4 / 3, while rem and mod agree here because both operands are
    // positive and 3 is below 4.
    const Case cases[] = {
        {Elementwise::plus, 7},       {Elementwise::minus, -1},          {Elementwise::times, 12},
        {Elementwise::rdivide, 0.75}, {Elementwise::ldivide, 4.0 / 3.0}, {Elementwise::rem, 3},
        {Elementwise::mod, 3}};
    for (const Case& c : cases) {
        // Names the operator in a failure message, since the checks below are shared by the whole
        // table.
        SCOPED_TRACE(static_cast<char>(c.op));
        push_real(ctx, 3);
        // Both marks are taken between the two pushes: they are the levels the stack has to return
        // to once the right operand is consumed.
        const int32_t top_after_left = ctx->descriptor_top, used_after_left = ctx->data_used;
        // Index 0 is the top value, so the address must be read before the second push; afterwards
        // the same index would mean the right operand.
        const uint64_t* slot = value_data(ctx, 0);
        push_real(ctx, 4);
        ASSERT_EQ(plus(ctx, c.op), 0);
        EXPECT_EQ(ctx->descriptor_top, top_after_left);
        EXPECT_EQ(ctx->data_used, used_after_left);
        // An equal address shows that the result was written over the left operand and not built
        // elsewhere and moved under the same marks.
        EXPECT_EQ(value_data(ctx, 0), slot);
        EXPECT_EQ(top(), (ValueDescriptor{0, 1, 1}));
        // The comparison is exact, as each figure is one correctly rounded operation or a whole
        // number. Popping also clears the stack for the next operator.
        EXPECT_EQ(pop_scalar(ctx), c.result);
    }
}

// A row holds a label, the builders of the operands from left to right, the call and the expected
// value or error. The remainder rows fix the signs: mod follows the divisor, so -1 by 3 gives 2
// and 1 by -3 gives -2, while rem follows the dividend and keeps -1. For doubles a zero divisor
// gives back the dividend in mod, but NaN in rem. Integer mod by 0 depends on the class: int8 -7
// stays -7, uint8 7 becomes 0.
TEST_F(ArithmeticTest, Cases) {
    // A negative base with a fractional exponent turns complex: -8 to 1/3 has modulus 2 and angle
    // pi / 3, hence 1 + 1.732i, whereas realpow answers NaN. realpow also drops an imaginary part,
    // so 1 + 2i squared gives 1. Zero to -1 is Inf for a real base but 0 for a complex one.
    // Division by a real 0 makes each plane Inf; by complex(0, 0) it gives NaN in both, unless the
    // dividend's imaginary part is 0 too: 2 then gives Inf and 0.
    const double nan = kNaN, inf = kInf;
    // Wrapping works modulo the width: int8 200 becomes 200 - 256 = -56. In the int32 mod row,
    // adding the divisor to the remainder before reducing again would pass the int32 range. A
    // double operand makes the result double, even beside int8 or single; two logicals add as
    // uint8, two chars as uint16. For int8 -1 + uint8 1 the class is uint8, and 255 + 1 wraps to
    // 0. A scalar spreads over the other operand's shape, third dimension included, but an empty 0
    // x 3 operand plus a scalar comes out 0 x 0.
    run({
        // Real figures, through the general road where one operand is no scalar.
        {"2 .^ 3", {num(2), num(3)}, op(Elementwise::power), dbl({1, 1}, {8})},
        {"2 .^ 0.5", {num(2), num(0.5)}, op(Elementwise::power), dbl({1, 1}, {1.4142135623730951})},
        {"5 .\\ 10", {num(5), num(10)}, op(Elementwise::ldivide), dbl({1, 1}, {2})},
        {"[2 4] .\\ 8", {row({2, 4}), num(8)}, op(Elementwise::ldivide), dbl({1, 2}, {4, 2})},
        {"single [2 4] .\\ 8",
         {sgl({1, 2}, {2, 4}), sgl({1, 1}, {8})},
         op(Elementwise::ldivide),
         sgl_is({1, 2}, {4, 2})},
        {"int16 5 .\\ [10 20]",
         {int_scalar(kInt16, 5), ints(kInt16, {1, 2}, {10, 20})},
         op(Elementwise::ldivide),
         int_is("int16", {1, 2}, {2, 4})},
        {"mod(5, 0)", {num(5), num(0)}, op(Elementwise::mod), dbl({1, 1}, {5})},
        {"mod(5, NaN)", {num(5), num(nan)}, op(Elementwise::mod), dbl({1, 1}, {5})},
        {"mod rows",
         {row({5, 5, -1, 1}), row({0, nan, 3, -3})},
         op(Elementwise::mod),
         dbl({1, 4}, {5, 5, 2, -2})},
        {"rem rows", {row({-1, 5}), row({3, 0})}, op(Elementwise::rem), dbl({1, 2}, {-1, nan})},
        {"single mod",
         {sgl({1, 2}, {-1, 1}), sgl({1, 2}, {3, -3})},
         op(Elementwise::mod),
         sgl_is({1, 2}, {2, -2})},

        // Integers wrap in their width; division truncates, a zero divisor gives 0.
        {"int8 100 + 100",
         {int_scalar(kInt8, 100), int_scalar(kInt8, 100)},
         op(Elementwise::plus),
         int_is("int8", {1, 1}, {-56})},
        {"uint8 3 - 5",
         {int_scalar(kUint8, 3), int_scalar(kUint8, 5)},
         op(Elementwise::minus),
         int_is("uint8", {1, 1}, {254})},
        {"int8 [7 -7] / 2",
         {ints(kInt8, {1, 2}, {7, -7}), int_scalar(kInt8, 2)},
         op(Elementwise::rdivide),
         int_is("int8", {1, 2}, {3, -3})},
        {"int16 5 / 0",
         {int_scalar(kInt16, 5), int_scalar(kInt16, 0)},
         op(Elementwise::rdivide),
         int_is("int16", {1, 1}, {0})},
        {"int32 min / -1",
         {int_scalar(kInt32, kInt32Min), int_scalar(kInt32, -1)},
         op(Elementwise::rdivide),
         int_is("int32", {1, 1}, {kInt32Min})},
        {"rem(int32 min, -1)",
         {int_scalar(kInt32, kInt32Min), int_scalar(kInt32, -1)},
         op(Elementwise::rem),
         int_is("int32", {1, 1}, {0})},
        {"mod int8 -7 by [3 0]",
         {int_scalar(kInt8, -7), ints(kInt8, {1, 2}, {3, 0})},
         op(Elementwise::mod),
         int_is("int8", {1, 2}, {2, -7})},
        {"mod(uint8 7, 0)",
         {int_scalar(kUint8, 7), int_scalar(kUint8, 0)},
         op(Elementwise::mod),
         int_is("uint8", {1, 1}, {0})},
        {"mod int32 near the top",
         {int_scalar(kInt32, 2147483646), int_scalar(kInt32, 2147483647)},
         op(Elementwise::mod),
         int_is("int32", {1, 1}, {2147483646})},
        {"mod(int64 min, 3)",
         {int_scalar(kInt64, kInt64Min), int_scalar(kInt64, 3)},
         op(Elementwise::mod),
         int_is("int64", {1, 1}, {1})},
        {"int64 max * 2",
         {int_scalar(kInt64, kInt64Max), int_scalar(kInt64, 2)},
         op(Elementwise::times),
         int_is("int64", {1, 1}, {-2})},
        {"uint16 65535 * 65535",
         {int_scalar(kUint16, 65535), int_scalar(kUint16, 65535)},
         op(Elementwise::times),
         int_is("uint16", {1, 1}, {1})},

        // Classes of the result.
        {"true + true", {lgl({1}), lgl({1})}, op(Elementwise::plus), int_is("uint8", {1, 1}, {2})},
        {"'a' + 'b'", {str("a"), str("b")}, op(Elementwise::plus), int_is("uint16", {1, 1}, {195})},
        {"'a' + 1", {str("a"), num(1)}, op(Elementwise::plus), dbl({1, 1}, {98})},
        {"int8 5 + 2.5",
         {int_scalar(kInt8, 5), num(2.5)},
         op(Elementwise::plus),
         dbl({1, 1}, {7.5})},
        {"single 1 + 1", {sgl({1, 1}, {1}), num(1)}, op(Elementwise::plus), dbl({1, 1}, {2})},
        {"uint8 200 + int16 100",
         {int_scalar(kUint8, 200), int_scalar(kInt16, 100)},
         op(Elementwise::plus),
         int_is("int16", {1, 1}, {300})},
        {"int8 -1 + uint8 1",
         {int_scalar(kInt8, -1), int_scalar(kUint8, 1)},
         op(Elementwise::plus),
         int_is("uint8", {1, 1}, {0})},
        {"int8 2 .^ int8 3",
         {int_scalar(kInt8, 2), int_scalar(kInt8, 3)},
         op(Elementwise::power),
         fails(err::badArg)},
        {"realpow(int8 2, int8 2)",
         {int_scalar(kInt8, 2), int_scalar(kInt8, 2)},
         op(Elementwise::realpow),
         fails(err::badArg)},
        {"realpow(int8 2, 2) is double",
         {int_scalar(kInt8, 2), num(2)},
         op(Elementwise::realpow),
         dbl({1, 1}, {4})},

        // Powers.
        {"(-8) .^ (1/3)",
         {num(-8), num(1.0 / 3.0)},
         op(Elementwise::power),
         within(cdbl({1, 1}, {1}, {1.7320508075688772}), 1e-15)},
        {"(-2) .^ 3", {num(-2), num(3)}, op(Elementwise::power), dbl({1, 1}, {-8})},
        {"(-2) .^ 2", {num(-2), num(2)}, op(Elementwise::power), dbl({1, 1}, {4})},
        {"[-2 -2] .^ [3 2]",
         {row({-2, -2}), row({3, 2})},
         op(Elementwise::power),
         dbl({1, 2}, {-8, 4})},
        {"[-2 2] .^ -1", {row({-2, 2}), num(-1)}, op(Elementwise::power), dbl({1, 2}, {-0.5, 0.5})},
        {"(1 + 1i) .^ 2", {cplx(1, 1), num(2)}, op(Elementwise::power), cdbl({1, 1}, {0}, {2})},
        {"0 .^ complex(0, 0)",
         {num(0), cplx(0, 0)},
         op(Elementwise::power),
         cdbl({1, 1}, {1}, {0})},
        {"complex(0, 0) .^ -1",
         {cplx(0, 0), num(-1)},
         op(Elementwise::power),
         cdbl({1, 1}, {0}, {0})},
        {"0 .^ -1", {num(0), num(-1)}, op(Elementwise::power), dbl({1, 1}, {inf})},
        {"realpow(-8, 1/3)",
         {num(-8), num(1.0 / 3.0)},
         op(Elementwise::realpow),
         dbl({1, 1}, {nan})},
        {"realpow(1 + 2i, 2)", {cplx(1, 2), num(2)}, op(Elementwise::realpow), dbl({1, 1}, {1})},
        {"single (-8) .^ 0.5",
         {sgl({1, 1}, {-8}), sgl({1, 1}, {0.5})},
         op(Elementwise::power),
         within(sgl_is({1, 1}, {0}, {2.8284271247461903}), 1e-6)},

        // Complex division by Smith's method; a real divisor divides each plane.
        {"(1 + 2i) ./ (3 + 4i)",
         {cplx(1, 2), cplx(3, 4)},
         op(Elementwise::rdivide),
         cdbl({1, 1}, {0.44}, {0.08})},
        {"single (1 + 2i) ./ (3 + 4i)",
         {sgl({1, 1}, {1}, {2}), sgl({1, 1}, {3}, {4})},
         op(Elementwise::rdivide),
         sgl_is({1, 1}, {static_cast<double>(0.44f)}, {static_cast<double>(0.08f)})},
        {"1 ./ (1 + 1i)",
         {num(1), cplx(1, 1)},
         op(Elementwise::rdivide),
         cdbl({1, 1}, {0.5}, {-0.5})},
        {"(1 + 1i) ./ 0",
         {cplx(1, 1), num(0)},
         op(Elementwise::rdivide),
         cdbl({1, 1}, {inf}, {inf})},
        {"(1 + 1i) ./ complex(0, 0)",
         {cplx(1, 1), cplx(0, 0)},
         op(Elementwise::rdivide),
         cdbl({1, 1}, {nan}, {nan})},
        {"complex(2, 0) ./ complex(0, 0)",
         {cplx(2, 0), cplx(0, 0)},
         op(Elementwise::rdivide),
         cdbl({1, 1}, {inf}, {0})},
        {"[1 2] + [1i 2i]",
         {row({1, 2}), cmat(1, 2, {0, 0}, {1, 2})},
         op(Elementwise::plus),
         cdbl({1, 2}, {1, 2}, {1, 2})},
        {"(1 + 2i) - (1 + 2i)",
         {cplx(1, 2), cplx(1, 2)},
         op(Elementwise::minus),
         cdbl({1, 1}, {0}, {0})},
        {"(1 + 2i) * [2 3]",
         {cplx(1, 2), row({2, 3})},
         op(Elementwise::times),
         cdbl({1, 2}, {2, 3}, {4, 6})},

        // Shapes and errors; the operands stay on the stack after an error.
        {"ones(2, 3) + ones(3, 2)",
         {mat(2, 3, {1, 1, 1, 1, 1, 1}), mat(3, 2, {1, 1, 1, 1, 1, 1})},
         op(Elementwise::plus),
         fails(err::incompSize)},
        {"ones(2, 3) + 1",
         {mat(2, 3, {1, 1, 1, 1, 1, 1}), num(1)},
         op(Elementwise::plus),
         dbl({2, 3}, {2, 2, 2, 2, 2, 2})},
        {"1 - [1 2; 3 4]",
         {num(1), mat(2, 2, {1, 2, 3, 4})},
         op(Elementwise::minus),
         dbl({2, 2}, {0, -1, -2, -3})},
        {"zeros(0, 3) + 1", {mat(0, 3, {}), num(1)}, op(Elementwise::plus), dbl({0, 0}, {})},
        {"zeros(0, 3) + ones(2, 3)",
         {mat(0, 3, {}), mat(2, 3, {1, 1, 1, 1, 1, 1})},
         op(Elementwise::plus),
         fails(err::incompSize)},
        {"2 x 1 x 2 array + 10",
         {raw_doubles({2, 1, 2}, {1, 2, 3, 4}), num(10)},
         op(Elementwise::plus),
         dbl({2, 1, 2}, {11, 12, 13, 14})},
        {"rem(1 + 2i, 2)", {cplx(1, 2), num(2)}, op(Elementwise::rem), fails(err::wrongType)},
        {"mod(1 + 2i, 2)", {cplx(1, 2), num(2)}, op(Elementwise::mod), fails(err::wrongType)},
        {"mod of a complex single",
         {sgl({1, 1}, {1}, {2}), sgl({1, 1}, {2})},
         op(Elementwise::mod),
         fails(err::wrongType)},
        {"a structure",
         {structure({{"a", 1}}), num(1)},
         op(Elementwise::plus),
         fails(err::wrongType46)},
        {"a list", {num(1), scalar_list({1})}, op(Elementwise::times), fails(err::wrongType46)},
    });
}

// [4 -8 9] .^ 0.5: the plane of zeros is added at the second element, once; the first and the
// last element keep an imaginary part of exactly 0.
TEST_F(ArithmeticTest, PowerTurnsComplexOnce) {
    // The negative base stands in the middle on purpose: 2 is already written when the result
    // turns complex and must survive, and 3 is computed after the turn and must still get a zero
    // imaginary part.
    row({4, -8, 9})(ctx);
    num(0.5)(ctx);
    ASSERT_EQ(plus(ctx, Elementwise::power), 0);
    int32_t numel = 0;
    int32_t dims[2];
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(get_double_array(ctx, 0, nullptr, dims, &numel, &re, &im), 0);
    // Stops here if the result stayed real, because the checks below read through im.
    ASSERT_NE(im, nullptr);
    // The 6 is two planes of three doubles, one unit each.
    EXPECT_EQ(top(), (ValueDescriptor{1, 6, 3}));
    // Bits are compared because -0.0 == 0.0 holds for doubles; a pattern of 0 admits positive zero
    // alone.
    EXPECT_EQ(std::bit_cast<uint64_t>(re[0]), std::bit_cast<uint64_t>(2.0));
    EXPECT_EQ(std::bit_cast<uint64_t>(im[0]), 0u);
    // The cosine of pi / 2 in double is about 6.1e-17; times 2.83 it leaves some 1.7e-16, so an
    // exact 0 cannot be asked for.
    EXPECT_NEAR(re[1], 0.0, 1e-15);
    EXPECT_NEAR(im[1], 2.8284271247461903, 1e-15);
    EXPECT_EQ(re[2], 3.0);
    EXPECT_EQ(std::bit_cast<uint64_t>(im[2]), 0u);
}

// Calls the helper directly with base and exponent as real and imaginary pairs. A zero exponent is
// settled before the base is looked at, so it gives 1 for a zero base and for NaN.
TEST_F(ArithmeticTest, ComplexPowerRules) {
    double re = 0, im = 0;
    complex_pow(0, 0, 0, 0, &re, &im);  // 0 ^ 0
    EXPECT_EQ(re, 1);
    EXPECT_EQ(im, 0);
    complex_pow(kNaN, 0, 0, 0, &re, &im);  // NaN ^ 0
    EXPECT_EQ(re, 1);
    // The real part still holds 1 from the call before, so reading 0 proves it was written. The
    // answer is 0 and not Inf, as in the table row for complex(0, 0) .^ -1.
    complex_pow(0, 0, -2, 1, &re, &im);  // 0 to an exponent with a negative real part
    EXPECT_EQ(re, 0);
    EXPECT_EQ(im, 0);
    // Doubling the angle pi / 2 gives pi, whose sine in double is about 1.2e-16 and not 0, hence
    // the tolerance.
    complex_pow(0, 1, 2, 0, &re, &im);  // i ^ 2
    EXPECT_NEAR(re, -1, 1e-15);
    EXPECT_NEAR(im, 0, 1e-15);
}

// Room: the result is allocated first, the operands untouched when it does not fit; a power
// that turns complex may still lack room for its imaginary plane, and the result stays above.
TEST_F(ArithmeticTest, NoRoom) {
    // The filler leaves 8 units: 5 go to the row and the scalar, and the remaining 3 are one short
    // of the result.
    push_raw(ctx, 0x02, free_data_units(ctx) - 5 - 3, 0);
    row({1, 2, 3, 4})(ctx);
    num(1)(ctx);
    // Taken before the call, so that the comparison after the failure shows both operands
    // unchanged and still on top.
    const auto operands = top_values(ctx, 2);
    EXPECT_EQ(plus(ctx, Elementwise::power), err::dataOverflow);  // the 4 units of the result
    EXPECT_EQ(top_values(ctx, 2), operands);
    // Removes the scalar, the row and the filler, so that the second half can measure the free
    // room afresh.
    drop_below(ctx, 0, 3);

    // Leaves 6 units: 3 for the operands and 3 beyond them, enough for the real result of 2 but
    // not for a second plane of 2 as well.
    push_raw(ctx, 0x02, free_data_units(ctx) - 3 - 3, 0);
    // The first element is negative already, so the imaginary plane is asked for at once.
    row({-8, -8})(ctx);
    num(0.5)(ctx);
    const int32_t top_before = ctx->descriptor_top;
    EXPECT_EQ(plus(ctx, Elementwise::power),
              err::dataOverflow);  // 2 units left, the plane needs 2 + 1
    // One descriptor more than before the call: this failure comes after the result was pushed and
    // does not take it back, so whoever handles the error finds three values, not two.
    EXPECT_EQ(ctx->descriptor_top, top_before + kDescriptorWords);
}

}  // namespace
}  // namespace mervato::testing
