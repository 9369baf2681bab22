// unique of numeric, char and logical operands: the distinct elements, the first positions I
// and the back-references J, the shapes of rows, columns and n-d operands, NaNs, complex
// ordering, the refused operands and the room checks.
#include "support/results_fixture.h"

namespace mervato::testing {
namespace {

// nargout is the number of results the handler leaves on the stack: the distinct values, then I,
// then J. It has to agree with the number of expectations in the case.
Call unique_of(int nargout) {
    return [=](EngineContext* c) { return unique(c, nargout); };
}

using UniqueTest = ResultsTest;

TEST_F(UniqueTest, Doubles) {
    const double nan = kNaN;
    run_results({
        {"row with three results",
         {row({3, 1, 3, 2})},
         unique_of(3),
         {dbl({1, 3}, {1, 2, 3}), dbl({1, 3}, {2, 4, 1}), dbl({1, 4}, {3, 1, 3, 2})}},
        {"column", {mat(3, 1, {3, 1, 3})}, unique_of(1), {dbl({2, 1}, {1, 3})}},
        {"matrix read row by row",
         {mat(2, 2, {3, 1, 1, 3})},
         unique_of(2),
         {dbl({2, 1}, {1, 3}), dbl({1, 2}, {2, 1})}},
        {"0 x 3 gives itself",
         {empty_matrix(0, 3)},
         unique_of(3),
         {dbl({0, 3}, {}), dbl({0, 0}, {}), dbl({0, 0}, {})}},
        {"n-d double gives a column",
         {raw_doubles({1, 2, 2}, {3, 1, 1, 2})},
         unique_of(1),
         {dbl({3, 1}, {1, 2, 3})}},
        {"NaNs are never merged",
         {row({nan, 1, nan})},
         unique_of(3),
         {dbl({1, 3}, {1, nan, nan}), dbl({1, 3}, {2, 1, 3}), dbl({1, 3}, {2, 1, 3})}},
    });
}

// The order is by modulus, then real part, then imaginary part. In the second case i, -i, i and 1
// all have modulus 1, so the real part puts 1 last and the imaginary part puts -i before i, giving
// I = 2 1 4 and J = 2 1 2 3. Operands whose imaginary parts are all zero still give a complex
// result.
TEST_F(UniqueTest, Complex) {
    run_results({
        {"equal moduli by real part",
         {cmat(1, 3, {1, -1, 1}, {0, 0, 0})},
         unique_of(3),
         {cdbl({1, 2}, {-1, 1}, {0, 0}), dbl({1, 2}, {2, 1}), dbl({1, 3}, {2, 1, 2})}},
        {"then by imaginary part",
         {cmat(1, 4, {0, 0, 0, 1}, {1, -1, 1, 0})},
         unique_of(3),
         {cdbl({1, 3}, {0, 0, 1}, {-1, 1, 0}), dbl({1, 3}, {2, 1, 4}), dbl({1, 4}, {2, 1, 2, 3})}},
        {"smaller modulus first",
         {cmat(1, 2, {2, 0}, {0, 1})},
         unique_of(1),
         {cdbl({1, 2}, {0, 2}, {1, 0})}},
    });
}

// The bits of INT64_MIN read as uint64 are 2^63, so that value must sort after 1; a signed
// comparison would put it first. An int8 1 x 2 x 2 gives a row, where a double of the same shape
// gives a column. Single NaNs are kept apart just as double ones are.
TEST_F(UniqueTest, OtherClasses) {
    run_results({
        {"char", {str("hello")}, unique_of(1), {chars_is("ehlo")}},
        {"int8",
         {ints(ArrayClass::int8, {1, 3}, {-1, 5, -1})},
         unique_of(3),
         {int_is("int8", {1, 2}, {-1, 5}), dbl({1, 2}, {1, 2}), dbl({1, 3}, {1, 2, 1})}},
        {"logical", {lgl({1, 0, 1})}, unique_of(1), {lgl_is({1, 2}, {0, 1})}},
        {"uint64 above 2^63",
         {ints(ArrayClass::uint64, {1, 2}, {INT64_MIN, 1})},
         unique_of(1),
         {int_is("uint64", {1, 2}, {1, INT64_MIN})}},
        {"int8 1 x 2 x 2 gives a row",
         {ints(ArrayClass::int8, {1, 2, 2}, {3, 1, 1, 2})},
         unique_of(1),
         {int_is("int8", {1, 3}, {1, 2, 3})}},
        {"int8 column",
         {ints(ArrayClass::int8, {3, 1}, {2, 2, 1})},
         unique_of(1),
         {int_is("int8", {2, 1}, {1, 2})}},
        {"single NaNs last",
         {sgl({1, 4}, {2, std::numeric_limits<float>::quiet_NaN(), 1,
                       std::numeric_limits<float>::quiet_NaN()})},
         unique_of(1),
         {sgl_is({1, 4}, {1, 2, kNaN, kNaN})}},
        {"complex single: equal moduli by parts, no duplicates",
         {sgl({1, 3}, {1, -1, 1}, {0, 0, 0})},
         unique_of(3),
         {sgl_is({1, 2}, {-1, 1}, {0, 0}), dbl({1, 2}, {2, 1}), dbl({1, 3}, {2, 1, 2})}},
        {"an object", {object()}, unique_of(1), {fails(err::wrongType46)}},
    });
}

TEST_F(UniqueTest, ListsOfStrings) {
    run_list_results({
        {"list with three results",
         {strings({"b", "a", "b", "ab"})},
         unique_of(3),
         {"a", "ab", "b"},
         {dbl({1, 3}, {2, 4, 1}), dbl({1, 4}, {3, 1, 3, 2})}},
        {"a cell array gives a plain list",
         {strings({"b", "a", "b", "ab"}, true)},
         unique_of(2),
         {"a", "ab", "b"},
         {dbl({1, 3}, {2, 4, 1})}},
        {"one string repeated", {strings({"z", "z", "z"})}, unique_of(3), {"z"},
         {dbl({1, 1}, {1}), dbl({1, 3}, {1, 1, 1})}},
        {"the empty string first, a prefix before its extensions",
         {strings({"b", "ab", "", "a", ""})},
         unique_of(3),
         {"", "a", "ab", "b"},
         {dbl({1, 4}, {3, 4, 2, 1}), dbl({1, 5}, {4, 3, 1, 2, 1})}},
        {"an empty list", {strings({})}, unique_of(3), {}, {dbl({0, 0}, {}), dbl({0, 0}, {})}},
        {"a structure of strings",
         {string_struct({{"x", "b"}, {"y", "a"}})},
         unique_of(2),
         {"a", "b"},
         {dbl({1, 2}, {2, 1})}},
    });
    // This case needs the other runner, because run_list_results asserts that the call succeeds.
    run_results({
        {"an element that is no string",
         {list_of({str("a"), num(1)})},
         unique_of(1),
         {fails(err::wrongType)}},
    });
}

TEST_F(UniqueTest, RoomChecks) {
    // Free room for I but not for the 2n scratch units of an integer operand.
    int32_t bytes = 0;
    void* low = nullptr;
    get_free_space(ctx, &bytes, &low);
    // Fills the data area until at most about 400 bytes are free. The 40 int32 elements pushed
    // next take 160 of them, leaving too little for the 80 scratch units.
    ASSERT_EQ(push_matrix(ctx, 1, bytes / 8 - 50, nullptr, nullptr), 0);
    // All elements are equal, so there is one distinct value and the result itself would be tiny;
    // what runs out is the working space.
    ints(ArrayClass::int32, {1, 40}, std::vector<int64_t>(40, 7))(ctx);
    EXPECT_EQ(unique(ctx, 1), err::dataOverflow);
}

}  // namespace
}  // namespace mervato::testing
