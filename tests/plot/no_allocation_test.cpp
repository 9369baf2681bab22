// The plot commands allocate nothing: this program counts every call of the global operator
// new while a draw handler's plot, plot3 and polar calls (style strings, property structs,
// Name=value properties, object ids) run through the frame, the style parser and the builders,
// and while calls fail for want of a subplot or of room.
#include <gtest/gtest.h>

#include <string>

#include "common/allocation_counter.h"
#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "plot/plot.h"
#include "support/plot_lists.h"

namespace mervato {
namespace {

using testing::allocations;

class NoAllocation : public testing::ApplicationTest {};

TEST_F(NoAllocation, DrawHandlerCurves) {
    compile(
        "variables k\n"
        "figure \"F\"\n"
        "draw drawAll()\n"
        "functions {@\n"
        "function drawAll()\n"
        "  x = 1:50;\n"
        "  s.LineWidth = 2;\n"
        "  s.Color = 'red';\n"
        "  plot(x, [x; x .* x], 'r-o,b:', id=1);\n"
        "  plot(x, x, 's', 4);\n"
        "  plot(x, x, s, Marker='o');\n"
        "  plot(x, x, LineWidth=3, Color=[0 1 0]);\n"
        "  plot3(x, x, x, 'Kn');\n"
        "  polar(x, x, 'h(f00)', 2);\n"
        "@}\n");
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    ASSERT_TRUE(testing::shows_draw_handler(ctx(), outcome.instance));
    ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0) << host.take_output(2);

    // The test host's own records of its clock and busy calls.
    host.clock_slots.reserve(host.clock_slots.size() + 1000);
    host.clock_flags.reserve(host.clock_flags.size() + 1000);
    host.busy_calls.reserve(host.busy_calls.size() + 1000);
    const long before = allocations.load();
    const int drawn = mv_redraw(host.holder(), outcome.instance);
    // A command line without subplot, and the builder failing for want of room.
    EngineContext* lang = host.lang();
    BuiltinCallContext call{};
    call_context_init(&call, ctx(), outcome.instance, 0);
    ctx()->current_subplot = -1;
    push_real(lang, 1);
    const int no_subplot = plot_row_handler<216>(lang, 1, 0, &call);
    testing::open_test_list(ctx(), outcome.instance);
    ctx()->current_subplot = 0;
    ctx()->open_list_capacity = 10;
    const int no_room = plot_row_handler<216>(lang, 1, 0, &call);
    const long counted = allocations.load() - before;

    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(no_subplot, 400);
    EXPECT_EQ(no_room, 10001);
    EXPECT_EQ(counted, 0);
}

// Areas, bars, lines, circles, regions, polygon sets, lights, sensors and the camera.
TEST_F(NoAllocation, DrawHandlerShapes) {
    compile(
        "variables k\n"
        "figure \"F\"\n"
        "draw drawAll()\n"
        "functions {@\n"
        "function drawAll()\n"
        "  z = [1 2 3 4; 5 6 7 8; 9 10 11 12];\n"
        "  area([1 2; 3 4], 'r'); bar([1 2 3; 4 5 6], 's', 'r,b'); barh([1 2], [3 4], id=2);\n"
        "  line([1 1; 1 0], [2; 1], 'g', 3); circle([0 1], 0, 1, 'r,b');\n"
        "  activeregion(0, 2, 0, 1, id=3); line3([1 2 3], [0 0 0]);\n"
        "  plotpoly(1:4, 1:4, 1:4, [1 2 3; 1 3 4], 'fb', 'r');\n"
        "  plotpoly(1:5, 1:5, 1:5, 'strip', 'b'); plotpoly(1:4, 1:4, 1:4, [1 0 0], [1 2 3]);\n"
        "  mesh(z, z); surf(1:4, 1:3, z, 'f');\n"
        "  lightangle([0 1], [0 0], [1 0 0]); material([0.3 0.5]);\n"
        "  sensor3('p', 1:6, 's', [0 0 1], 5);\n"
        "  campos([1 2 3]); camtarget('auto'); camva(20); camproj('o');\n"
        "  camorbit(10, 5); campan(1, 1); camroll(2); camzoom(1.5); camdolly([0 0 0.1]);\n"
        "  v = campos(); p = camproj();\n"
        "@}\n");
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    ASSERT_TRUE(testing::shows_draw_handler(ctx(), outcome.instance));
    ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0) << host.take_output(2);

    host.clock_slots.reserve(host.clock_slots.size() + 1000);
    host.clock_flags.reserve(host.clock_flags.size() + 1000);
    host.busy_calls.reserve(host.busy_calls.size() + 1000);
    const long before = allocations.load();
    const int drawn = mv_redraw(host.holder(), outcome.instance);
    const long counted = allocations.load() - before;

    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(counted, 0);
}

}  // namespace
}  // namespace mervato
