// Unary minus and conjugate work in place: the descriptor top and the data used stay where they
// are, and integer-like negation wraps in the element width and drops the char or logical tag.
#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

// One operand and one handler per case. The expectation carries either the resulting value or the
// error code, and the loop below reads its error field to decide which checks apply.
struct UnaryCase {
    std::string what;
    Builder operand;
    int (*handler)(EngineContext*);
    Expect expect;
};

using UnaryTest = OperatorTest;

// Wrapping worked out: -(-128) does not fit int8 and stays -128, uint8 1 becomes 256 - 1 = 255,
// and 'a' is 97, so its negation is 65536 - 97 = 65439 as uint16. conj has nothing to change in a
// char and therefore keeps the tag that uminus drops.
TEST_F(UnaryTest, Cases) {
    const UnaryCase cases[] = {
        {"-[1 2; 3 4]", mat(2, 2, {1, 2, 3, 4}), uminus, dbl({2, 2}, {-1, -2, -3, -4})},
        {"-(1 + 2i)", cplx(1, 2), uminus, cdbl({1, 1}, {-1}, {-2})},
        {"conj(1 + 2i)", cplx(1, 2), conj, cdbl({1, 1}, {1}, {-2})},
        {"conj(3)", num(3), conj, dbl({1, 1}, {3})},
        {"-int8(-128)", int_scalar(kInt8, -128), uminus, int_is("int8", {1, 1}, {-128})},
        {"-uint8([1 0])", ints(kUint8, {1, 2}, {1, 0}), uminus, int_is("uint8", {1, 2}, {255, 0})},
        {"-'a'", str("a"), uminus, int_is("uint16", {1, 1}, {65439})},
        {"-true", lgl({1}), uminus, int_is("uint8", {1, 1}, {255})},
        {"conj('a')", str("a"), conj, chars_is("a")},
        {"-single(2)", sgl({1, 1}, {2}), uminus, sgl_is({1, 1}, {-2})},
        {"-complex single", sgl({1, 2}, {1, -2}, {3, 0}), uminus,
         sgl_is({1, 2}, {-1, 2}, {-3, -0.0})},
        {"conj of a complex single", sgl({1, 2}, {1, 2}, {3, -4}), conj,
         sgl_is({1, 2}, {1, 2}, {-3, 4})},
        {"-(2 x 1 x 2 complex)",
         [](EngineContext* c) {
             // The parts get opposite signs, so a handler that negated just one of them, or mixed
             // them up, would not match.
             double *re = nullptr, *im = nullptr;
             const int32_t dims[3] = {2, 1, 2};
             ASSERT_EQ(push_nd_double(c, 3, dims, &re, &im), 0);
             for (int k = 0; k < 4; ++k) {
                 re[k] = k + 1;
                 im[k] = -(k + 1);
             }
         },
         uminus, cdbl({2, 1, 2}, {-1, -2, -3, -4}, {1, 2, 3, 4})},
        {"conj of a 2 x 1 x 2 complex",
         [](EngineContext* c) {
             // Equal parts make the result show which one conj touched: the real part must stay
             // positive.
             double *re = nullptr, *im = nullptr;
             const int32_t dims[3] = {2, 1, 2};
             ASSERT_EQ(push_nd_double(c, 3, dims, &re, &im), 0);
             for (int k = 0; k < 4; ++k)
                 re[k] = im[k] = k + 1;
         },
         conj, cdbl({2, 1, 2}, {1, 2, 3, 4}, {-1, -2, -3, -4})},
        {"-[]", mat(0, 0, {}), uminus, dbl({0, 0}, {})},
        {"conj([])", mat(0, 0, {}), conj, dbl({0, 0}, {})},
        {"-structure", structure({{"a", 1}}), uminus, fails(err::wrongType46)},
        {"conj(structure)", structure({{"a", 1}}), conj, fails(err::wrongType46)},
        {"-list", scalar_list({1}), uminus, fails(err::wrongType46)},
    };
    for (const UnaryCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Two snapshots are needed: this one, before the operand is pushed, restores the stack
        // after the case, and the one after the push is what the in-place handler must leave
        // unchanged.
        const int32_t top_before = ctx->descriptor_top, used_before = ctx->data_used;
        c.operand(ctx);
        const int32_t top_after = ctx->descriptor_top, used_after = ctx->data_used;
        // The descriptor is copied, not referenced, because the handler may rewrite it in place.
        const ValueDescriptor d = top();
        const auto image = value_image(ctx, 0);
        EXPECT_EQ(c.handler(ctx), c.expect.error);
        EXPECT_EQ(ctx->descriptor_top, top_after);
        EXPECT_EQ(ctx->data_used, used_after);
        EXPECT_EQ(top().size, d.size);
        if (c.expect.error == 0) {
            expect_value(ctx, 0, c.expect);
        } else {
            // A refused operand must survive bit for bit, so the image taken before the call is
            // compared.
            EXPECT_EQ(value_image(ctx, 0), image);
        }
        // Drops the operand or its result, so that each case starts from the same stack.
        ctx->descriptor_top = top_before;
        ctx->data_used = used_before;
    }
}

}  // namespace
}  // namespace mervato::testing
