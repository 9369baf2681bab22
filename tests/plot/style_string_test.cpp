// Style strings: how tokens group into items, what each item does to a style that starts from
// the default, hexadecimal colours, and the strings that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plot/style.h"
#include "support/colours.h"

namespace mervato {
namespace {

using testing::kBlack;
using testing::kBlue;
using testing::kGreen;
using testing::kRed;

// init_plot_style fills the struct in place; returning it by value gives each test its own copy,
// so the tests can alter a base without affecting one another.
PlotStyle default_style() {
    PlotStyle st;
    init_plot_style(&st);
    return st;
}

// What an item may change; the widths, sizes and marker face colour keep the default's.
struct Expected {
    // Zero means none: a marker-only item such as "x" expects line kind 0, and a line item expects
    // marker 0. A colour alone, such as "r", leaves kind '_'.
    char line_kind;
    char marker;
    uint8_t flags;
    // Packed with alpha in the top byte and red in the lowest: "h(0f08)" doubles its digits to red
    // 00, green FF, blue 00, alpha 88, giving 0x8800FF00. Without alpha digits the top byte is FF.
    uint32_t line, fill, edge;
};

// Styles are compared as text, so one failed check prints all the fields side by side. Kind and
// marker are printed as numbers because 0 is a valid value and would not show as a character.
std::string show(const PlotStyle& st) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
                  "kind %d marker %d flags 0x%02X line %08X fill %08X edge %08X face %08X "
                  "width %d size %d",
                  st.line_kind, st.marker, st.flags, st.line_colour, st.fill_colour,
                  st.marker_edge_colour, st.marker_face_colour, st.line_width, st.marker_size);
    return buffer;
}

// Overlays the six listed fields on the base, so a width, size or face colour that the parser
// changes by mistake also makes the two texts differ.
std::string show(const Expected& x, const PlotStyle& base) {
    PlotStyle st = base;
    st.line_kind = x.line_kind;
    st.marker = x.marker;
    st.flags = x.flags;
    st.line_colour = x.line;
    st.fill_colour = x.fill;
    st.marker_edge_colour = x.edge;
    return show(st);
}

int length_of(const char* text) {
    return static_cast<int>(std::strlen(text));
}

TEST(StyleString, ItemsFromTheDefault) {
    // A second token of a sort the item already has starts a new item: "rb" gives two colours, and
    // "r-b:" splits before the b. Repeated and trailing commas add no item, so "r,,b," still gives
    // two.
    const struct {
        const char* text;
        std::vector<Expected> items;
    } cases[] = {
        {"r", {{'_', 0, 0x00, kRed, kBlack, kBlack}}},
        {"R", {{'_', 0, 0x02, kRed, kBlack, kBlack}}},
        {"r-b:", {{'-', 0, 0x00, kRed, kBlack, kBlack}, {':', 0, 0x00, kBlue, kBlack, kBlack}}},
        {"rb", {{'_', 0, 0x00, kRed, kBlack, kBlack}, {'_', 0, 0x00, kBlue, kBlack, kBlack}}},
        {"-r", {{'-', 0, 0x00, kRed, kBlack, kBlack}}},
        // The marker-only second item keeps DefaultColors: it has no colour token.
        {"r-o", {{'-', 0, 0x00, kRed, kBlack, kBlack}, {0, 'o', 0x01, kBlack, kBlack, kBlack}}},
        {"Kn", {{'_', 0, 0x02, kBlack, kBlack, kBlack}}},
        {"n", {{'n', 0, 0x01, kBlack, kBlack, kBlack}}},
        {"<", {{0, 'd', 0x01, kBlack, kBlack, kBlack}}},
        {"x", {{0, 'x', 0x01, kBlack, kBlack, kBlack}}},
        {"gx", {{0, 'x', 0x00, kBlack, kBlack, kGreen}}},
        {"Y.", {{0, '.', 0x02, kBlack, kBlack, 0xFF00FFFFu}}},
        {"h(f00)", {{'_', 0, 0x00, 0xFF0000FFu, kBlack, kBlack}}},
        {"h(0f08)", {{'_', 0, 0x00, 0x8800FF00u, kBlack, kBlack}}},
        {"H(ff000080)", {{'_', 0, 0x02, 0x800000FFu, kBlack, kBlack}}},
        {"h(A0b1C2)", {{'_', 0, 0x00, 0xFFC2B1A0u, kBlack, kBlack}}},
        {"f", {{0, 0, 0x05, kBlack, kBlack, kBlack}}},
        {"gf", {{0, 0, 0x04, kGreen, kGreen, kBlack}}},
        {"Gf", {{0, 0, 0x04, kGreen, kGreen, kBlack}}},
        {"t", {{'_', 'o', 0x20, kBlack, kBlack, kBlack}}},
        {"s", {{'_', 0, 0x40, kBlack, kBlack, kBlack}}},
        {"a", {{'_', 0, 0x10, kBlack, kBlack, kBlack}}},
        {"A", {{'_', 0, 0x18, kBlack, kBlack, kBlack}}},
        {"Rs", {{'_', 0, 0x42, kRed, kBlack, kBlack}}},
        {"r ", {{0, 0, 0x00, kBlack, kBlack, kBlack}}},
        {"r,,b,", {{'_', 0, 0x00, kRed, kBlack, kBlack}, {'_', 0, 0x00, kBlue, kBlack, kBlack}}},
        {"o-", {{0, 'o', 0x01, kBlack, kBlack, kBlack}, {'-', 0, 0x01, kBlack, kBlack, kBlack}}},
    };
    const PlotStyle d = default_style();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const int n = length_of(c.text);
        // No row expects -1, so a call that returns 0 without writing the count fails the
        // comparison.
        int count = -1;
        ASSERT_EQ(count_style_items(c.text, n, &count), 0);
        EXPECT_EQ(count, static_cast<int>(c.items.size()));
        count = -1;
        // Index -1 with a null style only counts, and must agree with count_style_items.
        ASSERT_EQ(parse_style_item(c.text, n, -1, &count, nullptr), 0);
        EXPECT_EQ(count, static_cast<int>(c.items.size()));
        for (size_t i = 0; i < c.items.size(); ++i) {
            PlotStyle st{};
            ASSERT_EQ(style_from_string(c.text, n, static_cast<int>(i), &d, &st), 0);
            EXPECT_EQ(show(st), show(c.items[i], d)) << "item " << i;
        }
    }
}

// Three, four, six or eight hexadecimal digits are accepted above; the other lengths here are
// refused. A leading comma is refused too, although a trailing one is allowed.
TEST(StyleString, MalformedStringsAreRefused) {
    for (const char* text : {",r", "Hn", "h", "h(12)", "h(12345)", "h(1234567)", "h(fg0)",
                             "h(f00", "q", "r-q", "rb,O", "h()"}) {
        SCOPED_TRACE(text);
        const int n = length_of(text);
        int count = 0;
        EXPECT_EQ(count_style_items(text, n, &count), err::unknownOpt);
        EXPECT_EQ(parse_style_item(text, n, -1, &count, nullptr), err::unknownOpt);
        PlotStyle st{};
        // Item 0 is requested even where the fault comes later, as in "r-q": one bad token refuses
        // the whole string.
        EXPECT_EQ(style_from_string(text, n, 0, nullptr, &st), err::unknownOpt);
    }
}

TEST(StyleString, ItemIndexWrapsAndEmptyStringKeepsTheDefault) {
    PlotStyle wide = default_style();
    wide.line_width = 3000000;
    wide.marker_size = 5000000;
    wide.marker_face_colour = 0xFF123456u;
    PlotStyle st{};
    // Two items, so index 3 wraps to 3 % 2 = 1, the blue one, and index 4 below wraps to 0, the
    // red one.
    ASSERT_EQ(style_from_string("r,b", 3, 3, &wide, &st), 0);
    EXPECT_EQ(show(st), show(Expected{'_', 0, 0x00, kBlue, kBlack, kBlack}, wide));
    ASSERT_EQ(style_from_string("r,b", 3, 4, &wide, &st), 0);
    EXPECT_EQ(st.line_colour, kRed);

    // An empty string has no items to wrap around, so any index yields the given default
    // unchanged.
    ASSERT_EQ(style_from_string("", 0, 2, &wide, &st), 0);
    EXPECT_EQ(show(st), show(wide));
    // Without a default the style starts from the initial one.
    std::memset(&st, 0x5A, sizeof st);
    // Any compared field left unwritten would still hold the 0x5A pattern and show up in the text.
    ASSERT_EQ(style_from_string("", 0, 0, nullptr, &st), 0);
    EXPECT_EQ(show(st), show(default_style()));
    ASSERT_EQ(style_from_string("m:", 2, 0, nullptr, &st), 0);
    EXPECT_EQ(show(st), show(Expected{':', 0, 0x00, 0xFFFF00FFu, kBlack, kBlack}, default_style()));
}

TEST(StyleString, ColourOnlyItemFollowsMarkerAndFill) {
    // A colour without kind colours the marker edge of a style that has a marker and the fill
    // of a filled one; the line colour always.
    PlotStyle base = default_style();
    base.marker = 'o';
    // With a marker and Filled both set, "G" must reach line, fill and edge; it also clears
    // DefaultColors, and the capital adds Thick.
    base.flags = Filled | DefaultColors;
    PlotStyle st{};
    ASSERT_EQ(style_from_string("G", 1, 0, &base, &st), 0);
    EXPECT_EQ(show(st), show(Expected{'_', 'o', Filled | Thick, kGreen, kGreen, kGreen}, base));

    // The plain default has neither marker nor fill, so only the line colour may change here.
    base = default_style();
    ASSERT_EQ(style_from_string("c", 1, 0, &base, &st), 0);
    EXPECT_EQ(show(st), show(Expected{'_', 0, 0x00, 0xFFFFFF00u, kBlack, kBlack}, base));
}

TEST(StyleString, TablesHoldTheirRows) {
    int rows = 0;
    // A null name ends the table, and kColorNames does not count that closing row.
    while (ColorNameTable[rows].name)
        ++rows;
    EXPECT_EQ(rows, kColorNames);
    const struct {
        const StyleName* table;
        const char* name;
        char character;
    } lookups[] = {
        {MarkerNames, "<>", 'd'}, {MarkerNames, "[]", '['}, {MarkerNames, "<", '<'},
        {MarkerNames, "", 0},     {LineStyleNames, "!", '!'}, {LineStyleNames, "", 0},
    };
    for (const auto& l : lookups) {
        const StyleName* row = l.table;
        // Stops at the first exact match or at the closing null name. The empty name is a real row
        // with character 0, distinct from that end.
        while (row->name && std::strcmp(row->name, l.name) != 0)
            ++row;
        // Must come before the character check, otherwise a missing name would be compared against
        // the closing row.
        ASSERT_NE(row->name, nullptr) << l.name;
        EXPECT_EQ(row->character, l.character) << l.name;
    }
}

}  // namespace
}  // namespace mervato
