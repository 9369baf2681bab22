// Zoom, pan, conversions between pixels and data, and point projection on the plain fitted
// record (data 0..10 on both axes in a 500 x 500 frame: x = (10, 48), y = (490, -48)).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/numeric_constants.h"
#include "figure/support/subplot_fixture.h"

namespace mervato {
namespace {

using testing::cube_subplot;
using testing::fitted_subplot;
using testing::fresh_subplot;

void expect_limits(const Subplot& s, int axis, double min, double max, double tol = 1e-9) {
    EXPECT_NEAR(s.minimum[axis], min, tol) << "axis " << axis;
    EXPECT_NEAR(s.maximum[axis], max, tol) << "axis " << axis;
}

// A rectangle of 2 by 2 pixels is too small to count as a dragged one, so the zoom treats it as a
// click and magnifies by 2 about the point.
bool click(Subplot* s, double x, double y) {
    return scale_zoom_to_rect(s, x - 1, x + 1, y - 1, y + 1);
}

TEST(SubplotZoom, ClicksHalveTheRangesUntilTheNarrowestRange) {
    Subplot s = fitted_subplot();
    ASSERT_TRUE(click(&s, 250, 250));
    // The click hits the value (250 - 10) / 48 = 5, the centre of 0..10, so the width of 10
    // becomes 5 about it.
    expect_limits(s, kAxisX, 2.5, 7.5);
    expect_limits(s, kAxisY, 2.5, 7.5);
    EXPECT_EQ(s.axis_state[kAxisX], kAxisLocked);
    EXPECT_EQ(s.axis_state[kAxisY], kAxisLocked);
    // A locked range has no margin: 5 units fill 500 pixels, a factor of 100, and 2.5 at pixel 0
    // needs the offset -250.
    EXPECT_NEAR(s.map[kMapXOffset], -250, 1e-9);
    EXPECT_NEAR(s.map[kMapXFactor], 100, 1e-12);
    // The zoom bounds come from the first range of 10: a twentieth and twenty times its width.
    EXPECT_EQ(s.narrowest[0], 0.5);
    EXPECT_EQ(s.widest[1], 200);
    // The width is compared with the bound before the zoom, not after it: 0.625 is still above
    // 0.5, so the step to 0.3125 is allowed and the next click is refused.
    for (double range : {2.5, 1.25, 0.625, 0.3125}) {
        ASSERT_TRUE(click(&s, 250, 250)) << range;
        EXPECT_NEAR(s.maximum[kAxisX] - s.minimum[kAxisX], range, 1e-12);
    }
    const Subplot before = s;
    EXPECT_FALSE(click(&s, 250, 250));
    // A refused zoom must leave the whole record unchanged, byte for byte.
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

TEST(SubplotZoom, RectangleAndAxisRanges) {
    Subplot s = fitted_subplot();
    // The corners may come in either order. Pixel 100 gives (100 - 10) / 48 = 1.875 and pixel 400
    // gives 8.125; y gives the same two values with its ends exchanged.
    ASSERT_TRUE(scale_zoom_to_rect(&s, 400, 100, 100, 400));
    expect_limits(s, kAxisX, 1.875, 8.125);
    expect_limits(s, kAxisY, 1.875, 8.125);

    Subplot x = fitted_subplot();
    ASSERT_TRUE(scale_zoom_x_to_range(&x, 100, 400));
    expect_limits(x, kAxisX, 1.875, 8.125);
    expect_limits(x, kAxisY, 0, 10);
    EXPECT_EQ(x.axis_state[kAxisX], kAxisLocked);
    EXPECT_EQ(x.axis_state[kAxisY], kAxisAutomatic);

    Subplot narrow = fitted_subplot();
    ASSERT_TRUE(scale_zoom_x_to_range(&narrow, 250, 255));  // 5 < 500 / 50
    EXPECT_NEAR(narrow.maximum[kAxisX] - narrow.minimum[kAxisX], 5, 1e-12);
    // The point keeps its place in the frame instead of moving to the middle. With p = (252.5 -
    // 10) / 48, halving both distances gives ends p / 2 and p / 2 + 5, whose sum is p + 5.
    EXPECT_NEAR(narrow.minimum[kAxisX] + narrow.maximum[kAxisX], (252.5 - 10) / 48 + 5, 1e-12);

    Subplot p = fitted_subplot();
    scale_zoom_about_point(&p, 250, 250, 2);
    expect_limits(p, kAxisX, 2.5, 7.5);
    expect_limits(p, kAxisY, 2.5, 7.5);

    Subplot lg = fitted_subplot({1, 100}, {0, 10});
    lg.scale_options = kScaleXLog;
    scale_fit_limits(&lg, true, 0);  // 1 at pixel 0, 100 at pixel 500
    scale_zoom_about_point(&lg, 250, 250, 2);
    // On a logarithmic axis the halving happens in decades: pixel 250 is 10, and one decade about
    // it runs from 10^0.5 to 10^1.5.
    expect_limits(lg, kAxisX, std::sqrt(10.0), std::sqrt(1000.0), 1e-9);

    Subplot unscaled = fresh_subplot();
    // Before a fit there is no usable map, so these calls refuse and return false.
    EXPECT_FALSE(scale_zoom_to_rect(&unscaled, 0, 1, 0, 1));
    EXPECT_FALSE(scale_zoom_x_to_range(&unscaled, 0, 1));
    EXPECT_FALSE(scale_zoom_out_rect(&unscaled, 0, 0));
    EXPECT_FALSE(scale_pan(&unscaled, 1, 1));
}

TEST(SubplotZoom, ZoomOutKeepsThePointAndStopsAtTheWidestRange) {
    Subplot s = fitted_subplot();
    ASSERT_TRUE(scale_zoom_out_rect(&s, 0, 250));
    double x = 0, min = 0, max = 0;
    scale_pixel_to_data(&s, 0, 0, &x, nullptr);
    // The value under pixel 0 was (0 - 10) / 48 before the zoom and has to be the same after it.
    EXPECT_NEAR(x, -0.2083333333, 1e-9);
    scale_visible_x_range(&s, &min, &max);
    // Zooming out doubles the visible width, margin included: 500 / 48 = 10.4167 becomes 20.8333.
    EXPECT_NEAR(max - min, 20.8333333333, 1e-9);

    for (bool x_only : {false, true}) {
        Subplot c = fitted_subplot();
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(x_only ? scale_zoom_out_x(&c, 250) : scale_zoom_out_rect(&c, 250, 250));
        // Five doublings take 10.4167 to 333.33. The fifth starts at 166.67, below the bound of
        // 200, and is allowed; the sixth would start above it and is refused.
        EXPECT_NEAR(c.maximum[kAxisX] - c.minimum[kAxisX], 333.3333333333, 1e-6);
        EXPECT_NEAR(c.minimum[kAxisX] + c.maximum[kAxisX], 10, 1e-9);
        EXPECT_FALSE(x_only ? scale_zoom_out_x(&c, 250) : scale_zoom_out_rect(&c, 250, 250));
        EXPECT_EQ(c.axis_state[kAxisY], x_only ? kAxisAutomatic : kAxisLocked);
    }

    Subplot lg = fitted_subplot({1, 100}, {0, 10});
    lg.scale_options = kScaleXLog;
    scale_fit_limits(&lg, true, 0.04);
    ASSERT_TRUE(scale_zoom_out_x(&lg, 250));
    // Here the limits themselves are widened and the margin does not enter: the two decades 1..100
    // become four about 10, which is 0.1..1000.
    expect_limits(lg, kAxisX, 0.1, 1000, 1e-9);
}

// In 3-D the zoom acts on the camera's view zoom, and the map factor follows it in proportion.
TEST(SubplotZoom, ThreeDZoomsTheCamera) {
    Subplot s = cube_subplot();
    const double xf = s.map[kMapXFactor];
    ASSERT_TRUE(click(&s, 500, 500));
    EXPECT_EQ(s.view_zoom, 2);
    EXPECT_NEAR(s.map[kMapXFactor], 2 * xf, 1e-9);
    // The call still returns true for a large rectangle although the zoom stays at 2, so true does
    // not mean that the view has changed.
    ASSERT_TRUE(scale_zoom_to_rect(&s, 100, 900, 100, 900));  // a large rectangle: no zoom
    EXPECT_EQ(s.view_zoom, 2);
    ASSERT_TRUE(scale_zoom_out_rect(&s, 0, 0));
    EXPECT_EQ(s.view_zoom, 1);
    EXPECT_NEAR(s.map[kMapXFactor], xf, 1e-9);
}

TEST(SubplotPan, LinearLogarithmicAndXAlone) {
    Subplot s = fitted_subplot();
    ASSERT_TRUE(scale_pan(&s, 48, 0));
    // 48 pixels to the right are one unit at a factor of 48, so the limits move down by 1 and the
    // offset grows from 10 to 58 with the factor unchanged.
    expect_limits(s, kAxisX, -1, 9);
    EXPECT_EQ(s.map[kMapXOffset], 58);
    EXPECT_EQ(s.map[kMapXFactor], 48);
    expect_limits(s, kAxisY, 0, 10);
    // A pan locks both y axes as well, even though the vertical shift is 0.
    for (int axis : {kAxisX, kAxisY, kAxisY2})
        EXPECT_EQ(s.axis_state[axis], kAxisLocked);

    Subplot lg = fitted_subplot({1, 1000}, {0, 10});
    lg.scale_options = kScaleXLog;
    scale_fit_limits(&lg, true, 0.04);
    // The factor is pixels per unit of natural logarithm, so this distance is exactly one decade
    // and 1..1000 becomes 0.1..100.
    ASSERT_TRUE(scale_pan(&lg, lg.map[kMapXFactor] * std::log(10.0), 0));
    expect_limits(lg, kAxisX, 0.1, 100, 1e-12);

    Subplot x = fitted_subplot();
    ASSERT_TRUE(scale_pan_x(&x, 48));
    expect_limits(x, kAxisX, -1, 9);
    EXPECT_EQ(x.axis_state[kAxisX], kAxisLocked);
    EXPECT_EQ(x.axis_state[kAxisY], kAxisAutomatic);
    // Panning x alone normally leaves y automatic, but these options tie the two scales together,
    // so y has to be locked too.
    for (uint32_t option : {kScaleEqual, kScalePixel}) {
        Subplot t = fitted_subplot();
        t.scale_options = option;
        ASSERT_TRUE(scale_pan_x(&t, 48));
        EXPECT_EQ(t.axis_state[kAxisY], kAxisLocked) << option;
    }
}

TEST(SubplotConversions, PixelToDataAndBackOnEveryMap) {
    struct Case {
        uint32_t options;
        // Selects the second y axis both for extending the limits and for the transformation. The
        // two are separate settings and must agree for the round trip to close.
        bool second;
        std::vector<double> xs, ys;
    } cases[] = {
        {0, false, {0, 10}, {0, 10}},
        {kScaleXLog | kScaleYDb, false, {1, 1000}, {0.01, 10}},
        {kScaleY2Log, true, {-5, 5}, {1, 50}},
    };
    for (const Case& c : cases) {
        Subplot s = fresh_subplot();
        scale_set_frame(&s, 0, 500, 0, 500);
        // Options and axis choice have to precede the data, because the fit made while extending
        // uses them.
        s.scale_options = c.options;
        scale_set_second_y_axis(&s, c.second);
        scale_use_second_y(&s, c.second);
        scale_extend_limits_by_data(&s, c.xs.data(), c.ys.data(), nullptr, 2);
        // The pixels run over the whole frame, so the margins outside the data range are covered
        // too; x and y move in opposite directions.
        for (double p = 0; p <= 500; p += 12.5) {
            double x, y, px, py;
            scale_pixel_to_data(&s, p, 500 - p, &x, &y);
            scale_project_points_3d(&s, &x, &y, nullptr, 1, &px, &py, nullptr);
            EXPECT_NEAR(px, p, 1e-9 * 500) << c.options;
            EXPECT_NEAR(py, 500 - p, 1e-9 * 500) << c.options;
        }
    }
}

TEST(SubplotConversions, VisibleRanges) {
    Subplot s = fitted_subplot();
    double min = 0, max = 0;
    scale_visible_x_range(&s, &min, &max);
    EXPECT_NEAR(min, -10.0 / 48, 1e-12);
    EXPECT_NEAR(max, 490.0 / 48, 1e-12);
    scale_visible_y_range(&s, &min, &max);
    EXPECT_NEAR(min, -10.0 / 48, 1e-12);
    EXPECT_NEAR(max, 490.0 / 48, 1e-12);
    scale_visible_y_range(&s, nullptr, &max);

    // With a factor this large the map is not taken as usable, and the axis limits are returned in
    // place of the visible range.
    s.map[kMapXFactor] = 2e9;
    scale_visible_x_range(&s, &min, &max);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 10);
    s.map[kMapXFactor] = 48;
    // The factor is restored first, so the NaN offset alone causes the fallback to the limits.
    s.map[kMapXOffset] = kNaN;
    scale_visible_x_range(&s, &min, nullptr);
    EXPECT_EQ(min, 0);

    // With plot on second y the second axis's map and limits answer.
    s.minimum[kAxisY2] = -3, s.maximum[kAxisY2] = 3;
    s.map[kMapY2Offset] = 250, s.map[kMapY2Factor] = -50;
    scale_set_second_y_axis(&s, true);
    scale_visible_y_range(&s, &min, &max);
    // The bottom edge gives (500 - 250) / -50 = -5 and the top edge 5, which differ from the
    // limits -3..3, so the map is seen to answer.
    EXPECT_EQ(min, -5);
    EXPECT_EQ(max, 5);
    s.map[kMapY2Factor] = -2e9;
    scale_visible_y_range(&s, &min, &max);
    EXPECT_EQ(min, -3);
    EXPECT_EQ(max, 3);
}

TEST(SubplotConversions, DeltasAndLines) {
    Subplot s = fitted_subplot();
    double dx = 0, dy = 0;
    scale_pixel_delta_to_data(&s, 24, 24, &dx, &dy);
    EXPECT_EQ(dx, 0.5);
    // The offset plays no part in a difference: 24 / 48 = 0.5, and the negative y factor turns the
    // sign.
    EXPECT_EQ(dy, -0.5);
    Subplot lg = s;
    lg.scale_options = kScaleXLog;
    scale_pixel_delta_to_data(&lg, 24, 0, &dx, nullptr);
    // On a logarithmic axis a pixel distance is a ratio and not a difference: the result is
    // exp(-24 / 48), about 0.607.
    EXPECT_EQ(dx, std::exp(-0.5));

    struct Case {
        // The line a * x + b * y = c in data becomes p * px + q * py = r in pixels. Lines along an
        // axis are normalised: 2y = 10 is y = 5, at pixel 250. For x + y = 10 the coefficients are
        // divided by the map factors, and the offsets cancel to r = 0.
        double a, b, c, p, q, r;
    } cases[] = {
        {0, 2, 10, 0, 1, 250},
        {3, 0, 15, 1, 0, 250},
        {1, 1, 10, 1.0 / 48, -1.0 / 48, 0},
    };
    for (const Case& c : cases) {
        double p = -7, q = -7, r = -7;
        scale_data_line_to_pixels(&s, c.a, c.b, c.c, &p, &q, &r);
        EXPECT_NEAR(p, c.p, 1e-15);
        EXPECT_NEAR(q, c.q, 1e-15);
        EXPECT_NEAR(r, c.r, 1e-12);
    }
    double r = 0;
    scale_data_line_to_pixels(&lg, 2, 0, 20, nullptr, nullptr, &r);
    // 2x = 20 is solved for x = 10 first, and the logarithm is then mapped; taking it of the
    // unsolved 20 would miss.
    EXPECT_NEAR(r, lg.map[kMapXOffset] + lg.map[kMapXFactor] * std::log(10.0), 1e-12);
}

TEST(SubplotProjection, TwoDLogarithmicRepeatsThePreviousPixel) {
    Subplot s = fitted_subplot({1, 10}, {0, 10});
    s.scale_options = kScaleXLog;
    scale_fit_limits(&s, true, 0.04);
    const double xs[4] = {1, 0, -1, 10}, ys[4] = {1, 2, 3, 4};
    double px[4], py[4], depth[4] = {9, 9, 9, 9};
    scale_project_points_3d(&s, xs, ys, nullptr, 4, px, py, depth);
    EXPECT_NEAR(px[0], 10, 1e-9);
    // 0 and -1 have no logarithm, so their x pixel is copied from the point before. Their y is
    // still computed, as py[2] = 490 - 3 * 48 shows.
    EXPECT_EQ(px[1], px[0]);
    EXPECT_EQ(px[2], px[0]);
    EXPECT_NEAR(px[3], 490, 1e-9);
    EXPECT_EQ(py[2], 490 - 3 * 48);
    EXPECT_EQ(std::vector<double>(depth, depth + 4), (std::vector<double>{0, 0, 0, 0}));

    double sx[4] = {}, sy[4] = {-1, -1, -1, -1};
    scale_transform_points_3d(&s, xs, nullptr, nullptr, 4, sx, sy);
    // Sizes are scaled without the offset, so a logarithm of 0 gives 0 and not pixel 10.
    EXPECT_EQ(sx[0], 0);
    EXPECT_TRUE(std::isinf(sx[1]));  // no repetition rule for sizes
    EXPECT_EQ(sx[3], s.map[kMapXFactor] * std::log(10.0));
    // A null input leaves its output array untouched.
    EXPECT_EQ(sy[0], -1);
    scale_transform_points_3d(&s, nullptr, ys, nullptr, 1, sx, sy);
    EXPECT_EQ(sy[0], -48);
}

TEST(SubplotProjection, ThreeD) {
    Subplot s = cube_subplot();
    camera_set_orthographic(&s, false);
    const double xs[2] = {0.5, s.camera_position[0]};
    const double ys[2] = {0.5, s.camera_position[1]};
    const double zs[2] = {0.5, s.camera_position[2]};
    double px[2], py[2], depth[2];
    scale_project_points_3d(&s, xs, ys, zs, 2, px, py, depth);
    EXPECT_NEAR(px[0], 500, 1e-9);
    EXPECT_NEAR(py[0], 500, 1e-9);
    // The centre of the cube is the point the camera looks at, so it projects to the middle of the
    // frame, and its depth is the camera distance with a negative sign.
    EXPECT_NEAR(depth[0], -camera_distance(&s), 1e-9);
    // The second point is the camera position itself, which has no perspective image; NaN marks it
    // in the three outputs.
    EXPECT_TRUE(std::isnan(px[1]) && std::isnan(py[1]) && std::isnan(depth[1]));

    // Without zs the points lie at z = 0 and no depth is written.
    double keep[1] = {7};
    scale_project_points_3d(&s, xs, ys, nullptr, 1, px, py, keep);
    EXPECT_EQ(keep[0], 7);
    double with_zero[1] = {0};
    double qx, qy;
    scale_project_points_3d(&s, xs, ys, with_zero, 1, &qx, &qy, nullptr);
    // Exact equality is meant: null zs and explicit zeros have to give the same pixels.
    EXPECT_EQ(px[0], qx);
    EXPECT_EQ(py[0], qy);

    double sx[1] = {3}, sy[1] = {3};
    scale_transform_points_3d(&s, xs, ys, nullptr, 1, sx, sy);
    // The 3-D record leaves the sizes as they were, so the 3 put in beforehand is still there.
    EXPECT_EQ(sx[0], 3);
    EXPECT_EQ(sy[0], 3);
}

}  // namespace
}  // namespace mervato
