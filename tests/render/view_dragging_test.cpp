// Zoom, pan and camera drags through the mouse entry points. Expected scales and cameras come
// from the scale code's own operations applied to copies of the subplots taken before the press.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "render/support/view_fixture.h"

namespace mervato {
namespace {

using namespace testing;

constexpr const char* kApplication =
    "variables a\ninit (a) = deal(0)\n"
    "figure \"Curve\"\ndraw drawCurve()\n"
    "figure \"Surface\"\ndraw drawSurface()\n"
    "functions {@\n"
    "function drawCurve()\n  plot([0 10], [0 10]);\n"
    "function drawSurface()\n  plot3([0 1 1], [0 0 1], [0 1 1]);\n"
    "@}\n";

class ViewDragging : public ViewFixture {
protected:
    // Two curves side by side, both selected.
    void open_pair() {
        open(kApplication, 1, 2);
        mv_set_subplot_selection(ctx(), id(), 3, false);
    }
    void open_surface() { open(kApplication, 1, 1, {1}); }
    UndoReason reason() { return history_level_reason(history(), id()); }

    // The x limits, and unless x_only the y limits (the redraw refits an automatic y axis to
    // the points inside a new x range).
    static void expect_limits(const Subplot& actual, const Subplot& expected, const char* what,
                              bool x_only = false) {
        for (int axis : {kAxisX, kAxisY}) {
            if (x_only && axis == kAxisY) continue;
            EXPECT_DOUBLE_EQ(actual.minimum[axis], expected.minimum[axis]) << what << axis;
            EXPECT_DOUBLE_EQ(actual.maximum[axis], expected.maximum[axis]) << what << axis;
        }
    }
    static void expect_camera(const Subplot& actual, const Subplot& expected) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(actual.camera_position[i], expected.camera_position[i], 1e-9) << i;
            EXPECT_NEAR(actual.camera_target[i], expected.camera_target[i], 1e-9) << i;
            EXPECT_NEAR(actual.camera_up[i], expected.camera_up[i], 1e-9) << i;
        }
    }
};

// ---- Zoom press ----

TEST_F(ViewDragging, AZoomPressOpensALevelUntilTheZoomRangeIsUsedUp) {
    open(kApplication, 1, 1);
    set_interaction_mode(host.holder(), kModeZoom);
    const double x = px(0, 0.5), y = py(0, 0.5);
    EXPECT_EQ(down(x, y), 0);
    EXPECT_EQ(reason(), UndoReason::zoom_press);
    const double* rect = ctx()->interaction.drag_rect;
    EXPECT_EQ(std::vector<double>(rect, rect + 4), (std::vector<double>{x, y, x, y}));
    EXPECT_EQ(up(), kRepaint);
    // Each click halves the ranges; the first range allows five.
    int clicks = 1;
    while (down(x, y) == 0) {
        up();
        ++clicks;
    }
    EXPECT_EQ(clicks, 5);
    EXPECT_EQ(ctx()->dragged_subplot, -1);
    EXPECT_EQ(down(x, y, true), 0) << "zooming out is still allowed";
}

TEST_F(ViewDragging, ScaleOptionsAndTheThreeDZoomModesRefuseTheZoomPress) {
    struct Case {
        uint32_t options;
        int32_t stored;
        int expected;
    };
    const Case cases[] = {
        {kScalePixel, kModeZoom, kNothingToDo}, {kScalePixel, kModeZoomX, kNothingToDo},
        {kScaleEqual, kModeZoom, 0},            {kScaleEqual, kModeZoomX, kNothingToDo},
        {0, kModeZoom3d, kNothingToDo},         {0, kModeMoveCloser, kNothingToDo},
    };
    open(kApplication, 1, 1);
    for (const Case& c : cases) {
        subplot(0).scale_options = c.options;
        ctx()->interaction_mode = c.stored;
        EXPECT_EQ(down(px(0, 0.5), py(0, 0.5)), c.expected) << c.options << " " << c.stored;
        if (c.expected != 0) {
            EXPECT_EQ(ctx()->dragged_subplot, -1);
        }
        up();
    }
}

// ---- Zoom steps ----

TEST_F(ViewDragging, WithoutSelectionFramesTheRepaintDrawsTheRectangleInEveryFollowingSubplot) {
    open_pair();
    set_interaction_mode(host.holder(), kModeZoom);
    const double x0 = px(0, 0.25), y0 = py(0, 0.25);
    ASSERT_EQ(down(x0, y0), 0);
    EXPECT_EQ(ctx()->interaction.drag_selection, 3);
    EXPECT_EQ(drag(px(0, 0.5), py(0, 0.5)), kRepaint);
    // Past the frame's right and bottom edges: the corner is clamped into the frame.
    EXPECT_EQ(drag(px(0, 0.5) + 2000, py(0, 0.5) + 2000), kRepaint);
    EXPECT_TRUE(lines("draw_selection_frame").empty());
    recording.lines.clear();
    mv_draw(ctx(), id());
    const Subplot& s0 = subplot(0);
    const double shift = subplot(1).inner[0] - s0.inner[0];
    const std::vector<std::string> expected = {
        "draw_focus_rect(" + format_number(x0) + ", " + format_number(y0) + ", " +
            format_number(s0.inner[1]) + ", " + format_number(s0.inner[3]) + ")",
        "draw_focus_rect(" + format_number(x0 + shift) + ", " + format_number(y0) + ", " +
            format_number(s0.inner[1] + shift) + ", " + format_number(s0.inner[3]) + ")",
    };
    EXPECT_EQ(lines("draw_focus_rect"), expected);
}

TEST_F(ViewDragging, WithSelectionFramesEachStepErasesThePreviousRectangle) {
    with_selection_frames();
    open_pair();
    set_interaction_mode(host.holder(), kModeZoom);
    const double x0 = px(0, 0.25), y0 = py(0, 0.25);
    const double x1 = px(0, 0.5), y1 = py(0, 0.5);
    const double x2 = px(0, 0.75), y2 = py(0, 0.5);
    const double d = subplot(1).inner[0] - subplot(0).inner[0];
    ASSERT_EQ(down(x0, y0), 0);
    recording.lines.clear();
    EXPECT_EQ(drag(x1, y1), 0);
    EXPECT_EQ(lines("draw_selection_frame"),
              (std::vector<std::string>{frame_line(x0, y0, x1, y1, 1),
                                        frame_line(x0 + d, y0, x1 + d, y1, 1)}));
    recording.lines.clear();
    EXPECT_EQ(drag(x2, y2), 0);
    EXPECT_EQ(lines("draw_selection_frame"),
              (std::vector<std::string>{frame_line(x0, y0, x1, y1, 0),
                                        frame_line(x0, y0, x2, y2, 1),
                                        frame_line(x0 + d, y0, x1 + d, y1, 0),
                                        frame_line(x0 + d, y0, x2 + d, y2, 1)}));
}

TEST_F(ViewDragging, ZoomAlongXDrawsBandsOfTheFullFrameHeight) {
    with_selection_frames();
    open_pair();
    set_interaction_mode(host.holder(), kModeZoomX);
    const double x0 = px(0, 0.25), x1 = px(0, 0.5);
    const double d = subplot(1).inner[0] - subplot(0).inner[0];
    const double top = subplot(0).inner[2], bottom = subplot(0).inner[3];
    ASSERT_EQ(down(x0, py(0, 0.3)), 0);
    recording.lines.clear();
    EXPECT_EQ(drag(x1, py(0, 0.6)), 0);
    EXPECT_EQ(lines("draw_selection_frame"),
              (std::vector<std::string>{frame_line(x0, top, x1, bottom, 1),
                                        frame_line(x0 + d, top, x1 + d, bottom, 1)}));
    EXPECT_EQ(ctx()->interaction.drag_rect[1], 0);
    EXPECT_EQ(ctx()->interaction.drag_rect[3], 0);
}

TEST_F(ViewDragging, NoRectangleWithShiftOrOnAThreeDSubplot) {
    with_selection_frames();
    open_pair();
    set_interaction_mode(host.holder(), kModeZoom);
    ASSERT_EQ(down(px(0, 0.25), py(0, 0.25), true), 0);
    EXPECT_EQ(drag(px(0, 0.5), py(0, 0.5), true), 0);
    up(true);
    open_surface();
    ASSERT_EQ(down(px(0, 0.25), py(0, 0.25)), 0);
    EXPECT_EQ(drag(px(0, 0.5), py(0, 0.5)), 0);
    EXPECT_TRUE(lines("draw_selection_frame").empty());
    EXPECT_EQ(ctx()->interaction.drag_rect_shown, 0);
}

// ---- Zoom release ----

TEST_F(ViewDragging, TheReleaseZoomsEveryFollowingSubplotAndOneUndoRestoresThem) {
    struct Case {
        int32_t mode;
        bool shift;
    };
    for (const Case c : {Case{kModeZoom, false}, Case{kModeZoom, true}, Case{kModeZoomX, false},
                         Case{kModeZoomX, true}}) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.shift ? " shift" : ""));
        open_pair();
        set_interaction_mode(host.holder(), c.mode);
        const Subplot before[2] = {subplot(0), subplot(1)};
        Subplot expected[2] = {subplot(0), subplot(1)};
        const double x0 = px(0, 0.2), y0 = py(0, 0.3), x1 = px(0, 0.6), y1 = py(0, 0.7);
        ASSERT_EQ(down(x0, y0, c.shift), 0);
        drag(x1, y1, c.shift);
        EXPECT_EQ(up(c.shift), kRepaint);
        for (int k = 0; k < 2; ++k) {
            const double d = before[k].inner[0] - before[0].inner[0];
            Subplot* e = &expected[k];
            // With shift the step keeps the pointer in the start point.
            if (c.mode == kModeZoom && c.shift) scale_zoom_out_rect(e, x1 + d, y1);
            if (c.mode == kModeZoom && !c.shift) scale_zoom_to_rect(e, x0 + d, x1 + d, y0, y1);
            if (c.mode == kModeZoomX && c.shift) scale_zoom_out_x(e, x1 + d);
            if (c.mode == kModeZoomX && !c.shift) scale_zoom_x_to_range(e, x0 + d, x1 + d);
            expect_limits(subplot(k), *e, "zoomed ", c.mode == kModeZoomX);
        }
        EXPECT_EQ(instance()->selection_mask, 3u);
        EXPECT_EQ(ctx()->interaction.drag_rect_shown, 0);
        EXPECT_EQ(mv_undo(host.holder(), id()), kRepaint);
        expect_limits(subplot(0), before[0], "undone ");
        expect_limits(subplot(1), before[1], "undone ");
    }
}

// ---- Drag mode ----

TEST_F(ViewDragging, DragStepsPanEveryFollowingSubplotByThePointerMotion) {
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "shift" : "no shift");
        open_pair();
        set_interaction_mode(host.holder(), kModeDrag);
        Subplot expected[2] = {subplot(0), subplot(1)};
        const double x0 = px(0, 0.5), y0 = py(0, 0.5);
        ASSERT_EQ(down(x0, y0, shift), 0);
        EXPECT_EQ(reason(), UndoReason::drag_press);
        EXPECT_EQ(drag(x0 + 40, y0 + 30, shift), kRepaint);
        for (int k = 0; k < 2; ++k) {
            if (shift) {
                scale_pan_x(&expected[k], 40);
            } else {
                scale_pan(&expected[k], 40, 30);
            }
            expect_limits(subplot(k), expected[k], "panned ", shift);
        }
        EXPECT_EQ(up(shift), kRepaint);
        EXPECT_EQ(instance()->selection_mask, 3u);
    }
}

TEST_F(ViewDragging, TheDragReleaseAnswersZeroWithSelectionFrames) {
    with_selection_frames();
    open_pair();
    set_interaction_mode(host.holder(), kModeDrag);
    ASSERT_EQ(down(px(0, 0.5), py(0, 0.5)), 0);
    EXPECT_EQ(drag(px(0, 0.6), py(0, 0.5)), kRepaint);
    recording.lines.clear();
    EXPECT_EQ(up(), 0);
    EXPECT_EQ(lines("draw_selection_frame").size(), 2u) << "both frames drawn again";
}

TEST_F(ViewDragging, TheWheelPansByOneTextLinePerNotch) {
    open(kApplication, 1, 1);
    set_interaction_mode(host.holder(), kModeDrag);
    Subplot expected = subplot(0);
    EXPECT_EQ(figure_mouse_scroll(host.holder(), id(), px(0, 0.5), py(0, 0.5), 1, 2, false),
              kRepaint);
    scale_pan(&expected, -1 * kFakeCharWidth, -2 * kFakeTextHeight);
    expect_limits(subplot(0), expected, "wheel ");
}

// ---- Camera ----

TEST_F(ViewDragging, CameraStepsMoveTheCameraAndOneUndoRestoresIt) {
    struct Case {
        const char* name;
        int32_t stored;  // written directly into the context
        bool shift;
        bool perspective;
    };
    const Case cases[] = {
        {"orbit right", kModeDrag, false, false},   {"orbit up", kModeDrag, false, false},
        {"roll", kModeRoll, false, false},          {"dolly laterally", kModeDrag, true, false},
        {"pan and tilt", kModePanTilt, false, true}, {"dolly forward", kModeZoomX, false, true},
        {"dolly forward, target fixed", kModeZoomX, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_surface();
        camera_set_projection(&subplot(0), c.perspective);
        instance_store_plot_state(ctx(), id());
        ctx()->interaction_mode = c.stored;
        Subplot& s = subplot(0);
        const double cx = (s.inner[0] + s.inner[1]) / 2, cy = (s.inner[2] + s.inner[3]) / 2;
        const double half = 0.5 * std::fmax(std::fabs(s.inner[1] - s.inner[0]),
                                            std::fabs(s.inner[3] - s.inner[2]));
        const Subplot before = s;
        Subplot expected = s;
        double x0 = cx, y0 = cy, x1 = cx, y1 = cy;
        const std::string name = c.name;
        if (name == "orbit right") {
            x1 = cx + half;
            camera_orbit(&expected, -std::numbers::pi / 2, 0);
        } else if (name == "orbit up") {
            y1 = cy - (s.char_height >= 0 ? half : -half);  // up on the screen
            camera_orbit(&expected, 0, std::numbers::pi / 2);
        } else if (name == "roll") {
            x0 = cx + 50;
            y1 = cy + 50;
            camera_roll(&expected, std::numbers::pi / 2);
        } else if (name == "dolly laterally") {
            x1 = cx + 10;
            y1 = cy + 20;
            camera_translate(&expected, -10, s.char_height < 0 ? -20 : 20, 0, false);
        } else if (name == "pan and tilt") {
            x1 = cx + half;
            camera_pan(&expected, 0.06 / camera_get_view_angle(&s) * std::numbers::pi / 2, 0);
        } else {
            x0 = cx + 30;
            x1 = cx + 90;
            const double diagonal = std::hypot(s.inner[1] - s.inner[0], s.inner[3] - s.inner[2]);
            camera_translate(&expected, 0, 0, 2 * s.map[kMapXFactor] * 60 / diagonal, c.shift);
        }
        ASSERT_EQ(down(x0, y0, c.shift), 0);
        EXPECT_EQ(reason(), UndoReason::camera_press);
        EXPECT_EQ(drag(x1, y1, c.shift), kRepaint);
        expect_camera(subplot(0), expected);
        EXPECT_EQ(up(c.shift), kRepaint);
        EXPECT_EQ(mv_undo(host.holder(), id()), kRepaint);
        expect_camera(subplot(0), before);
    }
}

TEST_F(ViewDragging, PanAndTiltDoesNothingInOrthographicProjection) {
    open_surface();
    camera_set_projection(&subplot(0), false);
    ASSERT_EQ(camera_get_view_angle(&subplot(0)), 0);
    ctx()->interaction_mode = kModePanTilt;
    const Subplot before = subplot(0);
    ASSERT_EQ(down(px(0, 0.5), py(0, 0.5)), 0);
    EXPECT_EQ(drag(px(0, 0.9), py(0, 0.1)), kRepaint);
    expect_camera(subplot(0), before);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(subplot(0).camera_position[i]));
}

}  // namespace
}  // namespace mervato
