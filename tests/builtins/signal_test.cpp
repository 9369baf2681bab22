// The signal built-ins: conv along either dimension and its window shapes, conv2, the
// polynomial division deconv with its remainder, addpol's corner alignment and the filter's
// normalisation, dimensions and state, each on real and complex data and with its errors.
#include "engine/settings.h"
#include "support/results_fixture.h"

namespace mervato::testing {
namespace {

// The count is captured by value because the lambda runs after this function has returned; it has
// to equal the number of operands the table row pushes.
Call conv_of(int nargin) {
    return [=](EngineContext* c) { return conv(c, nargin); };
}
Call conv2_of(int nargin) {
    return [=](EngineContext* c) { return conv2(c, nargin); };
}
// Here the count is that of the results: with 2 a row lists the quotient and then the remainder.
Call deconv_of(int nargout) {
    return [=](EngineContext* c) { return deconv(c, nargout); };
}
const Call kAddpol = [](EngineContext* c) { return addpol(c); };
// Inputs are b, a and x, then optionally the initial state and the dimension; outputs are the
// filtered signal and the final state.
Call filter_of(int nargin, int nargout) {
    return [=](EngineContext* c) { return filter(c, nargin, nargout); };
}

Builder ones(int32_t rows, int32_t cols) {
    return mat(rows, cols, std::vector<double>(static_cast<size_t>(rows) * cols, 1.0));
}
// In filter rows this also holds the place of the initial state, so that a dimension can follow as
// the fifth argument.
Builder empty() {
    return mat(0, 0, {});
}

using SignalTest = ResultsTest;

// Matrices are written row by row: the columns of [1 2; 3 4] convolved with [1; 1] are (1, 4, 3)
// and (2, 6, 4), listed as 1 2, 4 6, 3 4.
TEST_F(SignalTest, Conv) {
    // The shapes cut a window out of the full result. For [1 2 3] and [1 1 1] that is 1 3 6 5 3:
    // 'same' keeps the middle three, 'valid' the single 6 where the kernel overlaps completely.
    // With [1 1] the full result is 1 3 5 3 and 'same' starts at its first element. A kernel
    // longer than the data leaves 'valid' nothing, hence 0 x 0.
    run_results({
        {"rows", {row({1, 2}), row({1, 1})}, conv_of(2), {dbl({1, 3}, {1, 3, 2})}},
        {"columns", {mat(2, 1, {1, 2}), mat(2, 1, {1, 1})}, conv_of(2), {dbl({3, 1}, {1, 3, 2})}},
        {"row by column runs down the columns",
         {row({1, 2, 3}), mat(2, 1, {1, 1})},
         conv_of(2),
         {dbl({2, 3}, {1, 2, 3, 1, 2, 3})}},
        {"same",
         {row({1, 2, 3}), row({1, 1, 1}), str("same")},
         conv_of(3),
         {dbl({1, 3}, {3, 6, 5})}},
        {"valid", {row({1, 2, 3}), row({1, 1, 1}), str("valid")}, conv_of(3), {dbl({1, 1}, {6})}},
        {"same with an even kernel starts one early",
         {row({1, 2, 3}), row({1, 1}), str("s")},
         conv_of(3),
         {dbl({1, 3}, {1, 3, 5})}},
        {"valid without elements",
         {row({1, 2}), row({1, 1, 1}), str("v")},
         conv_of(3),
         {dbl({0, 0}, {})}},
        {"full spelled empty",
         {row({1, 2}), row({1, 1}), str("")},
         conv_of(3),
         {dbl({1, 3}, {1, 3, 2})}},
        {"each row with one row",
         {mat(2, 2, {1, 2, 3, 4}), row({1, 1}), num(2)},
         conv_of(3),
         {dbl({2, 3}, {1, 3, 2, 3, 7, 4})}},
        {"columns given explicitly",
         {mat(2, 2, {1, 2, 3, 4}), mat(2, 1, {1, 1}), num(1)},
         conv_of(3),
         {dbl({3, 2}, {1, 2, 4, 6, 3, 4})}},
        {"empty operand", {empty(), row({1, 2})}, conv_of(2), {dbl({0, 0}, {})}},
        {"0 x 3 operand", {empty_matrix(0, 3), row({1, 2})}, conv_of(2), {dbl({0, 0}, {})}},
        {"complex by real",
         {cmat(1, 2, {1, 0}, {0, 1}), row({1, 1})},
         conv_of(2),
         {cdbl({1, 3}, {1, 1, 0}, {0, 1, 1})}},
        {"real by complex",
         {row({1, 1}), cmat(1, 2, {1, 0}, {0, 1})},
         conv_of(2),
         {cdbl({1, 3}, {1, 1, 0}, {0, 1, 1})}},
        {"1i * 1i stays complex", {cplx(0, 1), cplx(0, 1)}, conv_of(2), {cdbl({1, 1}, {-1}, {0})}},
        {"complex columns, both complex, same",
         {cmat(3, 1, {1, 2, 3}, {1, 0, 0}), cmat(2, 1, {0, 1}, {1, 0}), str("same")},
         conv_of(3),
         {cdbl({3, 1}, {-1, 1, 2}, {1, 3, 3})}},
    });
}

TEST_F(SignalTest, ConvErrors) {
    // Both operands are valid, so in the rows that use them the third argument alone decides the
    // error. In the matrix row, 3 rows cannot be paired with 2; a kernel of one row would be
    // applied to all three, as in the Conv table.
    const Builder u = row({1, 2, 3}), v = row({1, 1});
    run_results({
        {"shape x", {u, v, str("x")}, conv_of(3), {fails(err::unknownOpt)}},
        {"shapes are case-sensitive", {u, v, str("F")}, conv_of(3), {fails(err::unknownOpt)}},
        {"a long shape", {u, v, str("fullest")}, conv_of(3), {fails(err::unknownOpt)}},
        {"dimension 3", {u, v, num(3)}, conv_of(3), {fails(err::badDim)}},
        {"dimension 1.5", {u, v, num(1.5)}, conv_of(3), {fails(err::nonIntArg)}},
        {"rows across do not match",
         {mat(3, 2, {1, 2, 3, 4, 5, 6}), ones(2, 2), num(2)},
         conv_of(3),
         {fails(err::incompSize)}},
        {"a list", {list_of({num(1)}), num(1)}, conv_of(2), {fails(err::wrongType46)}},
        {"a single", {sgl({1, 1}, {1}), num(1)}, conv_of(2), {fails(err::wrongType46)}},
    });
}

TEST_F(SignalTest, Conv2) {
    // The full result has 3 + 2 - 1 = 4 rows and columns, with 4 at the centre where four ones
    // overlap. [1 2 3] with [1 -1] gives 1, 2-1, 3-2, -3, and a single 1 reproduces the kernel,
    // where a correlation would give 4 3 2 1.
    run_results({
        {"full",
         {ones(3, 3), ones(2, 2)},
         conv2_of(2),
         {dbl({4, 4}, {1, 2, 2, 1, 2, 4, 4, 2, 2, 4, 4, 2, 1, 2, 2, 1})}},
        {"same",
         {ones(3, 3), ones(2, 2), str("same")},
         conv2_of(3),
         {dbl({3, 3}, {1, 2, 2, 2, 4, 4, 2, 4, 4})}},
        {"valid", {ones(3, 3), ones(2, 2), str("valid")}, conv2_of(3), {dbl({2, 2}, {4, 4, 4, 4})}},
        {"valid without elements",
         {ones(2, 2), ones(3, 3), str("valid")},
         conv2_of(3),
         {dbl({0, 0}, {})}},
        {"empty kernel gives A",
         {ones(3, 3), empty()},
         conv2_of(2),
         {dbl({3, 3}, std::vector<double>(9, 1.0))}},
        {"empty A", {empty(), ones(2, 2)}, conv2_of(2), {dbl({0, 0}, {})}},
        {"the kernel is flipped",
         {mat(1, 1, {1}), mat(2, 2, {1, 2, 3, 4})},
         conv2_of(2),
         {dbl({2, 2}, {1, 2, 3, 4})}},
        {"asymmetric kernel over a row",
         {row({1, 2, 3}), row({1, -1})},
         conv2_of(2),
         {dbl({1, 4}, {1, 1, 1, -3})}},
        {"complex A",
         {cmat(1, 2, {1, 2}, {1, 0}), row({1, 1})},
         conv2_of(2),
         {cdbl({1, 3}, {1, 3, 2}, {1, 1, 0})}},
        {"both complex",
         {cmat(1, 2, {1, 0}, {0, 1}), cmat(1, 1, {0}, {1})},
         conv2_of(2),
         {cdbl({1, 2}, {0, -1}, {1, 0})}},
        {"shape x", {ones(2, 2), ones(2, 2), str("x")}, conv2_of(3), {fails(err::unknownOpt)}},
        {"a number as shape",
         {ones(2, 2), ones(2, 2), num(1)},
         conv2_of(3),
         {fails(err::wrongType46)}},
    });
}

int always_break(intptr_t) {
    return 1;
}

// An interrupted conv2 returns err::halted and leaves the stack as it stands: the operands stay
// and the partly filled 4 x 4 result lies above them, so a caller has three values to drop.
TEST_F(SignalTest, Conv2StopsOnABreakAfterTheFirstRow) {
    const int32_t top = ctx->descriptor_top;
    ones(3, 3)(ctx);
    ones(2, 2)(ctx);
    // Installed after the operands are pushed and removed right after the call, so that conv2
    // alone runs under it.
    set_interrupt_callback(ctx, reinterpret_cast<GenericCallback>(always_break), 0);
    EXPECT_EQ(conv2(ctx, 2), err::halted);
    set_interrupt_callback(ctx, nullptr, 0);
    ASSERT_EQ(ctx->descriptor_top, top + 3 * kDescriptorWords) << "the result above both operands";
    expect_value(ctx, 1, dbl({2, 2}, {1, 1, 1, 1}));
    // Depth 0 is the result, read raw because just its first row is checked: 1 2 2 1, as at the
    // start of the full 4 x 4 result in the Conv2 table.
    const double* r = reinterpret_cast<const double*>(value_data(ctx, 0));
    EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{1, 2, 2, 1}));
}

// Long division: [1 5 6] by [1 2] gives 1, then 5 - 2*1 = 3, and leaves 6 - 2*3 = 0; with 7 at the
// end, 1 is left. The remainder is one element shorter than the divisor, so a scalar divisor
// leaves 0 x 0. The quotient takes its orientation from the dividend, not from the divisor.
TEST_F(SignalTest, Deconv) {
    const double inf = kInf;
    // In the complex case [1 0 1] by [1 1i] gives 1 and 0 - 1i = -1i, and leaves 1 - (-1i)(1i) =
    // 0. A zero leading coefficient is no error: the division 1/0 yields Inf.
    run_results({
        {"quotient and remainder",
         {row({1, 5, 6}), row({1, 2})},
         deconv_of(2),
         {dbl({1, 2}, {1, 3}), dbl({1, 1}, {0})}},
        {"column divisor",
         {row({1, 5, 6}), mat(2, 1, {1, 2})},
         deconv_of(1),
         {dbl({1, 2}, {1, 3})}},
        {"column dividend gives columns",
         {mat(3, 1, {2, 10, 12}), row({2, 4})},
         deconv_of(2),
         {dbl({2, 1}, {1, 3}), dbl({1, 1}, {0})}},
        {"with a remainder",
         {row({1, 5, 7}), row({1, 2})},
         deconv_of(2),
         {dbl({1, 2}, {1, 3}), dbl({1, 1}, {1})}},
        {"divisor longer than the dividend",
         {row({1, 2}), row({1, 2, 3})},
         deconv_of(2),
         {dbl({0, 0}, {}), dbl({1, 2}, {1, 2})}},
        {"complex divisor, real dividend",
         {row({1, 0, 1}), cmat(1, 2, {1, 0}, {0, 1})},
         deconv_of(2),
         {cdbl({1, 2}, {1, 0}, {0, -1}), cdbl({1, 1}, {0}, {0})}},
        {"complex dividend, real divisor",
         {cmat(1, 2, {2, 4}, {2, 0}), row({2})},
         deconv_of(2),
         {cdbl({1, 2}, {1, 2}, {1, 0}), dbl({0, 0}, {})}},
        {"zero leading coefficient",
         {row({1, 2}), row({0, 1})},
         deconv_of(1),
         {dbl({1, 1}, {inf})}},
        {"matrix dividend",
         {mat(2, 2, {1, 2, 3, 4}), row({1, 2})},
         deconv_of(1),
         {fails(err::incompSize)}},
        {"empty divisor", {row({1, 2}), empty()}, deconv_of(1), {fails(err::incompSize)}},
        {"matrix divisor", {row({1, 2}), ones(2, 2)}, deconv_of(1), {fails(err::incompSize)}},
        {"a string", {str("ab"), row({1})}, deconv_of(1), {fails(err::wrongType46)}},
    });
}

TEST_F(SignalTest, DeconvWithoutRoomForTheImaginaryPlane) {
    // A filler leaves two free units once the operands (3 + 4 units) are pushed; the dividend's
    // imaginary plane needs three.
    int32_t bytes = 0;
    void* low = nullptr;
    get_free_space(ctx, &bytes, &low);
    // Dividing by 8 turns bytes into units of one double. The complex divisor takes four of them,
    // two for each plane.
    ASSERT_EQ(push_matrix(ctx, 1, bytes / 8 - 7 - 2, nullptr, nullptr), 0);
    row({1, 0, 1})(ctx);
    cmat(1, 2, {1, 0}, {0, 1})(ctx);
    // The snapshot pins the failure rule: both operands must still be on the stack with their
    // values when deconv reports the overflow.
    const auto before = top_values(ctx, 2);
    EXPECT_EQ(deconv(ctx, 1), err::dataOverflow);
    EXPECT_EQ(top_values(ctx, 2), before);
}

// Operands are aligned at the last row and column, so that coefficients of equal power meet: [1 1]
// + [1 2 3] = 1, 1+2, 1+3. When neither operand covers the other, the result is larger than both:
// [1 2 3] fills the bottom row and [1; 1] the last column of a 2 x 3, the shared corner is 3 + 1 =
// 4 and uncovered places are 0.
TEST_F(SignalTest, Addpol) {
    run_results({
        {"longer second", {row({1, 1}), row({1, 2, 3})}, kAddpol, {dbl({1, 3}, {1, 3, 4})}},
        {"longer first", {row({1, 2, 3}), row({1, 1})}, kAddpol, {dbl({1, 3}, {1, 3, 4})}},
        {"equal sizes", {row({1, 2}), row({3, 4})}, kAddpol, {dbl({1, 2}, {4, 6})}},
        {"complex scalar", {row({1, 2}), cplx(0, 1)}, kAddpol, {cdbl({1, 2}, {1, 2}, {0, 1})}},
        {"both complex",
         {cmat(1, 2, {1, 2}, {1, 1}), cplx(0, 1)},
         kAddpol,
         {cdbl({1, 2}, {1, 2}, {1, 2})}},
        {"empty first", {empty(), row({1, 2})}, kAddpol, {dbl({1, 2}, {1, 2})}},
        {"empty second", {row({1, 2}), empty()}, kAddpol, {dbl({1, 2}, {1, 2})}},
        {"row and column into a new matrix",
         {row({1, 2, 3}), mat(2, 1, {1, 1})},
         kAddpol,
         {dbl({2, 3}, {0, 0, 1, 1, 2, 4})}},
        {"an integer",
         {int_scalar(ArrayClass::int8, 1), num(1)},
         kAddpol,
         {fails(err::wrongType46)}},
    });
}

// The recursive row computes y = x + 0.5 * previous y, so 1, 1.5, 1.75, and leaves the state 0.5 *
// 1.75 = 0.875. An initial state is added to the first output: 1 + 0.5 = 1.5. A matrix has one
// state per signal, so 1 + 10 and 2 + 20 start the two columns.
TEST_F(SignalTest, FilterValues) {
    const Builder x = row({1, 1, 1}), m = mat(2, 2, {1, 2, 3, 4});
    // A dimension of zero or less selects the default, which for m is down the columns. Order 0
    // needs no state and returns it as 0 x 0. Dividing by a(1) makes [2 2] over 2 the plain moving
    // sum, and a(1) = 1i turns 1 2 into -1i -2i.
    run_results({
        {"recursive",
         {num(1), row({1, -0.5}), x},
         filter_of(3, 2),
         {dbl({1, 3}, {1, 1.5, 1.75}), dbl({1, 1}, {0.875})}},
        {"with an initial state",
         {num(1), row({1, -0.5}), x, num(0.5)},
         filter_of(4, 2),
         {dbl({1, 3}, {1.5, 1.75, 1.875}), dbl({1, 1}, {0.9375})}},
        {"moving sum",
         {row({1, 1}), num(1), row({1, 2, 3})},
         filter_of(3, 2),
         {dbl({1, 3}, {1, 3, 5}), dbl({1, 1}, {3})}},
        {"normalised by a(1)",
         {row({2, 2}), num(2), row({1, 2, 3})},
         filter_of(3, 2),
         {dbl({1, 3}, {1, 3, 5}), dbl({1, 1}, {3})}},
        {"down the columns",
         {row({1, 1}), num(1), m},
         filter_of(3, 2),
         {dbl({2, 2}, {1, 2, 4, 6}), dbl({1, 2}, {3, 4})}},
        {"along the rows",
         {row({1, 1}), num(1), m, empty(), num(2)},
         filter_of(5, 1),
         {dbl({2, 2}, {1, 3, 3, 7})}},
        {"dimension 2.7 is 2",
         {row({1, 1}), num(1), m, empty(), num(2.7)},
         filter_of(5, 1),
         {dbl({2, 2}, {1, 3, 3, 7})}},
        {"dimension 0 is the default",
         {row({1, 1}), num(1), m, empty(), num(0)},
         filter_of(5, 1),
         {dbl({2, 2}, {1, 2, 4, 6})}},
        {"dimension -3 is the default",
         {row({1, 1}), num(1), m, empty(), num(-3)},
         filter_of(5, 1),
         {dbl({2, 2}, {1, 2, 4, 6})}},
        {"order 0",
         {num(1), num(1), m},
         filter_of(3, 2),
         {dbl({2, 2}, {1, 2, 3, 4}), dbl({0, 0}, {})}},
        {"complex a with a real b",
         {num(1), cmat(1, 2, {0, 0}, {1, 0}), row({1, 2})},
         filter_of(3, 1),
         {cdbl({1, 2}, {0, 0}, {-1, -2})}},
        {"complex x",
         {row({1, 1}), num(1), cmat(1, 2, {1, 2}, {1, 0})},
         filter_of(3, 2),
         {cdbl({1, 2}, {1, 3}, {1, 1}), cdbl({1, 1}, {2}, {0})}},
        {"single x",
         {num(1), row({1, -0.5}), sgl({1, 3}, {1, 1, 1})},
         filter_of(3, 1),
         {sgl_is({1, 3}, {1, 1.5, 1.75})}},
        {"a state column per signal",
         {row({1, 1}), num(1), m, row({10, 20})},
         filter_of(4, 2),
         {dbl({2, 2}, {11, 22, 4, 6}), dbl({1, 2}, {3, 4})}},
        {"integer b converted",
         {int_scalar(ArrayClass::int8, 2), num(2), row({1, 2})},
         filter_of(3, 1),
         {dbl({1, 2}, {1, 2})}},
    });
}

// The state needs one value per order and signal: [1 1] over 1 has order 1, so the row x takes one
// value, not two, and a 2 x 2 x takes two, not one. Dimension 0.5 is refused, although 0 and -3
// select the default. An integer x is refused, although an integer b is converted.
TEST_F(SignalTest, FilterArguments) {
    const Builder x = row({1, 2, 3});
    run_results({
        {"zi of the wrong length",
         {row({1, 1}), num(1), x, row({0, 0})},
         filter_of(4, 1),
         {fails(err::incompSize)}},
        {"zi for the wrong number of signals",
         {row({1, 1}), num(1), ones(2, 2), num(0)},
         filter_of(4, 1),
         {fails(err::incompSize)}},
        {"b a column",
         {mat(2, 1, {1, 1}), num(1), row({1, 2})},
         filter_of(3, 1),
         {fails(err::nonScalarArg)}},
        {"b empty", {empty(), num(1), row({1, 2})}, filter_of(3, 1), {fails(err::nonScalarArg)}},
        {"dimension 0.5",
         {num(1), num(1), row({1, 2}), empty(), num(0.5)},
         filter_of(5, 1),
         {fails(err::badDim)}},
        {"an object", {num(1), num(1), object()}, filter_of(3, 1), {fails(err::wrongType46)}},
        {"x a list",
         {num(1), num(1), scalar_list({1, 2})},
         filter_of(3, 1),
         {fails(err::wrongType)}},
        {"x an integer array",
         {num(1), num(1), int_scalar(ArrayClass::int8, 1)},
         filter_of(3, 1),
         {fails(err::wrongType)}},
    });
}

}  // namespace
}  // namespace mervato::testing
