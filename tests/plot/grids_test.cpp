// The control-design grids called by VRK code: the whole-grid and per-value elements, their
// line part, the limits they add to an empty subplot, the grid request and room.
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "support/builder_rows.h"
#include "support/response_rows.h"

namespace mervato {
namespace {

using testing::join;
using testing::line_element;

class Grids : public testing::ResponseRows {
  protected:
    // The base goes first, so nothing it sets up can replace the style chosen here. The dotted
    // grey differs from the builder's own fallback, which shows where a line's style came from.
    void SetUp() override {
        ResponseRows::SetUp();
        init_plot_style(&grid);
        grid.line_kind = ':';
        grid.line_colour = 0xFF808080u;
        grid_style = &grid;
    }
    // grid_style points at this member, so a change to it reaches the calls that follow.
    PlotStyle grid;
};

TEST_F(Grids, ElementsAndLimitsOfAnEmptySubplot) {
    PlotStyle red = grid;
    red.line_colour = 0xFF0000FFu;
    // A colour option also clears the automatic-colour flag; the dotted line kind of the grid
    // style stays.
    red.flags &= static_cast<uint8_t>(~kStyleAutoColours);
    const double pi = std::numbers::pi;
    // The elements for the second argument come before those for the first, and a matrix is taken
    // row by row: [0.1 0.2; 0.3 0.4] gives 0.1, 0.2, 0.3, 0.4. Two empty arguments write only the
    // marker but still set the limits.
    const struct {
        const char* text;
        std::vector<double> elements;
        double x0, x1, y0, y1;
    } cases[] = {
        {"sgrid", line_element(50, -1, -1, grid, {}), -0.001, 0.001, -0.001, 0.001},
        {"zgrid(0.5, [1 2])",
         join({line_element(53, -1, -1, grid, {1}), line_element(53, -1, -1, grid, {2}),
               line_element(54, -1, -1, grid, {0.5})}),
         -1.1, 1.1, -1.1, 1.1},
        {"sgrid(0.7, 2, 'r')",
         join({line_element(55, -1, -1, red, {2}), line_element(56, -1, -1, red, {0.7})}), -0.001,
         0.001, -0.001, 0.001},
        {"zgrid([0.1 0.2; 0.3 0.4], 1)",
         join({line_element(53, -1, -1, grid, {1}), line_element(54, -1, -1, grid, {0.1}),
               line_element(54, -1, -1, grid, {0.2}), line_element(54, -1, -1, grid, {0.3}),
               line_element(54, -1, -1, grid, {0.4})}),
         -1.1, 1.1, -1.1, 1.1},
        {"hgrid", line_element(51, -1, -1, grid, {}), -1.1, 1.1, -1.1, 1.1},
        {"ngrid('r')", line_element(52, -1, -1, red, {}), -2 * pi, 0, 0.1, 2},
        {"zgrid([], [])", {}, -1.1, 1.1, -1.1, 1.1},
    };
    for (const auto& c : cases) {
        open(400);
        // Framed anew for each case, so the limits and grid level of the previous one do not carry
        // over.
        testing::frame_subplot(&subplot);
        ASSERT_EQ(call(std::string(c.text) + ";"), 0) << c.text << " " << message();
        EXPECT_EQ(list(), join({testing::subplot_marker(0), c.elements})) << c.text;
        EXPECT_EQ(subplot.minimum[kAxisX], c.x0) << c.text;
        EXPECT_EQ(subplot.maximum[kAxisX], c.x1) << c.text;
        EXPECT_EQ(subplot.minimum[kAxisY], c.y0) << c.text;
        EXPECT_EQ(subplot.maximum[kAxisY], c.y1) << c.text;
        EXPECT_EQ(subplot.plot_options & kPlotGridLevel, 0x2000u) << c.text;
        EXPECT_EQ(subplot.grid_level_set, 1) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;
        EXPECT_EQ(left, 0) << c.text;
    }
}

TEST_F(Grids, AListHoldingElementsKeepsItsLimitsAndAChosenLevelStays) {
    // The marker and an element with a count of 0 are enough to make the list non-empty.
    const std::vector<double> start = join({testing::subplot_marker(0), {5, -1, -1, 0}});
    open(400, start);
    const double x[2] = {3, 4}, y[2] = {5, 6};
    scale_extend_limits_by_data(&subplot, x, y, nullptr, 2);
    subplot.plot_options = (subplot.plot_options & ~kPlotGridLevel) | 0x4000;
    scale_mark_manual(&subplot);
    ASSERT_EQ(call("zgrid;"), 0);
    EXPECT_EQ(list(), join({start, line_element(49, -1, -1, grid, {})}));
    // On an empty list zgrid gives -1.1 to 1.1. Widening by that range would pull this minimum
    // down to -1.1, and replacing the limits would bring the y maximum down to 1.1.
    EXPECT_EQ(subplot.minimum[kAxisX], 3);
    EXPECT_EQ(subplot.maximum[kAxisY], 6);
    EXPECT_EQ(subplot.plot_options & kPlotGridLevel, 0x4000u);
}

TEST_F(Grids, WithoutAnInstanceStyleTheLinesAreLightGrey) {
    // With a null style the expected line is a freshly initialised style in 0xFFCCCCCC, without
    // the fixture's dotted kind.
    grid_style = nullptr;
    ASSERT_EQ(call("hgrid;"), 0);
    PlotStyle grey;
    init_plot_style(&grey);
    grey.line_colour = 0xFFCCCCCCu;
    EXPECT_EQ(elements(), line_element(51, -1, -1, grey, {}));
}

TEST_F(Grids, ElementsThatDoNotFitGivePlotOverflow) {
    // The marker (5) and one grid element (8); one value element takes 9.
    const struct {
        const char* text;
        int32_t fits;
    } cases[] = {{"sgrid", 5 + 8}, {"zgrid(0.5, [1 2])", 5 + 27}, {"sgrid([1 2], 3, 'b')", 5 + 27}};
    for (const auto& c : cases) {
        // A capacity equal to the final length is refused, because one double must stay free:
        // sgrid ends at 13, so 13 fails and 14 succeeds.
        open(c.fits);
        EXPECT_EQ(call(std::string(c.text) + ";"), 10001) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;
        // Opened again so that the second call starts from an empty list, whatever the refused one
        // wrote.
        open(c.fits + 1);
        EXPECT_EQ(call(std::string(c.text) + ";"), 0) << c.text;
        EXPECT_EQ(length, c.fits) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;
    }
}

TEST_F(Grids, BadArgumentsAreRefused) {
    EXPECT_EQ(call("sgrid('q');"), err::unknownOpt);
    EXPECT_EQ(call("zgrid({1}, 2);"), err::wrongType);
    // Checked once for both calls: neither refusal leaves even a marker behind.
    EXPECT_TRUE(list().empty());
}

}  // namespace
}  // namespace mervato
