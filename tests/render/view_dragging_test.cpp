// Zoom, pan and camera drags through the mouse entry points. Expected limits and cameras are
// worked out by hand from the figures of the fixture's plots: data 0..10 fitted into each 2-D
// frame, and the unit cube's camera.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "render/support/view_fixture.h"

namespace mervato {
namespace {

using namespace testing;

// The curve's frames are 361.5 x 252 pixels and show the data 0..10 on both axes inside a margin
// of 2 % of the frame at each side: the data at a fraction f of a frame (from the left, or from
// the bottom) is 10 (f - 0.02) / 0.96, and a pixel along x is 10 / (0.96 x 361.5) of data, along
// y 10 / (0.96 x 252).
constexpr double data_at(double f) {
    return 10 * (f - 0.02) / 0.96;
}
constexpr double kDataPerPixelX = 10 / (0.96 * 361.5);
constexpr double kDataPerPixelY = 10 / (0.96 * 252);

// Expected x and y limits: x from, x to, y from, y to.
using Limits = std::array<double, 4>;

// A vector of the camera's space.
struct Vec3 {
    double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(double k, Vec3 a) {
    return {k * a.x, k * a.y, k * a.z};
}
Vec3 load(const double* v) {
    return {v[0], v[1], v[2]};
}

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
    static void expect_limits(const Subplot& actual, const Limits& expected, const char* what,
                              bool x_only = false) {
        for (int axis : {kAxisX, kAxisY}) {
            if (x_only && axis == kAxisY) continue;
            EXPECT_NEAR(actual.minimum[axis], expected[2 * axis], 1e-12) << what << axis;
            EXPECT_NEAR(actual.maximum[axis], expected[2 * axis + 1], 1e-12) << what << axis;
        }
    }
    static void expect_same_limits(const Subplot& actual, const Subplot& expected,
                                   const char* what) {
        expect_limits(actual,
                      Limits{expected.minimum[kAxisX], expected.maximum[kAxisX],
                             expected.minimum[kAxisY], expected.maximum[kAxisY]},
                      what);
    }
    static void expect_vector(const double* actual, Vec3 expected, const char* what) {
        EXPECT_NEAR(actual[0], expected.x, 1e-9) << what;
        EXPECT_NEAR(actual[1], expected.y, 1e-9) << what;
        EXPECT_NEAR(actual[2], expected.z, 1e-9) << what;
    }
    static void expect_camera(const Subplot& actual, Vec3 position, Vec3 target, Vec3 up) {
        expect_vector(actual.camera_position, position, "position");
        expect_vector(actual.camera_target, target, "target");
        expect_vector(actual.camera_up, up, "up");
    }
    static void expect_camera(const Subplot& actual, const Subplot& expected) {
        expect_camera(actual, load(expected.camera_position), load(expected.camera_target),
                      load(expected.camera_up));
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
    EXPECT_EQ(up(), kStatusRepaint);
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
        {kScalePixel, kModeZoom, kStatusNothingToDo},
        {kScalePixel, kModeZoomX, kStatusNothingToDo},
        {kScaleEqual, kModeZoom, 0},
        {kScaleEqual, kModeZoomX, kStatusNothingToDo},
        {0, kModeZoom3d, kStatusNothingToDo},
        {0, kModeMoveCloser, kStatusNothingToDo},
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
    EXPECT_EQ(drag(px(0, 0.5), py(0, 0.5)), kStatusRepaint);
    // Past the frame's right and bottom edges: the corner is clamped into the frame.
    EXPECT_EQ(drag(px(0, 0.5) + 2000, py(0, 0.5) + 2000), kStatusRepaint);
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
        // From (0.2, 0.3) to (0.6, 0.7) of the first frame, from its left and its top.
        const double x0 = px(0, 0.2), y0 = py(0, 0.3), x1 = px(0, 0.6), y1 = py(0, 0.7);
        ASSERT_EQ(down(x0, y0, c.shift), 0);
        drag(x1, y1, c.shift);
        EXPECT_EQ(up(c.shift), kStatusRepaint);
        // The rectangle's data; with shift, twice the shown ranges about the release point:
        // each limit goes to 2 e - c for the data e at its frame edge and c at the pointer.
        const Limits zoomed_in = {data_at(0.2), data_at(0.6), data_at(1 - 0.7), data_at(1 - 0.3)};
        const double cx = data_at(0.6), cy = data_at(1 - 0.7);
        const Limits zoomed_out = {2 * data_at(0) - cx, 2 * data_at(1) - cx, 2 * data_at(0) - cy,
                                   2 * data_at(1) - cy};
        for (int k = 0; k < 2; ++k) {
            expect_limits(subplot(k), c.shift ? zoomed_out : zoomed_in, "zoomed ",
                          c.mode == kModeZoomX);
        }
        EXPECT_EQ(instance()->selection_mask, 3u);
        EXPECT_EQ(ctx()->interaction.drag_rect_shown, 0);
        EXPECT_EQ(mv_undo(host.holder(), id()), kStatusRepaint);
        expect_same_limits(subplot(0), before[0], "undone ");
        expect_same_limits(subplot(1), before[1], "undone ");
    }
}

// ---- Drag mode ----

TEST_F(ViewDragging, DragStepsPanEveryFollowingSubplotByThePointerMotion) {
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "shift" : "no shift");
        open_pair();
        set_interaction_mode(host.holder(), kModeDrag);
        const double x0 = px(0, 0.5), y0 = py(0, 0.5);
        ASSERT_EQ(down(x0, y0, shift), 0);
        EXPECT_EQ(reason(), UndoReason::drag_press);
        EXPECT_EQ(drag(x0 + 40, y0 + 30, shift), kStatusRepaint);
        // The data follow the pointer 40 pixels right and 30 down.
        const double dx = 40 * kDataPerPixelX, dy = 30 * kDataPerPixelY;
        for (int k = 0; k < 2; ++k)
            expect_limits(subplot(k), {-dx, 10 - dx, dy, 10 + dy}, "panned ", shift);
        EXPECT_EQ(up(shift), kStatusRepaint);
        EXPECT_EQ(instance()->selection_mask, 3u);
    }
}

TEST_F(ViewDragging, TheDragReleaseAnswersZeroWithSelectionFrames) {
    with_selection_frames();
    open_pair();
    set_interaction_mode(host.holder(), kModeDrag);
    ASSERT_EQ(down(px(0, 0.5), py(0, 0.5)), 0);
    EXPECT_EQ(drag(px(0, 0.6), py(0, 0.5)), kStatusRepaint);
    recording.lines.clear();
    EXPECT_EQ(up(), 0);
    EXPECT_EQ(lines("draw_selection_frame").size(), 2u) << "both frames drawn again";
}

TEST_F(ViewDragging, TheWheelPansByOneTextLinePerNotch) {
    open(kApplication, 1, 1);
    set_interaction_mode(host.holder(), kModeDrag);
    EXPECT_EQ(figure_mouse_scroll(host.holder(), id(), px(0, 0.5), py(0, 0.5), 1, 2, false),
              kStatusRepaint);
    // One character width to the left and two text lines up.
    const double dx = kFakeCharWidth * kDataPerPixelX, dy = 2 * kFakeTextHeight * kDataPerPixelY;
    expect_limits(subplot(0), {dx, 10 + dx, -dy, 10 - dy}, "wheel ");
}

// ---- Camera ----

TEST_F(ViewDragging, CameraStepsMoveTheCameraAndOneUndoRestoresIt) {
    // The unit cube's default camera, in the cube's scaled space: orthographic, at (-3, -2, 1)
    // looking at (0.5, 0.5, 0.5), z up; its view's right vector is (2, -3, 0) / sqrt 13 and its
    // up vector (3, 2, 13) / sqrt 182. In perspective the position lies at the same bearing,
    // (-3, -2, 1) / sqrt 14, from the target.
    constexpr double kPi = std::numbers::pi;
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
    const Vec3 z_up = {0, 0, 1};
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
        const Vec3 position = load(s.camera_position), target = load(s.camera_target);
        if (!c.perspective) {
            expect_camera(before, {-3, -2, 1}, {0.5, 0.5, 0.5}, z_up);
        } else {
            const Vec3 bearing = (1 / std::sqrt(14.0)) * Vec3{-3, -2, 1};
            const Vec3 offset = position - target;
            expect_vector(before.camera_target, {0.5, 0.5, 0.5}, "target");
            expect_vector(s.camera_position, target + std::hypot(offset.x, offset.y, offset.z) *
                                                          bearing,
                          "position");
        }
        Vec3 want_position = position, want_target = target, want_up = z_up;
        double x0 = cx, y0 = cy, x1 = cx, y1 = cy;
        const std::string name = c.name;
        if (name == "orbit right") {
            // A quarter turn about z, clockwise seen from above: (x, y) becomes (y, -x).
            x1 = cx + half;
            want_position = {-2, 3, 1};
        } else if (name == "orbit up") {
            // A quarter turn about the right vector: the position, perpendicular to it, goes to
            // right x position = ((-3, -2, 0) - 13 (0, 0, 1)) / sqrt 13.
            y1 = cy - (s.char_height >= 0 ? half : -half);  // up on the screen
            want_position = (1 / std::sqrt(13.0)) * Vec3{-3, -2, -13};
        } else if (name == "roll") {
            // A quarter turn of the up vector u about the line of sight d = (3.5, 2.5, -0.5):
            // (u.d) d / |d|^2 + d x u / |d|, with |d|^2 = 18.75 and d x u = (2.5, -3.5, 0).
            x0 = cx + 50;
            y1 = cy + 50;
            want_up = (-0.5 / 18.75) * Vec3{3.5, 2.5, -0.5} +
                      (1 / std::sqrt(18.75)) * Vec3{2.5, -3.5, 0};
        } else if (name == "dolly laterally") {
            // The target follows the pointer 10 pixels right and 20 down the screen, in pixels
            // of the projection: -10 right + 20 up, over the pixels per unit.
            x1 = cx + 10;
            y1 = cy + 20;
            const double down_screen = s.char_height < 0 ? -20 : 20;
            want_target = target + (1 / s.map[kMapXFactor]) *
                                       ((-10 / std::sqrt(13.0)) * Vec3{2, -3, 0} +
                                        (down_screen / std::sqrt(182.0)) * Vec3{3, 2, 13});
        } else if (name == "pan and tilt") {
            // Half the frame across turns the line of sight about z by 0.06 quarter turns per
            // degree of the view angle, which spans the frame's smaller side less its margins
            // (252 - 4 lines of 12 = 204 pixels) at the projection's pixels per unit; the
            // position keeps its offset from the turned target.
            x1 = cx + half;
            const double view_degrees = 2 * std::atan(102 / s.map[kMapXFactor]) * 180 / kPi;
            const double a = 0.06 / view_degrees * kPi / 2;
            const Vec3 d = target - position;
            want_target = position + Vec3{std::cos(a) * d.x - std::sin(a) * d.y,
                                          std::sin(a) * d.x + std::cos(a) * d.y, d.z};
            want_position = want_target + (position - target);
        } else {
            // 60 pixels along the frame's diagonal (hypot(361.5, 252)), doubled, is the share
            // of the distance by which the camera backs away; with shift the target stays.
            x0 = cx + 30;
            x1 = cx + 90;
            const Vec3 back = (120 / std::hypot(361.5, 252.0)) * (position - target);
            want_position = position + back;
            if (!c.shift) want_target = target + back;
        }
        ASSERT_EQ(down(x0, y0, c.shift), 0);
        EXPECT_EQ(reason(), UndoReason::camera_press);
        EXPECT_EQ(drag(x1, y1, c.shift), kStatusRepaint);
        expect_camera(subplot(0), want_position, want_target, want_up);
        EXPECT_EQ(up(c.shift), kStatusRepaint);
        EXPECT_EQ(mv_undo(host.holder(), id()), kStatusRepaint);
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
    EXPECT_EQ(drag(px(0, 0.9), py(0, 0.1)), kStatusRepaint);
    expect_camera(subplot(0), before);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(subplot(0).camera_position[i]));
}

}  // namespace
}  // namespace mervato
