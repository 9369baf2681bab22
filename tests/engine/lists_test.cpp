// List values: packing with make_list and add_field, the reported counts, element and field
// reads, expansion, field names, the kind tests, and damaged values from saved images.
#include <bit>
#include <cmath>
#include <functional>
#include <string>

#include "support/list_fixture.h"

namespace mervato::testing {
namespace {

// Checks how list values are packed on the engine's value stack and read back. A list is one
// descriptor of kind, data units and an extra word, over a run of elements that each hold a header
// and then their data. Helpers push plain values, make_list or add_field packs them, and the
// readers address a value by its position, with 0 as the top. The extra word tells lists,
// structures, cell arrays and objects apart, so several tests overwrite it to change the kind
// without touching the data. Snapshots from tops show what a refused call left behind.
constexpr int32_t kList = 0x04;
// The expected sizes count 2 units of 8 bytes per header; with another header size, sums such as 3
// * 2 + 4 would no longer hold.
static_assert(sizeof(ListElementHeader) == 16);

// Two structures {a, b, c} with a = 1, 2, b = 10, 20, c = 100, 200, as a 2 x 1 struct array.
void push_struct_array(EngineContext* ctx) {
    push_struct(ctx, {{"a", 1}, {"b", 10}, {"c", 100}});
    push_struct(ctx, {{"a", 2}, {"b", 20}, {"c", 200}});
    // A failed ASSERT_EQ returns from this helper only, so the calling test goes on with whatever
    // is on the stack.
    ASSERT_EQ(make_list(ctx, 2, false, nullptr, 0), 0);
    // Turns the list of two structures into one value: a dimension element followed by 2 x 3 field
    // values, 7 elements in all.
    ASSERT_EQ(struct_array_from_list(ctx), 0);
}

// A cell array holding 10, 20, ...
void push_cell(EngineContext* ctx, std::vector<int32_t> dims) {
    push_cell_of(ctx, std::move(dims), 10);
}

using Build = std::function<void(EngineContext*)>;

// Adds helpers that bring the data units or the descriptor words to an exact distance from their
// limit, so that a test can fail a call by one unit or one word.
class ListTest : public ValueStackTest {
  protected:
    // Fills the DataStack below the values to come so that exactly `free` units stay free
    // once `coming` more units are pushed.
    void leave_free_after(int32_t coming, int32_t free) {
        // With 100 units free, coming = 2 and free = 3, the filler takes 95, and the 2 units
        // pushed next leave 3. The filler is a value of its own: with coming = 0 it ends up on
        // top, and the value under test moves to position 1. At least coming + free units must be
        // free at the call.
        push_raw(ctx, 0x02, free_data_units(ctx) - coming - free, 0);
    }
    // Moves the top descriptor up so that exactly `free` words stay above it; only the top
    // value may be used afterwards.
    void lift_top_descriptor(int32_t free) {
        // Copied before descriptor_top moves, because position 0 is found through descriptor_top.
        // The copy also keeps the three words whole when a second lift moves the descriptor by a
        // single word and the old and new places overlap.
        const ValueDescriptor d = top();
        // Only the descriptor moves. The data stay where they are, still the last units in use, so
        // the value remains readable.
        ctx->descriptor_top = ctx->descriptor_capacity - free;
        *value_descriptor(ctx, 0) = d;
    }
};

TEST_F(ListTest, WalkingAddsHeaderAndSizePerElement) {
    push_real(ctx, 5);                // 1 unit
    push_empty(ctx);                  // no data
    push_rows(ctx, 1, 3, {1, 2, 3});  // 3 units
    ASSERT_EQ(make_list(ctx, 3, false, nullptr, 0), 0);
    // Two header units for each of the three elements and 1 + 0 + 3 data units make 10. The empty
    // value has no data but still costs a header.
    EXPECT_EQ(top(), (ValueDescriptor{kList, 3 * 2 + 4, 0}));
    EXPECT_EQ(elements_of(ctx, 0),
              (std::vector<ElementView>{{0, 1, 1, ""}, {0, 0, 0, ""}, {0, 3, 3, ""}}));
    // The last element's data end exactly where the list's data end.
    const uint64_t* unit = value_data(ctx, 0);
    // element_units covers header and data, so the steps are 3, 2 and 5 units. A wrong size in one
    // header would make the walk miss the end.
    for (int k = 0; k < 3; ++k)
        unit += element_units(unit);
    EXPECT_EQ(unit, ctx->data_base + ctx->data_used);
}

TEST_F(ListTest, MakeList) {
    // A name gives the list extra = 1, a structure, even when it has no elements yet. Without a
    // name, as at the end of this test, extra is 0, a plain list.
    ASSERT_EQ(make_list(ctx, 0, false, "s", -1), 0);
    EXPECT_EQ(top(), (ValueDescriptor{kList, 0, 1}));
    push_real(ctx, 5);
    // With true, the packed value goes into the list just below it instead of a new one: the empty
    // structure grows by 2 header units and 1 data unit.
    ASSERT_EQ(make_list(ctx, 1, true, "x", -1), 0);
    EXPECT_EQ(top(), (ValueDescriptor{kList, 3, 1}));
    EXPECT_EQ(elements_of(ctx, 0), (std::vector<ElementView>{{0, 1, 1, "x"}}));
    EXPECT_EQ(make_list(ctx, 0, true, "y", -1), 0);  // nothing to append
    EXPECT_EQ(top(), (ValueDescriptor{kList, 3, 1}));

    push_real(ctx, 1);
    push_rows(ctx, 1, 2, {1, 2});
    ASSERT_EQ(make_list(ctx, 2, false, nullptr, 0), 0);
    // The number takes 2 + 1 units and the row 2 + 2, which makes 7. This is a new list, so the
    // structure stays below it, and two descriptors of three words each account for the + 6.
    EXPECT_EQ(top(), (ValueDescriptor{kList, 7, 0}));
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + 6);
    ASSERT_EQ(make_list(ctx, 0, false, nullptr, 0), 0);
    EXPECT_EQ(top(), (ValueDescriptor{kList, 0, 0}));
}

TEST_F(ListTest, MakeListFailuresLeaveTheStackOrDiscardThePackedValues) {
    push_real(ctx, 7);
    const StackTops below = tops(ctx);
    push_real(ctx, 5);
    push_real(ctx, 6);
    // The value below the two numbers is the 7, which is no list to append to. The failure removes
    // the 5 and the 6 but keeps the 7.
    EXPECT_EQ(make_list(ctx, 2, true, "x", -1), err::badArg);
    EXPECT_EQ(tops(ctx), below);
    EXPECT_EQ(pop_scalar(ctx), 7);

    // The 7 was just popped; pushing it again makes the snapshot in below valid for the add_field
    // case too.
    push_real(ctx, 7);
    push_real(ctx, 5);
    SymbolId id = 0;
    ASSERT_EQ(name_pool_intern(ctx, "f", 1, 32, &id), 0);
    EXPECT_EQ(add_field(ctx, id), err::badArg);
    EXPECT_EQ(tops(ctx), below);

    push_real(ctx, 5);
    const StackTops before = tops(ctx);
    const std::string long_name(33, 'n');
    // Unlike the badArg cases above, a refused name leaves the value in place and unpacked, so a
    // caller must not assume that every failure consumes its values.
    EXPECT_EQ(make_list(ctx, 1, false, long_name.c_str(), -1), err::nameTooLong);
    EXPECT_EQ(tops(ctx), before);
    EXPECT_EQ(top(), (ValueDescriptor{0, 1, 1}));
}

TEST_F(ListTest, MakeListAndAddFieldNeedTheirHeaderRoom) {
    leave_free_after(2, 3);
    push_real(ctx, 1);
    push_real(ctx, 2);
    const StackTops before = tops(ctx);
    // Two headers need 4 units and only 3 are free. The check comes before any data move, so both
    // numbers survive.
    EXPECT_EQ(make_list(ctx, 2, false, nullptr, 0), err::dataOverflow);
    EXPECT_EQ(tops(ctx), before);
    ASSERT_EQ(make_list(ctx, 1, false, nullptr, 0), 0);  // 2 units fit
    // A header needs 2 units. The value below the new list is the number 1, which would give
    // badArg as in the test above, so this result shows that room is checked before the kind of
    // the value below.
    EXPECT_EQ(add_field(ctx, 0), err::dataOverflow);     // 1 unit left
    leave_descriptor_words(3);
    // An empty list needs no data units, but it does need a descriptor, and 3 free words are not
    // enough for one.
    EXPECT_EQ(make_list(ctx, 0, false, nullptr, 0), err::stackOverflow);
}

TEST_F(ListTest, AddFieldAppendsANamedElement) {
    ASSERT_EQ(make_list(ctx, 0, false, "", 0), 0);
    SymbolId id = 0;
    ASSERT_EQ(name_pool_intern(ctx, "width", 5, 32, &id), 0);
    push_rows(ctx, 1, 2, {3, 4});
    ASSERT_EQ(add_field(ctx, id), 0);
    // The header has to stand in front of data already on the stack, so the row's 2 units end up
    // behind 2 new header units. The list covers 4 units, and data_used grows by the header alone.
    EXPECT_EQ(top(), (ValueDescriptor{kList, 4, 1}));
    EXPECT_EQ(elements_of(ctx, 0), (std::vector<ElementView>{{0, 2, 2, "width"}}));
    EXPECT_EQ(ctx->data_used, 4);
}

TEST_F(ListTest, ReportedCounts) {
    SymbolId class_id = 0;
    ASSERT_EQ(name_pool_intern(ctx, "Point", 5, 32, &class_id), 0);
    struct Case {
        const char* what;
        Build build;
        int32_t ndims;
        std::vector<int32_t> dims;
        int32_t numel, fields;
        bool structs;
    };
    // Lists and structures report one dimension but still fill two entries of dims, 1 x n, or 0 x
    // 0 for the empty list. Cell and struct arrays report the sizes kept in their dimension
    // element. The field count is per structure: 3 for the 2 x 1 struct array, not 6.
    const Case cases[] = {
        {"empty list", [](EngineContext* c) { push_scalar_list(c, {}); }, 1, {0, 0}, 0, 0, false},
        {"list of 3",
         [](EngineContext* c) {
             push_scalar_list(c, {1, 2, 3});
         },
         1,
         {1, 3},
         3,
         0,
         false},
        {"structure",
         [](EngineContext* c) {
             push_struct(c, {{"a", 1}, {"b", 2}});
         },
         1,
         {1, 1},
         1,
         2,
         true},
        {"2 x 3 cell",
         [](EngineContext* c) {
             push_cell(c, {2, 3});
         },
         2,
         {2, 3},
         6,
         0,
         false},
        {"2 x 1 struct array",
         [](EngineContext* c) { push_struct_array(c); },
         2,
         {2, 1},
         2,
         3,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.build(ctx);
        for (char letter : {'?', 'c', 's'}) {
            // Starting at -1 keeps an output that the call forgot to write from passing as a
            // reported 0.
            int32_t ndims = -1, numel = -1, fields = -1;
            int32_t dims[kMaxListDims] = {};
            ListElementHeader* first = nullptr;
            // 'c' refuses structures and struct arrays, 's' refuses lists and cell arrays, and '?'
            // accepts all four.
            const bool refused = (letter == 'c' && c.structs) || (letter == 's' && !c.structs);
            const int e = get_list_info(ctx, 0, letter, &ndims, dims, &numel, &fields, &first);
            ASSERT_EQ(e, refused ? err::wrongType : 0) << letter;
            if (refused) continue;
            EXPECT_EQ(ndims, c.ndims);
            EXPECT_EQ(std::vector<int32_t>(dims, dims + c.dims.size()), c.dims);
            EXPECT_EQ(numel, c.numel);
            EXPECT_EQ(fields, c.fields);
        }
        drop_below(ctx, 0, 1);
    }

    for (int32_t kind : {4, 5, class_id}) {
        push_struct(ctx, {{"x", 1}});
        // Only the extra word changes and the structure's data stay intact, so the refusal can
        // come from the kind alone, whichever letter is asked for.
        value_descriptor(ctx, 0)->extra = kind;
        for (char letter : {'?', 'c', 's'})
            EXPECT_EQ(get_list_info(ctx, 0, letter, nullptr, nullptr, nullptr, nullptr, nullptr),
                      err::wrongType)
                << kind << letter;
        drop_below(ctx, 0, 1);
    }
}

// get_cell_info steps over the dimension element and points at the value 10. get_list knows
// nothing of dimensions: it counts 1 + 4 = 5 elements for a 2 x 2 cell and points at the very
// start of the data.
TEST_F(ListTest, FirstElementFollowsTheDimensionElement) {
    push_cell(ctx, {2, 2});
    ListElementHeader* first = nullptr;
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxListDims];
    ASSERT_EQ(get_cell_info(ctx, 0, &ndims, dims, &numel, &first), 0);
    EXPECT_EQ(reinterpret_cast<uint64_t*>(first), value_data(ctx, 0) + dimension_element_units(2));
    EXPECT_EQ(std::bit_cast<double>(*element_data(reinterpret_cast<uint64_t*>(first))), 10.0);
    int32_t count = 0;
    ASSERT_EQ(get_list(ctx, 0, &count, &first), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(reinterpret_cast<uint64_t*>(first), value_data(ctx, 0));
    push_struct(ctx, {{"a", 1}});
    EXPECT_EQ(get_cell_info(ctx, 0, &ndims, dims, &numel, &first), err::wrongType);
    push_real(ctx, 1);
    EXPECT_EQ(get_list(ctx, 0, &count, &first), err::wrongType);
}

TEST_F(ListTest, GetListElement) {
    SymbolId class_id = 0;
    ASSERT_EQ(name_pool_intern(ctx, "Point", 5, 32, &class_id), 0);
    struct Case {
        const char* what;
        Build build;
        int n;
        int expected;
        ValueDescriptor result{};
        std::vector<std::string> fields{};  // of a structure result
        double scalar = 0;                  // of a scalar result
    };
    // Indexes start at 1. A structure has only index 1, which gives the whole structure, 2 x (2 +
    // 1) = 6 units. A struct array gives one of its structures, 3 x (2 + 1) = 9 units. A list or
    // cell array gives the bare value without its header, and a cell index does not count the
    // dimension element.
    const Case cases[] = {
        {"structure, 1",
         [](EngineContext* c) {
             push_struct(c, {{"a", 1}, {"b", 2}});
         },
         1,
         0,
         {kList, 6, 1},
         {"a", "b"},
         0},
        {"structure, 2",
         [](EngineContext* c) {
             push_struct(c, {{"a", 1}, {"b", 2}});
         },
         2, err::indexOutOfRange},
        {"struct array, 2",
         [](EngineContext* c) { push_struct_array(c); },
         2,
         0,
         {kList, 9, 1},
         {"a", "b", "c"},
         0},
        {"struct array, 3", [](EngineContext* c) { push_struct_array(c); }, 3,
         err::indexOutOfRange},
        {"2 x 2 cell, 1",
         [](EngineContext* c) {
             push_cell(c, {2, 2});
         },
         1,
         0,
         {0, 1, 1},
         {},
         10},
        {"2 x 2 cell, 4",
         [](EngineContext* c) {
             push_cell(c, {2, 2});
         },
         4,
         0,
         {0, 1, 1},
         {},
         40},
        {"2 x 2 cell, 5",
         [](EngineContext* c) {
             push_cell(c, {2, 2});
         },
         5, err::indexOutOfRange},
        {"named list element",
         [](EngineContext* c) {
             push_real(c, 1);
             push_real(c, 2);
             ASSERT_EQ(make_list(c, 2, false, "n", -1), 0);
             // The name made this a structure, where index 2 would be out of range. Setting extra
             // to 0 leaves a plain list whose elements still carry names, and index 2 then reads
             // the second number.
             value_descriptor(c, 0)->extra = 0;
         },
         2,
         0,
         {0, 1, 1},
         {},
         2},
        {"list, 0", [](EngineContext* c) { push_scalar_list(c, {1}); }, 0, err::indexOutOfRange},
        {"value sequence",
         [](EngineContext* c) {
             push_scalar_list(c, {1});
             value_descriptor(c, 0)->extra = 4;
         },
         1, err::wrongType},
        {"object",
         [class_id](EngineContext* c) {
             push_struct(c, {{"x", 1}});
             value_descriptor(c, 0)->extra = class_id;
         },
         1, err::wrongType},
        {"number", [](EngineContext* c) { push_real(c, 1); }, 1, err::wrongType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.build(ctx);
        // Puts the value under test at position 1, so a read that ignored its position argument
        // would hit this number and fail.
        push_real(ctx, -1);  // read from below the top
        const StackTops before = tops(ctx);
        ASSERT_EQ(get_list_element(ctx, 1, c.n), c.expected);
        if (c.expected != 0) {
            EXPECT_EQ(tops(ctx), before);
            drop_below(ctx, 0, 2);
            continue;
        }
        EXPECT_EQ(top(), c.result);
        if (c.result.kind == kList) {
            EXPECT_EQ(names_of(ctx, 0), c.fields);
        } else {
            EXPECT_EQ(pop_scalar(ctx), c.scalar);
            // pop_scalar removed the result, so a placeholder takes its place. That way the drop
            // of three values fits both kinds of result.
            ASSERT_EQ(push_real(ctx, 0), 0);
        }
        drop_below(ctx, 0, 3);
    }
}

// Struct arrays are stored structure by structure, 1, 10, 100 and then 2, 20, 200, so reading
// structure 2 means skipping the dimension element and the three fields of structure 1.
TEST_F(ListTest, StructArrayElementHoldsThatElementsFields) {
    push_struct_array(ctx);
    ASSERT_EQ(get_list_element(ctx, 0, 2), 0);
    for (const auto& [name, x] : {std::pair{"a", 2.0}, {"b", 20.0}, {"c", 200.0}}) {
        ASSERT_EQ(get_field(ctx, 0, name, -1), 0);
        EXPECT_EQ(pop_scalar(ctx), x) << name;
    }
}

TEST_F(ListTest, ReadsNeedTheirRoom) {
    push_struct(ctx, {{"a", 1}, {"b", 2}});
    // The filler uses up the data units and moves the structure to position 1. A read puts a copy
    // on top, 6 units for the structure or 1 for a field, so both reads must fail without a trace.
    leave_free_after(0, 0);
    const StackTops before = tops(ctx);
    EXPECT_EQ(get_list_element(ctx, 1, 1), err::dataOverflow);
    EXPECT_EQ(get_field(ctx, 1, "b", -1), err::dataOverflow);
    EXPECT_EQ(tops(ctx), before);
    // The filler has to go first: lift_top_descriptor works on the top value, and without free
    // data units the next reads could fail for the wrong reason.
    drop_below(ctx, 0, 1);
    lift_top_descriptor(3);
    EXPECT_EQ(get_field(ctx, 0, "b", -1), err::stackOverflow);
    EXPECT_EQ(get_list_element(ctx, 0, 1), err::stackOverflow);
}

TEST_F(ListTest, GetField) {
    push_struct(ctx, {{"alpha", 1}, {"beta", 2}});
    ASSERT_EQ(get_field(ctx, 0, "beta", -1), 0);
    EXPECT_EQ(pop_scalar(ctx), 2);
    ASSERT_EQ(get_field(ctx, 0, "alphabet", 5), 0);  // the length counts
    EXPECT_EQ(pop_scalar(ctx), 1);

    // A lookup must not intern the name it looks for, or each misspelt field would use up room in
    // the name pool.
    const int32_t fill = ctx->pool_fill;
    const StackTops before = tops(ctx);
    EXPECT_EQ(get_field(ctx, 0, "never_interned", -1), err::undefField);
    EXPECT_EQ(ctx->pool_fill, fill);
    SymbolId id = 0;
    // Now the name has an id, but no field carries it, so the search through the elements has to
    // fail rather than the lookup in the pool.
    ASSERT_EQ(name_pool_intern(ctx, "gamma", 5, 32, &id), 0);
    EXPECT_EQ(get_field(ctx, 0, "gamma", -1), err::undefField);
    EXPECT_EQ(tops(ctx), before);

    push_struct_array(ctx);
    EXPECT_EQ(get_field(ctx, 0, "a", -1), err::wrongType);
}

TEST_F(ListTest, GetStructArrayField) {
    push_struct(ctx, {{"a", 5}});
    // A plain structure counts as an array of one, so index 1 works and index 2 is out of range.
    ASSERT_EQ(get_struct_array_field(ctx, 0, 1, "a", -1), 0);
    EXPECT_EQ(pop_scalar(ctx), 5);
    EXPECT_EQ(get_struct_array_field(ctx, 0, 2, "a", -1), err::indexOutOfRange);
    EXPECT_EQ(get_struct_array_field(ctx, 0, 1, "zz", -1), err::undefField);

    push_struct_array(ctx);
    // With 3 fields, field 3 of structure 2 is element 1 + (2 - 1) x 3 + 3 = 7, the last one. The
    // leading 1 is the dimension element.
    ASSERT_EQ(get_struct_array_field(ctx, 0, 2, "c", -1), 0);
    EXPECT_EQ(pop_scalar(ctx), 200);
    ASSERT_EQ(get_struct_array_field(ctx, 0, 1, "b", -1), 0);
    EXPECT_EQ(pop_scalar(ctx), 10);
    EXPECT_EQ(get_struct_array_field(ctx, 0, 3, "a", -1), err::indexOutOfRange);
    EXPECT_EQ(get_struct_array_field(ctx, 0, 0, "a", -1), err::indexOutOfRange);
    EXPECT_EQ(get_struct_array_field(ctx, 0, 1, "zz", -1), err::undefField);
    EXPECT_EQ(get_struct_array_field(ctx, 0, 1, "never_interned", -1), err::undefField);

    push_scalar_list(ctx, {1});
    EXPECT_EQ(get_struct_array_field(ctx, 0, 1, "a", -1), err::wrongType);
}

TEST_F(ListTest, ExpandList) {
    push_real(ctx, -1);
    const int32_t base_used = ctx->data_used;
    push_cell(ctx, {1, 2});
    int32_t count = 0;
    // Expanding a cell array drops its dimension element, so a 1 x 2 cell leaves two values, with
    // the last one on top.
    ASSERT_EQ(expand_list(ctx, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(pop_scalar(ctx), 20);
    EXPECT_EQ(pop_scalar(ctx), 10);
    EXPECT_EQ(ctx->data_used, base_used);

    push_struct_array(ctx);
    ASSERT_EQ(expand_list(ctx, &count), 0);
    // A struct array keeps its dimension element as a value: 1 + 2 x 3 = 7. It was stored first,
    // so it lies deepest, at position 6.
    EXPECT_EQ(count, 7);
    // The dimension element comes first: the int32 row (2, 1, 3).
    int32_t ndims = 0, numel = 0;
    int32_t dims[2];
    ASSERT_EQ(get_dims(ctx, 6, &ndims, dims, &numel), 0);
    EXPECT_EQ(numel, 3);
    const auto* header = reinterpret_cast<const ArrayHeader*>(value_data(ctx, 6));
    const auto* entries = reinterpret_cast<const int32_t*>(array_elements(header));
    EXPECT_EQ(std::vector<int32_t>(entries, entries + 3), (std::vector<int32_t>{2, 1, 3}));
    for (double x : {200.0, 20.0, 2.0, 100.0, 10.0, 1.0})
        EXPECT_EQ(pop_scalar(ctx), x);
    drop_below(ctx, 0, 1);
    EXPECT_EQ(ctx->data_used, base_used);

    push_scalar_list(ctx, {});
    ASSERT_EQ(expand_list(ctx, &count), 0);
    EXPECT_EQ(count, 0);
    // The empty list is gone and nothing replaces it, so the -1 pushed at the start is on top
    // again.
    EXPECT_EQ(pop_scalar(ctx), -1);

    push_real(ctx, 3);
    EXPECT_EQ(expand_list(ctx, &count), err::wrongType);
    push_scalar_list(ctx, {1, 2, 3});
    // Three values in place of one list need two more descriptors, 6 words. Exactly 6 free words
    // are refused and 7 are enough, so the limit keeps one word in reserve.
    lift_top_descriptor(6);
    EXPECT_EQ(expand_list(ctx, &count), err::stackOverflow);
    lift_top_descriptor(7);
    EXPECT_EQ(expand_list(ctx, &count), 0);
    EXPECT_EQ(count, 3);
}

TEST_F(ListTest, GetFieldName) {
    const char* name = "?";
    int32_t length = -1;
    push_struct(ctx, {{"a", 1}, {"beta", 2}});
    ASSERT_EQ(get_field_name(ctx, 0, 2, &name, &length), 0);
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "beta");
    EXPECT_EQ(get_field_name(ctx, 0, 3, &name, &length), err::indexOutOfRange);
    EXPECT_EQ(get_field_name(ctx, 0, 0, &name, &length), err::indexOutOfRange);

    push_struct_array(ctx);
    // The index runs over the field names, not the stored values: this array holds 6 values but
    // only names 1 to 3.
    ASSERT_EQ(get_field_name(ctx, 0, 3, &name, &length), 0);
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "c");
    EXPECT_EQ(get_field_name(ctx, 0, 4, &name, &length), err::indexOutOfRange);

    push_scalar_list(ctx, {1});
    EXPECT_EQ(get_field_name(ctx, 0, 1, &name, &length), err::wrongType);
    push_cell(ctx, {1, 1});
    EXPECT_EQ(get_field_name(ctx, 0, 1, &name, &length), err::wrongType);

    push_scalar_list(ctx, {1});
    value_descriptor(ctx, 0)->extra = 4;  // a value sequence: its elements have no names
    // This call accepts kind 4, which get_list_info and get_list_element refuse. It succeeds with
    // a null name, so a caller must check the pointer before using it.
    ASSERT_EQ(get_field_name(ctx, 0, 1, &name, &length), 0);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(length, 0);
}

TEST_F(ListTest, KindTests) {
    SymbolId class_id = 0;
    ASSERT_EQ(name_pool_intern(ctx, "Point", 5, 32, &class_id), 0);
    struct Case {
        int32_t kind;
        bool list, structure, object;
    };
    // The extra word decides: 0 and 2 are lists, plain and cell, 1 and 3 are structures, single
    // and array, and 5 or the id of a class name is an object. Kind 4 passes none of the three
    // tests although its descriptor says list.
    const Case cases[] = {
        {0, true, false, false},        {1, false, true, false},  {2, true, false, false},
        {3, false, true, false},        {4, false, false, false}, {5, false, false, true},
        {class_id, false, false, true},
    };
    for (const Case& c : cases) {
        push_test_list(ctx, c.kind);
        EXPECT_EQ(is_list(ctx, 0), c.list) << c.kind;
        EXPECT_EQ(is_struct(ctx, 0), c.structure) << c.kind;
        EXPECT_EQ(is_object(ctx, 0), c.object) << c.kind;
        drop_below(ctx, 0, 1);
    }
    push_real(ctx, 1);
    EXPECT_FALSE(is_list(ctx, 0) || is_struct(ctx, 0) || is_object(ctx, 0));
}

TEST_F(ListTest, DamagedValuesAreRefused) {
    // A list of 4 units whose single element claims 3 units of data.
    push_raw(ctx, kList, 4, 0, {0, 0});
    // The header takes 2 of the 4 units, so 3 units of data would reach one unit past the end of
    // the value.
    element_header(value_data(ctx, 0))->size = 3;
    int32_t count = 0;
    const StackTops before = tops(ctx);
    EXPECT_EQ(get_list(ctx, 0, &count, nullptr), kBadLayout);
    EXPECT_EQ(get_list_element(ctx, 0, 1), kBadLayout);
    // expand_list replaces its input, so it has to check the whole list before it changes
    // anything.
    EXPECT_EQ(expand_list(ctx, &count), kBadLayout);
    EXPECT_EQ(tops(ctx), before);
    // A header cut off by the end of the value.
    element_header(value_data(ctx, 0))->size = 1;
    EXPECT_EQ(get_list(ctx, 0, &count, nullptr), kBadLayout);
    drop_below(ctx, 0, 1);

    // A cell array whose dimension element claims more entries than it holds.
    push_cell(ctx, {1, 2});
    auto* header = reinterpret_cast<ArrayHeader*>(element_data(value_data(ctx, 0)));
    // The element stores a row of two entries, the 1 and the 2, so a width of 9 cannot fit in its
    // data. get_list_element must refuse as well, since it finds the cells behind this element.
    array_dims(header)[1] = 9;
    EXPECT_EQ(get_list_info(ctx, 0, '?', nullptr, nullptr, nullptr, nullptr, nullptr), kBadLayout);
    EXPECT_EQ(get_list_element(ctx, 0, 1), kBadLayout);
    // A cell array without any element.
    push_test_list(ctx, 2);
    EXPECT_EQ(get_list_info(ctx, 0, '?', nullptr, nullptr, nullptr, nullptr, nullptr), kBadLayout);
}

}  // namespace
}  // namespace mervato::testing
