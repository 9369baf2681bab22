// Element-wise logic over operands turned into logical arrays, not and logical in place, and
// the element tests of double arrays.
#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

// One handler serves all three operators, picked by the letter: '&' is and, '|' is or, '^' is
// exclusive or.
Call logic(char letter) {
    return [letter](EngineContext* c) { return and_(c, letter); };
}
// The flag picks the sense of the result: 1 negates each element's truth value and 0 keeps it, so
// [2 0 -1] gives 0 1 0 or 1 0 1.
Call negation(int flag) {
    return [flag](EngineContext* c) { return not_(c, flag); };
}
// The letter picks the test: 'f' for finite, 'i' for infinite, 'n' for NaN.
Call test_of(char letter) {
    return [letter](EngineContext* c) { return isfinite(c, letter); };
}

using LogicalTest = OperatorTest;

TEST_F(LogicalTest, Cases) {
    const double nan = kNaN, inf = kInf;
    // A nonzero element counts as true whatever its sign, which lets a char meet an int8 and a
    // logical meet a complex number. A scalar operand is paired with every element of the other
    // one. The element tests look at both parts of a complex number: one infinite or NaN part is
    // enough for isinf or isnan, while isfinite needs both parts finite. They are expected to
    // refuse single, int8 and structure operands with the same code.
    run({
        {"xor([1 0], 0)", {row({1, 0}), num(0)}, logic('^'), lgl_is({1, 2}, {1, 0})},
        {"[1 0 2] & [1 1 0]",
         {row({1, 0, 2}), row({1, 1, 0})},
         logic('&'),
         lgl_is({1, 3}, {1, 0, 0})},
        {"0 | [0 -3]", {num(0), row({0, -3})}, logic('|'), lgl_is({1, 2}, {0, 1})},
        {"'a' & int8([0 5])",
         {str("a"), ints(ArrayClass::int8, {1, 2}, {0, 5})},
         logic('&'),
         lgl_is({1, 2}, {0, 1})},
        {"xor(true, 2 + 0i)", {lgl({1}), cplx(2, 0)}, logic('^'), lgl_is({1, 1}, {0})},
        {"[1 0] & [1 1 1]",
         {row({1, 0}), row({1, 1, 1})},
         logic('&'),
         fails_converted(err::incompSize)},
        {"and with a list",
         {row({1}), scalar_list({1})},
         logic('&'),
         fails_converted(err::wrongType)},
        {"or with an object", {object(), num(1)}, logic('|'), fails(err::wrongType46)},

        {"not([2 0 -1])", {row({2, 0, -1})}, negation(1), lgl_is({1, 3}, {0, 1, 0})},
        {"logical([2 0 -1])", {row({2, 0, -1})}, negation(0), lgl_is({1, 3}, {1, 0, 1})},
        {"not('a')", {str("a")}, negation(1), lgl_is({1, 1}, {0})},
        {"logical of a 2 x 2 int8",
         {ints(ArrayClass::int8, {2, 2}, {0, 1, -1, 0})},
         negation(0),
         lgl_is({2, 2}, {0, 1, 1, 0})},
        {"not of a list", {scalar_list({1})}, negation(1), fails(err::wrongType46)},
        {"logical of a single", {sgl({1, 1}, {1})}, negation(0), fails(err::wrongType46)},

        {"isfinite([1 Inf NaN])", {row({1, inf, nan})}, test_of('f'), lgl_is({1, 3}, {1, 0, 0})},
        {"isinf([-Inf 1 NaN])", {row({-inf, 1, nan})}, test_of('i'), lgl_is({1, 3}, {1, 0, 0})},
        {"isnan([1 NaN])", {row({1, nan})}, test_of('n'), lgl_is({1, 2}, {0, 1})},
        {"isinf(complex(1, Inf))", {cplx(1, inf)}, test_of('i'), lgl_is({1, 1}, {1})},
        {"isfinite(complex(1, NaN))", {cplx(1, nan)}, test_of('f'), lgl_is({1, 1}, {0})},
        {"isnan(complex(NaN, 0))", {cplx(nan, 0)}, test_of('n'), lgl_is({1, 1}, {1})},
        {"isnan([])", {mat(0, 0, {})}, test_of('n'), lgl_is({0, 0}, {})},
        {"isnan of a 2 x 1 x 2 array",
         {raw_doubles({2, 1, 2}, {1, nan, nan, 4})},
         test_of('n'),
         lgl_is({2, 1, 2}, {0, 1, 1, 0})},
        {"isnan(single(1))", {sgl({1, 1}, {1})}, test_of('n'), fails(err::wrongType46)},
        {"isfinite(int8(1))",
         {int_scalar(ArrayClass::int8, 1)},
         test_of('f'),
         fails(err::wrongType46)},
        {"isinf of a structure", {structure({{"a", 1}})}, test_of('i'), fails(err::wrongType46)},
    });
}

}  // namespace
}  // namespace mervato::testing
