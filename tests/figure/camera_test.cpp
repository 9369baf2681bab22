// The 3-D camera: the view matrix and projection scale of a unit cube, the automatic data
// aspect, and every camera operation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "figure/support/subplot_fixture.h"

namespace mervato {
namespace {

using testing::cube_subplot;
using testing::fitted_subplot;
using testing::fresh_subplot;

// A plain triple that lets a test write an expected vector as a braced list. The helpers below
// copy view rows and Subplot arrays into it, so a saved V3 keeps the old value after the camera
// moves.
struct V3 {
    double x, y, z;
};

// The view is indexed as a row-major matrix with four columns, so r = 2 reads view[8], view[9] and
// view[10]. The fourth column is left out, and r must be 0 to 2 to get a camera axis.
V3 row(const Subplot& s, int r) {
    return {s.view[4 * r], s.view[4 * r + 1], s.view[4 * r + 2]};
}
V3 vec(const double* v) {
    return {v[0], v[1], v[2]};
}
double dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The tolerance is absolute and applies to each component separately, so larger expected values
// get no extra slack.
void expect_vec(V3 actual, V3 expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Takes all nine dot products of the three axes: 1 on the diagonal proves unit length, 0 elsewhere
// proves right angles. It does not tell a left-handed set from a right-handed one.
void expect_orthonormal(const Subplot& s) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(dot(row(s, i), row(s, j)), i == j ? 1 : 0, 1e-12) << i << " " << j;
    }
}

// Projects one data point; depth is w.
void project(const Subplot& s, V3 p, double* px, double* py, double* depth = nullptr) {
    double d = 0;
    // The addresses are those of the by-value copy p, and the count of 1 makes each coordinate a
    // one-element array. The depth always goes to the local d, so callers may pass no depth
    // pointer.
    scale_project_points_3d(&s, &p.x, &p.y, &p.z, 1, px, py, &d);
    if (depth) *depth = d;
}

// Feeds two opposite corners, (0, 0, zr[0]) and (xr, yr, zr[1]), so the data ranges are xr and yr.
// A null zr stands for data without z values.
Subplot data_box(double xr, double yr, const double* zr) {
    Subplot s = fresh_subplot();
    scale_set_3d(&s, true);
    const double xs[2] = {0, xr}, ys[2] = {0, yr};
    scale_extend_limits_by_data(&s, xs, ys, zr, 2);
    return s;
}

Subplot perspective_cube() {
    Subplot s = cube_subplot();
    camera_set_orthographic(&s, false);
    return s;
}

// The automatic camera looks from the direction (-3, -2, 1), whose length is √14. Row 2 points
// from the target back to the camera. Row 0 is up × back, (0, 0, 1) × (-3, -2, 1) = (2, -3, 0),
// and row 1 is back × right = (3, 2, 13), each divided by its length.
TEST(SubplotCamera, UnitCubeView) {
    const Subplot s = cube_subplot();
    EXPECT_EQ(s.scaled, 1);
    expect_vec(vec(s.aspect), {1, 1, 1});
    expect_vec(vec(s.camera_target), {0.5, 0.5, 0.5});
    const double r14 = std::sqrt(14.0), r13 = std::sqrt(13.0), r182 = std::sqrt(182.0);
    expect_vec(row(s, 2), {-3 / r14, -2 / r14, 1 / r14});
    expect_vec(row(s, 0), {2 / r13, -3 / r13, 0});
    expect_vec(row(s, 1), {3 / r182, 2 / r182, 13 / r182});
    EXPECT_EQ(s.view[11], -1);
    EXPECT_EQ(s.view[15], 1);
    // √3 is the diagonal of the unit cube, so one unit spans about 577.35 pixels and the diagonal
    // spans 1000. The y factor is negative because pixel y grows downward.
    EXPECT_NEAR(s.map[kMapXFactor], 1000 / std::sqrt(3.0), 1e-9);
    EXPECT_NEAR(s.map[kMapYFactor], -1000 / std::sqrt(3.0), 1e-9);
    double px, py;
    // The target is the cube's centre, and it must land in the middle of the frame.
    project(s, {0.5, 0.5, 0.5}, &px, &py);
    EXPECT_NEAR(px, 500, 1e-9);
    EXPECT_NEAR(py, 500, 1e-9);
    // Up in the data is up on the screen (pixel y grows downward here).
    project(s, {0.5, 0.5, 1}, &px, &py);
    EXPECT_LT(py, 500);
}

TEST(SubplotCamera, FitFlagTouchesTheFrameWithTheFarthestCorner) {
    for (bool perspective : {false, true}) {
        Subplot s = cube_subplot();
        camera_set_orthographic(&s, !perspective);
        s.camera_flags |= kCameraFit;
        // The flag is set straight in the field, which recomputes nothing, so the scale has to be
        // computed before projecting.
        scale_compute(&s);
        double farthest = 0;
        for (int c = 0; c < 8; ++c) {
            double px, py;
            // The three low bits of c choose the corner: c = 5 gives (1, 0, 1).
            project(s, {double(c & 1), double((c >> 1) & 1), double((c >> 2) & 1)}, &px, &py);
            // Keeps the larger of the horizontal and vertical distances from the centre (500,
            // 500). A maximum of exactly 500 means that some corner touches an edge and none lies
            // outside.
            farthest = std::fmax(farthest, std::fmax(std::fabs(px - 500), std::fabs(py - 500)));
        }
        EXPECT_NEAR(farthest, 500, 1e-9) << perspective;
    }
}

// The ranges set the aspect: 10, 10 and 1 give 10:10:1. A ratio of 1.02 snaps to 1 while 1.1 is
// kept, and without z values the aspect stays 1 on each axis.
TEST(SubplotCamera, AutomaticAspect) {
    const double unit[2] = {0, 1};
    struct Case {
        double xr, yr;
        const double* zr;
        V3 expected;
    } cases[] = {
        {10, 10, unit, {10, 10, 1}},
        {1, 1.02, unit, {1, 1, 1}},
        {1, 1.1, unit, {1, 1.1, 1}},
        {10, 10, nullptr, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        const Subplot s = data_box(c.xr, c.yr, c.zr);
        expect_vec(vec(s.aspect), c.expected);
        expect_vec(vec(s.inverse_aspect), {1 / c.expected.x, 1 / c.expected.y, 1 / c.expected.z});
    }
    // Equal scaling keeps the aspect 1.
    Subplot e = data_box(10, 10, unit);
    e.scale_options = kScaleEqual;
    scale_compute(&e);
    expect_vec(vec(e.aspect), {1, 1, 1});
}

// Nearby ratios snap, such as 1.22 to 1.2 and 1.32 to 4/3, while 1.1 and 4.98 come back unchanged.
// 7.4 goes down to 7 and the halfway value 7.5 goes up to 8. The comparison is exact, so the
// result must be the same double as the literal.
TEST(SubplotCamera, SnapRatio) {
    const double cases[][2] = {{1.02, 1},    {1.1, 1.1}, {1.22, 1.2}, {1.32, 4.0 / 3},
                               {4.98, 4.98}, {7.4, 7},   {7.5, 8},    {2.26, 2.25}};
    for (const auto& c : cases)
        EXPECT_EQ(scale_snap_ratio(c[0]), c[1]) << c[0];
}

// An up vector parallel to the view direction has a zero cross product with it, so it cannot give
// a right axis. The first case equals the automatic direction (-3, -2, 1); the second needs the
// camera moved onto the z axis first.
TEST(SubplotCamera, UpAlongTheViewStillGivesAnOrthonormalView) {
    for (V3 up : {V3{-3, -2, 1}, V3{0, 0, 5}}) {
        Subplot s = cube_subplot();
        if (up.z == 5) camera_set_position(&s, 0, 0, 1);
        camera_set_up(&s, up.x, up.y, up.z);
        EXPECT_EQ(s.camera_flags & kCameraAutoUp, 0u);
        expect_orthonormal(s);
    }
}

TEST(SubplotCamera, OrbitRollZoom) {
    Subplot s = cube_subplot();
    camera_orbit(&s, std::numbers::pi / 2, 0);
    // A quarter turn maps (x, y) to (-y, x), so (-3, -2) becomes (2, -3) and the height 1 stays.
    expect_vec(vec(s.camera_position), {2, -3, 1});
    EXPECT_EQ(s.camera_flags & kCameraAutoPosition, 0u);
    expect_orthonormal(s);

    // A second turn about the right vector tilts the view: the position leaves the old height.
    Subplot tilt = cube_subplot();
    camera_orbit(&tilt, 0, 0.3);
    EXPECT_NE(tilt.camera_position[2], 1);
    // Orbiting keeps the length: 9 + 4 + 1 = 14 before and after the tilt.
    EXPECT_NEAR(dot(vec(tilt.camera_position), vec(tilt.camera_position)), 14, 1e-9);

    Subplot r = cube_subplot();
    camera_roll(&r, 0);
    expect_vec(vec(r.camera_up), {0, 0, 1});
    // Even a roll of zero makes the up vector manual, and comparing the whole flag word shows that
    // no other bit changed.
    EXPECT_EQ(r.camera_flags, kCameraFlagsReset & ~kCameraAutoUp);

    Subplot z = cube_subplot();
    const double xf = z.map[kMapXFactor], yf = z.map[kMapYFactor];
    camera_zoom(&z, 2);
    EXPECT_EQ(z.view_zoom, 2);
    EXPECT_NEAR(z.map[kMapXFactor], 2 * xf, 1e-9);
    EXPECT_NEAR(z.map[kMapYFactor], 2 * yf, 1e-9);
    EXPECT_EQ(z.camera_flags & kCameraAutoZoom, 0u);
    // Releasing the locked axes gives the zoom back to the automatic camera.
    scale_release_locked_axes(&z);
    scale_compute(&z);
    EXPECT_EQ(z.view_zoom, 1);
}

// In an orthographic view the position acts as a direction, so a dolly moves only the target and
// the position stays automatic. In perspective both points move by v and both become manual,
// unless the last argument is true, which holds the target still.
TEST(SubplotCamera, DollyAndTranslate) {
    const double v[3] = {1, 0, 0};
    Subplot o = cube_subplot();
    camera_dolly(&o, v, false);
    expect_vec(vec(o.camera_target), {1.5, 0.5, 0.5});
    expect_vec(vec(o.camera_position), {-3, -2, 1});
    EXPECT_EQ(o.camera_flags & (kCameraAutoTarget | kCameraAutoPosition), kCameraAutoPosition);

    Subplot p = perspective_cube();
    const V3 position = vec(p.camera_position);
    camera_dolly(&p, v, false);
    expect_vec(vec(p.camera_target), {1.5, 0.5, 0.5});
    expect_vec(vec(p.camera_position), {position.x + 1, position.y, position.z});
    EXPECT_EQ(p.camera_flags & (kCameraAutoTarget | kCameraAutoPosition), 0u);

    Subplot q = perspective_cube();
    camera_dolly(&q, v, true);
    expect_vec(vec(q.camera_target), {0.5, 0.5, 0.5});
    expect_vec(vec(q.camera_position), {position.x + 1, position.y, position.z});
    EXPECT_EQ(q.camera_flags & kCameraAutoTarget, kCameraAutoTarget);

    for (bool perspective : {false, true}) {
        Subplot t = perspective ? perspective_cube() : cube_subplot();
        const V3 right = row(t, 0);
        // Converts 100 pixels to data units: orthographic gives 100 / 577.35, about 0.173. In
        // perspective the size on screen shrinks with depth, so the distance to the camera
        // multiplies it.
        const double scale = 100 * (perspective ? camera_distance(&t) : 1) / t.map[kMapXFactor];
        camera_translate(&t, 100, 0, 0, false);
        expect_vec(vec(t.camera_target),
                   {0.5 + scale * right.x, 0.5 + scale * right.y, 0.5 + scale * right.z});
    }
}

TEST(SubplotCamera, PanTurnsTheTargetAboutThePosition) {
    Subplot s = perspective_cube();
    subplot_set_campos_auto_flag(&s, false);  // an automatic position would follow the target
    const V3 p = vec(s.camera_position);
    const V3 t = vec(s.camera_target);
    camera_pan(&s, std::numbers::pi / 2, 0);
    // A quarter turn about z, counter-clockwise seen from above.
    expect_vec(vec(s.camera_target), {p.x - (t.y - p.y), p.y + (t.x - p.x), t.z});
    expect_vec(vec(s.camera_position), p);
    EXPECT_EQ(s.camera_flags & kCameraAutoTarget, 0u);
}

TEST(SubplotCamera, DistanceViewAngleAndProjection) {
    const Subplot flat = fitted_subplot();
    EXPECT_TRUE(std::isinf(camera_distance(&flat)));
    EXPECT_EQ(camera_get_view_angle(&flat), 0);
    Subplot s = cube_subplot();
    EXPECT_TRUE(std::isinf(camera_distance(&s)));
    EXPECT_FALSE(scale_is_perspective(&s));

    EXPECT_EQ(camera_set_projection(&s, true), 0);
    EXPECT_TRUE(scale_is_perspective(&s));
    // √42 is √3 · √14, the cube's diagonal times the length of (-3, -2, 1), so the distance is
    // about 16.85.
    EXPECT_NEAR(camera_distance(&s), 2.6 * std::sqrt(42.0), 1e-12);

    camera_set_view_angle(&s, 30);
    EXPECT_TRUE(scale_is_perspective(&s));
    EXPECT_NEAR(camera_get_view_angle(&s), 30, 1e-9);
    // A tiny angle counts as orthographic although it is not zero. The angle then goes back to 30
    // so that the zero case also starts from perspective.
    camera_set_view_angle(&s, 1e-8);
    EXPECT_FALSE(scale_is_perspective(&s));
    camera_set_view_angle(&s, 30);
    camera_set_view_angle(&s, 0);
    EXPECT_FALSE(scale_is_perspective(&s));
    EXPECT_EQ(camera_get_view_angle(&s), 0);
}

TEST(SubplotCamera, FlagsAndSetters) {
    Subplot s = cube_subplot();
    // Each variable starts as the opposite of the expected answer, so an output that is not
    // written fails the test.
    bool target = false, position = false, up = false, perspective = true;
    subplot_get_camera_flags(&s, &target, &position, &up, &perspective);
    EXPECT_TRUE(target && position && up);
    EXPECT_FALSE(perspective);
    subplot_get_camera_flags(&s, nullptr, nullptr, nullptr, &perspective);

    subplot_set_camtarget_auto_flag(&s, false);
    subplot_set_campos_auto_flag(&s, false);
    subplot_set_camup_auto_flag(&s, false);
    EXPECT_EQ(s.camera_flags, kCameraAutoZoom);
    subplot_set_campos_auto_flag(&s, true);
    EXPECT_EQ(s.camera_flags, kCameraAutoZoom | kCameraAutoPosition);

    const Subplot before = s;
    camera_set_orthographic(&s, true);
    // Choosing the projection already in use must leave every byte alone, including the manual
    // flags set above.
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);

    Subplot t = cube_subplot();
    camera_set_target(&t, 0, 0, 0);
    EXPECT_EQ(t.camera_flags & kCameraAutoTarget, 0u);
    double px, py;
    project(t, {0, 0, 0}, &px, &py);
    EXPECT_NEAR(px, 500, 1e-9);
    EXPECT_NEAR(py, 500, 1e-9);
    camera_set_position(&t, 0, -1, 0);
    EXPECT_EQ(t.camera_flags & kCameraAutoPosition, 0u);
    // The target is now the origin, so the row pointing back to the camera equals the position
    // itself. The up vector set next is perpendicular to it and becomes row 1 unchanged.
    expect_vec(row(t, 2), {0, -1, 0});
    camera_set_up(&t, 0, 0, -1);
    expect_vec(row(t, 1), {0, 0, -1});
}

}  // namespace
}  // namespace mervato
