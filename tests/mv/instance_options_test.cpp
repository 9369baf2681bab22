// The selection of subplots, its frames, and the host's merged queries and commands for scale
// and plot options, locked scales, camera options and idle processing, with a driver that
// records the frame drawing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "support/application_fixture.h"

namespace mervato {
namespace {

using testing::LoggedCall;

// Every frame call as text: "sel l t r b on", "focus l t r b", "line x,y x,y ...", "clip ...".
struct FrameLog {
    // Calls stay in drawing order, which lets tests check the first or the last one. The style
    // beside them is that of the latest polyline only.
    std::vector<std::string> calls;
    PlotStyle style{};
};

// Joins the values with single spaces in %g form, so whole coordinates print without decimals: {0,
// 300} gives "0 300". Comparing texts this way is exact for the round sizes used here, but %g
// keeps just six significant digits.
std::string numbers(std::initializer_list<double> v) {
    std::string out;
    for (double x : v) {
        char b[32];
        std::snprintf(b, sizeof b, "%s%g", out.empty() ? "" : " ", x);
        out += b;
    }
    return out;
}

// The device pointer is the fixture's log, registered by use_driver. The on argument is written as
// a fifth number, 1 or 0.
void log_selection(double x1, double y1, double x2, double y2, int on, void* device) {
    static_cast<FrameLog*>(device)->calls.push_back("sel " + numbers({x1, y1, x2, y2, double(on)}));
}
void log_focus(double x1, double y1, double x2, double y2, void* device) {
    static_cast<FrameLog*>(device)->calls.push_back("focus " + numbers({x1, y1, x2, y2}));
}
void log_polyline(const double* x, const double* y, int n, const PlotStyle* style, void* device) {
    std::string text = "line";
    for (int i = 0; i < n; ++i)
        text += " " + numbers({x[i]}) + "," + numbers({y[i]});
    static_cast<FrameLog*>(device)->calls.push_back(text);
    static_cast<FrameLog*>(device)->style = *style;
}
// Clip edges arrive as left, right, top, bottom, unlike the corner pairs of the frame calls. The
// same rectangle therefore reads "clip 100 300 50 150" here and "sel 100 50 300 150 1" above.
void log_clip(double x1, double x2, double y1, double y2, void* device) {
    static_cast<FrameLog*>(device)->calls.push_back("clip " + numbers({x1, x2, y1, y2}));
}
// Pops are left out of the log, so the last entry after a drawing can be the selection frame.
void log_pop(void*) {}

enum class Slots { selection, focus, polyline };

// The slots build on each other: the polyline is present in every variant, the focus rectangle
// joins it for focus and selection, and the selection frame for selection alone. Slots not
// assigned here stay null through the value initialisation.
GraphicsDriver frame_driver(Slots slots) {
    GraphicsDriver d{};
    d.spacing_x = d.spacing_y = 8;
    d.draw_polyline = log_polyline;
    if (slots != Slots::polyline) d.draw_focus_rect = log_focus;
    if (slots == Slots::selection) d.draw_selection_frame = log_selection;
    d.push_clip = log_clip;
    d.pop_clip = log_pop;
    return d;
}

class Options : public testing::ApplicationTest {
  protected:
    Options() {
        compile(
            "variable v\nfigure \"A\"\ndraw t_log(0)\nfigure \"B\"\ndraw t_log(1)\n"
            "idle t_log(9)\n");
        use_driver(Slots::polyline);
    }
    // The driver and the log are members because their addresses are handed over; as locals they
    // would end with this call.
    void use_driver(Slots slots) {
        driver = frame_driver(slots);
        mv_set_graphics_driver(ctx(), &driver);
        mv_set_graphics_user(ctx(), &log);
    }
    // A grid of the size with the frames of a 600 x 400 view, every subplot showing figure A
    // with its draw handler; the mask selects.
    void grid(int32_t rows, int32_t columns, uint32_t mask = 0) {
        MVInstance* r = instance();
        r->rows = rows;
        r->columns = columns;
        r->free_layout = 0;
        r->selection_mask = mask;
        const double v[4] = {0, 600, 0, 400};
        std::copy(v, v + 4, r->view_rect);
        for (int32_t k = 0; k < rows * columns; ++k) {
            Subplot* s = &r->subplots[k];
            scale_init_2d(s, true);
            const double w = 600.0 / columns, h = 400.0 / rows;
            // The remainder gives the column and the integer quotient the row. For k = 2 on a
            // 2-by-2 grid the cell is 300 x 200, column 0 and row 1, so the frame is 0 to 300
            // across and 200 to 400 down.
            scale_set_frame(s, (k % columns) * w, (k % columns + 1) * w, (k / columns) * h,
                            (k / columns + 1) * h);
            // Subplots refer to records by their offset from the file header, so the header's
            // position is subtracted.
            s->figure_record = records(kRecordFigure)[0] - outcome.header;
            s->handler_records[0] = handler(kRecordDraw, 0);
        }
    }
    Subplot* sub(int32_t k) { return &instance()->subplots[k]; }
    void frame(int32_t k, double l, double r, double t, double b) {
        scale_set_frame(sub(k), l, r, t, b);
    }
    // Swapping empties the log, so each check sees just the calls made since the previous take.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(log.calls);
        return out;
    }
    int32_t id() const { return outcome.instance; }

    GraphicsDriver driver{};
    FrameLog log;
};

TEST_F(Options, FrameUsesTheFirstSlotPresent) {
    grid(1, 1);
    frame(0, 100, 300, 50, 150);
    const struct {
        Slots slots;
        std::string call;
    } cases[] = {
        {Slots::selection, "sel 100 50 300 150 1"},
        {Slots::focus, "focus 100 50 300 150"},
        {Slots::polyline, "line 100,50 300,50 300,150 100,150 100,50"},
    };
    // The driver loses one slot per case, so the call falls back from selection frame to focus
    // rectangle to polyline. The polyline has five points because the first corner is repeated to
    // close the outline.
    for (const auto& c : cases) {
        use_driver(c.slots);
        draw_subplot_frame(ctx(), id(), 0, true);
        EXPECT_EQ(take(), std::vector<std::string>{c.call});
    }
    // The polyline case comes last in the table, so the recorded style belongs to it.
    EXPECT_EQ(log.style.line_width, 0);
    EXPECT_EQ(log.style.line_kind, '-');
    EXPECT_EQ(log.style.marker, 0);
    EXPECT_EQ(log.style.flags, 0);
    EXPECT_EQ(log.style.line_colour, 0xFF000000u);
    // An OR of 0 proves that all three colours are 0.
    EXPECT_EQ(log.style.fill_colour | log.style.marker_edge_colour | log.style.marker_face_colour,
              0u);
    use_driver(Slots::selection);
    draw_subplot_frame(ctx(), id(), 0, false);
    EXPECT_EQ(take(), std::vector<std::string>{"sel 100 50 300 150 0"});
}

TEST_F(Options, FreeLayoutFramesHaveHandles) {
    grid(1, 1);
    instance()->free_layout = 1;
    frame(0, 100, 300, 50, 150);
    use_driver(Slots::focus);
    draw_subplot_frame(ctx(), id(), 0, true);
    // The frame comes first, then a 6 by 6 square centred on each corner: 100 - 3 = 97 and 100 + 3
    // = 103. The corners go left to right, top row before bottom row.
    EXPECT_EQ(take(), (std::vector<std::string>{"focus 100 50 300 150", "focus 97 47 103 53",
                                                "focus 297 47 303 53", "focus 97 147 103 153",
                                                "focus 297 147 303 153"}));
    // While subplots are being moved the offset follows the mouse.
    ctx()->interaction.moving_subplots = 1;
    ctx()->interaction.move_offset[0] = 10;
    ctx()->interaction.move_offset[1] = -5;
    draw_subplot_frame(ctx(), id(), 0, true);
    // The offset is added to both corners: 100 + 10 = 110 and 50 - 5 = 45, with 310 and 145
    // opposite.
    EXPECT_EQ(take().front(), "focus 110 45 310 145");
}

TEST_F(Options, SelectionDrawsTheFramesThatChange) {
    grid(2, 2, 0b0011);
    use_driver(Slots::selection);
    EXPECT_EQ(mv_set_subplot_selection(ctx(), id(), 0b0110, true), 0);
    // Going from 0011 to 0110 changes bits 0 and 2. Subplot 0 is drawn as off and subplot 2 as on,
    // while subplot 1 stays selected and is not drawn again.
    EXPECT_EQ(take(), (std::vector<std::string>{"sel 0 0 300 200 0", "sel 0 200 300 400 1"}));
    EXPECT_EQ(instance()->selection_mask, 0b0110u);
    use_driver(Slots::focus);
    // With no selection slot the call draws nothing itself and asks for a repaint, here even
    // though the mask stays the same.
    EXPECT_EQ(mv_set_subplot_selection(ctx(), id(), 0b0110, true), kStatusRepaint);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(mv_set_subplot_selection(ctx(), id(), 0b1000, false), kStatusRepaint);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(instance()->selection_mask, 0b1000u);

    // Select all draws the three frames that change.
    use_driver(Slots::selection);
    EXPECT_EQ(mv_select_all_subplots(ctx(), id(), true), 0);
    // The mask was 1000, so three subplots join it. Clearing 1111 afterwards changes all four.
    EXPECT_EQ(take().size(), 3u);
    EXPECT_EQ(instance()->selection_mask, 0b1111u);
    EXPECT_EQ(mv_select_all_subplots(ctx(), id(), false), 0);
    EXPECT_EQ(take().size(), 4u);
    EXPECT_EQ(instance()->selection_mask, 0u);
    instance()->option_flags = kOptionNoSelectAll;
    // The option makes the command do nothing, yet it still returns 0, as it does for an unknown
    // instance.
    EXPECT_EQ(mv_select_all_subplots(ctx(), id(), true), 0);
    EXPECT_EQ(instance()->selection_mask, 0u);
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(instance_can_select_all(ctx(), id()));
    EXPECT_EQ(mv_select_all_subplots(ctx(), 99, true), 0);
}

TEST_F(Options, CurrentSubplotAndItsRectangle) {
    const struct {
        int32_t rows, columns;
        uint32_t mask;
        int32_t current;
    } cases[] = {{1, 1, 0, 0}, {1, 1, 1, 0}, {2, 2, 0b1010, -1}, {2, 2, 0, -1}, {2, 2, 0b0100, 2}};
    for (const auto& c : cases) {
        grid(c.rows, c.columns, c.mask);
        EXPECT_EQ(current_subplot(ctx(), id()), c.current) << c.mask;
    }
    EXPECT_EQ(current_subplot(ctx(), 99), -1);

    double l = -1, r = -1, t = -1, b = -1;
    grid(2, 2, 0b0100);
    subplot_get_rect(ctx(), id(), &l, &r, &t, &b);
    EXPECT_EQ(numbers({l, r, t, b}), "0 300 200 400");
    grid(2, 2, 0b0110);
    // Two selected subplots have no single frame, so on a grid the answer is the whole view.
    subplot_get_rect(ctx(), id(), &l, &r, &t, &b);
    EXPECT_EQ(numbers({l, r, t, b}), "0 600 0 400");  // the view
    instance()->free_layout = 1;
    frame(0, 100, 300, 50, 150);
    frame(1, 250, 500, 20, 100);
    frame(2, 120, 130, 60, 70);
    frame(3, 120, 130, 60, 70);
    subplot_get_rect(ctx(), id(), &l, &r, &t, &b);
    // In free layout the result encloses all four frames, not just the selected 1 and 2: the left
    // edge 100 and the bottom edge 150 come from subplot 0, which is not selected.
    EXPECT_EQ(numbers({l, r, t, b}), "100 500 20 150");
    l = -1;
    subplot_get_rect(ctx(), 99, &l, &r, &t, &b);
    // An unknown instance leaves the outputs untouched.
    EXPECT_EQ(l, -1);
}

TEST_F(Options, ScaleQueryMergesTheWorkingSet) {
    // The starting 7 shows whether a call writes its outputs: an empty selection sets them to 0,
    // an unknown instance leaves 7.
    uint32_t common = 7, applicable = 7, differing = 7;
    // A 1-by-1 grid answers for its subplot, selected or not.
    grid(1, 1, 0);
    scale_set_mode(sub(0), 0x09, kScaleXLog);
    subplot_get_scale_flags(ctx(), id(), &common, &applicable, &differing);
    EXPECT_EQ(numbers({double(common), double(applicable), double(differing)}), "1 9 0");

    grid(1, 2, 0b11);
    scale_set_mode(sub(0), 0x13, kScaleXLog | kScaleYLog);
    scale_set_mode(sub(1), 0x0B, kScaleYLog);
    subplot_get_scale_flags(ctx(), id(), &common, &applicable, &differing);
    // Common holds what both subplots have set, applicable what either may change, 0x13 | 0x0B =
    // 0x1B, and differing what one has and the other lacks.
    EXPECT_EQ(common, uint32_t(kScaleYLog));
    EXPECT_EQ(applicable, 0x1Bu);
    EXPECT_EQ(differing, uint32_t(kScaleXLog));

    grid(1, 2, 0);
    subplot_get_scale_flags(ctx(), id(), &common, &applicable, &differing);
    EXPECT_EQ(numbers({double(common), double(applicable), double(differing)}), "0 0 0");
    common = applicable = differing = 7;
    subplot_get_scale_flags(ctx(), 99, &common, &applicable, &differing);
    EXPECT_EQ(numbers({double(common), double(applicable), double(differing)}), "7 7 7");
}

TEST_F(Options, PlotOptionQueryAndFigureOptions) {
    grid(1, 2, 0b11);
    sub(0)->scaled = sub(1)->scaled = 1;
    subplot_set_title(sub(0), "A", -1);
    subplot_set_title(sub(1), "A", -1);
    // The x grid is set on the second subplot alone, and the titles are equal, so it is the one
    // bit that may show up as differing.
    scale_set_flags(sub(1), kPlotXGrid, kPlotXGrid);
    uint32_t common = 0, applicable = 0, differing = 0;
    subplot_get_option_flags(ctx(), id(), &common, &applicable, &differing);
    EXPECT_EQ(common, scale_effective_flags(sub(0)));
    EXPECT_EQ(differing, kPlotXGrid);
    EXPECT_EQ(applicable, subplot_applicable_options(sub(0)) | subplot_applicable_options(sub(1)));
    EXPECT_NE(applicable & 0x1F8000u, 0u);
    instance()->option_flags = kOptionNoFigureOptions;
    subplot_get_option_flags(ctx(), id(), &common, &applicable, &differing);
    // The option removes this group of bits from what the user may change, while the grid bits
    // stay applicable.
    EXPECT_EQ(applicable & 0x1F8000u, 0u);
    EXPECT_NE(applicable & kPlotXGrid, 0u);
}

TEST_F(Options, ScaleCommandKeepsOneLogarithmicKindPerAxis) {
    // Initialising comes before grid because it clears the selection; clear_calls then drops the
    // handler calls made so far, so the check below sees the command's own redraw.
    ASSERT_EQ(mv_init_instance(host.holder(), id()), 0);
    grid(1, 1);
    scale_set_mode(sub(0), 0x09, kScaleXLog);
    clear_calls();
    // Both x bits are requested at once, and the subplot already has the logarithmic one. Just
    // kScaleXDb is left, so the two kinds never stand together on the axis.
    subplot_set_scale_flags(host.holder(), id(), 0x09, 0x09);
    EXPECT_EQ(sub(0)->scale_options & 0x09u, uint32_t(kScaleXDb));
    EXPECT_EQ(history_level_reason(history(), id()), UndoReason::scale_options);
    EXPECT_EQ(calls(), (std::vector<LoggedCall>{{kRecordDraw, 0, 0}}));
    // Bits the subplot may not change stay as they are.
    subplot_set_scale_flags(host.holder(), id(), 0x12, 0x12);
    EXPECT_EQ(sub(0)->scale_options & 0x12u, 0u);
}

TEST_F(Options, OptionCommandStoresThePlotStateWithoutRedraw) {
    ASSERT_EQ(mv_init_instance(host.holder(), id()), 0);
    grid(1, 2, 0b10);
    scale_set_flags(sub(1), 0x6000, 0x7000);
    scale_set_flags(sub(0), 0x6000, 0x7000);
    // Removing the variable first means that finding it afterwards proves the command stored it.
    clear("_pl");
    clear_calls();
    subplot_set_option_flags(ctx(), id(), 0x6000, 0x1000);
    EXPECT_EQ(sub(1)->plot_options & 0x7000u, 0u);
    // Subplot 0 had the same bits but is not selected, so the command passes it by.
    EXPECT_EQ(sub(0)->plot_options & 0x7000u, 0x6000u);
    EXPECT_EQ(history_level_reason(history(), id()), UndoReason::plot_options);
    EXPECT_TRUE(has("_pl"));
    EXPECT_TRUE(calls().empty());
}

TEST_F(Options, LockedScaleCountsScaledSubplotsWithDrawHandlers) {
    ASSERT_EQ(mv_init_instance(host.holder(), id()), 0);
    grid(1, 3, 0b111);
    sub(0)->scaled = 1;
    scale_lock_all_axes(sub(0));
    sub(2)->scaled = 1;
    sub(2)->handler_records[0] = -2;  // scaled but not drawn: does not count
    bool mixed = true;
    // Subplot 0 is the single one that counts: 1 was never scaled and 2 has no draw handler. As
    // that one is locked, the answer is locked and not mixed.
    EXPECT_TRUE(subplot_get_locked_scale(ctx(), id(), &mixed));
    EXPECT_FALSE(mixed);
    EXPECT_TRUE(subplot_can_lock_scale(ctx(), id()));

    subplot_toggle_locked_scale(host.holder(), id());
    // Released (the redraw then makes the fixed axes automatic again).
    EXPECT_FALSE(scale_is_locked_xy(sub(0)));
    EXPECT_LT(sub(0)->axis_state[kAxisX], kAxisLocked);
    EXPECT_NE(sub(0)->camera_flags & kCameraAutoZoom, 0u);
    EXPECT_EQ(history_level_reason(history(), id()), UndoReason::scale_options);
    EXPECT_FALSE(subplot_get_locked_scale(ctx(), id(), &mixed));

    subplot_toggle_locked_scale(host.holder(), id());
    EXPECT_TRUE(scale_is_locked_xy(sub(0)));
    // Locking reaches every selected subplot with a scale, including number 2, which the query
    // leaves out for lack of a draw handler.
    EXPECT_TRUE(scale_is_locked_xy(sub(2)));
    EXPECT_FALSE(scale_is_locked_xy(sub(1)));  // never scaled

    sub(1)->scaled = 1;
    // Subplot 1 now counts and is free while subplot 0 is locked. A mixed state reads as not
    // locked.
    EXPECT_FALSE(subplot_get_locked_scale(ctx(), id(), &mixed));
    EXPECT_TRUE(mixed);
    grid(1, 2, 0);
    EXPECT_FALSE(subplot_can_lock_scale(ctx(), id()));
    EXPECT_FALSE(subplot_get_locked_scale(ctx(), id(), &mixed));
    EXPECT_FALSE(mixed);
}

TEST_F(Options, CameraOptionsOfThe3dSubplots) {
    ASSERT_EQ(mv_init_instance(host.holder(), id()), 0);
    grid(1, 2, 0b11);
    for (int32_t k = 0; k < 2; ++k) {
        scale_init_3d(sub(k));
        scale_set_3d(sub(k), true);
    }
    camera_set_orthographic(sub(0), false);
    camera_set_orthographic(sub(1), true);
    bool v[8] = {};
    // Projection is the one setting made to differ, so of the checked odd entries v[7] alone is
    // true. The entry before it is already true when one of the two subplots uses perspective.
    EXPECT_TRUE(subplot_get_camera_options(ctx(), id(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                           &v[6], &v[7]));
    EXPECT_TRUE(v[6]);
    EXPECT_TRUE(v[7]);
    EXPECT_FALSE(v[1] || v[3] || v[5]);

    subplot_set_perspective(host.holder(), id(), false);
    EXPECT_EQ(sub(0)->orthographic, 1);
    EXPECT_EQ(sub(1)->orthographic, 1);
    EXPECT_EQ(history_level_reason(history(), id()), UndoReason::scale_options);
    struct Setter {
        void (*set)(MVEngineContext**, int32_t, bool);
        uint32_t flag;
    };
    // The three setters share one signature, so one loop can check that each clears and sets its
    // own flag on the selected subplots.
    for (const Setter& s : {Setter{subplot_set_camtarget_auto, kCameraAutoTarget},
                            Setter{subplot_set_campos_auto, kCameraAutoPosition},
                            Setter{subplot_set_camup_auto, kCameraAutoUp}}) {
        s.set(host.holder(), id(), false);
        EXPECT_EQ(sub(0)->camera_flags & s.flag, 0u);
        s.set(host.holder(), id(), true);
        EXPECT_EQ(sub(0)->camera_flags & s.flag, s.flag);
        EXPECT_EQ(sub(1)->camera_flags & s.flag, s.flag);
    }
    grid(1, 2, 0b01);
    scale_set_3d(sub(0), false);
    // The only selected subplot is no longer three-dimensional, so the query answers false. It is
    // called here with null for every output.
    EXPECT_FALSE(subplot_get_camera_options(ctx(), id(), nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr));
}

TEST_F(Options, IdleProcessingAndMenus) {
    MVInstance* r = instance();
    r->idle_state = kIdleOff;
    r->next_idle_time = 5;
    EXPECT_FALSE(instance_idle_active(ctx(), id()));
    instance_set_idle_processing(ctx(), id(), true);
    EXPECT_EQ(r->idle_state, kIdleOn);
    // Switching on from off resets the next time from 5 to 0. Repeating the call below while idle
    // is already on keeps 5, so a pending wait is not cut short.
    EXPECT_EQ(r->next_idle_time, 0);
    EXPECT_TRUE(instance_idle_active(ctx(), id()));
    r->next_idle_time = 5;
    instance_set_idle_processing(ctx(), id(), true);
    EXPECT_EQ(r->next_idle_time, 5);
    instance_set_idle_processing(ctx(), id(), false);
    EXPECT_EQ(r->idle_state, kIdleOff);
    // Having a handler does not depend on whether idle processing is switched on.
    EXPECT_TRUE(instance_has_idle_handler(ctx(), id()));

    EXPECT_TRUE(instance_has_figure_choice(ctx(), id()));
    EXPECT_TRUE(instance_has_app_menus(ctx(), id()));
    EXPECT_TRUE(instance_can_select_all(ctx(), id()));
    r->option_flags = 0x07;  // noplotchoice
    EXPECT_FALSE(instance_has_figure_choice(ctx(), id()));
    r->option_flags = 0x22;  // noappmenus
    EXPECT_FALSE(instance_has_app_menus(ctx(), id()));
    // For an unknown instance the menus count as present, while figure choice and idle count as
    // absent.
    EXPECT_TRUE(instance_has_app_menus(ctx(), 99));
    EXPECT_FALSE(instance_has_figure_choice(ctx(), 99));
    EXPECT_FALSE(instance_idle_active(ctx(), 99));

    // An application without figures or idle handler.
    compile("variable v\n");
    // The state is forced on to show that idle still counts as inactive without a handler. The
    // instance is looked up again because compile ran since r was taken.
    instance()->idle_state = kIdleOn;
    EXPECT_FALSE(instance_has_figure_choice(ctx(), id()));
    EXPECT_FALSE(instance_idle_active(ctx(), id()));
}

TEST_F(Options, SetRectRedrawsTheSubplotAtOnce) {
    ASSERT_EQ(mv_init_instance(host.holder(), id()), 0);
    grid(1, 2, 0b10);
    instance()->free_layout = 1;
    take();
    clear_calls();
    EXPECT_EQ(subplot_set_rect(host.holder(), id(), 100, 300, 50, 150), 0);
    double f[4];
    scale_get_frame(sub(1), &f[0], &f[1], &f[2], &f[3]);
    EXPECT_EQ(numbers({f[0], f[1], f[2], f[3]}), "100 300 50 150");
    ASSERT_FALSE(log.calls.empty());
    // The first drawing call clips to the new frame, so the rectangle was applied before
    // rendering.
    EXPECT_EQ(log.calls.front(), "clip 100 300 50 150");
    ASSERT_GE(calls().size(), 1u);
    EXPECT_EQ(calls()[0], (LoggedCall{kRecordDraw, 0, 1}));
    EXPECT_EQ(ctx()->open_list_instance, -1);

    // A failing draw handler renders nothing, and the list is closed all the same.
    take();
    clear_calls();
    // The first handler call is made to fail, yet the command itself returns 0. The list must be
    // closed on this path too, and fail_call(-1, 0) ends the failures before the next part.
    fail_call(0, 7);
    EXPECT_EQ(subplot_set_rect(host.holder(), id(), 10, 30, 5, 15), 0);
    EXPECT_TRUE(log.calls.empty() || log.calls.front() != "clip 10 30 5 15");
    EXPECT_EQ(ctx()->open_list_instance, -1);
    fail_call(-1, 0);

    // On a grid the layout puts the frame back into its cell.
    instance()->free_layout = 0;
    clear_calls();
    EXPECT_EQ(subplot_set_rect(host.holder(), id(), 100, 300, 50, 150), 0);
    scale_get_frame(sub(1), &f[0], &f[1], &f[2], &f[3]);
    // The requested rectangle is overruled: with two columns of 600 / 2 = 300, subplot 1 gets 300
    // to 600 across and the full height.
    EXPECT_EQ(numbers({f[0], f[1], f[2], f[3]}), "300 600 0 400");
    EXPECT_FALSE(calls().empty());

    // Without a single selection the instance is only drawn.
    instance()->free_layout = 1;
    scale_set_frame(sub(1), 10, 30, 5, 15);
    // Two selected bits leave no single subplot to move, so the frame keeps 10 and no handler
    // runs.
    instance()->selection_mask = 0b11;
    clear_calls();
    EXPECT_EQ(subplot_set_rect(host.holder(), id(), 1, 2, 3, 4), 0);
    scale_get_frame(sub(1), &f[0], &f[1], &f[2], &f[3]);
    EXPECT_EQ(f[0], 10);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(subplot_set_rect(host.holder(), 99, 1, 2, 3, 4), mverr::nonexistentInstance);
}

TEST_F(Options, KeyCommandsReachTheSelectedSubplots) {
    ASSERT_EQ(mv_init_instance(host.holder(), id()), 0);
    grid(1, 1);
    sub(0)->scaled = 1;
    scale_set_mode(sub(0), 0x13, 0);
    scale_set_flags(sub(0), 0, 0x7000);
    const struct {
        int32_t key;
        uint32_t plot_grid;  // plot options under 0x7000 afterwards
        uint32_t scale;      // scale options under 0x13 afterwards
        // The rows build on each other, each starting from the state the row before left. From
        // 0x03, 'd' replaces the y bit 0x02 by 0x10 and gives 0x11; the last 'l' then takes 0x01
        // away and leaves 0x10.
        UndoReason reason;
    } steps[] = {
        {'g', 0x2000, 0, UndoReason::plot_options},
        {'g', 0x1000, 0, UndoReason::plot_options},
        {'G', 0x4000, 0, UndoReason::plot_options},
        {'l', 0x4000, 0x01, UndoReason::scale_options},
        {'L', 0x4000, 0x03, UndoReason::scale_options},
        {'d', 0x4000, 0x11, UndoReason::scale_options},
        {'l', 0x4000, 0x10, UndoReason::scale_options},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        // Each key asks for a repaint and records its own reason in the history: plot options for
        // the grid keys, scale options for the axis keys.
        EXPECT_EQ(mv_key_down(host.holder(), id(), s.key), kStatusRepaint);
        EXPECT_EQ(sub(0)->plot_options & 0x7000u, s.plot_grid);
        EXPECT_EQ(sub(0)->scale_options & 0x13u, s.scale);
        EXPECT_EQ(history_level_reason(history(), id()), s.reason);
    }
    // 'o' locks the scaled subplot, then releases it.
    EXPECT_EQ(mv_key_down(host.holder(), id(), 'o'), kStatusRepaint);
    EXPECT_TRUE(scale_is_locked_xy(sub(0)));
    EXPECT_EQ(mv_key_down(host.holder(), id(), 'o'), kStatusRepaint);
    EXPECT_FALSE(scale_is_locked_xy(sub(0)));

    // Drawing frames every selected subplot after rendering.
    grid(1, 2, 0b10);
    use_driver(Slots::selection);
    mv_draw(ctx(), id());
    ASSERT_FALSE(log.calls.empty());
    // The frame is the last entry, so rendering cannot paint over it. Subplot 1 of a 1-by-2 grid
    // covers 300 to 600 across.
    EXPECT_EQ(log.calls.back(), "sel 300 0 600 400 1");
}

TEST_F(Options, BackspaceAndIdleThroughTheEntryPoints) {
    ASSERT_EQ(mv_init_instance(host.holder(), id()), 0);
    // Backspace in free layout deletes the selected subplots.
    grid(1, 3, 0b010);
    instance()->free_layout = 1;
    // One of three subplots is selected and removed, which leaves a grid of two cells and a layout
    // entry in the history.
    EXPECT_EQ(mv_key_down(host.holder(), id(), 0x08), kStatusRepaint);
    EXPECT_EQ(instance()->rows * instance()->columns, 2);
    EXPECT_EQ(history_level_reason(history(), id()), UndoReason::layout);

    // An idle call on a 1-by-1 grid showing a named figure redraws its subplots.
    grid(1, 1);
    subplot_assign_figure(ctx(), id(), 0, 0, records(kRecordFigure)[0] - outcome.header, true);
    instance()->idle_enabled = 1;
    instance()->idle_state = kIdleOn;
    // A next time of 0 makes the idle call due at once.
    instance()->next_idle_time = 0;
    clear_calls();
    EXPECT_EQ(mv_idle(host.holder(), id(), true), kStatusRepaint);
    // The idle handler runs first, so the redraw can show what it changed. The second number of an
    // entry is the argument t_log has in the application text, and the idle call carries -1 where
    // the draw call carries its subplot.
    EXPECT_EQ(calls(), (std::vector<LoggedCall>{{kRecordIdle, 9, -1}, {kRecordDraw, 0, 0}}));
}

}  // namespace
}  // namespace mervato
