// min and max: reductions with their positions, and the element-wise choice.
#include "support/results_fixture.h"

namespace mervato::testing {
namespace {

// Drives the one built-in min, whose flag selects the minimum or the maximum, through tables of
// operands, call and expected results. With one operand, or an empty second one and a dimension,
// it reduces and can also return positions counted from 1; with two operands it chooses element by
// element and refuses a second output. The nargin given here must match the number of operands in
// the row, and nargout the number of results listed. Element lists go row by row, so {4, 2, 1, 3}
// is [4 2; 1 3].
Call mm(int flag, int nargin, int nargout) {
    return [=](EngineContext* c) { return min(c, flag, nargin, nargout); };
}
constexpr int kMin = 0, kMax = 1;
Expect scalar(double x) {
    return dbl({1, 1}, {x});
}

using MinMaxTest = ResultsTest;

// NaN loses to a number, and a slice of nothing but NaN gives NaN at position 1. Ties go to the
// first element: in [2 5 5] position 2 wins. Complex elements compare by magnitude, so 3+4i, -5
// and 5i all tie at 5 and the first is returned. Characters come back as uint16 ('e' is 101) and
// logicals as uint8. A dimension requires an empty second operand, so min(x, 5, 2) fails.
TEST_F(MinMaxTest, Reductions) {
    const double nan = kNaN;
    // From 2^53 on, a double cannot hold every integer: 2^53 + 1 would round to 2^53, tie, and
    // give position 1 instead of 2. The int64 row therefore shows that the comparison is made on
    // integers.
    const int64_t big = int64_t{1} << 53;
    run_results({
        {"max([1 NaN 3])", {row({1, nan, 3})}, mm(kMax, 1, 2), {scalar(3), scalar(3)}},
        {"min([NaN NaN])", {row({nan, nan})}, mm(kMin, 1, 2), {scalar(nan), scalar(1)}},
        {"min([NaN 2 1])", {row({nan, 2, 1})}, mm(kMin, 1, 2), {scalar(1), scalar(3)}},
        {"max([2 5 5])", {row({2, 5, 5})}, mm(kMax, 1, 2), {scalar(5), scalar(2)}},
        {"min([3+4i -5 5i])",
         {cmat(1, 3, {3, -5, 0}, {4, 0, 5})},
         mm(kMin, 1, 2),
         {cdbl({1, 1}, {3}, {4}), scalar(1)}},
        {"[m, i] = min([4 2; 1 3])",
         {mat(2, 2, {4, 2, 1, 3})},
         mm(kMin, 1, 2),
         {dbl({1, 2}, {1, 2}), dbl({1, 2}, {2, 1})}},
        {"min(x, [], 2) of a 3 x 4",
         {mat(3, 4, {4, 3, 2, 1, 5, 6, 7, 8, 0, 9, 9, 0}), mat(0, 0, {}), num(2)},
         mm(kMin, 3, 1),
         {dbl({3, 1}, {1, 5, 0})}},
        {"min(int8([-3 4]))",
         {ints(ArrayClass::int8, {1, 2}, {-3, 4})},
         mm(kMin, 1, 1),
         {int_is("int8", {1, 1}, {-3})}},
        {"max(int64([2^53, 2^53 + 1]))",
         {ints(ArrayClass::int64, {1, 2}, {big, big + 1})},
         mm(kMax, 1, 2),
         {int_is("int64", {1, 1}, {big + 1}), scalar(2)}},
        {"max(uint64) compares unsigned",
         {ints(ArrayClass::uint64, {1, 2}, {1, INT64_MIN})},
         mm(kMax, 1, 1),
         {int_is("uint64", {1, 1}, {INT64_MIN})}},
        {"min('hello')", {str("hello")}, mm(kMin, 1, 2), {int_is("uint16", {1, 1}, {101}),
                                                          scalar(2)}},
        {"max(true(1, 2))", {lgl({1, 1})}, mm(kMax, 1, 1), {int_is("uint8", {1, 1}, {1})}},
        {"min(single([2 NaN 1]))",
         {sgl({1, 3}, {2, std::nanf(""), 1})},
         mm(kMin, 1, 2),
         {sgl_is({1, 1}, {1}), scalar(3)}},
        {"min(x, 5, 2)", {row({1, 2}), num(5), num(2)}, mm(kMin, 3, 1), {fails(err::badSize)}},
        {"min(x, [], 0)",
         {row({1, 2}), mat(0, 0, {}), num(0)},
         mm(kMin, 3, 1),
         {fails(err::badDim)}},
        {"min of a structure", {structure({{"a", 1}})}, mm(kMin, 1, 1),
         {fails(err::wrongType46)}},
    });
}

// Reducing a 0 x 3 gives 0 x 0 and not 1 x 3, with or without a dimension. The values keep their
// class, int16 in the last row, while the empty positions are double.
TEST_F(MinMaxTest, EmptyReductions) {
    run_results({
        {"min(zeros(0, 3))", {empty_matrix(0, 3)}, mm(kMin, 1, 1), {dbl({0, 0}, {})}},
        {"min(zeros(0, 3), [], 1)",
         {empty_matrix(0, 3), mat(0, 0, {}), num(1)},
         mm(kMin, 3, 1),
         {dbl({0, 0}, {})}},
        {"[m, i] = max(zeros(0, 3), [], 1)",
         {empty_matrix(0, 3), mat(0, 0, {}), num(1)},
         mm(kMax, 3, 2),
         {dbl({0, 0}, {}), dbl({0, 0}, {})}},
        {"[m, i] = max of a 0 x 3 int16 along 1",
         {typed<int16_t>(ArrayClass::int16, {0, 3}, {}), mat(0, 0, {}), num(1)},
         mm(kMax, 3, 2),
         {int_is("int16", {0, 0}, {}), dbl({0, 0}, {})}},
    });
}

// A number beats NaN on either side, and a NaN in the imaginary part alone is enough to lose. The
// pair 3 and 3i ties in magnitude and gives 3 in both orders, stored as complex because one
// operand is. With int8 and uint8 the values are converted before they are compared: int8(-1)
// becomes 255, so it is the maximum and uint8(0) the minimum. An integer with a double gives a
// double, and a scalar is paired with each element of the other operand.
TEST_F(MinMaxTest, ElementWise) {
    const double nan = kNaN;
    run_results({
        {"max(NaN, 1)", {num(nan), num(1)}, mm(kMax, 2, 1), {scalar(1)}},
        {"max(1, NaN)", {num(1), num(nan)}, mm(kMax, 2, 1), {scalar(1)}},
        {"min(2, [1 3])", {num(2), row({1, 3})}, mm(kMin, 2, 1), {dbl({1, 2}, {1, 2})}},
        {"max([1 5], [4 2])", {row({1, 5}), row({4, 2})}, mm(kMax, 2, 1), {dbl({1, 2}, {4, 5})}},
        {"max(3, 3i)", {num(3), cplx(0, 3)}, mm(kMax, 2, 1), {cdbl({1, 1}, {3}, {0})}},
        {"max(3i, 3)", {cplx(0, 3), num(3)}, mm(kMax, 2, 1), {cdbl({1, 1}, {3}, {0})}},
        {"min(complex(1, NaN), 5)", {cplx(1, nan), num(5)}, mm(kMin, 2, 1),
         {cdbl({1, 1}, {5}, {0})}},
        {"min(1+1i, 2i) both complex", {cplx(1, 1), cplx(0, 2)}, mm(kMin, 2, 1),
         {cdbl({1, 1}, {1}, {1})}},
        {"max(int8(-1), uint8(0))",
         {int_scalar(ArrayClass::int8, -1), int_scalar(ArrayClass::uint8, 0)},
         mm(kMax, 2, 1),
         {int_is("uint8", {1, 1}, {255})}},
        {"min(int8(-1), uint8(0))",
         {int_scalar(ArrayClass::int8, -1), int_scalar(ArrayClass::uint8, 0)},
         mm(kMin, 2, 1),
         {int_is("uint8", {1, 1}, {0})}},
        {"max(int8(5), 2.5)", {int_scalar(ArrayClass::int8, 5), num(2.5)}, mm(kMax, 2, 1),
         {scalar(5)}},
        {"max(single(NaN), single(2))",
         {sgl({1, 1}, {std::nanf("")}), sgl({1, 1}, {2})},
         mm(kMax, 2, 1),
         {sgl_is({1, 1}, {2})}},
        {"min([1 2], [1 2 3])", {row({1, 2}), row({1, 2, 3})}, mm(kMin, 2, 1),
         {fails(err::incompSize)}},
        {"[m, i] = min(1, 2)", {num(1), num(2)}, mm(kMin, 2, 2), {fails(err::tooManyArgout)}},
        {"min(1, {1})", {num(1), scalar_list({1})}, mm(kMin, 2, 1), {fails(err::wrongType46)}},
    });
}

}  // namespace
}  // namespace mervato::testing
