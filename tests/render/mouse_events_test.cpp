// Mouse events on a figure in manipulate mode and the interaction modes: small applications
// whose handlers log their kind through t_log and store variables, driven through the entry
// points with the recording driver as the engine's driver (hit tolerance 20) and the test host's
// fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "render/element_reader.h"
#include "render/figure_interaction.h"
#include "render/hit_test.h"
#include "render/support/recording_driver.h"

namespace mervato {
namespace {

using testing::LoggedCall;

// Subplot k of a grid covers x from 400k to 400(k + 1), so kWidth + 100 lies in subplot 1 and
// anything above 800 is outside a grid of two columns.
constexpr double kWidth = 400;
constexpr double kHeight = 300;
constexpr size_t kMouseRateTimer = 5;  // the host's slot of the engine's mouse-rate timer

// The draw handler logs itself (tag 0) and plots three points with object id 7.
constexpr const char* kDrawFunctions =
    "function drawPoints()\n"
    "  t_log(0);\n"
    "  plot([1 2 3], [1 2 3], 'o', 7);\n";

// Each test opens a small application, sends it events through down, drag, over and up, and then
// reads the logged calls, the variables and the context's state. The recording driver stands in
// for a real screen, so positions depend only on the subplot's map and the fake text metrics.
class MouseEvents : public testing::ApplicationTest {
protected:
    // Compiles the figures (their declarations after the variables) into a grid of one row,
    // figure k shown in subplot k, lays it out at 400 x 300 per subplot and draws it.
    void open(const std::string& figures, int32_t columns = 1, const std::string& functions = "") {
        // The variables start at a = b = c = 0 and d = 1, and many expectations below rest on
        // these values. The functions come after the figures in one block, drawPoints first and
        // then those of the test.
        const std::string text = "variables a b c d\ninit (a, b, c, d) = deal(0, 0, 0, 1)\n" + figures +
                                 "functions {@\n" + kDrawFunctions + functions + "@}\n";
        compile(text);
        mv_set_graphics_driver(ctx(), &driver);
        mv_set_graphics_user(ctx(), &recording);
        ASSERT_EQ(mv_init_instance(host.holder(), id()), 0);
        const std::vector<int32_t> shown = records(kRecordFigure);
        if (columns > 1) {
            instance_set_subplot_grid(ctx(), id(), 1, columns);
            for (int32_t k = 0; k < columns; ++k) {
                // The records are addresses in the whole record table, while the assignment wants
                // them relative to the application's header. Columns beyond the last figure become
                // empty, so one figure with two columns leaves subplot 1 without one.
                const int32_t figure = k < static_cast<int32_t>(shown.size())
                                           ? shown[static_cast<size_t>(k)] - outcome.header
                                           : kEmptyFigure;
                ASSERT_EQ(subplot_assign_figure(ctx(), id(), 0, k, figure, true), 0);
            }
        }
        // The limits are left, right, top and bottom of the whole grid, hence the width times the
        // number of columns.
        mv_resize(host.holder(), id(), 0, kWidth * columns, 0, kHeight);
        ASSERT_EQ(mv_redraw(host.holder(), id()), 0) << host.output(2);
        // The redraw above has already run the draw handlers. Clearing the log here makes call
        // numbers and counts in the tests start at the first event; fail_call(0, ...) then hits
        // the first handler of the press.
        clear_calls();
        host.status_texts.clear();
    }
    int32_t id() const { return outcome.instance; }
    // Returns the live subplot, so a change made through it takes effect in the next event. A test
    // that only wants to try values must copy it.
    Subplot& subplot(int32_t k) { return instance()->subplots[k]; }
    // The pixel of a data point of subplot k.
    double px(int32_t k, double x) { return subplot(k).map[kMapXOffset] + subplot(k).map[kMapXFactor] * x; }
    double py(int32_t k, double y) { return subplot(k).map[kMapYOffset] + subplot(k).map[kMapYFactor] * y; }

    // Takes data coordinates of subplot k and turns them into pixels with that subplot's current
    // map. The entry point gets no subplot number and has to find it from the pixels. Events
    // outside the subplots, or over one without a scale, call the entry points directly.
    int down(int32_t k, double x, double y, bool shift = false) {
        return figure_mouse_down(host.holder(), id(), px(k, x), py(k, y), shift);
    }
    int drag(int32_t k, double x, double y, bool shift = false) {
        return figure_mouse_drag(host.holder(), id(), px(k, x), py(k, y), shift);
    }
    int over(int32_t k, double x, double y, bool shift = false) {
        return figure_mouse_over(host.holder(), id(), px(k, x), py(k, y), shift);
    }
    int up(bool shift = false) { return figure_mouse_up(host.holder(), id(), shift); }

    // The logged calls as (kind, tag) pairs; the draw handler's as 40.
    std::vector<std::pair<int32_t, int32_t>> kinds() {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const LoggedCall& c : calls()) out.emplace_back(c.kind, c.tag);
        return out;
    }
    // Counts runs of the draw handler, not redraws: one redraw of two subplots with figures counts
    // two.
    int draws() {
        int n = 0;
        for (const LoggedCall& c : calls()) n += c.kind == kRecordDraw ? 1 : 0;
        return n;
    }
    // The handler calls other than the draw handler's, as (kind, tag, subplot).
    std::vector<LoggedCall> handlers() {
        // Keeps the order of the calls, so comparing the whole vector also checks the sequence in
        // which handlers ran.
        std::vector<LoggedCall> out;
        for (const LoggedCall& c : calls()) {
            if (c.kind != kRecordDraw) out.push_back(c);
        }
        return out;
    }
    UndoReason reason() { return history_level_reason(history(), id()); }

    GraphicsDriver driver = testing::recording_driver();
    testing::Recording recording;
};

// ---- Presses that start nothing, and unknown instances ----

TEST_F(MouseEvents, EveryEntryPointAnswersNoInstanceForAnUnknownId) {
    open("figure \"A\"\ndraw drawPoints()\nmousedown (a) = t_log(1, 1)\n");
    MVEngineContext** h = host.holder();
    const int32_t unknown = 99;
    EXPECT_EQ(figure_mouse_down(h, unknown, 100, 100, false), mverr::nonexistentInstance);
    EXPECT_EQ(figure_mouse_drag(h, unknown, 100, 100, false), mverr::nonexistentInstance);
    // Without a drag under way a release answers that there is nothing to do, so one is faked to
    // bring the call as far as looking up the instance.
    ctx()->dragged_subplot = 0;
    EXPECT_EQ(figure_mouse_up(h, unknown, false), mverr::nonexistentInstance);
    EXPECT_EQ(figure_mouse_double_click(h, unknown, 100, 100, false), mverr::nonexistentInstance);
    EXPECT_EQ(figure_mouse_over(h, unknown, 100, 100, false), mverr::nonexistentInstance);
    EXPECT_EQ(figure_mouse_out(h, unknown, true, nullptr), mverr::nonexistentInstance);
    EXPECT_EQ(figure_context_click(h, unknown, 100, 100), mverr::nonexistentInstance);
    EXPECT_EQ(figure_mouse_scroll(h, unknown, 100, 100, 0, 1, false), mverr::nonexistentInstance);
    EXPECT_TRUE(handlers().empty());
}

TEST_F(MouseEvents, PressesThatStartNoDrag) {
    // Subplot 1 shows no figure: it has no draw handler.
    open("figure \"A\"\ndraw drawPoints()\nmousedown (a) = t_log(1, 1)\n", 2);
    // The first point is outside the grid, the second inside subplot 1, which is empty. Both give
    // the same answer and leave no dragged subplot.
    EXPECT_EQ(figure_mouse_down(host.holder(), id(), -5, -5, false), kStatusNothingToDo);
    EXPECT_EQ(figure_mouse_down(host.holder(), id(), kWidth + 100, 100, false), kStatusNothingToDo);
    EXPECT_EQ(ctx()->dragged_subplot, -1);
    EXPECT_TRUE(handlers().empty());

    // In select mode a press outside every subplot clears the selection.
    mv_set_subplot_selection(ctx(), id(), 3, false);
    // The selection is made before the mode changes, and the press lies at x = 805, just right of
    // the grid's 800. The answer is still that there is nothing to do, although the selection has
    // been emptied.
    set_interaction_mode(host.holder(), kModeSelect);
    EXPECT_EQ(figure_mouse_down(host.holder(), id(), kWidth * 2 + 5, 5, false), kStatusNothingToDo);
    EXPECT_EQ(instance()->selection_mask, 0u);
}

TEST_F(MouseEvents, AnInstanceWithoutFigureStartsNothing) {
    // No figure is declared, so open() with its draw handler and subplot assignment does not
    // apply, and the instance is set up by hand.
    compile("variables a\ninit (a) = deal(1)\n");
    mv_set_graphics_driver(ctx(), &driver);
    ASSERT_EQ(mv_init_instance(host.holder(), id()), 0);
    EXPECT_EQ(figure_mouse_down(host.holder(), id(), 10, 10, false), kStatusNothingToDo);
}

// ---- Press, drag and release ----

TEST_F(MouseEvents, MouseDownAloneRunsAndStartsNoDrag) {
    // t_log records its first argument as the tag and returns the remaining ones, so a receives
    // the object id that the hit test found, 7 from the plot call.
    open("figure \"A\"\ndraw drawPoints()\nmousedown (a) = t_log(1, _id)\n");
    EXPECT_EQ(down(0, 2, 2), kStatusNothingToDo);
    EXPECT_EQ(handlers(), (std::vector<LoggedCall>{{kRecordMouseDown, 1, 0}}));
    EXPECT_EQ(get("a"), 7) << "the hit's object id";
    EXPECT_EQ(draws(), 1) << "the press redraws after mousedown";
    EXPECT_EQ(ctx()->dragged_subplot, -1);
    EXPECT_EQ(subplot(0).axis_state[kAxisX] & kAxisDragging, 0);
    // With mousedown as the only handler the press is complete at once: no subplot is held as
    // dragged, the axes are not marked and the undo history stays empty. The tests below add a
    // mousedrag or mouseup handler and get a level.
    EXPECT_FALSE(mv_can_undo(ctx(), id())) << "no level without drag or mouseup handler";
}

TEST_F(MouseEvents, MouseUpReadsTheVariablesBeforeThePress) {
    open("figure \"A\"\ndraw drawPoints()\n"
         "mousedown (a) = t_log(1, 5)\n"
         "mousedrag (b) = t_log(2, _x1)\n"
         "mouseup (c) = t_log(3, b)\n");
    // The press runs mousedown and also a first mousedrag at the same point, so b is already 2
    // before the pointer moves. The drag then replaces it with 2.5.
    EXPECT_EQ(down(0, 2, 2), kStatusRepaint);
    EXPECT_EQ(reason(), UndoReason::element_drag);
    EXPECT_EQ(get("a"), 5);
    EXPECT_NEAR(get("b"), 2, 1e-9);
    EXPECT_EQ(ctx()->dragged_subplot, 0);
    EXPECT_NE(subplot(0).axis_state[kAxisX] & kAxisDragging, 0) << "axes marked while dragging";
    EXPECT_EQ(drag(0, 2.5, 2), kStatusRepaint);
    EXPECT_NEAR(get("b"), 2.5, 1e-9);
    clear_calls();
    EXPECT_EQ(up(), kStatusRepaint);
    // The release runs mouseup first and the draw handler after it, so the picture shows what
    // mouseup stored.
    EXPECT_EQ(kinds(), (std::vector<std::pair<int32_t, int32_t>>{{kRecordMouseUp, 3},
                                                                 {kRecordDraw, 0}}));
    EXPECT_EQ(get("c"), 0) << "mouseup reads b as it was before the press";
    EXPECT_EQ(ctx()->event.valid, 0) << "the release clears the event";
    EXPECT_EQ(ctx()->dragged_subplot, -1);
    EXPECT_EQ(subplot(0).axis_state[kAxisX] & kAxisDragging, 0);
    EXPECT_EQ(up(), kStatusNothingToDo) << "no drag any more";

    // One undo step takes the whole drag back, mousedown's output included.
    EXPECT_EQ(mv_undo(host.holder(), id()), kStatusRepaint);
    EXPECT_EQ(get("b"), 0);
    // The state that undo returns to has b at 0 and a at 5: it lies after mousedown's output and
    // before the first output of mousedrag.
    EXPECT_EQ(get("a"), 5);
}

TEST_F(MouseEvents, MouseUpAloneOpensALevelAndAnswersRepaint) {
    open("figure \"A\"\ndraw drawPoints()\nmousedown (a) = t_log(1, 1)\nmouseup (c) = t_log(3, 2)\n");
    // There is no mousedrag handler here, yet the press opens a level and holds the subplot, since
    // mouseup still has to run at the release. Compare the press with mousedown alone, which does
    // neither.
    EXPECT_EQ(down(0, 1, 1), kStatusRepaint);
    EXPECT_EQ(reason(), UndoReason::element_drag);
    EXPECT_EQ(up(), kStatusRepaint);
    EXPECT_EQ(handlers(), (std::vector<LoggedCall>{{kRecordMouseDown, 1, 0}, {kRecordMouseUp, 3, 0}}));
}

// mousedrag reads the variables before the press, mousedragcont their current values; the
// latter runs with the former only when it answers 402.
TEST_F(MouseEvents, DragHandlersAtThePressAndEachStep) {
    struct Case {
        const char* handlers;
        int fail_at;  // the logged call that answers 402, -1 none
        std::vector<std::pair<int32_t, int32_t>> press;
        std::vector<std::pair<int32_t, int32_t>> step;
        double b, c;  // after the step
    };
    // d is 1 before the press and 5 after it. Both handlers of one figure need the object's
    // filter.
    constexpr const char* kBoth =
        "mousedrag 7 (b) = t_log(2, d)\nmousedragcont 7 (c) = t_log(4, d)\n";
    // In the first case b stays 1 at the step although d is now 5, because mousedrag sees d from
    // before the press. In the second the press's mousedrag is cancelled, so mousedragcont stores
    // d = 1 in c; the step runs mousedrag alone and c keeps its 1. In the third mousedragcont runs
    // alone and reads the current d, so c becomes 5.
    const std::vector<Case> cases = {
        {kBoth, -1, {{kRecordMouseDrag, 2}, {kRecordDraw, 0}},
         {{kRecordMouseDrag, 2}, {kRecordDraw, 0}}, 1, 0},
        {kBoth, 0, {{kRecordMouseDrag, 2}, {kRecordMouseDragCont, 4}, {kRecordDraw, 0}},
         {{kRecordMouseDrag, 2}, {kRecordDraw, 0}}, 1, 1},
        {"mousedragcont (c) = t_log(4, d)\n", -1,
         {{kRecordMouseDragCont, 4}, {kRecordDraw, 0}},
         {{kRecordMouseDragCont, 4}, {kRecordDraw, 0}}, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.handlers) + " failing " + std::to_string(c.fail_at));
        open(std::string("figure \"A\"\ndraw drawPoints()\n") + c.handlers);
        // Call 0 is the press's first handler, since open() has just cleared the log. With -1 no
        // call fails.
        fail_call(c.fail_at, kMVCancelled);
        EXPECT_EQ(down(0, 2, 2), kStatusRepaint);
        EXPECT_EQ(kinds(), c.press);
        // The failure is switched off before the log is cleared; otherwise call 0 would be hit
        // again, this time at the drag step.
        fail_call(-1, 0);
        clear_calls();
        set("d", 5);
        // d was changed between the press and this step, which is what separates a handler reading
        // the variables from before the press from one reading their current values.
        EXPECT_EQ(drag(0, 2.5, 2), kStatusRepaint);
        EXPECT_EQ(kinds(), c.step);
        EXPECT_EQ(get("b"), c.b);
        EXPECT_EQ(get("c"), c.c);
        EXPECT_EQ(up(), kStatusRepaint);
    }
}

TEST_F(MouseEvents, AFailingDragHandlerEndsTheDrag) {
    open("figure \"A\"\ndraw drawPoints()\nmousedrag (b) = t_log(2, _x1)\n");
    EXPECT_EQ(down(0, 2, 2), kStatusRepaint);
    EXPECT_TRUE(mv_can_undo(ctx(), id()));
    fail_call(2, 30);  // the press's mousedrag, its redraw, then the step's mousedrag
    // The handler's own error code comes back to the caller, and the drag is over: the subplot is
    // released, the marks on both axes are gone, and a further drag finds nothing to do.
    EXPECT_EQ(drag(0, 3, 3), 30);
    EXPECT_EQ(ctx()->dragged_subplot, -1);
    EXPECT_EQ(subplot(0).axis_state[kAxisX] & kAxisDragging, 0);
    EXPECT_EQ(subplot(0).axis_state[kAxisY] & kAxisDragging, 0);
    // The press had stored 2 in b. Withdrawing the level restores the value from before the press
    // and leaves nothing to undo.
    EXPECT_EQ(get("b"), 0) << "the drag's level is withdrawn";
    EXPECT_FALSE(mv_can_undo(ctx(), id()));
    EXPECT_EQ(drag(0, 3, 3), kStatusNothingToDo);
}

TEST_F(MouseEvents, AFailingPressHandlerEndsTheDrag) {
    open("figure \"A\"\ndraw drawPoints()\nmousedrag (b) = t_log(2, _x1)\n");
    fail_call(0, 31);
    // Here the first mousedrag fails, within the press itself. The press answers the handler's
    // code and cleans up as a failing step does, so no half started drag or level remains.
    EXPECT_EQ(down(0, 2, 2), 31);
    EXPECT_EQ(ctx()->dragged_subplot, -1);
    EXPECT_EQ(subplot(0).axis_state[kAxisX] & kAxisDragging, 0);
    EXPECT_FALSE(mv_can_undo(ctx(), id()));
}

// ---- Drag out of one subplot into another ----

constexpr const char* kOutAndIn =
    "figure \"A\"\ndraw drawPoints()\n"
    "mousedrag (a) = t_log(2, _x1)\n"
    "dragout (b) = t_log(9, 1)\n"
    "figure \"B\"\ndraw drawPoints()\n"
    "dragin (c) = t_log(8, _id)\n"
    "mousedrag (d) = t_log(3, _nb)\n";

TEST_F(MouseEvents, ADragMovesIntoTheSubplotWithADragInHandler) {
    open(kOutAndIn, 2);
    EXPECT_EQ(down(0, 2, 2), kStatusRepaint);
    EXPECT_EQ(drag(0, 2.5, 2.5), kStatusRepaint);
    EXPECT_NEAR(get("a"), 2.5, 1e-9);
    clear_calls();
    // The pointer leaves A for B in a single step. A's dragout runs first, then B's dragin, then
    // B's mousedrag, each logged with its own subplot.
    EXPECT_EQ(figure_mouse_drag(host.holder(), id(), px(1, 2), py(1, 2), false), kStatusRepaint);
    EXPECT_EQ(handlers(), (std::vector<LoggedCall>{{kRecordDragOut, 9, 0},
                                                   {kRecordDragIn, 8, 1},
                                                   {kRecordMouseDrag, 3, 1}}));
    // A's mousedrag had set a to 2.5, and leaving A takes that back. The output of dragout stays,
    // so b is 1.
    EXPECT_EQ(get("a"), 0) << "the drag on A is undone";
    EXPECT_EQ(get("b"), 1);
    EXPECT_EQ(get("c"), 7) << "dragin sees the object of the press";
    EXPECT_EQ(get("d"), 1) << "and its curve number";
    // The drag now belongs to subplot 1, but the event still describes the object pressed in A: id
    // 7 and the second point.
    EXPECT_EQ(ctx()->dragged_subplot, 1);
    EXPECT_EQ(ctx()->event.id, 7);
    EXPECT_EQ(ctx()->event.ix, 2);
    EXPECT_EQ(reason(), UndoReason::element_drag);
    clear_calls();
    EXPECT_EQ(figure_mouse_drag(host.holder(), id(), px(1, 2.5), py(1, 2), false), kStatusRepaint);
    // Once the drag is in B its dragin does not run again; a further step is an ordinary
    // mousedrag.
    EXPECT_EQ(handlers(), (std::vector<LoggedCall>{{kRecordMouseDrag, 3, 1}}));
    EXPECT_EQ(up(), kStatusRepaint);
}

TEST_F(MouseEvents, ACancellingDragOutKeepsTheDrag) {
    open("figure \"A\"\ndraw drawPoints()\n"
         "mousedrag (a) = t_log(2, _x1)\n"
         "dragout (b) = t_cancel(1)\n"
         "figure \"B\"\ndraw drawPoints()\n"
         "dragin (c) = t_log(8, _id)\n",
         2);
    EXPECT_EQ(down(0, 2, 2), kStatusRepaint);
    clear_calls();
    // The pointer is over B, but dragout cancels, so B's dragin does not run and the step goes to
    // A's mousedrag. t_cancel leaves no entry in the log, which is why a single handler call is
    // expected.
    EXPECT_EQ(figure_mouse_drag(host.holder(), id(), px(1, 2), py(1, 2), false), kStatusRepaint);
    EXPECT_EQ(ctx()->dragged_subplot, 0);
    ASSERT_EQ(handlers().size(), 1u);
    EXPECT_EQ(handlers()[0].kind, kRecordMouseDrag);
    EXPECT_EQ(handlers()[0].subplot, 0);
}

// ---- Hover ----

constexpr const char* kHover =
    "figure \"A\"\ndraw drawPoints()\n"
    "mouseover (_msg, _cursor) = t_log(35, 'over A', 1)\n"
    "mouseout (b) = t_log(36, 1)\n"
    "figure \"B\"\ndraw drawPoints()\n"
    "mouseover (c) = t_log(45, 1)\n";

TEST_F(MouseEvents, HoverRunsMouseOutBeforeTheNextMouseOver) {
    open(kHover, 2);
    // This mouseover sets only the status text and the cursor and no variable, so the answer is 0
    // and no draw handler runs.
    EXPECT_EQ(over(0, 2, 2), 0) << "only _msg and _cursor: no redraw";
    EXPECT_EQ(draws(), 0);
    EXPECT_EQ(host.status_texts, std::vector<std::string>{"over A"});
    // The word holds the subplot whose mouseover ran last, and -1 when the pointer is over none.
    // It tells the next event whose mouseout is due.
    EXPECT_EQ(instance()->interaction_word, 0);
    clear_calls();
    EXPECT_EQ(over(1, 2, 2), kStatusRepaint) << "mouseover of B stores a variable";
    // The numbers are kind, tag and subplot: A's mouseout (kind 36) comes before B's mouseover
    // (kind 35, tag 45). A's mouseout happens to use its kind as the tag.
    EXPECT_EQ(handlers(), (std::vector<LoggedCall>{{36, 36, 0}, {35, 45, 1}}));
    EXPECT_GE(draws(), 1);
    EXPECT_EQ(get("c"), 1);
    EXPECT_EQ(instance()->interaction_word, 1);

    // Back over A, then out of every subplot: A's mouseout runs with a redraw.
    EXPECT_EQ(over(0, 2, 2), 0);
    clear_calls();
    EXPECT_EQ(figure_mouse_over(host.holder(), id(), -5, -5, false), kStatusRepaint);
    EXPECT_EQ(handlers(), (std::vector<LoggedCall>{{36, 36, 0}}));
    // Both subplots have a draw handler, so a single redraw logs two draws.
    EXPECT_EQ(draws(), 2) << "one redraw of both subplots";
    EXPECT_EQ(instance()->interaction_word, -1);
}

TEST_F(MouseEvents, LeavingManipulateModeRunsThePendingMouseOut) {
    open(kHover, 2);
    EXPECT_EQ(over(0, 2, 2), 0);
    clear_calls();
    // Hovering belongs to manipulate mode, so the mouseout still due for A has to run at the
    // change of mode. The later change from zoom to drag finds none due.
    set_interaction_mode(host.holder(), kModeZoom);
    EXPECT_EQ(handlers(), (std::vector<LoggedCall>{{36, 36, 0}}));
    EXPECT_EQ(get_interaction_mode(ctx()), kModeZoom);
    clear_calls();
    set_interaction_mode(host.holder(), kModeDrag);
    EXPECT_TRUE(handlers().empty()) << "only leaving manipulate mode runs it";
}

// ---- Wheel ----

TEST_F(MouseEvents, WheelRunsMouseScrollWithTheSteps) {
    open("figure \"A\"\ndraw drawPoints()\nmousescroll (a, b) = t_log(37, _dx, _dy)\n");
    // The steps across and down, 0.5 and -2, reach the handler as _dx and _dy, and t_log hands
    // both back to a and b. The event marks them as valid with FE_DELTA.
    EXPECT_EQ(figure_mouse_scroll(host.holder(), id(), px(0, 2), py(0, 2), 0.5, -2, false),
              kStatusRepaint);
    EXPECT_EQ(handlers(), (std::vector<LoggedCall>{{kRecordMouseScroll, 37, 0}}));
    EXPECT_EQ(get("a"), 0.5);
    EXPECT_EQ(get("b"), -2);
    EXPECT_NE(ctx()->event.valid & FE_DELTA, 0);
    EXPECT_EQ(draws(), 1);

    // The first wheel event logged call 0, mousescroll, and call 1, the draw, so call 2 is the
    // second event's handler.
    fail_call(2, 33);
    EXPECT_EQ(figure_mouse_scroll(host.holder(), id(), px(0, 2), py(0, 2), 0, 1, false),
              kStatusRepaint)
        << "a failing wheel handler still repaints";
}

TEST_F(MouseEvents, WheelWithoutHandlerDoesNothing) {
    open("figure \"A\"\ndraw drawPoints()\nmousedown (a) = t_log(1, 1)\n");
    // The figure has a mousedown handler but no mousescroll, so the wheel over it answers 0, the
    // same as outside every subplot.
    EXPECT_EQ(figure_mouse_scroll(host.holder(), id(), px(0, 2), py(0, 2), 0, 1, false), 0);
    EXPECT_EQ(figure_mouse_scroll(host.holder(), id(), -5, -5, 0, 1, false), 0);
    EXPECT_TRUE(handlers().empty());
}

// A control panel scrolls by the line height per wheel step within [0, extent]; the panel's
// state is set on the subplot directly.
TEST_F(MouseEvents, WheelScrollsAControlPanel) {
    open("figure \"A\"\ndraw drawPoints()\nmousescroll (a) = t_log(37, 1)\n");
    struct Case {
        double offset, dy, line, extent, expected;
    };
    // The new offset is offset + dy * line, limited to [0, extent]: 95 + 12 = 107 becomes 100, and
    // 5 - 12 becomes 0. The line height keeps its sign, so 40 + 2 * -12 gives 16. With a negative
    // extent the lower limit wins and the offset is 0.
    const std::vector<Case> cases = {
        {0, 1, 12, 100, 12},  {30, -1, 12, 100, 18}, {95, 1, 12, 100, 100},
        {5, -1, 12, 100, 0},  {0, 2, -12, 100, 0},   {40, 2, -12, 100, 16},
        {0, 1, 12, -1e30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::format_number(c.offset) + " + " + testing::format_number(c.dy));
        Subplot& s = subplot(0);
        // No scale and a fixed y axis make the subplot count as a panel that scrolls. This is set
        // again for each case, because the wheel event before it may have redrawn the subplot.
        s.scaled = 0;
        s.axis_state[kAxisY] = kAxisFixed;
        s.char_height = c.line;
        subplot_set_scroll_extent(&s, false, c.extent);
        subplot_set_scroll_offset(&s, false, c.offset);
        EXPECT_EQ(figure_mouse_scroll(host.holder(), id(), 100, 100, 0, c.dy, false),
                  kStatusRepaint);
        EXPECT_EQ(subplot_scroll_offset(&subplot(0), false), c.expected);
    }
    // The figure does have a mousescroll handler; scrolling the panel takes the wheel event before
    // it gets there.
    EXPECT_TRUE(handlers().empty());
}

// A press on a scrolling panel notes the offset; the drag moves it with the pointer.
TEST_F(MouseEvents, DragScrollsAControlPanel) {
    open("figure \"A\"\ndraw drawPoints()\nmousedown (a) = t_log(1, 1)\n");
    Subplot& s = subplot(0);
    s.scaled = 0;
    s.axis_state[kAxisY] = kAxisFixed;
    subplot_set_scroll_extent(&s, false, 50);
    subplot_set_scroll_offset(&s, false, 10);
    // Plain pixels are used because the subplot has no scale now. The press at y = 100 finds the
    // offset at 10, and the offset then follows 10 + 100 - y within [0, 50]: 30 at y = 80, 100 cut
    // to 50 at y = 10, and -40 raised to 0 at y = 150.
    EXPECT_EQ(figure_mouse_down(host.holder(), id(), 100, 100, false), kStatusRepaint);
    EXPECT_EQ(figure_mouse_drag(host.holder(), id(), 100, 80, false), kStatusRepaint);
    EXPECT_EQ(subplot_scroll_offset(&subplot(0), false), 30);
    EXPECT_EQ(figure_mouse_drag(host.holder(), id(), 100, 10, false), kStatusRepaint);
    EXPECT_EQ(subplot_scroll_offset(&subplot(0), false), 50);
    EXPECT_EQ(figure_mouse_drag(host.holder(), id(), 100, 150, false), kStatusRepaint);
    EXPECT_EQ(subplot_scroll_offset(&subplot(0), false), 0);
    EXPECT_TRUE(handlers().empty());
}

// ---- Modes and status texts ----

TEST_F(MouseEvents, StoredModes) {
    open("figure \"A\"\ndraw drawPoints()\n");
    // Modes 6 and 7 are stored as 2 and modes 8 to 12 as 4; the others in the table are stored
    // unchanged. The special view motions are therefore not kept as such, but derived from the
    // stored mode at each event.
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 2}, {7, 2}, {8, 4},
        {9, 4}, {10, 4}, {11, 4}, {12, 4}, {13, 13}, {0, 0},
    };
    for (const auto& [mode, stored] : cases) {
        set_interaction_mode(host.holder(), mode);
        EXPECT_EQ(get_interaction_mode(ctx()), stored) << mode;
    }
}

TEST_F(MouseEvents, EffectiveModes) {
    open("figure \"A\"\ndraw drawPoints()\n");
    struct Case {
        int32_t stored;
        bool scaled, three_d, perspective, shift;
        int32_t expected;
    };
    // Without a scale zoom falls back to manipulate, 2 to 1, while select stays 5. In 3-D the
    // projection and the Shift key decide: stored mode 3 gives 12 in perspective and 2 in an
    // orthographic view, and stored mode 4 gives 8 without Shift and 11 with it.
    const std::vector<Case> cases = {
        {5, false, false, false, false, 5}, {2, false, false, false, false, 1},
        {1, false, false, false, false, 1}, {2, true, false, false, false, 2},
        {3, true, false, false, true, 3},   {4, true, false, false, true, 4},
        {2, true, true, true, false, 2},    {3, true, true, true, false, 12},
        {3, true, true, false, false, 2},   {4, true, true, false, false, 8},
        {4, true, true, false, true, 11},   {5, true, true, false, false, 5},
        {1, true, true, false, true, 1},
    };
    for (const Case& c : cases) {
        // Works on a copy, so the live subplot keeps its scale and projection from one case to the
        // next.
        Subplot s = subplot(0);
        s.scaled = c.scaled ? 1 : 0;
        s.is_3d = c.three_d ? 1 : 0;
        s.orthographic = c.perspective ? 0 : 1;
        // Written directly, because set_interaction_mode would map some values to others and could
        // run a pending mouseout.
        ctx()->interaction_mode = c.stored;
        EXPECT_EQ(effective_interaction_mode(ctx(), c.shift, &s), c.expected)
            << c.stored << (c.scaled ? " scaled" : "") << (c.three_d ? " 3-D" : "")
            << (c.perspective ? " perspective" : "") << (c.shift ? " shift" : "");
    }
}

TEST_F(MouseEvents, StatusTextsOutsideManipulateMode) {
    open("figure \"A\"\ndraw drawPoints()\n", 2);
    struct Case {
        int32_t stored;
        bool three_d, perspective, shift;
        const char* text;  // null: none
    };
    // Modes 6, 7, 9 and 10 can be tested here just because the stored mode is written directly;
    // set_interaction_mode would turn them into 2 or 4. The 3-D rows check the text of the derived
    // mode: stored mode 4 reads as orbiting without Shift and as a lateral dolly with it.
    const std::vector<Case> cases = {
        {2, false, false, false, "Zoom (hold down the Shift key to zoom out)"},
        {3, false, false, false, "Zoom along x axis (hold down the Shift key to zoom out)"},
        {4, false, false, true, "Drag (hold down the Shift key to drag along x axis)"},
        {5, false, false, false, "Select (hold down the Shift key for multiple selection)"},
        {6, false, false, false, "Zoom (hold down the Shift key to zoom out)"},
        {7, false, false, false, "Move closer (hold down the Shift key to move away)"},
        {9, false, false, false, "Pan and tilt camera"},
        {10, false, false, false, "Roll camera around view axis"},
        {4, true, false, false, "Orbit around target"},
        {4, true, false, true, "Make camera dolly laterally"},
        {3, true, true, false, "Make camera dolly forward"},
        {3, true, true, true, "Make camera dolly forward (fixed target)"},
        {2, true, true, false, "Zoom (hold down the Shift key to zoom out)"},
    };
    const Subplot kept = subplot(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from the subplot as it was drawn, so the 3-D flag and projection of one
        // do not leak into the next.
        subplot(0) = kept;
        subplot(0).is_3d = c.three_d ? 1 : 0;
        subplot(0).orthographic = c.perspective ? 0 : 1;
        ctx()->interaction_mode = c.stored;
        host.status_texts.clear();
        EXPECT_EQ(over(0, 2, 2, c.shift), 0);
        // Comparing the whole list checks that the hover sends exactly one text.
        EXPECT_EQ(host.status_texts, std::vector<std::string>{c.text});
    }
    subplot(0) = kept;
    // No text over a subplot without draw handler, nor where zooming is refused.
    ctx()->interaction_mode = kModeDrag;
    host.status_texts.clear();
    EXPECT_EQ(figure_mouse_over(host.holder(), id(), kWidth + 100, 100, false), 0);
    EXPECT_TRUE(host.status_texts.empty());
    // Set after the kept subplot is restored, which would otherwise overwrite it. With this option
    // both zoom modes are refused and send no text.
    subplot(0).scale_options |= kScalePixel;
    ctx()->interaction_mode = kModeZoom;
    EXPECT_EQ(over(0, 2, 2), 0);
    ctx()->interaction_mode = kModeZoomX;
    EXPECT_EQ(over(0, 2, 2), 0);
    EXPECT_TRUE(host.status_texts.empty());
}

TEST_F(MouseEvents, ContextClickKeepsTheStoredMode) {
    open("figure \"A\"\ndraw drawPoints()\nmousedown (a) = t_log(1, 1)\n");
    set_interaction_mode(host.holder(), kModeZoom);
    // The answer is not checked here: the point is that the stored mode is the same afterwards,
    // both from zoom and from manipulate, and that no handler runs in zoom mode.
    figure_context_click(host.holder(), id(), px(0, 2), py(0, 2));
    EXPECT_EQ(get_interaction_mode(ctx()), kModeZoom);
    EXPECT_TRUE(handlers().empty());
    set_interaction_mode(host.holder(), kModeManipulate);
    figure_context_click(host.holder(), id(), px(0, 2), py(0, 2));
    EXPECT_EQ(get_interaction_mode(ctx()), kModeManipulate);
}

// ---- Rate limit and double click ----

TEST_F(MouseEvents, DragAndHoverWaitForTheMouseRate) {
    open("figure \"A\"\ndraw drawPoints()\n"
         "mousedrag (b) = t_log(2, _x1)\n"
         "mouseover (c) = t_log(35, 1)\n");
    EXPECT_EQ(down(0, 2, 2), kStatusRepaint);
    ctx()->mouse_time = 0.5;
    host.timers[kMouseRateTimer] = 0.2;
    clear_calls();
    // The timer shows 0.2 against a threshold of 0.5, so the drag and the hover are turned away
    // before any handler or draw runs.
    EXPECT_EQ(drag(0, 3, 3), kStatusTooSoon);
    EXPECT_EQ(over(0, 3, 3), kStatusTooSoon);
    EXPECT_TRUE(calls().empty());

    mv_set_mouse_rate_interval(ctx(), 0.25);
    host.timers[kMouseRateTimer] = 0.5;
    // The timer now equals the threshold of 0.5, which is enough. The new interval of 0.25 does
    // not apply to this event; it becomes the threshold once the event has been accepted.
    EXPECT_EQ(drag(0, 3, 3), kStatusRepaint);
    EXPECT_EQ(host.timers[kMouseRateTimer], 0) << "the timer restarts";
    EXPECT_EQ(ctx()->mouse_time, 0.25) << "the configured interval is the next threshold";
    host.timers[kMouseRateTimer] = 0.2;
    EXPECT_EQ(drag(0, 3, 3), kStatusTooSoon);
    // The release is not held back, although the timer is still below the threshold. A delayed
    // release would leave the drag open.
    EXPECT_EQ(up(), kStatusRepaint);
}

TEST_F(MouseEvents, DoubleClickRunsWithoutLevelInManipulateModeOnly) {
    open("figure \"A\"\ndraw drawPoints()\nmousedoubleclick (a) = t_log(34, _ix)\n");
    EXPECT_EQ(figure_mouse_double_click(host.holder(), id(), px(0, 3), py(0, 3), false),
              kStatusRepaint);
    EXPECT_EQ(handlers(), (std::vector<LoggedCall>{{kRecordMouseDoubleClick, 34, 0}}));
    // The click lies on the third plotted point, so _ix is 3.
    EXPECT_EQ(get("a"), 3);
    EXPECT_FALSE(mv_can_undo(ctx(), id()));
    clear_calls();
    set_interaction_mode(host.holder(), kModeZoom);
    // In zoom mode the same click answers 0 and not even the draw handler runs. Back in manipulate
    // mode a click outside the grid also answers 0.
    EXPECT_EQ(figure_mouse_double_click(host.holder(), id(), px(0, 3), py(0, 3), false), 0);
    EXPECT_TRUE(calls().empty());
    set_interaction_mode(host.holder(), kModeManipulate);
    EXPECT_EQ(figure_mouse_double_click(host.holder(), id(), -5, -5, false), 0);
}

// A press on the legend box opens a level and drags the legend: crossing the frame's centre
// flips its corner bits.
TEST_F(MouseEvents, ThePressOnTheLegendDragsItToAnotherCorner) {
    open("figure \"A\"\ndraw drawLegend()\nmousedown (a) = t_log(1, 1)\n", 1,
         "function drawLegend()\n  plot(1:3, 1:3, 'r');\n  legend('line', 'r');\n"
         "  plotoption('legend');\n");
    mv_draw(ctx(), id());
    const double* f = subplot(0).inner;
    double lx = -1, ly = -1;
    // The legend's place depends on the layout, so the frame is searched in steps of two pixels
    // until a point hits the legend and nothing else. Setting lx ends the outer loop as well,
    // since it starts at -1.
    for (double x = f[0]; x < f[1] && lx < 0; x += 2) {
        for (double y = f[2]; y < f[3]; y += 2) {
            // Each try works on a copy, so the search does not change the context's event before
            // the press.
            FigureEvent probe = ctx()->event;
            if (display_hit_test(ctx(), id(), 0, &subplot(0), x, y, 20, false, false, &probe,
                                 &driver, &recording) &&
                probe.valid == FE_LEGEND) {
                lx = x;
                ly = y;
                break;
            }
        }
    }
    ASSERT_GE(lx, 0) << "no legend box found";
    const uint32_t corner = subplot(0).plot_options & kPlotLegendCorner;
    // The press answers 0, as nothing has moved yet, but it has already opened a level and holds
    // the subplot.
    EXPECT_EQ(figure_mouse_down(host.holder(), id(), lx, ly, false), 0);
    EXPECT_EQ(reason(), UndoReason::element_drag);
    EXPECT_EQ(ctx()->dragged_subplot, 0);
    EXPECT_TRUE(handlers().empty()) << "the legend takes the press from the handlers";
    // To the opposite corner: both bits flip; a step that stays there changes nothing.
    const double cx = (f[0] + f[1]) / 2, cy = (f[2] + f[3]) / 2;
    // Mirroring the pressed point through the frame's centre puts the pointer across both middle
    // lines at once: 2 * cx - lx is as far right of the centre as lx is left of it. Both corner
    // bits must therefore flip, which the exclusive or below expects.
    const double ox = 2 * cx - lx, oy = 2 * cy - ly;
    EXPECT_EQ(figure_mouse_drag(host.holder(), id(), ox, oy, false), kStatusRepaint);
    EXPECT_EQ(subplot(0).plot_options & kPlotLegendCorner, corner ^ kPlotLegendCorner);
    // One pixel further the pointer is still in the same quarter of the frame, so there is nothing
    // to repaint. Going back to the pressed point flips both bits again and restores the first
    // corner.
    EXPECT_EQ(figure_mouse_drag(host.holder(), id(), ox + 1, oy, false), 0);
    EXPECT_EQ(figure_mouse_drag(host.holder(), id(), lx, ly, false), kStatusRepaint);
    EXPECT_EQ(subplot(0).plot_options & kPlotLegendCorner, corner);
    EXPECT_EQ(up(), kStatusRepaint);
}

// The text field's element position and its rectangle (left, right, top, bottom) as the
// layout wrote them; -1 without one.
int32_t text_field_at(MVEngineContext* ctx, int32_t instance, double rect[4]) {
    double* list = nullptr;
    int32_t n = 0;
    if (!display_store_find(mv_display_store(ctx), instance, &list, &n)) return -1;
    ElementView e;
    // Walks the list element by element. The walk ends at the list's end or at the first element
    // that cannot be opened, and the first text field found is the one returned.
    for (int32_t p = 0; p < n && e.open(list, n, p); p = e.next()) {
        if (e.kind() != kElementTextField) continue;
        for (int k = 0; k < 4; ++k) rect[k] = e.word(4 + k);
        return p;
    }
    return -1;
}

// A press in a text field focuses it with the whole text selected; while it has the focus the
// drag, the release and the hover do nothing, and the next press elsewhere commits it.
TEST_F(MouseEvents, APressInATextFieldFocusesIt) {
    open("figure \"A\"\ndraw drawField(b)\nmousedrag (b) = t_log(2, _x1)\n", 1,
         "function drawField(b)\n  textfield('b = ', '%g', b, id=3);\n");
    // Draws once more before the rectangle is read, because the layout writes it into the display
    // list.
    mv_draw(ctx(), id());
    double rect[4] = {};
    const int32_t field = text_field_at(ctx(), id(), rect);
    ASSERT_GE(field, 0);
    const double x = (rect[0] + rect[1]) / 2, y = (rect[2] + rect[3]) / 2;
    EXPECT_EQ(figure_mouse_down(host.holder(), id(), x, y, false), kStatusRepaint);
    // The focus is the number of the subplot, -1 for none. The edit state next to it holds the
    // field's position in the display list and the selection from 0 to 32000, far beyond this
    // short text, so that all of it is selected.
    EXPECT_EQ(instance()->text_focus, 0);
    EXPECT_EQ(instance()->text_edit[0], field);
    EXPECT_EQ(instance()->text_edit[1], 0);
    EXPECT_EQ(instance()->text_edit[2], 32000);
    EXPECT_EQ(ctx()->event.id, 3);
    EXPECT_TRUE(handlers().empty()) << "a focused field runs no handler at the press";
    // With the focus set, the drag, the hover and the release all answer 0 and run nothing, so the
    // pointer cannot disturb the text being edited.
    EXPECT_EQ(figure_mouse_drag(host.holder(), id(), x + 5, y, false), 0);
    EXPECT_EQ(figure_mouse_over(host.holder(), id(), x + 5, y, false), 0);
    EXPECT_EQ(up(), 0);
    // The whole text is selected, so the typed character replaces it and the field reads 7.
    EXPECT_EQ(mv_key_down(host.holder(), id(), '7'), kStatusRepaint);
    // A press outside the field commits it first.
    EXPECT_EQ(figure_mouse_down(host.holder(), id(), rect[0] - 20, y, false), 0);
    EXPECT_EQ(instance()->text_focus, -1);
    EXPECT_EQ(handlers(), (std::vector<LoggedCall>{{kRecordMouseDrag, 2, 0}}));
    EXPECT_EQ(get("b"), 7);
}

// Laid out across, a panel's text fields cannot be hit.
TEST_F(MouseEvents, ATextFieldAcrossIsNotHit) {
    open("figure \"A\"\ndraw drawField(b)\nmousedrag (b) = t_log(2, _x1)\n", 1,
         "function drawField(b)\n  vertcontrols(1);\n  textfield('b = ', '%g', b, id=3);\n");
    mv_draw(ctx(), id());
    double rect[4] = {};
    ASSERT_GE(text_field_at(ctx(), id(), rect), 0);
    // The probe is a copy and the call only a hit test, so no focus can be set here.
    FigureEvent probe = ctx()->event;
    EXPECT_TRUE(display_hit_test(ctx(), id(), 0, &subplot(0), (rect[0] + rect[1]) / 2,
                                 (rect[2] + rect[3]) / 2, 20, false, true, &probe, &driver,
                                 &recording));
    // The hit test still answers true for the point, but without an object id; the field itself is
    // not found.
    EXPECT_EQ(probe.id, -1);
    EXPECT_EQ(instance()->text_focus, -1);
}

// A plain script has no handlers: its press starts a drag all the same, and each step reruns it.
TEST_F(MouseEvents, AScriptIsDraggedByRunningItAgain) {
    // A script has no variables, figures or handlers to declare, so it is compiled directly. Its
    // t_log(0) runs each time the script runs and serves as the counter.
    compile("t_log(0);\nplot([1 2 3], [1 2 3], 'o', 7);\n");
    ASSERT_TRUE(instance_is_script(ctx(), id()));
    mv_set_graphics_driver(ctx(), &driver);
    mv_set_graphics_user(ctx(), &recording);
    mv_resize(host.holder(), id(), 0, kWidth, 0, kHeight);
    ASSERT_EQ(mv_redraw(host.holder(), id()), 0) << host.output(2);
    mv_draw(ctx(), id());
    clear_calls();
    EXPECT_EQ(down(0, 2, 2), kStatusRepaint);
    EXPECT_EQ(ctx()->event.id, 7);
    EXPECT_EQ(ctx()->dragged_subplot, 0);
    // The press asks for a repaint and holds the subplot, but does not run the script; the first
    // step of the drag does.
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(drag(0, 2.5, 2.5), kStatusRepaint);
    EXPECT_EQ(calls().size(), 1u) << "the script ran again";
    // The mark is raised for the rerun and must be gone after it, or later redraws would count as
    // part of the drag.
    EXPECT_EQ(instance()->script_rerun, 0) << "the redraw ends the rerun";
    EXPECT_EQ(up(), kStatusRepaint);
    EXPECT_EQ(ctx()->dragged_subplot, -1);
}

// The view motions and subplot moves start their drag without running the figure's handlers.
TEST_F(MouseEvents, OtherModesRunNoHandlers) {
    open("figure \"A\"\ndraw drawPoints()\nmousedown (a) = t_log(1, 1)\n");
    for (int32_t mode : {kModeZoom, kModeZoomX, kModeDrag, kModeSelect}) {
        set_interaction_mode(host.holder(), mode);
        // The answer is 0 and mousedown does not run, but the subplot is held as dragged, so that
        // the following steps could move the view or the subplot.
        EXPECT_EQ(down(0, 2, 2), 0) << mode;
        EXPECT_EQ(ctx()->dragged_subplot, 0);
        // Ends the drag, so that the next mode starts from a press of its own.
        up();
    }
    EXPECT_TRUE(handlers().empty());
}

}  // namespace
}  // namespace mervato
