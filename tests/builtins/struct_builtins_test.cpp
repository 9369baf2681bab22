// Lists, cell arrays, structures and structure arrays built and taken apart: the shape, kind,
// field names and elements of each result, and the arguments left untouched by each error.
#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

// Tests the handlers that build, convert and query list-like values by running them directly on an
// engine stack. Builders push the arguments, a handler replaces them with one result, and the
// fixture's helpers read that result at a given depth, where 0 is the top. Successful results
// mostly stay on the stack, so later checks rely on the newest value being on top, while error
// cases rewind both stacks. Elements are stored row by row, which explains the expected orders.
// The kind words below are compared with the `extra` word of a list value's descriptor.
constexpr int32_t kListWord = 0, kStructWord = 1, kCellWord = 2, kStructArrayWord = 3;

// The items are captured by value, so the builder can be stored and run more than once after the
// caller's vector is gone.
Builder strings(std::vector<std::string> items) {
    return [=](EngineContext* c) {
        for (const std::string& s : items)
            str(s)(c);
        // Wraps as many values from the top of the stack as were just pushed; a different count
        // would take in a value below or leave an item outside the list.
        ASSERT_EQ(make_list(c, static_cast<int>(items.size()), false, nullptr, 0), 0);
    };
}
/// A cell array of the dimensions over the elements built by the builders, in storage order.
Builder cell(Dims dims, std::vector<Builder> items) {
    return [=](EngineContext* c) {
        for (const Builder& b : items)
            b(c);
        ASSERT_EQ(make_list(c, static_cast<int>(items.size()), false, nullptr, 0), 0);
        // A cell array starts out as a plain list and becomes a cell only when it gets its
        // dimensions, so the list has to be made first.
        ASSERT_EQ(set_cell_dims(c, static_cast<int>(dims.size()), dims.data()), 0);
    };
}
Builder list_of(std::vector<Builder> items) {
    return [=](EngineContext* c) {
        for (const Builder& b : items)
            b(c);
        ASSERT_EQ(make_list(c, static_cast<int>(items.size()), false, nullptr, 0), 0);
    };
}
// Pushes the marker that stands for the name in a name=value argument. The marker counts as an
// argument of its own: key("a"), num(1) adds two to nargin, just like str("a"), num(1).
Builder key(const char* name) {
    return [=](EngineContext* c) {
        SymbolId id = 0;
        ASSERT_EQ(name_pool_intern(c, name, static_cast<int>(std::strlen(name)), kMaxFieldName, &id),
                  0);
        ASSERT_EQ(push_key_marker(c, id), 0);
    };
}

class StructBuiltinTest : public OperatorTest {
  protected:
    // The last builder's value ends up at depth 0, the first at depth args.size() - 1.
    void push(const std::vector<Builder>& args) {
        for (const Builder& b : args)
            b(ctx);
    }
    /// Calls the handler over the arguments and expects the error with the arguments intact.
    void expect_failure(const std::vector<Builder>& args, const Call& handler, int error,
                        const std::string& what) {
        SCOPED_TRACE(what);
        // Both marks are taken before the push, so restoring them drops the arguments together
        // with whatever the handler left above them.
        const int32_t top = ctx->descriptor_top, used = ctx->data_used;
        push(args);
        const int n = static_cast<int>(args.size());
        // The snapshot covers the top n values. If a failing handler left an extra value behind,
        // the second reading would be shifted by one, so leftovers tend to show up as a difference
        // too.
        const auto before = top_values(ctx, n);
        EXPECT_EQ(handler(ctx), error);
        EXPECT_EQ(top_values(ctx, n), before);
        // Descriptors and data are separate stacks and must be rewound together, otherwise the
        // next push would start from mismatched tops.
        ctx->descriptor_top = top;
        ctx->data_used = used;
    }
    /// Kind word, dimensions and field count (fields -1 for anything but a structure array).
    void expect_shape(int depth, int32_t list_kind, Dims dims, int32_t fields = -1) {
        const ValueDescriptor d = *value_descriptor(ctx, depth);
        ASSERT_TRUE(is_list_value(d));
        EXPECT_EQ(d.extra, list_kind);
        int32_t nd = 0, got[kMaxListDims], numel = 0, f = -1;
        // Plain lists and structures carry no dimensions to compare, so for them `dims` is ignored
        // and callers pass {}.
        if (list_kind == kCellWord || list_kind == kStructArrayWord) {
            ASSERT_EQ(get_list_info(ctx, depth, list_kind == kCellWord ? 'c' : 's', &nd, got,
                                    &numel, &f, nullptr),
                      0);
            // Only the first nd entries of the buffer are filled in, so the comparison stops
            // there.
            EXPECT_EQ(Dims(got, got + nd), dims);
            if (list_kind == kStructArrayWord) {
                EXPECT_EQ(f, fields);
            }
        }
    }
    /// The real scalars of the elements after the dimension element, in storage order.
    std::vector<double> scalars(int depth) {
        std::vector<double> out;
        const int32_t count = element_count(depth);
        // Each element is pushed as a copy and popped again before the next one, which keeps
        // `depth` pointing at the same list throughout the loop. An element that is not a real
        // scalar is reported by the failed pop.
        for (int32_t k = 1; k <= count; ++k) {
            EXPECT_EQ(get_list_element_raw(depth, k), 0);
            double x = 0;
            EXPECT_EQ(pop_real_scalar(ctx, &x), 0);
            out.push_back(x);
        }
        return out;
    }
    // Counts the elements proper: `first_index` is where they begin, so subtracting it leaves out
    // the leading dimension element of a cell or structure array.
    int32_t element_count(int depth) {
        ListLayout layout;
        EXPECT_EQ(read_list_layout(ctx, depth, &layout), 0);
        return layout.count - layout.first_index;
    }
    /// Pushes a copy of the k-th element (from 1) of any list kind, its name dropped.
    int get_list_element_raw(int depth, int32_t k) {
        // On success the copy becomes depth 0 and the list itself moves one deeper. `k` is not
        // checked against the element count, so callers must keep it in range.
        ListLayout layout;
        if (int e = read_list_layout(ctx, depth, &layout)) return e;
        const uint64_t* unit = list_element_at(layout, layout.first_index + k - 1);
        // The header is copied because its kind, size and extra word describe the new value. Its
        // size is in 8-byte units, hence the factor 8 in the copy below.
        const ListElementHeader h = *element_header(unit);
        uint64_t* to = place_value(ctx, h.kind, h.size, h.extra);
        std::memcpy(to, unit + kListElementHeaderUnits, 8 * static_cast<size_t>(h.size));
        return 0;
    }
    // A structure array stores the names again with each of its elements, so a 1 x 2 array with
    // fields a, b yields a, b, a, b.
    std::vector<std::string> field_names(int depth) {
        std::vector<std::string> names;
        for (const ElementView& e : elements_of(ctx, depth)) {
            // The dimension element is the only unnamed Binary element.
            if (e.kind != kind_bit(ValueKind::binary) || !e.name.empty()) names.push_back(e.name);
        }
        return names;
    }
    void reset(int32_t top, int32_t used) {
        ctx->descriptor_top = top;
        ctx->data_used = used;
    }
};

// Binds the argument count, so that a handler taking nargin fits the one-parameter Call that
// expect_failure expects.
Call with_nargin(int (*h)(EngineContext*, int), int nargin) {
    return [=](EngineContext* c) { return h(c, nargin); };
}

TEST_F(StructBuiltinTest, StructFromPairsKeysAndObjects) {
    push({key("a"), num(1), key("b"), str("x")});
    ASSERT_EQ(struct_(ctx, 4), 0);
    push({str("a"), num(1), str("b"), str("x")});
    ASSERT_EQ(struct_(ctx, 4), 0);
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"a", "b"}));
    // Compares the two structures on top of the stack and replaces them with one logical value.
    ASSERT_EQ(same(ctx, 0), 0);
    uint8_t equal = 0;
    ASSERT_EQ(pop_bool(ctx, &equal), 0);
    EXPECT_EQ(equal, 1) << "name=value and 'name', value make the same structure";

    ASSERT_EQ(struct_(ctx, 0), 0);
    expect_shape(0, kStructWord, {});
    EXPECT_EQ(element_count(0), 0);
    // A repeated name is neither merged nor refused: both fields stay, in argument order.
    push({str("a"), num(1), str("a"), num(2)});
    ASSERT_EQ(struct_(ctx, 4), 0);
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"a", "a"}));

    // An object becomes a plain structure with its fields.
    push({structure({{"p", 1}}), str("K")});
    // Turns the structure and the class name 'K' into an object, the input for the one-argument
    // form of struct_.
    ASSERT_EQ(class_(ctx, 2), 0);
    ASSERT_EQ(struct_(ctx, 1), 0);
    expect_shape(0, kStructWord, {});
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"p"}));

    const auto s = with_nargin(struct_, 3);
    // An odd count above one leaves a name without a value. A single argument is instead taken as
    // something to convert, so struct('a') below fails on its type, not on the count.
    expect_failure({str("a"), num(1), str("b")}, s, err::tooFewArgin, "struct('a', 1, 'b')");
    expect_failure({str("a")}, with_nargin(struct_, 1), err::wrongType46, "struct('a')");
    expect_failure({str(""), num(1)}, with_nargin(struct_, 2), err::nullName, "struct('', 1)");
    expect_failure({str(std::string(33, 'n')), num(1)}, with_nargin(struct_, 2), err::nameTooLong,
                   "a 33-character name");
    expect_failure({num(1), num(1)}, with_nargin(struct_, 2), err::wrongType46, "struct(1, 1)");
    expect_failure({cell_of({1, 2}, 1)}, with_nargin(struct_, 1), err::wrongType46,
                   "struct of a cell array");
}

TEST_F(StructBuiltinTest, StructarrayFromListsAndCells) {
    // The second cell holds 1 and 2 scaled by 3, that is 3 and 6. The result is stored element by
    // element, not field by field: a=1, b=3, then a=2, b=6.
    push({str("a"), cell_of({1, 2}, 1), str("b"), cell_of({1, 2}, 3)});
    ASSERT_EQ(structarray(ctx, 4), 0);
    expect_shape(0, kStructArrayWord, {1, 2}, 2);
    EXPECT_EQ(field_names(0), (std::vector<std::string>{"a", "b", "a", "b"}));
    EXPECT_EQ(scalars(0), (std::vector<double>{1, 3, 2, 6}));

    // A plain list of n values counts as 1 x n.
    push({str("a"), scalar_list({1, 2})});
    ASSERT_EQ(structarray(ctx, 2), 0);
    expect_shape(0, kStructArrayWord, {1, 2}, 1);
    EXPECT_EQ(scalars(0), (std::vector<double>{1, 2}));

    // String names and key markers may be mixed in one call.
    push({str("a"), cell_of({2, 2}, 1), key("b"), cell_of({2, 2}, 10)});
    ASSERT_EQ(structarray(ctx, 4), 0);
    expect_shape(0, kStructArrayWord, {2, 2}, 2);
    EXPECT_EQ(scalars(0), (std::vector<double>{1, 10, 2, 20, 3, 30, 4, 40}));

    push({str("a"), cell_of({2, 1, 2}, 1)});
    ASSERT_EQ(structarray(ctx, 2), 0);
    expect_shape(0, kStructArrayWord, {2, 1, 2}, 1);
    EXPECT_EQ(scalars(0), (std::vector<double>{1, 2, 3, 4}));

    const auto sa = [](int n) { return with_nargin(structarray, n); };
    expect_failure({str("a")}, sa(1), err::tooFewArgin, "structarray('a')");
    expect_failure({str("a"), num(5)}, sa(2), err::wrongType46, "structarray('a', 5)");
    // Both hold two values, yet a list and a cell array may not be combined.
    expect_failure({str("a"), scalar_list({1, 2}), str("b"), cell_of({1, 2}, 1)}, sa(4),
                   err::badSize, "a list against a cell array");
    expect_failure({str("a"), scalar_list({1, 2}), str("b"), num(5)}, sa(4), err::wrongType46,
                   "structarray('a', {1, 2}, 'b', 5)");
    // Only the error code is checked here, not the state of the arguments, so the stacks are
    // rewound by hand.
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    push({str("a"), scalar_list({1, 2}), str("b"), scalar_list({1, 2, 3})});
    EXPECT_EQ(structarray(ctx, 4), err::incompSize) << "lengths 2 and 3 do not concatenate";
    reset(top, used);
}

TEST_F(StructBuiltinTest, Struct2cellAndCell2struct) {
    push({structure({{"a", 1}, {"b", 2}})});
    ASSERT_EQ(struct2cell(ctx), 0);
    expect_shape(0, kCellWord, {2, 1});
    EXPECT_EQ(scalars(0), (std::vector<double>{1, 2}));
    EXPECT_EQ(names_of(ctx, 0), std::vector<std::string>{});

    // A 1 x 3 structure array with fields a, b: a = 1, 2, 3 and b = 10, 20, 30.
    push({str("a"), scalar_list({1, 2, 3}), str("b"), scalar_list({10, 20, 30})});
    ASSERT_EQ(structarray(ctx, 4), 0);
    // The copy is consumed by struct2cell; the original stays underneath for the comparison at the
    // end of the round trip.
    ASSERT_EQ(copy_values(ctx, 0, 1), 0);
    ASSERT_EQ(struct2cell(ctx), 0);
    // The field count becomes the first dimension, ahead of the array's own: 2 fields over 1 x 3
    // give 2 x 1 x 3.
    expect_shape(0, kCellWord, {2, 1, 3});
    EXPECT_EQ(scalars(0), (std::vector<double>{1, 10, 2, 20, 3, 30}));
    // Back with the field names of the original: the same structure array.
    ASSERT_EQ(copy_values(ctx, 1, 1), 0);
    ASSERT_EQ(fieldnames(ctx), 0);
    ASSERT_EQ(push_real(ctx, 1), 0);
    ASSERT_EQ(cell2struct(ctx, 3), 0);
    ASSERT_EQ(same(ctx, 0), 0);
    uint8_t equal = 0;
    ASSERT_EQ(pop_bool(ctx, &equal), 0);
    EXPECT_EQ(equal, 1) << "cell2struct(struct2cell(s), fieldnames(s), 1) gives s back";

    // A 2 x 3 cell array 1 ... 6 (row by row).
    const Builder c23 = cell_of({2, 3}, 1);
    const int32_t top = ctx->descriptor_top;
    push({c23, strings({"x", "y"})});
    // Without a dimension argument the names run along dimension 1: x takes row 1 2 3 and y takes
    // row 4 5 6. The elements are therefore regrouped as (1, 4), (2, 5), (3, 6), and the remaining
    // dimension 3 gives a 3 x 1 array.
    ASSERT_EQ(cell2struct(ctx, 2), 0);
    EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords) << "one value replaces the arguments";
    expect_shape(0, kStructArrayWord, {3, 1}, 2);
    EXPECT_EQ(scalars(0), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(field_names(0), (std::vector<std::string>{"x", "y", "x", "y", "x", "y"}));
    // Along dimension 2 each row is one element with fields p, q, r, so the values keep their
    // stored order. The names may come as a cell array as well as a list.
    push({c23, cell({1, 3}, {str("p"), str("q"), str("r")}), num(2)});
    ASSERT_EQ(cell2struct(ctx, 3), 0);
    expect_shape(0, kStructArrayWord, {2, 1}, 3);
    EXPECT_EQ(scalars(0), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // A plain list acts as 1 x 2 here, so dimension 2 supplies both fields of a single element.
    push({scalar_list({7, 8}), strings({"u", "v"}), num(2)});
    ASSERT_EQ(cell2struct(ctx, 3), 0);
    expect_shape(0, kStructArrayWord, {1, 1}, 2);

    const auto cs = [](int n) { return with_nargin(cell2struct, n); };
    expect_failure({c23, strings({"p", "q", "r"}), num(1)}, cs(3), err::incompSize,
                   "three names along a dimension of two");
    expect_failure({c23, strings({"x", "y"}), num(0)}, cs(3), err::badDim, "dim 0");
    expect_failure({num(5), strings({"a"})}, cs(2), err::wrongType46, "cell2struct(5, {'a'})");
    // A names list with a non-string entry gives wrongType, whereas a first argument that is no
    // list at all gives wrongType46.
    expect_failure({c23, list_of({str("x"), num(1)})}, cs(2), err::wrongType, "a name that is 1");
    expect_failure({c23, strings({"x", ""})}, cs(2), err::nullName, "an empty name");
    expect_failure({num(1)}, [](EngineContext* c) { return struct2cell(c); }, err::wrongType46,
                   "struct2cell(1)");
}

TEST_F(StructBuiltinTest, Cell2structWithManyNames) {
    // More names than cell2struct keeps aside: their ids go through the stack instead.
    std::vector<std::string> names;
    for (int k = 0; k < 70; ++k)
        names.push_back("f" + std::to_string(k));
    const int32_t top = ctx->descriptor_top;
    // Row k of the 70 x 2 cell holds 2k - 1 and 2k. Column 1 becomes element 1 (1, 3, 5 ...) and
    // column 2 becomes element 2, whose first value, 2, sits at index 70.
    push({cell_of({70, 2}, 1), strings(names), num(1)});
    ASSERT_EQ(cell2struct(ctx, 3), 0);
    EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords);
    expect_shape(0, kStructArrayWord, {2, 1}, 70);
    const std::vector<double> values = scalars(0);
    ASSERT_EQ(values.size(), 140u);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 3) << "field f1 of element 1 is c(2, 1)";
    EXPECT_EQ(values[70], 2);
    EXPECT_EQ(field_names(0)[69], "f69");
    EXPECT_EQ(field_names(0)[139], "f69");
}

TEST_F(StructBuiltinTest, ConvertStructLayoutRotatesTheRecord) {
    // A 2 x 2 x 3 cell: as a structure array its fields come from the second dimension.
    push({cell_of({2, 2, 3}, 1)});
    // The last argument picks the direction: 1 to a structure array, 0 back to a cell. Dimensions
    // {d1, d2, d3} become {d3, d1} with d2 fields, so {2, 2, 3} gives 3 x 2 with 2 fields.
    ASSERT_EQ(convert_struct_layout(ctx, 0, 1), 0);
    expect_shape(0, kStructArrayWord, {3, 2}, 2);
    ASSERT_EQ(convert_struct_layout(ctx, 0, 0), 0);
    expect_shape(0, kCellWord, {2, 2, 3});
    // Two entries grow a third: the value gains a unit, the value above it moves along.
    push({cell_of({2, 3}, 1), num(42)});
    const int32_t size = value_descriptor(ctx, 1)->size;
    ASSERT_EQ(convert_struct_layout(ctx, 1, 1), 0);
    EXPECT_EQ(value_descriptor(ctx, 1)->size, size + 1);
    // A missing third dimension counts as 1: {2, 3} becomes 1 x 2 with 3 fields.
    expect_shape(1, kStructArrayWord, {1, 2}, 3);
    // Reading 42 back shows that the value above survived the move, and its removal brings the
    // structure array to depth 0 for the next call.
    EXPECT_EQ(pop_scalar(ctx), 42);
    EXPECT_EQ(convert_struct_layout(ctx, 0, 1), err::wrongType) << "already a structure array";
}

TEST_F(StructBuiltinTest, Num2listAndNum2cell) {
    push({mat(2, 2, {1, 2, 3, 4})});
    ASSERT_EQ(num2list(ctx, 1), 0);
    expect_shape(0, kListWord, {});
    EXPECT_EQ(scalars(0), (std::vector<double>{1, 2, 3, 4}));

    push({str("ab")});
    ASSERT_EQ(num2list(ctx, 1), 0);
    ASSERT_EQ(get_list_element_raw(0, 2), 0);
    expect_value(ctx, 0, chars_is("b"));

    const Builder m23 = mat(2, 3, {1, 2, 3, 4, 5, 6});
    // Checks the k-th element of the list at depth 0 and removes the pushed copy, so that calls
    // can follow one another on the same list.
    auto element = [&](int k, const Expect& want) {
        ASSERT_EQ(get_list_element_raw(0, k), 0);
        expect_value(ctx, 0, want);
        ctx->descriptor_top -= kDescriptorWords;
        // Once the top is lowered, depth -1 is the descriptor just dropped, still intact in
        // memory. Its size must be read after that step and before anything else is pushed.
        ctx->data_used -= value_descriptor(ctx, -1)->size;
    };
    // num2list splits along the given dimension: 1 gives the two rows, 2 the three columns.
    // Dimension 3 has length 1, so the whole matrix comes back as one element.
    push({m23, num(1)});
    ASSERT_EQ(num2list(ctx, 2), 0);
    EXPECT_EQ(element_count(0), 2);
    element(2, dbl({1, 3}, {4, 5, 6}));
    push({m23, num(2)});
    ASSERT_EQ(num2list(ctx, 2), 0);
    EXPECT_EQ(element_count(0), 3);
    element(3, dbl({2, 1}, {3, 6}));
    push({m23, num(3)});
    ASSERT_EQ(num2list(ctx, 2), 0);
    EXPECT_EQ(element_count(0), 1);
    element(1, dbl({2, 3}, {1, 2, 3, 4, 5, 6}));

    // num2cell works the other way round: the listed dimensions go inside each cell and shrink to
    // 1 in the outer shape. Dimension 1 gives a 1 x 3 cell of 2 x 1 columns, the second being 2,
    // 5.
    push({m23, num(1)});
    ASSERT_EQ(num2cell(ctx, 2), 0);
    expect_shape(0, kCellWord, {1, 3});
    element(2, dbl({2, 1}, {2, 5}));
    push({m23, num(2)});
    ASSERT_EQ(num2cell(ctx, 2), 0);
    expect_shape(0, kCellWord, {2, 1});
    element(2, dbl({1, 3}, {4, 5, 6}));
    push({m23, row({1, 2})});
    ASSERT_EQ(num2cell(ctx, 2), 0);
    expect_shape(0, kCellWord, {1, 1});
    // Dimension 7 lies beyond the matrix and changes nothing.
    push({m23, row({2, 2, 7})});
    ASSERT_EQ(num2cell(ctx, 2), 0);
    expect_shape(0, kCellWord, {2, 1});  // a dimension listed twice counts once
    push({mat(2, 2, {1, 2, 3, 4})});
    ASSERT_EQ(num2cell(ctx, 1), 0);
    expect_shape(0, kCellWord, {2, 2});
    EXPECT_EQ(scalars(0), (std::vector<double>{1, 2, 3, 4}));
    push({ints(ArrayClass::int8, {1, 2}, {-1, 2})});
    ASSERT_EQ(num2cell(ctx, 1), 0);
    element(1, int_is("int8", {1, 1}, {-1}));
    push({cmat(1, 2, {1, 2}, {3, 4})});
    ASSERT_EQ(num2list(ctx, 1), 0);
    element(2, cdbl({1, 1}, {2}, {4}));
    // An empty matrix gives an empty plain list, not a cell array with a zero dimension.
    push({mat(0, 0, {}), row({1})});
    ASSERT_EQ(num2cell(ctx, 2), 0);
    expect_shape(0, kListWord, {});
    EXPECT_EQ(element_count(0), 0);

    expect_failure({m23, num(0)}, with_nargin(num2list, 2), err::badDim, "num2list dim 0");
    // The bad entry follows a valid one, so checking only the first dimension would not be enough.
    expect_failure({m23, row({1, 0})}, with_nargin(num2cell, 2), err::badDim, "num2cell dim 0");
    expect_failure({scalar_list({1})}, with_nargin(num2cell, 1), err::wrongType46, "of a list");
}

TEST_F(StructBuiltinTest, List2numReplistAndKindTests) {
    // The elements are joined side by side into one row, so they may differ in width: 1 and [2 3]
    // give 1 x 3.
    push({list_of({num(1), row({2, 3})})});
    ASSERT_EQ(list2num(ctx), 0);
    expect_value(ctx, 0, dbl({1, 3}, {1, 2, 3}));
    push({list_of({})});
    ASSERT_EQ(list2num(ctx), 0);
    expect_value(ctx, 0, dbl({0, 0}, {}));

    push({scalar_list({1, 2}), num(3)});
    ASSERT_EQ(replist(ctx), 0);
    EXPECT_EQ(scalars(0), (std::vector<double>{1, 2, 1, 2, 1, 2}));
    // A count of 0 is accepted and gives an empty list, while a fractional count is refused below.
    push({scalar_list({1}), num(0)});
    ASSERT_EQ(replist(ctx), 0);
    EXPECT_EQ(element_count(0), 0);
    const Call rep = [](EngineContext* c) { return replist(c); };
    expect_failure({cell_of({1, 2}, 1), num(2)}, rep, err::wrongType46, "replist of a cell");
    expect_failure({scalar_list({1}), num(1.5)}, rep, err::wrongType46, "replist({1}, 1.5)");

    auto test = [&](const Builder& b, const Call& h) {
        b(ctx);
        EXPECT_EQ(h(ctx), 0);
        // Starts as neither 0 nor 1, so a flag that was not written cannot pass for true.
        uint8_t flag = 2;
        EXPECT_EQ(pop_bool(ctx, &flag), 0);
        return flag == 1;
    };
    // Mode 0 accepts plain lists only; mode 1 accepts cell arrays and plain lists alike.
    const Call islist0 = [](EngineContext* c) { return islist(c, 0); };
    const Call iscell = [](EngineContext* c) { return islist(c, 1); };
    const Call isstruct0 = [](EngineContext* c) { return isstruct(c); };
    EXPECT_TRUE(test(scalar_list({1}), islist0));
    EXPECT_FALSE(test(cell_of({1, 1}, 1), islist0));
    EXPECT_TRUE(test(scalar_list({1}), iscell));
    EXPECT_TRUE(test(cell_of({1, 1}, 1), iscell));
    EXPECT_FALSE(test(num(1), iscell));
    EXPECT_TRUE(test(structure({{"a", 1}}), isstruct0));
    push({str("a"), scalar_list({1, 2})});
    ASSERT_EQ(structarray(ctx, 2), 0);
    // The builder pushes nothing because the structure array is already on top; isstruct accepts
    // it as well as a single structure.
    EXPECT_TRUE(test([](EngineContext*) {}, isstruct0));
}

}  // namespace
}  // namespace mervato::testing
