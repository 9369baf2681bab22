// find, nnz, isempty, transposition, trace, cov, magic, dot and cross.
#include "support/results_fixture.h"

namespace mervato::testing {
namespace {

// The argument and output counts are bound here because find behaves differently for each: one
// output gives linear positions, two give rows and columns, and three add the values.
Call finds(int nargin, int nargout) {
    return [=](EngineContext* c) { return find(c, nargin, nargout); };
}
Call unary(int (*handler)(EngineContext*)) {
    return [=](EngineContext* c) { return handler(c); };
}
// Serves handlers with optional trailing arguments, which learn from the count how many values on
// the stack are theirs.
Call with_nargin(int (*handler)(EngineContext*, int), int nargin) {
    return [=](EngineContext* c) { return handler(c, nargin); };
}
// Wraps a single expected value in the list that a ResultsCase holds, for calls with one result.
ResultsCase one(std::string what, std::vector<Builder> args, Call call, Expect e) {
    return {std::move(what), std::move(args), std::move(call), {std::move(e)}};
}
Expect scalar(double x) {
    return dbl({1, 1}, {x});
}
Expect column(std::vector<double> v) {
    return dbl({static_cast<int32_t>(v.size()), 1}, v);
}
Expect r(std::vector<double> v) {
    return dbl({1, static_cast<int32_t>(v.size())}, v);
}
Expect empty_double() {
    return dbl({0, 0}, {});
}
// Gives 0 to n - 1, so each element's value is its own offset in the listed order and a moved
// element shows where it came from.
std::vector<double> iota(int n) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        v[static_cast<size_t>(k)] = k;
    return v;
}

using FindTest = ResultsTest;
using ProductsTest = ResultsTest;

// Matrices are listed and searched row by row: in [0 -2; 3 0] the -2 at (1, 2) is found before the
// 3 at (2, 1). Positions come back as a row for a row argument and as a column otherwise, but
// finding nothing gives a 0 x 0 result, with the values keeping their class.
TEST_F(FindTest, Positions) {
    const double nan = kNaN;
    // With 'last' the search runs from the end, so positions descend while still being counted
    // from the front: for [0 1 1 0 1] and a limit of 2 the answer is 5, 3. A limit of 0 gives an
    // empty result and -1 sets no limit. NaN is nonzero, as is the space in 'a b', whose character
    // code is 32. Row and column outputs are refused for an array with three dimensions, though
    // linear positions still work.
    run_results({
        {"find([0 3 0 5])", {row({0, 3, 0, 5})}, finds(1, 1), {r({2, 4})}},
        {"find([0 1; 1 0])", {mat(2, 2, {0, 1, 1, 0})}, finds(1, 1), {column({2, 3})}},
        {"[i, j] = find([0 1; 1 0])",
         {mat(2, 2, {0, 1, 1, 0})},
         finds(1, 2),
         {column({1, 2}), column({2, 1})}},
        {"[i, j, v] = find(int16([0 -2; 3 0]))",
         {ints(ArrayClass::int16, {2, 2}, {0, -2, 3, 0})},
         finds(1, 3),
         {column({1, 2}), column({2, 1}), int_is("int16", {2, 1}, {-2, 3})}},
        {"find([1 1 1 1], 2)", {row({1, 1, 1, 1}), num(2)}, finds(2, 1), {r({1, 2})}},
        {"find([1 1 1 1], 2, 'last')",
         {row({1, 1, 1, 1}), num(2), str("last")},
         finds(3, 1),
         {r({4, 3})}},
        {"find([0 1 1 0 1], 2, 'last') counts from the front",
         {row({0, 1, 1, 0, 1}), num(2), str("l")},
         finds(3, 1),
         {r({5, 3})}},
        {"find([1 1], 0)", {row({1, 1}), num(0)}, finds(2, 1), {empty_double()}},
        {"find(zeros(2))", {mat(2, 2, {0, 0, 0, 0})}, finds(1, 1), {empty_double()}},
        {"[i, j, v] = find(int8([0 0]))",
         {ints(ArrayClass::int8, {1, 2}, {0, 0})},
         finds(1, 3),
         {empty_double(), empty_double(), int_is("int8", {0, 0}, {})}},
        {"find(x, -1)", {row({0, 1, 1}), num(-1)}, finds(2, 1), {r({2, 3})}},
        {"find(x, 1, '')", {row({0, 1, 1}), num(1), str("")}, finds(3, 1), {r({2})}},
        {"find(x, 1, 'x')", {row({0, 1}), num(1), str("x")}, finds(3, 1),
         {fails(err::unknownOpt)}},
        {"find([NaN 0])", {row({nan, 0})}, finds(1, 1), {r({1})}},
        {"find(single([0 2]))", {sgl({1, 2}, {0, 2})}, finds(1, 1), {r({2})}},
        {"[i, j, v] = find('a b')",
         {str("a b")},
         finds(1, 3),
         {r({1, 1, 1}), r({1, 2, 3}), chars_is("a b")}},
        {"[i, j, v] = find(logical([0 1]))",
         {lgl({0, 1})},
         finds(1, 3),
         {r({1}), r({2}), lgl_is({1, 1}, {1})}},
        {"[i, j, v] = find([0 1i])",
         {cmat(1, 2, {0, 0}, {0, 1})},
         finds(1, 3),
         {r({1}), r({2}), cdbl({1, 1}, {0}, {1})}},
        {"[i, j] = find(ones(2, 2, 2))",
         {raw_doubles({2, 2, 2}, {1, 1, 1, 1, 1, 1, 1, 1})},
         finds(1, 2),
         {fails(err::badSize)}},
        {"find(ones(2, 2, 2))",
         {raw_doubles({2, 2, 2}, {1, 1, 1, 1, 1, 1, 1, 1})},
         finds(1, 1),
         {column({1, 2, 3, 4, 5, 6, 7, 8})}},
        {"find of an object", {object()}, finds(1, 1), {fails(err::wrongType46)}},
        {"find of a list", {scalar_list({1})}, finds(1, 1), {fails(err::wrongType46)}},
    });
}

// nnz must look at the whole element: 1i is nonzero through its imaginary part alone, and the
// int64 value 2^40 has a zero low 32-bit half, so a test of that half would miss it. NaN counts as
// nonzero.
TEST_F(FindTest, CountingAndEmptiness) {
    auto empty_cell = [](EngineContext* c) { ASSERT_EQ(push_cell_array(c, 0, nullptr), 0); };
    auto sequence = [](EngineContext* c) { push_test_list(c, 4); };
    // A single zero dimension is enough for isempty, as in 0 x 3. A structure with a field is not
    // empty. Objects, function values and value sequences are refused instead of being reported as
    // not empty.
    run_results({
        one("nnz([1 0 NaN])", {row({1, 0, kNaN})}, unary(nnz), scalar(2)),
        one("nnz(single([0 0]))", {sgl({1, 2}, {0, 0})}, unary(nnz), scalar(0)),
        one("nnz(1i)", {cplx(0, 1)}, unary(nnz), scalar(1)),
        one("nnz(int64 high word)", {int_scalar(ArrayClass::int64, int64_t{1} << 40)},
            unary(nnz), scalar(1)),
        one("nnz({1})", {scalar_list({1})}, unary(nnz), fails(err::wrongType46)),
        one("isempty([])", {mat(0, 0, {})}, unary(isempty), lgl_is({1, 1}, {1})),
        one("isempty(zeros(0, 3))", {empty_matrix(0, 3)}, unary(isempty), lgl_is({1, 1}, {1})),
        one("isempty({})", {empty_cell}, unary(isempty), lgl_is({1, 1}, {1})),
        one("isempty('')", {str("")}, unary(isempty), lgl_is({1, 1}, {1})),
        one("isempty of an empty list", {kList}, unary(isempty), lgl_is({1, 1}, {1})),
        one("isempty of an empty int16", {typed<int16_t>(ArrayClass::int16, {0, 2}, {})},
            unary(isempty), lgl_is({1, 1}, {1})),
        one("isempty(0)", {num(0)}, unary(isempty), lgl_is({1, 1}, {0})),
        one("isempty of a structure", {structure({{"a", 1}})}, unary(isempty),
            lgl_is({1, 1}, {0})),
        one("isempty of a cell", {cell_of({1, 2}, 1)}, unary(isempty), lgl_is({1, 1}, {0})),
        one("isempty of an object", {object()}, unary(isempty), fails(err::wrongType46)),
        one("isempty of a function value",
            {[](EngineContext* c) { push_raw(c, kind_bit(ValueKind::binary), 1, 6); }},
            unary(isempty), fails(err::wrongType46)),
        one("isempty of a value sequence", {sequence}, unary(isempty), fails(err::wrongType46)),
    });
}

// Elements are listed by rows, so a 2 x 3 holding 1 to 6 becomes a 3 x 2 listed as 1, 4, 2, 5, 3,
// 6. With three dimensions each page is transposed by itself: offsets 0 to 5 stay in the first
// page and 6 to 11 in the second. The conjugate form also negates the imaginary plane, turning a 0
// there into -0, and on integers it equals the plain transpose.
TEST_F(ProductsTest, Transposition) {
    run_results({
        one("transpose of a 2 x 3", {mat(2, 3, {1, 2, 3, 4, 5, 6})}, unary(transpose),
            dbl({3, 2}, {1, 4, 2, 5, 3, 6})),
        one("transpose of an int16 2 x 3", {ints(ArrayClass::int16, {2, 3}, {1, 2, 3, 4, 5, 6})},
            unary(transpose), int_is("int16", {3, 2}, {1, 4, 2, 5, 3, 6})),
        one("transpose of a char 2 x 3",
            {typed<uint16_t>(kCharClass, {2, 3}, {'a', 'b', 'c', 'd', 'e', 'f'},
                             BinaryTag::char_array)},
            unary(transpose), int_is("char", {3, 2}, {'a', 'd', 'b', 'e', 'c', 'f'})),
        one("transpose of a 2 x 3 x 2", {raw_doubles({2, 3, 2}, iota(12))}, unary(transpose),
            dbl({3, 2, 2}, {0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11})),
        one("[1+2i 3]'", {cmat(1, 2, {1, 3}, {2, 0})}, unary(ctranspose),
            cdbl({2, 1}, {1, 3}, {-2, -0.0})),
        one("[1+2i 3].'", {cmat(1, 2, {1, 3}, {2, 0})}, unary(transpose),
            cdbl({2, 1}, {1, 3}, {2, 0})),
        one("ctranspose of a complex single", {sgl({1, 2}, {1, 2}, {3, 4})}, unary(ctranspose),
            sgl_is({2, 1}, {1, 2}, {-3, -4})),
        one("ctranspose of an int8 matrix", {ints(ArrayClass::int8, {1, 2}, {-1, 2})},
            unary(ctranspose), int_is("int8", {2, 1}, {-1, 2})),
        one("transpose of an object", {object()}, unary(transpose), fails(err::wrongType46)),
        one("ctranspose of an object", {object()}, unary(ctranspose), fails(err::wrongType46)),
    });
    // Cells are checked outside the table, by class and dimensions, to show that transposition
    // also covers values that are not numeric arrays.
    cell_of({2, 3}, 1)(ctx);
    ASSERT_EQ(transpose(ctx), 0);
    EXPECT_EQ(class_name(ctx, 0), "cell");
    EXPECT_EQ(dims_of(ctx, 0), (Dims{3, 2}));
}

// trace sums the diagonal as far as the shorter side reaches, so a 2 x 3 of ones gives 2. A
// complex argument whose imaginary sum is zero gives a real result: 1i and -1i cancel to a plain
// 0.
TEST_F(ProductsTest, TraceAndCovariance) {
    // cov treats rows as observations and columns as variables. A row vector is therefore one
    // observation of three variables and gives a 3 x 3 of zeros, although the divisor n - 1 would
    // be 0. For [1 2; 3 4; 5 9] the deviations are -2, 0, 2 and -3, -1, 4, which gives 8/2 = 4,
    // 14/2 = 7 and 26/2 = 13. A second argument of 1 divides by n instead: 2/3 for 1, 2, 3.
    // Complex deviations are multiplied by conjugates, so 1i and -1i give a real 2.
    run_results({
        one("trace([1 2; 3 4])", {mat(2, 2, {1, 2, 3, 4})}, unary(trace), scalar(5)),
        one("trace(ones(2, 3))", {mat(2, 3, {1, 1, 1, 1, 1, 1})}, unary(trace), scalar(2)),
        one("trace([])", {mat(0, 0, {})}, unary(trace), scalar(0)),
        one("trace([1i 0; 0 -1i])", {cmat(2, 2, {0, 0, 0, 0}, {1, 0, 0, -1})}, unary(trace),
            scalar(0)),
        one("trace([1+1i 2; 3 4])", {cmat(2, 2, {1, 2, 3, 4}, {1, 0, 0, 0})}, unary(trace),
            cdbl({1, 1}, {5}, {1})),
        one("trace(int8(1))", {int_scalar(ArrayClass::int8, 1)}, unary(trace),
            fails(err::wrongType46)),
        one("cov([1 2 3])", {row({1, 2, 3})}, with_nargin(cov, 1),
            dbl({3, 3}, {0, 0, 0, 0, 0, 0, 0, 0, 0})),
        one("cov([1; 2; 3])", {mat(3, 1, {1, 2, 3})}, with_nargin(cov, 1), scalar(1)),
        one("cov([1; 2; 3], 1)", {mat(3, 1, {1, 2, 3}), num(1)}, with_nargin(cov, 2),
            scalar(0.6666666666666666)),
        one("cov([1 2; 3 4; 5 9])", {mat(3, 2, {1, 2, 3, 4, 5, 9})}, with_nargin(cov, 1),
            dbl({2, 2}, {4, 7, 7, 13})),
        one("cov([1i; -1i])", {cmat(2, 1, {0, 0}, {1, -1})}, with_nargin(cov, 1), scalar(2)),
        one("cov(int8([1; 2]))", {ints(ArrayClass::int8, {2, 1}, {1, 2})}, with_nargin(cov, 1),
            fails(err::wrongType46)),
        one("cov(x, 'a')", {mat(2, 1, {1, 2}), str("a")}, with_nargin(cov, 2),
            fails(err::wrongType46)),
    });
}

TEST_F(ProductsTest, MagicSquares) {
    const Expect three = dbl({3, 3}, {8, 1, 6, 3, 5, 7, 4, 9, 2});
    // The order is truncated, so 3.9 builds the same square as 3 and 0.5 gives an empty matrix, as
    // NaN does. An imaginary part is ignored. The fractional order 16383.5 is refused as too large
    // just like 16384.
    run_results({
        one("magic(3)", {num(3)}, unary(magic), three),
        one("magic(3.9)", {num(3.9)}, unary(magic), three),
        one("magic(1 + 2i)", {cplx(1, 2)}, unary(magic), scalar(1)),
        one("magic(0)", {num(0)}, unary(magic), empty_double()),
        one("magic(0.5)", {num(0.5)}, unary(magic), empty_double()),
        one("magic(NaN)", {num(kNaN)}, unary(magic), empty_double()),
        one("magic(16384)", {num(16384)}, unary(magic), fails(err::objTooLarge)),
        one("magic(16383.5)", {num(16383.5)}, unary(magic), fails(err::objTooLarge)),
        one("magic('a')", {str("a")}, unary(magic), fails(err::wrongType46)),
        one("magic([3 4])", {row({3, 4})}, unary(magic), fails(err::wrongType46)),
    });
    // Tests the exact space limit: with spare 0 the nine elements just fit, and with -1 they are
    // one unit short.
    for (const int32_t spare : {0, -1}) {
        SCOPED_TRACE(spare);
        // Reserves one unit for the argument and nine for the square. With spare 0, nine units
        // remain free once the 3 is pushed. With -1, eight remain, and the call fails even though
        // the argument's own unit would make nine, so the result needs its full room while the
        // argument is still in place.
        const int32_t filler = free_data_units(ctx) - 1 - 9 - spare;
        ASSERT_EQ(push_matrix(ctx, filler, 1, nullptr, nullptr), 0);
        ASSERT_EQ(push_real(ctx, 3), 0);
        EXPECT_EQ(magic(ctx), spare == 0 ? 0 : err::dataOverflow);
        // Clears the filler so that the next round measures free space from an empty engine again.
        reset_engine(ctx);
    }
}

// dot lets a row meet a column of the same length, giving 4 + 10 + 18 = 32. Two 3 x 4 matrices are
// summed down the columns, so the first entry is 1 + 5 + 9 = 15. For 2 x 3 x 2 arrays the sum runs
// across the pages, 0 + 6 up to 5 + 11, and leaves a 2 x 3.
TEST_F(ProductsTest, DotAndCross) {
    const std::vector<double> ones12(12, 1.0), ones6(6, 1.0);
    // cross needs length 3 along its dimension. It works down the columns of a 3 x 3: (1, 0, 0)
    // with (1, 1, 1) gives (0, -1, 1), the first column of the expected result. A row crossed with
    // a column gives a row here, like the first argument. An explicit dimension is binding:
    // dimension 1 of a 2 x 3 is refused although dimension 2 has length 3. Both functions refuse
    // complex arguments.
    run_results({
        one("dot([1 2 3], [4; 5; 6])", {row({1, 2, 3}), mat(3, 1, {4, 5, 6})},
            with_nargin(dot, 2), scalar(32)),
        one("dot of two 3 x 4", {mat(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
                                 mat(3, 4, ones12)},
            with_nargin(dot, 2), r({15, 18, 21, 24})),
        one("dot of two 2 x 3 x 2", {raw_doubles({2, 3, 2}, iota(12)),
                                     raw_doubles({2, 3, 2}, ones12)},
            with_nargin(dot, 2), dbl({2, 3}, {6, 8, 10, 12, 14, 16})),
        one("dot(A, B, 2)", {mat(2, 2, {1, 2, 3, 4}), mat(2, 2, {1, 1, 1, 1}), num(2)},
            with_nargin(dot, 3), column({3, 7})),
        one("dot([1 2], [1 2 3])", {row({1, 2}), row({1, 2, 3})}, with_nargin(dot, 2),
            fails(err::incompSize)),
        one("dot(a, b, 0)", {row({1}), row({1}), num(0)}, with_nargin(dot, 3),
            fails(err::badDim)),
        one("dot(1i, 1)", {cplx(0, 1), num(1)}, with_nargin(dot, 2), fails(err::wrongType46)),
        one("dot(int8(1), 1)", {int_scalar(ArrayClass::int8, 1), num(1)}, with_nargin(dot, 2),
            fails(err::wrongType46)),
        one("cross([1 0 0], [0 1 0])", {row({1, 0, 0}), row({0, 1, 0})}, with_nargin(cross, 2),
            r({0, 0, 1})),
        one("cross([1 0 0], [0; 1; 0])", {row({1, 0, 0}), mat(3, 1, {0, 1, 0})},
            with_nargin(cross, 2), r({0, 0, 1})),
        one("cross(eye(3), ones(3))",
            {mat(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), mat(3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1})},
            with_nargin(cross, 2), dbl({3, 3}, {0, 1, -1, -1, 0, 1, 1, -1, 0})),
        one("cross of rows with dim 2", {mat(2, 3, {1, 0, 0, 0, 1, 0}),
                                         mat(2, 3, {0, 1, 0, 0, 0, 1}), num(2)},
            with_nargin(cross, 3), dbl({2, 3}, {0, 0, 1, 1, 0, 0})),
        one("cross(ones(2, 2), ones(2, 2))", {mat(2, 2, {1, 1, 1, 1}), mat(2, 2, {1, 1, 1, 1})},
            with_nargin(cross, 2), fails(err::badSize)),
        one("cross(a, b, 1) with two rows", {mat(2, 3, ones6), mat(2, 3, ones6), num(1)},
            with_nargin(cross, 3), fails(err::badSize)),
        one("cross of different shapes", {mat(3, 2, ones6), mat(2, 3, ones6)},
            with_nargin(cross, 2), fails(err::incompSize)),
        one("cross of a complex argument", {cmat(1, 3, {1, 0, 0}, {1, 0, 0}), row({0, 1, 0})},
            with_nargin(cross, 2), fails(err::wrongType46)),
    });
}

}  // namespace
}  // namespace mervato::testing
