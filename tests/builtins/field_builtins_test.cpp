// The field built-ins: lookups that never intern a name, setfield's order, rmfield over
// structure arrays, fieldnames and orderfields with every form of order.
#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

// Pushes the strings in order, then folds them into one list value. The item count passed to
// make_list must equal the number pushed, or the list would take in a neighbouring value or leave
// a string behind.
Builder strings(std::vector<std::string> items) {
    return [=](EngineContext* c) {
        for (const std::string& s : items)
            str(s)(c);
        ASSERT_EQ(make_list(c, static_cast<int>(items.size()), false, nullptr, 0), 0);
    };
}
// Pushes a name and a three-element list for each field, then lets structarray consume all 2 * n
// values. Each list spreads over the elements, so {"a", "b"} yields a structure array of three
// elements with two fields.
Builder struct_array(std::vector<std::string> names) {
    return [=](EngineContext* c) {
        for (const std::string& n : names) {
            str(n)(c);
            push_scalar_list(c, {1, 2, 3});
        }
        ASSERT_EQ(structarray(c, static_cast<int>(2 * names.size())), 0);
    };
}
// The names are out of alphabetical order and each value equals its field's position, so a test
// can tell from a value where a field came from after reordering.
const Builder kBAC = structure({{"b", 1}, {"a", 2}, {"c", 3}});

// The helpers check a handler's effect on the value stack as well as its return code. Depths count
// from the top: depth 0 is the value pushed last.
class FieldBuiltinTest : public OperatorTest {
  protected:
    void push(const std::vector<Builder>& args) {
        for (const Builder& b : args)
            b(ctx);
    }
    /// Runs the handler over the arguments: the error and the untouched arguments, or one
    /// result (results with two) replacing them.
    void expect(const std::vector<Builder>& args, const Call& handler, int error, int results = 1) {
        // Taken before the arguments are pushed, so on success the stack must have grown by the
        // results alone, which proves that the arguments were consumed.
        const int32_t top = ctx->descriptor_top;
        push(args);
        const int n = static_cast<int>(args.size());
        const auto before = top_values(ctx, n);
        // An assertion that fails here leaves this helper but not the calling test, whose next
        // lines then run on whatever the stack holds.
        ASSERT_EQ(handler(ctx), error);
        if (error) {
            EXPECT_EQ(top_values(ctx, n), before);
            // Only the failure path cleans up. After success the results stay on top for the test
            // to inspect, and many tests leave them there, which works because later checks are
            // relative to the top.
            drop_below(ctx, 0, n);
        } else {
            EXPECT_EQ(ctx->descriptor_top, top + results * kDescriptorWords);
        }
    }
    bool pop_flag() {
        // Starts at 2, neither truth value, so a pop that stores nothing cannot be read as true.
        uint8_t b = 2;
        EXPECT_EQ(pop_bool(ctx, &b), 0);
        return b == 1;
    }
};

Call h(int (*f)(EngineContext*)) {
    return [f](EngineContext* c) { return f(c); };
}
Call order(int nargin, int nargout) {
    return [=](EngineContext* c) { return orderfields(c, nargin, nargout); };
}

TEST_F(FieldBuiltinTest, IsfieldAndGetfieldNeverIntern) {
    const Builder s = structure({{"a", 1}, {"b", 2}});
    expect({s, str("a")}, h(isfield), 0);
    EXPECT_TRUE(pop_flag());
    expect({s, str("zz")}, h(isfield), 0);
    EXPECT_FALSE(pop_flag());
    // isfield and getfield accept a single structure and a single name; a structure array is
    // refused even where the field exists.
    expect({struct_array({"a"}), str("a")}, h(isfield), err::wrongType46);
    expect({s, strings({"a"})}, h(isfield), err::wrongType46);

    expect({s, str("b")}, h(getfield), 0);
    EXPECT_EQ(pop_scalar(ctx), 2);
    expect({s, str("c")}, h(getfield), err::undefField);
    // Recorded after the first failed lookup, so the comparison below covers the two unknown names
    // that follow. The 40-character one is reported as an undefined field, not as a name that is
    // too long, unlike in setfield.
    const SymbolId newest = name_pool_entry(ctx, 0);
    expect({s, str("never_used_anywhere")}, h(getfield), err::undefField);
    expect({s, str(std::string(40, 'x'))}, h(getfield), err::undefField);
    EXPECT_EQ(name_pool_entry(ctx, 0), newest) << "a lookup adds no name";
    EXPECT_EQ(name_pool_find(ctx, "never_used_anywhere", 19), 0);
    expect({struct_array({"a"}), str("a")}, h(getfield), err::wrongType46);
    expect({s, num(1)}, h(getfield), err::wrongType46);
}

TEST_F(FieldBuiltinTest, GetfieldThatDoesNotFitFails) {
    push({structure({{"a", 1}}), str("a")});
    const int32_t saved = ctx->data_capacity;
    // Leaves no free data unit, so the field's value cannot be copied out while the structure
    // still occupies its own space. Checks that let the test continue are used from here on, so
    // the capacity is restored even if one fails.
    ctx->data_capacity = ctx->data_used;
    const auto before = top_values(ctx, 2);
    EXPECT_EQ(getfield(ctx), err::dataOverflow);
    EXPECT_EQ(top_values(ctx, 2), before);
    ctx->data_capacity = saved;
}

// Replacing an existing field changes its value but not its position; a new name goes last.
TEST_F(FieldBuiltinTest, SetfieldKeepsOrderOrAppends) {
    expect({kBAC, str("a"), num(9)}, h(setfield), 0);
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"b", "a", "c"}));
    str("a")(ctx);
    ASSERT_EQ(getfield(ctx), 0);
    EXPECT_EQ(pop_scalar(ctx), 9);
    expect({kBAC, str("new"), num(4)}, h(setfield), 0);
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"b", "a", "c", "new"}));
    expect({kBAC, str(""), num(1)}, h(setfield), err::nullName);
    expect({kBAC, str(std::string(33, 'y')), num(1)}, h(setfield), err::nameTooLong);
    expect({num(1), str("a"), num(1)}, h(setfield), err::wrongType46);
}

TEST_F(FieldBuiltinTest, RmfieldAndFieldnames) {
    expect({kBAC, str("a")}, h(rmfield), 0);
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"b", "c"}));
    // Removing a field that does not exist is no error and leaves the structure as it was.
    expect({kBAC, str("not_a_field_name")}, h(rmfield), 0);
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"b", "a", "c"}));

    expect({struct_array({"a", "b", "c"}), strings({"a", "b"})}, h(rmfield), 0);
    int32_t nd = 0, dims[kMaxListDims], numel = 0, fields = 0;
    ASSERT_EQ(get_list_info(ctx, 0, 's', &nd, dims, &numel, &fields, nullptr), 0);
    EXPECT_EQ(fields, 1);
    EXPECT_EQ(numel, 3);
    // names_of lists the names element by element: one remaining field times three elements gives
    // three entries.
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"c", "c", "c"}));
    expect({struct_array({"a", "b"}), cell_of({1, 1}, 1)}, h(rmfield), err::wrongType46);
    expect({num(1), str("a")}, h(rmfield), err::wrongType46);

    // The array has three elements, yet the result has two names: fieldnames lists each field
    // once, not once per element.
    expect({struct_array({"x", "y"})}, h(fieldnames), 0);
    strings({"x", "y"})(ctx);
    ASSERT_EQ(same(ctx, 0), 0);
    EXPECT_TRUE(pop_flag()) << "fieldnames lists the names in field order";
    expect({num(1)}, h(fieldnames), err::wrongType46);
}

TEST_F(FieldBuiltinTest, OrderfieldsByNameAndByEveryOrder) {
    // With two outputs the structure lies on top and the permutation beneath it. The permutation
    // gives old positions: a was field 2, b was field 1 and c was field 3, hence 2, 1, 3.
    expect({kBAC}, order(1, 2), 0, 2);
    expect_value(ctx, 1, dbl({3, 1}, {2, 1, 3}));
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"a", "b", "c"}));
    drop_below(ctx, 0, 2);

    // An order vector names old positions, so 3, 1, 2 over b, a, c gives c, b, a. A list of names
    // or another structure may supply the order instead; of the structure just the field names
    // matter.
    expect({kBAC, row({3, 1, 2})}, order(2, 1), 0);
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"c", "b", "a"}));
    str("c")(ctx);
    ASSERT_EQ(getfield(ctx), 0);
    EXPECT_EQ(pop_scalar(ctx), 3) << "fields keep their values";
    expect({kBAC, strings({"c", "a", "b"})}, order(2, 1), 0);
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"c", "a", "b"}));
    expect({kBAC, structure({{"c", 0}, {"a", 0}, {"b", 0}})}, order(2, 1), 0);
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"c", "a", "b"}));
    // Comparison is by byte, so the capital B (66) comes before a (97), and a comes before the
    // longer ab.
    expect({structure({{"ab", 1}, {"a", 2}, {"B", 3}})}, order(1, 1), 0);
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"B", "a", "ab"}));

    // An order must mention each field exactly once. Repeats, unknown names and position 0 are bad
    // arguments, a wrong count is a size error and 1.5 is a non-integer. A cell of numbers or a
    // plain string is of the wrong type.
    expect({kBAC, row({1, 1, 2})}, order(2, 1), err::badArg);
    expect({kBAC, strings({"a", "b", "zz"})}, order(2, 1), err::badArg);
    expect({kBAC, strings({"a", "b", "a"})}, order(2, 1), err::badArg);
    expect({kBAC, row({1, 2})}, order(2, 1), err::badSize);
    expect({kBAC, row({1.5, 2, 3})}, order(2, 1), err::nonIntArg);
    expect({kBAC, row({0, 1, 2})}, order(2, 1), err::badArg);
    expect({kBAC, cell_of({1, 3}, 1)}, order(2, 1), err::wrongType);
    expect({kBAC, str("abc")}, order(2, 1), err::wrongType);
    expect({struct_array({"a"})}, order(1, 1), err::wrongType46);
}

TEST(CompareFieldNames, SignedBytesAndPrefixesFirst) {
    EngineBlock block{64 * 1024};
    EngineContext* ctx = block.create_and_reset();
    ASSERT_NE(ctx, nullptr);
    // The indices passed below are zero-based field positions in this structure. The name ab
    // appears twice so that two different fields can compare equal.
    push_struct(ctx, {{"ab", 1}, {"a", 2}, {"\xE9", 3}, {"b", 4}, {"ab", 5}});
    ASSERT_EQ(push_real(ctx, 0), 0);  // the structure lies one below the top
    EXPECT_EQ(compare_field_names(1, 0, ctx), -1) << "a prefix first";
    EXPECT_EQ(compare_field_names(0, 1, ctx), 1);
    EXPECT_EQ(compare_field_names(0, 4, ctx), 0);
    // Read as a signed char, 0xE9 is -23, which sorts before the letter a at 97. An unsigned
    // comparison would reverse this result.
    EXPECT_EQ(compare_field_names(2, 1, ctx), -1) << "byte 0xE9 is negative";
    EXPECT_EQ(compare_field_names(3, 0, ctx), 1);
}

}  // namespace
}  // namespace mervato::testing
