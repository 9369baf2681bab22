// Concatenation of arrays (class from the first value, size from the reference value, empty
// values left out), of lists and cell arrays, of structures conformed to the union of their
// fields, and list literals.
#include <string>
#include <vector>

#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

Call cat_of(int count, int dimension) {
    return [=](EngineContext* c) { return horzcat(c, count, dimension); };
}

using ConcatenationTest = OperatorTest;

// A structure whose fields, named by the letters of `names`, hold 1, 2, ... plus base.
void push_fields(EngineContext* ctx, const std::string& names, double base) {
    ASSERT_EQ(make_list(ctx, 0, false, "", 0), 0);
    for (size_t k = 0; k < names.size(); ++k) {
        ASSERT_EQ(push_real(ctx, base + static_cast<double>(k) + 1), 0);
        ASSERT_EQ(make_list(ctx, 1, true, names.c_str() + k, 1), 0);
    }
}

// The field names of the structure or struct array on top, in order.
std::string field_order(EngineContext* ctx) {
    int32_t ndims = 0, numel = 0, fields = 0;
    int32_t dims[kMaxListDims];
    EXPECT_EQ(get_list_info(ctx, 0, 's', &ndims, dims, &numel, &fields, nullptr), 0);
    std::string order;
    for (int k = 1; k <= fields; ++k) {
        const char* name = nullptr;
        int32_t length = 0;
        EXPECT_EQ(get_field_name(ctx, 0, k, &name, &length), 0);
        order.append(name, static_cast<size_t>(length));
    }
    return order;
}

// Field `name` of element n of the structure or struct array on top: a real scalar, or NaN
// for the empty matrix.
double field_value(EngineContext* ctx, int n, const char* name) {
    EXPECT_EQ(get_struct_array_field(ctx, 0, n, name, -1), 0);
    if (top_values(ctx, 1)[0].size == 0) {
        drop_below(ctx, 0, 1);
        return kNaN;
    }
    return pop_scalar(ctx);
}

Dims list_dims(EngineContext* ctx) {
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxListDims];
    EXPECT_EQ(get_list_info(ctx, 0, '?', &ndims, dims, &numel, nullptr, nullptr), 0);
    return Dims(dims, dims + (ndims < 2 ? 2 : ndims));  // a list reports one, writes two
}

TEST_F(ConcatenationTest, Arrays) {
    const Builder a23 = mat(2, 3, {1, 2, 3, 4, 5, 6});
    const Builder b23 = mat(2, 3, {7, 8, 9, 10, 11, 12});
    run({
        // Empty values contribute nothing; the reference value fixes the size.
        {"[zeros(0, 3), 5]", {mat(0, 3, {}), num(5)}, cat_of(2, 2), dbl({1, 1}, {5})},
        {"[[1 2; 3 4], zeros(0, 3)]",
         {mat(2, 2, {1, 2, 3, 4}), mat(0, 3, {})},
         cat_of(2, 2),
         dbl({2, 2}, {1, 2, 3, 4})},
        {"vertcat([1 2], zeros(3, 0))",
         {row({1, 2}), raw_doubles({3, 0})},
         cat_of(2, 1),
         dbl({1, 2}, {1, 2})},
        {"vertcat(zeros(3, 0), [1 2])",
         {raw_doubles({3, 0}), row({1, 2})},
         cat_of(2, 1),
         fails(err::incompSize)},
        {"horzcat([1 2], [3; 4])",
         {row({1, 2}), mat(2, 1, {3, 4})},
         cat_of(2, 2),
         fails(err::incompSize)},
        {"horzcat()", {}, cat_of(0, 2), dbl({0, 0}, {})},
        {"[[], []]", {mat(0, 0, {}), mat(0, 0, {})}, cat_of(2, 2), dbl({0, 0}, {})},
        {"vertcat([1 2], [3 4; 5 6])",
         {row({1, 2}), mat(2, 2, {3, 4, 5, 6})},
         cat_of(2, 1),
         dbl({3, 2}, {1, 2, 3, 4, 5, 6})},
        {"[1, [2 3], 4]", {num(1), row({2, 3}), num(4)}, cat_of(3, 2), dbl({1, 4}, {1, 2, 3, 4})},
        // Along the columns of 2 x 1 x 2 arrays: each page is joined row by row.
        {"horzcat of 2 x 1 x 2 arrays",
         {raw_doubles({2, 1, 2}, {1, 2, 3, 4}), raw_doubles({2, 1, 2}, {5, 6, 7, 8})},
         cat_of(2, 2),
         dbl({2, 2, 2}, {1, 5, 2, 6, 3, 7, 4, 8})},

        // cat: the dimension comes first.
        {"cat(3, A, B)",
         {num(3), a23, b23},
         cat_of(3, -1),
         dbl({2, 3, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
        {"cat(1, A)", {num(1), a23}, cat_of(2, -1), dbl({2, 3}, {1, 2, 3, 4, 5, 6})},
        {"cat(2)", {num(2)}, cat_of(1, -1), dbl({0, 0}, {})},
        {"cat(int8 1, A, B)",
         {int_scalar(kInt8, 1), row({1}), row({2})},
         cat_of(3, -1),
         dbl({2, 1}, {1, 2})},
        {"cat(0, A)", {num(0), a23}, cat_of(2, -1), fails(err::badDim)},
        {"cat(17, A)", {num(17), a23}, cat_of(2, -1), fails(err::badDim)},
        {"cat(2.5, A)", {num(2.5), a23}, cat_of(2, -1), fails(err::nonIntArg)},
        {"cat of a list dimension",
         {scalar_list({1}), a23},
         cat_of(2, -1),
         fails(err::wrongType46)},

        // The class of the first value.
        {"[1, single(2)]", {num(1), sgl({1, 1}, {2})}, cat_of(2, 2), dbl({1, 2}, {1, 2})},
        {"[single(1), 2]", {sgl({1, 1}, {1}), num(2)}, cat_of(2, 2), sgl_is({1, 2}, {1, 2})},
        {"['a', 66]", {str("a"), num(66)}, cat_of(2, 2), chars_is("aB")},
        {"['ab'; 'cd']",
         {str("ab"), str("cd")},
         cat_of(2, 1),
         int_is("char", {2, 2}, {97, 98, 99, 100})},
        {"[int8(100), 300]",
         {int_scalar(kInt8, 100), num(300)},
         cat_of(2, 2),
         int_is("int8", {1, 2}, {100, 127})},
        {"[int8(1), -1.5]",
         {int_scalar(kInt8, 1), num(-1.5)},
         cat_of(2, 2),
         int_is("int8", {1, 2}, {1, -2})},
        {"[uint8(200), int8(-5)]",
         {int_scalar(kUint8, 200), int_scalar(kInt8, -5)},
         cat_of(2, 2),
         int_is("uint8", {1, 2}, {200, 0})},
        {"[true, 2, 0]", {lgl({1}), num(2), num(0)}, cat_of(3, 2), lgl_is({1, 3}, {1, 1, 0})},
        // After a logical value the others are rounded and saturated to unsigned bytes.
        {"[true, -1, 0.5, int8(-3)]",
         {lgl({1}), num(-1), num(0.5), int_scalar(kInt8, -3)},
         cat_of(4, 2),
         lgl_is({1, 4}, {1, 0, 1, 0})},
        {"[false, single(0.4), 300, 'a']",
         {lgl({0}), sgl({1, 1}, {0.4f}), num(300), str("a")},
         cat_of(4, 2),
         lgl_is({1, 4}, {0, 0, 1, 1})},
        {"[1, 2i]", {num(1), cplx(0, 2)}, cat_of(2, 2), cdbl({1, 2}, {1, 0}, {0, 2})},
        {"[1i 2; 3 4]",
         {cmat(1, 2, {0, 2}, {1, 0}), row({3, 4})},
         cat_of(2, 1),
         cdbl({2, 2}, {0, 2, 3, 4}, {1, 0, 0, 0})},
        {"[single(1i), 2]",
         {sgl({1, 1}, {0}, {1}), num(2)},
         cat_of(2, 2),
         sgl_is({1, 2}, {0, 2}, {1, 0})},

        // Arrays and containers never mix.
        {"[1, {2}]", {num(1), cell_of({1, 1}, 2)}, cat_of(2, 2), fails(err::wrongType46)},
        {"[{1}, 2]", {cell_of({1, 1}, 1), num(2)}, cat_of(2, 2), fails(err::wrongType46)},
        {"[structure, list]",
         {structure({{"a", 1}}), scalar_list({1})},
         cat_of(2, 2),
         fails(err::wrongType46)},
        {"[list, structure]",
         {scalar_list({1}), structure({{"a", 1}})},
         cat_of(2, 2),
         fails(err::wrongType46)},
        {"[1, object]", {num(1), object()}, cat_of(2, 2), fails(err::wrongType46)},
    });
}

TEST_F(ConcatenationTest, OneValueIsItsOwnResult) {
    const Builder values[] = {structure({{"a", 1}}), scalar_list({1, 2}), object(), str("xy"),
                              mat(2, 2, {1, 2, 3, 4})};
    for (const Builder& b : values) {
        const int32_t top_before = ctx->descriptor_top;
        b(ctx);
        const auto image = value_image(ctx, 0);
        ASSERT_EQ(horzcat(ctx, 1, 2), 0);
        EXPECT_EQ(value_image(ctx, 0), image);
        num(1)(ctx);  // cat(1, value)
        roll_values(ctx, 2, 1);
        ASSERT_EQ(horzcat(ctx, 2, -1), 0);
        EXPECT_EQ(value_image(ctx, 0), image);
        EXPECT_EQ(ctx->descriptor_top, top_before + kDescriptorWords);
        drop_below(ctx, 0, 1);
    }
}

TEST_F(ConcatenationTest, ListsAndCellArrays) {
    // [{1}, {2, 3}]
    push_cell_of(ctx, {1, 1}, 1);
    push_scalar_list(ctx, {2, 3});
    const int32_t one_two[] = {1, 2};
    ASSERT_EQ(set_cell_dims(ctx, 2, one_two), 0);
    ASSERT_EQ(horzcat(ctx, 2, 2), 0);
    EXPECT_EQ(class_name(ctx, 0), "cell");
    EXPECT_EQ(list_dims(ctx), (Dims{1, 3}));
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(get_list_element(ctx, 0, n), 0);
        EXPECT_EQ(pop_scalar(ctx), n);
    }
    drop_below(ctx, 0, 1);

    // A list of two beneath a 1 x 2 cell array gives a 2 x 2 cell array.
    push_scalar_list(ctx, {1, 2});
    push_cell_of(ctx, {1, 2}, 3);
    ASSERT_EQ(horzcat(ctx, 2, 1), 0);
    EXPECT_EQ(class_name(ctx, 0), "cell");
    EXPECT_EQ(list_dims(ctx), (Dims{2, 2}));
    const double expected[] = {1, 2, 3, 6};
    for (int n = 1; n <= 4; ++n) {
        ASSERT_EQ(get_list_element(ctx, 0, n), 0);
        EXPECT_EQ(pop_scalar(ctx), expected[n - 1]);
    }
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + kDescriptorWords);
    drop_below(ctx, 0, 1);

    // Empty containers contribute nothing; two of them give the empty list.
    push_scalar_list(ctx, {});
    push_cell_of(ctx, {1, 1}, 5);
    ASSERT_EQ(horzcat(ctx, 2, 2), 0);
    EXPECT_EQ(list_dims(ctx), (Dims{1, 1}));
    drop_below(ctx, 0, 1);
    push_scalar_list(ctx, {});
    push_scalar_list(ctx, {});
    ASSERT_EQ(horzcat(ctx, 2, 2), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0x04, 0, 0}));
    drop_below(ctx, 0, 1);

    // Sizes that disagree.
    push_cell_of(ctx, {1, 2}, 1);
    push_cell_of(ctx, {1, 3}, 1);
    const StackTops before = tops(ctx);
    EXPECT_EQ(horzcat(ctx, 2, 1), err::incompSize);
    EXPECT_EQ(tops(ctx), before);
}

TEST_F(ConcatenationTest, StructuresStackIntoAColumnStructArray) {
    push_real(ctx, -1);
    push_fields(ctx, "ab", 0);
    push_fields(ctx, "ab", 10);
    push_fields(ctx, "ab", 20);
    ASSERT_EQ(horzcat(ctx, 3, 1), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0x04, 6 + 3 * 6, 3}));
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + 6);

    int32_t ndims = 0, numel = 0, fields = 0;
    int32_t dims[kMaxListDims];
    ASSERT_EQ(get_list_info(ctx, 0, 's', &ndims, dims, &numel, &fields, nullptr), 0);
    EXPECT_EQ(std::vector<int32_t>(dims, dims + ndims), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(numel, 3);
    EXPECT_EQ(fields, 2);
    for (int n = 1; n <= 3; ++n) {
        for (const char* name : {"a", "b"}) {
            ASSERT_EQ(get_struct_array_field(ctx, 0, n, name, -1), 0);
            double x = 0;
            ASSERT_EQ(pop_real_scalar(ctx, &x), 0);
            EXPECT_EQ(x, 10.0 * (n - 1) + (name[0] == 'a' ? 1 : 2));
        }
    }
    drop_below(ctx, 0, 1);
    double below = 0;
    ASSERT_EQ(pop_real_scalar(ctx, &below), 0);
    EXPECT_EQ(below, -1);
}

TEST_F(ConcatenationTest, NoneOrOneValue) {
    ASSERT_EQ(horzcat(ctx, 0, 1), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0, 0, 0}));
    push_real(ctx, 5);
    ASSERT_EQ(horzcat(ctx, 1, 1), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0, 1, 1}));
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + 6);
}

// Structures with other fields are conformed to the union of the fields: those of the last
// value first, then the others back to the first value; a missing field holds [].
TEST_F(ConcatenationTest, StructureFieldUnion) {
    struct Case {
        const char* what;
        std::string first, second;
        int dimension;
        std::string order;
        Dims dims;
    };
    const Case cases[] = {
        {"{a, b} and {b, c}", "ab", "bc", 2, "bca", {1, 2}},
        {"other names", "ab", "ac", 1, "acb", {2, 1}},
        {"fewer fields", "ab", "a", 1, "ab", {2, 1}},
        {"other order", "ab", "ba", 2, "ba", {1, 2}},
        {"no fields", "ab", "", 2, "ab", {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        push_fields(ctx, c.first, 0);
        push_fields(ctx, c.second, 10);
        ASSERT_EQ(horzcat(ctx, 2, c.dimension), 0);
        EXPECT_EQ(class_name(ctx, 0), "structarray");
        EXPECT_EQ(list_dims(ctx), c.dims);
        EXPECT_EQ(field_order(ctx), c.order);
        for (int n = 1; n <= 2; ++n) {
            const std::string& names = n == 1 ? c.first : c.second;
            for (char name : c.order) {
                const char field[2] = {name, 0};
                const size_t at = names.find(name);
                const double want =
                    at == std::string::npos ? kNaN : (n - 1) * 10.0 + static_cast<double>(at) + 1;
                const double got = field_value(ctx, n, field);
                EXPECT_TRUE(std::isnan(want) ? std::isnan(got) : got == want)
                    << "element " << n << " field " << name;
            }
        }
        EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + kDescriptorWords);
        drop_below(ctx, 0, 1);
    }

    // A struct array beside a structure: [[s1; s2], s3] along the rows.
    push_fields(ctx, "a", 0);
    push_fields(ctx, "a", 10);
    ASSERT_EQ(horzcat(ctx, 2, 1), 0);
    push_fields(ctx, "ba", 20);
    ASSERT_EQ(horzcat(ctx, 2, 1), 0);
    EXPECT_EQ(list_dims(ctx), (Dims{3, 1}));
    EXPECT_EQ(field_order(ctx), "ba");
    EXPECT_TRUE(std::isnan(field_value(ctx, 2, "b")));
    EXPECT_EQ(field_value(ctx, 2, "a"), 11);
    EXPECT_EQ(field_value(ctx, 3, "b"), 21);
    drop_below(ctx, 0, 1);

    push_fields(ctx, "ab", 0);
    push_real(ctx, 1);
    const StackTops before = tops(ctx);
    EXPECT_EQ(horzcat(ctx, 2, 1), err::wrongType46);
    EXPECT_EQ(tops(ctx), before);
}

TEST_F(ConcatenationTest, MatchStructFields) {
    push_fields(ctx, "abc", 0);
    SymbolId names[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(name_pool_intern(ctx, &"cxa"[k], 1, kMaxFieldName, &names[k]), 0);
    const StackTops before = tops(ctx);
    ASSERT_EQ(match_struct_fields(ctx, names, 3), 0);
    EXPECT_EQ(field_order(ctx), "cxa");
    EXPECT_EQ(field_value(ctx, 1, "c"), 3);
    EXPECT_TRUE(std::isnan(field_value(ctx, 1, "x")));
    EXPECT_EQ(field_value(ctx, 1, "a"), 1);
    // The field b left out, x added: one unit less.
    EXPECT_EQ(tops(ctx), (StackTops{before.descriptor_top, before.data_used - 1}));

    const auto image = value_image(ctx, 0);
    ASSERT_EQ(match_struct_fields(ctx, names, 3), 0);  // already in that form
    EXPECT_EQ(value_image(ctx, 0), image);

    // Room: the value's size plus two units per added field.
    drop_below(ctx, 0, 1);
    push_fields(ctx, "a", 0);
    push_raw(ctx, 0x02, free_data_units(ctx) - 6, 0);
    roll_values(ctx, 2, 1);
    EXPECT_EQ(match_struct_fields(ctx, names, 3), err::dataOverflow);  // needs 3 + 2 x 2 units
    drop_below(ctx, 1, 1);
    ASSERT_EQ(match_struct_fields(ctx, names, 3), 0);
}

TEST_F(ConcatenationTest, NeedsRoomForItsWork) {
    push_raw(ctx, 0x02, free_data_units(ctx) - 2 * 3 - 5, 0);
    push_fields(ctx, "a", 0);  // 3 units each, then 5 left
    push_fields(ctx, "a", 1);
    const int32_t used = ctx->data_used;
    EXPECT_EQ(horzcat(ctx, 2, 1), err::dataOverflow);
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(top(), (ValueDescriptor{0x04, 3, 1}));
    drop_below(ctx, 0, 3);

    // Columns side by side are copied into a new value.
    push_raw(ctx, 0x02, free_data_units(ctx) - 2 * 2 - 2, 0);
    mat(2, 1, {1, 2})(ctx);
    mat(2, 1, {3, 4})(ctx);
    const auto values = top_values(ctx, 2);
    EXPECT_EQ(horzcat(ctx, 2, 2), err::dataOverflow);
    EXPECT_EQ(top_values(ctx, 2), values);
    drop_below(ctx, 0, 3);
}

// Rows side by side and beneath each other, and a cell row beneath a cell array, are joined
// where they lie: no room is needed, and the cell row's dimension element is dropped.
TEST_F(ConcatenationTest, JoinsInPlaceWithoutRoom) {
    const struct {
        int dimension;
        Expect joined;
    } rows[] = {{2, dbl({1, 4}, {1, 2, 3, 4})}, {1, dbl({2, 2}, {1, 2, 3, 4})}};
    for (const auto& c : rows) {
        push_raw(ctx, 0x02, free_data_units(ctx) - 2 * 2, 0);
        row({1, 2})(ctx);
        row({3, 4})(ctx);
        ASSERT_EQ(horzcat(ctx, 2, c.dimension), 0);
        expect_value(ctx, 0, c.joined);
        drop_below(ctx, 0, 2);
    }
    const auto cells = [&] {
        push_cell_of(ctx, {1, 2}, 1);
        push_cell_of(ctx, {1, 2}, 3);
    };
    const int32_t before = ctx->data_used;
    cells();
    const int32_t units = ctx->data_used - before;
    drop_below(ctx, 0, 2);
    push_raw(ctx, 0x02, free_data_units(ctx) - units, 0);
    cells();
    ASSERT_EQ(horzcat(ctx, 2, 1), 0);
    EXPECT_EQ(list_dims(ctx), (Dims{2, 2}));
    EXPECT_EQ(top().size, units - dimension_element_units(2));
    const double expected[] = {1, 2, 3, 6};
    for (int n = 1; n <= 4; ++n) {
        ASSERT_EQ(get_list_element(ctx, 0, n), 0);
        EXPECT_EQ(pop_scalar(ctx), expected[n - 1]);
    }
    drop_below(ctx, 0, 2);
}

TEST_F(ConcatenationTest, ListLiterals) {
    SymbolId x = 0, y = 0;
    ASSERT_EQ(name_pool_intern(ctx, "x", 1, kMaxFieldName, &x), 0);
    ASSERT_EQ(name_pool_intern(ctx, "y", 1, kMaxFieldName, &y), 0);
    const Builder key_x = [&](EngineContext* c) { ASSERT_EQ(push_key_marker(c, x), 0); };
    const Builder key_y = [&](EngineContext* c) { ASSERT_EQ(push_key_marker(c, y), 0); };

    // The values 1, 2, 3 give a plain list.
    for (double v : {1, 2, 3})
        num(v)(ctx);
    ASSERT_EQ(make_list_literal(ctx, 3), 0);
    EXPECT_EQ(class_name(ctx, 0), "list");
    EXPECT_EQ(list_dims(ctx), (Dims{1, 3}));
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(get_list_element(ctx, 0, n), 0);
        EXPECT_EQ(pop_scalar(ctx), n);
    }
    drop_below(ctx, 0, 1);

    // x=1, y=2 give a structure with the fields x, then y.
    key_x(ctx);
    num(1)(ctx);
    key_y(ctx);
    num(2)(ctx);
    ASSERT_EQ(make_list_literal(ctx, 4), 0);
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + kDescriptorWords);
    EXPECT_EQ(class_name(ctx, 0), "struct");
    EXPECT_EQ(field_order(ctx), "xy");
    EXPECT_EQ(field_value(ctx, 1, "x"), 1);
    EXPECT_EQ(field_value(ctx, 1, "y"), 2);
    drop_below(ctx, 0, 1);

    // Misplaced names.
    const std::vector<std::vector<Builder>> refusals = {
        {key_x, num(1), num(5), key_y, num(2)},  // a value between two pairs
        {num(1), key_x},                         // a name at the top
        {key_x, num(1), num(2)},                 // a name at an even depth
        {num(0), key_x, num(1), key_y, num(2)},  // an odd count of pairs
    };
    for (const auto& values : refusals) {
        for (const Builder& b : values)
            b(ctx);
        const int n = static_cast<int>(values.size());
        const auto before = top_values(ctx, n);
        EXPECT_EQ(make_list_literal(ctx, n), err::namedArg);
        EXPECT_EQ(top_values(ctx, n), before);
        drop_below(ctx, 0, n);
    }
}

}  // namespace
}  // namespace mervato::testing
