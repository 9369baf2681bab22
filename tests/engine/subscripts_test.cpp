// Subscripts and storage positions, the split of an array along one dimension, the check and
// analysis of index lists, the walk over a selection, brace indices, and lists rebuilt from the
// offset arrays of their elements.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "support/indexing_fixture.h"
#include "support/list_fixture.h"

namespace mervato::testing {
namespace {

using SubscriptTest = ValueStackTest;

// The expected numbers show the storage order: rows lie contiguous within a page and pages follow
// one another. Along dimension 0 of a 2 x 3 x 4 array, neighbours are therefore 3 apart (inner), a
// line has 2 elements (length) and the 4 pages repeat it (outer). Outer times inner times length
// gives the element count, here 24.
TEST_F(SubscriptTest, SplitDims) {
    struct Case {
        std::vector<int32_t> dims;
        int dim, chosen;
        int32_t outer, inner, length;
    };
    // A dimension of -1 picks the first one whose extent is not 1, so {1, 1, 4} gives 2, and {1,
    // 1} falls back to 0. A dimension past the last, such as 3 of {2, 3, 4}, has length 1 and
    // steps over the whole array, 24 elements.
    const Case cases[] = {
        {{2, 3}, 0, 0, 1, 3, 2},    {{2, 3}, 1, 1, 2, 1, 3},     {{1, 5}, -1, 1, 1, 1, 5},
        {{1, 1}, -1, 0, 1, 1, 1},   {{2, 3, 4}, 2, 2, 1, 6, 4},  {{2, 3, 4}, 0, 0, 4, 3, 2},
        {{2, 3, 4}, 1, 1, 8, 1, 3}, {{2, 3, 4}, 3, 3, 1, 24, 1}, {{1, 1, 4}, -1, 2, 1, 1, 4},
    };
    for (const Case& c : cases) {
        // split_dims writes its choice back through the pointer, so it gets a copy and the case
        // keeps the requested dimension for the failure message.
        int dim = c.dim;
        int32_t out[3] = {-1, -1, -1};
        split_dims(static_cast<int>(c.dims.size()), c.dims.data(), &dim, out);
        EXPECT_EQ(dim, c.chosen);
        EXPECT_EQ((std::vector<int32_t>{out[0], out[1], out[2]}),
                  (std::vector<int32_t>{c.outer, c.inner, c.length}))
            << "dims " << c.dims.size() << " along " << c.dim;
    }
}

TEST_F(SubscriptTest, OffsetsAndRebuilding) {
    // A 2 x 2 cell array of 10, 20, 30, 40, rebuilt from its offsets in reverse order.
    push_cell_of(ctx, {2, 2}, 10);
    // Pushes the offsets as an array on top, which moves the cell to depth 1. They count 8-byte
    // units from the start of the cell's own data: five units come before the first element, and
    // each element takes a two-unit header plus one double, hence steps of 3.
    ASSERT_EQ(list_element_offsets(ctx, 0, false), 0);
    int32_t numel = 0, size = 0;
    uint8_t is_unsigned = 0;
    void* data = nullptr;
    int32_t dims[kMaxListDims];
    ASSERT_EQ(get_int_array(ctx, 0, nullptr, dims, &numel, &size, &is_unsigned, &data), 0);
    ASSERT_EQ(numel, 4);
    auto* offsets = static_cast<int32_t*>(data);
    EXPECT_EQ((std::vector<int32_t>(offsets, offsets + 4)), (std::vector<int32_t>{5, 8, 11, 14}));
    // The pointer leads into the array on the stack, so swapping here changes what
    // build_list_value reads next.
    std::swap(offsets[0], offsets[3]);
    std::swap(offsets[1], offsets[2]);
    // Source at depth 1, offsets at depth 0. The result is pushed on top and both inputs stay,
    // which is why three values are dropped afterwards.
    ASSERT_EQ(build_list_value(ctx, 1, 0, 0), 0);
    for (int n = 1; n <= 4; ++n) {
        // Element numbers start at 1. With the offsets reversed, n = 1 gives 10 * (5 - 1) = 40 and
        // n = 4 gives 10.
        ASSERT_EQ(get_list_element(ctx, 0, n), 0);
        EXPECT_EQ(pop_scalar(ctx), 10 * (5 - n));
    }
    drop_below(ctx, 0, 3);

    // Two structures by absolute offsets: a 1 x 2 struct array of two fields; one alone stays a
    // structure; no offset gives the empty structure.
    push_struct(ctx, {{"a", 1}, {"b", 2}});
    push_struct(ctx, {{"a", 3}, {"b", 4}});
    // With true the offsets do not depend on a source value, so those of different structures can
    // be mixed in one array. This push moves the second structure to depth 1, so the same call
    // repeated reads that one.
    ASSERT_EQ(list_element_offsets(ctx, 1, true), 0);  // of the first structure
    ASSERT_EQ(list_element_offsets(ctx, 1, true), 0);  // of the second
    int32_t joined[2];
    for (int k = 0; k < 2; ++k) {
        // The offsets of the first structure lie below those of the second, so k = 0 reads depth 1
        // and k = 1 reads depth 0. Each array holds a single offset, as a structure counts as one
        // element.
        ASSERT_EQ(get_int_array(ctx, 1 - k, nullptr, dims, &numel, &size, &is_unsigned, &data), 0);
        joined[k] = *static_cast<int32_t*>(data);
    }
    const int32_t row_dims[2] = {1, 2};
    ASSERT_EQ(push_int_array(ctx, 2, row_dims, 4, false, &data), 0);
    static_cast<int32_t*>(data)[0] = joined[0];
    static_cast<int32_t*>(data)[1] = joined[1];
    // A source of -1 marks the offsets as absolute, and the last argument is the number of fields
    // in each structure.
    ASSERT_EQ(build_list_value(ctx, -1, 0, 2), 0);
    int32_t fields = 0;
    ASSERT_EQ(get_list_info(ctx, 0, 's', nullptr, dims, &numel, &fields, nullptr), 0);
    EXPECT_EQ(numel, 2);
    EXPECT_EQ(fields, 2);
    ASSERT_EQ(get_struct_array_field(ctx, 0, 2, "b", -1), 0);
    EXPECT_EQ(pop_scalar(ctx), 4);
    // Drops just the struct array. The two structures must stay on the stack, because joined still
    // holds offsets into them for the next step.
    drop_below(ctx, 0, 1);

    const int32_t one[2] = {1, 1};
    ASSERT_EQ(push_int_array(ctx, 2, one, 4, false, &data), 0);
    static_cast<int32_t*>(data)[0] = joined[1];
    ASSERT_EQ(build_list_value(ctx, -1, 0, 2), 0);
    // Size 6 is two fields of three units each, a two-unit header and one double. The descriptor
    // is that of a plain structure, with no array dims around it.
    EXPECT_EQ(top(), (ValueDescriptor{0x04, 6, 1}));
    drop_below(ctx, 0, 2);

    const int32_t none[2] = {0, 0};
    ASSERT_EQ(push_int_array(ctx, 2, none, 4, false, nullptr), 0);
    ASSERT_EQ(build_list_value(ctx, -1, 0, 2), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0x04, 0, 1}));
}

// Subscripts and linear positions are zero-based here. For {1, 2, 3} in 2 x 3 x 4 the position is
// 3 * 6 for the page, 1 * 3 for the row and 2 for the column, 23 in all. No subscripts give 0, and
// a single one is the linear position itself.
TEST(Subscripts, IndexAndSubscripts) {
    const int32_t dims[] = {2, 3, 4};
    const int32_t subs[] = {1, 2, 3};
    EXPECT_EQ(subscripts_to_index(3, dims, 3, subs), 23);
    EXPECT_EQ(subscripts_to_index(3, dims, 0, subs), 0);
    EXPECT_EQ(subscripts_to_index(3, dims, 1, subs), 1);
    // Subscripts beyond the array's own dims count with extent 1.
    const int32_t four[] = {1, 2, 0, 0};
    EXPECT_EQ(subscripts_to_index(2, dims, 4, four), 5);

    struct Case {
        int64_t linear;
        std::vector<int32_t> subs;
    };
    // Position 24 is one past the end and wraps to {0, 0, 0} instead of failing, so a caller has
    // to check the range first. Position 6 is the start of the second page.
    const Case cases[] = {
        {23, {1, 2, 3}}, {24, {0, 0, 0}}, {0, {0, 0, 0}}, {5, {1, 2, 0}}, {6, {0, 0, 1}}};
    for (const Case& c : cases) {
        int32_t out[3] = {-1, -1, -1};
        index_to_subscripts(3, dims, c.linear, out);
        EXPECT_EQ(std::vector<int32_t>(out, out + 3), c.subs) << c.linear;
        // The round trip holds only inside the array, since 24 wraps and would come back as 0.
        if (c.linear < 24) {
            EXPECT_EQ(subscripts_to_index(3, dims, 3, out), c.linear);
        }
    }
    int32_t one = -1;
    // A single subscript takes the whole position without reduction by an extent: 17 stays 17
    // although dims[0] is 2.
    index_to_subscripts(1, dims, 17, &one);
    EXPECT_EQ(one, 17);
}

class IndexCheckTest : public IndexingTest {
  protected:
    // The class word of the value at the given depth, or -1 when the value has no array header.
    int32_t class_of(int depth) {
        const ArrayHeader* h = value_array_header(ctx, depth);
        return h ? class_word(h->array_class) : -1;
    }
};

TEST_F(IndexCheckTest, CheckIndices) {
    struct Case {
        const char* label;
        Builder index;
        int error;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The check converts an index to int32 but does not judge its lower bound: -1 passes here, and
    // a zero is refused only later by analyze_indices. 2147483648 is one more than int32 can hold.
    // NaN is reported as out of range, not as a fraction.
    const Case cases[] = {
        {"cell", cell({1, 1}, {scalar(1)}), err::badIndexType},
        {"fraction", scalar(1.5), err::nonIntegerIndex},
        {"2^31", scalar(2147483648.0), err::indexOutOfRange},
        {"NaN", scalar(nan), err::indexOutOfRange},
        {"negative", scalar(-1), err::ok},
        {"char", chars("a"), err::ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int32_t before = depth();
        c.index(ctx);
        int count = -1;
        EXPECT_EQ(check_indices(ctx, 1, 0, &count, false), c.error);
        // The count of index values is set even when the check fails, so a caller can still drop
        // them.
        EXPECT_EQ(count, 1);
        if (c.error == err::ok) {
            EXPECT_EQ(class_of(0), class_word(ArrayClass::int32));
        }
        drop_below(ctx, 0, 1);
        EXPECT_EQ(depth(), before);
    }

    // A mask stays logical; colons have no value; a failure on the second index leaves the first
    // converted.
    int count = 0;
    push_all({scalar(2), logicals({1, 0}), scalar(1.5)});
    // Bit k of the mask marks position k as a colon, so 0b0100 means x(2, mask, :, 1.5): four
    // positions but three values on the stack. Conversion runs from the first index up and stops
    // at 1.5, which is still a double.
    EXPECT_EQ(check_indices(ctx, 4, 0b0100, &count, false), err::nonIntegerIndex);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(class_of(2), class_word(ArrayClass::int32));
    EXPECT_TRUE(is_logical(ctx, 1));
    EXPECT_TRUE(is_double(ctx, 0));
    drop_below(ctx, 0, 3);

    // Below the indices an object of a VRK class or a function value: they are call arguments.
    const SymbolId klass = intern(ctx, "K");
    const std::vector<std::pair<const char*, Builder>> callees = {
        {"object", [&](EngineContext* c) { push_raw(c, kind_bit(ValueKind::list), 0, klass); }},
        {"function reference",
         [](EngineContext* c) {
             push_raw(c, kind_bit(ValueKind::binary), 1, tag_word(BinaryTag::function_reference),
                      {0x0000006600000001u});
         }},
    };
    for (const auto& [label, callee] : callees) {
        SCOPED_TRACE(label);
        callee(ctx);
        push_all({scalar(1.5), scalar(2)});
        // The last argument asks the check to look at the value below the indices. As that one is
        // called rather than indexed, 1.5 is no error and even the 2 is left a double.
        EXPECT_EQ(check_indices(ctx, 2, 0, &count, true), 0);
        EXPECT_EQ(count, 2);
        EXPECT_TRUE(is_double(ctx, 0));
        EXPECT_TRUE(is_double(ctx, 1));
        drop_below(ctx, 0, 3);
    }
}

TEST_F(IndexCheckTest, AnalyzeIndices) {
    const Builder colon;  // no value
    struct Case {
        const char* label;
        std::vector<int32_t> dims;  // empty: an undefined target
        int positions;
        uint32_t mask;
        std::vector<Builder> values;
        bool growth, sort_unique;
        int error;
        std::vector<int32_t> result;  // selection dims
        int64_t total;
        std::vector<int32_t> grown;  // when growth is needed
    };
    // Growth by one linear index follows the target's shape: a row grows to 1 x n, a column to n x
    // 1, an undefined target becomes a row, and a matrix fails. The largest index decides, so [7
    // 3] gives 1 x 7. A vector mask may differ in orientation from a vector target but must match
    // its length. With fewer positions than dims, a final colon is needed to take up the remaining
    // dimensions. A colon past the array's dims adds no result dimension.
    const Case cases[] = {
        {"x(5) on a row", {1, 2}, 1, 0, {scalar(5)}, true, false, 0, {1}, 1, {1, 5}},
        {"x(5) on a column", {2, 1}, 1, 0, {scalar(5)}, true, false, 0, {1}, 1, {5, 1}},
        {"x(5) on a matrix",
         {2, 2},
         1,
         0,
         {scalar(5)},
         true,
         false,
         err::indexOutOfRange,
         {},
         0,
         {}},
        {"x([7 3]) on a row", {1, 2}, 1, 0, {row({7, 3})}, true, false, 0, {2}, 2, {1, 7}},
        {"x(3) undefined", {}, 1, 0, {scalar(3)}, true, false, 0, {1}, 1, {1, 3}},
        {"x(5) read", {1, 2}, 1, 0, {scalar(5)}, false, false, err::indexOutOfRange, {}, 0, {}},
        {"x(0)", {1, 2}, 1, 0, {scalar(0)}, true, false, err::indexOutOfRange, {}, 0, {}},
        {"mask of 3 on 4",
         {1, 4},
         1,
         0,
         {logicals({1, 0, 1})},
         false,
         false,
         err::incompSize33,
         {},
         0,
         {}},
        {"1 x 4 mask on a column",
         {4, 1},
         1,
         0,
         {logicals({1, 0, 1, 1})},
         false,
         false,
         0,
         {3},
         3,
         {}},
        {"2 x 2 mask on 1 x 4",
         {1, 4},
         1,
         0,
         {logicals({1, 0, 1, 1}, {2, 2})},
         false,
         false,
         err::incompSize33,
         {},
         0,
         {}},
        {"a(1, 2) on 2x2x2",
         {2, 2, 2},
         2,
         0,
         {scalar(1), scalar(2)},
         false,
         false,
         err::wrongNumInd,
         {},
         0,
         {}},
        {"a(1, :) on 2x2x2", {2, 2, 2}, 2, 0b10, {scalar(1)}, false, false, 0, {1, 2, 2}, 4, {}},
        {"a(1, :, :) on 2x3", {2, 3}, 3, 0b110, {scalar(1)}, false, false, 0, {1, 3}, 3, {}},
        {"a(:, 1, 1, :) on 2x3",
         {2, 3},
         4,
         0b1001,
         {scalar(1), scalar(1)},
         false,
         false,
         0,
         {2, 1, 1},
         2,
         {}},
        {"x(:) of an empty x", {0, 0}, 1, 0b1, {}, false, false, 0, {0, 0}, 0, {}},
        {"a(2, 3) = v on 2 x 2",
         {2, 2},
         2,
         0,
         {scalar(2), scalar(3)},
         true,
         false,
         0,
         {1, 1},
         1,
         {2, 3}},
        {"y(2, :) = 1x3 undefined", {}, 2, 0b10, {scalar(2)}, true, false, 0, {1, 3}, 3, {2, 3}},
        {"a(2, [1 3]) on 2x3",
         {2, 3},
         2,
         0,
         {scalar(2), row({1, 3})},
         false,
         false,
         0,
         {1, 2},
         2,
         {}},
        {"deletion [3 1 3]", {1, 4}, 1, 0, {row({3, 1, 3})}, false, true, 0, {2}, 2, {}},
        {"17 positions", {2, 2}, 17, 0x1FFFF, {}, false, false, err::outOfRangeArg, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int32_t before = depth();
        push_all(c.values);
        int count = 0;
        ASSERT_EQ(check_indices(ctx, c.positions, c.mask, &count, false), 0);
        ASSERT_EQ(count, static_cast<int>(c.values.size()));
        // The shape of the assigned value. An undefined target has no extents, so in y(2, :) the
        // colon takes its extent 3 from here, and row 2 makes the grown shape 2 x 3.
        const int32_t rhs[2] = {1, 3};
        IndexAnalysis a;
        const int e = analyze_indices(ctx, static_cast<int>(c.dims.size()),
                                      c.dims.empty() ? nullptr : c.dims.data(), 2, rhs, c.positions,
                                      c.mask, c.sort_unique, c.growth, &a);
        EXPECT_EQ(e, c.error);
        if (e == 0) {
            EXPECT_EQ(std::vector<int32_t>(a.dims, a.dims + a.ndims), c.result);
            EXPECT_EQ(a.total, c.total);
            EXPECT_EQ(a.values, count);
            EXPECT_EQ(a.growth, !c.grown.empty());
            if (a.growth) {
                std::vector<int32_t> grown(a.grown_dims, a.grown_dims + a.grown_ndims);
                // The analysis may report trailing extents of 1, which do not change the shape.
                // They are removed down to two dims before the comparison.
                while (grown.size() > 2 && grown.back() == 1)
                    grown.pop_back();
                EXPECT_EQ(grown, c.grown);
            }
        }
        // With sort_unique the list [3 1 3] becomes {1, 3}, so a deletion meets each position once
        // and in ascending order. The entries stay one-based, hence the subtraction.
        if (std::string(c.label) == "deletion [3 1 3]") {
            ASSERT_NE(a.lists[0], nullptr);
            EXPECT_EQ(a.lengths[0], 2);
            EXPECT_EQ(a.lists[0][0] - 1, 0);
            EXPECT_EQ(a.lists[0][1] - 1, 2);
        }
        if (std::string(c.label) == "x(0)" || std::string(c.label) == "x(5) read") {
            // The offending index is reported as the program wrote it, one-based: 0 for x(0) and 5
            // for x(5).
            EXPECT_EQ(a.bad_index, std::string(c.label) == "x(0)" ? 0 : 5);
        }
        drop_below(ctx, 0, count);
        EXPECT_EQ(depth(), before);
    }
}

TEST_F(IndexCheckTest, SelectionWalk) {
    // a(2, [1 3]) on 2 x 3 selects positions 3 and 5; a([3 1]) on anything 2 and 0; a mask of a
    // column the true entries in order.
    struct Case {
        std::vector<int32_t> dims;
        int positions;
        uint32_t mask;
        std::vector<Builder> values;
        std::vector<int64_t> walked;
    };
    // Walked positions are zero-based, and the last index varies fastest within a page. For a(:,
    // [3 1]) on 2 x 3 the first row gives 2 and 0 and the second, starting at 3, gives 5 and 3.
    const Case cases[] = {
        {{2, 3}, 2, 0, {scalar(2), row({1, 3})}, {3, 5}},
        {{2, 3}, 1, 0, {row({3, 1})}, {2, 0}},
        {{2, 3}, 2, 0b01, {row({3, 1})}, {2, 0, 5, 3}},
        {{3, 1}, 1, 0, {logicals({0, 1, 1})}, {1, 2}},
        {{2, 2, 2}, 3, 0b011, {scalar(2)}, {4, 5, 6, 7}},
        // Whole rows and everything: runs of consecutive positions.
        {{2, 3}, 2, 0b10, {scalar(2)}, {3, 4, 5}},
        {{2, 3}, 1, 0b1, {}, {0, 1, 2, 3, 4, 5}},
        {{3, 2}, 2, 0b10, {row({3, 1})}, {4, 5, 0, 1}},
    };
    // The same positions walked in runs, cut short here and there as a poll's block would.
    const auto walked_in_runs = [](SelectionWalk walk, int64_t total) {
        std::vector<int64_t> walked;
        for (int64_t j = 0; j < total;) {
            // At an even j at most 2 positions are taken, so longer runs are left in the middle
            // and run() must then report what remains. For {0, 1, 2, 3, 4, 5} this gives three
            // pieces of 2. The loop ends only if run() is at least 1 while positions are left.
            const int64_t n = std::min<int64_t>(walk.run(), j % 2 == 0 ? 2 : total);
            for (int64_t k = 0; k < n; ++k)
                walked.push_back(walk.position() + k);
            walk.advance_run(n);
            j += n;
        }
        return walked;
    };
    for (const Case& c : cases) {
        push_all(c.values);
        int count = 0;
        ASSERT_EQ(check_indices(ctx, c.positions, c.mask, &count, false), 0);
        IndexAnalysis a;
        ASSERT_EQ(analyze_indices(ctx, static_cast<int>(c.dims.size()), c.dims.data(), 0, nullptr,
                                  c.positions, c.mask, false, false, &a),
                  0);
        SelectionWalk walk(a, static_cast<int>(c.dims.size()), c.dims.data());
        EXPECT_EQ(walked_in_runs(walk, a.total), c.walked);
        std::vector<int64_t> walked;
        for (int64_t k = 0; k < a.total; ++k, walk.advance())
            walked.push_back(walk.position());
        EXPECT_EQ(walked, c.walked);
        drop_below(ctx, 0, count);
    }
    // A whole 2 x 2 array placed into 3 x 3.
    const int32_t from[] = {2, 2}, to[] = {3, 3};
    // Positions are those in the larger array: the second source row starts at 3, the row length
    // of the target, not at 2.
    SelectionWalk walk = SelectionWalk::over_array(2, from, 2, to);
    EXPECT_EQ(walked_in_runs(walk, 4), (std::vector<int64_t>{0, 1, 3, 4}));
    std::vector<int64_t> walked;
    for (int k = 0; k < 4; ++k, walk.advance())
        walked.push_back(walk.position());
    EXPECT_EQ(walked, (std::vector<int64_t>{0, 1, 3, 4}));
}

TEST_F(IndexCheckTest, ScalarIndices) {
    int32_t out[kMaxIndexPositions + 1] = {};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        Builder value;
        int error;
    };
    // Unlike check_indices, this call has its own error codes for a cell and a fraction, and it
    // refuses a zero at once.
    const Case cases[] = {
        {"cell", cell({1, 1}, {scalar(1)}), err::badListIndex},
        {"vector", row({1, 2}), err::nonScalarArg},
        {"zero", scalar(0), err::indexOutOfRange},
        {"NaN", scalar(nan), err::indexOutOfRange},
        {"fraction", scalar(1.5), err::nonIntArg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.value(ctx);
        const int32_t before = depth();
        EXPECT_EQ(scalar_indices(ctx, out, 1), c.error);
        EXPECT_EQ(depth(), before);  // nothing dropped
        drop_below(ctx, 0, 1);
    }
    for (int k = 0; k < 17; ++k)
        push_real(ctx, 1);
    // The 17 values are valid indices, so their number alone causes the error.
    EXPECT_EQ(scalar_indices(ctx, out, 17), err::badDim);
    drop_below(ctx, 0, 17);

    const int32_t before = depth();
    push_all({scalar(2), int8_row({3})});
    EXPECT_EQ(scalar_indices(ctx, out, 2), 0);
    // Indices come out zero-based, 2 as 1 and the int8 3 as 2. On success both values are popped,
    // whereas a failure leaves them in place.
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(depth(), before);
}

TEST_F(IndexCheckTest, OffsetsOfPlainListsAndCells) {
    struct Case {
        Builder value;
        std::vector<int32_t> dims;
        std::vector<int32_t> offsets;
    };
    // A plain list has nothing before its first element, so offsets begin at 0: the scalar takes 3
    // units and the row of two takes 4, which gives 0, 3, 7. A structure counts as one element at
    // offset 0, not one per field.
    const Case cases[] = {
        {list({scalar(1), row({1, 2}), scalar(3)}), {1, 3}, {0, 3, 7}},
        {list({}), {0, 0}, {}},
        {structure({{"f", scalar(1)}, {"g", scalar(2)}}), {1, 1}, {0}},
        {cell({2, 1}, {scalar(1), scalar(2)}), {2, 1}, {5, 8}},
    };
    for (const Case& c : cases) {
        c.value(ctx);
        ASSERT_EQ(list_element_offsets(ctx, 0, false), 0);
        int32_t ndims = 0, numel = 0, dims[4];
        EXPECT_EQ(get_dims(ctx, 0, &ndims, dims, &numel), 0);
        EXPECT_EQ(std::vector<int32_t>(dims, dims + ndims), c.dims);
        const ArrayHeader* header = value_array_header(ctx, 0);
        ASSERT_NE(header, nullptr);
        const auto* offsets = reinterpret_cast<const int32_t*>(array_elements(header));
        EXPECT_EQ(std::vector<int32_t>(offsets, offsets + numel), c.offsets);

        // Rebuilt from its source, a list or cell becomes a cell of the offsets' shape.
        ASSERT_EQ(build_list_value(ctx, 1, 0, 0), 0);
        const ValueDescriptor* d = value_descriptor(ctx, 0);
        if (numel == 0) {
            EXPECT_EQ(*d, (ValueDescriptor{0x04, 0, 0}));  // an empty list
        } else if (c.dims[0] * c.dims[1] == 1 && c.offsets == std::vector<int32_t>{0}) {
            EXPECT_EQ(top_text(), "struct{f=1, g=2}");
        } else {
            EXPECT_EQ(d->extra, list_kind_word(ListKind::cell_array));
        }
        drop_below(ctx, 0, 3);
    }
    // No offset with fields: the structure without fields.
    const int32_t none[2] = {0, 0};
    ASSERT_EQ(push_int_array(ctx, 2, none, 4, false, nullptr), 0);
    ASSERT_EQ(build_list_value(ctx, -1, 0, 0), 0);
    // The last word tells this from the empty list above: 1 for a structure, 0 for a list, both of
    // size 0.
    EXPECT_EQ(*value_descriptor(ctx, 0), (ValueDescriptor{0x04, 0, 1}));
}

}  // namespace
}  // namespace mervato::testing
