// reshape, permute, index conversion, repmat, grids and the rearranging handlers against whole
// results; permutations round-trip for every class; oversized results fail before any push.
#include <algorithm>
#include <numeric>

#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

using RearrangementTest = OperatorTest;

// The elements are listed in storage order: the column index runs fastest, then the row, then the
// page. For 2 x 1 x 3 with 1 to 6, page one holds 1 and 2, page two holds 3 and 4.
Builder nd(Dims dims, std::vector<double> elements) {
    return raw_doubles(std::move(dims), std::move(elements));
}
// Starting at 1, each value equals its own one-based storage position. A reshape that leaves the
// storage order alone therefore still holds iota(6), whatever its new sizes are.
std::vector<double> iota(int n, double from = 1) {
    std::vector<double> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}
// The meaning of n depends on the handler: reshape, sub2ind and repmat take it as the argument
// count, ind2sub as the number of results wanted. For reshape, -1 selects squeeze. The lambda
// captures by value, so it may outlive this call.
Call with(int (*handler)(EngineContext*, int), int n) {
    return [=](EngineContext* c) { return handler(c, n); };
}

// An empty size is worked out from the others: six elements over 2 columns give 3 rows, while 6
// over 4 leaves a remainder and is refused. The product alone does not decide: -2 times -3 is 6
// and still fails. 166 x 1277 x 20261 is 4294967302, which is 2^32 + 6, so a 32-bit product would
// wrongly match the six elements.
TEST_F(RearrangementTest, Reshape) {
    run({
        {"reshape(1:6, 2, 3)",
         {row(iota(6)), num(2), num(3)},
         with(reshape, 3),
         dbl({2, 3}, iota(6))},
        {"reshape(1:6, [], 2)",
         {row(iota(6)), mat(0, 0, {}), num(2)},
         with(reshape, 3),
         dbl({3, 2}, iota(6))},
        {"reshape(1:6, 4, [])",
         {row(iota(6)), num(4), mat(0, 0, {})},
         with(reshape, 3),
         fails(err::badSize)},
        {"reshape(1:6, -2, -3)",
         {row(iota(6)), num(-2), num(-3)},
         with(reshape, 3),
         fails(err::badSize)},
        {"reshape(1:6, 166, 1277, 20261): 6 in 32 bits",
         {row(iota(6)), num(166), num(1277), num(20261)},
         with(reshape, 4),
         fails(err::badSize)},
        {"reshape(1:6, [2 3 1 1])",
         {row(iota(6)), row({2, 3, 1, 1})},
         with(reshape, 2),
         dbl({2, 3}, iota(6))},
        {"reshape(2 x 3)", {mat(2, 3, iota(6))}, with(reshape, 1), dbl({6, 1}, iota(6))},
        {"reshape(0 x 3, 3, 0)",
         {[](EngineContext* c) {
              // The column count of an empty matrix lies in the extra word of its descriptor, so
              // writing 3 there turns 0 x 0 into 0 x 3. No data has to change, because there are
              // no elements.
              ASSERT_EQ(push_empty(c), 0);
              value_descriptor(c, 0)->extra = 3;
          },
          num(3), num(0)},
         with(reshape, 3),
         dbl({0, 0}, {})},
        {"a size vector of 17",
         {row(iota(6)), row(std::vector<double>(17, 1.0))},
         with(reshape, 2),
         fails(err::outOfRangeArg)},
        {"reshape(1:6, [], [])",
         {row(iota(6)), mat(0, 0, {}), mat(0, 0, {})},
         with(reshape, 3),
         fails(err::badSize)},
        {"reshape(1:6, 2.5, 3)",
         {row(iota(6)), num(2.5), num(3)},
         with(reshape, 3),
         fails(err::nonIntArg)},
        {"squeeze(1:3)", {row(iota(3))}, with(reshape, -1), dbl({3, 1}, iota(3))},
        {"squeeze(2 x 1 x 3)", {nd({2, 1, 3}, iota(6))}, with(reshape, -1), dbl({2, 3}, iota(6))},
        {"squeeze(1 x 1 x 4)", {nd({1, 1, 4}, iota(4))}, with(reshape, -1), dbl({4, 1}, iota(4))},
        {"squeeze(2 x 3)", {mat(2, 3, iota(6))}, with(reshape, -1), dbl({2, 3}, iota(6))},
    });
    // A 1 x 4 cell reshaped to 2 x 2 keeps its elements in storage order.
    push_cell_of(ctx, {1, 4}, 1);
    // The sizes go above the cell, and the count of 3 passed to reshape includes the cell itself.
    ASSERT_EQ(push_real(ctx, 2), 0);
    ASSERT_EQ(push_real(ctx, 2), 0);
    ASSERT_EQ(reshape(ctx, 3), 0);
    EXPECT_EQ(dims_of(ctx, 0), (Dims{2, 2}));
    // List elements are numbered from 1, so element 3 of the 2 x 2 cell is the first of row two.
    // The element is pushed above the cell, and pop_scalar takes it off again.
    ASSERT_EQ(get_list_element(ctx, 0, 3), 0);
    EXPECT_EQ(pop_scalar(ctx), 3);
}

TEST_F(RearrangementTest, PermuteMovesElements) {
    std::vector<double> b;
    // Each value spells its own subscripts, B(2, 1, 3) being 213, so an element in the wrong place
    // shows where it came from.
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j)
            for (int k = 1; k <= 4; ++k)
                b.push_back(100 * i + 10 * j + k);
    // b lists B(i, j, k) with k fastest; storage has j fastest within each page k.
    std::vector<double> stored(24);
    // The same elements move into storage order: a page holds 6 and a row 3. For B(2, 1, 3), b[12
    // + 0 + 2] goes to stored[12 + 3 + 0], so 213 moves from position 14 to 15.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 4; ++k)
                stored[static_cast<size_t>(k * 6 + i * 3 + j)] =
                    b[static_cast<size_t>(i * 12 + j * 4 + k)];
    // C = permute(B, [3 1 2]) is 4 x 2 x 3 with C(k, i, j) = B(i, j, k).
    std::vector<double> permuted(24);
    // In C a page holds 8 elements and a row 2, so B(2, 1, 3) lands at 0 + 4 + 1 = 5. The values
    // are computed from the subscripts and not read from stored, which keeps the two expected
    // arrays independent of each other.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                permuted[static_cast<size_t>(j * 8 + k * 2 + i)] =
                    100 * (i + 1) + 10 * (j + 1) + k + 1;
    // Flag 0 applies the order and flag 1 undoes it, so both directions take the same order
    // vector.
    const auto order = [](int flag) { return [=](EngineContext* c) { return permute(c, flag); }; };
    // [3 1 2] on a 2 x 3 matrix treats it as 2 x 3 x 1, and the result has the same elements as
    // the transpose but the sizes 1 x 2 x 3. An order must name each dimension once: [1 1] repeats
    // one and [1 3] skips 2.
    run({
        {"permute(2 x 3, [2 1])",
         {mat(2, 3, iota(6)), row({2, 1})},
         order(0),
         dbl({3, 2}, {1, 4, 2, 5, 3, 6})},
        {"permute(2 x 3, [3 1 2])",
         {mat(2, 3, iota(6)), row({3, 1, 2})},
         order(0),
         dbl({1, 2, 3}, {1, 4, 2, 5, 3, 6})},
        {"C(k, i, j) = B(i, j, k)",
         {nd({2, 3, 4}, stored), row({3, 1, 2})},
         order(0),
         dbl({4, 2, 3}, permuted)},
        {"ipermute(C, [3 1 2]) = B",
         {nd({4, 2, 3}, permuted), row({3, 1, 2})},
         order(1),
         dbl({2, 3, 4}, stored)},
        {"[1 1]", {mat(2, 2, iota(4)), row({1, 1})}, order(0), fails(err::nonPermutation)},
        {"[1 3]", {mat(2, 2, iota(4)), row({1, 3})}, order(0), fails(err::nonPermutation)},
        {"17 entries", {mat(2, 2, iota(4)), row(iota(17))}, order(0), fails(err::outOfRangeArg)},
        {"0 x 3 with [1 1] is unchanged",
         {[](EngineContext* c) {
              // The empty value comes back with its 3 columns, although the same order [1 1] is
              // refused for the 2 x 2 matrix above.
              ASSERT_EQ(push_empty(c), 0);
              value_descriptor(c, 0)->extra = 3;
          },
          row({1, 1})},
         order(0),
         dbl({0, 3}, {})},
        {"an object", {object(), row({2, 1})}, order(0), fails(err::wrongType46)},
    });
}

TEST_F(RearrangementTest, PermuteRoundTripsEveryOrderAndClass) {
    // Four different sizes make a mix-up of two dimensions visible in the shape as well as in the
    // elements.
    const Dims dims{2, 3, 4, 5};
    // 120 is the product of the sizes. The values stay small enough for int16 and for 16-bit
    // characters, so one list serves all four classes.
    const std::vector<double> distinct = iota(120);
    std::vector<int64_t> codes(distinct.begin(), distinct.end());
    std::vector<uint16_t> chars(codes.begin(), codes.end());
    const std::vector<std::pair<std::string, Builder>> values = {
        {"double", nd(dims, distinct)},
        {"complex",
         [&](EngineContext* c) {
             double *re = nullptr, *im = nullptr;
             ASSERT_EQ(push_nd_double(c, 4, dims.data(), &re, &im), 0);
             for (int k = 0; k < 120; ++k) {
                 // The imaginary part is the negated real part, so a plane that was moved
                 // differently from the other would break the pairing.
                 re[k] = k;
                 im[k] = -k;
             }
         }},
        {"int16", ints(ArrayClass::int16, dims, codes)},
        {"char", typed<uint16_t>(kCharClass, dims, chars, BinaryTag::char_array)},
    };
    // next_permutation returns false once it wraps round to ascending order, so starting from 1 2
    // 3 4 is what makes the loop visit all 24 orders. The do-while form tests the identity as
    // well.
    int p[4] = {1, 2, 3, 4};
    do {
        for (const auto& [what, build] : values) {
            SCOPED_TRACE(what + " " + std::to_string(p[0]) + std::to_string(p[1]) +
                         std::to_string(p[2]) + std::to_string(p[3]));
            // Setting both tops back at the end of a round drops the result, so the 96 rounds do
            // not pile up on the stack.
            const int32_t top = ctx->descriptor_top, used = ctx->data_used;
            build(ctx);
            // The image has to be taken before the order is pushed, while the value is still on
            // top, and before permute replaces it.
            const auto original = value_image(ctx, 0);
            row({double(p[0]), double(p[1]), double(p[2]), double(p[3])})(ctx);
            ASSERT_EQ(permute(ctx, 0), 0);
            // The first call has consumed its order vector, so the inverse needs the same one
            // pushed again.
            row({double(p[0]), double(p[1]), double(p[2]), double(p[3])})(ctx);
            ASSERT_EQ(permute(ctx, 1), 0);
            EXPECT_EQ(value_image(ctx, 0), original);
            ctx->descriptor_top = top;
            ctx->data_used = used;
        }
    } while (std::next_permutation(p, p + 4));
}

TEST_F(RearrangementTest, PermuteOfACellMovesItsElements) {
    push_cell_of(ctx, {2, 3}, 1);
    ASSERT_EQ(push_matrix(ctx, 1, 2, nullptr, nullptr), 0);
    // push_matrix was given no pointers to fill, so the order is written straight into the data of
    // the value on top. This must happen before permute reads it.
    auto* order = reinterpret_cast<double*>(value_data(ctx, 0));
    order[0] = 2;
    order[1] = 1;
    ASSERT_EQ(permute(ctx, 0), 0);
    EXPECT_EQ(class_name(ctx, 0), "cell");
    EXPECT_EQ(dims_of(ctx, 0), (Dims{3, 2}));
    // Element (r, c) of the 3 x 2 result is element (c, r) of the 2 x 3 cell, 1 .. 6 row by row.
    const double expected[] = {1, 4, 2, 5, 3, 6};
    for (int k = 0; k < 6; ++k) {
        ASSERT_EQ(get_list_element(ctx, 0, k + 1), 0);
        EXPECT_EQ(pop_scalar(ctx), expected[k]);
    }
}

// Indices count along a row first, so sub2ind([2 3], 2, 1) is (2 - 1) * 3 + 1 = 4, and a page of 2
// x 3 x 4 holds 6, which puts (1, 1, 2) at 7. A scalar size n stands for n x n when two subscripts
// follow: for 3, (2, 2) is 3 + 2 = 5. A scalar subscript is paired with each element of the other
// one.
TEST_F(RearrangementTest, IndexConversion) {
    run({
        {"sub2ind([2 3], 1, 2)", {row({2, 3}), num(1), num(2)}, with(sub2ind, 3), dbl({1, 1}, {2})},
        {"sub2ind([2 3], 2, 1)", {row({2, 3}), num(2), num(1)}, with(sub2ind, 3), dbl({1, 1}, {4})},
        {"sub2ind([2 3], [1 2], 3)",
         {row({2, 3}), row({1, 2}), num(3)},
         with(sub2ind, 3),
         dbl({1, 2}, {3, 6})},
        {"sub2ind([2 3 4], 1, 1, 2)",
         {row({2, 3, 4}), num(1), num(1), num(2)},
         with(sub2ind, 4),
         dbl({1, 1}, {7})},
        {"sub2ind(3, 2, 2)", {num(3), num(2), num(2)}, with(sub2ind, 3), dbl({1, 1}, {5})},
        {"sub2ind(5, 3)", {num(5), num(3)}, with(sub2ind, 2), dbl({1, 1}, {3})},
        {"sub2ind([2 3])", {row({2, 3})}, with(sub2ind, 1), fails(err::tooFewArgin)},
        {"sub2ind([2 3 4], 1, 2)",
         {row({2, 3, 4}), num(1), num(2)},
         with(sub2ind, 3),
         fails(err::tooFewArgin)},
        {"[1 2] and [1 2 3]",
         {row({2, 3}), row({1, 2}), row({1, 2, 3})},
         with(sub2ind, 3),
         fails(err::incompSize)},
        {"i = ind2sub([2 3], 4)",
         {row({2, 3}), num(4)},
         with(ind2sub, 1),
         fails(err::tooFewArgout)},
        {"i = ind2sub(3, 5)", {num(3), num(5)}, with(ind2sub, 1), dbl({1, 1}, {5})},
        {"17 results", {row({2, 3}), num(4)}, with(ind2sub, 17), fails(err::tooManyArgout)},
    });
    // The size counts as an argument too, so 18 arguments carry 17 subscripts.
    std::vector<Builder> args(18, num(1));
    run({{"18 arguments", args, with(sub2ind, 18), fails(err::tooManyArgin)}});

    struct Split {
        std::vector<double> size;
        double index;
        int results;
        std::vector<double> subs;  // the first result first
    };
    // Index 4 of 2 x 3 has 3 elements before it, one full row, which gives row 2, column 1. A
    // result beyond the given sizes is 1. Index 7 lies one past the 6 elements, and both results
    // start again at 1.
    const Split splits[] = {
        {{2, 3}, 4, 2, {2, 1}},
        {{2, 3}, 6, 3, {2, 3, 1}},
        {{2, 3}, 7, 2, {1, 1}},
        {{3}, 5, 2, {2, 2}},
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(s.index);
        row(s.size)(ctx);
        ASSERT_EQ(push_real(ctx, s.index), 0);
        ASSERT_EQ(ind2sub(ctx, s.results), 0);
        // The first result is on top, so popping yields the subscripts in the order they are
        // listed.
        for (double want : s.subs)
            EXPECT_EQ(pop_scalar(ctx), want);
    }
}

// One count n stands for n x n, and trailing counts of 1 add no dimension. Copies along the
// columns lie within each row, so 2 x 3 by (2, 2) stores 1 2 3 1 2 3 before 4 5 6 4 5 6. A count
// of zero gives an empty value that keeps the class of the argument.
TEST_F(RearrangementTest, Repmat) {
    run({
        {"repmat([1 2], 2)",
         {row({1, 2}), num(2)},
         with(repmat, 2),
         dbl({2, 4}, {1, 2, 1, 2, 1, 2, 1, 2})},
        {"repmat([1 2], 1, 3)",
         {row({1, 2}), num(1), num(3)},
         with(repmat, 3),
         dbl({1, 6}, {1, 2, 1, 2, 1, 2})},
        {"repmat([1; 2], [1 1 2])",
         {mat(2, 1, {1, 2}), row({1, 1, 2})},
         with(repmat, 2),
         dbl({2, 1, 2}, {1, 2, 1, 2})},
        {"repmat(x, [2 3 1 1])",
         {mat(1, 2, {1, 2}), row({2, 3, 1, 1})},
         with(repmat, 2),
         dbl({2, 6}, {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2})},
        {"both planes tile",
         {cmat(1, 2, {1, 2}, {1, 0}), num(2), num(2)},
         with(repmat, 3),
         cdbl({2, 4}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 0, 1, 0, 1, 0, 1, 0})},
        {"2 x 2 x 2 by [1 1 2]",
         {nd({2, 2, 2}, iota(8)), row({1, 1, 2})},
         with(repmat, 2),
         dbl({2, 2, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8})},
        {"2 x 3 by (2, 2)",
         {mat(2, 3, iota(6)), num(2), num(2)},
         with(repmat, 3),
         dbl({4, 6}, {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6, 1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6})},
        {"repmat(5, 0)", {num(5), num(0)}, with(repmat, 2), dbl({0, 0}, {})},
        {"repmat(int8(5), 2, 0)",
         {int_scalar(ArrayClass::int8, 5), num(2), num(0)},
         with(repmat, 3),
         int_is("int8", {0, 0}, {})},
        {"repmat('ab', 2, 1)",
         {str("ab"), num(2), num(1)},
         with(repmat, 3),
         int_is("char", {2, 2}, {'a', 'b', 'a', 'b'})},
        {"zeros(1, 0) counts", {num(1), mat(1, 0, {})}, with(repmat, 2), fails(err::outOfRangeArg)},
        {"17 counts",
         {num(1), row(std::vector<double>(17, 1.0))},
         with(repmat, 2),
         fails(err::outOfRangeArg)},
        {"repmat(x, 2.5, 1)", {num(1), num(2.5), num(1)}, with(repmat, 3), fails(err::nonIntArg)},
        {"repmat(x, {2})", {num(1), cell_of({1, 1}, 2)}, with(repmat, 2), fails(err::wrongType46)},
    });
    // A 1 x 2 cell by [2 1] is a 2 x 2 cell of the elements repeated.
    push_cell_of(ctx, {1, 2}, 1);
    row({2, 1})(ctx);
    ASSERT_EQ(repmat(ctx, 2), 0);
    EXPECT_EQ(dims_of(ctx, 0), (Dims{2, 2}));
    // Element 3 opens the second row, which is the second copy, so it holds 1 again.
    ASSERT_EQ(get_list_element(ctx, 0, 3), 0);
    EXPECT_EQ(pop_scalar(ctx), 1);
}

// Results whose sizes wrap in 32 bits fail before anything is pushed or written.
TEST(RearrangementLimits, OversizedResultsWriteNothing) {
    EngineBlock block{32 * 1024 * 1024};
    EngineContext* ctx = block.create_and_reset();
    ASSERT_NE(ctx, nullptr);
    // A failed assertion in here returns from the lambda and not from the test.
    const auto column = [&](int32_t n) {
        double* re = nullptr;
        ASSERT_EQ(push_matrix(ctx, n, 1, &re, nullptr), 0);
        std::fill(re, re + n, 1.0);
    };
    // The arguments must be pushed before this is called, because the tops recorded here are those
    // the handler has to leave unchanged.
    const auto expect_refused = [&](const char* what, const std::function<int()>& call) {
        SCOPED_TRACE(what);
        const int32_t top = ctx->descriptor_top, used = ctx->data_used;
        // The pattern fills the first eight free units. The first of them is compared afterwards,
        // since a result written above the arguments would begin there.
        std::memset(ctx->data_base + used, 0xAB, 64);
        EXPECT_EQ(call(), err::objTooLarge);
        EXPECT_EQ(ctx->descriptor_top, top);
        EXPECT_EQ(ctx->data_used, used);
        EXPECT_EQ(ctx->data_base[used], 0xABABABABABABABABULL) << "nothing written above";
    };
    column(100000);
    // The result would have 10^10 elements, which wraps to 1410065408 in 32 bits, a positive count
    // that hides the overflow.
    ASSERT_EQ(push_real(ctx, 100000), 0);
    ASSERT_EQ(push_real(ctx, 1), 0);
    expect_refused("repmat(ones(100000, 1), 100000, 1)", [&] { return repmat(ctx, 3); });
    ctx->descriptor_top = 0;
    ctx->data_used = 0;
    column(65536);
    column(65536);
    // 65536 x 65536 is 2^32, which wraps to 0, so a room check on the wrapped count would pass.
    expect_refused("kron(ones(65536, 1), ones(65536, 1))", [&] { return kron(ctx); });
    ctx->descriptor_top = 0;
    ctx->data_used = 0;
    ASSERT_EQ(push_real(ctx, 1), 0);
    // The side of the result is 1 + 2147483647, one more than a signed 32-bit integer can hold.
    ASSERT_EQ(push_real(ctx, 2147483647), 0);
    expect_refused("diag(1, 2147483647)", [&] { return diag(ctx, 2); });
}

TEST_F(RearrangementTest, Grids) {
    // [A, B] = ndgrid(1:2, 5:7), [X, Y] = meshgrid(1:3, 10:11): the first result on top.
    row({1, 2})(ctx);
    row({5, 6, 7})(ctx);
    // The arguments after the context are the number of vectors, the number of results and a flag,
    // 0 for ndgrid and 1 for meshgrid.
    ASSERT_EQ(ndgrid(ctx, 2, 2, 0), 0);
    expect_value(ctx, 0, dbl({2, 3}, {1, 1, 1, 2, 2, 2}));
    expect_value(ctx, 1, dbl({2, 3}, {5, 6, 7, 5, 6, 7}));
    drop_below(ctx, 0, 2);
    row({1, 2, 3})(ctx);
    row({10, 11})(ctx);
    // With the flag set the first vector runs along the columns, so lengths 3 and 2 give 2 x 3,
    // not 3 x 2.
    ASSERT_EQ(ndgrid(ctx, 2, 2, 1), 0);
    expect_value(ctx, 0, dbl({2, 3}, {1, 2, 3, 1, 2, 3}));
    expect_value(ctx, 1, dbl({2, 3}, {10, 10, 10, 11, 11, 11}));
    drop_below(ctx, 0, 2);

    // Taken before the vectors are pushed, so the check below proves that the three arguments were
    // replaced by a single value.
    const int32_t top = ctx->descriptor_top;
    row({1, 2})(ctx);
    row({5, 6, 7})(ctx);
    row({8, 9})(ctx);
    ASSERT_EQ(ndgrid(ctx, 3, 1, 0), 0);
    EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords) << "nothing else on the stack";
    // The first vector varies with the row alone, so both pages hold the same six values.
    expect_value(ctx, 0, dbl({2, 3, 2}, {1, 1, 1, 2, 2, 2, 1, 1, 1, 2, 2, 2}));
    drop_below(ctx, 0, 1);
    // A single vector serves meshgrid for both directions, giving 3 x 3, while ndgrid returns it
    // as a column. More results than vectors are refused.
    run({
        {"meshgrid(1:3)",
         {row({1, 2, 3})},
         [](EngineContext* c) { return ndgrid(c, 1, 1, 1); },
         dbl({3, 3}, {1, 2, 3, 1, 2, 3, 1, 2, 3})},
        {"ndgrid(1:3)",
         {row({1, 2, 3})},
         [](EngineContext* c) { return ndgrid(c, 1, 1, 0); },
         dbl({3, 1}, {1, 2, 3})},
        {"[A, B, C] = ndgrid(1:2, 3:4)",
         {row({1, 2}), row({3, 4})},
         [](EngineContext* c) { return ndgrid(c, 2, 3, 0); },
         fails(err::tooManyArgout)},
    });
    std::vector<Builder> vectors(17, num(1));
    run({{"17 vectors", vectors, [](EngineContext* c) { return ndgrid(c, 17, 1, 0); },
          fails(err::outOfRangeArg)}});
}

}  // namespace
}  // namespace mervato::testing
