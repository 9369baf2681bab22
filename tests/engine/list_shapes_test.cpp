// Shapes: empty cell arrays, dimension elements set, replaced and removed, reshape of every kind
// of value, and lists of structures turned into struct arrays.
#include <bit>
#include <string>

#include "support/list_fixture.h"

namespace mervato::testing {
namespace {

// Checks how the shape of a value on the engine's stack is stored and changed, mostly by comparing
// the top descriptor: kind, size in 8-byte units, and an extra word. For a list the extra word is
// 0 for a plain list, 1 for a structure, 2 for a cell array and 3 for a struct array; for a plain
// matrix it is the column count. Cell and struct arrays carry their dimensions in a leading
// element, so setting or removing a shape changes the size and moves the elements behind it.
// Refused calls are checked to leave the stack as it was.
constexpr int32_t kList = 0x04;
constexpr int32_t kBinary = 0x02;

// The entries of the dimension element of the List value on top.
std::vector<int32_t> dimension_entries(EngineContext* ctx) {
    // Valid just for a list whose element 0 is a dimension element. That element's data is itself
    // an array of one row, so its second dimension tells how many int32 entries follow.
    const uint64_t* unit = value_data(ctx, 0);
    const auto* header = reinterpret_cast<const ArrayHeader*>(unit + kListElementHeaderUnits);
    const auto* entries = reinterpret_cast<const int32_t*>(array_elements(header));
    return std::vector<int32_t>(entries, entries + array_dims(header)[1]);
}

// The ArrayHeader class, dimensions and the doubles after it of the typed array on top.
struct ArrayImage {
    int32_t array_class;
    std::vector<int32_t> dims;
    bool operator==(const ArrayImage&) const = default;
};
ArrayImage array_image(EngineContext* ctx) {
    const ArrayHeader* h = value_array_header(ctx, 0);
    // A value without an array header gives class -1, so a comparison fails in the test instead of
    // reading through null.
    if (h == nullptr) return {-1, {}};
    return {class_word(h->array_class),
            std::vector<int32_t>(array_dims(h), array_dims(h) + h->ndims)};
}

class ShapeTest : public ValueStackTest {
  protected:
    // The elements are numbered from 1, so push_cell({2, 3}) holds 1 to 6.
    void push_cell(std::vector<int32_t> dims) { push_cell_of(ctx, std::move(dims), 1); }
    std::vector<double> element_scalars() {
        std::vector<double> out;
        int32_t numel = 0;
        ListElementHeader* first = nullptr;
        EXPECT_EQ(get_list_info(ctx, 0, '?', nullptr, nullptr, &numel, nullptr, &first), 0);
        const auto* unit = reinterpret_cast<const uint64_t*>(first);
        // get_list_info returns the first element behind a dimension element, if there is one, and
        // numel leaves that element out. Elements vary in length, so each step adds the units of
        // the current one. Each needs at least one data unit, which is read as a double.
        for (int32_t k = 0; k < numel; ++k, unit += element_units(unit))
            out.push_back(std::bit_cast<double>(unit[kListElementHeaderUnits]));
        return out;
    }
};

TEST_F(ShapeTest, PushCellArray) {
    const int32_t three[] = {3};
    const int32_t two_three_one[] = {2, 3, 1};
    const int32_t zero_five[] = {0, 5};
    const int32_t negative[] = {-2, 4};
    struct Case {
        const char* what;
        int ndims;
        const int32_t* dims;
        // What the dimension element must hold: one dimension n means n by n, a trailing 1 beyond
        // two dimensions is dropped, and a zero or negative dimension makes the whole shape 0 by
        // 0.
        std::vector<int32_t> stored;
        int32_t numel;
    };
    const Case cases[] = {
        {"(3)", 1, three, {3, 3}, 9},        {"(2, 3, 1)", 3, two_three_one, {2, 3}, 6},
        {"(0, 5)", 2, zero_five, {0, 0}, 0}, {"(-2, 4)", 2, negative, {0, 0}, 0},
        {"no dims", 0, three, {0, 0}, 0},    {"null", 2, nullptr, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(push_cell_array(ctx, c.ndims, c.dims), 0);
        // The dimension element takes 5 units: 2 of element header, 2 of array header and 1 for
        // two int32 entries. Each empty element is a bare 2-unit header, so 3 by 3 takes 5 + 18 =
        // 23.
        EXPECT_EQ(top(), (ValueDescriptor{kList, 5 + 2 * c.numel, 2}));
        EXPECT_EQ(dimension_entries(ctx), c.stored);
        const auto elements = elements_of(ctx, 0);
        ASSERT_EQ(elements.size(), static_cast<size_t>(c.numel + 1));
        EXPECT_EQ(elements[0], (ElementView{kBinary, 3, 3, ""}));
        for (size_t k = 1; k < elements.size(); ++k)
            EXPECT_EQ(elements[k], (ElementView{0, 0, 0, ""}));
        drop_below(ctx, 0, 1);
    }
    const int32_t seventeen[17] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    EXPECT_EQ(push_cell_array(ctx, 17, seventeen), err::outOfRangeArg);
    // The product, 10000000000, does not fit an int32, and must be reported as an overflow rather
    // than wrap to a small count.
    const int32_t big[] = {100000, 100000};
    EXPECT_EQ(push_cell_array(ctx, 2, big), err::dataOverflow);
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
}

TEST_F(ShapeTest, SetCellDims) {
    const int32_t seventeen[17] = {};
    push_scalar_list(ctx, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(set_cell_dims(ctx, 17, seventeen), err::outOfRangeArg);

    const int32_t two_three[] = {2, 3};
    ASSERT_EQ(set_cell_dims(ctx, 2, two_three), 0);
    // Six scalars of 3 units each, a 2-unit header and one double, make the 18; the new dimension
    // element adds 5 in front of them.
    EXPECT_EQ(top(), (ValueDescriptor{kList, 5 + 18, 2}));
    EXPECT_EQ(dimension_entries(ctx), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(element_scalars(), (std::vector<double>{1, 2, 3, 4, 5, 6}));

    // Replaced by a longer element (3 entries, one unit more), then removed.
    const int32_t six_one_one[] = {6, 1, 1};
    // Unlike push_cell_array, this keeps the trailing ones. Three int32 entries need 2 units
    // instead of 1, so the element grows from 5 to 6 and the scalars have to move up by one unit.
    ASSERT_EQ(set_cell_dims(ctx, 3, six_one_one), 0);
    EXPECT_EQ(top(), (ValueDescriptor{kList, 6 + 18, 2}));
    EXPECT_EQ(dimension_entries(ctx), (std::vector<int32_t>{6, 1, 1}));
    EXPECT_EQ(element_scalars(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    const int32_t used = ctx->data_used;
    ASSERT_EQ(set_cell_dims(ctx, 0, nullptr), 0);
    EXPECT_EQ(top(), (ValueDescriptor{kList, 18, 0}));
    // Removing the element gives its 6 units back to the data stack, which requires the scalars to
    // move down.
    EXPECT_EQ(ctx->data_used, used - 6);
    EXPECT_EQ(element_scalars(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(set_cell_dims(ctx, 0, nullptr), 0);  // a list stays as it is
    EXPECT_EQ(top(), (ValueDescriptor{kList, 18, 0}));

    push_struct(ctx, {{"a", 1}, {"b", 2}});
    ASSERT_EQ(set_cell_dims(ctx, 0, nullptr), 0);
    EXPECT_EQ(top(), (ValueDescriptor{kList, 6, 1}));
    const int32_t one_one[] = {1, 1};
    // For a structure the field count is appended to the dimensions: 1 by 1 with two fields is
    // stored as {1, 1, 2}. Those three entries make the element 6 units long.
    ASSERT_EQ(set_cell_dims(ctx, 2, one_one), 0);
    EXPECT_EQ(top(), (ValueDescriptor{kList, 6 + 6, 3}));
    EXPECT_EQ(dimension_entries(ctx), (std::vector<int32_t>{1, 1, 2}));
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"a", "b"}));

    push_real(ctx, 1);
    EXPECT_EQ(set_cell_dims(ctx, 2, one_one), err::wrongType);
    push_test_list(ctx, 4);
    EXPECT_EQ(set_cell_dims(ctx, 2, one_one), err::wrongType);
}

TEST_F(ShapeTest, SetCellDimsNeedsRoomToInsert) {
    // Fills the data stack up to 11 free units, so that exactly 8 are left once the 3-unit list is
    // pushed.
    push_raw(ctx, kBinary, free_data_units(ctx) - 3 - 8, 0);
    push_scalar_list(ctx, {1});  // 3 units, 8 left
    const int32_t dims[] = {1, 1};
    // Two dimensions take 5 units and fit; sixteen take 2 + 2 + 8 = 12 and do not.
    const int32_t sixteen[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // The refused call must change neither the tops nor the list, since the next call works on the
    // same value and still needs its 5 units.
    const StackTops before = tops(ctx);
    EXPECT_EQ(set_cell_dims(ctx, 16, sixteen), err::dataOverflow);
    EXPECT_EQ(tops(ctx), before);
    EXPECT_EQ(top(), (ValueDescriptor{kList, 3, 0}));
    ASSERT_EQ(set_cell_dims(ctx, 2, dims), 0);
    EXPECT_EQ(top(), (ValueDescriptor{kList, 8, 2}));
}

TEST_F(ShapeTest, ReshapePlainAndTypedArrays) {
    const int32_t three_two[] = {3, 2};
    const int32_t six_one_one[] = {6, 1, 1};
    const int32_t four_two[] = {4, 2};
    const int32_t two_three_one[] = {2, 3, 1};
    const std::vector<double> data = {1, 2, 3, 4, 5, 6};

    push_rows(ctx, 2, 3, data);
    ASSERT_EQ(reshape_value(ctx, 2, three_two), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0, 6, 2}));
    EXPECT_EQ(doubles_at(ctx, 0), data);
    EXPECT_EQ(reshape_value(ctx, 2, four_two), err::badSize);
    // No dimensions means a single column, here 6 by 1.
    ASSERT_EQ(reshape_value(ctx, 0, nullptr), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0, 6, 1}));

    // A plain matrix descriptor has room for a column count only, so a third dimension, even of 1,
    // turns the value into an array with a header. Three dimensions take a 3-unit header before
    // the 6 doubles.
    ASSERT_EQ(reshape_value(ctx, 3, six_one_one), 0);
    EXPECT_EQ(top(), (ValueDescriptor{kBinary, 3 + 6, 3}));
    EXPECT_EQ(array_image(ctx), (ArrayImage{64, {6, 1, 1}}));
    double* re = nullptr;
    int32_t numel = 0;
    ASSERT_EQ(get_double_array(ctx, 0, nullptr, nullptr, &numel, &re, nullptr), 0);
    EXPECT_EQ(std::vector<double>(re, re + numel), data);

    // Back at two dimensions the header goes away and its 3 units are released.
    ASSERT_EQ(reshape_value(ctx, 2, three_two), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0, 6, 2}));
    EXPECT_EQ(doubles_at(ctx, 0), data);
    EXPECT_EQ(ctx->data_used, 6);
    drop_below(ctx, 0, 1);

    push_complex_rows(ctx, 1, 2, {1, 2}, {3, 4});
    const int32_t two_one_one[] = {2, 1, 1};
    ASSERT_EQ(reshape_value(ctx, 3, two_one_one), 0);
    EXPECT_EQ(array_image(ctx), (ArrayImage{65, {2, 1, 1}}));
    // Only the first entry is read. One dimension means a column here, not n by n as in
    // push_cell_array. The real parts stay ahead of the imaginary ones.
    ASSERT_EQ(reshape_value(ctx, 1, two_one_one), 0);  // one dimension: a column
    EXPECT_EQ(top(), (ValueDescriptor{1, 4, 1}));
    EXPECT_EQ(doubles_at(ctx, 0), (std::vector<double>{1, 2, 3, 4}));
    drop_below(ctx, 0, 1);

    push_test_array<int8_t>(ctx, BinaryTag::numeric_array, ArrayClass::int8, {1, 6},
                            {1, 2, 3, 4, 5, 6});
    // 16 bytes of header and 6 of data round up to 3 units; with a third dimension the header
    // alone takes 3, so the total becomes 4.
    EXPECT_EQ(top().size, 3);
    ASSERT_EQ(reshape_value(ctx, 3, two_three_one), 0);
    EXPECT_EQ(top(), (ValueDescriptor{kBinary, 4, 3}));
    EXPECT_EQ(array_image(ctx), (ArrayImage{1, {2, 3, 1}}));
    const auto* bytes = array_elements(value_array_header(ctx, 0));
    EXPECT_EQ(std::vector<int8_t>(bytes, bytes + 6), (std::vector<int8_t>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(reshape_value(ctx, 0, nullptr), 0);
    EXPECT_EQ(top(), (ValueDescriptor{kBinary, 3, 3}));
    EXPECT_EQ(array_image(ctx), (ArrayImage{1, {6, 1}}));
    // The pointer has to be fetched again: the header shrank from three dimensions to two, so the
    // bytes now start at another place.
    bytes = array_elements(value_array_header(ctx, 0));
    EXPECT_EQ(std::vector<int8_t>(bytes, bytes + 6), (std::vector<int8_t>{1, 2, 3, 4, 5, 6}));
    // The product is 6 and matches the element count, so the sign of each dimension must be
    // checked as well.
    const int32_t negative[] = {-6, -1};
    EXPECT_EQ(reshape_value(ctx, 2, negative), err::badSize);

    push_test_text(ctx, {'a', 'b'});
    ASSERT_EQ(reshape_value(ctx, 0, nullptr), 0);
    EXPECT_EQ(array_image(ctx), (ArrayImage{130, {2, 1}}));
    EXPECT_TRUE(is_string(ctx, 0));

    push_void(ctx);
    EXPECT_EQ(reshape_value(ctx, 0, nullptr), err::wrongType);
}

TEST_F(ShapeTest, ReshapeNeedsRoomForAHeader) {
    // Leaves 8 free units, of which the matrix takes 6. The 3-unit header then lacks one unit, and
    // the matrix must stay plain.
    push_raw(ctx, kBinary, free_data_units(ctx) - 6 - 2, 0);
    push_rows(ctx, 2, 3, {1, 2, 3, 4, 5, 6});  // 6 units, 2 left
    const int32_t six_one_one[] = {6, 1, 1};
    const StackTops before = tops(ctx);
    EXPECT_EQ(reshape_value(ctx, 3, six_one_one), err::dataOverflow);
    EXPECT_EQ(tops(ctx), before);
    EXPECT_EQ(top(), (ValueDescriptor{0, 6, 3}));
}

TEST_F(ShapeTest, ReshapeCellsAndLists) {
    push_cell({2, 3});
    const int32_t three_two[] = {3, 2};
    const int32_t four_two[] = {4, 2};
    ASSERT_EQ(reshape_value(ctx, 2, three_two), 0);
    EXPECT_EQ(dimension_entries(ctx), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(element_scalars(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(reshape_value(ctx, 2, four_two), err::badSize);
    EXPECT_EQ(dimension_entries(ctx), (std::vector<int32_t>{3, 2}));

    // Reshaping a plain list gives it a dimension element and so makes it a cell array.
    push_scalar_list(ctx, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(reshape_value(ctx, 2, three_two), 0);
    EXPECT_EQ(top().extra, 2);
    push_struct(ctx, {{"a", 1}});
    const int32_t one_one[] = {1, 1};
    ASSERT_EQ(reshape_value(ctx, 2, one_one), 0);
    EXPECT_EQ(dimension_entries(ctx), (std::vector<int32_t>{1, 1, 1}));
}

TEST_F(ShapeTest, StructArrayFromList) {
    push_struct(ctx, {{"a", 1}, {"b", 2}});
    push_struct(ctx, {{"a", 3}, {"b", 4}});
    ASSERT_EQ(make_list(ctx, 2, false, nullptr, 0), 0);
    ASSERT_EQ(struct_array_from_list(ctx), 0);
    int32_t ndims = 0, numel = 0, fields = 0;
    int32_t dims[kMaxListDims];
    ASSERT_EQ(get_list_info(ctx, 0, 's', &ndims, dims, &numel, &fields, nullptr), 0);
    // Four field values of 3 units make 12, and the dimension entries {2, 1, 2}, field count last,
    // take 6 more.
    EXPECT_EQ(top(), (ValueDescriptor{kList, 6 + 12, 3}));
    EXPECT_EQ(std::vector<int32_t>(dims, dims + ndims), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(numel, 2);
    EXPECT_EQ(fields, 2);
    // Elements count from 1, so this reads "a" of the second structure, which is 3.
    ASSERT_EQ(get_struct_array_field(ctx, 0, 2, "a", -1), 0);
    EXPECT_EQ(pop_scalar(ctx), 3);
    drop_below(ctx, 0, 1);

    // A cell array of structures, and a single structure, which stays itself.
    push_struct(ctx, {{"a", 1}});
    push_struct(ctx, {{"a", 2}});
    push_struct(ctx, {{"a", 3}});
    ASSERT_EQ(make_list(ctx, 3, false, nullptr, 0), 0);
    const int32_t one_three[] = {1, 3};
    ASSERT_EQ(set_cell_dims(ctx, 2, one_three), 0);
    ASSERT_EQ(struct_array_from_list(ctx), 0);
    // The 1 by 3 shape of the cell array is not carried over: the result is a 3 by 1 column with
    // one field.
    EXPECT_EQ(dimension_entries(ctx), (std::vector<int32_t>{3, 1, 1}));
    drop_below(ctx, 0, 1);
    push_struct(ctx, {{"a", 1}});
    ASSERT_EQ(make_list(ctx, 1, false, nullptr, 0), 0);
    ASSERT_EQ(struct_array_from_list(ctx), 0);
    EXPECT_EQ(top(), (ValueDescriptor{kList, 3, 1}));
    drop_below(ctx, 0, 1);

    push_scalar_list(ctx, {});
    ASSERT_EQ(struct_array_from_list(ctx), 0);
    // An empty list becomes a structure without fields, and it replaces the list: descriptor_top
    // stands one value above the base.
    EXPECT_EQ(top(), (ValueDescriptor{kList, 0, 1}));
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + 3);
    drop_below(ctx, 0, 1);

    // One element that is no structure is enough to refuse the list, which stays on the stack
    // unchanged.
    push_struct(ctx, {{"a", 1}});
    push_real(ctx, 2);
    ASSERT_EQ(make_list(ctx, 2, false, nullptr, 0), 0);
    const StackTops before = tops(ctx);
    EXPECT_EQ(struct_array_from_list(ctx), err::wrongType);
    EXPECT_EQ(tops(ctx), before);
    push_real(ctx, 1);
    EXPECT_EQ(struct_array_from_list(ctx), err::wrongType);
    // A bare structure is refused too; it must first be wrapped in a list, as make_list does
    // above.
    push_struct(ctx, {{"a", 1}});
    EXPECT_EQ(struct_array_from_list(ctx), err::wrongType);
}

}  // namespace
}  // namespace mervato::testing
