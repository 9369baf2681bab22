// sort over every class and over lists of strings, and the comparators it orders single,
// integer, char and logical data with.
#include "builtins/sort_comparators.h"
#include "support/results_fixture.h"

namespace mervato::testing {
namespace {

// With nargout 2 the sorted values come first and their 1-based positions second; with 0 nothing
// is left on the stack.
Call sorts(int nargin, int nargout) {
    return [=](EngineContext* c) { return sort(c, nargin, nargout); };
}
// Row expectation sized from its data. It serves for positions as well, which sort returns as
// doubles.
Expect r(std::vector<double> v) {
    return dbl({1, static_cast<int32_t>(v.size())}, v);
}
// A value of a kind that sort cannot order, used to reach its wrongType error.
Builder function_value() {
    return [](EngineContext* c) { push_raw(c, kind_bit(ValueKind::binary), 1, 6); };
}

using SortTest = ResultsTest;

// Equal values keep their input order in both directions: for [2 1 2 1] the positions are 2 4 1 3
// ascending and 1 3 2 4 descending, so a descending sort is not a reversed ascending one. NaN goes
// last either way.
TEST_F(SortTest, Doubles) {
    const double nan = kNaN;
    // Along dimension 3 the data run page by page: 4 1 is the first page and 3 2 the second, so
    // the pairs (4, 3) and (1, 2) are sorted, giving pages 3 1 and 4 2. A dimension beyond those
    // of the array leaves it unchanged with positions of 1. The dimension has to come before the
    // direction; the reverse order fails.
    run_results({
        {"sort([3 1 2])", {row({3, 1, 2})}, sorts(1, 1), {r({1, 2, 3})}},
        {"'descend'", {row({3, 1, 2}), str("descend")}, sorts(2, 1), {r({3, 2, 1})}},
        {"'' ascends", {row({3, 1, 2}), str("")}, sorts(2, 1), {r({1, 2, 3})}},
        {"'x'", {row({3, 1, 2}), str("x")}, sorts(2, 1), {fails(err::unknownOpt)}},
        {"[y, i] = sort([2 1 2 1])",
         {row({2, 1, 2, 1})},
         sorts(1, 2),
         {r({1, 1, 2, 2}), r({2, 4, 1, 3})}},
        {"[y, i] = sort([2 1 2 1], 'd')",
         {row({2, 1, 2, 1}), str("d")},
         sorts(2, 2),
         {r({2, 2, 1, 1}), r({1, 3, 2, 4})}},
        {"sort([NaN 2 1])", {row({nan, 2, 1})}, sorts(1, 1), {r({1, 2, nan})}},
        {"sort([NaN 2 1], 'd')", {row({nan, 2, 1}), str("d")}, sorts(2, 1), {r({2, 1, nan})}},
        {"[y, i] = sort([NaN 1 NaN], 'd')",
         {row({nan, 1, nan}), str("d")},
         sorts(2, 2),
         {r({1, nan, nan}), r({2, 1, 3})}},
        {"columns of a 2 x 3",
         {mat(2, 3, {3, 1, 5, 2, 4, 0})},
         sorts(1, 1),
         {dbl({2, 3}, {2, 1, 0, 3, 4, 5})}},
        {"sort(A, 2)",
         {mat(2, 3, {3, 1, 5, 2, 4, 0}), num(2)},
         sorts(2, 2),
         {dbl({2, 3}, {1, 3, 5, 0, 2, 4}), dbl({2, 3}, {2, 1, 3, 3, 1, 2})}},
        {"sort(A, 3, 'd')",
         {mat(2, 2, {3, 1, 5, 2}), num(3), str("d")},
         sorts(3, 2),
         {dbl({2, 2}, {3, 1, 5, 2}), dbl({2, 2}, {1, 1, 1, 1})}},
        {"sort along the third dimension",
         {raw_doubles({1, 2, 2}, {4, 1, 3, 2}), num(3)},
         sorts(2, 2),
         {dbl({1, 2, 2}, {3, 1, 4, 2}), dbl({1, 2, 2}, {2, 1, 1, 2})}},
        {"sort(x, 0)", {row({1}), num(0)}, sorts(2, 1), {fails(err::badDim)}},
        {"sort(x, 'a', 2)", {row({1}), str("a"), num(2)}, sorts(3, 1),
         {fails(err::tooManyArgin)}},
        {"nargout 0", {row({2, 1}), str("d")}, sorts(2, 0), {}},
        {"[y, i] = sort([])", {mat(0, 0, {})}, sorts(1, 2), {dbl({0, 0}, {}), dbl({0, 0}, {})}},
    });
}

// Complex values are ordered by magnitude, so -2 follows 1i, -1i and 1. Ties do not follow the
// phase angle: -1i precedes 1i, and 1i precedes 1. Equal elements need not keep their input order
// here, unlike real data: the three 2s come back from positions 2, 3, 1, and the test pins exactly
// that. A NaN in either part sends the element to the end in both directions.
TEST_F(SortTest, ComplexDoubles) {
    const double nan = kNaN;
    run_results({
        {"sort([1i -1 1])", {cmat(1, 3, {0, -1, 1}, {1, 0, 0})}, sorts(1, 1),
         {cdbl({1, 3}, {0, -1, 1}, {1, 0, 0})}},
        {"sort([1i -1i])", {cmat(1, 2, {0, 0}, {1, -1})}, sorts(1, 1),
         {cdbl({1, 2}, {0, 0}, {-1, 1})}},
        {"sort([-2 1i -1i 1])", {cmat(1, 4, {-2, 0, 0, 1}, {0, 1, -1, 0})}, sorts(1, 1),
         {cdbl({1, 4}, {0, 0, 1, -2}, {-1, 1, 0, 0})}},
        {"[y, i] = sort(complex([2 2 2 1 -1], 0))",
         {cmat(1, 5, {2, 2, 2, 1, -1}, {0, 0, 0, 0, 0})},
         sorts(1, 2),
         {cdbl({1, 5}, {-1, 1, 2, 2, 2}, {0, 0, 0, 0, 0}), r({5, 4, 2, 3, 1})}},
        {"a NaN part last, ascending", {cmat(1, 3, {nan, 2, 1}, {1, 0, 0})}, sorts(1, 1),
         {cdbl({1, 3}, {1, 2, nan}, {0, 0, 1})}},
        {"a NaN part last, descending",
         {cmat(1, 3, {1, 2, 3}, {0, nan, 0}), str("d")},
         sorts(2, 1),
         {cdbl({1, 3}, {3, 1, 2}, {0, 0, nan})}},
    });
}

TEST_F(SortTest, OtherClasses) {
    const float fnan = std::nanf("");
    // As an unsigned bit pattern this is 2^63, so top_bit + 1 is the largest value in its row; a
    // signed comparison would put it before 1.
    const int64_t top_bit = INT64_MIN;
    run_results({
        {"sort('hello')", {str("hello")}, sorts(1, 1), {chars_is("ehllo")}},
        {"sort(int8([5 -3 0]))",
         {ints(ArrayClass::int8, {1, 3}, {5, -3, 0})},
         sorts(1, 1),
         {int_is("int8", {1, 3}, {-3, 0, 5})}},
        {"sort(uint64([2^63 + 1, 1]))",
         {ints(ArrayClass::uint64, {1, 2}, {top_bit + 1, 1})},
         sorts(1, 1),
         {int_is("uint64", {1, 2}, {1, top_bit + 1})}},
        {"sort(logical([1 0 1]))", {lgl({1, 0, 1})}, sorts(1, 1),
         {lgl_is({1, 3}, {0, 1, 1})}},
        {"sort(single([NaN 2 1]), 'd')",
         {sgl({1, 3}, {fnan, 2, 1}), str("d")},
         sorts(2, 1),
         {sgl_is({1, 3}, {2, 1, std::nan("")})}},
        {"[y, i] = sort(single([2 1i -1]))",
         {sgl({1, 3}, {2, 0, -1}, {0, 1, 0})},
         sorts(1, 2),
         {sgl_is({1, 3}, {0, -1, 2}, {1, 0, 0}), r({2, 3, 1})}},
        {"[y, i] = sort(int16([3 3 1]))",
         {ints(ArrayClass::int16, {1, 3}, {3, 3, 1})},
         sorts(1, 2),
         {int_is("int16", {1, 3}, {1, 3, 3}), r({3, 1, 2})}},
        {"[y, i] = sort(int32 columns, 'd')",
         {ints(ArrayClass::int32, {2, 2}, {1, 7, 5, -7})},
         sorts(2 - 1, 2),
         {int_is("int32", {2, 2}, {1, -7, 5, 7}), dbl({2, 2}, {1, 2, 2, 1})}},
        {"sort of a function value", {function_value()}, sorts(1, 1), {fails(err::wrongType)}},
        {"sort of an object", {object()}, sorts(1, 1), {fails(err::wrongType46)}},
    });
}

TEST_F(SortTest, ComparatorPathNeedsTwoUnitsPerElement) {
    // int16 1 x 4: a header of two units and one unit of elements.
    for (const int32_t spare : {0, -1}) {
        SCOPED_TRACE(spare);
        // The filler leaves 11 + spare units, of which the operand takes 3. With spare 0 exactly 2
        // * 4 = 8 remain and the sort fits; with -1 only 7 remain and it has to report the
        // overflow.
        const int32_t filler = free_data_units(ctx) - 3 - 8 - spare;
        ASSERT_EQ(push_matrix(ctx, filler, 1, nullptr, nullptr), 0);
        ints(ArrayClass::int16, {1, 4}, {4, 3, 2, 1})(ctx);
        EXPECT_EQ(sort(ctx, 1, 1), spare == 0 ? 0 : err::dataOverflow);
        // Drops the filler as well, so that the next pass measures an empty stack.
        reset_engine(ctx);
    }
}

TEST_F(SortTest, ListsOfStrings) {
    struct Case {
        std::string what;
        std::vector<Builder> args;
        std::vector<std::vector<int64_t>> strings;
        std::vector<double> index;
    };
    // A prefix sorts before the longer string, so 'a' comes before 'ab' and then 'b', from
    // positions 2, 3, 1. Code units compare as unsigned 16-bit numbers: 0x8000 read as signed
    // would be negative and sort before 'z'.
    const std::vector<Case> cases = {
        {"sort({'b', 'a', 'ab'})",
         {strings({"b", "a", "ab"}, true)},
         {units("a"), units("ab"), units("b")},
         {2, 3, 1}},
        {"descending",
         {strings({"b", "a", "ab"}), str("descend")},
         {units("b"), units("ab"), units("a")},
         {1, 3, 2}},
        {"equal strings keep their order", {strings({"b", "a", "b"})},
         {units("a"), units("b"), units("b")}, {2, 1, 3}},
        {"equal strings keep their order, descending",
         {strings({"b", "a", "b"}), str("d")},
         {units("b"), units("b"), units("a")},
         {1, 3, 2}},
        {"a unit of 0x8000 after 'z'",
         {list_of({text({0x8000, 'a'}), str("z")})},
         {units("z"), {0x8000, 'a'}},
         {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t top = ctx->descriptor_top;
        for (const Builder& b : c.args)
            b(ctx);
        ASSERT_EQ(sort(ctx, static_cast<int>(c.args.size()), 2), 0);
        ASSERT_EQ(ctx->descriptor_top, top + 2 * kDescriptorWords);
        // The first result is on top, so the sorted list is at depth 0 and the positions lie
        // beneath it at depth 1.
        EXPECT_EQ(list_strings(ctx, 0), c.strings);
        expect_value(ctx, 1, r(c.index));
        reset_engine(ctx);
    }
}

// An empty list sorts to an empty list with 0 x 0 positions. A list containing a number is
// refused, and so is a dimension passed with a list, whereas numbers accept both a dimension and a
// direction.
TEST_F(SortTest, ListEdges) {
    strings({})(ctx);
    ASSERT_EQ(sort(ctx, 1, 2), 0);
    EXPECT_TRUE(list_strings(ctx, 0).empty());
    expect_value(ctx, 1, dbl({0, 0}, {}));
    reset_engine(ctx);
    run_results({
        {"sort({'a', 1})", {list_of({str("a"), num(1)})}, sorts(1, 1), {fails(err::wrongType)}},
        {"a dimension with a list", {strings({"a"}), num(1)}, sorts(2, 1),
         {fails(err::wrongType)}},
        {"sort(x, 2, 'a') of numbers", {row({2, 1}), num(2), str("a")}, sorts(3, 1),
         {r({1, 2})}},
    });
}

// ---------------------------------------------------------------------------------------------
// The comparators through the kernel.

template <typename T>
std::vector<int32_t> order(const std::vector<T>& data, SortComparator compare, bool descending,
                           int32_t stride = 1, const std::vector<T>& imag = {}) {
    // Rounds up, so a partial last stride still counts its first element: 7 elements at stride 3
    // give (7 + 2) / 3 = 3 keys.
    const int n = static_cast<int>((data.size() + stride - 1) / stride);
    // The view holds bare pointers, so data and imag must outlive the sort. A null imaginary
    // pointer marks real data. The direction is passed twice, in the view for the comparator and
    // as an argument to the kernel, and the two must agree.
    SortKeyView view{data.data(), imag.empty() ? nullptr : imag.data(),
                     static_cast<uint8_t>(descending ? 0 : 1), stride};
    std::vector<int32_t> index(static_cast<size_t>(n));
    sort_indices_with_comparator(n, compare, index.data(), &view, descending);
    return index;
}
using V = std::vector<int32_t>;

// The comparator, not the view, decides how the bytes are read: 200 is above 3 for compare_uint8
// but is -56 for compare_int8, which reverses the order. 4294967295 has the same low 32 bits as
// -1, so compare_int64 has to look at the whole value. The expected positions count from 0, unlike
// those that sort returns.
TEST(SortComparators, Integers) {
    EXPECT_EQ(order<int8_t>({5, -3, 0}, compare_int8, false), (V{1, 2, 0}));
    EXPECT_EQ(order<uint8_t>({200, 3}, compare_uint8, false), (V{1, 0}));
    EXPECT_EQ(order<uint8_t>({200, 3}, compare_int8, false), (V{0, 1}));
    EXPECT_EQ(order<uint16_t>({'h', 'e', 'l', 'l', 'o'}, compare_uint16, false),
              (V{1, 0, 2, 3, 4}));
    EXPECT_EQ(order<uint64_t>({uint64_t{1} << 63, 1}, compare_uint64, false), (V{1, 0}));
    EXPECT_EQ(order<int64_t>({1, -1, 4294967295}, compare_int64, false), (V{1, 0, 2}));
    EXPECT_EQ(order<int16_t>({3, -2, 9}, compare_int16, true), (V{2, 0, 1}));
    EXPECT_EQ(order<uint32_t>({4000000000u, 7}, compare_uint32, false), (V{1, 0}));
    // Stride 3: only data[0], data[3] and data[6] take part.
    EXPECT_EQ(order<int32_t>({3, -100, -100, 1, -100, -100, 2}, compare_int32, false, 3),
              (V{1, 2, 0}));
}

// NaN is last in both directions and two NaNs keep their order. With imaginary parts the magnitude
// decides: 1+1i is smallest, while 3+4i and 5 are both 5 and stay in input order.
TEST(SortComparators, Single) {
    const float nan = std::nanf("");
    EXPECT_EQ(order<float>({nan, 2, 1}, compare_single, false), (V{2, 1, 0}));
    EXPECT_EQ(order<float>({nan, 2, 1}, compare_single, true), (V{1, 2, 0}));
    EXPECT_EQ(order<float>({nan, 1, nan}, compare_single, false), (V{1, 0, 2}));
    EXPECT_EQ(order<float>({nan, 1, nan}, compare_single, true), (V{1, 0, 2}));
    EXPECT_EQ(order<float>({3, 5, 1}, compare_single, false, 1, {4, 0, 1}), (V{2, 0, 1}));
}

TEST(SortComparators, StringsOnTheStack) {
    EngineBlock block{64 * 1024};
    EngineContext* ctx = block.create_and_reset();
    ASSERT_NE(ctx, nullptr);
    // Returns the comparator's verdict for the two strings. The comparator sorts descending, so -1
    // means that the first argument goes first: 'abd' before 'abc', and 'abc' before its prefix
    // 'ab'. 0x0100 beats 'a' because whole units are compared; its low byte alone would be 0. The
    // second string is pushed first so that the first lies above it.
    auto answer = [&](Builder i, Builder j) {
        // Position 0 at depth 1, position 1 at depth 2, a scratch value on top.
        j(ctx);
        i(ctx);
        push_real(ctx, 0);
        const int a = compare_strings_desc(0, 1, ctx);
        reset_engine(ctx);
        return a;
    };
    EXPECT_EQ(answer(str("ab"), str("abc")), 1);
    EXPECT_EQ(answer(str("abd"), str("abc")), -1);
    EXPECT_EQ(answer(str("abc"), str("abc")), 0);
    EXPECT_EQ(answer(text({0x0100}), str("a")), -1);
}

}  // namespace
}  // namespace mervato::testing

namespace mervato::testing {
namespace {

// Long contiguous vectors take another algorithm than short ones: the results must be those of
// the Shell kernels, positions included.
TEST_F(SortTest, LongVectorsMatchTheKernels) {
    std::vector<double> data(1200);
    // A fixed seed with wrapping unsigned arithmetic gives the same data on each run.
    uint32_t seed = 12345;
    for (double& x : data) {
        seed = seed * 1103515245u + 12345u;
        // Values from 0 to 999: those below 10, about one in a hundred, become NaN, and the others
        // map to -18 to 18. With 37 distinct values among 1200 elements there are many ties, which
        // is what makes the positions worth comparing.
        const uint32_t r = (seed >> 8) % 1000;
        x = r < 10 ? kNaN : static_cast<double>(r % 37) - 18;
    }
    const int32_t n = static_cast<int32_t>(data.size());
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending);
        // The kernels work in place, so keys and values are separate copies of data. The positions
        // start as 1 to n and are carried along with the keys.
        std::vector<double> keys = data, positions(data.size());
        for (int32_t k = 0; k < n; ++k)
            positions[static_cast<size_t>(k)] = k + 1;
        shell_sort_real_with_tiebreak(keys.data(), positions.data(), n, 1, descending);
        std::vector<double> values = data;
        shell_sort_real(values.data(), n, 1, descending);

        std::vector<Builder> args = {row(data)};
        if (descending) args.push_back(str("d"));
        const int nargin = static_cast<int>(args.size());
        run_results({{"with positions", args, sorts(nargin, 2), {r(keys), r(positions)}},
                     {"values only", args, sorts(nargin, 1), {r(values)}}});
    }
}

}  // namespace
}  // namespace mervato::testing
