// Bit operations and Gray codes called as handlers: class, dimensions and values of each result
// and the error of each kind of bad argument.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/numeric_constants.h"
#include "numerics_fixture.h"

namespace mervato::testing {
namespace {

// Calls each bit built-in on operands of a chosen class and compares the class, dimensions and
// elements of what it leaves on the value stack. A constant fixes a built-in and its argument
// count; '&' or '|' selects how bitall_builtin reduces, and 'g' or 'i' the direction of
// graycode_builtin. A table row holds a label, the operands in order, one of these calls and the
// expected outcome, and run works through the table. The last test calls graycode_builtin itself,
// since it feeds the result of one call into the next.
const Call kBitget = handler_call(bitget_builtin, 2);
const Call kBitset2 = handler_call(bitset_builtin, 2);
const Call kBitset3 = handler_call(bitset_builtin, 3);
const Call kBitand = handler_call(bitand_builtin, 2);
const Call kBitor = handler_call(bitor_builtin, 2);
const Call kBitxor = handler_call(bitxor_builtin, 2);
const Call kBitcmp1 = handler_call(bitcmp_builtin, 1);
const Call kBitcmp2 = handler_call(bitcmp_builtin, 2);
const Call kBitshift2 = handler_call(bitshift_builtin, 2);
const Call kBitshift3 = handler_call(bitshift_builtin, 3);
const Call kBitall1 = handler_call(bitall_builtin, 1, '&');
const Call kBitall2 = handler_call(bitall_builtin, 2, '&');
const Call kBitany1 = handler_call(bitall_builtin, 1, '|');
const Call kGray = handler_call(graycode_builtin, 1, 'g');
const Call kInverseGray = handler_call(graycode_builtin, 1, 'i');

// A uint8 row vector whose length is that of the list.
Builder u8(std::vector<int64_t> v) {
    return ints(ArrayClass::uint8, {1, static_cast<int32_t>(v.size())}, v);
}

using BitOperations = OperatorTest;

// Positions count from 1. A double is taken as 32 bits wide, so bit 32 of -1 is 1 and bit 33 is
// out of range; an integer class ends at its own width, 8 for int8 and 64 for int64. One bad
// position fails the whole call, as 40 does in [1 40].
TEST_F(BitOperations, Bitget) {
    // 5 is 101 in binary, so bits 1 to 3 read 1, 0, 1. Bit 3 has the value 4 and is set in both 4
    // and 5. A scalar on either side is combined with each element of the other operand, but two
    // arrays must agree in size.
    run({
        {"bitget(5, 1:3)", {num(5), row({1, 2, 3})}, kBitget, dbl({1, 3}, {1, 0, 1})},
        {"bitget(uint8(255), 8)", {u8({255}), num(8)}, kBitget, int_is("uint8", {1, 1}, {1})},
        {"bitget(-1, 32): low 32 bits", {num(-1), num(32)}, kBitget, is(1)},
        {"bitget(int64(-1), 64)",
         {int_scalar(ArrayClass::int64, -1), num(64)},
         kBitget,
         int_is("int64", {1, 1}, {1})},
        {"bitget([4 5], 3) in place", {row({4, 5}), num(3)}, kBitget, dbl({1, 2}, {1, 1})},
        {"bitget(complex) drops the imaginary part",
         {cmat(1, 2, {6, 7}, {1, 1}), num(1)},
         kBitget,
         dbl({1, 2}, {0, 1})},
        {"bitget(5, 33)", {num(5), num(33)}, kBitget, fails_converted(err::indexOutOfRange)},
        {"bitget(int8(1), 9)",
         {int_scalar(ArrayClass::int8, 1), num(9)},
         kBitget,
         fails_converted(err::indexOutOfRange)},
        {"bitget(5, 0)", {num(5), num(0)}, kBitget, fails_converted(err::indexOutOfRange)},
        {"bitget(5, [1 40])",
         {num(5), row({1, 40})},
         kBitget,
         fails_converted(err::indexOutOfRange)},
        {"bitget([1 2], [1 2 3])",
         {row({1, 2}), row({1, 2, 3})},
         kBitget,
         fails_converted(err::incompSize)},
        {"bitget(object, 1)", {object(), num(1)}, kBitget, fails(err::wrongType46)},
    });
}

// Without a third argument the bit is set; with one, zero clears it and nonzero sets it, per
// element if it is an array. The class of the first operand is kept, so setting the top bit of
// int8(0) gives -128.
TEST_F(BitOperations, Bitset) {
    // 7 is 111 in binary and loses bit 2 to become 101, which is 5. uint8(1) with positions 2 and
    // 3 gives 1 + 2 = 3 and 1 + 4 = 5. In the uint16 row, 1 has bit 1 cleared to 0 and 2 has it
    // set to 3. Expected elements are written as int64, so bit 64 of a uint64 appears as
    // INT64_MIN.
    run({
        {"bitset(0, 32)", {num(0), num(32)}, kBitset2, is(2147483648.0)},
        {"bitset(7, 2, false)", {num(7), num(2), lgl({0})}, kBitset3, is(5)},
        {"bitset(int8(0), 8)",
         {int_scalar(ArrayClass::int8, 0), num(8)},
         kBitset2,
         int_is("int8", {1, 1}, {-128})},
        {"bitset(uint8(1), [2 3]): a new array",
         {u8({1}), row({2, 3})},
         kBitset2,
         int_is("uint8", {1, 2}, {3, 5})},
        {"bitset(uint16([1 2]), 1, [false true])",
         {ints(ArrayClass::uint16, {1, 2}, {1, 2}), num(1), lgl({0, 1})},
         kBitset3,
         int_is("uint16", {1, 2}, {0, 3})},
        {"bitset(uint64(0), 64)",
         {int_scalar(ArrayClass::uint64, 0), num(64)},
         kBitset2,
         int_is("uint64", {1, 1}, {INT64_MIN})},
        {"bitset(5, 1, 0): a double flag", {num(5), num(1), num(0)}, kBitset3, is(4)},
        {"bitset(1, 33)", {num(1), num(33)}, kBitset2, fails_converted(err::indexOutOfRange)},
        {"bitset(single)",
         {sgl({1, 1}, {1}), num(1)},
         kBitset2,
         fails_converted(err::wrongType)},
    });
}

// A double operand makes the result double; otherwise the wider integer class wins, and at equal
// width the unsigned one. So int8(-128) with uint8(1) is worked out as 128 + 1 = 129 in uint8.
// Doubles take part with their low 32 bits, which turns -1 into 4294967295.
TEST_F(BitOperations, AndOrXor) {
    // Fractions are cut toward zero: -2.9 becomes -2, whose low two bits are 10, so the result
    // with 3 is 2, where rounding down to -3 would give 1. NaN counts as 0. An infinity becomes
    // the largest or smallest integer, whose low three bits are all ones or all zeros, hence 7 and
    // 0.
    run({
        {"bitand(12, 10)", {num(12), num(10)}, kBitand, is(8)},
        {"bitor(12, 10)", {num(12), num(10)}, kBitor, is(14)},
        {"bitxor(12, 10)", {num(12), num(10)}, kBitxor, is(6)},
        {"bitand(int8(-1), 3): a double makes the class",
         {int_scalar(ArrayClass::int8, -1), num(3)},
         kBitand,
         is(3)},
        {"bitand(uint8(12), int16(10))",
         {u8({12}), int_scalar(ArrayClass::int16, 10)},
         kBitand,
         int_is("int16", {1, 1}, {8})},
        {"bitor(int8(-128), uint8(1)): same width, unsigned",
         {int_scalar(ArrayClass::int8, -128), u8({1})},
         kBitor,
         int_is("uint8", {1, 1}, {129})},
        {"bitand(2^40 + 5, 7): low 32 bits", {num(1099511627781.0), num(7)}, kBitand, is(5)},
        {"bitxor(-1, 0)", {num(-1), num(0)}, kBitxor, is(4294967295.0)},
        {"bitand(3, [1 2 6]): the array takes the result",
         {num(3), row({1, 2, 6})},
         kBitand,
         dbl({1, 3}, {1, 2, 2})},
        {"bitor(uint64 arrays)",
         {ints(ArrayClass::uint64, {1, 2}, {INT64_MIN, 1}), int_scalar(ArrayClass::uint64, 2)},
         kBitor,
         int_is("uint64", {1, 2}, {INT64_MIN + 2, 3})},
        {"bitand(NaN, 7)", {num(NAN), num(7)}, kBitand, is(0)},
        {"bitand(Inf, 7): saturated", {num(kInf), num(7)}, kBitand, is(7)},
        {"bitand(-Inf, 7)", {num(-kInf), num(7)}, kBitand, is(0)},
        {"bitand(2.9, 3)", {num(2.9), num(3)}, kBitand, is(2)},
        {"bitand(-2.9, 3)", {num(-2.9), num(3)}, kBitand, is(2)},
        {"bitand([1 2 3], [1 2])", {row({1, 2, 3}), row({1, 2})}, kBitand, fails(err::incompSize)},
        {"bitand(single(1), 1)", {sgl({1, 1}, {1}), num(1)}, kBitand, fails(err::wrongType)},
        {"bitand(cell, 1)", {cell_of({1, 1}, 1), num(1)}, kBitand, fails(err::wrongType)},
    });
}

// The count of bitcmp is the number of low bits kept after inversion: none for 0 or less, the full
// width for anything beyond it. Without a count the class has to supply the width, so a plain
// double is refused. bitshift goes left for positive counts and right for negative ones, and its
// third argument also limits the bits kept.
TEST_F(BitOperations, ComplementAndShifts) {
    // Inverting 0101 in 4 bits gives 1010, which is 10. 255 shifted by 4 is 4080, and its low 8
    // bits are 240. A C++ shift by the full width or more is undefined, so such counts need a
    // result of their own: 0, or -1 for a negative value shifted right. The count 2^40 has to
    // saturate; cut to 32 bits it would be 0, and the result 1 instead of 0.
    run({
        {"bitcmp(uint8(0))", {u8({0})}, kBitcmp1, int_is("uint8", {1, 1}, {255})},
        {"bitcmp(int8(5))",
         {int_scalar(ArrayClass::int8, 5)},
         kBitcmp1,
         int_is("int8", {1, 1}, {-6})},
        {"bitcmp(5, 4)", {num(5), num(4)}, kBitcmp2, is(10)},
        {"bitcmp(uint64(0), 4)",
         {int_scalar(ArrayClass::uint64, 0), num(4)},
         kBitcmp2,
         int_is("uint64", {1, 1}, {15})},
        {"bitcmp(uint64(0), 64)",
         {int_scalar(ArrayClass::uint64, 0), num(64)},
         kBitcmp2,
         int_is("uint64", {1, 1}, {-1})},
        {"bitcmp(5, 0): no bit kept", {num(5), num(0)}, kBitcmp2, is(0)},
        {"bitcmp(5, -3)", {num(5), num(-3)}, kBitcmp2, is(0)},
        {"bitcmp(5, 40): the whole width", {num(5), num(40)}, kBitcmp2, is(4294967290.0)},
        {"bitcmp(uint8(0), [1 2 3]): a new array",
         {u8({0}), row({1, 2, 3})},
         kBitcmp2,
         int_is("uint8", {1, 3}, {1, 3, 7})},
        {"bitcmp(5)", {num(5)}, kBitcmp1, fails(err::wrongType)},
        {"bitshift(1, 3)", {num(1), num(3)}, kBitshift2, is(8)},
        {"bitshift(8, -2)", {num(8), num(-2)}, kBitshift2, is(2)},
        {"bitshift(int8(-16), -2): arithmetic",
         {int_scalar(ArrayClass::int8, -16), num(-2)},
         kBitshift2,
         int_is("int8", {1, 1}, {-4})},
        {"bitshift(uint8(255), 1)", {u8({255}), num(1)}, kBitshift2, int_is("uint8", {1, 1}, {254})},
        {"bitshift(255, 4, 8)", {num(255), num(4), num(8)}, kBitshift3, is(240)},
        {"bitshift(2^31, 1): 32 bits kept", {num(2147483648.0), num(1)}, kBitshift2, is(0)},
        {"bitshift(1, 32)", {num(1), num(32)}, kBitshift2, is(0)},
        {"bitshift(2^31, -32)", {num(2147483648.0), num(-32)}, kBitshift2, is(0)},
        {"bitshift(int8(-1), -9): sign fill",
         {int_scalar(ArrayClass::int8, -1), num(-9)},
         kBitshift2,
         int_is("int8", {1, 1}, {-1})},
        {"bitshift(int8(64), -9)",
         {int_scalar(ArrayClass::int8, 64), num(-9)},
         kBitshift2,
         int_is("int8", {1, 1}, {0})},
        {"bitshift(uint64(1), 64)",
         {int_scalar(ArrayClass::uint64, 1), num(64)},
         kBitshift2,
         int_is("uint64", {1, 1}, {0})},
        {"bitshift(int64(-8), -1)",
         {int_scalar(ArrayClass::int64, -8), num(-1)},
         kBitshift2,
         int_is("int64", {1, 1}, {-4})},
        {"bitshift(1, [0 1 2]): a new array",
         {int_scalar(ArrayClass::int16, 1), row({0, 1, 2})},
         kBitshift2,
         int_is("int16", {1, 3}, {1, 2, 4})},
        {"bitshift(uint8(255), 0, 0)", {u8({255}), num(0), num(0)}, kBitshift3,
         int_is("uint8", {1, 1}, {0})},
        {"bitshift(1, 2^40): saturated count", {num(1), num(1099511627776.0)}, kBitshift2, is(0)},
        {"bitshift(single)", {sgl({1, 1}, {1}), num(1)}, kBitshift2,
         fails_converted(err::wrongType)},
    });
}

// bitall joins the elements with and, bitany with or. Without a dimension a row and a column are
// both reduced to one element. A dimension beyond those of the array leaves the values as they
// are, whereas 0 and fractions are errors.
TEST_F(BitOperations, Reductions) {
    // 7, 5 and 13 share only the bits of 0101, which is 5. The 2 x 2 data are listed row by row:
    // along dimension 2 the results are 3 & 1 = 1 and 2 & 3 = 2, along dimension 1 they are 3 & 2
    // = 2 and 1 & 3 = 1. In the 3-D row the first six numbers pair with the last six, as in 7 & 6
    // = 6.
    run({
        {"bitall([7 5 13])", {row({7, 5, 13})}, kBitall1, is(5)},
        {"bitany([1 2 4])", {row({1, 2, 4})}, kBitany1, is(7)},
        {"bitall(-1 column): all 32 bits", {mat(2, 1, {-1, -1})}, kBitall1, is(4294967295.0)},
        {"bitall(uint16([3 1; 2 3]), 2)",
         {ints(ArrayClass::uint16, {2, 2}, {3, 1, 2, 3}), num(2)},
         kBitall2,
         int_is("uint16", {2, 1}, {1, 2})},
        {"bitall(uint16([3 1; 2 3]), 1)",
         {ints(ArrayClass::uint16, {2, 2}, {3, 1, 2, 3}), num(1)},
         kBitall2,
         int_is("uint16", {1, 2}, {2, 1})},
        {"bitany(int16([1 2 4 8]))",
         {ints(ArrayClass::int16, {1, 4}, {1, 2, 4, 8})},
         kBitany1,
         int_is("int16", {1, 1}, {15})},
        {"bitall(int8([-1 -2]))",
         {ints(ArrayClass::int8, {1, 2}, {-1, -2})},
         kBitall1,
         int_is("int8", {1, 1}, {-2})},
        {"bitall(2 x 3 x 2, 3): the last dimension dropped",
         {raw_doubles({2, 3, 2}, {1, 3, 7, 15, 31, 63, 3, 2, 6, 12, 24, 48}), num(3)},
         kBitall2,
         dbl({2, 3}, {1, 2, 6, 12, 24, 48})},
        {"bitall(x, 4): a dimension beyond", {row({6, 3}), num(4)}, kBitall2,
         dbl({1, 2}, {6, 3})},
        {"bitall(x, 0)", {row({1, 2}), num(0)}, kBitall2, fails(err::badDim)},
        {"bitall(x, 1.5)", {row({1, 2}), num(1.5)}, kBitall2, fails(err::nonIntArg)},
        {"bitall(cell)", {cell_of({1, 1}, 1)}, kBitall1, fails(err::wrongType46)},
        {"bitall(single)", {sgl({1, 1}, {1})}, kBitall1, fails(err::wrongType46)},
    });
}

// The Gray code of x is x xor (x >> 1), so 5 gives 101 xor 010 = 111, which is 7. The inverse
// carries each bit into all lower ones, which is why a lone top bit comes back as all ones. Unlike
// the other operations, doubles use 64 bits here.
TEST_F(BitOperations, GrayCodes) {
    // The shift brings in zeros even for signed classes: int8(-1) gives 11111111 xor 01111111 =
    // 10000000, or -128, where a sign-filling shift would give 0. 2^40 becomes 2^40 + 2^39. 'a' is
    // 97, and 97 xor 48 = 81.
    run({
        {"graycode(0:7)",
         {row({0, 1, 2, 3, 4, 5, 6, 7})},
         kGray,
         dbl({1, 8}, {0, 1, 3, 2, 6, 7, 5, 4})},
        {"igraycode of the Gray codes",
         {row({0, 1, 3, 2, 6, 7, 5, 4})},
         kInverseGray,
         dbl({1, 8}, {0, 1, 2, 3, 4, 5, 6, 7})},
        {"igraycode(uint32(2^31))",
         {int_scalar(ArrayClass::uint32, 2147483648)},
         kInverseGray,
         int_is("uint32", {1, 1}, {4294967295})},
        {"igraycode(uint8(128))", {u8({128})}, kInverseGray, int_is("uint8", {1, 1}, {255})},
        {"igraycode(uint64(2^63)): every bit",
         {int_scalar(ArrayClass::uint64, INT64_MIN)},
         kInverseGray,
         int_is("uint64", {1, 1}, {-1})},
        {"graycode(-1): all 64 bits", {num(-1)}, kGray, is(9223372036854775808.0)},
        {"graycode(2^40)", {num(1099511627776.0)}, kGray, is(1649267441664.0)},
        {"graycode(int8(-1))",
         {int_scalar(ArrayClass::int8, -1)},
         kGray,
         int_is("int8", {1, 1}, {-128})},
        {"igraycode(int8(-128))",
         {int_scalar(ArrayClass::int8, -128)},
         kInverseGray,
         int_is("int8", {1, 1}, {-1})},
        {"graycode('a'): char kept", {str("a")}, kGray, int_is("char", {1, 1}, {81})},
        {"graycode(NaN)", {num(NAN)}, kGray, is(0)},
        {"graycode(cell)", {cell_of({1, 1}, 1)}, kGray, fails(err::wrongType46)},
        {"graycode(single)", {sgl({1, 1}, {1})}, kGray, fails(err::wrongType46)},
    });
}

TEST_F(BitOperations, GrayCodesInvertEachOtherForEveryClass) {
    const ArrayClass classes[] = {ArrayClass::int8,  ArrayClass::uint8,  ArrayClass::int16,
                                  ArrayClass::uint16, ArrayClass::int32, ArrayClass::uint32,
                                  ArrayClass::int64, ArrayClass::uint64};
    // The last value has bits set in its upper half, which exercises the 64-bit classes beyond 32
    // bits.
    const std::vector<int64_t> values = {0, 1, 2, 5, 100, -1, -100, INT64_MIN / 3};
    for (ArrayClass c : classes) {
        const int32_t n = static_cast<int32_t>(values.size());
        // ints only builds the operand; applying it to ctx puts the array on the stack.
        ints(c, {1, n}, values)(ctx);
        // Read back from the stack instead of taken from the list, since -100, for one, cannot be
        // an element of an unsigned class.
        const std::vector<int64_t> before = int_elements(ctx, 0);
        // The direction travels as a character code inside the data pointer. The result takes the
        // operand's place on the stack, ready for the inverse call.
        ASSERT_EQ(graycode_builtin(ctx, 1, 1, reinterpret_cast<void*>(intptr_t{'g'})), 0);
        // Without this check two calls that both did nothing would pass the round trip.
        EXPECT_NE(int_elements(ctx, 0), before);
        ASSERT_EQ(graycode_builtin(ctx, 1, 1, reinterpret_cast<void*>(intptr_t{'i'})), 0);
        EXPECT_EQ(int_elements(ctx, 0), before) << class_name(ctx, 0);
        // Drops the array, so that each class starts at the same stack depth.
        ctx->descriptor_top -= kDescriptorWords;
    }
}

}  // namespace
}  // namespace mervato::testing
