// Option structures: the tables, defaults by kind, building and updating from name/value pairs,
// gathering option arguments around other arguments, and the readers with their defaults.
// Values are compared through a short text: [] and [1 2], true, 'text', list(), {Name value}.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/list_fixture.h"

namespace mervato::testing {
namespace {

// Arguments are pushed as name/value pairs, with or without a structure in front, and handed to
// the option code together with a table of known options. What comes back on the stack is turned
// into a short text by describe, so one string comparison covers the fields, their order and their
// values. Depth 0 is the top of the stack, and argument counts are counts of values, so a pair
// counts as two. Tests of failing calls record the stack tops and the argument values first and
// compare them afterwards, because a refused call must leave both as they were.
std::string describe(EngineContext* ctx, const ValueDescriptor& d, const uint64_t* data);

std::string name_of(EngineContext* ctx, SymbolId id) {
    const char* name = nullptr;
    int length = 0;
    if (name_pool_get(ctx, id, &name, &length) != 0) return "?";
    return std::string(name, static_cast<size_t>(length));
}

// Calls itself for the elements of lists and structures. The text drops some detail: rows and
// columns look alike, numbers have six significant digits, a logical array shows its first
// element, and characters are cut to one byte. Tests that depend on such detail must read the
// value itself.
std::string describe(EngineContext* ctx, const ValueDescriptor& d, const uint64_t* data) {
    if (is_plain_double(d) && !is_complex(d)) {
        if (d.size == 0) return "[]";
        std::string s;
        for (int32_t k = 0; k < d.size; ++k) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%g", std::bit_cast<double>(data[k]));
            s += (k ? " " : "") + std::string(buffer);
        }
        return d.size > 1 ? "[" + s + "]" : s;
    }
    if (d.kind == 0x20) return name_of(ctx, d.extra) + "=";
    if (is_binary(d, BinaryTag::logical_array)) {
        const auto* h = reinterpret_cast<const ArrayHeader*>(data);
        return array_elements(h)[0] ? "true" : "false";
    }
    if (is_binary(d, BinaryTag::char_array)) {
        const auto* h = reinterpret_cast<const ArrayHeader*>(data);
        const auto* chars = reinterpret_cast<const uint16_t*>(array_elements(h));
        std::string s = "'";
        for (int64_t k = 0; k < array_numel(h); ++k)
            s.push_back(static_cast<char>(chars[k]));
        return s + "'";
    }
    if (is_list_value(d) && (d.extra == 0 || d.extra == 1)) {
        std::string s;
        const uint64_t* unit = data;
        // Elements have different lengths, so each step takes its size from the element's own
        // header. The contents start right behind that header.
        for (const uint64_t* end = data + d.size; unit < end; unit += element_units(unit)) {
            const ListElementHeader* h = element_header(unit);
            if (!s.empty()) s += ", ";
            if (h->name) s += name_of(ctx, h->name) + " ";
            s += describe(ctx, {h->kind, h->size, h->extra}, unit + kListElementHeaderUnits);
        }
        return d.extra == 0 ? "list(" + s + ")" : "{" + s + "}";
    }
    // Reached by values without a text form of their own, such as lists whose extra field is
    // neither 0 nor 1.
    return "<kind " + std::to_string(d.kind) + ">";
}

std::string describe_at(EngineContext* ctx, int depth) {
    return describe(ctx, *value_descriptor(ctx, depth), value_data(ctx, depth));
}

// The top n values, deepest first.
std::vector<std::string> describe_top(EngineContext* ctx, int n) {
    std::vector<std::string> out;
    for (int depth = n - 1; depth >= 0; --depth)
        out.push_back(describe_at(ctx, depth));
    return out;
}

// Uses EXPECT_EQ because ASSERT_EQ cannot be used in a function that returns a value. On failure
// it returns 0 and the test goes on.
SymbolId id(EngineContext* ctx, const char* name) {
    SymbolId s = 0;
    EXPECT_EQ(name_pool_intern(ctx, name, static_cast<int>(std::strlen(name)), 32, &s), 0);
    return s;
}
void key(EngineContext* ctx, const char* name) {
    ASSERT_EQ(push_key_marker(ctx, id(ctx, name)), 0);
}
void text(EngineContext* ctx, const char* s) {
    ASSERT_EQ(push_string(ctx, -1, s), 0);
}
void real(EngineContext* ctx, double x) {
    ASSERT_EQ(push_real(ctx, x), 0);
}

using Push = std::function<void(EngineContext*)>;

class OptionTest : public ValueStackTest {
  protected:
    // An assertion here ends this helper and not the calling test, so later lines still run after
    // a failed build.
    void build(int nargin, const OptionDescriptor* table) {
        ASSERT_EQ(build_option_struct(ctx, nargin, table), 0);
    }
};

TEST_F(OptionTest, RowsTakeTheirNaturalSize) {
    static_assert(sizeof(void*) != 8 || sizeof(OptionDescriptor) == 48);
    EXPECT_EQ(offsetof(OptionDescriptor, value) % alignof(double), 0u);
    EXPECT_EQ(find_option(kOdeOptions, "RelTol", -1), 12);
    // The length 6 restricts the comparison to RelTol, while -1 takes the whole string. The name
    // must match completely and in case, as the next two lines show.
    EXPECT_EQ(find_option(kOdeOptions, "RelTolerance", 6), 12);
    EXPECT_EQ(find_option(kOdeOptions, "reltol", -1), -1);
    EXPECT_EQ(find_option(kOdeOptions, "Rel", -1), -1);
    // Hidden rows count in the index: a new structure from this table has three fields, so at
    // least one of the four rows before this one is hidden.
    EXPECT_EQ(find_option(kResponsePlotOptions, "tOnly", -1), 4);
    for (const OptionDescriptor* table :
         {kOptimisationOptions, kOdeOptions, kResponsePlotOptions, kThreadOptions, kDialogOptions,
          kFontOptions, kPlotStyleOptions}) {
        int rows = 0;
        // The loop relies on the end row; a table lacking one would be read past its last element.
        while (table[rows].kind != OptionKind::end)
            ++rows;
        EXPECT_GT(rows, 3);
    }
}

TEST_F(OptionTest, NewOdeStructureListsTheOptionsInTableOrder) {
    build(0, kOdeOptions);
    EXPECT_EQ(describe_at(ctx, 0),
              "{AbsTol 1e-06, Events [], EventTime [], InitialStep [], MaxStep [], MinStep [], "
              "NormControl false, OnEvent [], OutputFcn [], Past false, PreArg list(), "
              "Refine [], RelTol 0.001, Stats false}");
    // A single value accounts for 3 descriptor entries, so this shows that the structure is the
    // one thing left on the stack.
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + 3);
}

TEST_F(OptionTest, HiddenOptionsAreAcceptedYetNotAdded) {
    build(0, kResponsePlotOptions);
    EXPECT_EQ(describe_at(ctx, 0), "{Delay 0, NegFreq false, Offset 0}");
    drop_below(ctx, 0, 1);
    text(ctx, "Range");
    push_rows(ctx, 1, 2, {1, 2});
    build(2, kResponsePlotOptions);
    // The hidden option given by the caller is appended behind the defaults, not placed by its row
    // in the table.
    EXPECT_EQ(describe_at(ctx, 0), "{Delay 0, NegFreq false, Offset 0, Range [1 2]}");
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + 3);
}

TEST_F(OptionTest, DefaultsByKind) {
    // One row or more for each way of stating a default. A logical default of 0.5 gives false, so
    // being nonzero is not enough there. The codes 72 and 105 are the characters of Hi, and a null
    // text gives an empty string instead of an error.
    const OptionDescriptor table[] = {
        option_real("k0", 2.5),
        {"k1", OptionKind::row2, 0, {{1, 2, 0, 0}}},
        {"k3", OptionKind::row4, 0, {{1, 2, 3, 4}}},
        option_logical("k4t", true),
        option_logical("k4f", false),
        {"k4h", OptionKind::logical, 0, {{0.5, 0, 0, 0}}},
        option_empty("k5"),
        option_empty_list("k6"),
        option_empty_string("k7"),
        {"k9", option_chars(2), 0, {{72, 105, 0, 0}}},
        option_text("k12", "abc"),
        option_text("k12null", nullptr),
        option_real("hidden", 9, kHidden),
        option_end(),
    };
    build(0, table);
    EXPECT_EQ(describe_at(ctx, 0),
              "{k0 2.5, k1 [1 2], k3 [1 2 3 4], k4t true, k4f false, k4h false, k5 [], "
              "k6 list(), k7 '', k9 'Hi', k12 'abc', k12null ''}");
    // The empty strings are 0 x 0.
    ASSERT_EQ(get_field(ctx, 0, "k7", -1), 0);
    int32_t ndims = 0, numel = 0;
    int32_t dims[2];
    ASSERT_EQ(get_dims(ctx, 0, &ndims, dims, &numel), 0);
    EXPECT_EQ(std::vector<int32_t>(dims, dims + 2), (std::vector<int32_t>{0, 0}));
    drop_below(ctx, 0, 1);
    // The hidden row is absent from the new structure, so the value 9 comes from the table.
    ASSERT_EQ(find_option_value(ctx, 0, "hidden", table), 0);
    EXPECT_EQ(describe_at(ctx, 0), "9");

    const OptionDescriptor bad[] = {{"odd", static_cast<OptionKind>(14), 0, {}}, option_end()};
    EXPECT_EQ(find_option_value(ctx, 0, "odd", bad), err::illegal);
}

TEST_F(OptionTest, UpdatingKeepsFieldsInPlace) {
    build(0, kOdeOptions);
    text(ctx, "RelTol");
    real(ctx, 1e-6);
    build(3, kOdeOptions);
    const std::vector<std::string> names = names_of(ctx, 0);
    ASSERT_EQ(names.size(), 14u);
    EXPECT_EQ(names[12], "RelTol");
    ASSERT_EQ(get_field(ctx, 0, "RelTol", -1), 0);
    EXPECT_EQ(pop_scalar(ctx), 1e-6);

    const int32_t size = top().size, used = ctx->data_used;
    key(ctx, "RelTol");
    push_rows(ctx, 1, 3, {1, 2, 3});
    build(3, kOdeOptions);
    // One double becomes three, so the structure grows by two units, and the data stack grows by
    // the same amount because the name and the value are consumed. Stats lies behind RelTol, so
    // reading it next shows that the later fields were moved correctly.
    EXPECT_EQ(top().size, size + 2);
    EXPECT_EQ(ctx->data_used, used + 2);
    ASSERT_EQ(get_field(ctx, 0, "Stats", -1), 0);
    EXPECT_EQ(describe_at(ctx, 0), "false");
    drop_below(ctx, 0, 1);
    ASSERT_EQ(get_field(ctx, 0, "RelTol", -1), 0);
    EXPECT_EQ(describe_at(ctx, 0), "[1 2 3]");
    drop_below(ctx, 0, 1);

    // Shrinking again moves the later fields down.
    text(ctx, "RelTol");
    real(ctx, 1);
    key(ctx, "RelTol");
    real(ctx, 2);
    build(5, kOdeOptions);
    EXPECT_EQ(top().size, size);
    EXPECT_EQ(ctx->data_used, used);
    ASSERT_EQ(get_field(ctx, 0, "RelTol", -1), 0);
    EXPECT_EQ(pop_scalar(ctx), 2);
    ASSERT_EQ(get_field(ctx, 0, "Stats", -1), 0);
    EXPECT_EQ(describe_at(ctx, 0), "false");
    drop_below(ctx, 0, 1);
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + 3);
}

TEST_F(OptionTest, NameKeysAndCharNamesActAlike) {
    key(ctx, "MaxIter");
    real(ctx, 10);
    build(2, kOptimisationOptions);
    const std::string by_key = describe_at(ctx, 0);
    drop_below(ctx, 0, 1);
    text(ctx, "MaxIter");
    real(ctx, 10);
    build(2, kOptimisationOptions);
    EXPECT_EQ(describe_at(ctx, 0), by_key);
    EXPECT_EQ(by_key, "{Display false, MaxFunEvals [], MaxIter 10, TolX []}");
}

// An empty value in front of the pairs switches off the defaults. The fields then follow the order
// of the arguments, not of the table, and Display keeps the number 1 without becoming a logical.
TEST_F(OptionTest, EmptyFirstArgumentGivesOnlyThePairs) {
    push_empty(ctx);
    text(ctx, "TolX");
    real(ctx, 0.5);
    key(ctx, "Display");
    real(ctx, 1);
    build(5, kOptimisationOptions);
    EXPECT_EQ(describe_at(ctx, 0), "{TolX 0.5, Display 1}");
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + 3);
}

TEST_F(OptionTest, FailuresLeaveTheArgumentsInPlace) {
    struct Case {
        const char* what;
        Push push;
        int nargin;
        int expected;
    };
    // In the second row the first pair is acceptable and the second is not, so the call must not
    // leave the first change behind in the structure. The last two rows fail on the leading
    // argument: an odd count means a structure or an empty value is expected there, and neither a
    // number nor a struct array will do.
    const Case cases[] = {
        {"wrong case",
         [](EngineContext* c) {
             text(c, "reltol");
             real(c, 1);
         },
         2, err::unknownOpt},
        {"update, wrong case",
         [](EngineContext* c) {
             ASSERT_EQ(build_option_struct(c, 0, kOdeOptions), 0);
             text(c, "RelTol");
             real(c, 1);
             key(c, "reltol");
             real(c, 1);
         },
         5, err::unknownOpt},
        {"[] then an unknown key",
         [](EngineContext* c) {
             push_empty(c);
             key(c, "Nope");
             real(c, 1);
         },
         3, err::unknownOpt},
        {"a number as name",
         [](EngineContext* c) {
             real(c, 3);
             real(c, 1);
         },
         2, err::unknownOpt},
        {"first argument 5", [](EngineContext* c) { real(c, 5); }, 1, err::wrongType46},
        {"first argument a struct array",
         [](EngineContext* c) {
             push_struct(c, {{"RelTol", 1}});
             push_struct(c, {{"RelTol", 2}});
             ASSERT_EQ(make_list(c, 2, false, nullptr, 0), 0);
             ASSERT_EQ(struct_array_from_list(c), 0);
             text(c, "RelTol");
             real(c, 1);
         },
         3, err::wrongType46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.push(ctx);
        // Taken after the push and before the call, since the comparison needs the state that the
        // call received.
        const auto before = top_values(ctx, c.nargin);
        const StackTops tops_before = tops(ctx);
        EXPECT_EQ(build_option_struct(ctx, c.nargin, kOdeOptions), c.expected);
        EXPECT_EQ(tops(ctx), tops_before);
        EXPECT_EQ(top_values(ctx, c.nargin), before);
        drop_below(ctx, 0, c.nargin);
    }
}

TEST_F(OptionTest, LackOfRoomLeavesTheArgumentsInPlace) {
    // Replacing RelTol by four doubles first grows the structure by 3 units, then shrinking it
    // back gives 3 units again: the peak needs room even though the end result does not grow.
    build(0, kOdeOptions);
    key(ctx, "RelTol");
    push_rows(ctx, 1, 4, {1, 2, 3, 4});
    key(ctx, "RelTol");
    real(ctx, 2);
    // The filler is sized 2 units short of the free space, and the update needs 3 at its peak. It
    // is pushed last so that the free space can be measured with the arguments in place, and then
    // moved below them.
    push_raw(ctx, 0x02, free_data_units(ctx) - 2, 0);
    roll_values(ctx, 6, 5);  // the filler beneath the arguments
    const auto before = top_values(ctx, 5);
    const StackTops tops_before = tops(ctx);
    EXPECT_EQ(build_option_struct(ctx, 5, kOdeOptions), err::dataOverflow);
    EXPECT_EQ(tops(ctx), tops_before);
    EXPECT_EQ(top_values(ctx, 5), before);
    // Even: the defaults themselves do not fit.
    drop_below(ctx, 0, 6);
    // Dropping six values removed the five arguments and the old filler, so the free space is
    // measured afresh here.
    push_raw(ctx, 0x02, free_data_units(ctx) - 20, 0);
    const StackTops full = tops(ctx);
    EXPECT_EQ(build_option_struct(ctx, 0, kOdeOptions), err::dataOverflow);
    EXPECT_EQ(tops(ctx), full);
}

TEST_F(OptionTest, ParseOptionArgs) {
    struct Case {
        const char* what;
        Push push;
        int nargin;
        int position;
        const OptionDescriptor* table;
        std::vector<std::string> after;
    };
    // Builds a structure with one logical field by starting from an empty list value and adding a
    // named element to it.
    auto structure = [](EngineContext* c, const char* name, bool b) {
        ASSERT_EQ(make_list(c, 0, false, "", 0), 0);
        ASSERT_EQ(push_logical(c, b ? 1 : 0), 0);
        ASSERT_EQ(make_list(c, 1, true, name, -1), 0);
    };
    // With -1, trailing key pairs go into a new structure, which is made even when there are none,
    // and a name given as text stays an ordinary argument. With -3 or 2 the empty value in the
    // structure's place is used up, whereas with -2 it stays. With -4 a structure is taken from
    // either side of 'sys', but {Bogus 1} is left alone because its field is no option. Pairs with
    // unknown names remain as arguments.
    const Case cases[] = {
        {"x, LineWidth=2",
         [](EngineContext* c) {
             text(c, "x");
             key(c, "LineWidth");
             real(c, 2);
         },
         3,
         -1,
         kPlotStyleOptions,
         {"'x'", "{LineWidth 2}"}},
        {"x", [](EngineContext* c) { text(c, "x"); }, 1, -1, kPlotStyleOptions, {"'x'", "{}"}},
        {"x, 'LineWidth', 2",
         [](EngineContext* c) {
             text(c, "x");
             text(c, "LineWidth");
             real(c, 2);
         },
         3,
         -1,
         kPlotStyleOptions,
         {"'x'", "'LineWidth'", "2", "{}"}},
        {"[], Size=12",
         [](EngineContext* c) {
             push_empty(c);
             key(c, "Size");
             real(c, 12);
         },
         3,
         -3,
         kFontOptions,
         {"{Size 12}"}},
        {"sys, {Delay 1}, Offset=2",
         [](EngineContext* c) {
             text(c, "sys");
             push_struct(c, {{"Delay", 1}});
             key(c, "Offset");
             real(c, 2);
         },
         4,
         -4,
         kResponsePlotOptions,
         {"'sys'", "{Delay 1, Offset 2}"}},
        {"f, {Sandbox true}, Priority=3",
         [structure](EngineContext* c) {
             text(c, "f");
             structure(c, "Sandbox", true);
             key(c, "Priority");
             real(c, 3);
         },
         4,
         2,
         kThreadOptions,
         {"'f'", "{Sandbox true, Priority 3}"}},
        {"f, {Sandbox true}, Foo=1",
         [structure](EngineContext* c) {
             text(c, "f");
             structure(c, "Sandbox", true);
             key(c, "Foo");
             real(c, 1);
         },
         4,
         2,
         kThreadOptions,
         {"'f'", "{Sandbox true}", "Foo=", "1"}},
        // The structure found by the search moves just below the trailing pairs; the pairs
        // that are no options stay above it.
        {"{Delay 1}, sys, Offset=2, Foo=3",
         [](EngineContext* c) {
             push_struct(c, {{"Delay", 1}});
             text(c, "sys");
             key(c, "Offset");
             real(c, 2);
             key(c, "Foo");
             real(c, 3);
         },
         6,
         -4,
         kResponsePlotOptions,
         {"'sys'", "{Delay 1, Offset 2}", "Foo=", "3"}},
        {"sys, {Bogus 1}, Offset=2",
         [](EngineContext* c) {
             text(c, "sys");
             push_struct(c, {{"Bogus", 1}});
             key(c, "Offset");
             real(c, 2);
         },
         4,
         -4,
         kResponsePlotOptions,
         {"'sys'", "{Bogus 1}", "{Offset 2}"}},
        {"-2: x, {Marker 'o'}",
         [](EngineContext* c) {
             text(c, "x");
             ASSERT_EQ(make_list(c, 0, false, "", 0), 0);
             text(c, "o");
             ASSERT_EQ(make_list(c, 1, true, "Marker", -1), 0);
         },
         2,
         -2,
         kPlotStyleOptions,
         {"'x'", "{Marker 'o'}"}},
        {"-2: [], Size=12",
         [](EngineContext* c) {
             push_empty(c);
             key(c, "Size");
             real(c, 12);
         },
         3,
         -2,
         kFontOptions,
         {"[]", "{Size 12}"}},
        {"2: f, [], Bold=1",
         [](EngineContext* c) {
             text(c, "f");
             push_empty(c);
             key(c, "Bold");
             real(c, 1);
         },
         4,
         2,
         kFontOptions,
         {"'f'", "{Bold 1}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.push(ctx);
        int nargin = c.nargin;
        // nargin is read and written: it comes back as the number of arguments left, with the
        // structure among them. In the first case three values become two.
        ASSERT_EQ(parse_option_args(ctx, &nargin, c.position, c.table), 0);
        EXPECT_EQ(nargin, static_cast<int>(c.after.size()));
        EXPECT_EQ(describe_top(ctx, nargin), c.after);
        drop_below(ctx, 0, nargin);
        // Dropping the new count must empty the frame, so a value left over or a wrong count shows
        // up here.
        EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
    }
}

TEST_F(OptionTest, ParseOptionArgsFailuresLeaveTheArguments) {
    text(ctx, "f");
    real(ctx, 5);
    key(ctx, "Priority");
    real(ctx, 3);
    auto before = top_values(ctx, 4);
    int nargin = 4;
    // Position 2 is where the structure is expected, and the number 5 there is an error even
    // though the pair behind it names a known option.
    EXPECT_EQ(parse_option_args(ctx, &nargin, 2, kThreadOptions), err::wrongType46);
    EXPECT_EQ(nargin, 4);
    EXPECT_EQ(top_values(ctx, 4), before);
    drop_below(ctx, 0, 4);

    // No room for the pair's value in the structure: nothing moves.
    text(ctx, "x");
    key(ctx, "LineWidth");
    push_rows(ctx, 1, 3, {1, 2, 3});
    // The filler is sized 4 units short of the free space, too few for the new structure with a
    // field of three doubles.
    push_raw(ctx, 0x02, free_data_units(ctx) - 4, 0);
    roll_values(ctx, 4, 3);  // the filler beneath the arguments
    before = top_values(ctx, 3);
    const StackTops tops_before = tops(ctx);
    nargin = 3;
    EXPECT_EQ(parse_option_args(ctx, &nargin, -1, kPlotStyleOptions), err::dataOverflow);
    EXPECT_EQ(nargin, 3);
    EXPECT_EQ(tops(ctx), tops_before);
    EXPECT_EQ(top_values(ctx, 3), before);
}

TEST_F(OptionTest, Readers) {
    // The empty value keeps the defaults out, so that one field is present but empty, one has a
    // value and the others are absent.
    push_empty(ctx);
    key(ctx, "AbsTol");
    push_empty(ctx);
    key(ctx, "Stats");
    real(ctx, 2);
    build(5, kOdeOptions);  // {AbsTol [], Stats 2}

    // An empty field counts as not set, so the default from the table is pushed in its place.
    ASSERT_EQ(find_option_value(ctx, 0, "AbsTol", kOdeOptions), 0);
    EXPECT_EQ(pop_scalar(ctx), 1e-6);
    ASSERT_EQ(find_option_value(ctx, 0, "RelTol", kOdeOptions), 0);  // absent
    EXPECT_EQ(pop_scalar(ctx), 1e-3);
    ASSERT_EQ(find_option_value(ctx, 0, "Stats", kOdeOptions), 0);
    EXPECT_EQ(pop_scalar(ctx), 2);
    const StackTops before = tops(ctx);
    EXPECT_EQ(find_option_value(ctx, 0, "Nope", kOdeOptions), err::undefField);
    // Interning puts the name into the pool without adding it to the table, so an existing symbol
    // alone must not make an option known.
    id(ctx, "Nope2");
    EXPECT_EQ(find_option_value(ctx, 0, "Nope2", kOdeOptions), err::undefField);
    EXPECT_EQ(tops(ctx), before);

    double x = 0;
    // The table default comes before the caller's 5. The caller's value counts when the table has
    // nothing to offer either, as for MaxStep, whose default is empty.
    ASSERT_EQ(get_option_real(ctx, 0, "AbsTol", kOdeOptions, 5, &x), 0);
    EXPECT_EQ(x, 1e-6);
    ASSERT_EQ(get_option_real(ctx, 0, "MaxStep", kOdeOptions, 0.25, &x), 0);
    EXPECT_EQ(x, 0.25);
    uint8_t b = 0;
    // A stored 2 is reduced to 1, so callers receive 0 or 1.
    ASSERT_EQ(get_option_bool(ctx, 0, "Stats", kOdeOptions, 0, &b), 0);
    EXPECT_EQ(b, 1);
    ASSERT_EQ(get_option_bool(ctx, 0, "Past", kOdeOptions, 1, &b), 0);  // table default wins
    EXPECT_EQ(b, 0);
    EXPECT_EQ(tops(ctx), before);
    drop_below(ctx, 0, 1);

    build(0, kOptimisationOptions);
    // The field exists but is empty, and so is the default in the table, which leaves the caller's
    // 400.
    ASSERT_EQ(get_option_real(ctx, 0, "MaxIter", kOptimisationOptions, 400, &x), 0);
    EXPECT_EQ(x, 400);
    drop_below(ctx, 0, 1);

    // [] at the depth stands for a structure without fields; a number is no structure.
    id(ctx, "RelTol");
    push_empty(ctx);
    // With no fields to read, the table default is still preferred to the caller's 7.
    ASSERT_EQ(get_option_real(ctx, 0, "RelTol", kOdeOptions, 7, &x), 0);
    EXPECT_EQ(x, 1e-3);
    real(ctx, 3);
    EXPECT_EQ(find_option_value(ctx, 0, "RelTol", kOdeOptions), err::wrongType);
}

TEST_F(OptionTest, PopRealDefault) {
    double x = 0;
    push_test_array<int8_t>(ctx, BinaryTag::numeric_array, ArrayClass::int8, {1, 1}, {7});
    ASSERT_EQ(pop_real_default(ctx, 3, &x), 0);
    EXPECT_EQ(x, 7);
    push_empty(ctx);
    ASSERT_EQ(pop_real_default(ctx, 3, &x), 0);
    EXPECT_EQ(x, 3);
    push_test_text(ctx, {});
    // The default differs from the one before, so a result left over from the previous call would
    // not pass.
    ASSERT_EQ(pop_real_default(ctx, 4, &x), 0);
    EXPECT_EQ(x, 4);
    push_rows(ctx, 1, 2, {1, 2});
    // A value of the wrong size is removed from the stack although the call fails, whereas the
    // structure below stays in place. Callers that clean up after an error have to tell the two
    // apart.
    EXPECT_EQ(pop_real_default(ctx, 3, &x), err::badSize);
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
    push_struct(ctx, {{"a", 1}});
    EXPECT_EQ(pop_real_default(ctx, 3, &x), err::wrongType);
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + 3);
}

TEST_F(OptionTest, OptionBoolTruth) {
    struct Case {
        double value;
        uint8_t expected;
    };
    // Nonzero numbers count as true, negative ones included, but NaN counts as false, unlike a
    // plain comparison with zero in C++.
    const Case cases[] = {{2, 1}, {-1, 1}, {0, 0}, {std::nan(""), 0}};
    for (const Case& c : cases) {
        key(ctx, "Display");
        real(ctx, c.value);
        build(2, kOptimisationOptions);
        // Starts at 9, which is neither result, so an output that was not written is noticed. The
        // caller's default of 1 likewise shows that each 0 comes from the stored value.
        uint8_t b = 9;
        ASSERT_EQ(get_option_bool(ctx, 0, "Display", kOptimisationOptions, 1, &b), 0);
        EXPECT_EQ(b, c.expected) << c.value;
        drop_below(ctx, 0, 1);
    }
}

}  // namespace
}  // namespace mervato::testing
