// The construction handlers against whole results: class, dimensions, complexity and exact
// elements, with the size rules' limits and empties; the random generators from a fresh state.
#include <bit>

#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

using ConstructionTest = OperatorTest;

// descriptor_top counts words, not values, so it is divided by the words one descriptor takes.
// Tests note the result at the start and compare later to catch a value left behind or popped too
// often.
int values_on_stack(const EngineContext* ctx) {
    return ctx->descriptor_top / kDescriptorWords;
}
// A null element pointer asks for the count alone, and the list stays on top of the stack.
// Starting from -1 keeps a call that wrote nothing from looking like an empty list.
int32_t list_count(EngineContext* ctx) {
    int32_t count = -1;
    EXPECT_EQ(get_list(ctx, 0, &count, nullptr), 0);
    return count;
}

// Binds a handler call for a table row. n is the number of arguments the row's builders push, and
// a trailing class name counts too: ones(2, 3, 'uint8') needs 3. Letter and n are captured by copy
// because the call runs after this function has returned.
Call zeros_of(char letter, int n) {
    return [=](EngineContext* c) { return zeros(c, letter, n); };
}
// One handler yields four constants, chosen by letter: 'i' infinity, 'n' NaN, 'm' realmin and 'M'
// realmax. Case matters, since 'm' and 'M' differ in nothing else.
Call special(char letter, int n) {
    return [=](EngineContext* c) { return Inf(c, letter, n); };
}
Call logical_of(char letter, int n) {
    return [=](EngineContext* c) { return true_(c, letter, n); };
}
Call eps_of(int n) {
    return [=](EngineContext* c) { return eps(c, n); };
}

// A plain 0 x 3 matrix: rows 0, columns 3.
Builder zero_by_three() {
    // The lambda returns nothing, which ASSERT_EQ needs: on failure it leaves by a plain return,
    // before the descriptor is touched.
    return [](EngineContext* c) {
        ASSERT_EQ(push_empty(c), 0);
        // For a plain matrix this field carries the column count, so the shape can change without
        // any element data. That gives an empty value with one nonzero dimension, which tells
        // length (3) from numel (0).
        value_descriptor(c, 0)->extra = 3;
    };
}

TEST_F(ConstructionTest, ZerosOnesEyeAndCell) {
    const std::vector<double> zeros9(9, 0.0);
    // Fractions truncate (2.7 gives 2, 0.5 gives 0), and a zero, negative or NaN dimension
    // collapses the whole result to 0 x 0, so zeros(2, 0, 3) is not 2 x 0 x 3. An empty size
    // argument means 1 x 1. The product must be checked in more than 32 bits: 166 * 1277 * 20261
    // is 4294967302, or 2^32 + 6, which would pass as 6 elements. Seventeen dimensions are refused
    // even though their product is 1.
    run({
        {"zeros(3)", {num(3)}, zeros_of('z', 1), dbl({3, 3}, zeros9)},
        {"zeros(2.7)", {num(2.7)}, zeros_of('z', 1), dbl({2, 2}, {0, 0, 0, 0})},
        {"zeros(16384)", {num(16384)}, zeros_of('z', 1), fails(err::objTooLarge)},
        {"zeros(Inf)", {num(kInf)}, zeros_of('z', 1), fails(err::objTooLarge)},
        {"zeros([2 3 4]) is 2 x 3 x 4",
         {row({2, 3, 4})},
         zeros_of('z', 1),
         dbl({2, 3, 4}, std::vector<double>(24, 0.0))},
        {"zeros([])", {mat(0, 0, {})}, zeros_of('z', 1), dbl({1, 1}, {0})},
        {"zeros(0, 3)", {num(0), num(3)}, zeros_of('z', 2), dbl({0, 0}, {})},
        {"zeros(2, 0, 3)", {num(2), num(0), num(3)}, zeros_of('z', 3), dbl({0, 0}, {})},
        {"zeros(-1)", {num(-1)}, zeros_of('z', 1), dbl({0, 0}, {})},
        {"zeros(NaN)", {num(kNaN)}, zeros_of('z', 1), dbl({0, 0}, {})},
        {"zeros(2, NaN)", {num(2), num(kNaN)}, zeros_of('z', 2), dbl({0, 0}, {})},
        {"zeros([2 NaN])", {row({2, kNaN})}, zeros_of('z', 1), dbl({0, 0}, {})},
        {"zeros([2 0.5])", {row({2, 0.5})}, zeros_of('z', 1), dbl({0, 0}, {})},
        {"zeros(0, 'int8') is the double []",
         {num(0), str("int8")},
         zeros_of('z', 2),
         dbl({0, 0}, {})},
        {"zeros('int8')", {str("int8")}, zeros_of('z', 1), int_is("int8", {1, 1}, {0})},
        {"ones(2, 3, 'uint8')",
         {num(2), num(3), str("uint8")},
         zeros_of('o', 3),
         int_is("uint8", {2, 3}, {1, 1, 1, 1, 1, 1})},
        {"ones(1, 2, 'single')",
         {num(1), num(2), str("single")},
         zeros_of('o', 3),
         sgl_is({1, 2}, {1, 1})},
        {"zeros(2, 'Int8')", {num(2), str("Int8")}, zeros_of('z', 2), fails(err::unknownOpt)},
        {"zeros(ones(1, 17))",
         {row(std::vector<double>(17, 1.0))},
         zeros_of('z', 1),
         fails(err::objTooLarge)},
        {"zeros(65536, 65536): 2^32 wraps to 0 in 32 bits",
         {num(65536), num(65536)},
         zeros_of('z', 2),
         fails(err::objTooLarge)},
        {"zeros(166, 1277, 20261): wraps to 6 in 32 bits",
         {num(166), num(1277), num(20261)},
         zeros_of('z', 3),
         fails(err::objTooLarge)},
        {"cell(2^31, 1): a dimension beyond the limit",
         {num(2147483648.0), num(1)},
         zeros_of('c', 2),
         fails(err::objTooLarge)},
        {"ones([1 2^31])", {row({1, 2147483648.0})}, zeros_of('o', 1), fails(err::objTooLarge)},
        {"zeros({2})", {cell_of({1, 1}, 2)}, zeros_of('z', 1), fails(err::wrongType46)},
        {"eye(2, 3)", {num(2), num(3)}, zeros_of('e', 2), dbl({2, 3}, {1, 0, 0, 0, 1, 0})},
        {"eye([])", {mat(0, 0, {})}, zeros_of('e', 1), dbl({1, 1}, {1})},
        {"eye(3, 'int16')",
         {num(3), str("int16")},
         zeros_of('e', 2),
         int_is("int16", {3, 3}, {1, 0, 0, 0, 1, 0, 0, 0, 1})},
        {"eye(2, 2, 2)", {num(2), num(2), num(2)}, zeros_of('e', 3), fails(err::badSize)},
        {"eye([2 2 2])", {row({2, 2, 2})}, zeros_of('e', 1), fails(err::badSize)},
        {"rand(2, 'double')", {num(2), str("double")}, zeros_of('r', 2), fails(err::wrongType46)},
    });
}

TEST_F(ConstructionTest, CellsAreEmptyElements) {
    ASSERT_EQ(push_real(ctx, 0), 0);
    ASSERT_EQ(zeros(ctx, 'c', 1), 0);
    EXPECT_EQ(class_name(ctx, 0), "cell");
    EXPECT_EQ(dims_of(ctx, 0), (Dims{0, 0}));
    // The first cell is still on the stack. The new size argument goes above it, and index 0 then
    // means the second cell.
    ASSERT_EQ(push_real(ctx, 2), 0);
    ASSERT_EQ(zeros(ctx, 'c', 1), 0);
    EXPECT_EQ(dims_of(ctx, 0), (Dims{2, 2}));
    // Element numbers start at 1. The fetched element lands above the cell, so it is dropped
    // before the next turn; otherwise index 0 would name that element instead of the cell.
    for (int k = 1; k <= 4; ++k) {
        ASSERT_EQ(get_list_element(ctx, 0, k), 0);
        EXPECT_EQ(dims_of(ctx, 0), (Dims{0, 0}));
        drop_below(ctx, 0, 1);
    }
}

TEST_F(ConstructionTest, LogicalAndSpecialValues) {
    // Built from bits to be exact: exponent field 1 with a zero fraction is 2^-1022, the smallest
    // normal double. The next constant has the largest finite exponent and a fraction of all ones.
    const double realmin = std::bit_cast<double>(uint64_t{0x0010000000000000});
    const double realmax = std::bit_cast<double>(uint64_t{0x7FEFFFFFFFFFFFFF});
    // Unlike zeros(0, 'int8'), which falls back to a double, empty results here keep their class:
    // true([2 0.5]) is a logical 0 x 0 and NaN(0, 'single') a single one. Inf accepts 'single' but
    // refuses an integer class name.
    run({
        {"true([2 0.5]) keeps its class", {row({2, 0.5})}, logical_of('t', 1), lgl_is({0, 0}, {})},
        {"false(2, 3)", {num(2), num(3)}, logical_of('f', 2), lgl_is({2, 3}, {0, 0, 0, 0, 0, 0})},
        {"true([])", {mat(0, 0, {})}, logical_of('t', 1), lgl_is({1, 1}, {1})},
        {"true(ones(1, 17))",
         {row(std::vector<double>(17, 1.0))},
         logical_of('t', 1),
         fails(err::objTooLarge)},
        {"NaN(0)", {num(0)}, special('n', 1), dbl({0, 0}, {})},
        {"NaN(0, 'single')", {num(0), str("single")}, special('n', 2), sgl_is({0, 0}, {})},
        {"Inf(2, 'single')",
         {num(2), str("single")},
         special('i', 2),
         sgl_is({2, 2}, {kInf, kInf, kInf, kInf})},
        {"Inf(2, 'int8')", {num(2), str("int8")}, special('i', 2), fails(err::unknownOpt)},
        {"realmin", {}, special('m', 0), dbl({1, 1}, {realmin})},
        {"realmax", {}, special('M', 0), dbl({1, 1}, {realmax})},
        {"realmin('single')",
         {str("single")},
         special('m', 1),
         sgl_is({1, 1}, {1.1754943508222875e-38})},
        {"realmax('single')",
         {str("single")},
         special('M', 1),
         sgl_is({1, 1}, {3.4028234663852886e+38})},
    });
}

TEST_F(ConstructionTest, NanHasTheBitsOfARunTimeDivision) {
    // volatile forces the division to happen at run time. A compiler folding 0.0 / 0.0 could
    // choose a NaN with another sign bit.
    volatile double zero = 0.0;
    const double quotient = zero / zero;
    ASSERT_EQ(Inf(ctx, 'n', 0), 0);
    double* re = nullptr;
    ASSERT_EQ(get_double_array(ctx, 0, nullptr, nullptr, nullptr, &re, nullptr), 0);
    // NaN compares unequal to itself, so the check is on bit patterns.
    EXPECT_EQ(std::bit_cast<uint64_t>(*re), std::bit_cast<uint64_t>(quotient));
    ASSERT_EQ(push_string(ctx, -1, "single"), 0);
    ASSERT_EQ(Inf(ctx, 'n', 1), 0);
    float* f = nullptr;
    ASSERT_EQ(get_single_array(ctx, 0, nullptr, nullptr, nullptr, &f, nullptr), 0);
    // The single result gets its own division in float, so that its 32 bits are compared with what
    // float arithmetic itself produces.
    volatile float fzero = 0.0F;
    EXPECT_EQ(std::bit_cast<uint32_t>(*f), std::bit_cast<uint32_t>(fzero / fzero));
}

TEST_F(ConstructionTest, EpsWorksOnTheBits) {
    // Bit pattern 1 is the smallest subnormal, 2^-1074, which is the spacing expected at zero and
    // at subnormals such as 1e-310.
    const double tiny = std::bit_cast<double>(uint64_t{1});
    // The result is the gap to the next value, carrying the argument's sign: 4 is 2^2, so eps(-4)
    // is -2^(2-52) = -2^-50. Infinity and NaN give NaN, and an imaginary part is ignored. Text is
    // taken as a class name, not as data, so 'x' is an unknown option rather than a wrong type.
    run({
        {"eps", {}, eps_of(0), dbl({1, 1}, {0x1p-52})},
        {"eps(-4)", {num(-4)}, eps_of(1), dbl({1, 1}, {-0x1p-50})},
        {"eps(0)", {num(0)}, eps_of(1), dbl({1, 1}, {tiny})},
        {"eps(-0)", {num(-0.0)}, eps_of(1), dbl({1, 1}, {-tiny})},
        {"eps(1e-310)", {num(1e-310)}, eps_of(1), dbl({1, 1}, {tiny})},
        {"eps(realmax)", {num(1.7976931348623157e308)}, eps_of(1), dbl({1, 1}, {0x1p971})},
        {"eps([Inf NaN])", {row({kInf, kNaN})}, eps_of(1), dbl({1, 2}, {kNaN, kNaN})},
        {"eps([1 2; 4 8])",
         {mat(2, 2, {1, 2, 4, 8})},
         eps_of(1),
         dbl({2, 2}, {0x1p-52, 0x1p-51, 0x1p-50, 0x1p-49})},
        {"eps(1 + 2i) is real", {cplx(1, 2)}, eps_of(1), dbl({1, 1}, {0x1p-52})},
        {"eps('double')", {str("double")}, eps_of(1), dbl({1, 1}, {0x1p-52})},
        {"eps('single')", {str("single")}, eps_of(1), sgl_is({1, 1}, {0x1p-23})},
        {"eps(single(-1))", {sgl({1, 1}, {-1})}, eps_of(1), sgl_is({1, 1}, {-0x1p-23})},
        {"eps('x')", {str("x")}, eps_of(1), fails(err::unknownOpt)},
        {"eps(int8(1))", {int_scalar(ArrayClass::int8, 1)}, eps_of(1), fails(err::wrongType)},
    });
}

TEST_F(ConstructionTest, ComplexAndImag) {
    // A scalar operand spreads over the other's shape, so 1 with [2 3] gets the real plane {1, 1}.
    // A zero imaginary part is kept rather than reduced to a real value, and the 5 in 1 + 5i is
    // discarded. imag of a real value is zero.
    run({
        {"complex(1, [2 3])", {num(1), row({2, 3})}, complex, cdbl({1, 2}, {1, 1}, {2, 3})},
        {"complex([1 2], [3 4 5])", {row({1, 2}), row({3, 4, 5})}, complex, fails(err::incompSize)},
        {"complex(1, 0) stays complex", {num(1), num(0)}, complex, cdbl({1, 1}, {1}, {0})},
        {"complex(1 + 5i, 2) uses the real plane",
         {cplx(1, 5), num(2)},
         complex,
         cdbl({1, 1}, {1}, {2})},
        {"complex(int8(1), 2)",
         {int_scalar(ArrayClass::int8, 1), num(2)},
         complex,
         fails(err::wrongType46)},
        {"imag(3)", {num(3)}, imag, dbl({1, 1}, {0})},
        {"imag([1+2i 3-4i])", {cmat(1, 2, {1, 3}, {2, -4})}, imag, dbl({1, 2}, {2, -4})},
        {"imag(int8(3))", {int_scalar(ArrayClass::int8, 3)}, imag, fails(err::wrongType46)},
    });
}

TEST_F(ConstructionTest, ImagWorksInPlace) {
    cmat(1, 2, {1, 3}, {2, -4})(ctx);
    // Taken before the call, so the later comparison can show that the result occupies the
    // argument's own storage.
    const uint64_t* data = value_data(ctx, 0);
    ASSERT_EQ(imag(ctx), 0);
    EXPECT_EQ(value_data(ctx, 0), data);
    // The two complex elements took four doubles, two per plane. Afterwards the imaginary values
    // sit where the real ones were and the data area ends right after them, so the second plane's
    // space is given back.
    EXPECT_EQ(ctx->data_used, value_data_index(ctx, 0) + 2);
}

TEST_F(ConstructionTest, SizesOfEveryKind) {
    // nargin counts the value plus an optional dimension number; the fixed 1 asks for a single
    // result.
    const auto size_of = [](int nargin) {
        return [=](EngineContext* c) { return size(c, nargin, 1); };
    };
    // Flag 0 selects length and flag 1 numel.
    const auto length_of = [](int flag) {
        return [=](EngineContext* c) { return length(c, flag); };
    };
    const Builder nd = raw_doubles({2, 3, 4}, std::vector<double>(24, 0.0));
    // Length is the largest dimension even when another is zero, so 0 x 3 gives 3 while numel
    // gives 0. Dimensions past the last read as 1, but dimension 0 is an error. A list reports a
    // two-number size yet has ndims 1, and an empty list is 0 x 0, not 1 x 0.
    run({
        {"size of 2 x 3 x 4", {nd}, size_of(1), dbl({1, 3}, {2, 3, 4})},
        {"size(0 x 3, 3)", {zero_by_three(), num(3)}, size_of(2), dbl({1, 1}, {0})},
        {"size(2 x 3, 3)", {mat(2, 3, {1, 2, 3, 4, 5, 6}), num(3)}, size_of(2), dbl({1, 1}, {1})},
        {"size(x, 0)", {nd, num(0)}, size_of(2), fails(err::badDim)},
        {"size of a list of three", {scalar_list({1, 2, 3})}, size_of(1), dbl({1, 2}, {1, 3})},
        {"size of an empty list", {scalar_list({})}, size_of(1), dbl({1, 2}, {0, 0})},
        {"size of a structure", {structure({{"a", 1}})}, size_of(1), dbl({1, 2}, {1, 1})},
        {"size of an object", {object()}, size_of(1), fails(err::wrongType46)},
        {"ndims of a list", {scalar_list({1})}, ndims, dbl({1, 1}, {1})},
        {"ndims of a structure", {structure({{"a", 1}})}, ndims, dbl({1, 1}, {1})},
        {"ndims of a scalar", {num(1)}, ndims, dbl({1, 1}, {2})},
        {"ndims of 2 x 3 x 4", {nd}, ndims, dbl({1, 1}, {3})},
        {"length of 0 x 3", {zero_by_three()}, length_of(0), dbl({1, 1}, {3})},
        {"numel of 0 x 3", {zero_by_three()}, length_of(1), dbl({1, 1}, {0})},
        {"numel of a structure", {structure({{"a", 1}})}, length_of(1), dbl({1, 1}, {1})},
        {"length of a list of three", {scalar_list({1, 2, 3})}, length_of(0), dbl({1, 1}, {3})},
    });
}

TEST_F(ConstructionTest, SizeWithSeveralResults) {
    const int base = values_on_stack(ctx);
    raw_doubles({2, 3, 4}, std::vector<double>(24, 0.0))(ctx);
    // Four results are requested from three dimensions, so the last must be filled with 1.
    ASSERT_EQ(size(ctx, 1, 4), 0);
    std::vector<double> got;
    // Popping yields 2, 3, 4, 1, so the first dimension has to be on top and the handler must
    // leave its results in reverse order.
    for (int k = 0; k < 4; ++k)
        got.push_back(pop_scalar(ctx));
    EXPECT_EQ(got, (std::vector<double>{2, 3, 4, 1}));
    push_scalar_list(ctx, {1, 2, 3});
    ASSERT_EQ(size(ctx, 1, 3), 0);
    got.clear();
    for (int k = 0; k < 3; ++k)
        got.push_back(pop_scalar(ctx));
    EXPECT_EQ(got, (std::vector<double>{1, 3, 1}));
    // Back at the starting depth: both calls consumed their argument and left exactly the
    // requested number of results.
    ASSERT_EQ(values_on_stack(ctx), base);
}

TEST_F(ConstructionTest, JoinReplacesDescriptorsWithoutMovingData) {
    const int base = values_on_stack(ctx);
    push_scalar_list(ctx, {1, 2});
    // The older list lies lower in the data area, so its address is where the joined list must
    // begin if nothing is moved.
    const uint64_t* first = value_data(ctx, 0);
    push_scalar_list(ctx, {3});
    const int32_t used = ctx->data_used;
    ASSERT_EQ(join(ctx, 2), 0);
    // The elements of both lists already lie next to each other, so joining adds no data; two list
    // descriptors become one.
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(value_data(ctx, 0), first);
    EXPECT_EQ(values_on_stack(ctx), base + 1);
    EXPECT_EQ(class_name(ctx, 0), "list");
    // Each element equals its position, so a wrong order would show. pop_scalar also removes the
    // fetched copy, which puts the list back at index 0.
    for (int k = 3; k >= 1; --k) {
        ASSERT_EQ(get_list_element(ctx, 0, k), 0);
        EXPECT_EQ(pop_scalar(ctx), k);
    }
    drop_below(ctx, 0, 1);

    // A 2 x 2 cell contributes its elements in storage order; join() is an empty list.
    push_cell_of(ctx, {2, 2}, 10);
    ASSERT_EQ(join(ctx, 1), 0);
    EXPECT_EQ(class_name(ctx, 0), "list");
    EXPECT_EQ(list_count(ctx), 4);
    ASSERT_EQ(get_list_element(ctx, 0, 3), 0);
    EXPECT_EQ(pop_scalar(ctx), 30);
    drop_below(ctx, 0, 1);
    // With no arguments join consumes nothing and still pushes a result.
    ASSERT_EQ(join(ctx, 0), 0);
    EXPECT_EQ(list_count(ctx), 0);
    drop_below(ctx, 0, 1);
    // A plain number is neither a list nor a cell, so join refuses it instead of wrapping it.
    ASSERT_EQ(push_real(ctx, 1), 0);
    EXPECT_EQ(join(ctx, 1), err::wrongType46);
}

TEST_F(ConstructionTest, AppendValuesAndUnwrap) {
    const int base = values_on_stack(ctx);
    ASSERT_EQ(push_real(ctx, 1), 0);
    ASSERT_EQ(push_real(ctx, 2), 0);
    // The list goes on last because the append expects it on top, above the values to add. The
    // count of 3 passed next includes the list, and the values land in front of its elements,
    // giving 1, 2, 3.
    push_scalar_list(ctx, {3});
    ASSERT_EQ(append_values_to_list(ctx, 3), 0);
    ASSERT_EQ(values_on_stack(ctx), base + 1);
    for (int k = 3; k >= 1; --k) {
        ASSERT_EQ(get_list_element(ctx, 0, k), 0);
        EXPECT_EQ(pop_scalar(ctx), k);
    }
    drop_below(ctx, 0, 1);

    push_cell_of(ctx, {1, 2}, 1);
    // Saved first because unwrapping rewrites the descriptor. A cell's size includes the block
    // holding its dimensions, which a list lacks, so the size must shrink by exactly the units for
    // two dimensions while both elements remain.
    const int32_t size_before = value_descriptor(ctx, 0)->size;
    ASSERT_EQ(unwrap_top_list(ctx), 0);
    EXPECT_EQ(class_name(ctx, 0), "list");
    EXPECT_EQ(value_descriptor(ctx, 0)->size, size_before - dimension_element_units(2));
    EXPECT_EQ(list_count(ctx), 2);
}

}  // namespace
}  // namespace mervato::testing
