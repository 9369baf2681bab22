// union, intersect, setdiff, setxor and ismember of numbers, strings and lists: the values, the
// position rows, the shapes, complex and NaN elements, and the errors of their steps.
#include "support/results_fixture.h"

namespace mervato::testing {
namespace {

// The results are the values, then their positions in the first operand, then those in the second;
// nargout says how many are wanted. Positions count from 1.
Call union_of(int nargout) {
    return [=](EngineContext* c) { return union_(c, nargout); };
}
Call intersect_of(int nargout) {
    return [=](EngineContext* c) { return intersect(c, nargout); };
}
// At most two results exist here, as no value can come from the second operand; asking for three
// is an error.
Call setdiff_of(int nargout) {
    return [=](EngineContext* c) { return setdiff(c, nargout); };
}
Call setxor_of(int nargout) {
    return [=](EngineContext* c) { return setxor(c, nargout); };
}
// Takes no result count, so the function itself serves as the call and is named in the cases
// without parentheses.
int ismember_of(EngineContext* c) {
    return ismember(c);
}

using SetOperationsTest = ResultsTest;

// Values come out ascending in a column, positions in rows. Each value is credited to one operand,
// the first if both have it, at its first occurrence. For [2 1 2] and [3 2], 1 is at 2 and 2 at 1
// in the first operand, and 3 at 1 in the second, so the two position rows together are as long as
// the values.
TEST_F(SetOperationsTest, Union) {
    run_results({
        {"a row and a scalar",
         {row({3, 1}), num(2)},
         union_of(3),
         {dbl({3, 1}, {1, 2, 3}), dbl({1, 2}, {2, 1}), dbl({1, 1}, {1})}},
        {"a value in both is taken from a",
         {row({2, 1, 2}), row({3, 2})},
         union_of(3),
         {dbl({3, 1}, {1, 2, 3}), dbl({1, 2}, {2, 1}), dbl({1, 1}, {1})}},
        {"a matrix read row by row", {mat(2, 2, {4, 3, 2, 1}), row({5})}, union_of(1),
         {dbl({5, 1}, {1, 2, 3, 4, 5})}},
        {"two results", {row({1}), row({1, 0})}, union_of(2),
         {dbl({2, 1}, {0, 1}), dbl({1, 1}, {1})}},
        {"int8 operands",
         {ints(ArrayClass::int8, {1, 2}, {3, -1}), ints(ArrayClass::int8, {1, 1}, {3})},
         union_of(1),
         {int_is("int8", {2, 1}, {-1, 3})}},
        {"empty operands", {row({}), row({})}, union_of(3),
         {dbl({0, 0}, {}), dbl({0, 0}, {}), dbl({0, 0}, {})}},
        {"a number and a list do not concatenate",
         {row({1, 2}), strings({"a"})},
         union_of(1),
         {fails(err::wrongType46)}},
        {"an object", {object(), row({1})}, union_of(1), {fails(err::wrongType46)}},
    });
}

// Both position rows follow the order of the values: 2 and 3 lie at 2 and 4 in [1 2 2 3] and at 1
// and 2 in [2 3 4]. NaN equals nothing, itself included, so it is not common even when both
// operands hold it.
TEST_F(SetOperationsTest, Intersect) {
    // The complex cases use values of equal modulus, where comparing moduli alone would mix up -1
    // and 1. Among such ties the expected order is -1, -1i, 1. In the single case 2+1i and 2-1i
    // agree in modulus and real part and still must not match. The case of 9 puts the common value
    // last in sorted order, where a scan that stops one early would lose it.
    run_results({
        {"first occurrences",
         {row({1, 2, 2, 3}), row({2, 3, 4})},
         intersect_of(3),
         {dbl({2, 1}, {2, 3}), dbl({1, 2}, {2, 4}), dbl({1, 2}, {1, 2})}},
        {"nothing in common", {row({1, 2}), row({3})}, intersect_of(3),
         {dbl({0, 0}, {}), dbl({0, 0}, {}), dbl({0, 0}, {})}},
        {"two empty operands", {row({}), row({})}, intersect_of(3),
         {dbl({0, 0}, {}), dbl({0, 0}, {}), dbl({0, 0}, {})}},
        {"the largest value common",
         {row({9, 1}), row({9})},
         intersect_of(2),
         {dbl({1, 1}, {9}), dbl({1, 1}, {1})}},
        {"NaNs are never common",
         {row({kNaN, 1, kNaN}), row({kNaN, 1})},
         intersect_of(3),
         {dbl({1, 1}, {1}), dbl({1, 1}, {2}), dbl({1, 1}, {2})}},
        {"complex: -1 and 1 share a modulus",
         {cmat(1, 2, {-1, 1}, {0, 0}), num(-1)},
         intersect_of(3),
         {cdbl({1, 1}, {-1}, {0}), dbl({1, 1}, {1}), dbl({1, 1}, {1})}},
        {"complex: every value of one modulus",
         {cmat(1, 4, {1, 0, -1, 0}, {0, 1, 0, -1}), cmat(1, 3, {0, -1, 1}, {-1, 0, 0})},
         intersect_of(3),
         {cdbl({3, 1}, {-1, 0, 1}, {0, -1, 0}), dbl({1, 3}, {3, 4, 1}),
          dbl({1, 3}, {2, 1, 3})}},
        {"complex single",
         {sgl({1, 3}, {1, -1, 2}, {0, 0, 1}), sgl({1, 3}, {-1, 1, 2}, {0, 0, -1})},
         intersect_of(3),
         {sgl_is({2, 1}, {-1, 1}, {0, 0}), dbl({1, 2}, {2, 1}), dbl({1, 2}, {1, 2})}},
        {"char operands", {str("abca"), str("cbx")}, intersect_of(1),
         {int_is("char", {2, 1}, {'b', 'c'})}},
        {"an object", {row({1}), object()}, intersect_of(1), {fails(err::wrongType46)}},
    });
}

// A setdiff keeps the direction of its first operand, row or column, while setxor gives a column
// even for two rows. Anything left empty is 0-by-0, positions included.
TEST_F(SetOperationsTest, SetdiffAndSetxor) {
    // Repeats inside one operand must not cancel each other: [4 4 1] and [1 5 5] share just the 1,
    // so 4 remains from position 1 and 5 from position 2. Dropping equal neighbours after merging
    // the operands would lose both.
    run_results({
        {"setdiff of a row",
         {row({5, 1, 5, 7}), num(7)},
         setdiff_of(2),
         {dbl({1, 2}, {1, 5}), dbl({1, 2}, {2, 1})}},
        {"setdiff of a column", {mat(3, 1, {3, 1, 2}), num(1)}, setdiff_of(1),
         {dbl({2, 1}, {2, 3})}},
        {"setdiff leaving nothing", {row({1, 2}), row({2, 1})}, setdiff_of(2),
         {dbl({0, 0}, {}), dbl({0, 0}, {})}},
        {"setdiff from nothing", {row({}), row({1})}, setdiff_of(2),
         {dbl({0, 0}, {}), dbl({0, 0}, {})}},
        {"setdiff of complex values",
         {cmat(1, 2, {1, -1}, {0, 0}), cplx(-1, 0)},
         setdiff_of(1),
         {cdbl({1, 1}, {1}, {0})}},
        {"setdiff with three results", {row({1, 2}), num(1)}, setdiff_of(3),
         {fails(err::tooManyArgout)}},
        {"setxor",
         {row({1, 2, 3}), row({3, 4})},
         setxor_of(3),
         {dbl({3, 1}, {1, 2, 4}), dbl({1, 2}, {1, 2}), dbl({1, 1}, {2})}},
        {"setxor of equal sets", {row({2, 1}), row({1, 2, 2})}, setxor_of(3),
         {dbl({0, 0}, {}), dbl({0, 0}, {}), dbl({0, 0}, {})}},
        {"setxor with repeats", {row({4, 4, 1}), row({1, 5, 5})}, setxor_of(3),
         {dbl({2, 1}, {4, 5}), dbl({1, 1}, {1}), dbl({1, 1}, {2})}},
        {"setxor of an object", {object(), row({1})}, setxor_of(1),
         {fails(err::wrongType46)}},
    });
}

// The answer has the shape of the first operand, with one flag per element, so repeats are each
// answered: [2 7 2] in 2 gives 1 0 1. The second operand need not be sorted. For a structure the
// field values are looked up, not the names: a and b against b give 0 1.
TEST_F(SetOperationsTest, Ismember) {
    run_results({
        {"shaped like a", {mat(2, 2, {1, 2, 3, 4}), row({4, 1})}, ismember_of,
         {lgl_is({2, 2}, {1, 0, 0, 1})}},
        {"nothing to find in", {num(5), row({})}, ismember_of, {lgl_is({1, 1}, {0})}},
        {"nothing to look for", {row({}), row({1})}, ismember_of, {lgl_is({0, 0}, {})}},
        {"repeated elements", {row({2, 7, 2}), num(2)}, ismember_of, {lgl_is({1, 3}, {1, 0, 1})}},
        {"NaN is no member", {row({kNaN, 1}), row({kNaN, 1})}, ismember_of,
         {lgl_is({1, 2}, {0, 1})}},
        {"complex -1 and 1",
         {cmat(1, 2, {1, -1}, {0, 0}), num(-1)},
         ismember_of,
         {lgl_is({1, 2}, {0, 1})}},
        {"uint8 matrix",
         {ints(ArrayClass::uint8, {2, 3}, {1, 2, 3, 4, 5, 6}),
          ints(ArrayClass::uint8, {1, 2}, {6, 1})},
         ismember_of,
         {lgl_is({2, 3}, {1, 0, 0, 0, 0, 1})}},
        {"strings in a list", {strings({"a", "c"}), strings({"c"})}, ismember_of,
         {lgl_is({1, 2}, {0, 1})}},
        {"a cell array keeps its shape", {strings({"x", "y", "x"}, true), strings({"x"})},
         ismember_of, {lgl_is({1, 3}, {1, 0, 1})}},
        {"the strings of a structure", {string_struct({{"x", "a"}, {"y", "b"}}), strings({"b"})},
         ismember_of, {lgl_is({1, 2}, {0, 1})}},
        {"a structure without fields", {string_struct({}), strings({"b"})}, ismember_of,
         {lgl_is({0, 0}, {})}},
        {"an object", {row({1}), object()}, ismember_of, {fails(err::wrongType46)}},
    });
}

// List cases give the expected strings first and the position rows separately, so a call for three
// results has two rows and a call for one has none. In the union of {b} and {a, b}, the string a
// comes from position 1 of the second list and b from position 1 of the first. An operand that
// contributes nothing has a 0-by-0 position result.
TEST_F(SetOperationsTest, Lists) {
    run_list_results({
        {"union", {strings({"b"}), strings({"a", "b"})}, union_of(3), {"a", "b"},
         {dbl({1, 1}, {1}), dbl({1, 1}, {1})}},
        {"union of a cell array and an empty list", {strings({"q", "p"}, true), strings({})},
         union_of(3), {"p", "q"}, {dbl({1, 2}, {2, 1}), dbl({0, 0}, {})}},
        {"intersect", {strings({"a", "b"}), strings({"b", "c"})}, intersect_of(3), {"b"},
         {dbl({1, 1}, {2}), dbl({1, 1}, {1})}},
        {"intersect of several gives a plain list",
         {strings({"a", "b", "c"}), strings({"c", "b"})},
         intersect_of(3),
         {"b", "c"},
         {dbl({1, 2}, {2, 3}), dbl({1, 2}, {2, 1})}},
        {"setdiff", {strings({"x", "y", "x", "z"}), strings({"y"})}, setdiff_of(2), {"x", "z"},
         {dbl({1, 2}, {1, 4})}},
        {"setdiff leaving nothing", {strings({"x"}), strings({"x"})}, setdiff_of(1), {}, {}},
        {"setxor", {strings({"a", "b"}), strings({"b", "c"})}, setxor_of(3), {"a", "c"},
         {dbl({1, 1}, {1}), dbl({1, 1}, {2})}},
    });
}

}  // namespace
}  // namespace mervato::testing
