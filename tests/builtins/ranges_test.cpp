// Ranges: the count rule with its tolerance factor, real, single, integer and complex ranges
// made by repeated addition, and the colon built-in over every class.
#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

// Checks ranges at three levels: range_count, which turns bounds and step into a number of
// elements; push_range, which builds a real range from plain numbers; and colon, which takes its
// operands from the stack and handles their classes. The argument order differs between them:
// range_count and push_range take start, end, step, while colon's operands are pushed as start,
// step, end, the step being left out when there are two. The last test limits the free room to see
// which shortage is reported.
Call range(double start, double end, double step, bool single = false) {
    return [=](EngineContext* c) { return push_range(c, start, end, step, single); };
}
// nargin must equal the number of operands pushed: with 2 the step is 1, with 3 the middle operand
// is the step.
Call colon_of(int nargin) {
    return [nargin](EngineContext* c) { return colon(c, nargin); };
}

// Above this value doubles skip the odd integers, so the int64 range that starts at kTwo53 + 1
// comes out right only if it is computed in integers.
constexpr int64_t kTwo53 = int64_t{1} << 53;

using RangeTest = OperatorTest;

// The count is the whole part of q = (end - start)/step + 1, after a q just short of an integer
// has been lifted to it. With end 7 - 1e-12 the gap is inside the tolerance and gives 8; with 7 -
// 2e-12 it is outside and gives 7. A q that is NaN, negative or -Inf gives an empty range and no
// error.
TEST_F(RangeTest, Counts) {
    struct Case {
        double start, end, step;
        int32_t count;
    };
    const Case cases[] = {
        {0, 1, 0.1, 11},
        {0, 0.7, 0.1, 8},  // q = 7.999999999999999, lifted to 8
        {0.1, 0.3, 0.1, 3},
        {1, 2, 0.2, 6},
        // The tolerance: 1000 units in the last place of q, about 1.8e-12 at q = 8.
        {0, 7 - 1e-12, 1, 8},
        {0, 7 - 2e-12, 1, 7},
        {1, 0, 1, 0},
        {5, 1, 1, 0},
        {5, 1, -1, 5},
        {1, 1, 0, 0},  // q is NaN
        {5, 1, 0, 0},  // q is -Inf
        {0, kNaN, 1, 0},
        {0, kInf, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << ":" << c.step << ":" << c.end);
        // Starting at -1, which is never a valid count, shows up a call that returns 0 without
        // writing n.
        int32_t n = -1;
        ASSERT_EQ(range_count(c.start, c.end, c.step, &n), 0);
        EXPECT_EQ(n, c.count);
    }
    int32_t n = 0;
    // Here 4/0 is +Inf, which is an error, whereas 5:0:1 in the table gives -Inf and is empty.
    EXPECT_EQ(range_count(1, 5, 0, &n), err::objTooLarge);
    EXPECT_EQ(range_count(0, 3e9, 1, &n), err::objTooLarge);
    // The largest int32_t is still accepted as a count, so the refusal starts only beyond it.
    ASSERT_EQ(range_count(1, 2147483647, 1, &n), 0);
    EXPECT_EQ(n, 2147483647);
}

// Elements come from repeated addition, so 0:0.1:1 ends at 0.9999999999999999 and not at 1. An
// empty range is a double 0 x 0, even for singles, but an integer one keeps its class. A single or
// integer operand that is not scalar gets a different error from a double one.
TEST_F(RangeTest, Cases) {
    // A double among integers makes the range double. Integer ranges must not overflow on the way:
    // int8 -128:127:127 gives -128, -1, 126 although the bounds lie 255 apart. The sign of the
    // step comes from its own class, so int8(-3) counts a uint8 range down, while uint8(253)
    // counts up and leaves 10 to 1 empty. An integer step of 0 fails even where a double one would
    // give an empty range. A complex end with real start and step gives a real result: 1 to 3 + 2i
    // is 1, 2, 3.
    run({
        // push_range, as the constant-range instruction calls it.
        {"1:5", {}, range(1, 5, 1), dbl({1, 5}, {1, 2, 3, 4, 5})},
        {"words 1, 9, 2", {}, range(1, 9, 2), dbl({1, 5}, {1, 3, 5, 7, 9})},
        {"1:0", {}, range(1, 0, 1), dbl({0, 0}, {})},
        {"5:-1:1", {}, range(5, 1, -1), dbl({1, 5}, {5, 4, 3, 2, 1})},
        {"1:0:5", {}, range(1, 5, 0), fails(err::objTooLarge)},
        {"5:0:1", {}, range(5, 1, 0), dbl({0, 0}, {})},
        {"0:0.1:1",
         {},
         range(0, 1, 0.1),
         dbl({1, 11}, {0.0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6, 0.7, 0.7999999999999999,
                       0.8999999999999999, 0.9999999999999999})},
        {"single 0:0.25:1", {}, range(0, 1, 0.25, true), sgl_is({1, 5}, {0, 0.25, 0.5, 0.75, 1})},
        {"single 1:0", {}, range(1, 0, 1, true), dbl({0, 0}, {})},

        // colon over doubles, and over singles and integers after unification.
        {"colon(1, 5)", {num(1), num(5)}, colon_of(2), dbl({1, 5}, {1, 2, 3, 4, 5})},
        {"colon(5, -1, 1)", {num(5), num(-1), num(1)}, colon_of(3), dbl({1, 5}, {5, 4, 3, 2, 1})},
        {"colon(1, 0, 1)", {num(1), num(0), num(1)}, colon_of(3), dbl({0, 0}, {})},
        {"colon(single 1, single 3)",
         {sgl({1, 1}, {1}), sgl({1, 1}, {3})},
         colon_of(2),
         sgl_is({1, 3}, {1, 2, 3})},
        {"colon(int8 1, int8 2, int8 7)",
         {int_scalar(kInt8, 1), int_scalar(kInt8, 2), int_scalar(kInt8, 7)},
         colon_of(3),
         int_is("int8", {1, 4}, {1, 3, 5, 7})},
        {"colon(1, int8 2, 7)",
         {num(1), int_scalar(kInt8, 2), num(7)},
         colon_of(3),
         dbl({1, 4}, {1, 3, 5, 7})},
        {"colon(int8 1, 2.5)", {int_scalar(kInt8, 1), num(2.5)}, colon_of(2), dbl({1, 2}, {1, 2})},
        {"int8 5:2:4",
         {int_scalar(kInt8, 5), int_scalar(kInt8, 2), int_scalar(kInt8, 4)},
         colon_of(3),
         int_is("int8", {0, 0}, {})},
        {"uint8 5:1",
         {int_scalar(kUint8, 5), int_scalar(kUint8, 1)},
         colon_of(2),
         int_is("uint8", {0, 0}, {})},
        {"uint32 10:3:5",
         {int_scalar(kUint32, 10), int_scalar(kUint32, 3), int_scalar(kUint32, 5)},
         colon_of(3),
         int_is("uint32", {0, 0}, {})},
        {"uint8 10:int8(-3):1",
         {int_scalar(kUint8, 10), int_scalar(kInt8, -3), int_scalar(kUint8, 1)},
         colon_of(3),
         int_is("uint8", {1, 4}, {10, 7, 4, 1})},
        {"uint8 10:uint8(253):1 counts up",
         {int_scalar(kUint8, 10), int_scalar(kUint8, 253), int_scalar(kUint8, 1)},
         colon_of(3),
         int_is("uint8", {0, 0}, {})},
        {"int8 120:127 stops at 127",
         {int_scalar(kInt8, 120), int_scalar(kInt8, 127)},
         colon_of(2),
         int_is("int8", {1, 8}, {120, 121, 122, 123, 124, 125, 126, 127})},
        {"int8 -128:127:127",
         {int_scalar(kInt8, -128), int_scalar(kInt8, 127), int_scalar(kInt8, 127)},
         colon_of(3),
         int_is("int8", {1, 3}, {-128, -1, 126})},
        {"int8 127:-128:-128",
         {int_scalar(kInt8, 127), int_scalar(kInt8, -128), int_scalar(kInt8, -128)},
         colon_of(3),
         int_is("int8", {1, 2}, {127, -1})},
        {"int64 beyond 2^53",
         {int_scalar(kInt64, kTwo53 + 1), int_scalar(kInt64, 2), int_scalar(kInt64, kTwo53 + 7)},
         colon_of(3),
         int_is("int64", {1, 4}, {kTwo53 + 1, kTwo53 + 3, kTwo53 + 5, kTwo53 + 7})},
        // An integer step of 0 is refused whatever the bounds.
        {"int8 1:0:5",
         {int_scalar(kInt8, 1), int_scalar(kInt8, 0), int_scalar(kInt8, 5)},
         colon_of(3),
         fails(err::dataOverflow)},
        {"int8 5:0:1",
         {int_scalar(kInt8, 5), int_scalar(kInt8, 0), int_scalar(kInt8, 1)},
         colon_of(3),
         fails(err::dataOverflow)},
        {"uint32 3:0:3",
         {int_scalar(kUint32, 3), int_scalar(kUint32, 0), int_scalar(kUint32, 3)},
         colon_of(3),
         fails(err::dataOverflow)},

        // Complex bounds.
        {"colon(1i, 1i, 3i)",
         {cplx(0, 1), cplx(0, 1), cplx(0, 3)},
         colon_of(3),
         cdbl({1, 3}, {0, 0, 0}, {1, 2, 3})},
        {"colon(1 + 1i, 3 + 1i)",
         {cplx(1, 1), cplx(3, 1)},
         colon_of(2),
         cdbl({1, 3}, {1, 2, 3}, {1, 1, 1})},
        {"colon(3 + 3i, -1 - 1i, 1 + 1i)",
         {cplx(3, 3), cplx(-1, -1), cplx(1, 1)},
         colon_of(3),
         cdbl({1, 3}, {3, 2, 1}, {3, 2, 1})},
        {"colon(1i, -1i, 3i)", {cplx(0, 1), cplx(0, -1), cplx(0, 3)}, colon_of(3), dbl({0, 0}, {})},
        {"colon(2i, 2i)", {cplx(0, 2), cplx(0, 2)}, colon_of(2), cdbl({1, 1}, {0}, {2})},
        {"colon(1, 3 + 2i)", {num(1), cplx(3, 2)}, colon_of(2), dbl({1, 3}, {1, 2, 3})},
        {"single colon(1i, 1i, 3i)",
         {sgl({1, 1}, {0}, {1}), sgl({1, 1}, {0}, {1}), sgl({1, 1}, {0}, {3})},
         colon_of(3),
         sgl_is({1, 3}, {0, 0, 0}, {1, 2, 3})},
        {"single colon(2i, 2i)",
         {sgl({1, 1}, {0}, {2}), sgl({1, 1}, {0}, {2})},
         colon_of(2),
         sgl_is({1, 1}, {0}, {2})},

        // Refusals.
        {"colon([1 2], 5)", {row({1, 2}), num(5)}, colon_of(2), fails(err::wrongType)},
        {"colon(single [1 2], single 5)",
         {sgl({1, 2}, {1, 2}), sgl({1, 1}, {5})},
         colon_of(2),
         fails(err::nonScalarArg)},
        {"colon(int8 [1 2], int8 5)",
         {ints(kInt8, {1, 2}, {1, 2}), int_scalar(kInt8, 5)},
         colon_of(2),
         fails(err::nonScalarArg)},
        {"colon({1}, 2)", {scalar_list({1}), num(2)}, colon_of(2), fails(err::wrongType46)},
    });
}

TEST_F(RangeTest, Room) {
    // The filler leaves four data units free, so five doubles fail and four fit exactly.
    push_raw(ctx, 0x02, free_data_units(ctx) - 4, 0);
    EXPECT_EQ(push_range(ctx, 1, 5, 1, false), err::dataOverflow);
    ASSERT_EQ(push_range(ctx, 1, 4, 1, false), 0);  // a double range may fill the stack
    // Dropping the range gives its four units back for the complex case below.
    drop_below(ctx, 0, 1);
    // Start 0, end 2 and step 1 make three complex elements, six units where four are free.
    EXPECT_EQ(push_complex_range(ctx, 0, 0, 2, 0, 1, 0, false), err::dataOverflow);
    // Two doubles would still fit in the data area, so the error below comes from the lack of
    // descriptor words and has its own code.
    leave_descriptor_words(3);
    EXPECT_EQ(push_range(ctx, 1, 2, 1, false), err::stackOverflow);
}

}  // namespace
}  // namespace mervato::testing
