// Assignment into parts of variables through References, as compiled code leaves the stack
// (the value, a Reference with create, the index values): arrays of every class with growth and
// deletion, lists, cells and struct arrays, chains of selections, placeholders, the block kept in
// place, and subsasgn. After every assignment the changed variable's block is checked.
#include <algorithm>
#include <string>
#include <vector>

#include "support/indexing_fixture.h"
#include "vm/vm.h"

namespace mervato::testing {
namespace {

// Runs assignments the way compiled code does: push the value, a Reference to a local variable and
// the index values, then call the selection and store operations. Table rows go through run, which
// prepares the variable, calls assign and compares the error code, the variable's text and, where
// given, the message; ChainTest replays longer paths step by step. The shared helpers drop what is
// left on the stack and check the variable's block after failures too. Expected texts list
// elements row by row, plane after plane for n-d arrays. Some tests compare block positions and
// raw units, so they depend on where the heap places blocks.
struct AssignCase {
    const char* label;
    int variable;
    Builder initial;  // null: undefined
    Builder value;
    // Values for the places that are not colons, in order. A colon pushes nothing, so there can be
    // fewer values than count says.
    std::vector<Builder> indices;
    int count;
    // Bit k makes place k a colon, bit 0 being the first place: m(:, 2) has count 2, mask 1 and
    // one value, and a(2, :, :) has count 3, mask 6 and one value.
    uint32_t mask;
    int error;
    // The variable's text afterwards. It is compared on an error as well, which shows that a
    // refused assignment left the old value in place.
    const char* result;
    // An empty text means that the message is not compared.
    const char* message = "";
};

// The helpers that return an error code use EXPECT, because a failing ASSERT returns without a
// value and compiles only in void functions. They hand the code back, so the calling test decides
// whether an error was expected.
class IndexedAssignTest : public IndexingTest {
  protected:
    // x(indices) = v on local n; the stack must come back as it was on success.
    int assign(int n, const Builder& v, const std::vector<Builder>& indices, int count,
               uint32_t mask = 0) {
        const Mark before = mark();
        // The order is fixed: the value lies deepest, the Reference above it and the indices on
        // top.
        v(ctx);
        EXPECT_EQ(reference_variable(ctx, n, true), 0);
        push_all(indices);
        const int e = indexed_assign_through_ref(ctx, count, mask);
        // On success the operation itself must have consumed the value, the Reference and the
        // indices. After an error operands may still be there, so the mark is compared on success
        // only.
        if (e == 0) {
            EXPECT_EQ(mark().top, before.top);
            EXPECT_EQ(mark().used, before.used);
        }
        // This comes after the comparison, since it would hide anything the operation left behind.
        reset(before);
        EXPECT_EQ(check_block(ctx, slot(n)), "");
        return e;
    }
    // x{indices} = v (brace selection, then the store of the whole element).
    int assign_brace(int n, const Builder& v, const std::vector<Builder>& indices, int count,
                     uint32_t mask = 0) {
        const Mark before = mark();
        v(ctx);
        EXPECT_EQ(reference_variable(ctx, n, true), 0);
        push_all(indices);
        // Replaces the Reference and the indices by a Reference to the element, growing the
        // container if needed. The value stays below it for the store. The false selects x{...};
        // true, used further down, selects x(...).field.
        int e = select_list_element(ctx, false, count, mask, 0);
        if (e == 0) e = store_slice_through_ref(ctx);
        reset(before);
        EXPECT_EQ(check_block(ctx, slot(n)), "");
        return e;
    }
    SymbolId id(const char* name) { return intern(ctx, name); }
    // The variable's packed value, unit for unit.
    std::vector<uint64_t> packed(int n) {
        // Copies the header and the units it counts; the header's size leaves out the header
        // itself. The result is a copy, so it stays usable when the variable's block moves later.
        // The variable must have a block.
        const uint64_t* at = heap_data(ctx, slot(n));
        const auto* h = reinterpret_cast<const PackedValueHeader*>(at);
        return std::vector<uint64_t>(at, at + kPackedHeaderUnits + h->size);
    }
    // Takes a small heap block, so that a later growth of a variable's block may have to move it.
    void take_small_block(std::vector<int32_t>* taken) {
        int32_t small = 0;
        // A failed ASSERT leaves this helper only and the caller goes on; the failure is still
        // recorded.
        ASSERT_EQ(heap_alloc(ctx, 1, &small), 0);
        taken->push_back(small);
    }
    // x stores what y stores, unit for unit; the blocks taken are given back.
    void expect_same_store(int x, int y, const std::vector<int32_t>& taken) {
        // The text comes first because its difference is easy to read. The units then catch what
        // the text cannot show, such as a different layout of equal elements.
        EXPECT_EQ(var(x), var(y));
        EXPECT_EQ(packed(x), packed(y));
        for (int32_t small : taken)
            heap_free(ctx, small);
    }

    void run(const std::vector<AssignCase>& cases) {
        for (const AssignCase& c : cases) {
            SCOPED_TRACE(c.label);
            // Rows share variables, so the last row's value has to go first. A row without an
            // initial value then really starts from an undefined variable.
            clear_variable(ctx, c.variable);
            if (c.initial) set(c.variable, c.initial);
            const int e = assign(c.variable, c.value, c.indices, c.count, c.mask);
            EXPECT_EQ(e, c.error);
            EXPECT_EQ(var(c.variable), c.result);
            if (*c.message) {
                EXPECT_EQ(message(), c.message);
            }
        }
    }
};

// Indices run along the rows: in the 2 x 3 matrix 1 to 6, m(2) is 2, and deleting it leaves the
// row 1 3 4 5 6. An index given twice deletes one element, while in an assignment the last value
// wins, so x([1 1]) = [5 6] stores 6. m(3, 4) = 1 grows both dimensions: the old rows become 1 2 3
// 0 and 4 5 6 0, and the new one is 0 0 0 1.
TEST_F(IndexedAssignTest, VectorsAndMatrices) {
    const Builder x = row({1, 2, 3});
    // The values are given row by row, so the rows are 1 2 3 and 4 5 6. Deleting from them needs a
    // colon in all places but one, or an index that selects nothing: m(1, 2) = [] is refused, but
    // logical([0 0]) in the first place is accepted and changes nothing. Deleting plane 2 of a 2 x
    // 1 x 2 array leaves a plain 2 x 1 matrix, while deleting a row keeps the third dimension.
    const Builder m = mat(2, 3, {1, 2, 3, 4, 5, 6});
    const std::vector<AssignCase> cases = {
        {"x(5) = 9", kX, x, scalar(9), {scalar(5)}, 1, 0, 0, "1x5[1 2 3 0 9]"},
        {"x(2) = []", kX, x, empty(), {scalar(2)}, 1, 0, 0, "1x2[1 3]"},
        {"x([1 1]) = []", kX, x, empty(), {row({1, 1})}, 1, 0, 0, "1x2[2 3]"},
        {"x([1 1]) = [5 6]", kX, x, row({5, 6}), {row({1, 1})}, 1, 0, 0, "1x3[6 2 3]"},
        {"x(2:3) = 7", kX, x, scalar(7), {row({2, 3})}, 1, 0, 0, "1x3[1 7 7]"},
        {"x(logical([1 1 1])) = []", kX, x, empty(), {logicals({1, 1, 1})}, 1, 0, 0, "[]"},
        {"x([]) = [] keeps x",
         kX,
         mat(2, 2, {1, 2, 3, 4}),
         empty(),
         {empty()},
         1,
         0,
         0,
         "2x2[1 2 3 4]"},
        {"column x(2) = []", kX, col({1, 2, 3}), empty(), {scalar(2)}, 1, 0, 0, "2x1[1 3]"},
        {"column x(5) = 1", kX, col({1, 2}), scalar(1), {scalar(5)}, 1, 0, 0, "5x1[1 2 0 0 1]"},
        {"x(0) = 1",
         kX,
         x,
         scalar(1),
         {scalar(0)},
         1,
         0,
         err::indexOutOfRange,
         "1x3[1 2 3]",
         "Index out of range (0) for variable 'x'"},
        {"x(1.5) = 1",
         kX,
         x,
         scalar(1),
         {scalar(1.5)},
         1,
         0,
         err::nonIntegerIndex,
         "1x3[1 2 3]",
         "Non-integer index for variable 'x'"},
        {"m(:, 2) = []", kM, m, empty(), {scalar(2)}, 2, 1, 0, "2x2[1 3 4 6]"},
        {"m(1, :) = []", kM, m, empty(), {scalar(1)}, 2, 2, 0, "1x3[4 5 6]"},
        {"m(2) = [] as a row", kM, m, empty(), {scalar(2)}, 1, 0, 0, "1x5[1 3 4 5 6]"},
        {"m(1, 2) = []",
         kM,
         m,
         empty(),
         {scalar(1), scalar(2)},
         2,
         0,
         err::delMultipleDim,
         "2x3[1 2 3 4 5 6]"},
        {"m(logical([0 0]), 1) = []",
         kM,
         m,
         empty(),
         {logicals({0, 0}), scalar(1)},
         2,
         0,
         0,
         "2x3[1 2 3 4 5 6]"},
        {"m(:) = []", kM, m, empty(), {}, 1, 1, 0, "[]"},
        {"m(:, :) = []", kM, m, empty(), {}, 2, 3, 0, "[]"},
        {"m(2, :) = [7 8 9]", kM, m, row({7, 8, 9}), {scalar(2)}, 2, 2, 0, "2x3[1 2 3 7 8 9]"},
        {"m(2, :) = [7 8]",
         kM,
         m,
         row({7, 8}),
         {scalar(2)},
         2,
         2,
         err::incompAsgnSize,
         "2x3[1 2 3 4 5 6]",
         "Incompatible size of right-hand side expression in assignment to variable 'm'"},
        {"m(:, [1 3]) = [7 8; 9 10]",
         kM,
         m,
         mat(2, 2, {7, 8, 9, 10}),
         {row({1, 3})},
         2,
         1,
         0,
         "2x3[7 2 8 9 5 10]"},
        {"m(3, 4) = 1",
         kM,
         m,
         scalar(1),
         {scalar(3), scalar(4)},
         2,
         0,
         0,
         "3x4[1 2 3 0 4 5 6 0 0 0 0 1]"},
        {"m(5) = 1", kM, m, scalar(1), {scalar(7)}, 1, 0, err::indexOutOfRange, "2x3[1 2 3 4 5 6]"},
        {"m(1, 1, 2) = 9",
         kM,
         mat(1, 2, {1, 2}),
         scalar(9),
         {scalar(1), scalar(1), scalar(2)},
         3,
         0,
         0,
         "double 1x2x2[1 2 9 0]"},
        {"a(:, :, 2) = []",
         kA,
         array<double>(ArrayClass::double_real, {2, 1, 2}, {1, 2, 3, 4}),
         empty(),
         {scalar(2)},
         3,
         3,
         0,
         "2x1[1 2]"},
        {"a(2, :, :) = [] stays n-d",
         kA,
         array<double>(ArrayClass::double_real, {2, 1, 2}, {1, 2, 3, 4}),
         empty(),
         {scalar(2)},
         3,
         6,
         0,
         "double 1x1x2[1 3]"},
        {"complex x(1) = []",
         kX,
         complex_row({1, 2, 3}, {4, 5, 6}),
         empty(),
         {scalar(1)},
         1,
         0,
         0,
         "1x2[2+5i 3+6i]"},
    };
    run(cases);
}

// The variable keeps its class and the value is converted to it; int8 rounds 3.7 to 4 and -3.5 to
// -4, and holds 300 at 127 and -200 at -128. A complex value is the exception: it makes the whole
// real variable complex, with zero imaginary parts for the old elements. An undefined variable
// takes the class of the value, and the gap before the index is filled with zeros of that class.
TEST_F(IndexedAssignTest, Classes) {
    const Builder a = int8_row({1, 2});
    // NaN has no int8 counterpart; the row that uses it expects 0.
    const double nan = std::nan("");
    const std::vector<AssignCase> cases = {
        {"int8 300", kA, a, scalar(300), {scalar(1)}, 1, 0, 0, "int8 1x2[127 2]"},
        {"int8 3.7", kA, a, scalar(3.7), {scalar(1)}, 1, 0, 0, "int8 1x2[4 2]"},
        {"int8 -3.5", kA, a, scalar(-3.5), {scalar(1)}, 1, 0, 0, "int8 1x2[-4 2]"},
        {"int8 NaN", kA, a, scalar(nan), {scalar(1)}, 1, 0, 0, "int8 1x2[0 2]"},
        {"int8 grows", kA, a, scalar(-200), {scalar(4)}, 1, 0, 0, "int8 1x4[1 2 0 -128]"},
        {"char", kA, chars("abc"), scalar(66), {scalar(2)}, 1, 0, 0, "'aBc'"},
        {"char deletion", kA, chars("abc"), empty(), {scalar(2)}, 1, 0, 0, "'ac'"},
        {"logical", kA, logicals({1, 0}), scalar(5), {scalar(2)}, 1, 0, 0, "logical 1x2[1 1]"},
        {"complex into real",
         kA,
         row({1, 2}),
         complex_row({1}, {2}),
         {scalar(2)},
         1,
         0,
         0,
         "1x2[1+0i 1+2i]"},
        {"real into complex",
         kA,
         complex_row({1, 2}, {3, 4}),
         scalar(5),
         {scalar(1)},
         1,
         0,
         0,
         "1x2[5+0i 2+4i]"},
        {"int8 into double", kA, row({1, 2}), int8_row({5}), {scalar(2)}, 1, 0, 0, "1x2[1 5]"},
        {"double into single",
         kA,
         array<float>(ArrayClass::single_real, {1, 2}, {1, 2}),
         scalar(0.5),
         {scalar(3)},
         1,
         0,
         0,
         "single 1x3[1 2 0.5]"},
        {"undefined y(3) = int8(7)",
         kY,
         nullptr,
         int8_row({7}),
         {scalar(3)},
         1,
         0,
         0,
         "int8 1x3[0 0 7]"},
        {"undefined y(2, 3) = 1",
         kY,
         nullptr,
         scalar(1),
         {scalar(2), scalar(3)},
         2,
         0,
         0,
         "2x3[0 0 0 0 0 1]"},
        {"undefined y(:) = [1 2]", kY, nullptr, row({1, 2}), {}, 1, 1, 0, "1x2[1 2]"},
        {"undefined y(1) = 'a'", kY, nullptr, chars("a"), {scalar(1)}, 1, 0, 0, "'a'"},
        {"cell into double",
         kA,
         row({1, 2}),
         cell({1, 1}, {scalar(1)}),
         {scalar(1)},
         1,
         0,
         err::wrongType46,
         "1x2[1 2]"},
    };
    run(cases);
}

// With parentheses the right-hand side has to be a container or an empty deletion value: c(1) = 5
// is refused where c(1:2) = {9} puts 9 into both places. Several values must match the number of
// indices, and c([2 1]) = {7, 8} stores 7 in the second place. Places that growth skips are filled
// with [].
TEST_F(IndexedAssignTest, ListsCellsAndStructArrays) {
    const Builder c = list({scalar(1), scalar(2)});
    // One structure, not an array. Deleting its single element nevertheless gives an empty struct
    // array of 0 x 0.
    const Builder s = structure({{"f", scalar(1)}, {"g", scalar(2)}});
    const Builder s3 =
        struct_array({1, 3}, {{{"f", scalar(1)}}, {{"f", scalar(2)}}, {{"f", scalar(3)}}});
    const std::vector<AssignCase> cases = {
        {"c(2) = []", kC, c, empty(), {scalar(2)}, 1, 0, 0, "{1}"},
        {"c(2) = {}", kC, c, list({}), {scalar(2)}, 1, 0, 0, "{1}"},
        {"c(:) = []", kC, c, empty(), {}, 1, 1, 0, "{}"},
        {"c(3) = {5}", kC, c, list({scalar(5)}), {scalar(3)}, 1, 0, 0, "{1, 2, 5}"},
        {"c([2 1]) = {7, 8}",
         kC,
         c,
         list({scalar(7), scalar(8)}),
         {row({2, 1})},
         1,
         0,
         0,
         "{8, 7}"},
        {"c(1:2) = {9}", kC, c, list({scalar(9)}), {row({1, 2})}, 1, 0, 0, "{9, 9}"},
        {"c(1:2) = {1, 2, 3}",
         kC,
         c,
         list({scalar(1), scalar(2), scalar(3)}),
         {row({1, 2})},
         1,
         0,
         err::incompAsgnSize,
         "{1, 2}"},
        {"c(1) = 5", kC, c, scalar(5), {scalar(1)}, 1, 0, err::wrongType46, "{1, 2}"},
        {"cell c(2, 2) = {5}",
         kC,
         cell({1, 2}, {scalar(1), scalar(2)}),
         list({scalar(5)}),
         {scalar(2), scalar(2)},
         2,
         0,
         0,
         "cell 2x2{1, 2, [], 5}"},
        {"cell c(:, 1) = []",
         kC,
         cell({2, 2}, {scalar(1), scalar(2), scalar(3), scalar(4)}),
         empty(),
         {scalar(1)},
         2,
         1,
         0,
         "cell 2x1{2, 4}"},
        {"cell c(1) = []",
         kC,
         cell({1, 1}, {scalar(1)}),
         empty(),
         {scalar(1)},
         1,
         0,
         0,
         "cell 0x0{}"},
        {"s(2) = [] on 1 x 3", kS, s3, empty(), {scalar(2)}, 1, 0, 0, "struct 1x2{f=1; f=3}"},
        {"s(1) = [] on a structure", kS, s, empty(), {scalar(1)}, 1, 0, 0, "struct 0x0{}"},
        {"s(2) = s", kS, s3, s, {scalar(2)}, 1, 0, err::wrongType46, "struct 1x3{f=1; f=2; f=3}"},
    };
    run(cases);

    // Braces reach one element, growing a list by appending or a cell by its dims.
    set(kC, c);
    // The list has two elements, so index 4 appends a [] for place 3 and then the value.
    ASSERT_EQ(assign_brace(kC, scalar(5), {scalar(4)}, 1), 0);
    EXPECT_EQ(var(kC), "{1, 2, [], 5}");
    set(kC, c);
    // Two indices do not fit a list, so it becomes a cell: row 1 keeps 1 and 2, and row 2 is []
    // and 5.
    ASSERT_EQ(assign_brace(kC, scalar(5), {scalar(2), scalar(2)}, 2), 0);
    EXPECT_EQ(var(kC), "cell 2x2{1, 2, [], 5}");
    set(kC, cell({2, 1}, {scalar(1), scalar(2)}));
    // One index on a cell with a single column adds rows, so the shape stays a column.
    ASSERT_EQ(assign_brace(kC, chars("x"), {scalar(3)}, 1), 0);
    EXPECT_EQ(var(kC), "cell 3x1{1, 2, 'x'}");
    set(kC, cell({2, 2}, {scalar(1), scalar(2), scalar(3), scalar(4)}));
    // The 2 x 2 cell becomes 3 x 2 x 2. Plane 1 keeps 1 to 4 and gets an empty third row; in plane
    // 2 the place (3, 1) is the fifth of six, hence the eleventh element overall.
    EXPECT_EQ(assign_brace(kC, scalar(5), {scalar(3), scalar(1), scalar(2)}, 3), 0);
    EXPECT_EQ(var(kC), "cell 3x2x2{1, 2, 3, 4, [], [], [], [], [], [], 5, []}");
    // The cell now has three dimensions, and two indices are refused rather than spread over them.
    EXPECT_EQ(assign_brace(kC, scalar(5), {scalar(2), scalar(2)}, 2), err::wrongNumInd);
    EXPECT_EQ(message(), "Wrong number of indices (2) for variable 'c'");
    set(kC, cell({2, 2}, {scalar(1), scalar(2), scalar(3), scalar(4)}));
    // A 2 x 2 cell is neither a row nor a column, so a single index past its end gives no
    // direction to grow in.
    EXPECT_EQ(assign_brace(kC, scalar(5), {scalar(5)}, 1), err::indexOutOfRange);

    // s(3).f = 1 on a structure {f, g}: the new structures have the same fields, empty.
    const SymbolId f = id("f"), h = id("h");
    // Runs s(indices).field = v. The mask is 0, so the number of indices is also the count; colons
    // cannot be given here.
    auto struct_field = [&](int n, std::vector<Builder> indices, SymbolId field, Builder v) {
        const Mark before = mark();
        v(ctx);
        EXPECT_EQ(reference_variable(ctx, n, true), 0);
        push_all(indices);
        int e = select_list_element(ctx, true, static_cast<int>(indices.size()), 0, field);
        if (e == 0) e = store_slice_through_ref(ctx);
        reset(before);
        EXPECT_EQ(check_block(ctx, slot(n)), "");
        return e;
    };
    set(kS, s);
    ASSERT_EQ(struct_field(kS, {scalar(3)}, f, scalar(9)), 0);
    EXPECT_EQ(var(kS), "struct 1x3{f=1, g=2; f=[], g=[]; f=9, g=[]}");
    set(kS, struct_array({1, 2}, {{{"f", scalar(1)}}, {{"f", scalar(2)}}}));
    // A field that the array lacks is added to all its structures, here as [] in the first,
    // because the elements of a struct array share their field names.
    ASSERT_EQ(struct_field(kS, {scalar(2)}, h, scalar(5)), 0);
    EXPECT_EQ(var(kS), "struct 1x2{f=1, h=[]; f=2, h=5}");
    // Two indices extend the row from 1 x 2 to 1 x 3. The new structure gets f and h, and h stays
    // empty.
    ASSERT_EQ(struct_field(kS, {scalar(1), scalar(3)}, f, scalar(7)), 0);
    EXPECT_EQ(var(kS), "struct 1x3{f=1, h=[]; f=2, h=5; f=7, h=[]}");
    clear_variable(ctx, kS);
    // Starting from nothing, index 2 makes a 1 x 2 array whose first structure has the field but
    // no value.
    ASSERT_EQ(struct_field(kS, {scalar(2)}, f, scalar(4)), 0);
    EXPECT_EQ(var(kS), "struct 1x2{f=[]; f=4}");
}

// Chains: s.a.b = v and the like, step by step as compiled code runs them.
class ChainTest : public IndexedAssignTest {
  protected:
    // One selection or the final assignment of a chain. The fields a kind does not need keep their
    // defaults.
    struct Step {
        // field is .name, brace is {indices} and paren_field is (indices).name; each leaves a
        // Reference one level deeper. store and index consume the Reference and the value, so one
        // of them has to come last.
        enum Kind { field, brace, paren_field, store, index } kind;
        std::string name;
        std::vector<Builder> indices = {};
        uint32_t mask = 0;
    };
    // The value is pushed once at the start and stays below the Reference while the selections
    // replace the Reference above it. The first error ends the chain, and its code is returned.
    int chain(int n, const Builder& v, const std::vector<Step>& steps) {
        const Mark before = mark();
        v(ctx);
        int e = reference_variable(ctx, n, true);
        for (const Step& s : steps) {
            // After an error the stack no longer holds what the next step expects, so no further
            // step may run.
            if (e) break;
            // Colons are not among the pushed values, so each bit of the mask is added: one value
            // with mask 1 gives a count of 2.
            const int count = static_cast<int>(s.indices.size()) + __builtin_popcount(s.mask);
            switch (s.kind) {
                case Step::field:
                    e = select_field(ctx, id(s.name.c_str()), 0);
                    break;
                case Step::brace:
                    push_all(s.indices);
                    e = select_list_element(ctx, false, count, s.mask, 0);
                    break;
                case Step::paren_field:
                    push_all(s.indices);
                    e = select_list_element(ctx, true, count, s.mask, id(s.name.c_str()));
                    break;
                case Step::store:
                    e = store_slice_through_ref(ctx);
                    break;
                case Step::index:
                    push_all(s.indices);
                    e = indexed_assign_through_ref(ctx, count, s.mask);
                    break;
            }
        }
        // A completed chain must have consumed the value and the last Reference, which puts the
        // top back where it was.
        if (e == 0) {
            EXPECT_EQ(mark().top, before.top);
        }
        reset(before);
        // The variable's whole block is checked although the change may lie several levels down,
        // since growing an inner value shifts what follows it and changes the sizes around it.
        EXPECT_EQ(check_block(ctx, slot(n)), "");
        return e;
    }
    static Step field(const char* name) { return {Step::field, name}; }
    static Step brace(std::vector<Builder> indices, uint32_t mask = 0) {
        return {Step::brace, "", std::move(indices), mask};
    }
    static Step paren_field(std::vector<Builder> indices, const char* name) {
        return {Step::paren_field, name, std::move(indices)};
    }
    static Step store() { return {Step::store, ""}; }
    static Step index(std::vector<Builder> indices, uint32_t mask = 0) {
        return {Step::index, "", std::move(indices), mask};
    }
};

// The same variable is carried from one chain to the next, so the expected texts build on each
// other. Replacing b by a longer value has to move c, which lies behind it, without damaging it.
TEST_F(ChainTest, Chains) {
    // s.a.b = 5 on an undefined s creates the nested structures.
    ASSERT_EQ(chain(kS, scalar(5), {field("a"), field("b"), store()}), 0);
    EXPECT_EQ(var(kS), "struct{a=struct{b=5}}");
    ASSERT_EQ(chain(kS, scalar(6), {field("a"), field("c"), store()}), 0);
    EXPECT_EQ(var(kS), "struct{a=struct{b=5, c=6}}");
    ASSERT_EQ(chain(kS, row({1, 2}), {field("a"), field("b"), store()}), 0);
    EXPECT_EQ(var(kS), "struct{a=struct{b=1x2[1 2], c=6}}");
    // b has two elements, so index 4 adds a zero at place 3 and then 7. The inner array grows
    // while c behind it keeps its value.
    ASSERT_EQ(chain(kS, scalar(7), {field("a"), field("b"), index({scalar(4)})}), 0);
    EXPECT_EQ(var(kS), "struct{a=struct{b=1x4[1 2 0 7], c=6}}");

    // Errors that name the variable.
    set(kX, scalar(5));
    // A number is not replaced by a structure. Only undefined and empty targets may turn into
    // containers.
    EXPECT_EQ(chain(kX, scalar(1), {field("f"), store()}), err::wrongVarType37);
    EXPECT_EQ(message(), "Attempt to access field 'f' of non-struct variable 'x'");
    EXPECT_EQ(chain(kX, scalar(2), {brace({scalar(1)}), store()}), err::wrongVarType38);
    EXPECT_EQ(message(), "Attempt to access to element 1 of non-list variable 'x'");
    EXPECT_EQ(var(kX), "5");
    set(kC, list({scalar(1), scalar(2)}));
    // Two elements are selected, but one value cannot be stored into a sequence, so neither
    // element changes.
    EXPECT_EQ(chain(kC, scalar(5), {brace({row({1, 2})}), store()}), err::valueSeqAsgn);
    EXPECT_EQ(var(kC), "{1, 2}");

    // A failed chain keeps what it made: s.a.b(0) = 1 leaves s.a.b an empty double.
    clear_variable(ctx, kS);
    // The two field steps succeed and create a and b before the index 0 is found to be wrong.
    // Nothing is undone, so b remains as [].
    EXPECT_EQ(chain(kS, scalar(1), {field("a"), field("b"), index({scalar(0)})}),
              err::indexOutOfRange);
    EXPECT_EQ(message(), "Index out of range (0) for variable 's'");
    EXPECT_EQ(var(kS), "struct{a=struct{b=[]}}");

    // a.b(2).c = [1 2 3] on an undefined a.
    clear_variable(ctx, kA);
    // paren_field makes a struct array of two for index 2. The first structure gets the field c
    // too, with [] in it.
    ASSERT_EQ(chain(kA, row({1, 2, 3}), {field("b"), paren_field({scalar(2)}, "c"), store()}), 0);
    EXPECT_EQ(var(kA), "struct{b=struct 1x2{c=[]; c=1x3[1 2 3]}}");
    ASSERT_EQ(chain(kA, scalar(4), {field("b"), paren_field({scalar(1)}, "c"), store()}), 0);
    EXPECT_EQ(var(kA), "struct{b=struct 1x2{c=4; c=1x3[1 2 3]}}");

    // Without create a missing element is an error, not a growth (a read chain).
    set(kC, list({scalar(1)}));
    // The last argument is false here, unlike in the assignments. The selection then reports index
    // 3 on a list of one instead of adding elements.
    ASSERT_EQ(reference_variable(ctx, kC, false), 0);
    push_real(ctx, 3);
    EXPECT_EQ(select_list_element(ctx, false, 1, 0, 0), err::indexOutOfRange);
    EXPECT_EQ(message(), "Index out of range (3) for variable 'c'");
}

TEST_F(ChainTest, ExistingElementsKeepTheirData) {
    set(kC, list({structure({{"f", scalar(1)}})}));
    // c{1} already holds a structure, so the new field joins f instead of replacing the structure.
    ASSERT_EQ(chain(kC, scalar(2), {brace({scalar(1)}), field("g"), store()}), 0);
    EXPECT_EQ(var(kC), "{struct{f=1, g=2}}");

    set(kC, list({row({1, 2, 3})}));
    ASSERT_EQ(chain(kC, scalar(9), {brace({scalar(1)}), index({scalar(2)})}), 0);
    EXPECT_EQ(var(kC), "{1x3[1 9 3]}");

    set(kC, list({empty()}));
    // An empty element counts as a placeholder and may become a structure when a field is selected
    // in it.
    ASSERT_EQ(chain(kC, scalar(1), {brace({scalar(1)}), field("f"), store()}), 0);
    EXPECT_EQ(var(kC), "{struct{f=1}}");

    set(kC, list({scalar(1)}));
    // The list grows from one element to three: place 2 is filled with [] and the new place 3
    // becomes a structure.
    ASSERT_EQ(chain(kC, scalar(1), {brace({scalar(3)}), field("f"), store()}), 0);
    EXPECT_EQ(var(kC), "{1, [], struct{f=1}}");

    // A new element takes the class of what is assigned into it.
    ASSERT_EQ(chain(kC, int8_row({5}), {brace({scalar(4)}), index({scalar(2)})}), 0);
    EXPECT_EQ(var(kC), "{1, [], struct{f=1}, int8 1x2[0 5]}");
    // An element holding data is no placeholder.
    EXPECT_EQ(chain(kC, scalar(1), {brace({scalar(1)}), field("f"), store()}), err::wrongVarType37);
    EXPECT_EQ(var(kC), "{1, [], struct{f=1}, int8 1x2[0 5]}");
}

// A list or cell on the right-hand side decides what an undefined variable becomes. One index
// makes a list, with [] for the places skipped; two indices make a cell with dimensions, so (2, 2)
// gives three empty places and then 7.
TEST_F(ChainTest, JustCreatedListTargetsReceiveTheValue) {
    ASSERT_EQ(chain(kC, list({scalar(5)}), {index({scalar(2)})}), 0);
    EXPECT_EQ(var(kC), "{[], 5}");
    clear_variable(ctx, kC);
    ASSERT_EQ(chain(kC, list({scalar(7), scalar(8)}), {index({row({1, 2})})}), 0);
    EXPECT_EQ(var(kC), "{7, 8}");
    clear_variable(ctx, kC);
    ASSERT_EQ(chain(kC, list({scalar(7)}), {index({scalar(2), scalar(2)})}), 0);
    EXPECT_EQ(var(kC), "cell 2x2{[], [], [], 7}");
}

// The slot holds the index of the variable's block in the heap, so an unchanged slot shows that a
// store did not reallocate, and a changed one that the value moved. Every holder of that index has
// to follow a move.
TEST_F(ChainTest, InPlace) {
    // A store of the same size keeps the block.
    set(kX, row({1, 2, 3}));
    const int32_t first = slot(kX);
    ASSERT_EQ(assign(kX, scalar(5), {scalar(2)}, 1), 0);
    EXPECT_EQ(slot(kX), first);
    // Replacing the whole value goes the same way: three numbers over three numbers fit the old
    // block.
    ASSERT_EQ(chain(kX, row({7, 8, 9}), {store()}), 0);
    EXPECT_EQ(slot(kX), first);
    EXPECT_EQ(var(kX), "1x3[7 8 9]");

    // Deletion gives the block's end back.
    std::vector<double> values;
    for (int k = 1; k <= 100; ++k)
        values.push_back(k);
    set(kX, row(values));
    // Counted after the variable was set, so the difference below comes from the deletion alone.
    const int32_t used = heap_used_units(ctx);
    std::vector<double> span;
    for (int k = 50; k <= 100; ++k)
        span.push_back(k);
    // Elements 50 to 100 are 51 numbers of one unit each, and those 51 units must return to the
    // heap at once.
    ASSERT_EQ(assign(kX, empty(), {row(span)}, 1), 0);
    EXPECT_EQ(heap_used_units(ctx), used - 51);
    EXPECT_EQ(value_descriptor(ctx, 0) != nullptr, true);

    // A growth reallocates once: the Reference and the slot hold the new block.
    set(kS, structure({{"a", scalar(1)}}));
    const Mark before = mark();
    // The operations are called one by one here, because the Reference has to be examined between
    // the selection and the store. The value goes first, as in the helpers.
    push_real(ctx, 2);
    ASSERT_EQ(reference_variable(ctx, kS, true), 0);
    ASSERT_EQ(select_field(ctx, id("b"), 0), 0);
    ReferenceData r;
    // Adding the field b may have moved the variable. The Reference on top of the stack must name
    // the block the slot names now; with the old one the store would write into freed memory.
    std::memcpy(&r, value_data(ctx, 0), sizeof r);
    EXPECT_EQ(r.block, slot(kS));
    // Marks the target as made by this selection: b did not exist before.
    EXPECT_EQ(r.created, 1);
    ASSERT_EQ(store_slice_through_ref(ctx), 0);
    reset(before);
    EXPECT_EQ(var(kS), "struct{a=1, b=2}");
    EXPECT_EQ(check_block(ctx, slot(kS)), "");

    // A global: the value word of its function-table row follows.
    const SymbolId name = id("g");
    const int32_t row_index = ctx->function_count++;
    // The block is filled in only once it has been allocated.
    function_rows(ctx)[row_index] = {kRowVariable, name, -1, -1};
    int32_t value = 0, link = 0;
    // Two units are just enough for the header, so the value starts without data units and any
    // growth needs more room.
    ASSERT_EQ(heap_alloc(ctx, 2, &value), 0);
    *reinterpret_cast<PackedValueHeader*>(heap_data(ctx, value)) = {0, 0, 0, 0};
    function_rows(ctx)[row_index].block = value;
    ASSERT_EQ(heap_alloc(ctx, kGlobalLinkUnits, &link), 0);
    *reinterpret_cast<PackedValueHeader*>(heap_data(ctx, link)) = {kind_bit(ValueKind::reference),
                                                                   kReferenceUnits, 0, 0};
    // The link stores the row's index rather than the value's block, so it stays valid when the
    // value moves. The data follow the header's two units.
    const ReferenceData data{0, kGlobalLink, row_index, 0, 0, 0, kY, 0};
    std::memcpy(heap_data(ctx, link) + 2, &data, sizeof data);
    // From here on an assignment to y goes through the link to the global's value.
    slot(kY) = link;
    // The block right behind the value's is taken (small blocks are taken until one lies
    // there), so that the value cannot grow in place and moves.
    int32_t blocker = 0;
    // value + 2 is the heap word right behind the two-unit block. The bound of 1000 ends the loop
    // if no block ever lands there, and the assertion after it then reports the failure.
    for (int k = 0; k < 1000 && (ctx->heap_base[value + 2].word & kHeapInUse) == 0; ++k)
        ASSERT_EQ(heap_alloc(ctx, 1, &blocker), 0);
    ASSERT_NE(ctx->heap_base[value + 2].word & kHeapInUse, 0u);
    // Three elements cannot fit, so the value has to move.
    ASSERT_EQ(assign(kY, scalar(4), {scalar(3)}, 1), 0);
    // The row must name the new block, while the slot below still holds the link: the move is
    // recorded in the row and y itself does not change.
    EXPECT_NE(function_rows(ctx)[row_index].block, value);
    EXPECT_EQ(slot(kY), link);
    EXPECT_EQ(describe_block_value(function_rows(ctx)[row_index].block), "1x3[0 0 4]");
    EXPECT_EQ(check_block(ctx, function_rows(ctx)[row_index].block), "");
}

// Growth at the end of a vector takes the free room behind its block; a block that must move
// is given room to grow behind it, so that the next growth does not move it again.
TEST_F(IndexedAssignTest, GrowthAtTheEndStaysInItsBlock) {
    set(kX, row({1, 2}));
    // Free room right behind the block.
    const int32_t first = slot(kX);
    // The test depends on this word, right behind the header and the two numbers, belonging to a
    // free block. It is asserted so that a different heap layout shows up here and not as a
    // puzzling failure later.
    ASSERT_EQ(ctx->heap_base[first + kVariableHeaderUnits + 2].word & kHeapInUse, 0u);
    ASSERT_EQ(assign(kX, scalar(3), {scalar(3)}, 1), 0);
    EXPECT_EQ(slot(kX), first);
    EXPECT_EQ(var(kX), "1x3[1 2 3]");
    // Growth by more than one element takes the same path; places 4 and 5 become zeros.
    ASSERT_EQ(assign(kX, scalar(6), {scalar(6)}, 1), 0);
    EXPECT_EQ(slot(kX), first);
    EXPECT_EQ(var(kX), "1x6[1 2 3 0 0 6]");

    // Nothing free behind it: the value moves once, then grows in place again. Small blocks
    // are taken until one lies right behind it.
    const int32_t right_behind = first + kVariableHeaderUnits + 6 + 1;
    int32_t blocker = 0;
    // The heap may first hand out holes elsewhere, so small blocks are taken until one gets the
    // wanted index. The limit keeps a changed placement rule from looping forever.
    for (int k = 0; k < 1000 && blocker != right_behind; ++k)
        ASSERT_EQ(heap_alloc(ctx, 1, &blocker), 0);
    ASSERT_EQ(blocker, right_behind);
    // The neighbour is in use now, so this growth has to move the block.
    ASSERT_EQ(assign(kX, scalar(7), {scalar(7)}, 1), 0);
    const int32_t moved = slot(kX);
    EXPECT_NE(moved, first);
    // The slot stays the same because the move left room behind the new block. Without that room
    // each further element would copy the vector again.
    ASSERT_EQ(assign(kX, scalar(8), {scalar(8)}, 1), 0);
    EXPECT_EQ(slot(kX), moved);
    EXPECT_EQ(var(kX), "1x8[1 2 3 0 0 6 7 8]");

    // A column stays a column.
    set(kY, col({1, 2}));
    ASSERT_EQ(assign(kY, scalar(4), {scalar(4)}, 1), 0);
    EXPECT_EQ(var(kY), "4x1[1 2 0 4]");
}

// A cell made by cell(1, n) and filled by index stores, unit for unit, what the same cell built
// whole stores: filled in order with the block growing in place or moving (other blocks taken
// between the fills), out of order, and with an element stored twice.
TEST_F(IndexedAssignTest, FilledCellStoresWhatTheBuiltCellStores) {
    // Lengths and classes differ, and a [] and a nested list are among the values, so the stores
    // change the size of an element in different ways.
    const std::vector<Builder> values = {scalar(1),        chars("two"),
                                         row({3, 3, 3}),   int8_row({4, 4}),
                                         empty(),          list({scalar(6), chars("six")})};
    // Pushes a 1 x 6 cell whose elements are still empty. Filling it replaces elements that exist,
    // so its dimensions stay as they are.
    const Builder emptied = [](EngineContext* c) {
        const int32_t dims[2] = {1, 6};
        ASSERT_EQ(push_cell_array(c, 2, dims), 0);
    };
    set(kY, cell({1, 6}, values));
    struct Order {
        const char* label;
        std::vector<int> indices;  // from 1; the last store of an index counts
        bool take_blocks;          // a small block is taken after each store
    };
    // Taking a small block after each store tends to occupy the room behind the cell, which makes
    // the later stores move it. Without that it can grow where it lies.
    for (const Order& o : {Order{"in order", {1, 2, 3, 4, 5, 6}, false},
                           Order{"in order, moving", {1, 2, 3, 4, 5, 6}, true},
                           Order{"out of order", {3, 1, 6, 2, 4, 5}, false},
                           Order{"stored twice", {1, 2, 3, 2, 4, 5, 6}, true}}) {
        SCOPED_TRACE(o.label);
        set(kX, emptied);
        std::vector<int32_t> taken;
        for (size_t j = 0; j < o.indices.size(); ++j) {
            const int k = o.indices[j];
            // The first store of the index stored twice puts a longer value there.
            const bool again = std::count(o.indices.begin() + j + 1, o.indices.end(), k) > 0;
            const Builder v = again ? row({9, 9, 9, 9, 9}) : values[k - 1];
            ASSERT_EQ(assign_brace(kX, v, {scalar(k)}, 1), 0) << k;
            if (o.take_blocks) take_small_block(&taken);
        }
        // Whatever the order, the units must equal those of the cell in y, which was built whole.
        expect_same_store(kX, kY, taken);
    }
}

// A cell or struct array grown or stored by index, one element at a time, stores unit for unit
// what the same array built whole stores: growth along a row or a column (the new elements after
// the old ones), with the block growing in place or moving, a struct array's new structures
// named like its first, growth that moves old elements (a 2 x 2 cell to 3 x 3), c(k) = {v} on
// cells and lists, and cells of cells.
TEST_F(IndexedAssignTest, ArraysGrownByIndexStoreWhatTheBuiltArraysStore) {
    // x(k).f = v on a struct array (brace false) or x{k} = v on a cell.
    const auto store_at = [&](int n, bool field, const std::vector<Builder>& indices,
                              const Builder& v) {
        const Mark before = mark();
        v(ctx);
        EXPECT_EQ(reference_variable(ctx, n, true), 0);
        push_all(indices);
        int e = select_list_element(ctx, field, static_cast<int>(indices.size()), 0,
                                    field ? id("f") : 0);
        // The store needs the Reference that a successful selection leaves, so it is skipped after
        // an error.
        if (e == 0) e = store_slice_through_ref(ctx);
        reset(before);
        EXPECT_EQ(check_block(ctx, slot(n)), "");
        return e;
    };
    // Gives each structure the fields f and g in this order. The order counts, because the
    // comparison is made on raw units.
    const auto fg = [](Builder f, Builder g) { return Fields{{"f", f}, {"g", g}}; };
    struct Case {
        const char* label;
        Builder start;
        bool field;
        std::vector<std::vector<Builder>> stores;  // indices; the value is the store's number
        Builder built;
        bool take_blocks;  // a small block is taken after each store
    };
    // In the first row the stores 1, 2 and 3 go to the places 2, 3 and 5, so place 4 stays [] and
    // the cell reads 0, 1, 2, [], 3. In the 2 x 2 to 3 x 3 row the old second row moves from place
    // 3 to place 4, since each row gets longer.
    const std::vector<Case> cases = {
        {"cell row", cell({1, 1}, {scalar(0)}), false,
         {{scalar(2)}, {scalar(3)}, {scalar(5)}},
         cell({1, 5}, {scalar(0), scalar(1), scalar(2), empty(), scalar(3)}), false},
        {"cell row, moving", cell({1, 1}, {scalar(0)}), false,
         {{scalar(2)}, {scalar(3)}, {scalar(5)}},
         cell({1, 5}, {scalar(0), scalar(1), scalar(2), empty(), scalar(3)}), true},
        {"cell column", cell({2, 1}, {scalar(0), empty()}), false,
         {{scalar(3)}, {scalar(4), scalar(1)}},
         cell({4, 1}, {scalar(0), empty(), scalar(1), scalar(2)}), false},
        {"cell of three dims along its last", cell({1, 1, 1}, {scalar(0)}), false,
         {{scalar(1), scalar(1), scalar(3)}},
         cell({1, 1, 3}, {scalar(0), empty(), scalar(1)}), false},
        {"2 x 2 cell to 3 x 3", cell({2, 2}, {scalar(10), scalar(20), scalar(30), scalar(40)}),
         false,
         {{scalar(3), scalar(3)}},
         cell({3, 3}, {scalar(10), scalar(20), empty(), scalar(30), scalar(40), empty(), empty(),
                       empty(), scalar(1)}),
         false},
        {"struct array row", struct_array({1, 1}, {fg(scalar(0), chars("g"))}), true,
         {{scalar(2)}, {scalar(4)}},
         struct_array({1, 4}, {fg(scalar(0), chars("g")), fg(scalar(1), empty()),
                               fg(empty(), empty()), fg(scalar(2), empty())}),
         false},
        {"struct array row, moving", struct_array({1, 1}, {fg(scalar(0), chars("g"))}), true,
         {{scalar(2)}, {scalar(3)}, {scalar(4)}},
         struct_array({1, 4}, {fg(scalar(0), chars("g")), fg(scalar(1), empty()),
                               fg(scalar(2), empty()), fg(scalar(3), empty())}),
         true},
        {"struct array column", struct_array({2, 1}, {fg(scalar(0), empty()), fg(empty(), empty())}),
         true,
         {{scalar(3), scalar(1)}},
         struct_array({3, 1}, {fg(scalar(0), empty()), fg(empty(), empty()),
                               fg(scalar(1), empty())}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        set(kX, c.start);
        set(kY, c.built);
        std::vector<int32_t> taken;
        for (size_t j = 0; j < c.stores.size(); ++j) {
            // The position in the list of stores, from 1, is the value, so a store that landed in
            // the wrong place is recognized by its number.
            ASSERT_EQ(store_at(kX, c.field, c.stores[j], scalar(static_cast<double>(j + 1))), 0);
            if (c.take_blocks) take_small_block(&taken);
        }
        // Also returns the small blocks, so the next case does not start with a heap crowded by
        // this one.
        expect_same_store(kX, kY, taken);
    }

    // c(k) = {v}: one element stored where it lies, growing the cell or list, replacing a value
    // by a longer and by a shorter one.
    struct ParenCase {
        const char* label;
        Builder start;
        std::vector<std::pair<int, Builder>> stores;  // index from 1, value
        Builder built;
    };
    // The list is grown to three elements, and then its second element goes from one number to
    // three and back to one. The third element has to move both ways and must end up exactly where
    // the built list has it.
    const std::vector<ParenCase> paren = {
        {"cell row", cell({1, 1}, {scalar(0)}),
         {{2, chars("two")}, {4, row({4, 4})}, {1, empty()}},
         cell({1, 4}, {empty(), chars("two"), empty(), row({4, 4})})},
        {"list", list({}),
         {{1, scalar(1)}, {2, scalar(2)}, {3, scalar(3)}, {2, row({5, 5, 5})}, {2, scalar(7)}},
         list({scalar(1), scalar(7), scalar(3)})},
        {"cell column", cell({3, 1}, {scalar(1), scalar(2), scalar(3)}),
         {{2, list({scalar(8), chars("x")})}, {5, scalar(5)}},
         cell({5, 1}, {scalar(1), list({scalar(8), chars("x")}), scalar(3), empty(), scalar(5)})},
    };
    for (const ParenCase& c : paren) {
        SCOPED_TRACE(c.label);
        set(kX, c.start);
        set(kY, c.built);
        // The value is wrapped in a 1 x 1 cell, because c(k) = v accepts a container and not the
        // bare value.
        for (const auto& [k, v] : c.stores)
            ASSERT_EQ(assign(kX, cell({1, 1}, {v}), {scalar(k)}, 1), 0) << k;
        expect_same_store(kX, kY, {});
    }

    // c{k}{1} = v on a cell of one-element cells, and each read back.
    std::vector<Builder> inner, changed;
    // The cells differ in their numbers only: k in the starting cell, 100 + k in the expected one.
    for (int k = 0; k < 12; ++k) {
        inner.push_back(cell({1, 1}, {scalar(k)}));
        changed.push_back(cell({1, 1}, {scalar(100 + k)}));
    }
    set(kX, cell({1, 12}, inner));
    for (int k = 0; k < 12; ++k) {
        const Mark before = mark();
        scalar(100 + k)(ctx);
        // Two brace selections follow each other. The first turns the Reference and k + 1 into a
        // Reference to the inner cell, and the second leads from there to its single element, with
        // the value waiting below.
        ASSERT_EQ(reference_variable(ctx, kX, true), 0);
        scalar(k + 1)(ctx);
        ASSERT_EQ(select_list_element(ctx, false, 1, 0, 0), 0);
        scalar(1)(ctx);
        ASSERT_EQ(select_list_element(ctx, false, 1, 0, 0), 0);
        ASSERT_EQ(store_slice_through_ref(ctx), 0);
        reset(before);
        // Checked after each of the twelve stores, so damage is reported at the store that caused
        // it.
        ASSERT_EQ(check_block(ctx, slot(kX)), "");
    }
    set(kY, cell({1, 12}, changed));
    expect_same_store(kX, kY, {});
}

// subsasgn takes the target, a structure with the fields type and subs, and the new value from the
// stack and leaves the changed target. No variable is involved. For "()" and "{}" subs is a list
// or cell of indices, where the text ":" stands for a colon; for "." it is the field's name.
TEST_F(IndexedAssignTest, Subsasgn) {
    struct Case {
        const char* label;
        Builder target;
        const char* type;
        Builder subs;
        Builder value;
        int error;
        // Compared for successful cases only; the rows that expect an error leave it empty.
        const char* result;
    };
    const Case cases[] = {
        {"()", row({1, 2, 3}), "()", list({scalar(5)}), scalar(9), 0, "1x5[1 2 3 0 9]"},
        {"() deletion", mat(2, 3, {1, 2, 3, 4, 5, 6}), "()", list({chars(":"), scalar(2)}), empty(),
         0, "2x2[1 3 4 6]"},
        {"() cells", list({scalar(1), scalar(2)}), "()", cell({1, 1}, {scalar(2)}), list({}), 0,
         "{1}"},
        {"{}", list({scalar(1), scalar(2)}), "{}", list({scalar(4)}), scalar(5), 0,
         "{1, 2, [], 5}"},
        {".", structure({{"f", scalar(1)}}), ".", chars("g"), scalar(2), 0, "struct{f=1, g=2}"},
        {". existing", structure({{"f", scalar(1)}, {"g", scalar(3)}}), ".", chars("f"), chars("z"),
         0, "struct{f='z', g=3}"},
        {"subs string", row({1}), "()", list({chars("a")}), scalar(1), err::badIndexType, ""},
        {"type", row({1}), "[]", list({scalar(1)}), scalar(1), err::unknownOpt, ""},
        {"function reference",
         [](EngineContext* c) {
             push_raw(c, kind_bit(ValueKind::binary), 1, tag_word(BinaryTag::function_reference));
         },
         "()", list({scalar(1)}), scalar(1), err::wrongType46, ""},
        {"size", row({1, 2}), "()", list({row({1, 2})}), row({1, 2, 3}), err::incompAsgnSize, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Mark before = mark();
        c.target(ctx);
        // Has to be pushed between the target and the value, since the arguments are found by
        // their position.
        structure({{"type", chars(c.type)}, {"subs", c.subs}})(ctx);
        c.value(ctx);
        // "()" and "{}" set up a code block; the interpreter runs it.
        int e = subsasgn(ctx);
        // An error, or a case finished without a code block, leaves nothing to run.
        if (e == 0 && ctx->code_kind != 0) {
            e = vm_run(ctx, 0);
            // An uncaught error leaves the block's frame for the host to unwind.
            if (e != 0) unwind_frames(ctx, 0);
        }
        EXPECT_EQ(e, c.error);
        if (c.error == 0) {
            // Three arguments went in and one result remains, so the top lies one descriptor above
            // the mark.
            EXPECT_EQ(mark().top, before.top + kDescriptorWords);
            EXPECT_EQ(top_text(), c.result);
        }
        reset(before);
        // Holds after a normal end and after the unwinding alike.
        EXPECT_EQ(ctx->innermost_frame, 0);
    }
}

TEST_F(ChainTest, FieldsNamedByStrings) {
    // s.(name) = v and s(i).(name) = v through a Reference (opcodes 103 and 107).
    const Mark before = mark();
    // The value goes below the Reference, as in the other forms, and the name goes on top.
    push_real(ctx, 3);
    ASSERT_EQ(reference_variable(ctx, kS, true), 0);
    chars("alpha")(ctx);
    // Consumes the string and leaves a Reference to the field, which is created together with the
    // structure because s is undefined.
    ASSERT_EQ(select_field_by_name(ctx, 0), 0);
    ASSERT_EQ(store_slice_through_ref(ctx), 0);
    EXPECT_EQ(mark().top, before.top);
    EXPECT_EQ(var(kS), "struct{alpha=3}");

    push_real(ctx, 4);
    ASSERT_EQ(reference_variable(ctx, kS, true), 0);
    // The index comes before the name, so the string is on top when the selection starts.
    push_real(ctx, 2);
    chars("beta")(ctx);
    ASSERT_EQ(select_list_element_by_name(ctx, 1, 0), 0);
    ASSERT_EQ(store_slice_through_ref(ctx), 0);
    // Index 2 turns the single structure into an array of two. Both get both fields, with [] where
    // nothing was stored.
    EXPECT_EQ(var(kS), "struct 1x2{alpha=3, beta=[]; alpha=[], beta=4}");
    EXPECT_EQ(check_block(ctx, slot(kS)), "");

    ASSERT_EQ(reference_variable(ctx, kS, true), 0);
    chars("")(ctx);
    // An empty string cannot name a field and gives the same error code as interning an empty
    // name.
    EXPECT_EQ(select_field_by_name(ctx, 0), err::nullName);
    // The refused selection may leave its operands, so the stack is put back by hand.
    reset(before);
}

}  // namespace
}  // namespace mervato::testing
