// Identity of the stored form (same, unsame) and the recursive equality isequal over numbers,
// structures, struct arrays, lists and cell arrays.
#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

// Flag 0 asks whether the forms are the same, flag 1 gives the opposite answer.
Call identity(int flag) {
    return [flag](EngineContext* c) { return same(c, flag); };
}
// The count must match the number of builders in the table row, as isequal takes that many values
// from the stack.
Call equal_of(int nargin) {
    return [nargin](EngineContext* c) { return isequal(c, nargin); };
}

// ['a', ''] as the concatenation builds it.
Builder joined_a() {
    // Joining with an empty string must leave no trace in the stored form: the table expects same
    // to find this value identical to a plain 'a'.
    return [](EngineContext* c) {
        str("a")(c);
        str("")(c);
        // A failed ASSERT returns from this lambda alone, and the test that called it goes on.
        ASSERT_EQ(horzcat(c, 2, 2), 0);
    };
}
// A 1 x 2 struct array [s(a, b), s(a, b)].
Builder struct_pair(double first, double second) {
    // Field b is 0 in both elements, so two such arrays can differ in field a alone.
    return [=](EngineContext* c) {
        structure({{"a", first}, {"b", 0}})(c);
        structure({{"a", second}, {"b", 0}})(c);
        ASSERT_EQ(horzcat(c, 2, 2), 0);
    };
}
// A structure whose field s is itself a structure with the field x.
Builder nested(double x) {
    return [=](EngineContext* c) {
        // The order matters: the outer structure starts empty, the inner one is pushed above it,
        // and the second call then takes it in as field s.
        ASSERT_EQ(make_list(c, 0, false, "", 0), 0);
        structure({{"x", x}})(c);
        ASSERT_EQ(make_list(c, 1, true, "s", -1), 0);
    };
}

using EqualityTest = OperatorTest;

// The two notions part on purpose. same looks at the stored form, so NaN matches NaN, while 0 and
// -0 or 1 and complex(1, 0) differ. isequal looks at values: NaN differs from itself, a zero
// imaginary part and the numeric class do not count, and 'a' equals 97.
TEST_F(EqualityTest, Cases) {
    const double nan = kNaN;
    // The answer is expected as a logical scalar, so a double 1 would not do.
    const Expect yes = lgl_is({1, 1}, {1});
    const Expect no = lgl_is({1, 1}, {0});
    // Structure fields are matched by name and not by position, but shapes must agree. The order
    // of operands matters for mixed kinds: a number against a cell array is merely unequal, a cell
    // array against a number is an error.
    run({
        {"same(1, 1)", {num(1), num(1)}, identity(0), yes},
        {"same('a', 'a')", {str("a"), str("a")}, identity(0), yes},
        {"same(NaN, NaN)", {num(nan), num(nan)}, identity(0), yes},
        {"same(1, int8(1))", {num(1), int_scalar(ArrayClass::int8, 1)}, identity(0), no},
        {"same(0, -0)", {num(0), num(-0.0)}, identity(0), no},
        {"same(1, complex(1, 0))", {num(1), cplx(1, 0)}, identity(0), no},
        {"same('a', ['a', ''])", {str("a"), joined_a()}, identity(0), yes},
        {"same of two lists", {scalar_list({1, 2}), scalar_list({1, 2})}, identity(0), yes},
        {"unsame(1, 1)", {num(1), num(1)}, identity(1), no},
        {"unsame(1, int8(1))", {num(1), int_scalar(ArrayClass::int8, 1)}, identity(1), yes},

        {"isequal(1)", {num(1)}, equal_of(1), yes},
        {"isequal(structure)", {structure({{"a", 1}})}, equal_of(1), yes},
        {"isequal of three rows", {row({1, 2}), row({1, 2}), row({1, 2})}, equal_of(3), yes},
        {"isequal, the middle one differs",
         {row({1, 2}), row({1, 3}), row({1, 2})},
         equal_of(3),
         no},
        {"isequal([1 2], [1 2]')", {row({1, 2}), mat(2, 1, {1, 2})}, equal_of(2), no},
        {"isequal('a', 97)", {str("a"), num(97)}, equal_of(2), yes},
        {"isequal(int8([1 2]), [1 2])",
         {ints(ArrayClass::int8, {1, 2}, {1, 2}), row({1, 2})},
         equal_of(2),
         yes},
        {"isequal(NaN, NaN)", {num(nan), num(nan)}, equal_of(2), no},
        {"isequal(complex(1, 0), 1)", {cplx(1, 0), num(1)}, equal_of(2), yes},
        {"isequal(1 + 1i, 1)", {cplx(1, 1), num(1)}, equal_of(2), no},
        {"isequal of singles",
         {sgl({1, 2}, {1, 2}, {0, 0}), sgl({1, 2}, {1, 2})},
         equal_of(2),
         yes},
        {"structures, fields in another order",
         {structure({{"a", 1}, {"b", 2}}), structure({{"b", 2}, {"a", 1}})},
         equal_of(2),
         yes},
        {"structures, a missing field",
         {structure({{"a", 1}, {"b", 2}}), structure({{"a", 1}, {"c", 2}})},
         equal_of(2),
         no},
        {"structures, other values",
         {structure({{"a", 1}, {"b", 2}}), structure({{"b", 3}, {"a", 1}})},
         equal_of(2),
         no},
        {"structure and number", {num(1), structure({{"a", 1}})}, equal_of(2), no},
        {"nested structures", {nested(1), nested(1)}, equal_of(2), yes},
        {"nested structures that differ", {nested(1), nested(2)}, equal_of(2), no},
        {"struct arrays", {struct_pair(1, 2), struct_pair(1, 2)}, equal_of(2), yes},
        {"struct arrays that differ", {struct_pair(1, 2), struct_pair(1, 3)}, equal_of(2), no},
        {"cell arrays", {cell_of({1, 2}, 1), cell_of({1, 2}, 1)}, equal_of(2), yes},
        {"cell arrays of other shapes", {cell_of({1, 2}, 1), cell_of({2, 1}, 1)}, equal_of(2), no},
        {"a list and a cell array", {scalar_list({1, 2}), cell_of({1, 2}, 1)}, equal_of(2), no},
        {"lists that differ", {scalar_list({1, 2}), scalar_list({1, 3})}, equal_of(2), no},
        {"isequal(1, {1})", {num(1), cell_of({1, 1}, 1)}, equal_of(2), no},
        {"isequal({1}, 1)", {cell_of({1, 1}, 1), num(1)}, equal_of(2), fails(err::wrongType)},
        {"an object", {object(), num(1)}, equal_of(2), fails(err::wrongType46)},
    });
}

// The copies of the members need room above the two values: 2 and 4 when it lacks.
TEST_F(EqualityTest, Room) {
    // Leaves room for at most four descriptors. The two lists take two of them, so with three
    // words each no more than 12 - 6 = 6 words remain.
    while (ctx->descriptor_capacity - ctx->descriptor_top > 4 * kDescriptorWords)
        ASSERT_EQ(push_empty(ctx), 0);
    // The lists are equal, so no difference can end the comparison before the members are copied.
    scalar_list({1, 2})(ctx);
    scalar_list({1, 2})(ctx);
    EXPECT_EQ(isequal(ctx, 2), err::stackOverflow2);  // at most 6 words left
    // Drops the fillers, the lists and whatever the failed call left above them in one step, which
    // gives the second half its descriptors back.
    ctx->descriptor_top = kBaseFrameTop;

    scalar_list({1, 2})(ctx);
    scalar_list({1, 2})(ctx);
    // The filler comes after the lists, so their own size in units need not be known to leave
    // exactly one unit free.
    push_raw(ctx, 0x02, free_data_units(ctx) - 1, 0);
    // Brings the two lists back above the filler, since isequal compares the topmost values.
    roll_values(ctx, 3, 2);
    EXPECT_EQ(isequal(ctx, 2), err::dataOverflow4);  // 1 unit left for two
}

}  // namespace
}  // namespace mervato::testing
