// area and bar called by VRK code: the stacked polygons of area, the grouped, stacked and
// interval bars of bar and barh, their palette colours, limits and argument errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/builder_rows.h"

namespace mervato {
namespace {

using testing::element;
using testing::join;
using testing::kBlue;
using testing::kRed;
using testing::line_element;
using testing::no_line;
using testing::subplot_marker;

class AreasBars : public testing::BuilderRows {};

TEST_F(AreasBars, AreaStacksColumnsAndWritesTheLastFirst) {
    ASSERT_EQ(call("area([1 2; 3 4])"), 0);
    const PlotStyle red = no_line(true, kRed), blue = no_line(true, kBlue);
    EXPECT_EQ(list(), join({subplot_marker(0), element(4, -1, 2, red, {4, 1, 2, 2, 1, 3, 7, 0, 0}),
                            element(4, -1, 1, blue, {4, 1, 2, 2, 1, 1, 3, 0, 0})}));
    EXPECT_EQ(x_min(), 1);
    EXPECT_EQ(x_max(), 2);
    EXPECT_EQ(y_min(), 0);
    EXPECT_EQ(y_max(), 7);
    EXPECT_TRUE(guards_kept());
    EXPECT_EQ(left, 0);
}

TEST_F(AreasBars, AreaBaselineSeriesXAndStyle) {
    ASSERT_EQ(call("area([1; 2], [1; 2], 5)"), 0);
    EXPECT_EQ(elements(), element(4, -1, 1, no_line(true, kBlue), {4, 1, 2, 2, 1, 1, 2, 5, 5}));

    // One x column per series: nothing is stacked.
    open(400);
    ASSERT_EQ(call("area([1 2; 3 4], [5 6; 7 8])"), 0);
    EXPECT_EQ(elements(),
              join({element(4, -1, 2, no_line(true, kRed), {4, 2, 4, 4, 2, 6, 8, 0, 0}),
                    element(4, -1, 1, no_line(true, kBlue), {4, 1, 3, 3, 1, 5, 7, 0, 0})}));

    // A style that fills keeps its own fill: 'r' over the filled default fills red.
    open(400);
    ASSERT_EQ(call("area([1; 2], 'r', 9)"), 0);
    PlotStyle r;
    init_plot_style(&r);
    r.flags = Filled;
    r.line_colour = r.fill_colour = kRed;
    EXPECT_EQ(elements(), element(4, 9, 1, r, {4, 1, 2, 2, 1, 1, 2, 0, 0}));
}

TEST_F(AreasBars, AreaPaletteWrapsAfterSevenSeries) {
    ASSERT_EQ(call("area(ones(1, 9))"), 0);
    const std::vector<double> l = elements();
    // Series 9 (column index 8) comes first and takes palette entry 1.
    PlotStyle st;
    display_element_load_style(l.data(), 0, false, nullptr, &st);
    EXPECT_EQ(l[2], 9);
    EXPECT_EQ(st.fill_colour, AreaPalette[1]);
    EXPECT_TRUE(testing::walks_exactly(list()));
}

TEST_F(AreasBars, AreaErrors) {
    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"area(1, 2, 3, 4)", 107},
        {"area([1; 2], [1; 2], [5 6])", 104},
        {"area([1; 2; 3], [1; 2])", 20},
        {"area([1 2 3; 4 5 6], [1 2; 3 4])", 20},
        {"area([1; 2], 'r', 1, 2)", 107},
        {"area([1; 2], 'q')", 108},
    };
    for (const auto& c : cases) {
        open(400);
        EXPECT_EQ(call(c.text), c.status) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;
    }
}

// The bars of each call: header, flags, width, positions and values; then the limits.
TEST_F(AreasBars, BarLayouts) {
    const PlotStyle blue = no_line(true, kBlue, true), red = no_line(true, kRed, true);
    ASSERT_EQ(call("bar([1 2 3])"), 0);
    EXPECT_EQ(elements(), line_element(8, -1, 1, blue, {0, 0.8, 3, 1, 2, 3, 1, 2, 3}));
    EXPECT_DOUBLE_EQ(x_min(), 0.6);
    EXPECT_DOUBLE_EQ(x_max(), 3.4);
    EXPECT_EQ(y_min(), 0);
    EXPECT_EQ(y_max(), 3);

    open(400);
    scale_reset_auto_limits(&subplot, false);
    ASSERT_EQ(call("bar([1 2 3; 4 5 6])"), 0);
    std::vector<double> l = elements();
    ASSERT_EQ(l.size(), 2u * 17);
    const double width = 0.8 * 0.8 / 1.8, shift = 2.0 / 9;
    EXPECT_DOUBLE_EQ(l[9], width);
    for (int b = 0; b < 3; ++b) {
        EXPECT_NEAR(l[11 + b], b + 1 - shift, 1e-15);
        EXPECT_NEAR(l[17 + 11 + b], b + 1 + shift, 1e-15);
    }
    PlotStyle first, second;
    display_element_load_style(l.data(), 0, true, nullptr, &first);
    display_element_load_style(l.data(), 17, true, nullptr, &second);
    EXPECT_EQ(first.fill_colour, kBlue);
    EXPECT_EQ(second.fill_colour, kRed);
    EXPECT_EQ(l[17 + 2], 2);
    EXPECT_DOUBLE_EQ(x_min(), 0.6);
    EXPECT_DOUBLE_EQ(x_max(), 3.4);

    // Stacked: the row of sums first, in the second row's colour.
    open(400);
    ASSERT_EQ(call("bar([1 2 3; 4 5 6], 'stacked')"), 0);
    EXPECT_EQ(elements(), join({line_element(8, -1, 1, red, {0, 0.8, 3, 1, 2, 3, 5, 7, 9}),
                                line_element(8, -1, 2, blue, {0, 0.8, 3, 1, 2, 3, 1, 2, 3})}));
    EXPECT_EQ(y_max(), 9);

    // Intervals: one series from the first row to the second; 0 is not added.
    open(400);
    ASSERT_EQ(call("bar([1 2 3; 4 5 6], 'i')"), 0);
    EXPECT_EQ(elements(),
              line_element(8, -1, 1, blue, {2, 0.8, 3, 1, 2, 3, 4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(y_min(), 1);
    EXPECT_EQ(y_max(), 6);
}

TEST_F(AreasBars, BarPositionsStylesAndIds) {
    const PlotStyle blue = no_line(true, kBlue, true), red = no_line(true, kRed, true);
    ASSERT_EQ(call("barh([1 2 3])"), 0);
    EXPECT_EQ(elements(), line_element(8, -1, 1, blue, {1, 0.8, 3, 1, 2, 3, 1, 2, 3}));
    EXPECT_DOUBLE_EQ(y_min(), 0.6);
    EXPECT_DOUBLE_EQ(y_max(), 3.4);
    EXPECT_EQ(x_min(), 0);
    EXPECT_EQ(x_max(), 3);

    open(400);
    ASSERT_EQ(call("bar([0 2 4], [1 2 3])"), 0);
    EXPECT_EQ(elements(), line_element(8, -1, 1, blue, {0, 1.6, 3, 0, 2, 4, 1, 2, 3}));
    EXPECT_DOUBLE_EQ(x_min(), -0.8);
    EXPECT_DOUBLE_EQ(x_max(), 4.8);

    // A colour style after the kind string fills the bars with the line colour.
    open(400);
    ASSERT_EQ(call("bar([1 2 3], 'g', 'r')"), 0);
    EXPECT_EQ(elements(), line_element(8, -1, 1, red, {0, 0.8, 3, 1, 2, 3, 1, 2, 3}));

    open(400);
    ASSERT_EQ(call("bar([1 2], [3 4], [], 7)"), 0);
    EXPECT_EQ(elements(), line_element(8, 7, 1, blue, {0, 0.8, 2, 1, 2, 3, 4}));

    // Several x rows: each series at its own positions.
    open(400);
    ASSERT_EQ(call("bar([1 2; 5 6], [1 1; 2 2], [1 1])"), 0);
    const std::vector<double> l = elements();
    ASSERT_EQ(l.size(), 2u * 15);
    EXPECT_DOUBLE_EQ(l[11], 0.75);  // step 0.5 from the offset -0.25
    EXPECT_DOUBLE_EQ(l[15 + 11], 5.25);
}

TEST_F(AreasBars, BarErrors) {
    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"bar([1 2 3], 'r')", 108},  // a string after the data is the kind string
        {"bar([1 2 3], 'q')", 108},
        {"bar([1 2 3; 4 5 6; 7 8 9], 'i')", 21},
        {"bar([1 2], [3 4 5])", 20},
        {"bar(1, 2, [1 2 3])", 21},
        {"bar(1, 2, 3, 4, 5)", 107},
        {"bar([1 2 3], 'g', 'r', 'b')", 107},
        {"bar([1 2; 3 4; 5 6], [1 2; 3 4])", 20},
    };
    for (const auto& c : cases) {
        open(400);
        EXPECT_EQ(call(c.text), c.status) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;
    }
}

// Lists too short for the call: 10001 before writing, never past the capacity.
TEST_F(AreasBars, RoomIsCheckedBeforeWriting) {
    for (const char* text : {"area([1 2; 3 4])", "bar([1 2 3; 4 5 6])", "line([1 1; 2 1], [1; 2])"}) {
        open(20);
        EXPECT_EQ(call(text), 10001) << text;
        EXPECT_LE(length, 5) << text;
        EXPECT_TRUE(guards_kept()) << text;
    }
    open(5 + 2 * 21);  // area([1 2; 3 4]) needs 42 doubles and the marker: one short
    EXPECT_EQ(call("area([1 2; 3 4])"), 10001);
    open(5 + 2 * 21 + 1);
    EXPECT_EQ(call("area([1 2; 3 4])"), 0);
    EXPECT_TRUE(guards_kept());
}

}  // namespace
}  // namespace mervato
