// Interpolation, the grid search, the integer mapping and the integer limits called as
// handlers.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics_fixture.h"

namespace mervato::testing {
namespace {

// Runs tables of cases against the built-in handlers for one- and many-dimensional interpolation,
// for mapping reals to integers and for the integer limits, and checks the grid search by calling
// it directly. A table row names the case, lists builders that push its arguments, binds a handler
// to an argument count through one of the small helpers, and states the expected value or error.
// That count has to equal the number of builders in the row, since it tells the handler how many
// stack values are its own. Two tests do without a table: they push onto ctx by hand and call the
// handler themselves.
Call interp1_call(int nargin) {
    return handler_call(interp1_builtin, nargin);
}
Call interpn_call(int nargin) {
    return handler_call(interpn_builtin, nargin);
}
Call map2int_call(int nargin) {
    return handler_call(map2int_builtin, nargin);
}
// The character is the handler's only way to tell its two names apart: the rows below pass 'a' for
// the largest value of a class and 'i' for the smallest.
Call intmax_call(int nargin, char which) {
    return handler_call(intmax_builtin, nargin, which);
}

// A builder pushes its value when it is called with a context, so these constants can serve many
// rows without sharing any stack state. The samples follow y = 10x, which makes a linear result
// inside the grid ten times the query: 2.5 gives 25.
const Builder kX = row({1, 2, 3});
const Builder kY = row({10, 20, 30});
// Values are listed row by row, so V = 3(x1 - 1) + x2. At (1.5, 2.5) that is 1.5 + 2.5 = 4, the
// result expected of the linear case.
const Builder kV = mat(2, 3, {1, 2, 3, 4, 5, 6});  // rows along x1, columns along x2

// The result is the zero-based index k of the interval from x[k] to x[k + 1] that holds q, or -1
// if there is none. A grid of n points has n - 1 intervals, so the last point belongs to interval
// n - 2: in 1, 2, 4, 8 the query 8 gives 2, not 3.
TEST(GridSearch, IntervalsOfIncreasingDecreasingAndImplicitGrids) {
    const double up[] = {1, 2, 4, 8};
    // On a falling grid the interval still counts from the front: 3 lies between 4 and 2, hence
    // index 1.
    const double down[] = {8, 4, 2, 1};
    // Of two equal neighbours the later one starts the interval: 2 gives index 2 (from 2 to 3).
    // Index 1 would have zero width, and a linear formula divides by the width.
    const double flat[] = {1, 2, 2, 3};
    const struct {
        const char* what;
        // A null pointer stands for the grid 1, 2, ..., len, so 2.5 lies in interval 1 without any
        // array to read.
        const double* x;
        // May be shorter than the array behind x. The one-point case passes 1 with a four-element
        // array: a single point makes no interval, so the answer is -1 even though q equals that
        // point.
        int32_t len;
        double q;
        int32_t want;
    } cases[] = {
        {"first point", up, 4, 1, 0},
        {"inside", up, 4, 3, 1},
        {"on an inner point", up, 4, 4, 2},
        {"last point: last interval", up, 4, 8, 2},
        {"below", up, 4, 0.5, -1},
        {"above", up, 4, 9, -1},
        {"NaN", up, 4, NAN, -1},
        {"one point", up, 1, 1, -1},
        {"decreasing inside", down, 4, 3, 1},
        {"decreasing first", down, 4, 8, 0},
        {"decreasing last", down, 4, 1, 2},
        {"decreasing outside", down, 4, 0, -1},
        {"equal neighbours", flat, 4, 2, 2},
        {"implicit 1..4", nullptr, 4, 2.5, 1},
        {"implicit last", nullptr, 4, 4, 2},
        {"implicit outside", nullptr, 4, 0.5, -1},
    };
    // All cases share this one assertion, so the text is what identifies the failing one.
    for (const auto& c : cases)
        EXPECT_EQ(find_grid_interval(c.x, c.len, c.q), c.want) << c.what;
}

using Interpolation = OperatorTest;

// The handler counts the numeric arguments in front of the method text. Two of them are samples
// and queries over the implicit grid 1, 2, 3, so 1.5 gives 15; three include the abscissae; one is
// too few and four are too many. Only a scalar may follow the method, as the value for queries
// outside the grid, which otherwise become NaN.
TEST_F(Interpolation, Interp1LinearAndOptions) {
    // A complex value for outside queries makes the whole result complex: queries 0 and 2.5 give
    // 0+1i and 25+0i. Complex samples are interpolated part by part: 1+3i and 2+2i meet at 1.5 in
    // 1.5+2.5i.
    run({
        {"interp1 at 2.5", {kX, kY, num(2.5)}, interp1_call(3), is(25)},
        {"outside: NaN", {kX, kY, row({0, 4})}, interp1_call(3), dbl({1, 2}, {NAN, NAN})},
        {"extrapolation value 0",
         {kX, kY, row({0, 4}), str("linear"), num(0)},
         interp1_call(5),
         dbl({1, 2}, {0, 0})},
        {"extrapolation value 1i: complex",
         {kX, kY, row({0, 2.5}), str("linear"), cplx(0, 1)},
         interp1_call(5),
         cdbl({1, 2}, {0, 25}, {1, 0})},
        {"the last grid value", {kX, kY, num(3)}, interp1_call(3), is(30)},
        {"without abscissae", {kY, num(1.5), str("linear")}, interp1_call(3), is(15)},
        {"the empty method is linear", {kX, kY, num(2.5), str("")}, interp1_call(4), is(25)},
        {"'1' is linear", {kX, kY, num(2.5), str("1")}, interp1_call(4), is(25)},
        {"query shape kept",
         {kX, kY, mat(2, 1, {1.5, 2})},
         interp1_call(3),
         dbl({2, 1}, {15, 20})},
        {"integer samples converted",
         {kX, ints(ArrayClass::uint8, {1, 3}, {10, 20, 30}), num(1.5)},
         interp1_call(3),
         is(15)},
        {"complex samples",
         {kX, cmat(1, 3, {1, 2, 3}, {3, 2, 1}), num(1.5)},
         interp1_call(3),
         cdbl({1, 1}, {1.5}, {2.5})},
        {"unknown method", {kX, kY, num(2), str("x")}, interp1_call(4), fails(err::unknownOpt)},
        {"four numeric arguments",
         {row({1, 2}), row({1, 2}), num(1.5), num(2)},
         interp1_call(4),
         fails(err::tooManyArgin)},
        {"one numeric argument",
         {kY, str("linear"), num(0)},
         interp1_call(3),
         fails(err::tooFewArgin)},
        {"extrapolation value not scalar",
         {kX, kY, num(2), str("l"), row({1, 2})},
         interp1_call(5),
         fails(err::nonScalarArg)},
    });
}

// Fixes which neighbour each stepwise method picks, above all on ties and on grid points, where a
// changed comparison would show first.
TEST_F(Interpolation, Interp1Methods) {
    // The query is part of the case name because the same method is tried at several points.
    auto method = [](const char* m, double q, double want) {
        return OpCase{std::string(m) + " at " + std::to_string(q),
                      {kX, kY, num(q), str(m)},
                      interp1_call(4),
                      is(want)};
    };
    // A tie in "nearest" goes to the lower neighbour, so 1.5 gives 10 and 1.6 gives 20. At 2 both
    // "<" and ">" return the sample itself. The last point differs: 3 falls into the interval from
    // 2 to 3, and "<" takes its left end, giving 20 rather than 30.
    run({
        method("nearest", 1.5, 10),
        method("nearest", 1.6, 20),
        method("0", 2.4, 20),
        method("<", 2, 20),
        method("<", 2.5, 20),
        method(">", 2, 20),
        method(">", 2.5, 30),
        method(">", 3, 30),
        method("nearest", 3, 30),
        method("<", 3, 20),
    });
}

// The two extremum cases separate "cubic" from "p" on the samples 0, 1, 0.5. Halfway through a
// unit step a Hermite cubic is the mean of the ends plus (left slope - right slope) / 8. Slopes of
// 1.375 and 0.25 give 0.5 + 1.125/8 = 0.640625. With "p" the slope at the peak is 0 and the left
// one 1.5, giving 0.5 + 1.5/8 = 0.6875.
TEST_F(Interpolation, Interp1CubicMethods) {
    // Squares at 2.5 come out exact: central slopes 4 and 6 give (4 + 9)/2 - 2/8 = 6.25. The
    // uneven samples lie on 2x + 1, so any weighting of the steps that is off would leave the
    // line; the tolerance covers rounding only.
    run({
        {"cubic of squares",
         {row({1, 2, 3, 4}), row({1, 4, 9, 16}), num(2.5), str("cubic")},
         interp1_call(4),
         is(6.25)},
        {"a line is reproduced",
         {row({1, 2, 3, 4}), row({2, 4, 6, 8}), num(3.7), str("c")},
         interp1_call(4),
         is(7.4, 1e-15)},
        {"a line with uneven steps",
         {row({0, 1, 3, 7}), row({1, 3, 7, 15}), row({0.5, 2, 6}), str("p")},
         interp1_call(4),
         within(dbl({1, 3}, {2, 5, 13}), 1e-14)},
        {"two samples: linear",
         {row({1, 2}), row({1, 3}), num(1.25), str("cubic")},
         interp1_call(4),
         is(1.5)},
        {"cubic over an extremum",
         {kX, row({0, 1, 0.5}), num(1.5), str("cubic")},
         interp1_call(4),
         is(0.640625)},
        {"shape-preserving: zero slope at the extremum",
         {kX, row({0, 1, 0.5}), num(1.5), str("p")},
         interp1_call(4),
         is(0.6875)},
        {"'3' is cubic at a node",
         {kX, row({0, 1, 0.5}), num(2), str("3")},
         interp1_call(4),
         is(1)},
        {"cubic of complex samples",
         {row({1, 2, 3, 4}), cmat(1, 4, {1, 4, 9, 16}, {2, 4, 6, 8}), num(2.5), str("c")},
         interp1_call(4),
         cdbl({1, 1}, {6.25}, {5})},
    });
}

TEST_F(Interpolation, Interp1SeveralSeries) {
    // Each column is one series: 1, 3, 5 and 2, 4, 6. At 1.5 they give 2 and 3.
    const Builder y = mat(3, 2, {1, 2, 3, 4, 5, 6});
    // A vector of queries, row or column, applies to every series and yields one result row per
    // query. A matrix must have one column per series: with columns 1, 2 and 3, 1.5 the first
    // series gives 1, 3 and the second 6, 3. Two rows of three queries fit neither form for two
    // series and are refused.
    run({
        {"one query for both series", {kX, y, num(1.5)}, interp1_call(3), dbl({1, 2}, {2, 3})},
        {"a column of queries",
         {kX, y, mat(2, 1, {1.5, 2.5})},
         interp1_call(3),
         dbl({2, 2}, {2, 3, 4, 5})},
        {"a row of queries",
         {kX, y, row({1.5, 2.5})},
         interp1_call(3),
         dbl({2, 2}, {2, 3, 4, 5})},
        {"each series its own queries",
         {kX, y, mat(2, 2, {1, 3, 2, 1.5})},
         interp1_call(3),
         dbl({2, 2}, {1, 6, 3, 3})},
        {"without abscissae", {y, num(2.5), str("<")}, interp1_call(3), dbl({1, 2}, {3, 4})},
        {"pages",
         {kX, raw_doubles({3, 2, 2}, {1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60}), num(1.5)},
         interp1_call(3),
         dbl({1, 2, 2}, {2, 3, 20, 30})},
        {"cubic per series",
         {row({1, 2, 3, 4}), mat(4, 2, {1, 2, 4, 4, 9, 6, 16, 8}), num(2.5), str("c")},
         interp1_call(4),
         dbl({1, 2}, {6.25, 5})},
        {"abscissae of the wrong length",
         {row({1, 2}), y, num(1.5)},
         interp1_call(3),
         fails_converted(err::badDim)},
        {"queries of the wrong shape",
         {kX, y, mat(2, 3, {1, 1, 1, 2, 2, 2})},
         interp1_call(3),
         fails_converted(err::badDim)},
        {"a matrix of queries for one series",
         {kX, kY, mat(2, 2, {1, 1, 2, 2})},
         interp1_call(3),
         fails_converted(err::badDim)},
    });
}

// For d dimensions the numeric arguments are d grids, V and d query arrays, 2d + 1 in all, so an
// even count such as four is an error. Query arrays are read in parallel, not combined: {1, 2}
// with {1, 3} asks for the points (1, 1) and (2, 3), giving 1 and 6.
TEST_F(Interpolation, Interpn) {
    // On the grid 3, 2, 1 "next" means next in grid order, not the larger coordinate: 2.5 lies
    // between 3 and 2, so the sample at 2 is taken. In three dimensions the last one steps through
    // pages of four values: (2, 1, 2) is 4 + 2 = 6.
    run({
        {"2-D linear", {row({1, 2}), kX, kV, num(1.5), num(2.5)}, interpn_call(5), is(4)},
        {"2-D at a corner", {row({1, 2}), kX, kV, num(2), num(3)}, interpn_call(5), is(6)},
        {"2-D outside", {row({1, 2}), kX, kV, num(0), num(2)}, interpn_call(5), is(NAN)},
        {"2-D outside with a value",
         {row({1, 2}), kX, kV, num(0), num(2), str("l"), num(-1)},
         interpn_call(7),
         is(-1)},
        {"2-D nearest", {row({1, 2}), kX, kV, num(1.4), num(2.6), str("n")}, interpn_call(6),
         is(3)},
        {"2-D previous", {row({1, 2}), kX, kV, num(1.9), num(2.9), str("<")}, interpn_call(6),
         is(2)},
        {"2-D next", {row({1, 2}), kX, kV, num(1.1), num(2), str(">")}, interpn_call(6),
         is(5)},
        {"decreasing grid", {row({3, 2, 1}), row({1, 2, 3}), num(2.5)}, interpn_call(3), is(1.5)},
        {"decreasing grid, next",
         {row({3, 2, 1}), row({1, 2, 3}), num(2.5), str(">")},
         interpn_call(4),
         is(2)},
        {"query arrays give the shape",
         {row({1, 2}), kX, kV, mat(2, 1, {1, 2}), mat(2, 1, {1, 3})},
         interpn_call(5),
         dbl({2, 1}, {1, 6})},
        {"complex values",
         {row({1, 2}), cmat(1, 2, {0, 2}, {4, 0}), num(1.5)},
         interpn_call(3),
         cdbl({1, 1}, {1}, {2})},
        {"3-D: the third dimension pages",
         {row({1, 2}), row({1, 2}), row({1, 2}),
          raw_doubles({2, 2, 2}, {0, 1, 2, 3, 4, 5, 6, 7}), num(2), num(1), num(2)},
         interpn_call(7),
         is(6)},
        {"3-D linear in the middle",
         {row({1, 2}), row({1, 2}), row({1, 2}),
          raw_doubles({2, 2, 2}, {0, 1, 2, 3, 4, 5, 6, 7}), num(1.5), num(1.5), num(1.5)},
         interpn_call(7),
         is(3.5)},
        {"cubic refused",
         {row({1, 2}), row({1, 2}), num(1.5), str("cubic")},
         interpn_call(4),
         fails(err::unknownOpt)},
        {"query arrays of different sizes",
         {row({1, 2}), kX, kV, row({1, 2}), num(2)},
         interpn_call(5),
         fails_converted(err::badSize)},
        {"V of the wrong size",
         {row({1, 2}), row({1, 2}), kV, num(1), num(1)},
         interpn_call(5),
         fails_converted(err::badSize)},
        {"V of too many dimensions",
         {row({1, 2}), row({1, 2}), raw_doubles({2, 2, 2}, {0, 1, 2, 3, 4, 5, 6, 7}), num(1),
          num(1)},
         interpn_call(5),
         fails_converted(err::badDim)},
        {"two arguments", {num(1), num(2)}, interpn_call(2), fails(err::tooFewArgin)},
        {"an even count",
         {row({1, 2}), kX, kV, num(1.5)},
         interpn_call(4),
         fails(err::tooFewArgin)},
    });
}

TEST_F(Interpolation, InterpnOfSeventeenDimensions) {
    for (int k = 0; k < 34; ++k)
        num(1)(ctx);
    // 34 is an even count, which four arguments answer with tooFewArgin. Here badDim is expected,
    // so the limit on dimensions has to be applied before the count is judged.
    EXPECT_EQ(interpn_builtin(ctx, 34, 1, nullptr), err::badDim);
}

TEST_F(Interpolation, UnsortedGridsRaiseTheirIdentifier) {
    // The handlers differ in what they accept: interp1 refuses even a falling grid, while interpn
    // takes one and refuses only a grid that turns.
    for (int interp1 : {0, 1}) {
        // Both stack marks are restored at the end of the pass, so the second handler starts from
        // the same stack as the first.
        const int32_t top = ctx->descriptor_top, used = ctx->data_used;
        // Gives interp1 the grid 3, 2, 1 and interpn the grid 3, 2, 4.
        row({3, 2, interp1 ? 1.0 : 4.0})(ctx);
        row({1, 2, 3})(ctx);
        num(2)(ctx);
        const int e = interp1 ? interp1_builtin(ctx, 3, 1, nullptr)
                              : interpn_builtin(ctx, 3, 1, nullptr);
        EXPECT_LT(e, 0) << "an identifier no table lists";
        // An ASSERT, because the next check uses this value to find the message text.
        ASSERT_GE(ctx->pending_message_block, 0);
        EXPECT_STREQ(message_block_text(ctx, ctx->pending_message_block),
                     "Coordinates are not monotonic");
        // The negative code is only a handle. Pushing it turns it back into text at the top of the
        // stack, which index 0 then reads.
        ASSERT_EQ(push_error_identifier(ctx, e), 0);
        char id[32];
        ASSERT_EQ(get_string_into(ctx, 0, id, sizeof id, nullptr), 0);
        EXPECT_STREQ(id, "VRK:unsorted");
        ctx->descriptor_top = top;
        ctx->data_used = used;
    }
}

// The position in [lo, hi] is scaled to the full range of the class and rounded down, not to
// nearest: 0.5 in uint8 is 127.5, hence 127, and in int8 it is -128 + 127.5 = -0.5, hence -1.
// Values beyond the interval stop at the ends of the class, and NaN counts as lo.
TEST_F(Interpolation, Map2int) {
    // For 64 bits the scale in double is 2^64, since 2^64 - 1 has no exact double. Thus 0.5 in
    // int64 is exactly 0, and 1 - 2^-53 in uint64 is 2^64 - 2048. Large uint64 results are written
    // here as the signed number with the same bits, -2048 and, for the maximum, -1. lo and hi come
    // as a pair, must be finite, and lo must be below hi.
    run({
        {"default uint8", {num(0.5)}, map2int_call(1), int_is("uint8", {1, 1}, {127})},
        {"above hi", {num(2), num(0), num(1)}, map2int_call(3), int_is("uint8", {1, 1}, {255})},
        {"NaN becomes lo", {num(NAN)}, map2int_call(1), int_is("uint8", {1, 1}, {0})},
        {"int8", {num(0.5), num(0), num(1), str("int8")}, map2int_call(4),
         int_is("int8", {1, 1}, {-1})},
        {"int16", {num(1), num(0), num(1), str("int16")}, map2int_call(4),
         int_is("int16", {1, 1}, {32767})},
        {"uint16", {num(0.25), num(0), num(1), str("uint16")}, map2int_call(4),
         int_is("uint16", {1, 1}, {16383})},
        {"int32", {num(0), num(0), num(1), str("int32")}, map2int_call(4),
         int_is("int32", {1, 1}, {-2147483648})},
        {"uint32", {num(1), num(0), num(1), str("uint32")}, map2int_call(4),
         int_is("uint32", {1, 1}, {4294967295})},
        {"int64 lo", {num(0), num(0), num(1), str("int64")}, map2int_call(4),
         int_is("int64", {1, 1}, {INT64_MIN})},
        {"int64 hi", {num(5), num(0), num(1), str("int64")}, map2int_call(4),
         int_is("int64", {1, 1}, {INT64_MAX})},
        {"int64 middle", {num(0.5), num(0), num(1), str("int64")}, map2int_call(4),
         int_is("int64", {1, 1}, {0})},
        {"uint64 hi", {num(1), num(0), num(1), str("uint64")}, map2int_call(4),
         int_is("uint64", {1, 1}, {-1})},
        {"uint64 just below hi", {num(0.9999999999999999), num(0), num(1), str("uint64")},
         map2int_call(4), int_is("uint64", {1, 1}, {-2048})},
        {"another interval", {row({-1, 0, 1}), num(-1), num(1)}, map2int_call(3),
         int_is("uint8", {1, 3}, {0, 127, 255})},
        {"the size of x", {mat(2, 2, {0, 0.25, 0.5, 1})}, map2int_call(1),
         int_is("uint8", {2, 2}, {0, 63, 127, 255})},
        {"two arguments", {num(1), num(2)}, map2int_call(2), fails(err::tooFewArgin)},
        {"unknown class", {num(0.5), num(0), num(1), str("int7")}, map2int_call(4),
         fails(err::unknownOpt)},
        {"a long class name", {num(0.5), num(0), num(1), str("uint8uint8")}, map2int_call(4),
         fails(err::unknownOpt)},
        {"lo equal to hi", {num(0.5), num(1), num(1)}, map2int_call(3), fails(err::badArg)},
        {"lo above hi", {num(0.5), num(1), num(0)}, map2int_call(3), fails(err::badArg)},
        {"infinite hi", {num(0.5), num(0), num(INFINITY)}, map2int_call(3), fails(err::badArg)},
        {"NaN lo", {num(0.5), num(NAN), num(1)}, map2int_call(3), fails(err::badArg)},
        {"complex x", {cplx(0.5, 1)}, map2int_call(1), fails(err::wrongType46)},
        {"integer x", {int_scalar(ArrayClass::uint8, 1)}, map2int_call(1),
         fails(err::wrongType46)},
    });
}

TEST_F(Interpolation, IntegerLimits) {
    // No name and the empty name both mean int32. Otherwise the whole text must match a class name
    // exactly, so a missing size, a capital, a trailing space or "integer64" is refused. The
    // uint64 maximum is written as -1, the signed number with all 64 bits set.
    run({
        {"intmax", {}, intmax_call(0, 'a'), int_is("int32", {1, 1}, {2147483647})},
        {"intmin", {}, intmax_call(0, 'i'), int_is("int32", {1, 1}, {-2147483648})},
        {"intmin('int8')", {str("int8")}, intmax_call(1, 'i'), int_is("int8", {1, 1}, {-128})},
        {"intmax('uint16')", {str("uint16")}, intmax_call(1, 'a'),
         int_is("uint16", {1, 1}, {65535})},
        {"intmin('uint64')", {str("uint64")}, intmax_call(1, 'i'), int_is("uint64", {1, 1}, {0})},
        {"intmax('uint64')", {str("uint64")}, intmax_call(1, 'a'), int_is("uint64", {1, 1}, {-1})},
        {"intmax('int64')", {str("int64")}, intmax_call(1, 'a'),
         int_is("int64", {1, 1}, {INT64_MAX})},
        {"intmin('int64')", {str("int64")}, intmax_call(1, 'i'),
         int_is("int64", {1, 1}, {INT64_MIN})},
        {"intmax('')", {str("")}, intmax_call(1, 'a'), int_is("int32", {1, 1}, {2147483647})},
        {"intmax('int')", {str("int")}, intmax_call(1, 'a'), fails(err::unknownOpt)},
        {"intmax('Int8')", {str("Int8")}, intmax_call(1, 'a'), fails(err::unknownOpt)},
        {"intmax('int12')", {str("int12")}, intmax_call(1, 'a'), fails(err::unknownOpt)},
        {"intmax('uint')", {str("uint")}, intmax_call(1, 'a'), fails(err::unknownOpt)},
        {"intmax('int8 ')", {str("int8 ")}, intmax_call(1, 'a'), fails(err::unknownOpt)},
        {"intmax('integer64')", {str("integer64")}, intmax_call(1, 'a'), fails(err::unknownOpt)},
        {"intmax(5)", {num(5)}, intmax_call(1, 'a'), fails(err::wrongType46)},
    });
}

}  // namespace
}  // namespace mervato::testing
