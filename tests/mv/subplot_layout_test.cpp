// Subplot layout: grid frames, grid changes, free layout with its springs under resize and a
// reference size, the bounding box and the plot state kept in the history.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "mv/mv.h"
#include "support/application_fixture.h"
#include "mv/mv_errors.h"

namespace mervato {
namespace {

using Frame = std::array<double, 4>;  // left, right, top, bottom

// The two figures give the tests a real figure record to assign, and the resize handler copies
// `_width` into `w`, so a value in `w` is proof that the handler ran.
constexpr const char* kApplication =
    "variables w\nresize (w) = deal(_width)\n"
    "figure \"A\"\ndraw testdot(1, 1)\nfigure \"B\"\ndraw testdot(2, 2)\n";

// Compiles the application in the constructor but does not initialise it; tests that need handlers
// or stored plot state call init() themselves. The helpers write layout fields of the instance
// directly, so a test can start from any layout, and value() reads back what was written to the
// history.
class Layout : public testing::ApplicationTest {
protected:
    Layout() {
        // records() answers word indices into all record words. Subtracting the file header turns
        // them into offsets from that header, the form in which figure_record keeps a figure.
        compile(kApplication);
        a = records(kRecordFigure)[0] - outcome.header;
        b = records(kRecordFigure)[1] - outcome.header;
    }
    // A failing ASSERT leaves only this helper, not the calling test, which then runs on with an
    // uninitialised instance.
    void init() { ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0); }
    int32_t id() const { return outcome.instance; }
    Subplot& subplot(int32_t k) { return instance()->subplots[k]; }
    Frame frame(int32_t k) {
        Frame f{};
        scale_get_frame(&subplot(k), &f[0], &f[1], &f[2], &f[3]);
        return f;
    }
    // Only writes the rectangle. Subplot frames stay as they were until a layout or resize call
    // recomputes them, so set the view before calling grid().
    void set_view(const Frame& v) {
        for (int i = 0; i < 4; ++i) instance()->view_rect[i] = v[i];
    }
    // Sets the fields and lays out at once, without instance_set_subplot_grid: no cap applies and
    // the figures of the cells are not rearranged.
    void grid(int32_t rows, int32_t columns) {
        instance()->rows = rows;
        instance()->columns = columns;
        instance()->free_layout = 0;
        instance_layout_subplots(instance());
    }
    // One subplot in free layout at the frame, with the springs.
    void free_subplot(const Frame& f, const std::array<double, 6>& springs) {
        // Free layout counts its subplots as rows of a single column, so one subplot is 1 by 1.
        instance()->rows = 1;
        instance()->columns = 1;
        instance()->free_layout = 1;
        scale_set_frame(&subplot(0), f[0], f[1], f[2], f[3]);
        // Three springs for x come first, then three for y: near margin, size, far margin. A
        // spring of 1 keeps its length on resize, a lower one lets it change.
        for (int i = 0; i < 6; ++i) instance()->springs[0][i] = springs[i];
    }
    // The real matrix of a history variable at the current level, row by row; rows in *rows.
    std::vector<double> value(StandardVariableId var, int32_t* rows = nullptr) {
        int32_t length = 0;
        void* data = nullptr;
        // A failed lookup and an empty value both answer an empty vector and leave *rows alone, so
        // a test can check with empty() that nothing was stored.
        if (history_get_value(history(), id(), 0, static_cast<int32_t>(var), &length, &data) != 0 ||
            length == 0) {
            return {};
        }
        EngineContext* lang = host.lang();
        EXPECT_EQ(push_packed(lang, data), 0);
        int32_t r = 0, c = 0;
        double *re = nullptr, *im = nullptr;
        EXPECT_EQ(get_matrix(lang, 0, &r, &c, &re, &im), 0);
        // The numbers are copied while the value is still on the stack; drop_below then removes
        // it.
        std::vector<double> out(re, re + static_cast<size_t>(r) * c);
        drop_below(lang, 0, 1);
        if (rows != nullptr) *rows = r;
        return out;
    }

    int32_t a = 0;
    int32_t b = 0;
};

TEST_F(Layout, GridCellsFillTheView) {
    struct Case {
        Frame view;
        int32_t rows, columns, k;
        Frame frame;
    };
    // Cells count row by row. In a 2 by 3 grid, k = 4 is row 1, column 1; with cells 600 / 3 = 200
    // wide and 400 / 2 = 200 high, it spans 200 to 400 both ways.
    const Case cases[] = {
        {{0, 600, 0, 400}, 2, 3, 4, {200, 400, 200, 400}},
        {{0, 600, 0, 400}, 2, 3, 0, {0, 200, 0, 200}},
        // Row 0 lies at the y0 edge when y0 is the larger.
        {{0, 100, 400, 0}, 2, 1, 0, {0, 100, 400, 200}},
        {{0, 100, 400, 0}, 2, 1, 1, {0, 100, 200, 0}},
    };
    for (const Case& c : cases) {
        set_view(c.view);
        grid(c.rows, c.columns);
        EXPECT_EQ(frame(c.k), c.frame) << c.rows << "x" << c.columns << " k " << c.k;
    }
}

TEST_F(Layout, GridRequestsAreCappedAtTwentyFiveSubplots) {
    struct Case {
        int32_t rows, columns, got_rows, got_columns;
    };
    // 6 by 5 would be 30 subplots, so the rows drop to 25 / 5 = 5. 6 by 6 becomes 5 by 5, not 4 by
    // 6, and 1 by 30 keeps its row and loses five columns.
    const Case cases[] = {{6, 5, 5, 5}, {6, 6, 5, 5}, {1, 30, 1, 25}, {3, 4, 3, 4}};
    for (const Case& c : cases) {
        instance_set_subplot_grid(ctx(), id(), c.rows, c.columns);
        int32_t rows = -1, columns = -1;
        instance_subplot_grid(ctx(), id(), &rows, &columns);
        EXPECT_EQ(rows, c.got_rows) << c.rows << "x" << c.columns;
        EXPECT_EQ(columns, c.got_columns) << c.rows << "x" << c.columns;
    }
    int32_t rows = -1;
    instance_subplot_grid(ctx(), 99, &rows, nullptr);
    EXPECT_EQ(rows, -1);  // no instance: untouched
}

TEST_F(Layout, GridChangesKeepTheSubplotsOfTheirCells) {
    // Figures 1 to 4 stand for A, B / C, D.
    auto two_by_two = [&] {
        grid(2, 2);
        for (int32_t k = 0; k < 4; ++k) subplot(k).figure_record = k + 1;
    };
    auto shown = [&] {
        std::vector<int32_t> out;
        for (int32_t k = 0; k < instance()->rows * instance()->columns; ++k) {
            out.push_back(subplot(k).figure_record);
        }
        return out;
    };
    struct Case {
        int32_t rows, columns;
        uint32_t selection;
        std::vector<int32_t> shown;
    };
    // Without a selection a figure keeps its row and column, not its index: with 2 by 3, C moves
    // from index 2 to 3 and the new third column gets -3. When the grid shrinks, selected subplots
    // fill it in order: 0b1010 has bits 1 and 3, so B and D remain. With 3 by 1, column 0 keeps A
    // and C, and B and D are dropped.
    const Case cases[] = {
        {2, 3, 0, {1, 2, -3, 3, 4, -3}},
        {2, 3, 0b1010, {1, 2, -3, 3, 4, -3}},  // a growing grid ignores the selection
        {1, 2, 0b1010, {2, 4}},
        {1, 2, 0, {1, 2}},
        {3, 1, 0, {1, 3, -3}},
    };
    for (const Case& c : cases) {
        two_by_two();
        instance()->selection_mask = c.selection;
        // Starts at a nonzero value so that the reset to 0 below can be seen.
        ctx()->command_line_subplot = 3;
        instance_set_subplot_grid(ctx(), id(), c.rows, c.columns);
        EXPECT_EQ(shown(), c.shown) << c.rows << "x" << c.columns << " sel " << c.selection;
        EXPECT_EQ(instance()->selection_mask, 0u);
        EXPECT_EQ(ctx()->command_line_subplot, 0);
        // Cells past the new grid must hold no leftover figure or handler, or a later, larger grid
        // could bring them back.
        for (int32_t k = c.rows * c.columns; k < kInstanceSubplots; ++k) {
            EXPECT_EQ(subplot(k).figure_record, kEmptyFigure) << k;
            for (int32_t h : subplot(k).handler_records) EXPECT_EQ(h, -2) << k;
        }
    }
    // The same grid again changes nothing: a locked axis stays locked.
    two_by_two();
    subplot(0).axis_state[kAxisX] = kAxisLocked;
    // A second probe next to the locked axis: a real grid change clears the selection, as the loop
    // above checks, so a surviving bit shows that the call did nothing.
    instance()->selection_mask = 1;
    instance_set_subplot_grid(ctx(), id(), 2, 2);
    EXPECT_EQ(subplot(0).axis_state[kAxisX], kAxisLocked);
    EXPECT_EQ(instance()->selection_mask, 1u);
}

TEST_F(Layout, FreeLayoutKeepsTheFramesAndSetsTheSprings) {
    init();
    // The second pass starts from the free layout that the first one left; the grid call must
    // bring it back to 2 by 2 before the frames are recorded.
    for (const bool fixed : {true, false}) {
        set_view({0, 600, 0, 400});
        instance_set_subplot_grid(ctx(), id(), 2, 2);
        std::vector<Frame> before;
        for (int32_t k = 0; k < 4; ++k) before.push_back(frame(k));
        instance_free_layout(ctx(), id(), fixed);
        EXPECT_EQ(instance()->rows, 4);
        EXPECT_EQ(instance()->columns, 1);
        EXPECT_EQ(instance()->free_layout, 1);
        EXPECT_EQ(history_level_reason(history(), id()), UndoReason::layout);
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(frame(k), before[k]) << k;
            const std::vector<double> springs(instance()->springs[k], instance()->springs[k] + 6);
            const std::vector<double> expected =
                fixed ? std::vector<double>{1, 1, 0, 1, 1, 0} : std::vector<double>(6, 0.5);
            EXPECT_EQ(springs, expected);
        }
        const std::vector<double> pl = value(StandardVariableId::pl);
        // Two numbers for rows and columns, then ten for each subplot in free layout: 2 + 4 * 10 =
        // 42. The last four of the ten are the frame, so the end of the row is the frame of
        // subplot 3.
        ASSERT_EQ(pl.size(), 42u);
        EXPECT_EQ(std::vector<double>(pl.end() - 4, pl.end()),
                  std::vector<double>(before[3].begin(), before[3].end()));
        // Both start at the opposite of the expected answer, so an output that is never written
        // fails the test.
        bool is_fixed = !fixed, proportional = fixed;
        EXPECT_TRUE(instance_layout_state(ctx(), id(), &is_fixed, &proportional));
        EXPECT_EQ(is_fixed, fixed);
        EXPECT_EQ(proportional, !fixed);
    }
}

TEST_F(Layout, LayoutStateComparesTheSprings) {
    struct Case {
        std::array<double, 6> springs;
        bool fixed, proportional;
    };
    const Case cases[] = {
        {{1, 1, 0.3, 1, 1, 0.7}, true, false},  // the far margins do not decide
        {{0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, false, true},
        {{0.5, 1, 0.5, 1, 0.5, 1}, false, false},
    };
    for (const Case& c : cases) {
        free_subplot({0, 10, 0, 10}, c.springs);
        bool fixed = false, proportional = false;
        EXPECT_TRUE(instance_layout_state(ctx(), id(), &fixed, &proportional));
        EXPECT_EQ(fixed, c.fixed) << c.springs[2];
        EXPECT_EQ(proportional, c.proportional) << c.springs[0];
    }
    grid(1, 1);
    // Both start true: in a grid layout the call must clear them as well as answer false.
    bool fixed = true, proportional = true;
    EXPECT_FALSE(instance_layout_state(ctx(), id(), &fixed, &proportional));
    EXPECT_FALSE(fixed);
    EXPECT_FALSE(proportional);
    EXPECT_FALSE(instance_layout_state(ctx(), 99, nullptr, nullptr));
}

TEST_F(Layout, ResizeMovesFreeSubplotsBySprings) {
    struct Case {
        Frame from;
        std::array<double, 3> x;
        double left, right;
    };
    // The numbers fit a change shared by weights of length * (1 - spring). In the first case the
    // lengths 100, 200, 100 weigh 50, 100, 50, so the extra 400 splits into 100, 200, 100 and the
    // subplot spans 200 to 600. With springs 1, 1, 0 the right margin takes it all; with 0, 1, 1
    // the left margin does, giving 500 to 700.
    const Case cases[] = {
        {{100, 300, 0, 10}, {0.5, 0.5, 0.5}, 200, 600},
        {{100, 300, 0, 10}, {1, 1, 0}, 100, 300},
        {{100, 300, 0, 10}, {0, 1, 1}, 500, 700},
        // All three weights 0: the subplot keeps its size, the margins share the change.
        {{0, 400, 0, 10}, {0.5, 1, 0.5}, 200, 600},
    };
    for (const Case& c : cases) {
        set_view({0, 400, 0, 10});
        free_subplot(c.from, {c.x[0], c.x[1], c.x[2], 1, 1, 0});
        mv_resize(host.holder(), id(), 0, 800, 0, 10);
        EXPECT_EQ(frame(0), (Frame{c.left, c.right, 0, 10})) << c.x[0] << " " << c.x[1];
        EXPECT_EQ(instance()->view_rect[1], 800);
    }
    // A device whose y grows upward measures from the bottom edge: springs (1, 1, 0) keep the
    // subplot 100 below the top edge.
    GraphicsDriver driver{};
    driver.y_up = 1;
    mv_set_graphics_driver(ctx(), &driver);
    // The top edge is at 400 and the subplot's top at 300, a margin of 100 with a size of 200.
    // After the resize that gives 800 - 100 = 700 and 700 - 200 = 500, and the bottom margin grows
    // from 100 to 500.
    set_view({0, 10, 400, 0});
    free_subplot({0, 10, 300, 100}, {1, 1, 0, 1, 1, 0});
    mv_resize(host.holder(), id(), 0, 10, 800, 0);
    EXPECT_EQ(frame(0), (Frame{0, 10, 700, 500}));
    // The driver is a local variable, while the host lives on until the fixture is destroyed, so
    // it is taken out before it goes out of scope.
    mv_set_graphics_driver(ctx(), nullptr);
}

TEST_F(Layout, ResizeHandlersRunOnceInitialised) {
    // Before initialisation a resize still updates the view and the frames, but the handler does
    // not run and `w` stays without a value.
    mv_resize(host.holder(), id(), 0, 320, 0, 240);
    EXPECT_FALSE(has("w"));
    EXPECT_EQ(frame(0), (Frame{0, 320, 0, 240}));  // the grid follows the view
    init();
    mv_resize(host.holder(), id(), 0, 640, 0, 480);
    EXPECT_EQ(get("w"), 640);
}

TEST_F(Layout, ReferenceSizeAdaptsFreePositions) {
    double width = 0, height = 0;
    // Without a reference size the call answers false but still writes 1 to both outputs.
    EXPECT_FALSE(instance_get_reference_size(ctx(), id(), &width, &height));
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
    struct Case {
        double reference;
        Frame frame;
    };
    // Positions scale by view over reference: 800 / 400 = 2 takes 100 and 300 to 200 and 600,
    // while a reference equal to the view leaves them as they are.
    const Case cases[] = {{400, {200, 600, 200, 600}}, {800, {100, 300, 100, 300}}};
    for (const Case& c : cases) {
        set_view({0, 800, 0, 800});
        // Sets the frame anew for each case, since adapting to the reference size overwrites it.
        free_subplot({100, 300, 100, 300}, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
        instance_set_reference_size(ctx(), id(), c.reference, c.reference);
        EXPECT_EQ(frame(0), c.frame) << c.reference;
        EXPECT_TRUE(instance_get_reference_size(ctx(), id(), &width, &height));
        EXPECT_EQ(width, c.reference);
        EXPECT_EQ(height, c.reference);
    }
}

TEST_F(Layout, BoundsKeepTheOrientationOfTheFirstFrame) {
    struct Case {
        Frame first, second, bounds;
    };
    // The box runs from the smallest left, 100, to the largest right, 500. In y the first frame
    // decides the direction: 50 above 150 gives 20 to 150, and 150 above 50 gives 150 to 20.
    const Case cases[] = {
        {{100, 300, 50, 150}, {250, 500, 20, 100}, {100, 500, 20, 150}},
        {{100, 300, 150, 50}, {250, 500, 100, 20}, {100, 500, 150, 20}},
    };
    for (const Case& c : cases) {
        instance()->rows = 2;
        instance()->columns = 1;
        instance()->free_layout = 1;
        scale_set_frame(&subplot(0), c.first[0], c.first[1], c.first[2], c.first[3]);
        scale_set_frame(&subplot(1), c.second[0], c.second[1], c.second[2], c.second[3]);
        Frame box{};
        instance_free_layout_bounds(ctx(), id(), &box[0], &box[1], &box[2], &box[3]);
        EXPECT_EQ(box, c.bounds);
    }
}

TEST_F(Layout, MarginsAndStaleFramesReachEverySubplot) {
    set_view({0, 600, 0, 400});
    grid(1, 2);
    instance_set_all_margins(ctx(), id(), 1, 2, 3, 4);
    instance_invalidate_frames(ctx(), id());
    // Goes through the whole array, not just the two subplots of the grid, so hidden ones must be
    // reached too.
    for (const Subplot& s : instance()->subplots) {
        EXPECT_EQ(std::vector<double>(s.margin, s.margin + 4), (std::vector<double>{1, 2, 3, 4}));
        EXPECT_FALSE(scale_frame_valid(&s));
    }
}

TEST_F(Layout, PlotStateFollowsEveryRedraw) {
    init();
    set_view({0, 600, 0, 400});
    instance_set_subplot_grid(ctx(), id(), 1, 2);
    ASSERT_EQ(subplot_assign_figure(ctx(), id(), 0, 0, a, true), 0);
    ASSERT_EQ(subplot_assign_figure(ctx(), id(), 0, 1, a, true), 0);
    // Bit 1 selects subplot 1, the same one that gets the logarithmic x axis below, so only its
    // flags differ from those of subplot 0.
    instance()->selection_mask = 2;
    scale_set_mode(&subplot(1), kScaleXLog, kScaleXLog);
    // Scaled subplots, as rendering leaves them: their frames count as shown.
    subplot(0).scaled = subplot(1).scaled = 1;
    ASSERT_EQ(mv_redraw(host.holder(), id()), 0);
    const double fa = a;
    // Rows and columns, then six numbers for each subplot: figure, flags and four zeros here.
    // Subplot 1 adds 0x20000 for the selection and 0x1 for the logarithmic x axis to 0x40000,
    // which makes 0x60001.
    EXPECT_EQ(value(StandardVariableId::pl),
              (std::vector<double>{1, 2, fa, 0x40000, 0, 0, 0, 0, fa, 0x60001, 0, 0, 0, 0}));

    // The host's grid command is undone as one layout step.
    EXPECT_EQ(mv_set_subplot_grid(host.holder(), id(), 2, 2), 0);
    EXPECT_EQ(history_level_reason(history(), id()), UndoReason::layout);
    EXPECT_EQ(value(StandardVariableId::pl).size(), 2u + 4 * 6);
    EXPECT_EQ(mv_undo(host.holder(), id()), kStatusRepaint);
    EXPECT_EQ(instance()->rows, 1);
    EXPECT_EQ(instance()->columns, 2);
    EXPECT_EQ(subplot(0).figure_record, a);
    EXPECT_EQ(subplot(1).figure_record, a);
    // The selection and the logarithmic axis come back with the grid, as pl holds both in the
    // flags of subplot 1.
    EXPECT_EQ(instance()->selection_mask, 2u);
    EXPECT_EQ(subplot(1).scale_options & kScaleXLog, kScaleXLog);
}

TEST_F(Layout, PropertyFlagsSurviveARoundTrip) {
    init();
    struct Case {
        uint32_t flags, stored;
    };
    const Case cases[] = {
        {0, 0},
        {0x1 + 0x1000 + 0x400000, 0x1 + 0x1000 + 0x400000},
        {0x40 + 0x80, 0x40},  // y logarithmic wins over y in dB
        {0x80, 0x80},
        {0x20 + 0x2000 + 0x8000 + 0x40000, 0x20 + 0x2000 + 0x8000 + 0x40000},
        {0x20000, 0x20000},
        // The fine grid wins over the grid.
        {0x4000 + 0x2000 + 0x800 + 0x10000 + 0x80000 + 0x100000 + 0x200000,
         0x4000 + 0x800 + 0x10000 + 0x80000 + 0x100000 + 0x200000},
    };
    for (const Case& c : cases) {
        double* re = nullptr;
        ASSERT_EQ(push_matrix(host.lang(), 1, 8, &re, nullptr), 0);
        // One row, one column, then the six numbers of subplot 0, so the flags are at index 3,
        // where they are read back below.
        const double row[8] = {1, 1, static_cast<double>(a), static_cast<double>(c.flags), 0, 0,
                               0, 0};
        std::copy(row, row + 8, re);
        ASSERT_EQ(store_handler_output(ctx(), id(), 0, static_cast<int32_t>(StandardVariableId::pl),
                                       0),
                  0);
        drop_below(host.lang(), 0, 1);
        // The flags go from the stored value into the instance and are then written out again, so
        // a flag lost in either direction shows up in pl[3].
        instance_restore_plot_state(ctx(), id());
        subplot(0).scaled = 1;  // a shown frame
        instance_store_plot_state(ctx(), id());
        const std::vector<double> pl = value(StandardVariableId::pl);
        ASSERT_EQ(pl.size(), 8u);
        EXPECT_EQ(pl[3], c.stored) << std::hex << c.flags;
    }
}

TEST_F(Layout, PlotStateOfFreeLayoutAndCameras) {
    init();
    set_view({0, 600, 0, 400});
    instance_set_subplot_grid(ctx(), id(), 1, 3);
    instance_free_layout(ctx(), id(), false);
    std::vector<double> pl = value(StandardVariableId::pl);
    ASSERT_EQ(pl.size(), 32u);
    for (int32_t k = 0; k < 3; ++k) {
        const Frame f = frame(k);
        // Skips the two leading numbers, k blocks of ten and the six that a grid layout has too;
        // the four left in the block are the frame.
        EXPECT_EQ(std::vector<double>(pl.begin() + 2 + 10 * k + 6, pl.begin() + 2 + 10 * (k + 1)),
                  std::vector<double>(f.begin(), f.end()))
            << k;
    }
    int32_t rows = -1;
    // With no subplot in 3D there is no camera value at all, not a matrix of zeros.
    EXPECT_TRUE(value(StandardVariableId::camera_3d, &rows).empty());
    scale_set_3d(&subplot(2), true);
    instance_store_plot_state(ctx(), id());
    // One row for the one 3D subplot; its first number equals the index of that subplot, 2.
    EXPECT_EQ(value(StandardVariableId::camera_3d, &rows),
              (std::vector<double>{2, 15, 1, 1, -3, -2, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(rows, 1);
}

TEST_F(Layout, PlotStateIsWrittenOnlyWhenItChanges) {
    init();
    set_view({0, 600, 0, 400});
    instance_set_subplot_grid(ctx(), id(), 1, 1);
    subplot(0).scaled = 1;
    const auto pl = static_cast<int32_t>(StandardVariableId::pl);
    // Answers the address of the stored value. Comparing addresses tells a value left alone from
    // one written again with equal numbers, which comparing contents could not.
    const auto where = [&] {
        int32_t length = 0;
        void* data = nullptr;
        EXPECT_EQ(history_get_value(history(), id(), 0, pl, &length, &data), 0);
        return data;
    };
    instance_store_plot_state(ctx(), id());
    const std::vector<double> stored = value(StandardVariableId::pl);
    ASSERT_EQ(stored.size(), 8u);
    void* first = where();
    instance_store_plot_state(ctx(), id());
    EXPECT_EQ(where(), first);  // unchanged: left alone
    instance()->selection_mask = 1;
    instance_store_plot_state(ctx(), id());
    EXPECT_NE(where(), first);
    EXPECT_EQ(value(StandardVariableId::pl)[3], stored[3] + 0x20000);  // the selected flag

    // The same numbers in another shape are a different value: stored again as one row.
    instance()->selection_mask = 0;
    double* re = nullptr;
    // An 8 by 1 column reads back through value() as the same eight numbers, so only the row count
    // tells the two shapes apart. The ASSERT on rows makes sure that the column is in place before
    // the plot state is stored again.
    ASSERT_EQ(push_matrix(host.lang(), 8, 1, &re, nullptr), 0);
    std::copy(stored.begin(), stored.end(), re);
    ASSERT_EQ(store_handler_output(ctx(), id(), 0, pl, 0), 0);
    drop_below(host.lang(), 0, 1);
    int32_t rows = 0;
    ASSERT_EQ(value(StandardVariableId::pl, &rows), stored);
    ASSERT_EQ(rows, 8);
    instance_store_plot_state(ctx(), id());
    EXPECT_EQ(value(StandardVariableId::pl, &rows), stored);
    EXPECT_EQ(rows, 1);
}

}  // namespace
}  // namespace mervato
