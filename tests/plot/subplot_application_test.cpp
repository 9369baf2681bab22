// subplot typed as command lines for an instance showing one subplot: the grid it makes, the
// list it starts afresh, the markers it appends and its errors; the colour maps of two figures
// shown side by side; fplot in a draw handler that outgrows the smallest engine block; and a
// script drawing contours, fplot and arrows into two subplots, redrawn twice.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mv/display_list.h"
#include "mv/mv.h"
#include "mv/subplot_figures.h"
#include "mv/subplot_layout.h"
#include "mv/support/application_fixture.h"
#include "plot/plot_internal.h"
#include "support/plot_application.h"
#include "support/plot_lists.h"

namespace mervato {
namespace {

using testing::instance_list;
using testing::join;
using testing::subplot_marker;

class SubplotCommand : public testing::PlotApplication {
  protected:
    void SetUp() override {
        compile("variables k\nfigure \"F\"\ndraw t_log(0)\n");
        init();
    }
    std::pair<int32_t, int32_t> grid() {
        int32_t rows = 0, columns = 0;
        instance_subplot_grid(ctx(), outcome.instance, &rows, &columns);
        return {rows, columns};
    }
};

TEST_F(SubplotCommand, NewGridStartsTheListAfresh) {
    for (const char* first : {"subplot(221)", "subplot('221')"}) {
        ASSERT_EQ(command("clf"), kStatusRepaint);
        ASSERT_EQ(command("plot([1 2 3]); scale([0 10 0 10])"), kStatusRepaint);
        ASSERT_GT(list().size(), 5u);
        EXPECT_EQ(command(first), kStatusRepaint) << first;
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
    ASSERT_EQ(command("plot([1 2])"), kStatusRepaint);
    EXPECT_EQ(list()[10], 1);
    EXPECT_GT(instance()->subplots[3].maximum[kAxisX], 1);

    // Two rows of three: subplot 5 is row 1, column 1.
    EXPECT_EQ(command("subplot(2, 3, 5)"), kStatusRepaint);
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

// A marker that does not fit the open list: 10001, the subplot chosen all the same.
TEST_F(SubplotCommand, MarkerWithoutRoom) {
    EngineContext* lang = host.lang();
    BuiltinCallContext call{};
    call_context_init(&call, ctx(), outcome.instance, 1);
    testing::open_test_list(ctx(), outcome.instance);
    ctx()->current_subplot = 0;
    ctx()->open_list_capacity = 4;
    ASSERT_EQ(push_real(lang, 111), 0);
    EXPECT_EQ(subplot_builtin(lang, 1, 0, &call), 10001);
    EXPECT_EQ(ctx()->open_list_length, 0);
    EXPECT_EQ(call.flags & kCallFigureChanged, 0);
    ctx()->open_list_capacity = 5;  // the marker alone may fill a list
    ASSERT_EQ(push_real(lang, 111), 0);
    EXPECT_EQ(subplot_builtin(lang, 1, 0, &call), 0);
    EXPECT_EQ(ctx()->open_list_length, 5);
    display_list_end(ctx());
}

TEST(SubplotInHandler, FailsWithBadContext) {
    testing::MVTestHost host(size_t{4} << 20, size_t{64} << 20);
    testing::install_test_rows(host);
    const std::string text =
        "figure \"F\"\ndraw d()\nfunctions {@\nfunction d()\n  subplot(211);\n@}\n";
    const testing::CompileOutcome outcome = testing::compile_application(host, text);
    ASSERT_EQ(outcome.status, 0);
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    EXPECT_EQ(mv_redraw(host.holder(), outcome.instance), err::badContext);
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
TEST(FplotInHandler, GivesTheSameListInEveryBlock) {
    const std::string text =
        "figure \"F\"\ndraw d()\nfunctions {@\nfunction d()\n"
        "  for k = 1:12\n    fplot('sin', [0 k]);\n  end\n@}\n";
    std::vector<double> lists[2];
    const size_t sizes[2] = {kMinimumMVBlock, size_t{4} << 20};
    for (int b = 0; b < 2; ++b) {
        testing::MVTestHost host(sizes[b], size_t{64} << 20);
        testing::install_test_rows(host);
        const testing::CompileOutcome outcome = testing::compile_application(host, text);
        ASSERT_EQ(outcome.status, 0);
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
        ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0) << host.take_output(2);
        lists[b] = instance_list(host.ctx(), outcome.instance);
    }
    EXPECT_TRUE(testing::walks_exactly(lists[0]));
    EXPECT_EQ(lists[0], lists[1]);
}

// The elements of a list from its start, each as its doubles.
std::vector<std::vector<double>> split_elements(const std::vector<double>& l) {
    std::vector<std::vector<double>> out;
    const auto n = static_cast<int32_t>(l.size());
    for (int32_t e = 0; e >= 0 && e < n;) {
        const int32_t next = display_element_next(l.data(), n, e);
        if (next < 0) break;
        out.emplace_back(l.begin() + e, l.begin() + next);
        e = next;
    }
    return out;
}

using ScriptedFields = testing::PlotApplication;

TEST_F(ScriptedFields, TwoSubplotsOfContoursAFunctionAndArrows) {
    open(
        "subplot(211)\n"
        "contour([0 1 2 3; 0 1 2 3; 0 1 2 3], [], 3)\n"
        "subplot(212)\n"
        "fplot('sin', [0 3])\n"
        "quiver([2 0; 0 1], [0 1; 0 0])\n");
    std::vector<std::vector<double>> first;
    for (int pass = 0; pass < 2; ++pass) {
        const int drawn = mv_redraw(host.holder(), outcome.instance);
        ASSERT_TRUE(drawn == 0 || drawn == kStatusRepaint) << drawn << host.take_output(2);
        int32_t rows = 0, columns = 0;
        instance_subplot_grid(ctx(), outcome.instance, &rows, &columns);
        EXPECT_EQ(rows, 2);
        EXPECT_EQ(columns, 1);
        const std::vector<double> l = list();
        ASSERT_TRUE(testing::walks_exactly(l));
        const std::vector<std::vector<double>> e = split_elements(l);
        ASSERT_EQ(e.size(), 1u + 3u + 1u + 1u + 8u) << pass;

        // Subplot 0: three vertical lines, black, blue and red.
        EXPECT_EQ(e[0], subplot_marker(0));
        const uint32_t colours[3] = {0xFF000000u, 0xFFFF0000u, 0xFF0000FFu};
        const double xs[3] = {1.75, 2.5, 3.25};
        for (int k = 0; k < 3; ++k) {
            PlotStyle st = ctx()->styles[0];
            st.flags &= static_cast<uint8_t>(~DefaultColors);
            st.line_colour = colours[k];
            EXPECT_EQ(e[1 + k], testing::element(1, -1, -1, st, {3, xs[k], xs[k], xs[k], 1, 2, 3}))
                << pass << " " << k;
        }

        // Subplot 1: the curve from (0, 0) to (3, sin 3), then four shafts, each with its head.
        EXPECT_EQ(e[4], subplot_marker(1));
        const std::vector<double>& c = e[5];
        ASSERT_GT(c.size(), 13u);
        const auto n = static_cast<size_t>(c[12]);
        ASSERT_EQ(c.size(), 13 + 2 * n);
        EXPECT_EQ(c[13], 0);
        EXPECT_EQ(c[13 + n - 1], 3);
        EXPECT_EQ(c[13 + n], 0);
        EXPECT_EQ(c[13 + 2 * n - 1], std::sin(3.0));
        for (size_t k = 1; k + 1 < n; ++k) {
            const double step = c[13 + k] - c[12 + k];
            EXPECT_GE(step, 0.003 - 1e-12) << k;
            EXPECT_LE(step, 0.03 + 1e-12) << k;
        }
        for (size_t k = 0; k < 8; ++k) {
            EXPECT_EQ(e[6 + k][0], 1);
            EXPECT_EQ(e[6 + k][12], k % 2 == 0 ? 2 : 3) << k;
        }
        EXPECT_EQ(std::vector<double>(e[6].begin() + 12, e[6].end()),
                  (std::vector<double>{2, 1, 3, 1, 1}));

        if (pass == 0) {
            first = e;
            EXPECT_EQ(ctx()->command_line_subplot, 1);
        } else {
            // The same markers, lines and arrows; the curve may follow the new scale.
            for (size_t k = 0; k < e.size(); ++k) {
                if (k != 5) {
                    EXPECT_EQ(e[k], first[k]) << k;
                }
            }
        }
    }
}

}  // namespace
}  // namespace mervato
