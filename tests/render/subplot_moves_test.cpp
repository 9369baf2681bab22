// Subplot selection, grid moves and free-layout moves and resizes in select mode, through the
// mouse entry points, with and without the driver's selection frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/lists.h"
#include "engine/value_stack.h"
#include "render/interaction_dispatch.h"
#include "render/support/view_fixture.h"

namespace mervato {
namespace {

using namespace testing;

// Four figures: A, B and D plot curves over different ranges, C a 3-D curve.
constexpr const char* kApplication =
    "variables a\ninit (a) = deal(0)\n"
    "figure \"A\"\ndraw drawA()\n"
    "figure \"B\"\ndraw drawB()\n"
    "figure \"C\"\ndraw drawC()\n"
    "figure \"D\"\ndraw drawD()\n"
    "functions {@\n"
    "function drawA()\n  plot([0 10], [0 10]);\n"
    "function drawB()\n  plot([0 20], [0 5]);\n"
    "function drawC()\n  plot3([0 1 1], [0 0 1], [0 1 1]);\n"
    "function drawD()\n  plot([0 40], [-1 1]);\n"
    "@}\n";

// Keeps the figure offsets read when the application was opened, so arrangement() can name the
// figure in each cell. The helpers that push engine values work on one shared stack, so each value
// taken from it or stored must be dropped again.
class SubplotMoves : public ViewFixture {
protected:
    // A 2 x 2 grid showing A, B, C, D; select mode.
    void open_grid() {
        open(kApplication, 2, 2, {0, 1, 2, 3});
        set_interaction_mode(host.holder(), kModeSelect);
        // Made relative to the header so that they compare equal to a subplot's figure_record.
        // Their order gives the letters: index 0 is A, index 3 is D.
        figures_ = records(kRecordFigure);
        for (int32_t& f : figures_) f -= outcome.header;
    }
    // The letter of the figure each cell shows.
    std::string arrangement() {
        std::string out;
        for (int32_t k = 0; k < instance()->rows * instance()->columns; ++k) {
            // Stays '?' when the cell's record matches none of the figures, so a wrong record
            // shows up in the compared string.
            char letter = '?';
            for (size_t f = 0; f < figures_.size(); ++f) {
                if (subplot(k).figure_record == figures_[f]) letter = static_cast<char>('A' + f);
            }
            out += letter;
        }
        return out;
    }
    // Centre of a cell's outer rectangle.
    double cx(int32_t k) { return (subplot(k).outer[0] + subplot(k).outer[1]) / 2; }
    double cy(int32_t k) { return (subplot(k).outer[2] + subplot(k).outer[3]) / 2; }
    // Counts the undo steps available by walking back to the oldest level, then steps forward
    // equally often so that the caller's current level is restored.
    int32_t levels() {
        int32_t n = 0;
        while (history_can_step_back(history(), id())) {
            history_step_back(history(), id());
            ++n;
        }
        for (int32_t i = 0; i < n; ++i) history_step_forward(history(), id());
        return n;
    }
    // Stores a real matrix (row-major numbers) as the variable at the current level.
    void store_matrix(StandardVariableId variable, int32_t rows, int32_t columns,
                      const std::vector<double>& row_major) {
        // The matrix is built on top of the value stack and store_top() removes it. A failed
        // ASSERT leaves this helper, not the calling test.
        EngineContext* lang = host.lang();
        double* re = nullptr;
        ASSERT_EQ(push_matrix(lang, rows, columns, &re, nullptr), 0);
        for (size_t i = 0; i < row_major.size(); ++i) re[i] = row_major[i];
        store_top(variable, 0);
    }
    // The packed size has to be known first, because the history hands out storage of that many
    // units and the value is then packed straight into it. The final drop takes the value off the
    // stack again.
    void store_top(StandardVariableId variable, int32_t back) {
        EngineContext* lang = host.lang();
        int32_t units = 0;
        ASSERT_EQ(get_packed_size(lang, 0, &units), 0);
        void* data = nullptr;
        ASSERT_EQ(history_store_value(history(), id(), back, static_cast<int32_t>(variable), units,
                                      &data),
                  0);
        ASSERT_EQ(pack_value(lang, 0, data), 0);
        drop_below(lang, 0, 1);
    }
    // The parameter of a subplot at the current level, NaN when it is not a real scalar.
    double parameter(int32_t k) {
        EngineContext* lang = host.lang();
        double x = std::nan("");
        if (instance_get_subplot_param(ctx(), id(), k, 0) == 0) {
            // The value is dropped whether or not it was a real scalar, which keeps the stack
            // level for the next call.
            get_real_scalar(lang, 0, &x);
            drop_below(lang, 0, 1);
        }
        return x;
    }
    void set_parameter(int32_t k, double x) {
        ASSERT_EQ(push_real(host.lang(), x), 0);
        ASSERT_EQ(instance_set_subplot_param(ctx(), id(), k), 0);
    }

    std::vector<int32_t> figures_;
};

// ---- Selection ----

TEST_F(SubplotMoves, AClickSelectsAShiftClickTogglesAndAClickOutsideClears) {
    with_selection_frames();
    open_grid();
    // This must draw no frame itself, because the list compared after the press holds exactly two
    // entries: subplot 0 erased (last number 0) and subplot 1 drawn (last number 1).
    mv_set_subplot_selection(ctx(), id(), 1u << 0, false);
    const Subplot& s0 = subplot(0);
    const Subplot& s1 = subplot(1);
    EXPECT_EQ(down(cx(1), cy(1)), 0);
    EXPECT_EQ(instance()->selection_mask, 1u << 1);
    EXPECT_EQ(lines("draw_selection_frame"),
              (std::vector<std::string>{
                  frame_line(s0.outer[0], s0.outer[2], s0.outer[1], s0.outer[3], 0),
                  frame_line(s1.outer[0], s1.outer[2], s1.outer[1], s1.outer[3], 1)}));
    EXPECT_EQ(up(), 0);

    EXPECT_EQ(down(cx(3), cy(3), true), kStatusNothingToDo) << "a shift click starts no move";
    // Bit 3 joins bit 1, so the mask goes from 2 to 10; the next shift click on cell 1 takes bit 1
    // out and leaves 8.
    EXPECT_EQ(instance()->selection_mask, (1u << 1) | (1u << 3));
    EXPECT_EQ(down(cx(1), cy(1), true), kStatusNothingToDo);
    EXPECT_EQ(instance()->selection_mask, 1u << 3);
    EXPECT_EQ(down(-50, -50), kStatusNothingToDo);
    EXPECT_EQ(instance()->selection_mask, 0u);

    // A context click selects the subplot under it outside select mode too, and must leave the
    // mode as it was.
    set_interaction_mode(host.holder(), kModeDrag);
    figure_context_click(host.holder(), id(), cx(2), cy(2));
    EXPECT_EQ(instance()->selection_mask, 1u << 2);
    EXPECT_EQ(get_interaction_mode(ctx()), kModeDrag);
}

// ---- Grid moves ----

TEST_F(SubplotMoves, DraggingACellOntoItsNeighbourExchangesTheirWholeState) {
    open_grid();
    // Cell 0 is zoomed, carries a logarithmic x axis and a parameter; cell 2 shows a turned 3-D
    // camera.
    scale_set_options(&subplot(0), kScaleXLog, kScaleXLog);
    scale_zoom_to_rect(&subplot(0), px(0, 0.2), px(0, 0.5), py(0, 0.2), py(0, 0.6));
    // Kept in data units, since the pixel positions change when the subplot lands in another cell.
    double visible[4];
    scale_visible_x_range(&subplot(0), &visible[0], &visible[1]);
    scale_visible_y_range(&subplot(0), &visible[2], &visible[3]);
    camera_orbit(&subplot(2), 0.5, 0.25);
    // A copy, not a reference: the exchange with cell 0 later overwrites what subplot(2) holds.
    const Subplot camera = subplot(2);
    set_parameter(0, 5);
    // A move takes its records from the stored plot-state variables, so the direct changes above
    // have to be written there before the drag starts.
    instance_store_plot_state(ctx(), id());
    const int32_t before = levels();
    ASSERT_EQ(down(cx(0), cy(0)), 0);
    EXPECT_EQ(drag(cx(1), cy(1)), kStatusRepaint);
    EXPECT_EQ(arrangement(), "BACD");
    // The selection travels with the subplot: bit 0 becomes bit 1, and the move target names the
    // same new cell.
    EXPECT_EQ(instance()->selection_mask, 1u << 1);
    EXPECT_EQ(ctx()->interaction.move_target, 1);
    EXPECT_NE(subplot(1).scale_options & kScaleXLog, 0u);
    EXPECT_EQ(subplot(0).scale_options & kScaleXLog, 0u);
    // The parameter goes along with figure A. Cell 0 receives B's state, which had no parameter,
    // hence the NaN.
    EXPECT_EQ(parameter(1), 5);
    EXPECT_TRUE(std::isnan(parameter(0)));
    // The moved subplot shows the same part of its data before any repaint.
    double moved[4];
    scale_visible_x_range(&subplot(1), &moved[0], &moved[1]);
    scale_visible_y_range(&subplot(1), &moved[2], &moved[3]);
    // The tolerance is relative to the bound, so a bound of exactly zero would demand an exact
    // match.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(moved[i], visible[i], 1e-9 * std::fabs(visible[i])) << i;

    // Back into cell 0 (the press point itself counts as no motion) and down into cell 2:
    // each step starts again from the press.
    EXPECT_EQ(drag(cx(0), cy(0)), 0);
    EXPECT_EQ(drag(cx(0) + 1, cy(0)), kStatusRepaint);
    EXPECT_EQ(arrangement(), "ABCD");
    // Starting from the pressed layout ABCD, exchanging cells 0 and 2 gives CBAD. B is back in
    // cell 1, which shows that the earlier exchange with it was not kept.
    EXPECT_EQ(drag(cx(2), cy(2)), kStatusRepaint);
    EXPECT_EQ(arrangement(), "CBAD");
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(subplot(0).camera_position[i], camera.camera_position[i]);
        EXPECT_DOUBLE_EQ(subplot(0).camera_up[i], camera.camera_up[i]);
    }
    EXPECT_EQ(up(), kStatusRepaint);
    // The whole drag adds a single level although the arrangement changed several times on the
    // way, so one undo leads straight back to ABCD.
    EXPECT_EQ(levels(), before + 1);
    EXPECT_EQ(history_level_reason(history(), id()), UndoReason::layout);
    EXPECT_EQ(mv_undo(host.holder(), id()), kStatusRepaint);
    EXPECT_EQ(arrangement(), "ABCD");
}

TEST_F(SubplotMoves, WithShiftTheTargetCellTakesACopyAndTheSourceKeepsItsOwn) {
    open_grid();
    mv_set_subplot_selection(ctx(), id(), 1u << 0, false);
    // The shift press keeps the selection and starts no move; the drag is driven directly.
    ASSERT_EQ(down(cx(0), cy(0)), 0);
    // The third argument is the shift state. A is written over B in cell 1, and B does not go to
    // cell 0 as it would in an exchange.
    EXPECT_EQ(drag(cx(1), cy(1), true), kStatusRepaint);
    EXPECT_EQ(arrangement(), "AACD");
}

TEST_F(SubplotMoves, AMoveStopsAtTheGridBorderAndLaterStepsOnlyMoveTheOutlines) {
    // The pass without frames has to come first, because the loop never takes the selection frame
    // slot out again once it is installed.
    for (const bool frames : {false, true}) {
        SCOPED_TRACE(frames ? "selection frames" : "repaints");
        if (frames) with_selection_frames();
        open_grid();
        mv_set_subplot_selection(ctx(), id(), (1u << 0) | (1u << 1), false);
        ASSERT_EQ(down(cx(0), cy(0)), 0);  // subplot 0 is selected: the selection stays
        // Subplot 0 alone could go right, but subplot 1 is already in the last column. The
        // selection moves as a group, so neither moves and the target stays 0.
        EXPECT_EQ(drag(cx(1), cy(1)), kStatusRepaint);
        EXPECT_EQ(arrangement(), "ABCD") << "subplot 1 cannot move right";
        EXPECT_EQ(ctx()->interaction.move_target, 0);
        EXPECT_EQ(drag(cx(1) + 10, cy(1)), kStatusRepaint) << "diagonal rows still reachable";
        EXPECT_EQ(drag(cx(2), cy(2)), kStatusRepaint);
        EXPECT_EQ(arrangement(), "CDAB");
        // Leaves just the frames of the next drag to be counted below.
        recording.lines.clear();
        // The pointer stays within cell 2, so the arrangement does not change. With the frame slot
        // the outlines are redrawn directly and 0 is returned; without it a repaint has to show
        // them.
        EXPECT_EQ(drag(cx(2) + 7, cy(2) + 5), frames ? 0 : kStatusRepaint);
        EXPECT_EQ(ctx()->interaction.moving_subplots, 1);
        // The offset is the total motion since the press at the centre of cell 0, not the step
        // since the previous drag.
        const double* offset = ctx()->interaction.move_offset;
        EXPECT_EQ(offset[0], cx(2) + 7 - cx(0));
        EXPECT_EQ(offset[1], cy(2) + 5 - cy(0));
        EXPECT_EQ(lines("draw_selection_frame").size(), frames ? 4u : 0u)
            << "two erased, two outlines drawn";
        up();
        EXPECT_EQ(ctx()->interaction.moving_subplots, 0);
    }
}

TEST_F(SubplotMoves, APressAndReleaseWithoutMotionLeavesNoLevelAndOptionFourForbidsMoving) {
    open_grid();
    const int32_t before = levels();
    ASSERT_EQ(down(cx(0), cy(0)), 0);
    EXPECT_EQ(drag(cx(0), cy(0)), 0) << "no motion";
    EXPECT_EQ(up(), kStatusRepaint);
    EXPECT_EQ(levels(), before);

    // The press is still accepted with this option; the drag is what gets refused, so neither the
    // arrangement nor the number of levels may change.
    instance()->option_flags |= kOptionNoMove;
    ASSERT_EQ(down(cx(0), cy(0)), 0);
    EXPECT_EQ(drag(cx(1), cy(1)), 0);
    EXPECT_EQ(up(), kStatusRepaint);
    EXPECT_EQ(arrangement(), "ABCD");
    EXPECT_EQ(levels(), before);
}

// ---- The plot-state variables are not trusted ----

TEST_F(SubplotMoves, AMoveReadsOnlyWhatThePlotStateVariablesHold) {
    open_grid();
    instance_store_plot_state(ctx(), id());
    int32_t units = 0;
    void* data = nullptr;
    ASSERT_EQ(history_get_value(history(), id(), 0, static_cast<int32_t>(StandardVariableId::pl),
                                &units, &data),
              0);
    // The stored layout cut after two records: only cells 0 and 1 can be read.
    EngineContext* lang = host.lang();
    ASSERT_EQ(push_packed(lang, data), 0);
    int32_t rows = 0, columns = 0;
    double* re = nullptr;
    double* im = nullptr;
    ASSERT_EQ(get_matrix(lang, 0, &rows, &columns, &re, &im), 0);
    // Two leading numbers, two records of six and three numbers of a third record make 17. The
    // copy has to be taken before the drop, which discards the matrix that re was read from.
    const std::vector<double> layout(re, re + 2 + 2 * 6 + 3);
    drop_below(lang, 0, 1);
    store_matrix(StandardVariableId::pl, 1, static_cast<int32_t>(layout.size()), layout);
    // Camera rows that name no subplot, and a parameter list of one element.
    std::vector<double> cameras(3 * 17, 0.0);
    // Each row has 17 numbers, so indices 0, 17 and 34 are the first numbers of the three rows:
    // one beyond the four subplots, one not whole and one negative.
    cameras[0] = 30;
    cameras[17] = 1.5;
    cameras[34] = -1;
    store_matrix(StandardVariableId::camera_3d, 3, 17, cameras);
    set_parameter(0, 7);
    ASSERT_EQ(push_real(lang, 7), 0);
    ASSERT_EQ(make_list(lang, 1, false, nullptr, 0), 0);
    store_top(StandardVariableId::ppl, 0);
    // Comes after the stores, which write to the level that is current at that time.
    ASSERT_EQ(history_push_level(history(), id(), UndoReason::layout), 0);
    const Subplot camera = subplot(2);

    // Asks for one column to the right without copying. Cells 0 and 1 both have a complete record
    // and are exchanged, while the pair 2 and 3 is left alone.
    move_selected_subplots(ctx(), id(), (1u << 0) | (1u << 2), 1, 0, false);
    EXPECT_EQ(arrangement(), "BACD") << "cells 2 and 3 have no record to take";
    EXPECT_EQ(parameter(1), 7);
    EXPECT_TRUE(std::isnan(parameter(3))) << "element 3 is beyond the list";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(subplot(2).camera_position[i], camera.camera_position[i]);
}

// ---- Free layout ----

class FreeLayout : public SubplotMoves {
protected:
    // Two subplots in free layout with frames of 200 x 150 from (13, 20) and (240, 20), both
    // selected.
    void open_free() {
        open(kApplication, 1, 2, {0, 1});
        // Read again for this application layout, since arrangement() depends on them.
        figures_ = records(kRecordFigure);
        for (int32_t& f : figures_) f -= outcome.header;
        instance_free_layout(ctx(), id(), true);
        scale_set_frame(&subplot(0), 13, 213, 20, 170);
        scale_set_frame(&subplot(1), 240, 440, 20, 170);
        mv_set_subplot_selection(ctx(), id(), 3, false);
        set_interaction_mode(host.holder(), kModeSelect);
    }
};

TEST_F(FreeLayout, CornerHandlesGrabWithinThreePixels) {
    open_free();
    struct Case {
        double x, y;
        int32_t subplot, handle;  // handle 0: none
    };
    // Handles count 1 top left, 2 top right, 3 bottom left, 4 bottom right. A distance of exactly
    // 3 pixels still grabs at (216, 173) but no longer at (10, 17), and a point on an edge away
    // from the corners grabs nothing.
    const Case cases[] = {
        {213 + 3, 170 + 3, 0, 4},     {13 - 2.9, 20 - 2.9, 0, 1}, {13 - 3, 20 - 3, -1, 0},
        {440, 17.5, 1, 2},            {240 + 3, 170 - 3, 1, 3},   {120, 20, -1, 0},
    };
    for (const Case& c : cases) {
        int32_t k = -1, handle = 0;
        EXPECT_EQ(free_layout_handle_at(instance(), c.x, c.y, &k, &handle), c.handle != 0)
            << c.x << ", " << c.y;
        if (c.handle != 0) {
            EXPECT_EQ(k, c.subplot);
            EXPECT_EQ(handle, c.handle);
        }
    }
    host.status_texts.clear();
    figure_mouse_over(host.holder(), id(), 216, 173, false);
    // back() on an empty container is undefined, so the test has to stop here if no status text
    // arrived.
    ASSERT_FALSE(host.status_texts.empty());
    EXPECT_EQ(host.status_texts.back(), "Resize");
}

TEST_F(FreeLayout, AMoveSnapsTheLeftAndTopEdgesAndTheOthersFollow) {
    open_free();
    mv_set_subplot_selection(ctx(), id(), 1u << 0, false);
    ASSERT_EQ(down(100, 100), kStatusRepaint);
    ASSERT_EQ(arrangement(), "BA") << "the selected subplot is raised";
    // The motion is (6, 3). The results agree with rounding to the nearest multiple of 8: 19 gives
    // 16 and 23 gives 24. Right and bottom follow from the unchanged size of 200 x 150.
    EXPECT_EQ(drag(106, 103), kStatusRepaint);
    double f[4];
    scale_get_frame(&subplot(1), &f[0], &f[1], &f[2], &f[3]);
    // Left 13 + 6 snaps to 16, top 20 + 3 to 24.
    EXPECT_EQ(std::vector<double>(f, f + 4), (std::vector<double>{16, 216, 24, 174}));
    EXPECT_EQ(up(), kStatusRepaint);
    EXPECT_EQ(history_level_reason(history(), id()), UndoReason::layout);
}

TEST_F(FreeLayout, AResizeKeepsTheMarginsAndThePressRaisesTheSelection) {
    open_free();
    mv_set_subplot_selection(ctx(), id(), 1u << 0, false);
    // Subplot 0 is selected: the press raises it behind subplot 1, and the drag follows it.
    ASSERT_EQ(down(213 + 2, 170 + 2), kStatusRepaint);
    EXPECT_EQ(ctx()->interaction.resize_handle, 4);
    // Raising changes the subplot's index from 0 to 1, so the dragged index and the selection bit
    // must change with it or the drag would resize the other subplot.
    EXPECT_EQ(ctx()->dragged_subplot, 1);
    EXPECT_EQ(instance()->selection_mask, 1u << 1);
    EXPECT_EQ(arrangement(), "BA");
    double min_width = 0, min_height = 0;
    scale_margin_extent(&subplot(1), &min_width, &min_height);
    // Without a positive minimum, the limit checked below could not be told from a frame collapsed
    // to zero width.
    ASSERT_GT(min_width, 0);
    // Far beyond the opposite corner. The top left corner stays at (13, 20) and the size stops at
    // the margin extent instead of turning negative.
    EXPECT_EQ(drag(-500, -500), kStatusRepaint);
    double f[4];
    scale_get_frame(&subplot(1), &f[0], &f[1], &f[2], &f[3]);
    EXPECT_EQ(f[0], 13);
    EXPECT_EQ(f[2], 20);
    EXPECT_DOUBLE_EQ(f[1], 13 + min_width);
    EXPECT_DOUBLE_EQ(f[3], 20 + min_height);
    up();
}

// ---- Outlines ----

TEST_F(SubplotMoves, MovingOutlinesNeedTheSelectionFrameSlot) {
    open_grid();
    mv_set_subplot_selection(ctx(), id(), 1u << 3, false);
    // Set by hand, without a press, and different from the selection, so that the expected lines
    // show which of the two masks each call used.
    ctx()->interaction.drag_selection = 1u << 0;
    draw_moving_subplot_frames(ctx(), id(), 5, -5, true);
    EXPECT_TRUE(lines("draw_selection_frame").empty());
    with_selection_frames();
    draw_moving_subplot_frames(ctx(), id(), 5, -5, true);
    // Yields the selected subplot 3 at its own place with a last number of 0, whereas the call
    // before yields the dragged subplot 0 shifted by (5, -5) with a last number of 1.
    draw_moving_subplot_frames(ctx(), id(), 9999.0, 9999.0, false);
    const double* a = subplot(0).outer;
    const double* b = subplot(3).outer;
    EXPECT_EQ(lines("draw_selection_frame"),
              (std::vector<std::string>{frame_line(a[0] + 5, a[2] - 5, a[1] + 5, a[3] - 5, 1),
                                        frame_line(b[0], b[2], b[1], b[3], 0)}));
}

}  // namespace
}  // namespace mervato
