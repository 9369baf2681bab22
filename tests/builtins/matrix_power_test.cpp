// The matrix power: scalar roads (the square shortcut, negative bases, NaN and huge exponents),
// a matrix to an integer, a scalar to a matrix, the refused pairs and the room checks.
#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

// Runs mpower on operands that builders push onto the engine's stack and compares the result, or
// the error code, with what is expected. The table tests hand run rows of label, operands in push
// order, kPower and expectation; other steps push by hand where they must look at raw storage or
// change ctx between calls. Element lists go row by row, so {1, 5, 0, 1} is [1 5; 0 1]. The room
// checks shrink data_capacity and put it back afterwards, and the last test calls the kernels
// directly, with no context.
const Call kPower = [](EngineContext* c) { return mpower(c); };

// Gives an empty value that still has columns. It shows that 2^(0 x 3) returns a 0 x 3 result
// although the operand is not square.
Builder no_rows(int32_t cols) {
    return [=](EngineContext* c) { place_value(c, 0, 0, cols); };
}
const double kLn2 = 0.6931471805599453;

using MatrixPowerTest = OperatorTest;

// A negative base stays real for an integer or NaN exponent and turns complex for a fraction:
// (-8)^(1/3) is 2(cos 60° + i sin 60°) = 1 + 1.732i. Both 1e300 and 2^63 are even but do not fit
// int64_t, so their parity cannot come from a plain cast; the sign must still be positive, and
// (-2)^(2^63) overflows to +Inf.
TEST_F(MatrixPowerTest, Scalars) {
    const double nan = kNaN, inf = kInf;
    run({
        {"2^10", {num(2), num(10)}, kPower, dbl({1, 1}, {1024})},
        {"3^2", {num(3), num(2)}, kPower, dbl({1, 1}, {9})},
        {"2^0.5", {num(2), num(0.5)}, kPower, dbl({1, 1}, {1.4142135623730951})},
        {"(-2)^3", {num(-2), num(3)}, kPower, dbl({1, 1}, {-8})},
        {"(-8)^(1/3)",
         {num(-8), num(1.0 / 3)},
         kPower,
         within(cdbl({1, 1}, {1}, {1.7320508075688772}), 1e-15)},
        {"(-1)^NaN", {num(-1), num(nan)}, kPower, dbl({1, 1}, {1})},
        {"(-8)^NaN", {num(-8), num(nan)}, kPower, dbl({1, 1}, {nan})},
        {"(-1)^1e300", {num(-1), num(1e300)}, kPower, dbl({1, 1}, {1})},
        {"(-2)^(2^63)", {num(-2), num(9223372036854775808.0)}, kPower, dbl({1, 1}, {inf})},
        {"(-2)^-1", {num(-2), num(-1)}, kPower, dbl({1, 1}, {-0.5})},
        {"(1+1i)^0", {cplx(1, 1), num(0)}, kPower, dbl({1, 1}, {1})},
    });
    // (1i)^2 takes the complex road, with no square shortcut: the sine of pi stays.
    cplx(0, 1)(ctx);
    push_real(ctx, 2);
    ASSERT_EQ(mpower(ctx), 0);
    ASSERT_TRUE(is_complex(top()));
    // For one element the real part is z[0] and the imaginary part z[1], which may be read only
    // because the value was just asserted complex.
    const double* z = reinterpret_cast<const double*>(value_data(ctx, 0));
    EXPECT_NEAR(z[0], -1, 1e-15);
    // The angle 2·(pi/2) is the double nearest pi, whose sine is about 1.22e-16. An imaginary part
    // of exactly 0 would mean that i had been multiplied by itself.
    EXPECT_GT(z[1], 1e-16);
    EXPECT_LT(z[1], 2e-16);
}

// A negative exponent works on the inverse: [2 0; 0 4]^-2 is diag(1/4, 1/16). Exponent 0 gives a
// real identity even for a complex base, and an empty matrix stays 0 x 0. The exponent 1024 is
// refused with the same code as a fraction, NaN, a complex number or a matrix.
TEST_F(MatrixPowerTest, MatrixToAnInteger) {
    const Builder a = mat(2, 2, {1, 2, 3, 4});
    run({
        {"[1 1; 0 1]^5", {mat(2, 2, {1, 1, 0, 1}), num(5)}, kPower, dbl({2, 2}, {1, 5, 0, 1})},
        {"[1 1; 1 0]^10",
         {mat(2, 2, {1, 1, 1, 0}), num(10)},
         kPower,
         dbl({2, 2}, {89, 55, 55, 34})},
        {"[2 0; 0 4]^-1",
         {mat(2, 2, {2, 0, 0, 4}), num(-1)},
         kPower,
         dbl({2, 2}, {0.5, 0, 0, 0.25})},
        {"[2 0; 0 4]^-2",
         {mat(2, 2, {2, 0, 0, 4}), num(-2)},
         kPower,
         dbl({2, 2}, {0.25, 0, 0, 0.0625})},
        {"A^0", {a, num(0)}, kPower, dbl({2, 2}, {1, 0, 0, 1})},
        {"[1i 0; 0 1]^0",
         {cmat(2, 2, {0, 0, 0, 1}, {1, 0, 0, 0}), num(0)},
         kPower,
         dbl({2, 2}, {1, 0, 0, 1})},
        {"[1i 0; 0 1]^3",
         {cmat(2, 2, {0, 0, 0, 1}, {1, 0, 0, 0}), num(3)},
         kPower,
         cdbl({2, 2}, {0, 0, 0, 1}, {-1, 0, 0, 0})},
        {"A^1", {a, num(1)}, kPower, dbl({2, 2}, {1, 2, 3, 4})},
        {"[]^2", {mat(0, 0, {}), num(2)}, kPower, dbl({0, 0}, {})},
        {"A^1024", {a, num(1024)}, kPower, fails(err::notSupported)},
        {"A^0.5", {a, num(0.5)}, kPower, fails(err::notSupported)},
        {"A^NaN", {a, num(kNaN)}, kPower, fails(err::notSupported)},
        {"A^1i", {a, cplx(0, 1)}, kPower, fails(err::notSupported)},
        {"A^[1 2; 3 4]", {a, a}, kPower, fails(err::notSupported)},
        {"[1 2 3]^2", {row({1, 2, 3}), num(2)}, kPower, fails(err::nonSquareSize)},
    });
}

// The result is exp(log(base)·M). [0 1; 0 0] squares to zero, so its series ends after the linear
// term: I + ln 2·M = [1 ln 2; 0 1].
TEST_F(MatrixPowerTest, ScalarToAMatrix) {
    run({
        {"2^[1 0; 0 1]",
         {num(2), mat(2, 2, {1, 0, 0, 1})},
         kPower,
         within(dbl({2, 2}, {2, 0, 0, 2}), 4e-15)},
        {"2^[0 1; 0 0]",
         {num(2), mat(2, 2, {0, 1, 0, 0})},
         kPower,
         within(dbl({2, 2}, {1, kLn2, 0, 1}), 1e-15)},
        // Within 2e-15 relative to |-2|: three squarings leave 8 ulps.
        {"complex(-2, 0)^eye(2)",
         {cplx(-2, 0), mat(2, 2, {1, 0, 0, 1})},
         kPower,
         within(cdbl({2, 2}, {-2, 0, 0, -2}, {0, 0, 0, 0}), 4e-15)},
        {"2^[1 2 3]", {num(2), row({1, 2, 3})}, kPower, fails(err::nonSquareSize)},
        {"2^(0 x 3)", {num(2), no_rows(3)}, kPower, dbl({0, 3}, {})},
    });
    // A real -2 has no real logarithm, so the result stays real with NaN on its diagonal, whereas
    // complex(-2, 0) in the table above gives -2 there.
    num(-2)(ctx);
    mat(2, 2, {1, 0, 0, 1})(ctx);
    ASSERT_EQ(mpower(ctx), 0);
    EXPECT_FALSE(is_complex(top()));
    const double* r = reinterpret_cast<const double*>(value_data(ctx, 0));
    EXPECT_TRUE(std::isnan(r[0]) && std::isnan(r[3]));
}

// The 2 x 2 x 2 operand holds 1 to 8 and is squared element by element (8 gives 64), so the
// square-matrix rule does not apply to it.
TEST_F(MatrixPowerTest, OtherOperands) {
    run({
        {"int8(2)^int8(3)",
         {int_scalar(ArrayClass::int8, 2), int_scalar(ArrayClass::int8, 3)},
         kPower,
         fails_converted(err::badArg)},
        {"ones(2, 2, 2)^2",
         {raw_doubles({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), num(2)},
         kPower,
         dbl({2, 2, 2}, {1, 4, 9, 16, 25, 36, 49, 64})},
        {"int8([1 2])^int8([1 2])",
         {ints(ArrayClass::int8, {1, 2}, {1, 2}), ints(ArrayClass::int8, {1, 2}, {1, 2})},
         kPower,
         fails(err::badSize)},
        {"structure", {structure({{"a", 1}}), num(2)}, kPower, fails(err::wrongType46)},
    });
}

TEST_F(MatrixPowerTest, RoomForTheWorkMatrices) {
    // A^3 needs 2t free units; the exponent is popped before the check.
    mat(2, 2, {1, 1, 0, 1})(ctx);
    const auto a = top_values(ctx, 1);
    push_real(ctx, 3);
    const int32_t capacity = ctx->data_capacity;
    ctx->data_capacity = ctx->data_used - 1 + 7;  // 7 units free after the pop: one short of 8
    EXPECT_EQ(mpower(ctx), err::dataOverflow);
    EXPECT_EQ(top_values(ctx, 1), a);
    // The failed call used up the exponent but left A in place, so only the exponent is pushed
    // again.
    push_real(ctx, 3);
    ctx->data_capacity = ctx->data_used - 1 + 8;
    ASSERT_EQ(mpower(ctx), 0);
    expect_value(ctx, 0, dbl({2, 2}, {1, 3, 0, 1}));
    ctx->data_capacity = capacity;

    // 2^A needs n + 2n² units above the pushed result.
    const int32_t used = ctx->data_used, top0 = ctx->descriptor_top;
    num(2)(ctx);
    mat(2, 2, {0, 1, 0, 0})(ctx);
    const auto both = top_values(ctx, 2);
    // With n = 2 the result takes 4 units and the work area 2 + 2·4 = 10, so 9 is one short.
    ctx->data_capacity = ctx->data_used + 4 + 9;
    EXPECT_EQ(mpower(ctx), err::dataOverflow);
    // Here both operands survive the failure, unlike the exponent above, so the second call runs
    // on them without a rebuild.
    EXPECT_EQ(top_values(ctx, 2), both);
    ctx->data_capacity = ctx->data_used + 4 + 10;
    EXPECT_EQ(mpower(ctx), 0);
    ctx->data_capacity = capacity;
    ctx->data_used = used;
    ctx->descriptor_top = top0;
}

TEST(RaiseScalarToMatrix, KernelsScaleTheExponentByTheLogarithm) {
    // The work array holds n + 2n² = 2 + 8 doubles, and the complex kernel below needs twice that.
    double A[4] = {0, 1, 0, 0}, R[4], work[2 + 8];
    raise_scalar_to_matrix_real(2, A, 2, R, work);
    EXPECT_NEAR(R[1], kLn2, 1e-15);
    // The kernel overwrites A with the scaled exponent. Halving is exact in binary, so the
    // comparison can be exact too.
    EXPECT_EQ(A[1], kLn2 / 2);  // log(2)·A, then scaled by 2 (the norm ln 2 is not below 1/2)
    // The four real parts come first and the four imaginary parts after them, so C[1] and C[5]
    // belong to the same element.
    double C[8] = {0, 1, 0, 0, 0, 0, 0, 0}, S[8], cwork[4 + 16];
    raise_scalar_to_matrix_complex(0, 1, C, 2, S, cwork);  // i^A: log i = i·pi/2
    EXPECT_EQ(C[1], 0);
    // pi/2 is about 1.571; half of it, 0.785, is still not below 1/2, but a quarter, 0.393, is.
    EXPECT_EQ(C[5], 1.5707963267948966 / 4);  // scaled by 4
    EXPECT_NEAR(S[5], 1.5707963267948966, 1e-15);
}

}  // namespace
}  // namespace mervato::testing
