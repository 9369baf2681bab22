// Curves drawn by applications: a draw handler's plot calls through redraw, keys, undo and the
// engine image; plot calls where no subplot is being drawn; plot as a command line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "mv/support/image_store.h"
#include "support/plot_application.h"
#include "support/plot_lists.h"

namespace mervato {
namespace {

using testing::coloured;
using testing::element;
using testing::instance_list;
using testing::join;
using testing::subplot_marker;

constexpr const char* kCurves =
    "variables n\n"
    "init (n) = 3\n"
    "figure \"Curves\"\n"
    "draw drawCurves(n)\n"
    "keydown \"+\" (n) = n + 1\n"
    "functions {@\n"
    "function drawCurves(n)\n"
    "  x = 1:n;\n"
    "  plot(x, [x; x .* x], 'r,b', id=1);\n"
    "@}\n";

// Curves of n points: x, then y = x for red and x .* x for blue.
std::vector<double> curves_list(int n) {
    std::vector<double> red = {static_cast<double>(n)}, blue = red;
    for (int k = 1; k <= n; ++k)
        red.push_back(k);
    for (int k = 1; k <= n; ++k)
        red.push_back(k);
    for (int k = 1; k <= n; ++k)
        blue.push_back(k);
    for (int k = 1; k <= n; ++k)
        blue.push_back(k * k);
    return join({subplot_marker(0), element(1, 1, 1, coloured(0xFF0000FFu), red),
                 element(1, 1, 2, coloured(0xFFFF0000u), blue)});
}

// Applications in the MV test host whose subplot 0 shows the figure's draw handler.
using CurvesApplication = testing::PlotApplication;

using SmallestBlock = testing::SmallestBlockApplication;

TEST_F(SmallestBlock, RedrawKeyUndoAndImage) {
    open(kCurves);
    init();
    const int32_t instance = outcome.instance;
    ASSERT_EQ(mv_redraw(host.holder(), instance), 0);
    EXPECT_EQ(list(), curves_list(3));
    const Subplot& s = this->instance()->subplots[0];
    EXPECT_EQ(s.minimum[kAxisX], 1);
    EXPECT_EQ(s.maximum[kAxisX], 3);
    EXPECT_EQ(s.minimum[kAxisY], 1);
    EXPECT_EQ(s.maximum[kAxisY], 9);

    EXPECT_EQ(mv_key_down(host.holder(), instance, '+'), kStatusRepaint);
    ASSERT_EQ(mv_redraw(host.holder(), instance), 0);
    EXPECT_EQ(list(), curves_list(4));
    EXPECT_EQ(mv_undo(host.holder(), instance), kStatusRepaint);
    ASSERT_EQ(mv_redraw(host.holder(), instance), 0);
    const std::vector<double> drawn = list();
    EXPECT_EQ(drawn, curves_list(3));

    expect_restored_redraw(drawn);
}

using PlotContext = CurvesApplication;

// No subplot is drawn while a mouse handler runs (its record carries a filter word before the
// payload): the plot fails and writes nothing; the same call from the draw handler writes its
// curve.
TEST_F(PlotContext, MouseHandlerFailsWhereDrawHandlerDraws) {
    compile(
        "variables k\n"
        "figure \"F\"\n"
        "draw plot(1:3)\n"
        "mousedown plot(1:3)\n");
    init();
    ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0);
    const std::vector<double> drawn = list();
    PlotStyle plain;
    init_plot_style(&plain);
    EXPECT_EQ(drawn, join({subplot_marker(0), element(1, -1, 1, plain, {3, 1, 2, 3, 1, 2, 3})}));

    EXPECT_EQ(mv_call_handler(host.holder(), outcome.instance, handler(kRecordMouseDown, 0, 3),
                              false, true, false, -1, kRecordMouseDown, false, 0, 1, -1, nullptr, 0,
                              nullptr, "mousedown"),
              400);
    EXPECT_EQ(list(), drawn);
}

// A command line draws into the command subplot: the figure changed. plotset changes nothing.
TEST_F(PlotContext, CommandLines) {
    compile("variables k\nfigure \"F\"\ndraw t_log(0)\n");
    init();
    for (const auto& [line, status] :
         {std::pair<std::string, int>{"plot([3 1 2])", kStatusRepaint}, {"s = plotset();", 0}}) {
        EXPECT_EQ(mv_execute_command(host.holder(), line.data(), static_cast<int32_t>(line.size())),
                  status)
            << line;
    }
}

}  // namespace
}  // namespace mervato
