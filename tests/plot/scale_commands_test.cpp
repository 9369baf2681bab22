// scale, altscale, daspect, scalefactor and plotoption: the subplot modes, limits, locks,
// options and factors they set, the results they return, the one element altscale writes, and
// their argument errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/builder_run.h"
#include "support/plot_lists.h"

namespace mervato {
namespace {

// Commands reach the code by two routes: call() runs them as script text, while scale_results()
// calls build_scale directly, so the results stay on the stack for pop_row(). Both work on the
// same subplot, so a case that must not see earlier settings needs fresh_subplot() first.
class ScaleCommands : public testing::BuilderRun {
  protected:
    // The row on top of the stack, popped.
    std::vector<double> pop_row() {
        int32_t rows = 0, cols = 0;
        double* re = nullptr;
        EXPECT_EQ(get_matrix(ctx, 0, &rows, &cols, &re, nullptr), 0);
        EXPECT_LE(rows, 1);
        std::vector<double> v(re, re + rows * cols);
        drop_below(ctx, 0, 1);
        return v;
    }
    // Runs scale without arguments. The caller has to drop the results, since they stay on the
    // stack.
    int scale_results(int nargout) {
        return build_scale(ctx, 0, nargout, &subplot, store.data() + 1, capacity_, &length);
    }
};

TEST_F(ScaleCommands, Modes) {
    // A log or dB name sets both columns, not always to the same bits: 'lindb' gives 0x10 and
    // 0x12. A part after the slash decides the second column: 'lindb/linlog' gives 0x10 and 2.
    // Numbers use another encoding, so 0x41 comes out as 0x03, and the second column stays 0
    // unless a second number is given. Mode names are case-sensitive, and a refused call leaves
    // both columns 0.
    const struct {
        const char* call;
        int status;
        uint32_t options, second_y;
    } cases[] = {
        {"scale('loglin')", 0, 0x01, 1},     {"scale('linlog')", 0, 0x02, 2},
        {"scale('loglog')", 0, 0x03, 3},     {"scale('lindb')", 0, 0x10, 0x12},
        {"scale('logdb')", 0, 0x11, 0x13},   {"scale('equal')", 0, 0x40, 0},
        {"scale('pixel')", 0, 0x200, 0},     {"scale('lindb/linlog')", 0, 0x10, 2},
        {"scale(0x41)", 0, 0x03, 0},         {"scale(0x1000)", 0, 0x40, 0},
        {"scale(0x400000)", 0, 0x200, 0},    {"scale(1, 0x80)", 0, 0x01, 0x10},
        {"scale('lindb/equal')", 108, 0, 0}, {"scale('LogLin')", 108, 0, 0},
        {"scale('foo')", 108, 0, 0},         {"scale(1, 2, 3)", 107, 0, 0},
        {"scale([1 2 3])", 107, 0, 0},       {"scale([0 10], 2)", 107, 0, 0},
        {"scale(struct('a', 1))", 46, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Needed for each case, since modes add up on one subplot, as the check after the loop
        // shows.
        fresh_subplot();
        open(400);
        ASSERT_EQ(call(std::string(c.call) + ";"), c.status);
        // No case expects 0xFFFF, so a getter that writes nothing can't pass where 0 is expected.
        uint32_t options = 0xFFFF;
        scale_get_options(&subplot, &options);
        EXPECT_EQ(options, c.options);
        EXPECT_EQ(scale_get_adjustable_options(&subplot), c.second_y);
    }

    // Once set, a later mode keeps the bits 0x13 of the first.
    fresh_subplot();
    ASSERT_EQ(call("scale('logdb'); scale('equal');"), 0);
    uint32_t options = 0;
    scale_get_options(&subplot, &options);
    EXPECT_EQ(options, 0x11u | 0x40u);
}

TEST_F(ScaleCommands, Limits) {
    ASSERT_EQ(call("scale([0 10]);"), 0);
    EXPECT_EQ(subplot.axis_state[kAxisX], kAxisFixed);
    EXPECT_EQ(subplot.minimum[kAxisX], 0);
    EXPECT_EQ(subplot.maximum[kAxisX], 10);
    EXPECT_EQ(subplot.axis_state[kAxisY], kAxisAutomatic);
    EXPECT_EQ(list(), testing::subplot_marker(0));

    // A locked x stays as it was.
    fresh_subplot();
    scale_set_limits(&subplot, 2, 3, 0, 0);
    ASSERT_EQ(subplot.axis_state[kAxisX], kAxisLocked);
    ASSERT_EQ(call("scale([0 10]);"), 0);
    EXPECT_EQ(subplot.minimum[kAxisX], 2);
    EXPECT_EQ(subplot.maximum[kAxisX], 3);

    fresh_subplot();
    ASSERT_EQ(call("scale('lock', [0 10 -1 1]);"), 0);
    EXPECT_EQ(subplot.axis_state[kAxisX], kAxisLocked);
    EXPECT_EQ(subplot.axis_state[kAxisY], kAxisLocked);
    EXPECT_EQ(subplot.minimum[kAxisY], -1);
    EXPECT_EQ(subplot.maximum[kAxisX], 10);
    // A copy of the whole record, so that the byte comparison below also catches a change in a
    // field no check names. Repeating limits that are already locked has to leave the subplot as
    // it is.
    const Subplot locked = subplot;
    ASSERT_EQ(call("scale('lock', [0 10 -1 1]);"), 0);
    EXPECT_EQ(std::memcmp(&locked, &subplot, sizeof subplot), 0);

    // Other limits release the locks and lock the new ones.
    ASSERT_EQ(call("scale('lock', [0 5 -1 1]);"), 0);
    EXPECT_EQ(subplot.maximum[kAxisX], 5);
    EXPECT_EQ(subplot.axis_state[kAxisX], kAxisLocked);

    // Locking needs a scaled subplot: one with data.
    fresh_subplot();
    open(400);
    ASSERT_EQ(call("plot([1 2]); scale('lock');"), 0);
    // The plot has data for x and y only, yet the axes without data are locked as well.
    for (int axis = 0; axis < 4; ++axis)
        EXPECT_EQ(subplot.axis_state[axis], kAxisLocked) << axis;
    fresh_subplot();
    open(400);
    subplot.options_frozen = 1;
    ASSERT_EQ(call("plot([1 2]); scale('lock');"), 0);
    EXPECT_NE(subplot.axis_state[kAxisX], kAxisLocked);

    fresh_subplot();
    ASSERT_EQ(call("scale([0 1 0 1 0 1]);"), 0);
    EXPECT_TRUE(scale_is_3d(&subplot));
    double lim[6];
    scale_get_data_limits(&subplot, &lim[0], &lim[1], &lim[2], &lim[3], &lim[4], &lim[5]);
    EXPECT_EQ(std::vector<double>(lim, lim + 6), (std::vector<double>{0, 1, 0, 1, 0, 1}));
    // The subplot is still 3D here, which changes the outcome: four numbers lock x and y without
    // the word 'lock', whereas in 2D [0 10] made x fixed but not locked. z isn't named and isn't
    // locked.
    ASSERT_EQ(call("scale([0 2 0 3]);"), 0);
    EXPECT_EQ(subplot.axis_state[kAxisX], kAxisLocked);
    EXPECT_EQ(subplot.axis_state[kAxisY], kAxisLocked);
    EXPECT_NE(subplot.axis_state[kAxisZ], kAxisLocked);
    EXPECT_EQ(subplot.maximum[kAxisX], 2);
    EXPECT_EQ(subplot.maximum[kAxisY], 3);
}

TEST_F(ScaleCommands, Results) {
    ASSERT_EQ(call("scale([0 10]);"), 0);
    ASSERT_EQ(scale_results(1), 0);
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // The expected numbers come from the visible range and not from the limits 0 and 10, because
    // the visible range is what scale returns in 2D.
    scale_visible_x_range(&subplot, &x0, &x1);
    EXPECT_EQ(pop_row(), (std::vector<double>{x0, x1}));

    ASSERT_EQ(call("scale([0 10 -2 2]);"), 0);
    ASSERT_EQ(scale_results(-1), 0);  // a statement gives the limits as its value
    scale_visible_x_range(&subplot, &x0, &x1);
    scale_visible_y_range(&subplot, &y0, &y1);
    EXPECT_EQ(pop_row(), (std::vector<double>{x0, x1, y0, y1}));
    const int before = values();
    ASSERT_EQ(scale_results(0), 0);
    EXPECT_EQ(values(), before);

    ASSERT_EQ(call("scale([0 1 0 2 0 3]);"), 0);
    ASSERT_EQ(scale_results(1), 0);
    EXPECT_EQ(pop_row(), (std::vector<double>{0, 1, 0, 2, 0, 3}));

    const struct {
        uint32_t options;
        const char* mode;
    } modes[] = {
        {kScaleXLog | kScaleYDb, "logdb"}, {kScaleXDb | kScaleYLog, "dblog"}, {0, "linlin"}};
    for (const auto& m : modes) {
        fresh_subplot();
        scale_set_options(&subplot, m.options, ~0u);
        // With two results the mode lies at depth 1, under the second result, so both are dropped
        // before the next mode.
        ASSERT_EQ(scale_results(2), 0);
        char text[16] = {};
        ASSERT_EQ(get_string_into(ctx, 1, text, sizeof text, nullptr), 0);
        EXPECT_STREQ(text, m.mode);
        drop_below(ctx, 0, 2);
    }

    // Arguments and a result exclude each other: scale either sets or reports.
    EXPECT_EQ(call("L = scale('loglin');"), err::tooManyArgin);
}

TEST_F(ScaleCommands, SecondYAxis) {
    ASSERT_EQ(call("altscale(true); plot(1:3, [10 20 30]);"), 0);
    // elements() starts behind the subplot marker. The first number is the code 64 of the altscale
    // element and the fifth its flag, 1 for true and 0 for false.
    const std::vector<double> e = elements();
    ASSERT_GE(e.size(), 5u);
    EXPECT_EQ(std::vector<double>(e.begin(), e.begin() + 5),
              (std::vector<double>{64, -1, -1, 1, 1}));
    EXPECT_EQ(subplot.plot_on_second_y, 1);
    EXPECT_EQ(subplot.has_second_y, 1);
    EXPECT_EQ(subplot.minimum[kAxisY2], 10);
    EXPECT_EQ(subplot.maximum[kAxisY2], 30);
    EXPECT_EQ(subplot.axis_state[kAxisY], kAxisAutomatic);
    EXPECT_GT(subplot.minimum[kAxisY], subplot.maximum[kAxisY]);  // still empty

    open(400);
    ASSERT_EQ(call("altscale(false);"), 0);
    EXPECT_EQ(elements(), (std::vector<double>{64, -1, -1, 1, 0}));
    EXPECT_EQ(subplot.plot_on_second_y, 0);
    EXPECT_EQ(subplot.has_second_y, 1);

    open(400);
    EXPECT_EQ(call("altscale('x');"), err::wrongType46);
    EXPECT_EQ(length, 0);
    open(9);  // the marker and the element need 10 doubles
    // Marker and element take 5 doubles each, so 9 would hold the marker alone; the failed call
    // leaves neither in the list.
    EXPECT_EQ(call("altscale(true);"), 10001);
    EXPECT_EQ(length, 0);
}

TEST_F(ScaleCommands, AspectAndFactors) {
    scale_init_3d(&subplot);
    scale_set_3d(&subplot, true);
    scale_set_limits_xyz(&subplot, 0, 1, 0, 1, 0, 1);
    ASSERT_EQ(call("daspect([1 2 3]); a = daspect;"), 0);
    EXPECT_EQ(variable("a"), "[1 2 3]");
    ASSERT_EQ(call("daspect([]); a = daspect;"), 0);
    EXPECT_EQ(variable("a"), "[1 1 1]");
    // Two factors are enough: the missing z becomes 1, and reading back gives three. daspect
    // refuses two numbers.
    ASSERT_EQ(call("scalefactor([2 3]); f = scalefactor; s = size(f);"), 0);
    EXPECT_EQ(variable("f"), "[2 3 1]");
    EXPECT_EQ(variable("s"), "[1 3]");
    EXPECT_EQ(call("daspect([1 2]);"), err::badSize);
    EXPECT_EQ(call("daspect('a');"), err::wrongType46);

    const struct {
        const char* call;
        int status;
        double x, y, z;
    } cases[] = {
        {"scalefactor(2);", 0, 2, 2, 2},
        {"scalefactor([2 3]);", 0, 2, 3, 1},
        {"scalefactor([2 3 4]);", 0, 2, 3, 4},
        {"scalefactor([1 2 3 4]);", err::badSize, 1, 1, 1},
        {"scalefactor([]);", err::badSize, 1, 1, 1},
        {"scalefactor('a');", err::wrongType46, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Reset to the values the refused cases expect, so a call that failed after storing
        // something would show.
        scale_set_factors(&subplot, 1, 1, 1);
        EXPECT_EQ(call(c.call), c.status);
        double f[3];
        scale_get_factors(&subplot, &f[0], &f[1], &f[2]);
        EXPECT_EQ(std::vector<double>(f, f + 3), (std::vector<double>{c.x, c.y, c.z}));
    }
}

TEST_F(ScaleCommands, PlotOptions) {
    // mask holds the bits an option owns and expected their value after the call. The grid is one
    // choice of three within 0x7000: 0x1000 for none, 0x2000 for normal, 0x4000 for full. The
    // legend corner is a two-bit number within 0xC0000, where 'trlegend' is 0.
    const struct {
        const char* text;
        uint32_t mask, expected;
    } cases[] = {
        {"frame", 0x8000, 0x8000},
        {"noframe", 0x8000, 0},
        {"label", 0x10000, 0x10000},
        {"nolabel", 0x10000, 0},
        {"legend", 0x20000, 0x20000},
        {"nolegend", 0x20000, 0},
        {"xgrid", 0x4, 0x4},
        {"noxgrid", 0x4, 0},
        {"ygrid", 0x40, 0x40},
        {"noygrid", 0x40, 0},
        {"xygrid", 0x44, 0x44},
        {"noxygrid", 0x44, 0},
        {"grid", 0x7000, 0x2000},
        {"nogrid", 0x7000, 0x1000},
        {"fullgrid", 0x7000, 0x4000},
        {"trlegend", 0xC0000, 0},
        {"tllegend", 0xC0000, 0x40000},
        {"brlegend", 0xC0000, 0x80000},
        {"bllegend", 0xC0000, 0xC0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fresh_subplot();
        // Starts with each owned bit wrong, so the call has to both set and clear. For 'grid' the
        // field starts as ~0x2000 & 0x7000 = 0x5000 and must end as 0x2000.
        subplot.plot_options = (subplot.plot_options & ~c.mask) | (~c.expected & c.mask);
        ASSERT_EQ(call(std::string("plotoption('") + c.text + "');"), 0);
        EXPECT_EQ(subplot.plot_options & c.mask, c.expected);
        // Just the three options of the 0x7000 field mark the grid level as set; 'xgrid' and its
        // kin don't.
        EXPECT_EQ(subplot.grid_level_set, c.mask == 0x7000 ? 1 : 0);
    }

    for (const char* text : {"fill3d", "nofill3d"}) {
        const bool on = text[0] == 'f';
        subplot.camera_flags = on ? 0 : kCameraFit;
        ASSERT_EQ(call(std::string("plotoption('") + text + "');"), 0);
        EXPECT_EQ(subplot.camera_flags, on ? kCameraFit : 0u) << text;
    }

    // The prefix 'no' doesn't work with every option: 'nofullgrid' and 'nobllegend' are unknown,
    // though 'fullgrid' and 'bllegend' exist.
    for (const char* text : {"nofullgrid", "nobllegend", "xxlegend", "no", "foo"}) {
        fresh_subplot();
        const Subplot before = subplot;
        EXPECT_EQ(call(std::string("plotoption('") + text + "');"), err::unknownOpt) << text;
        EXPECT_EQ(std::memcmp(&before, &subplot, sizeof subplot), 0) << text;
    }

    // With the options locked nothing changes, and the call succeeds.
    fresh_subplot();
    subplot.options_frozen = 1;
    const Subplot frozen = subplot;
    // Even 'foo' succeeds, so with frozen options an unknown name isn't reported.
    for (const char* text : {"noframe", "grid", "foo"}) {
        EXPECT_EQ(call(std::string("plotoption('") + text + "');"), 0) << text;
        EXPECT_EQ(std::memcmp(&frozen, &subplot, sizeof subplot), 0) << text;
    }
    // The subplot is still frozen here, yet a number is refused: the argument's type counts even
    // then.
    EXPECT_EQ(call("plotoption(1);"), err::wrongType46);
}

// Margins take room from the frame; the option applies the frame again.
TEST_F(ScaleCommands, MarginOption) {
    scale_set_char_cell(&subplot, 10, 12);
    scale_set_margins(&subplot, 5, 0.5, 1.5, 1.5);
    scale_set_frame(&subplot, 0, 500, 0, 400);
    ASSERT_NE(subplot.plot_options & kPlotMargin, 0u);
    double inner[4];
    ASSERT_EQ(call("plotoption('nomargin');"), 0);
    EXPECT_EQ(subplot.plot_options & kPlotMargin, 0u);
    scale_get_inner_frame(&subplot, &inner[0], &inner[1], &inner[2], &inner[3]);
    EXPECT_EQ(std::vector<double>(inner, inner + 4), (std::vector<double>{0, 500, 0, 400}));
    ASSERT_EQ(call("plotoption('margin');"), 0);
    EXPECT_NE(subplot.plot_options & kPlotMargin, 0u);
    scale_get_inner_frame(&subplot, &inner[0], &inner[1], &inner[2], &inner[3]);
    // Margins count character cells of 10 by 12. Left is 5 x 10 = 50 and right 500 - 0.5 x 10 =
    // 495; 1.5 x 12 = 18 at each vertical end gives 18 and 400 - 18 = 382.
    EXPECT_EQ(std::vector<double>(inner, inner + 4), (std::vector<double>{50, 495, 18, 382}));
}

}  // namespace
}  // namespace mervato
