// diff, kron, the flips, the triangles, rot90 and diag against whole results, containers
// included.
#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

using FlipTest = OperatorTest;

// Binds n into a handler so that it fits Call, which takes only the context. The rows below pass
// as n the number of operands they push: diff(x, [], 2) pushes three values and uses with(diff,
// 3).
Call with(int (*handler)(EngineContext*, int), int n) {
    return [=](EngineContext* c) { return handler(c, n); };
}
// Dimension 1 reverses the rows. Rows that pass 0 push the dimension as a second operand, so
// flipdim(x, 3) is x, num(3) and flip(0).
Call flip(int dimension) {
    return [=](EngineContext* c) { return flipud(c, dimension); };
}
// Both triangles go through tril, picked by 'l' or 'u'. n is 1 for a matrix alone and 2 when a
// diagonal offset is pushed above it.
Call triangle(char letter, int n) {
    return [=](EngineContext* c) { return tril(c, letter, n); };
}
// Values lie page after page and row by row within a page: page 1 is [1 2; 3 4], page 2 is [5 6; 7
// 8], so neighbours along dimension 3 differ by 4.
Builder cube() {
    return raw_doubles({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
}

TEST_F(FlipTest, DiffAndKron) {
    // Without a dimension a matrix is differenced down its rows: [1 2; 4 8] gives 4 - 1 and 8 - 2.
    // An order of [] counts as 1. An order that uses up the length, such as 5 on three elements,
    // gives a 0 x 0 result and no error. In kron each left element scales a whole copy of the
    // right operand: 1i times [1 1i] is [1i -1].
    run({
        {"diff([1 4 9 16])", {row({1, 4, 9, 16})}, with(diff, 1), dbl({1, 3}, {3, 5, 7})},
        {"diff(x, 2)", {row({1, 4, 9, 16}), num(2)}, with(diff, 2), dbl({1, 2}, {2, 2})},
        {"diff([1 2; 4 8])", {mat(2, 2, {1, 2, 4, 8})}, with(diff, 1), dbl({1, 2}, {3, 6})},
        {"diff(x, [], 2)",
         {mat(2, 2, {1, 2, 4, 8}), mat(0, 0, {}), num(2)},
         with(diff, 3),
         dbl({2, 1}, {1, 4})},
        {"diff([1+1i 3])", {cmat(1, 2, {1, 3}, {1, 0})}, with(diff, 1), cdbl({1, 1}, {2}, {-1})},
        {"diff of a 2 x 2 x 2 along 3",
         {cube(), num(1), num(3)},
         with(diff, 3),
         dbl({2, 2}, {4, 4, 4, 4})},
        {"diff([1 2 3], 5)", {row({1, 2, 3}), num(5)}, with(diff, 2), dbl({0, 0}, {})},
        {"diff(7)", {num(7)}, with(diff, 1), dbl({0, 0}, {})},
        {"diff(x, 1, 3) of a matrix",
         {mat(2, 2, {1, 2, 3, 4}), num(1), num(3)},
         with(diff, 3),
         dbl({0, 0}, {})},
        {"order -1", {row({1, 2}), num(-1)}, with(diff, 2), fails(err::outOfRangeArg)},
        {"order NaN", {row({1, 2}), num(kNaN)}, with(diff, 2), fails(err::outOfRangeArg)},
        {"order [1 2]", {row({1, 2}), row({1, 2})}, with(diff, 2), fails(err::badSize)},
        {"diff(single)", {sgl({1, 2}, {1, 2})}, with(diff, 1), fails(err::wrongType46)},
        {"diff(x, 1, 0)", {row({1, 2}), num(1), num(0)}, with(diff, 3), fails(err::badDim)},
        {"kron([1 2], [1; 1])", {row({1, 2}), mat(2, 1, {1, 1})}, kron, dbl({2, 2}, {1, 2, 1, 2})},
        {"kron([1 2; 3 4], [1 1])",
         {mat(2, 2, {1, 2, 3, 4}), row({1, 1})},
         kron,
         dbl({2, 4}, {1, 1, 2, 2, 3, 3, 4, 4})},
        {"kron(1i, [1 1i])",
         {cplx(0, 1), cmat(1, 2, {1, 0}, {0, 1})},
         kron,
         cdbl({1, 2}, {0, -1}, {1, 0})},
        {"kron(int8(1), 1)",
         {int_scalar(ArrayClass::int8, 1), num(1)},
         kron,
         fails(err::wrongType46)},
    });
}

TEST_F(FlipTest, FlipsOfArrays) {
    // A dimension of extent 1 has nothing to reverse, so flipud of a row and flipdim(x, 3) of a
    // matrix return their input. Along 3 the cube swaps whole pages and keeps the order inside
    // each.
    run({
        {"fliplr(int16([1 2 3]))",
         {ints(ArrayClass::int16, {1, 3}, {1, 2, 3})},
         fliplr,
         int_is("int16", {1, 3}, {3, 2, 1})},
        {"flipud([1 2; 3 4])", {mat(2, 2, {1, 2, 3, 4})}, flip(1), dbl({2, 2}, {3, 4, 1, 2})},
        {"flipud of a row", {row({1, 2, 3})}, flip(1), dbl({1, 3}, {1, 2, 3})},
        {"flipud of a complex column",
         {cmat(2, 1, {1, 3}, {2, 0})},
         flip(1),
         cdbl({2, 1}, {3, 1}, {0, 2})},
        {"flipdim(x, 3) of a matrix",
         {mat(2, 2, {1, 2, 3, 4}), num(3)},
         flip(0),
         dbl({2, 2}, {1, 2, 3, 4})},
        {"flipdim(2 x 2 x 2, 3)",
         {cube(), num(3)},
         flip(0),
         dbl({2, 2, 2}, {5, 6, 7, 8, 1, 2, 3, 4})},
        {"flipdim(x, 0)", {row({1, 2}), num(0)}, flip(0), fails(err::badDim)},
        {"an object", {object()}, flip(1), fails(err::wrongType46)},
    });
}

TEST_F(FlipTest, FlipsOfContainers) {
    // A plain list holding 1, 'a', [2 3] is reversed.
    ASSERT_EQ(push_real(ctx, 1), 0);
    // A Builder called with the context pushes its value at once; the push order becomes the order
    // of the list.
    str("a")(ctx);
    row({2, 3})(ctx);
    ASSERT_EQ(make_list(ctx, 3, false, nullptr, 0), 0);
    ASSERT_EQ(fliplr(ctx), 0);
    EXPECT_EQ(class_name(ctx, 0), "list");
    ASSERT_EQ(get_list_element(ctx, 0, 1), 0);
    expect_value(ctx, 0, dbl({1, 2}, {2, 3}));
    // The element lies above the list and is dropped here, so that index 0 means the list again
    // for the next lookup.
    drop_below(ctx, 0, 1);
    ASSERT_EQ(get_list_element(ctx, 0, 2), 0);
    expect_value(ctx, 0, chars_is("a"));
    drop_below(ctx, 0, 1);
    ASSERT_EQ(get_list_element(ctx, 0, 3), 0);
    EXPECT_EQ(pop_scalar(ctx), 1);
    // pop_scalar has already taken the element off, so this drop removes the list itself.
    drop_below(ctx, 0, 1);

    // A 1 x 3 cell of 1, 2, 3 gives the cell of 3, 2, 1.
    push_cell_of(ctx, {1, 3}, 1);
    ASSERT_EQ(fliplr(ctx), 0);
    EXPECT_EQ(class_name(ctx, 0), "cell");
    for (int k = 1; k <= 3; ++k) {
        ASSERT_EQ(get_list_element(ctx, 0, k), 0);
        EXPECT_EQ(pop_scalar(ctx), 4 - k);
    }
    drop_below(ctx, 0, 1);

    // flipud of a 2 x 1 struct array swaps its structures.
    push_struct(ctx, {{"a", 1}});
    push_struct(ctx, {{"a", 2}});
    // The two structures end up one above the other, as the 2 x 1 check below shows; in a single
    // row flipud would have nothing to swap.
    ASSERT_EQ(horzcat(ctx, 2, 1), 0);
    ASSERT_EQ(flipud(ctx, 1), 0);
    EXPECT_EQ(class_name(ctx, 0), "structarray");
    EXPECT_EQ(dims_of(ctx, 0), (Dims{2, 1}));
    for (int k = 1; k <= 2; ++k) {
        ASSERT_EQ(get_struct_array_field(ctx, 0, k, "a", -1), 0);
        EXPECT_EQ(pop_scalar(ctx), 3 - k);
    }
}

TEST_F(FlipTest, Triangles) {
    const Builder a = mat(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Taking column minus row as the distance from the main diagonal, tril keeps distances up to
    // the offset and triu those from the offset on. Offset 1 with 'u' keeps 2, 3 and 6; offset -5
    // lies outside a 3 x 3 matrix, so tril keeps nothing.
    run({
        {"tril(A)", {a}, triangle('l', 1), dbl({3, 3}, {1, 0, 0, 4, 5, 0, 7, 8, 9})},
        {"tril(A, -1)", {a, num(-1)}, triangle('l', 2), dbl({3, 3}, {0, 0, 0, 4, 0, 0, 7, 8, 0})},
        {"triu(A, 1)", {a, num(1)}, triangle('u', 2), dbl({3, 3}, {0, 2, 3, 0, 0, 6, 0, 0, 0})},
        {"tril(A, -5)", {a, num(-5)}, triangle('l', 2), dbl({3, 3}, std::vector<double>(9, 0.0))},
        {"triu of an int8 matrix",
         {ints(ArrayClass::int8, {2, 2}, {1, 2, 3, 4})},
         triangle('u', 1),
         int_is("int8", {2, 2}, {1, 2, 0, 4})},
        {"tril of a complex matrix",
         {cmat(2, 2, {1, 2, 3, 4}, {1, 1, 1, 1})},
         triangle('l', 1),
         cdbl({2, 2}, {1, 0, 3, 4}, {1, 0, 1, 1})},
        {"tril of an n-d double", {cube()}, triangle('l', 1), fails(err::wrongType46)},
        {"tril of an n-d int8",
         {ints(ArrayClass::int8, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8})},
         triangle('l', 1),
         fails(err::badDim)},
        {"tril(A, 1.5)", {a, num(1.5)}, triangle('l', 2), fails(err::nonIntArg)},
    });
}

TEST_F(FlipTest, QuarterTurns) {
    // A positive count turns counterclockwise, so the last column becomes the first row: [1 2; 3
    // 4] gives [2 4; 1 3]. A count of 4 is a full turn and gives the input back.
    run({
        {"rot90([1 2; 3 4])", {mat(2, 2, {1, 2, 3, 4})}, with(rot90, 1), dbl({2, 2}, {2, 4, 1, 3})},
        {"rot90(x, -1)",
         {mat(2, 2, {1, 2, 3, 4}), num(-1)},
         with(rot90, 2),
         dbl({2, 2}, {3, 1, 4, 2})},
        {"rot90(x, 2)",
         {mat(2, 2, {1, 2, 3, 4}), num(2)},
         with(rot90, 2),
         dbl({2, 2}, {4, 3, 2, 1})},
        {"rot90([1 2 3; 4 5 6])",
         {mat(2, 3, {1, 2, 3, 4, 5, 6})},
         with(rot90, 1),
         dbl({3, 2}, {3, 6, 2, 5, 1, 4})},
        {"each page of 2 x 3 x 2 turns",
         {raw_doubles({2, 3, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
         with(rot90, 1),
         dbl({3, 2, 2}, {3, 6, 2, 5, 1, 4, 9, 12, 8, 11, 7, 10})},
        {"rot90(x, 4)",
         {mat(2, 3, {1, 2, 3, 4, 5, 6}), num(4)},
         with(rot90, 2),
         dbl({2, 3}, {1, 2, 3, 4, 5, 6})},
        {"rot90 of a char row", {str("ab")}, with(rot90, 1), int_is("char", {2, 1}, {'b', 'a'})},
    });
    // A 1 x 3 cell becomes a 3 x 1 cell holding 3, 2, 1; an empty cell is returned as it is.
    push_cell_of(ctx, {1, 3}, 1);
    ASSERT_EQ(rot90(ctx, 1), 0);
    EXPECT_EQ(dims_of(ctx, 0), (Dims{3, 1}));
    ASSERT_EQ(get_list_element(ctx, 0, 1), 0);
    EXPECT_EQ(pop_scalar(ctx), 3);
    drop_below(ctx, 0, 1);
    ASSERT_EQ(push_cell_array(ctx, 0, nullptr), 0);
    ASSERT_EQ(push_real(ctx, 3), 0);
    ASSERT_EQ(rot90(ctx, 2), 0);
    EXPECT_EQ(class_name(ctx, 0), "cell");
}

TEST_F(FlipTest, Diagonals) {
    // A vector is spread along diagonal k of a square whose side is its length plus |k|: [1 2]
    // with k = 1 needs side 3. A matrix gives its diagonal as a column, and an offset past its
    // edge gives a 0 x 0 result that keeps the class, as the int8 row shows.
    run({
        {"diag([1 2])", {row({1, 2})}, with(diag, 1), dbl({2, 2}, {1, 0, 0, 2})},
        {"diag([1 2], 1)",
         {row({1, 2}), num(1)},
         with(diag, 2),
         dbl({3, 3}, {0, 1, 0, 0, 0, 2, 0, 0, 0})},
        {"diag([1; 2], -1)",
         {mat(2, 1, {1, 2}), num(-1)},
         with(diag, 2),
         dbl({3, 3}, {0, 0, 0, 1, 0, 0, 0, 2, 0})},
        {"diag([1 2; 3 4])", {mat(2, 2, {1, 2, 3, 4})}, with(diag, 1), dbl({2, 1}, {1, 4})},
        {"diag([1 2 3; 4 5 6], 1)",
         {mat(2, 3, {1, 2, 3, 4, 5, 6}), num(1)},
         with(diag, 2),
         dbl({2, 1}, {2, 6})},
        {"diag([1 2; 3 4], -1)",
         {mat(2, 2, {1, 2, 3, 4}), num(-1)},
         with(diag, 2),
         dbl({1, 1}, {3})},
        {"diag([1 2; 3 4], 5)", {mat(2, 2, {1, 2, 3, 4}), num(5)}, with(diag, 2), dbl({0, 0}, {})},
        {"diag(int8 matrix, 5)",
         {ints(ArrayClass::int8, {2, 2}, {1, 2, 3, 4}), num(5)},
         with(diag, 2),
         int_is("int8", {0, 0}, {})},
        {"diag('ab')", {str("ab")}, with(diag, 1), int_is("char", {2, 2}, {'a', 0, 0, 'b'})},
        {"diag of a complex row",
         {cmat(1, 2, {1, 2}, {3, 4})},
         with(diag, 1),
         cdbl({2, 2}, {1, 0, 0, 2}, {3, 0, 0, 4})},
        {"diag(ones(2, 2, 2))", {cube()}, with(diag, 1), fails(err::badDim)},
        {"diag of an object", {object()}, with(diag, 1), fails(err::wrongType46)},
    });
}

}  // namespace
}  // namespace mervato::testing
