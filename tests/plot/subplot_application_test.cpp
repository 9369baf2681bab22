// subplot typed as command lines for an instance showing one subplot: the grid it makes, the
// list it starts afresh, the markers it appends and its errors; the colour maps of two figures
// shown side by side; fplot in a draw handler that outgrows the smallest engine block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/subplot_figures.h"
#include "mv/subplot_layout.h"
#include "mv/support/application_fixture.h"
#include "support/plot_lists.h"

namespace mervato {
namespace {

using testing::instance_list;
using testing::join;
using testing::subplot_marker;

constexpr int kRepaint = 10201;

class SubplotCommand : public testing::ApplicationTest {
  protected:
    void SetUp() override {
        compile("variables k\nfigure \"F\"\ndraw t_log(0)\n");
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    }
    int command(const std::string& line) {
        return mv_execute_command(host.holder(), line.data(), static_cast<int32_t>(line.size()));
    }
    std::vector<double> list() { return instance_list(ctx(), outcome.instance); }
    std::pair<int32_t, int32_t> grid() {
        int32_t rows = 0, columns = 0;
        instance_subplot_grid(ctx(), outcome.instance, &rows, &columns);
        return {rows, columns};
    }
};

TEST_F(SubplotCommand, NewGridStartsTheListAfresh) {
    for (const char* first : {"subplot(221)", "subplot('221')"}) {
        ASSERT_EQ(command("clf"), kRepaint);
        ASSERT_EQ(command("plot([1 2 3]); scale([0 10 0 10])"), kRepaint);
        ASSERT_GT(list().size(), 5u);
        EXPECT_EQ(command(first), kRepaint) << first;
        EXPECT_EQ(grid(), std::make_pair(2, 2)) << first;
        EXPECT_EQ(list(), subplot_marker(0)) << first;
        for (int32_t k = 0; k < 4; ++k) {
            const Subplot& s = instance()->subplots[k];
            EXPECT_EQ(s.axis_state[kAxisX], kAxisNoData) << first << " " << k;
            EXPECT_EQ(s.is_3d, 0) << first << " " << k;
        }
        EXPECT_EQ(instance()->subplots[0].figure_record, kEmptyFigure) << first;
        EXPECT_EQ(ctx()->command_line_subplot, 0) << first;
    }

    // The same grid: the list is kept and the marker appended; the figure did not change.
    EXPECT_EQ(command("subplot(2, 2, 4)"), 0);
    EXPECT_EQ(grid(), std::make_pair(2, 2));
    EXPECT_EQ(list(), join({subplot_marker(0), subplot_marker(3)}));
    EXPECT_EQ(ctx()->command_line_subplot, 3);

    // Drawing goes to the chosen subplot's run.
    ASSERT_EQ(command("plot([1 2])"), kRepaint);
    EXPECT_EQ(list()[10], 1);
    EXPECT_GT(instance()->subplots[3].maximum[kAxisX], 1);

    // Two rows of three: subplot 5 is row 1, column 1.
    EXPECT_EQ(command("subplot(2, 3, 5)"), kRepaint);
    EXPECT_EQ(grid(), std::make_pair(2, 3));
    EXPECT_EQ(list(), subplot_marker(4));
    EXPECT_EQ(subplot_figure_index(ctx(), outcome.instance, 1, 1), kEmptyFigure);
    EXPECT_EQ(ctx()->command_line_subplot, 4);
}

TEST_F(SubplotCommand, Errors) {
    const struct {
        const char* line;
        int status;
    } cases[] = {
        {"subplot(501)", 107},     {"subplot(120)", 107},       {"subplot(1000)", 107},
        {"subplot(110.5)", 107},   {"subplot('1x1')", 107},     {"subplot('22')", 107},
        {"subplot('2211')", 107},  {"subplot(0, 1, 1)", 107},   {"subplot(2, 2, 5)", 107},
        {"subplot(5, 1, 1)", 107}, {"subplot(NaN, 1, 1)", 107}, {"subplot(1, 2)", 124},
        {"subplot([1 2 3])", 104}, {"subplot({1})", 45},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command(c.line), c.status) << c.line;
        EXPECT_EQ(grid(), std::make_pair(1, 1)) << c.line;
    }
}

TEST(SubplotInHandler, FailsWithBadContext) {
    testing::MVTestHost host(size_t{4} << 20, size_t{64} << 20);
    testing::install_test_rows(host);
    const std::string text =
        "figure \"F\"\ndraw d()\nfunctions {@\nfunction d()\n  subplot(211);\n@}\n";
    const testing::CompileOutcome outcome = testing::compile_application(host, text);
    ASSERT_EQ(outcome.status, 0);
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    EXPECT_EQ(mv_redraw(host.holder(), outcome.instance), 400);
    int32_t rows = 0, columns = 0;
    instance_subplot_grid(host.ctx(), outcome.instance, &rows, &columns);
    EXPECT_EQ(rows * columns, 1);
}

// Two figures side by side, each setting its own colour map: each reads its own, and a second
// map of B replaces B's alone.
TEST(ColourMapPerSubplot, EachFigureKeepsItsMap) {
    testing::MVTestHost host(size_t{4} << 20, size_t{64} << 20);
    testing::install_test_rows(host);
    const std::string text =
        "figure \"A\"\ndraw da()\nfigure \"B\"\ndraw db()\n"
        "functions {@\n"
        "function da()\n  colormap([1 0 0]);\n  t_log(100 + colormap * [4; 2; 1]);\n"
        "function db()\n  colormap([0 1 0]);\n  t_log(200 + colormap * [4; 2; 1]);\n"
        "  colormap([0 0 1]);\n  t_log(300 + colormap * [4; 2; 1]);\n"
        "@}\n";
    const testing::CompileOutcome outcome = testing::compile_application(host, text);
    ASSERT_EQ(outcome.status, 0);
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    const std::string line = "subplots(['A' char(9) 'B'])";
    mv_execute_command(host.holder(), line.data(), static_cast<int32_t>(line.size()));
    testing::clear_logged_calls();
    ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0) << host.take_output(2);
    std::vector<int32_t> tags;
    for (const auto& c : testing::logged_calls())
        tags.push_back(c.tag);
    EXPECT_EQ(tags, (std::vector<int32_t>{104, 202, 301}));
    EXPECT_EQ(instance_list(host.ctx(), outcome.instance), join({subplot_marker(0),
                                                                 {13, -1, -1, 4, 1, 1, 0, 0},
                                                                 subplot_marker(1),
                                                                 {13, -1, -1, 4, 1, 0, 0, 1}}));
}

// The samples of fplot('sin') need more room than the smallest block's list has: the handler
// ends in 10001, the engine grows and draws again, and the curve equals the one drawn in a
// large block.
TEST(FplotInHandler, OutgrowsTheSmallestBlock) {
    const std::string text =
        "figure \"F\"\ndraw d()\nfunctions {@\nfunction d()\n"
        "  for k = 1:12\n    fplot('sin', [0 k]);\n  end\n@}\n";
    std::vector<double> lists[2];
    int grown[2] = {0, 0};
    const size_t sizes[2] = {kMinimumMVBlock, size_t{4} << 20};
    for (int b = 0; b < 2; ++b) {
        testing::MVTestHost host(sizes[b], size_t{64} << 20);
        testing::install_test_rows(host);
        const testing::CompileOutcome outcome = testing::compile_application(host, text);
        ASSERT_EQ(outcome.status, 0);
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
        const int before = host.grow_calls;
        ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0) << host.take_output(2);
        grown[b] = host.grow_calls - before;
        lists[b] = instance_list(host.ctx(), outcome.instance);
    }
    EXPECT_GT(grown[0], 0);
    EXPECT_EQ(grown[1], 0);
    EXPECT_TRUE(testing::walks_exactly(lists[0]));
    EXPECT_EQ(lists[0], lists[1]);
}

}  // namespace
}  // namespace mervato
