// The plot commands allocate nothing: this program counts every call of the global operator
// new while a draw handler's plot, plot3 and polar calls (style strings, property structs,
// Name=value properties, object ids), its controls, contours, arrows, images, fplot and
// response plots run through the frame, the style parser and the builders, and while calls fail
// for want of a subplot or of room.
#include <gtest/gtest.h>

#include <string>

#include "common/allocation_counter.h"
#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "plot/plot_internal.h"
#include "support/plot_lists.h"

namespace mervato {
namespace {

using testing::allocations;

class NoAllocation : public testing::ApplicationTest {
  protected:
    struct Counted {
        int drawn, no_subplot, no_room;
        long allocations;
    };
    // The redraw succeeded, the call without subplot answered 400 and the one without room
    // 10001, and nothing was allocated.
    static void expect_drawn_then_refused(const Counted& c) {
        EXPECT_EQ(c.drawn, 0);
        EXPECT_EQ(c.no_subplot, 400);
        EXPECT_EQ(c.no_room, 10001);
        EXPECT_EQ(c.allocations, 0);
    }
    // Compiles the application, initialises it and draws it once, so that the counted redraws
    // find what the first one set up.
    void draw_first(const std::string& text) {
        compile(text);
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
        ASSERT_TRUE(testing::shows_draw_handler(ctx(), outcome.instance));
        ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0) << host.take_output(2);
    }
    // A redraw of the instance: its answer and the allocations it made.
    Counted count_redraw() {
        // The test host's own records of its clock and busy calls.
        host.clock_slots.reserve(host.clock_slots.size() + 1000);
        host.clock_flags.reserve(host.clock_flags.size() + 1000);
        host.busy_calls.reserve(host.busy_calls.size() + 1000);
        const long before = allocations.load();
        Counted c{};
        c.drawn = mv_redraw(host.holder(), outcome.instance);
        c.allocations = allocations.load() - before;
        return c;
    }
    // Counts the allocations of a redraw of the compiled application, then of a call of the row
    // as a command line without subplot and of one whose builder lacks room; `push` pushes the
    // row's nargin arguments (one unless said) before each call.
    template <class Push>
    Counted count(BuiltinHandler row, Push push, int nargin = 1) {
        Counted c = count_redraw();
        const long before = allocations.load();
        EngineContext* lang = host.lang();
        BuiltinCallContext call{};
        call_context_init(&call, ctx(), outcome.instance, 0);
        ctx()->current_subplot = -1;
        push(lang);
        c.no_subplot = row(lang, nargin, 0, &call);
        testing::open_test_list(ctx(), outcome.instance);
        ctx()->current_subplot = 0;
        ctx()->open_list_capacity = 10;
        push(lang);
        c.no_room = row(lang, nargin, 0, &call);
        c.allocations += allocations.load() - before;
        return c;
    }
};

TEST_F(NoAllocation, DrawHandlerCurves) {
    ASSERT_NO_FATAL_FAILURE(draw_first(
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
        "@}\n"));

    // A command line without subplot, and the builder failing for want of room.
    const Counted c = count(plot_row_handler<216>, [](EngineContext* lang) { push_real(lang, 1); });
    expect_drawn_then_refused(c);
}

// The controls and layout built-ins of a panel, their labels converted on the value stack, and
// controls failing for want of a subplot or of room.
TEST_F(NoAllocation, DrawHandlerControls) {
    ASSERT_NO_FATAL_FAILURE(draw_first(
        "variables k\n"
        "figure \"F\"\n"
        "draw drawPanel()\n"
        "functions {@\n"
        "function drawPanel()\n"
        "  settabs('Name\\tValue'); settabs([3 5]); vertcontrols(true);\n"
        "  slider('a\\tb\\nc', [1 2; 3 4; 5 6], [0 10], 'lL', 'r,b', id=1);\n"
        "  button('x\\ny', logical([1; 0]), 'c', 'r', 2);\n"
        "  pushbutton('A\\nB', 'b');\n"
        "  popupmenu('Mode', {'Off', 'On'}, 2, 'r', 3);\n"
        "  textfield('x = \\ny = ', '%.2f%.3E', [3.25 1e10], id=4);\n"
        "@}\n"));
    ASSERT_EQ(testing::instance_list(ctx(), outcome.instance).size(), 174u);

    // Push buttons without subplot and without room for their first element.
    const Counted c =
        count(plot_row_handler<284>, [](EngineContext* lang) { push_string(lang, 5, "A\nBCD"); });
    expect_drawn_then_refused(c);
}

// Text, math converted from TeX in its pool over the data stack, legend and the scale and
// annotation built-ins.
TEST_F(NoAllocation, DrawHandlerAnnotations) {
    ASSERT_NO_FATAL_FAILURE(draw_first(
        "variables k\n"
        "figure \"F\"\n"
        "draw drawAll()\n"
        "functions {@\n"
        "function drawAll()\n"
        "  x = 1:50;\n"
        "  scale('lindb', [0 60]);\n"
        "  plot(x, [x; x .* x], 'r-o,b:');\n"
        "  title('Annotated'); label('x', 'y'); plotoption('fullgrid');\n"
        "  ticks('x', [0 25 50], 'zero\\tmid\\tend');\n"
        "  legend('first\\nsecond', 'r,b');\n"
        "  text(2, 3, 'point', 'tl', Size=12, Bold=true, Color='red');\n"
        "  text('line');\n"
        "  math(1, 1, '$x_1^2 + \\alpha$', fontset('Size', 20));\n"
        "  math(1, 1, 2, '<math><mi>y</mi></math>');\n"
        "  altscale(true);\n"
        "@}\n"));

    const Counted c = count_redraw();
    EXPECT_EQ(c.drawn, 0);
    EXPECT_EQ(c.allocations, 0);
    EXPECT_GT(testing::instance_list(ctx(), outcome.instance).size(), 100u);
}

// Areas, bars, lines, circles, regions, polygon sets, lights, sensors and the camera.
TEST_F(NoAllocation, DrawHandlerShapes) {
    ASSERT_NO_FATAL_FAILURE(draw_first(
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
        "@}\n"));

    const Counted c = count_redraw();
    EXPECT_EQ(c.drawn, 0);
    EXPECT_EQ(c.allocations, 0);
}

// Contour lines open, closed, filled and reordered by area, in 2-D and 3-D, and arrows; then
// contour failing for want of a subplot or of room.
TEST_F(NoAllocation, DrawHandlerContoursAndArrows) {
    ASSERT_NO_FATAL_FAILURE(draw_first(
        "variables k\n"
        "figure \"F\"\n"
        "draw drawAll()\n"
        "functions {@\n"
        "function drawAll()\n"
        "  z = [0 1 2 3; 0 1 2 3; 0 1 2 3];\n"
        "  contour(z); contour(z, [0 3 0 2], [0.5 0.5], 'r');\n"
        "  contour([0 0 0 0; 0 2 1 0; 0 0 0 0], [], [-1 0.5 1.5], 'f');\n"
        "  contour3(z, [], 3);\n"
        "  quiver([2 0; 0 1], [0 1; 0 0]); quiver(1:2, 1:2, [2 0; 0 1], [0 1; 0 0], 1, 'r');\n"
        "@}\n"));
    ASSERT_GT(testing::instance_list(ctx(), outcome.instance).size(), 300u);

    const Counted c = count(plot_row_handler<227>, [](EngineContext* lang) {
        double* re = nullptr;
        push_matrix(lang, 2, 2, &re, nullptr);
        re[0] = re[2] = 0;
        re[1] = re[3] = 1;
    });
    expect_drawn_then_refused(c);
}

// Images of every class, pseudo-colour cells, colour maps set, replaced and read, and fplot
// sampling by re-entry; fplot failing for want of a subplot or of room.
TEST_F(NoAllocation, DrawHandlerImagesAndFplot) {
    ASSERT_NO_FATAL_FAILURE(draw_first(
        "variables k\n"
        "figure \"F\"\n"
        "draw drawAll()\n"
        "functions {@\n"
        "function drawAll()\n"
        "  c = [0 0.5; 1 0.25];\n"
        "  image(c, [0 4 0 2], 'e', 2); image(uint16(c * 1000), id=3);\n"
        "  image(c, c, c, '3'); image(logical(c));\n"
        "  pcolor(c); pcolor(1:2, [1 3], c, 'r', 4);\n"
        "  colormap([0 0 0; 1 1 1]); colormap([0 0 1]); m = colormap;\n"
        "  fplot('sin'); fplot(inline('x*x+p', 'x', 'p'), [0 1], 'b', 5, 2);\n"
        "@}\n"));
    ASSERT_GT(testing::instance_list(ctx(), outcome.instance).size(), 200u);

    const Counted c =
        count(plot_row_handler<219>, [](EngineContext* lang) { push_string(lang, 3, "sin"); });
    expect_drawn_then_refused(c);
}

// The response plots of both model forms with their options, results and grids, and a grid
// failing for want of a subplot or of room.
TEST_F(NoAllocation, DrawHandlerResponses) {
    ASSERT_NO_FATAL_FAILURE(draw_first(
        "variables k\n"
        "figure \"F\"\n"
        "draw drawAll()\n"
        "functions {@\n"
        "function drawAll()\n"
        "  a = [0 1; -2 -3]; b = [0; 1];\n"
        "  bodemag([1; 2], [1 1; 1 2], Delay=0.5, LineWidth=2);\n"
        "  bodephase(a, b, eye(2), [0; 0], responseset('Delay', 0.1), 3);\n"
        "  sigma(a, [b b], eye(2), zeros(2), [0.5 1 2]);\n"
        "  dbodemag(1, [1 -0.5], 0.1, Range=[0.1 10]);\n"
        "  nyquist(1, [1 2 1], 'b', id=4); nichols(1, [1 1 0], NegFreq=true);\n"
        "  dnyquist(0.5, [1 -0.5]); [m, w] = bodemag(1, [1 1]);\n"
        "  sgrid(0.5, [1 2], 'r'); zgrid; hgrid; ngrid;\n"
        "@}\n"));

    const Counted c =
        count(plot_row_handler<277>, [](EngineContext* lang) { push_string(lang, 1, "r"); });
    expect_drawn_then_refused(c);
}

// lsim and dlsim of both model forms, with options, styles, results and an initial state, and
// lsim failing for want of a subplot or of room.
TEST_F(NoAllocation, DrawHandlerLinearSimulation) {
    ASSERT_NO_FATAL_FAILURE(draw_first(
        "variables k\n"
        "figure \"F\"\n"
        "draw drawAll()\n"
        "functions {@\n"
        "function drawAll()\n"
        "  t = 0:0.05:10; a = [-1 0; 0 -2]; b = [1; 1]; c = [1 1; 1 -1];\n"
        "  lsim(1, [1 1], t, t, 'r', 2); lsim([1; 2], [1 2 1], t(1:50), t(1:50), Delay=1);\n"
        "  lsim(a, b, c, [0; 0], t, t, [1; 1], tOnly=true);\n"
        "  dlsim(0.5, [1 -0.5], ones(1, 11), 0.5, 's'); dlsim(a / 4, b, c, [], t', 0.1);\n"
        "  [y, s] = lsim(1, [1 1], t, t);\n"
        "@}\n"));
    // lsim(1, 1, 1, 1) when no subplot is current and when the list has no room.
    const Counted c = count(
        plot_row_handler<270>,
        [](EngineContext* lang) {
            for (int k = 0; k < 4; ++k)
                push_real(lang, 1);
        },
        4);
    expect_drawn_then_refused(c);
}

// Root loci drawn and returned as values, polynomial roots of real and complex rows, gain maps
// and an erlocus failing inside; plotroots failing for want of a subplot or of room.
TEST_F(NoAllocation, DrawHandlerRootPlots) {
    ASSERT_NO_FATAL_FAILURE(draw_first(
        "variables k\n"
        "figure \"F\"\n"
        "draw drawAll()\n"
        "functions {@\n"
        "function drawAll()\n"
        "  rlocus(1, [1 2 0]); rlocus([1 1], [1 3 2 0], 'r', 5); L = rlocus(1, [1 2 0]);\n"
        "  plotroots([1 2; 1 3], 'r'); plotroots([1 -1i], id=2);\n"
        "  erlocus([1 3 2], eye(2), [1 4], [1 0 0; 0 0 1]); erlocus([1 1], 2, 3);\n"
        "@}\n"));
    ASSERT_GT(testing::instance_list(ctx(), outcome.instance).size(), 200u);

    const Counted c = count(plot_row_handler<274>, [](EngineContext* lang) {
        double* re = nullptr;
        push_matrix(lang, 1, 3, &re, nullptr);
        re[0] = 1, re[1] = 0, re[2] = -1;
    });
    expect_drawn_then_refused(c);
}

TEST_F(NoAllocation, DrawHandlerTimeResponses) {
    ASSERT_NO_FATAL_FAILURE(draw_first(
        "variables k\n"
        "figure \"F\"\n"
        "draw drawAll()\n"
        "functions {@\n"
        "function drawAll()\n"
        "  a = [0 1; -2 -3]; b = [0; 1];\n"
        "  step([1; 2], [1 1; 1 2], 'r', Delay=0.5, Offset=1);\n"
        "  impulse(a, b, eye(2), [0; 0], id=3); [y, t] = step(1, [1 1 1]);\n"
        "  dstep(0.5, [1 -0.5], 0.1, 's'); dimpulse(a, b, [1 0], 0, 0.5, Range=[-1 2]);\n"
        "  initial(a, eye(2), [1; 0], 'b', 5); dinitial(0.5, 1, 0.1, 2);\n"
        "  hstep(1, [1 -0.5], 0.1, [1; 2], [1 1; 1 2], 'r', 7);\n"
        "@}\n"));
    const Counted c = count_redraw();
    EXPECT_EQ(c.drawn, 0);
    EXPECT_EQ(c.allocations, 0);
}

}  // namespace
}  // namespace mervato
