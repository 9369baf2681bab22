// The subplot record: its initialisation, the fit of limits into the frame, frame and margins,
// limits and locks, options, flags and texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/numeric_constants.h"
#include "figure/support/subplot_fixture.h"

namespace mervato {
namespace {

using testing::cube_subplot;
using testing::fitted_subplot;
using testing::fresh_subplot;
using testing::pixel_of;

// A map is two neighbouring entries, an offset and then a factor, with pixel = offset + factor *
// value. The index passed in must be that of the offset, since the factor is read from the entry
// after it.
void expect_map(const Subplot& s, int map, double offset, double factor) {
    EXPECT_NEAR(s.map[map], offset, 1e-9) << "map " << map;
    EXPECT_NEAR(s.map[map + 1], factor, 1e-9) << "map " << map;
}

// The fixture clears the record to zero bytes before the init, so the nonzero values checked here
// were written by the init itself. Fields expected to be 0 cannot be told apart from fields it
// left alone.
TEST(SubplotInit, ThreeDInitOnAZeroedRecord) {
    Subplot s = fresh_subplot();
    EXPECT_EQ(s.scaled, 0);
    for (int axis = 0; axis < 4; ++axis) {
        EXPECT_EQ(s.axis_state[axis], 0);
        // An axis without data starts with its limits inverted, 1e30 below and -1e30 above, so the
        // first real value replaces both ends. The reset limits start the same way, so a later
        // reset returns to this empty range.
        EXPECT_EQ(s.minimum[axis], 1e30);
        EXPECT_EQ(s.reset_minimum[axis], 1e30);
        EXPECT_EQ(s.maximum[axis], -1e30);
        EXPECT_EQ(s.reset_maximum[axis], -1e30);
        // The loop index here walks the frame sides rather than axes: even entries are the low
        // edges, odd entries the high ones. Inner and outer agree because the margins are 0.
        EXPECT_EQ(s.inner[axis], axis % 2 ? 1000 : 0);
        EXPECT_EQ(s.outer[axis], axis % 2 ? 1000 : 0);
        EXPECT_EQ(s.margin[axis], 0);
    }
    EXPECT_EQ(s.frame_stale, 1);
    EXPECT_EQ(s.char_width, 12);
    EXPECT_EQ(s.char_height, 20);
    EXPECT_EQ(s.scale_options, 0u);
    EXPECT_EQ(s.is_3d, 0);
    EXPECT_EQ(s.camera_flags, 15u);
    EXPECT_EQ(std::vector<double>(s.camera_position, s.camera_position + 3),
              (std::vector<double>{-3, -2, 1}));
    EXPECT_EQ(std::vector<double>(s.camera_target, s.camera_target + 3),
              (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(std::vector<double>(s.camera_up, s.camera_up + 3), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(s.orthographic, 1);
    EXPECT_EQ(s.view_zoom, 1);
    EXPECT_EQ(s.auto_aspect, 1);
    EXPECT_EQ(std::vector<double>(s.aspect, s.aspect + 3), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(std::vector<double>(s.axis_metrics, s.axis_metrics + 3),
              (std::vector<double>{10, 4, 2}));
    EXPECT_EQ(std::vector<double>(s.scale_factor, s.scale_factor + 3),
              (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(s.plot_options, 0x138BBBu);
    EXPECT_EQ(s.requested_options, 0u);
    EXPECT_EQ(s.grid_level_set, 0);
    EXPECT_EQ(s.title[0], 0);
    for (const auto& label : s.labels)
        EXPECT_EQ(label[0], 0);
    // The camera was fitted into the new frame, not the zeroed one.
    expect_map(s, kMapXOffset, 500, 1000);
    // The y factor is negative because pixels grow downward: value 0 sits at 500, in the middle of
    // the 1000-pixel frame, and value 0.5 reaches pixel 0.
    expect_map(s, kMapYOffset, 500, -1000);
}

// Without the reset flag the init splits the record in two: options, frame, margins and character
// cell survive, while the fitted state, the second y axis choice and the title are cleared.
TEST(SubplotInit, TwoDInitWithoutResetKeepsOptionsAndFrame) {
    Subplot s = fitted_subplot();
    // Four different margins make the inner frame differ from the outer one, so a mix-up of sides
    // or a recomputed default frame would show. With a 12-pixel cell the first two give x edges of
    // 12 and 500 - 24 = 476.
    scale_set_margins(&s, 1, 2, 3, 4);
    s.plot_options = 0x1234;
    s.requested_options = 0x4000;
    s.grid_level_set = 1;
    s.plot_on_second_y = s.has_second_y = 1;
    subplot_set_title(&s, "t", 1);
    // The copy is taken after the last setting and before the init, so the byte comparisons below
    // measure the init alone.
    const Subplot before = s;
    scale_init_2d(&s, false);
    EXPECT_EQ(s.plot_options, 0x1234u);
    EXPECT_EQ(s.requested_options, 0x4000u);
    EXPECT_EQ(s.grid_level_set, 1);
    EXPECT_EQ(std::memcmp(s.inner, before.inner, sizeof s.inner), 0);
    EXPECT_EQ(std::memcmp(s.outer, before.outer, sizeof s.outer), 0);
    EXPECT_EQ(std::memcmp(s.margin, before.margin, sizeof s.margin), 0);
    EXPECT_EQ(s.char_width, before.char_width);
    // From here on come the fields that are cleared even though no reset was asked for.
    EXPECT_EQ(s.scaled, 0);
    EXPECT_EQ(s.axis_state[kAxisX], 0);
    EXPECT_EQ(s.plot_on_second_y, 0);
    EXPECT_EQ(s.has_second_y, 0);
    EXPECT_EQ(s.title[0], 0);
}

// Each row: a fresh record in the frame (0, 500, 0, 500), the row's settings, then the data.
struct FitCase {
    const char* name;
    std::function<void(Subplot*)> setup;
    // Both vectors need the same length, because the number of points is taken from xs alone.
    std::vector<double> xs, ys;
    std::function<void(const Subplot&)> check;
};

// The order matters: the frame and the row's options must be in place before the data arrive,
// because extending the limits also fits the maps from them. A null setup leaves the fresh record
// as it is.
void run_fit_case(const FitCase& c) {
    SCOPED_TRACE(c.name);
    Subplot s = fresh_subplot();
    scale_set_frame(&s, 0, 500, 0, 500);
    if (c.setup) c.setup(&s);
    scale_extend_limits_by_data(&s, c.xs.data(), c.ys.data(), nullptr, int32_t(c.xs.size()));
    c.check(s);
}

TEST(SubplotFit, TableOfCases) {
    // Serves as the reference for the NaN row, which captures it by reference, so it has to
    // outlive the table.
    const Subplot plain = fitted_subplot();
    const FitCase cases[] = {
        {"plain",
         nullptr,
         {0, 10},
         {0, 10},
         [](const Subplot& s) {
             // The 0.04 margin is shared by both ends: 500 * 0.04 / 2 = 10 pixels on either side
             // leave 480 pixels for 10 units, a factor of 48. For y the offset is 500 - 10 = 490.
             expect_map(s, kMapXOffset, 10, 48);
             expect_map(s, kMapYOffset, 490, -48);
             EXPECT_EQ(s.scaled, 1);
         }},
        {"single x value",
         nullptr,
         {3, 3},
         {0, 10},
         [](const Subplot& s) {
             // A range of zero width has no usable factor, so it is widened by 1 on both sides:
             // 3..3 is drawn as 2..4, which gives 480 / 2 = 240 pixels per unit.
             EXPECT_NEAR(pixel_of(s, kMapXOffset, 2), 10, 1e-9);
             EXPECT_NEAR(pixel_of(s, kMapXOffset, 4), 490, 1e-9);
         }},
        {"logarithmic x from 0",
         [](Subplot* s) { s->scale_options = kScaleXLog; },
         {0, 100},
         {0, 10},
         [](const Subplot& s) {
             // Zero has no logarithm, so the lower end is replaced by a positive value, here 1e-4,
             // six decades below the upper limit of 100.
             EXPECT_NEAR(pixel_of(s, kMapXOffset, 1e-4, true), 10, 1e-9);
             EXPECT_NEAR(pixel_of(s, kMapXOffset, 100, true), 490, 1e-9);
         }},
        {"NaN among the data",
         nullptr,
         {0, kNaN, 10},
         {0, 10, 5},
         [&](const Subplot& s) {
             // The NaN drops out of x, but the y of 10 paired with it still counts. Were the whole
             // point dropped, y would end at 5 and the y map would differ from the plain one.
             EXPECT_EQ(std::memcmp(s.map, plain.map, sizeof s.map), 0);
             EXPECT_EQ(s.minimum[kAxisX], 0);
             EXPECT_EQ(s.maximum[kAxisX], 10);
         }},
        {"equal aspect",
         [](Subplot* s) { s->scale_options = kScaleEqual; },
         {0, 10},
         {0, 1},
         [](const Subplot& s) {
             expect_map(s, kMapXOffset, 10, 48);
             // Both axes share the smaller scale. The y data alone would allow 480 pixels per
             // unit, but x allows 48, so y takes 48 and is centred: 274 - 48 * 0.5 = 250.
             expect_map(s, kMapYOffset, 274, -48);
         }},
        {"fixed y filters x",
         [](Subplot* s) { scale_set_unlocked_limits(s, 0, 0, 0, 1, 0, 0); },
         {1, 50, 3},
         {0.5, 2, 0.5},
         [](const Subplot& s) {
             // The point (50, 2) lies outside the fixed y range 0..1, so its x of 50 does not
             // widen the x limits and the range stays 1..3.
             EXPECT_EQ(s.minimum[kAxisX], 1);
             EXPECT_EQ(s.maximum[kAxisX], 3);
             EXPECT_EQ(s.axis_state[kAxisY], kAxisFixed);
         }},
    };
    for (const FitCase& c : cases)
        run_fit_case(c);
}

TEST(SubplotFit, NoDataGivesEmptyMapsAndKeepsScaled) {
    // Both starting values are tried, because a fit without data must neither set the flag nor
    // clear it.
    for (uint8_t scaled : {0, 1}) {
        Subplot s = fresh_subplot();
        s.scaled = scaled;
        scale_fit_limits(&s, true, 0.04);
        // The six entries are three offset and factor pairs, hence the step of 2. The factor is a
        // tiny 1e-9 instead of 0, so dividing by it stays defined.
        for (int i = 0; i < 6; i += 2) {
            EXPECT_EQ(s.map[i], 0);
            EXPECT_EQ(s.map[i + 1], 1e-9);
        }
        EXPECT_EQ(s.scaled, scaled);
    }
}

// A lock holds the view and not the pixel numbers. When the frame doubles, the factor doubles from
// 48 to 96 and the value in the middle, (250 - 10) / 48 = 5, stays in the middle at pixel 500.
TEST(SubplotFit, LockedAxesFollowTheFrameAboutTheirCentre) {
    Subplot s = fitted_subplot();
    scale_lock_all_axes(&s);
    scale_set_frame(&s, 0, 1000, 0, 1000);
    expect_map(s, kMapXOffset, 20, 96);
    expect_map(s, kMapYOffset, 980, -96);
    EXPECT_NEAR(pixel_of(s, kMapXOffset, 5), 500, 1e-9);
}

TEST(SubplotFit, LockingLimitSetters) {
    Subplot s = fitted_subplot();
    // A pair of equal limits means "leave this axis alone", so x keeps its data range and its
    // automatic state while y is set and locked.
    scale_set_limits(&s, 4, 4, 2, 8);
    EXPECT_EQ(s.minimum[kAxisX], 0);
    EXPECT_EQ(s.maximum[kAxisX], 10);
    EXPECT_EQ(s.axis_state[kAxisX], kAxisAutomatic);
    EXPECT_EQ(s.minimum[kAxisY], 2);
    EXPECT_EQ(s.maximum[kAxisY], 8);
    EXPECT_EQ(s.axis_state[kAxisY], kAxisLocked);
    // Without margin: the locked y range fills the frame.
    EXPECT_NEAR(pixel_of(s, kMapYOffset, 2), 500, 1e-9);
    EXPECT_NEAR(pixel_of(s, kMapYOffset, 8), 0, 1e-9);

    Subplot t = fitted_subplot();
    // The same rule holds with three axes: the equal z pair 5, 5 is skipped while x and y are
    // locked.
    scale_set_limits_xyz(&t, 1, 2, 3, 4, 5, 5);
    EXPECT_EQ(t.minimum[kAxisX], 1);
    EXPECT_EQ(t.maximum[kAxisX], 2);
    EXPECT_EQ(t.minimum[kAxisY], 3);
    EXPECT_EQ(t.maximum[kAxisY], 4);
    EXPECT_EQ(t.axis_state[kAxisX], kAxisLocked);
    EXPECT_EQ(t.axis_state[kAxisY], kAxisLocked);
    // The z limits are 0..0 rather than empty because the fixture's data came without z values,
    // which count as z = 0.
    EXPECT_EQ(t.minimum[kAxisZ], 0);
    EXPECT_EQ(t.maximum[kAxisZ], 0);
    EXPECT_EQ(t.axis_state[kAxisZ], kAxisAutomatic);

    // On the second y axis when plotting on it.
    Subplot u = fitted_subplot();
    scale_set_second_y_axis(&u, true);
    scale_set_limits(&u, 0, 0, -1, 1);
    EXPECT_EQ(u.axis_state[kAxisY2], kAxisLocked);
    EXPECT_EQ(u.minimum[kAxisY2], -1);
    EXPECT_EQ(u.axis_state[kAxisY], kAxisAutomatic);
}

TEST(SubplotLimits, ForceOriginLinearLogAndZ) {
    // Both ranges start above the origin, so the call has to move their lower ends.
    Subplot s = fitted_subplot({2, 10}, {5, 10});
    s.scale_options = kScaleYLog;
    scale_force_origin(&s, true, true, true);
    EXPECT_EQ(s.minimum[kAxisX], 0);
    // A logarithmic axis cannot reach 0, so its origin is 1: y goes from 5..10 to 1..10, while
    // linear x goes to 0.
    EXPECT_EQ(s.minimum[kAxisY], 1);
    EXPECT_EQ(s.minimum[kAxisZ], 0);

    // A fixed axis is left alone; an axis without data gets the origin and state 1.
    Subplot t = fresh_subplot();
    scale_set_frame(&t, 0, 500, 0, 500);
    t.axis_state[kAxisX] = kAxisFixed;
    t.minimum[kAxisX] = 3;
    t.maximum[kAxisX] = 4;
    scale_force_origin(&t, true, true, false);
    EXPECT_EQ(t.minimum[kAxisX], 3);
    EXPECT_EQ(t.minimum[kAxisY], 0);
    EXPECT_EQ(t.maximum[kAxisY], 0);
    EXPECT_EQ(t.axis_state[kAxisY], kAxisAutomatic);
    // The z flag was false, so even the axis without data is not given the origin.
    EXPECT_EQ(t.axis_state[kAxisZ], kAxisNoData);

    // z goes to 0 even when logarithmic bits are set; y works on the second axis when plotting
    // on it, with that axis's logarithmic bits.
    Subplot u = fresh_subplot();
    scale_set_second_y_axis(&u, true);
    u.scale_options = kScaleY2Log;
    const double xs[2] = {2, 3}, ys[2] = {5, 6}, zs[2] = {2, 3};
    scale_extend_limits_by_data(&u, xs, ys, zs, 2);
    scale_force_origin(&u, false, true, true);
    // The x flag is false here, so x keeps its data minimum of 2.
    EXPECT_EQ(u.minimum[kAxisX], 2);
    EXPECT_EQ(u.minimum[kAxisY2], 1);
    EXPECT_EQ(u.axis_state[kAxisY], kAxisNoData);
    EXPECT_EQ(u.minimum[kAxisZ], 0);
    // Forcing the origin moves the lower end alone; the upper end stays at the data maximum.
    EXPECT_EQ(u.maximum[kAxisZ], 3);
}

// Unlike the locking setters, this one leaves the set axis fixed and still applies the fit margin.
// The equal y pair is skipped, and y must come through the refit with its map unchanged.
TEST(SubplotLimits, UnlockedLimitsClearReferencesAndRestoreStates) {
    Subplot s = fitted_subplot();
    s.reference_taken[0] = s.reference_taken[1] = 1;
    // An axis that was locked before the call must still be locked after it, so the restore has to
    // bring back the earlier state and not a common default.
    s.axis_state[kAxisY2] = kAxisLocked;
    // Saved before the call and compared exactly below: a held axis is not recomputed, so there is
    // no rounding to allow for.
    const double y_map[2] = {s.map[kMapYOffset], s.map[kMapYFactor]};
    scale_set_unlocked_limits(&s, 2, 4, 1, 1, 0, 0);
    EXPECT_EQ(s.axis_state[kAxisX], kAxisFixed);
    EXPECT_EQ(s.axis_state[kAxisY], kAxisAutomatic);  // held through the fit, then restored
    EXPECT_EQ(s.axis_state[kAxisY2], kAxisLocked);
    // Only x received new limits, so its reference is dropped and the y reference stays taken.
    EXPECT_EQ(s.reference_taken[0], 0);
    EXPECT_EQ(s.reference_taken[1], 1);
    // The new lower limit lands 10 pixels inside the frame. With a locked axis it would lie on the
    // edge.
    EXPECT_NEAR(pixel_of(s, kMapXOffset, 2), 10, 1e-9);
    EXPECT_EQ(s.map[kMapYOffset], y_map[0]);
    EXPECT_EQ(s.map[kMapYFactor], y_map[1]);
}

TEST(SubplotLimits, ResetReleaseAndDragging) {
    Subplot s = fitted_subplot();
    s.axis_state[kAxisY] = kAxisLocked;
    s.axis_state[kAxisY2] = kAxisFixed;
    // Gives x a reset limit of its own, to show that a reset goes back to the stored reset limits
    // and not to the 1e30 of an empty axis. The upper one is left at -1e30.
    s.reset_minimum[kAxisX] = -5;
    s.plot_on_second_y = s.transform_on_second_y = s.has_second_y = 1;
    scale_reset_auto_limits(&s, false);
    EXPECT_EQ(s.minimum[kAxisX], -5);
    EXPECT_EQ(s.maximum[kAxisX], -1e30);
    EXPECT_EQ(s.minimum[kAxisY], 0);  // locked: kept
    EXPECT_EQ(s.axis_state[kAxisY], kAxisLocked);
    // A fixed axis becomes automatic on a reset; a locked one does not.
    EXPECT_EQ(s.axis_state[kAxisY2], kAxisAutomatic);
    // The flag passed to the reset decides whether the second y axis is given up: false keeps it,
    // and the true below clears the three fields together.
    EXPECT_EQ(s.has_second_y, 1);
    scale_reset_auto_limits(&s, true);
    EXPECT_EQ(s.plot_on_second_y + s.transform_on_second_y + s.has_second_y, 0);

    s.camera_flags = 0;
    scale_release_locked_axes(&s);
    // Release turns locked into fixed, not into automatic, so the limits the user sees are kept.
    // An axis that was not locked keeps its state.
    EXPECT_EQ(s.axis_state[kAxisY], kAxisFixed);
    EXPECT_EQ(s.axis_state[kAxisX], kAxisAutomatic);
    // Releasing also hands the zoom back to the camera fit; the flags were cleared first so that
    // this bit can be seen to appear.
    EXPECT_EQ(s.camera_flags, kCameraAutoZoom);

    // A dragged locked axis is held by a fit but is not "locked" to the queries.
    Subplot d = fitted_subplot();
    scale_lock_all_axes(&d);
    EXPECT_TRUE(scale_is_locked_xy(&d));
    scale_mark_axes_dragging(&d, true);
    // The drag mark is a bit added on top of the locked state. Removing it gives plain kAxisLocked
    // again, so the lock survives the drag.
    EXPECT_EQ(d.axis_state[kAxisZ], 0x43);
    EXPECT_FALSE(scale_is_locked_xy(&d));
    EXPECT_FALSE(scale_is_x_locked(&d));
    // Changes a limit so that a real refit of x would give another map. The unchanged map then
    // proves that the axis was held.
    d.minimum[kAxisX] = 2;
    const double x_map[2] = {d.map[kMapXOffset], d.map[kMapXFactor]};
    scale_fit_limits(&d, true, 0.04);
    EXPECT_EQ(d.map[kMapXOffset], x_map[0]);
    EXPECT_EQ(d.map[kMapXFactor], x_map[1]);
    scale_mark_axes_dragging(&d, false);
    EXPECT_EQ(d.axis_state[kAxisZ], kAxisLocked);
    EXPECT_TRUE(scale_is_x_locked(&d));

    // Locking needs a scaled record.
    Subplot fresh = fresh_subplot();
    scale_lock_all_axes(&fresh);
    EXPECT_EQ(fresh.axis_state[kAxisX], 0);
}

TEST(SubplotLimits, LockedRangesAndDataLimits) {
    Subplot s = fitted_subplot();
    // The -7 values show that the call writes its outputs even when it has no locked range to
    // report; such an axis yields 0, 0.
    double r[4] = {-7, -7, -7, -7};
    scale_get_locked_ranges(&s, &r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{0, 0, 0, 0}));
    s.axis_state[kAxisX] = kAxisLocked;
    s.axis_state[kAxisY2] = kAxisLocked;
    s.map[kMapY2Offset] = 500;
    s.map[kMapY2Factor] = -1;
    scale_get_locked_ranges(&s, &r[0], &r[1], &r[2], &r[3]);
    // The range reported is what the whole frame shows, margin included, and not the limits 0..10:
    // pixel 0 gives (0 - 10) / 48 and pixel 500 gives (500 - 10) / 48.
    EXPECT_NEAR(r[0], -10.0 / 48, 1e-12);
    EXPECT_NEAR(r[1], 490.0 / 48, 1e-12);
    EXPECT_EQ(r[2], 0);  // the first y axis is not locked
    scale_set_second_y_axis(&s, true);
    scale_get_locked_ranges(&s, nullptr, nullptr, &r[2], &r[3]);
    // Choosing the second y axis switches the answer to its map: with pixel = 500 - value, the
    // bottom edge 500 gives 0 and the top edge 0 gives 500.
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[3], 500);

    double xmax = 0, zmin = 1;
    // Outputs that are not wanted may be null. The z minimum is 0 for data given without z.
    scale_get_data_limits(&s, nullptr, &xmax, nullptr, nullptr, &zmin, nullptr);
    EXPECT_EQ(xmax, 10);
    EXPECT_EQ(zmin, 0);
}

TEST(SubplotMatches, FactorAndOffsetTolerances) {
    const Subplot a = fitted_subplot();
    struct Case {
        // The rows bracket the tolerances: a factor may differ by 0.05 % but not by 0.2 %, an
        // offset by 0.05 pixel but not by 0.2.
        double factor_scale, offset_shift;
        uint32_t options;
        // The y factor is scaled apart from x, so that a y difference of 1 % can be shown to
        // matter in a full comparison and to be ignored when x alone is compared.
        double y_factor_scale;
        bool x_only, expected;
    } cases[] = {
        {1.0005, 0.05, 0, 1, false, true},   {1.002, 0, 0, 1, false, false},
        {1, 0.2, 0, 1, false, false},        {1, 0, kScaleXDb, 1, false, false},
        {1, 0, 0, 1.01, false, false},       {1, 0, 0, 1.01, true, true},
        {1, 0, kScaleEqual, 1, true, false},
    };
    for (const Case& c : cases) {
        Subplot b = a;
        b.map[kMapXFactor] *= c.factor_scale;
        b.map[kMapXOffset] += c.offset_shift;
        b.map[kMapYFactor] *= c.y_factor_scale;
        // A differing option bit breaks the match even with equal maps, and the equal-aspect bit
        // does so when x alone is compared.
        b.scale_options |= c.options;
        EXPECT_EQ(scale_matches(&a, &b, c.x_only), c.expected)
            << c.factor_scale << " " << c.offset_shift << " " << c.options;
    }
    // Offsets count from each record's inner frame.
    Subplot moved = a;
    moved.inner[0] += 100;
    moved.map[kMapXOffset] += 100;
    EXPECT_TRUE(scale_matches(&a, &moved, true));
}

TEST(SubplotFrame, MarginsCharacterCellAndShift) {
    Subplot s = fresh_subplot();
    s.char_width = 10;
    s.char_height = 12;
    // The outer frame is written directly and nothing is computed from it until the margins are
    // set, which applies the frame.
    s.outer[0] = 0, s.outer[1] = 500, s.outer[2] = 0, s.outer[3] = 400;
    scale_set_margins(&s, 5, 0.5, 1.5, 1.5);
    // Margins are counted in character cells of 10 by 12: 5 * 10 = 50, 500 - 0.5 * 10 = 495, 1.5 *
    // 12 = 18 and 400 - 18 = 382.
    EXPECT_EQ(std::vector<double>(s.inner, s.inner + 4), (std::vector<double>{50, 495, 18, 382}));
    EXPECT_TRUE(scale_frame_valid(&s));
    EXPECT_TRUE(scale_y_increases_downward(&s));
    double w = 0, h = 0;
    scale_margin_extent(&s, &w, &h);
    // The extent is twice the sum of the two margins: 2 * (50 + 5) = 110 across and 2 * (18 + 18)
    // = 72 down.
    EXPECT_EQ(w, 110);
    EXPECT_EQ(h, 72);
    scale_margin_extent(&s, nullptr, &h);

    scale_set_altscale_flag(&s, true);
    scale_set_frame(&s, 0, 500, 0, 400);
    // With the flag set the right side gets as much room as the left: 500 - 5 * 10 = 450 instead
    // of 495.
    EXPECT_EQ(s.inner[1], 450);
    scale_set_altscale_flag(&s, false);

    scale_set_frame(&s, 0, 500, 400, 0);
    // With the y edges swapped the cell height turns negative, so the same margin formula still
    // points inward: 400 + 1.5 * -12 = 382 and 0 + 18 = 18.
    EXPECT_EQ(s.char_height, -12);
    EXPECT_EQ(std::vector<double>(s.inner, s.inner + 4), (std::vector<double>{50, 495, 382, 18}));
    EXPECT_FALSE(scale_y_increases_downward(&s));
    scale_set_char_cell(&s, 10, 12);
    // A new cell size is given as a positive height but takes the sign that the frame direction
    // demands.
    EXPECT_EQ(s.char_height, -12);
    double x0 = 0, y1 = 0;
    scale_get_frame(&s, &x0, nullptr, nullptr, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y1, 0);

    scale_invalidate_frame(&s);
    EXPECT_FALSE(scale_frame_valid(&s));
    // The same margins are passed again on purpose: an invalid frame has to be reapplied even
    // though no margin has changed.
    scale_set_margins(&s, 5, 0.5, 1.5, 1.5);
    EXPECT_TRUE(scale_frame_valid(&s));

    // Without the margin option the inner frame is the outer one.
    scale_set_flags(&s, 0, kPlotMargin);
    EXPECT_EQ(std::vector<double>(s.inner, s.inner + 4), (std::vector<double>{0, 500, 400, 0}));

    Subplot from = fresh_subplot(), to = fresh_subplot();
    from.inner[0] = 50, from.inner[2] = 18;
    to.inner[0] = 70, to.inner[2] = 10;
    double x = 1, y = 1;
    scale_frame_shift(&from, &to, &x, &y);
    // The shift is added to the values passed in: 1 + (70 - 50) = 21 and 1 + (10 - 18) = -7. The
    // two calls with a null move the other coordinate once more, to 41 and -15.
    EXPECT_EQ(x, 21);
    EXPECT_EQ(y, -7);
    scale_frame_shift(&from, &to, nullptr, &y);
    scale_frame_shift(&from, &to, &x, nullptr);
    EXPECT_EQ(x, 41);
    EXPECT_EQ(y, -15);
}

TEST(SubplotOptions, ModeEffectiveAndApplicable) {
    Subplot s = fitted_subplot();
    scale_set_mode(&s, 0x03, 0x03);
    EXPECT_EQ(s.scale_options, 0x03u);
    EXPECT_EQ(s.adjustable_options, 0x03u);
    EXPECT_EQ(s.scale_options_set, 1);
    // Setting the mode refits at once: the upper limit 10 lands on pixel 490 when its logarithm is
    // mapped.
    EXPECT_NEAR(pixel_of(s, kMapXOffset, 10, true), 490, 1e-9);  // refitted logarithmically
    s.scale_options |= 0x10;
    scale_set_mode(&s, 0, 0x40);
    // The bits 0x13 already present survive the zero first argument, and 0x40 is added from the
    // second: 0x13 | 0x40 = 0x53.
    EXPECT_EQ(s.scale_options, 0x53u);

    const Subplot fresh = fresh_subplot();
    Subplot f = fitted_subplot();
    // Plot options take effect only where there is something to show. Of 0x138BBB the fresh record
    // loses 0x8000 and 0x10000; the fitted one regains 0x8000, and 0x10000 returns once a title is
    // set.
    EXPECT_EQ(scale_effective_flags(&fresh), 0x120BBBu);
    EXPECT_EQ(scale_effective_flags(&f), 0x128BBBu);
    EXPECT_EQ(subplot_applicable_options(&fresh), 0x100000u);
    EXPECT_EQ(subplot_applicable_options(&f), 0x108044u);
    subplot_set_title(&f, "Title", -1);
    EXPECT_EQ(scale_effective_flags(&f), 0x138BBBu);
    EXPECT_EQ(subplot_applicable_options(&f), 0x118044u);
    f.requested_options = 0xFFFFFFFFu;
    // Requesting every bit does not make every bit applicable: the request adds just those within
    // 0xE7000.
    EXPECT_EQ(subplot_applicable_options(&f), 0x118044u | 0xE7000u);
    Subplot c = cube_subplot();
    subplot_set_title(&c, "Cube", 4);
    // The 3-D record differs from the titled 2-D one by the additional bit 0x400.
    EXPECT_EQ(subplot_applicable_options(&c), 0x118444u);
}

TEST(SubplotOptions, FlagsReapplyTheFrameOnFrameOrMargin) {
    for (uint32_t bit : {kPlotFrame, kPlotMargin, kPlotLegend}) {
        Subplot s = fitted_subplot();
        // A marker value the frame computation would never produce here, since the margins are 0.
        // It survives exactly when the frame is not reapplied.
        s.inner[0] = 100;  // a reapplied frame restores the inner frame
        // The second argument is a mask. Passing the inverted options as values therefore flips
        // the one bit under test and leaves the others alone.
        scale_set_flags(&s, ~s.plot_options, bit);
        EXPECT_EQ(s.inner[0] == 0, bit != kPlotLegend) << bit;
        EXPECT_EQ(s.plot_options & bit, (~kPlotOptionsReset) & bit);
    }
}

TEST(SubplotOptions, TitleAndLabels) {
    Subplot s = fresh_subplot();
    const std::string seventy(70, 'a');
    subplot_set_title(&s, seventy.c_str(), 70);
    // The title field holds 64 bytes and a full one has no terminating zero, so it must be read
    // with an explicit length.
    EXPECT_EQ(std::string(s.title, 64), seventy.substr(0, 64));
    EXPECT_EQ(s.labels[0][0], 0);  // nothing written past the field
    // A length of -1 means up to the terminating zero, so "cd" is not taken. The rest of the field
    // is zeroed too, which clears the old 'a' in its last byte.
    subplot_set_title(&s, "ab\0cd", -1);
    EXPECT_EQ(std::string(s.title, 3), std::string("ab\0", 3));
    EXPECT_EQ(s.title[63], 0);
    subplot_set_title(&s, "xyz", 2);
    EXPECT_EQ(std::string(s.title, 3), std::string("xy\0", 3));
    // A null title clears the field whatever length comes with it.
    subplot_set_title(&s, nullptr, 5);
    EXPECT_EQ(s.title[0], 0);

    const std::string twenty = "abcdefghijklmnopqrst";
    scale_set_labels(&s, twenty.c_str(), 20, "XYZ...", 3, nullptr, 0);
    // A label field holds 16 bytes and is cut like the title: the last four of the twenty letters
    // are lost and no zero follows.
    EXPECT_EQ(std::string(s.labels[0], 16), twenty.substr(0, 16));
    EXPECT_EQ(std::string(s.labels[1], 16), std::string("XYZ").append(13, '\0'));
    scale_set_labels(&s, nullptr, 0, nullptr, 0, "z", -1);
    // A null label leaves the old text in place, unlike a null title, so one label can be changed
    // alone.
    EXPECT_EQ(std::string(s.labels[0], 16), twenty.substr(0, 16));
    EXPECT_EQ(std::string(s.labels[2], 2), std::string("z\0", 2));
}

TEST(SubplotOptions, SetThenReadAccessors) {
    Subplot s = fitted_subplot();
    uint32_t options = 0;
    s.scale_options = 0x40;
    scale_set_options(&s, 0x41, 0x01);
    scale_get_options(&s, &options);
    EXPECT_EQ(options, 0x41u);

    scale_set_grid_request(&s, 0x20000, 0x4000);
    EXPECT_EQ(s.requested_options, 0x20000u);
    EXPECT_EQ(s.plot_options & kPlotGridLevel, 0x4000u);
    EXPECT_EQ(s.grid_level_set, 1);
    // The request is replaced again, but the grid level is accepted only while none has been set:
    // the earlier 0x4000 stays and 0x2000 is ignored.
    scale_set_grid_request(&s, 0x40000, 0x2000);
    EXPECT_EQ(s.requested_options, 0x40000u);
    EXPECT_EQ(s.plot_options & kPlotGridLevel, 0x4000u);
    const uint32_t plot = s.plot_options;
    scale_set_option_request(&s, 0x80000);
    EXPECT_EQ(s.requested_options, 0x80000u);
    // This setter replaces the request and must not touch the plot options, hence the copy taken
    // before the call.
    EXPECT_EQ(s.plot_options, plot);

    Subplot m = fresh_subplot();
    scale_mark_manual(&m);
    // This is the same field the first grid request sets, so marking a record manual has the
    // effect of a grid level already chosen.
    EXPECT_EQ(m.grid_level_set, 1);
    scale_set_option_byte(&m, 1);
    EXPECT_EQ(m.scale_options_set, 1);

    double f[3] = {};
    scale_set_factors(&s, 2, 3, 4);
    scale_get_factors(&s, &f[0], &f[1], &f[2]);
    EXPECT_EQ(std::vector<double>(f, f + 3), (std::vector<double>{2, 3, 4}));

    const double aspect[3] = {2, 1, 1};
    double read[3] = {};
    scale_set_daspect(&s, aspect);
    EXPECT_TRUE(scale_get_daspect(&s, read));
    EXPECT_EQ(std::vector<double>(read, read + 3), (std::vector<double>{2, 1, 1}));
    // The inverse is stored along with the ratio, 1 / 2 = 0.5, so the two have to be changed
    // together through the setter.
    EXPECT_EQ(s.inverse_aspect[0], 0.5);
    scale_set_daspect(&s, nullptr);
    // A null ratio goes back to the automatic one, which the getter reports by returning false.
    EXPECT_FALSE(scale_get_daspect(&s, read));

    scale_set_second_y_axis(&s, true);
    scale_use_second_y(&s, true);
    scale_set_3d(&s, true);
    EXPECT_EQ(s.plot_on_second_y, 1);
    EXPECT_EQ(s.transform_on_second_y, 1);
    EXPECT_TRUE(scale_is_3d(&s));

    s.frame_stale = 0;
    scale_set_altscale_flag(&s, false);
    // The frame goes stale on a change of the flag, not on every call: false over false leaves it
    // valid, true makes it stale, and a repeated true leaves it alone again.
    EXPECT_EQ(s.frame_stale, 0);
    scale_set_altscale_flag(&s, true);
    EXPECT_EQ(s.frame_stale, 1);
    s.frame_stale = 0;
    scale_set_altscale_flag(&s, true);
    EXPECT_EQ(s.frame_stale, 0);
    EXPECT_EQ(s.has_second_y, 1);
}

TEST(SubplotOptions, OperationsWithoutCallers) {
    Subplot s = fitted_subplot();
    scale_set_axis_metrics(&s, 7, 8);
    // The two arguments fill the second and third entries; the first keeps the 10 from the init.
    EXPECT_EQ(std::vector<double>(s.axis_metrics, s.axis_metrics + 3),
              (std::vector<double>{10, 7, 8}));
    scale_set_adjustable_options(&s, 0x13);
    EXPECT_EQ(scale_get_adjustable_options(&s), 0x13u);

    scale_set_reset_limits_x(&s, 1, 11);
    EXPECT_EQ(s.reset_minimum[kAxisX], 1);
    EXPECT_EQ(s.reset_maximum[kAxisX], 11);
    // The zoom bounds follow from the reset range: a width of 10 gives 10 / 20 = 0.5 as the
    // narrowest and 10 * 20 = 200 as the widest.
    EXPECT_EQ(s.narrowest[0], 0.5);
    EXPECT_EQ(s.widest[0], 200);
    scale_set_second_y_axis(&s, true);
    scale_set_reset_limits_y(&s, 0, 2);
    EXPECT_EQ(s.reset_maximum[kAxisY2], 2);
    // The y limits went to the second axis, so the first still has its empty reset range. The
    // bounds in entry 1 follow the axis in use: 2 / 20 = 0.1 and 2 * 20 = 40.
    EXPECT_EQ(s.reset_maximum[kAxisY], -1e30);
    EXPECT_EQ(s.narrowest[1], 0.1);
    EXPECT_EQ(s.widest[1], 40);

    double x0 = 0, y1 = 0;
    scale_get_inner_frame(&s, &x0, nullptr, nullptr, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y1, 500);

    scale_narrow_limits_x(&s, 2, 20);
    EXPECT_EQ(s.minimum[kAxisX], 2);
    // Narrowing intersects and never widens: 0..10 with 2..20 gives 2..10.
    EXPECT_EQ(s.maximum[kAxisX], 10);
    s.minimum[kAxisY2] = -5, s.maximum[kAxisY2] = 5;
    scale_narrow_limits_y(&s, -1, 1);
    EXPECT_EQ(s.minimum[kAxisY2], -1);
    EXPECT_EQ(s.maximum[kAxisY2], 1);
    // The first y axis is untouched while the second one is in use.
    EXPECT_EQ(s.maximum[kAxisY], 10);
}

}  // namespace
}  // namespace mervato
