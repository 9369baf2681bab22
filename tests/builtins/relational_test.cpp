// The six comparisons: operands brought to their common class (integers by bit pattern), IEEE
// rules for NaN, real parts only for ordering, shapes that broadcast only a scalar.
#include <limits>

#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

Call cmp(char letter) {
    return [letter](EngineContext* c) { return eq(c, letter); };
}

using RelationalTest = OperatorTest;

TEST_F(RelationalTest, Cases) {
    const double nan = kNaN;
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const Expect yes = lgl_is({1, 1}, {1});
    const Expect no = lgl_is({1, 1}, {0});
    run({
        // Shapes.
        {"3 == [1 3 5]", {num(3), row({1, 3, 5})}, cmp('='), lgl_is({1, 3}, {0, 1, 0})},
        {"[1 2] < [1 2 3]", {row({1, 2}), row({1, 2, 3})}, cmp('<'), fails(err::incompSize)},
        {"[] == 5", {mat(0, 0, {}), num(5)}, cmp('='), lgl_is({0, 0}, {})},
        {"[] == [1 2]", {mat(0, 0, {}), row({1, 2})}, cmp('='), fails(err::incompSize)},
        {"[1 2; 3 4] ~= [1 0; 3 0]",
         {mat(2, 2, {1, 2, 3, 4}), mat(2, 2, {1, 0, 3, 0})},
         cmp('~'),
         lgl_is({2, 2}, {0, 1, 0, 1})},

        // The six operators; > and >= exchange the operands.
        {"[1 2 3] < 2", {row({1, 2, 3}), num(2)}, cmp('<'), lgl_is({1, 3}, {1, 0, 0})},
        {"[1 2 3] > 2", {row({1, 2, 3}), num(2)}, cmp('>'), lgl_is({1, 3}, {0, 0, 1})},
        {"[1 2 3] <= 2", {row({1, 2, 3}), num(2)}, cmp('L'), lgl_is({1, 3}, {1, 1, 0})},
        {"[1 2 3] >= 2", {row({1, 2, 3}), num(2)}, cmp('G'), lgl_is({1, 3}, {0, 1, 1})},
        {"2 >= [1 2 3]", {num(2), row({1, 2, 3})}, cmp('G'), lgl_is({1, 3}, {1, 1, 0})},
        {"-0 == 0", {num(-0.0), num(0)}, cmp('='), yes},

        // NaN: false everywhere but ~=.
        {"NaN == NaN", {num(nan), num(nan)}, cmp('='), no},
        {"NaN ~= NaN", {num(nan), num(nan)}, cmp('~'), yes},
        {"NaN < 1", {num(nan), num(1)}, cmp('<'), no},
        {"NaN >= 1", {num(nan), num(1)}, cmp('G'), no},
        {"1 <= NaN", {num(1), num(nan)}, cmp('L'), no},
        {"single NaN == NaN", {sgl({1, 1}, {fnan}), sgl({1, 1}, {fnan})}, cmp('='), no},

        // Complex values: ordering by the real parts, equality of both parts.
        {"(1+2i) < 2", {cplx(1, 2), num(2)}, cmp('<'), yes},
        {"(1+2i) == 1", {cplx(1, 2), num(1)}, cmp('='), no},
        {"complex(1, 0) == 1", {cplx(1, 0), num(1)}, cmp('='), yes},
        {"1 ~= complex(1, 0)", {num(1), cplx(1, 0)}, cmp('~'), no},
        {"complex(1, NaN) ~= itself", {cplx(1, nan), cplx(1, nan)}, cmp('~'), yes},
        {"single (1+2i) == (1+2i)", {sgl({1, 1}, {1}, {2}), sgl({1, 1}, {1}, {2})}, cmp('='), yes},

        // Classes.
        {"'abc' == 'abd'", {str("abc"), str("abd")}, cmp('='), lgl_is({1, 3}, {1, 1, 0})},
        {"'a' == 97", {str("a"), num(97)}, cmp('='), yes},
        {"int8(100) < 200.5", {int_scalar(kInt8, 100), num(200.5)}, cmp('<'), yes},
        {"uint8(200) > int8(5)", {int_scalar(kUint8, 200), int_scalar(kInt8, 5)}, cmp('>'), yes},
        {"int8(-1) == uint8(0)", {int_scalar(kInt8, -1), int_scalar(kUint8, 0)}, cmp('='), no},
        {"int8(-1) == uint8(255)", {int_scalar(kInt8, -1), int_scalar(kUint8, 255)}, cmp('='), yes},
        {"int8(-1) < int8([0 -2])",
         {int_scalar(kInt8, -1), ints(kInt8, {1, 2}, {0, -2})},
         cmp('<'),
         lgl_is({1, 2}, {1, 0})},
        {"'a' < int8(-1), as uint16", {str("a"), int_scalar(kInt8, -1)}, cmp('<'), yes},
        {"int64 -2^62 < 2^62",
         {int_scalar(kInt64, -(int64_t{1} << 62)), int_scalar(kInt64, int64_t{1} << 62)},
         cmp('<'),
         yes},
        {"uint64 max > 1", {int_scalar(kUint64, -1), int_scalar(kUint64, 1)}, cmp('>'), yes},
        {"true <= false", {lgl({1}), lgl({0})}, cmp('L'), no},

        // Refusals go to the methods of the operand's class.
        {"a structure", {structure({{"a", 1}}), num(1)}, cmp('='), fails(err::wrongType46)},
        {"a list", {num(1), scalar_list({1})}, cmp('<'), fails(err::wrongType46)},
    });
}

// Two plain double scalars take a shortcut; its result has the bytes of the general road's,
// which an int8 operand takes (it is a double scalar only after unification).
TEST_F(RelationalTest, ScalarShortcutMatchesTheGeneralRoad) {
    for (char letter : {'=', '~', '<', '>', 'L', 'G'}) {
        SCOPED_TRACE(letter);
        for (double x : {2.0, 3.0, 4.0, kNaN}) {
            num(x)(ctx);
            num(3)(ctx);
            ASSERT_EQ(eq(ctx, letter), 0);
            num(x)(ctx);
            int_scalar(ArrayClass::int8, 3)(ctx);
            ASSERT_EQ(eq(ctx, letter), 0);
            EXPECT_EQ(value_image(ctx, 0), value_image(ctx, 1)) << x;
            EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + 2 * kDescriptorWords);
            drop_below(ctx, 0, 2);
        }
    }
    // Room is judged with the operands in place.
    push_raw(ctx, 0x02, free_data_units(ctx) - 2 - 3, 0);
    num(1)(ctx);
    num(2)(ctx);
    EXPECT_EQ(eq(ctx, '<'), err::dataOverflow);
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + 3 * kDescriptorWords);
}

}  // namespace
}  // namespace mervato::testing
