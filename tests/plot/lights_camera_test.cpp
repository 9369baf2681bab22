// lightangle, material, sensor3 and the camera built-ins called by VRK code: the elements of
// lights, material and sensors, and what the camera built-ins read and change on a 3-D subplot
// holding the unit cube.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/builder_rows.h"

namespace mervato {
namespace {

using testing::join;
using testing::subplot_marker;

// Runs lighting, material, sensor and camera commands as program text and checks either the
// numbers they append to the display list or the state they leave in the subplot. The light,
// material and sensor tests reopen the list between calls and compare whole elements. The camera
// tests first put the unit cube on the subplot and read values back through keep, which fills kept
// or kept_text. Camera state carries over from call to call within a test, so the order of calls
// matters there.
class LightsCamera : public testing::BuilderRows {
  protected:
    // Clears kept first, so that an earlier answer cannot pass for this one. A failed call is
    // recorded but does not end the test.
    std::vector<double> vector_of(const char* name) {
        kept.clear();
        EXPECT_EQ(call(std::string("keep(") + name + ")"), 0) << name;
        return kept;
    }
    static void expect_near(const std::vector<double>& a, const std::vector<double>& b,
                            const char* what) {
        // The size check leaves only this helper, not the calling test, and it keeps b[k] in
        // range.
        ASSERT_EQ(a.size(), b.size()) << what;
        for (size_t k = 0; k < a.size(); ++k)
            EXPECT_NEAR(a[k], b[k], 1e-12) << what << " " << k;
    }
};

TEST_F(LightsCamera, Lights) {
    ASSERT_EQ(call("lightangle(0, 0)"), 0);
    // The fourth number counts the values after it: a direction, here (1, 0, 0), then a colour,
    // white when none is given.
    EXPECT_EQ(list(), join({subplot_marker(0), {19, -1, -1, 6, 1, 0, 0, 1, 1, 1}}));

    open(400);
    // Angles are radians: azimuth 1 gives (cos 1, sin 1, 0) = (0.5403, 0.8415, 0). The single
    // colour row serves both lights, and each direction is followed by its colour, so the count is
    // 2 * 6 = 12.
    ASSERT_EQ(call("lightangle([0 1], [0 0], [1 0 0])"), 0);
    EXPECT_EQ(elements(), (std::vector<double>{19, -1, -1, 12, 1, 0, 0, 1, 0, 0,
                                               0.5403023058681398, 0.8414709848078965, 0, 1, 0,
                                               0}));

    open(400);
    ASSERT_EQ(call("lightangle([0 0], [0 pi/2], [1 0 0; 0 1 0])"), 0);
    const std::vector<double> l = elements();
    // Index 10 skips the four leading numbers and the six of the first light. A tolerance is used
    // because pi/2 is rounded.
    EXPECT_NEAR(l[10 + 2], 1, 1e-15);  // the second light points up, green
    EXPECT_EQ(std::vector<double>(l.begin() + 13, l.end()), (std::vector<double>{0, 1, 0}));

    open(400);
    ASSERT_EQ(call("lightangle([], [])"), 0);
    EXPECT_EQ(elements(), (std::vector<double>{19, -1, -1, 0}));
    EXPECT_TRUE(testing::walks_exactly(list()));
}

TEST_F(LightsCamera, MaterialAndErrors) {
    // One value sets the first of the five numbers and the rest take 0.8, 1, 3 and 1; five values
    // replace them all.
    ASSERT_EQ(call("material(0.3)"), 0);
    EXPECT_EQ(elements(), (std::vector<double>{18, -1, -1, 5, 0.3, 0.8, 1, 3, 1}));
    open(400);
    ASSERT_EQ(call("material([5 4 3 2 1])"), 0);
    EXPECT_EQ(elements(), (std::vector<double>{18, -1, -1, 5, 5, 4, 3, 2, 1}));

    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"material(1:6)", 21},
        {"material([])", 21},
        {"material('a')", 46},
        {"lightangle([0 1], [0 0], [1 0 0; 0 1 0; 0 0 1])", 20},
        {"lightangle([0 1], [0 0 0])", 20},
        {"lightangle(0, 0, [1.5 0 0])", 103},
        {"lightangle(0, 0, [NaN 0 0])", 103},
        {"lightangle(0, 0, [1 0])", 21},
        {"lightangle('a', 0)", 46},
    };
    for (const auto& c : cases) {
        open(400);
        EXPECT_EQ(call(c.text), c.status) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;
    }
}

TEST_F(LightsCamera, Sensors) {
    ASSERT_EQ(call("sensor3('s', [0 0 1], 5)"), 0);
    // 115 is the character code of 's'. The number after it marks the place in the call: 1 for the
    // first sensor, 2 for the last, and 3 = 1 + 2 for one that is both. In the call below 'p'
    // (112) gets 1 and 's' gets 2, and both carry the id 5.
    EXPECT_EQ(elements(), (std::vector<double>{20, 5, 0, 5, 115, 3, 0, 0, 1}));

    open(400);
    ASSERT_EQ(call("sensor3('p', [1 2 3 4 5 6], 's', [0 0 1], 5)"), 0);
    EXPECT_EQ(elements(), (std::vector<double>{20, 5, 0, 8, 112, 1, 1, 2, 3, 4, 5, 6, 20, 5, 0,
                                               5, 115, 2, 0, 0, 1}));
    EXPECT_TRUE(testing::walks_exactly(list()));

    // An 's' sensor needs three numbers and a 'p' sensor six; another count gives 21.
    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"sensor3('x', [0 0 1], 1)", 108},
        {"sensor3('s', [0 1], 1)", 21},
        {"sensor3('p', [0 0 1], 1)", 21},
        {"sensor3('s', [0 0 1], 1.5)", 46},
        {"sensor3(1, [0 0 1], 1)", 46},
        {"sensor3('s', [0 0 1], 's', 1)", 46},
    };
    for (const auto& c : cases) {
        open(400);
        EXPECT_EQ(call(c.text), c.status) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;
    }
}

TEST_F(LightsCamera, CameraVectors) {
    unit_cube();
    expect_near(vector_of("camtarget"), {0.5, 0.5, 0.5}, "target");
    expect_near(vector_of("camup"), {0, 0, 1}, "up");
    expect_near(vector_of("campos"), {-3, -2, 1}, "position");

    ASSERT_EQ(call("campos([1 2 3])"), 0);
    // The flags start opposite to the expected values, so one that is not written fails the check.
    bool target_auto = false, position_auto = true, up_auto = false;
    subplot_get_camera_flags(&subplot, &target_auto, &position_auto, &up_auto, nullptr);
    EXPECT_FALSE(position_auto);
    EXPECT_TRUE(target_auto && up_auto);
    expect_near(vector_of("campos"), {1, 2, 3}, "set");

    ASSERT_EQ(call("campos('auto')"), 0);
    subplot_get_camera_flags(&subplot, nullptr, &position_auto, nullptr, nullptr);
    EXPECT_TRUE(position_auto);
    expect_near(vector_of("campos"), {-3, -2, 1}, "auto");

    // 'manual' keeps the position computed last and only clears the automatic flag.
    ASSERT_EQ(call("campos('manual')"), 0);
    subplot_get_camera_flags(&subplot, nullptr, &position_auto, nullptr, nullptr);
    EXPECT_FALSE(position_auto);
    expect_near(vector_of("campos"), {-3, -2, 1}, "manual");

    // One output answers even when setting.
    ASSERT_EQ(call("keep(camtarget([1 1 1]))"), 0);
    expect_near(kept, {1, 1, 1}, "target set");
    ASSERT_EQ(call("camup([0 1 0])"), 0);
    expect_near(vector_of("camup"), {0, 1, 0}, "up set");

    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"campos('x')", 108},
        {"campos([1 2])", 21},
        {"campos({1})", 46},
        {"camtarget([1 2 3] * 1i)", 46},
        {"camproj('x')", 108},
        {"camproj(1)", 46},
        {"camva('a')", 46},
        {"camdolly([1 0])", 21},
        {"camdolly('abc')", 46},
        {"campan(1, 'a')", 46},
        {"camorbit([1 2])", 46},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.text), c.status) << c.text;
}

TEST_F(LightsCamera, ProjectionAndViewAngle) {
    unit_cube();
    // The letter 'o' is enough to set the projection, while reading it gives the whole word.
    ASSERT_EQ(call("camproj('o')"), 0);
    ASSERT_EQ(call("keep(camproj)"), 0);
    EXPECT_NE(kept_text.find("orthographic"), std::string::npos) << kept_text;
    ASSERT_EQ(call("camproj('perspective')"), 0);
    ASSERT_EQ(call("keep(camproj)"), 0);
    EXPECT_NE(kept_text.find("perspective"), std::string::npos) << kept_text;
    EXPECT_TRUE(scale_is_perspective(&subplot));

    // A view angle above zero switches to perspective even straight after 'orthographic', and
    // camva(0) switches back.
    ASSERT_EQ(call("camproj('orthographic'); camva(30)"), 0);
    EXPECT_TRUE(scale_is_perspective(&subplot));
    // vector_of leaves its answer in kept, so this check also guards the read of kept[0].
    ASSERT_EQ(vector_of("camva").size(), 1u);
    EXPECT_NEAR(kept[0], 30, 1e-9);
    ASSERT_EQ(call("camva(0)"), 0);
    EXPECT_FALSE(scale_is_perspective(&subplot));
    EXPECT_EQ(vector_of("camva"), std::vector<double>{0});
}

TEST_F(LightsCamera, CameraMoves) {
    unit_cube();
    const double zoom = subplot.view_zoom, factor = subplot.map[1];
    ASSERT_EQ(call("camzoom(2)"), 0);
    EXPECT_DOUBLE_EQ(subplot.view_zoom, 2 * zoom);
    EXPECT_DOUBLE_EQ(subplot.map[1], 2 * factor);
    // Compared by magnitude, because this factor may have the opposite sign to map[1].
    EXPECT_DOUBLE_EQ(std::fabs(subplot.map[3]), 2 * factor);

    // Angles are degrees: a quarter turn about z.
    ASSERT_EQ(call("camorbit(90)"), 0);
    // The turn takes (x, y) to (-y, x), so (-3, -2, 1) becomes (2, -3, 1).
    expect_near(vector_of("campos"), {2, -3, 1}, "orbit");

    // A roll by zero leaves the up vector as it was but still makes it manual.
    ASSERT_EQ(call("camroll(0)"), 0);
    bool target_auto = false, up_auto = true;
    subplot_get_camera_flags(&subplot, &target_auto, nullptr, &up_auto, nullptr);
    EXPECT_FALSE(up_auto);
    EXPECT_TRUE(target_auto);
    expect_near(vector_of("camup"), {0, 0, 1}, "roll");

    ASSERT_EQ(call("camdolly([1 0 0])"), 0);
    subplot_get_camera_flags(&subplot, &target_auto, nullptr, nullptr, nullptr);
    EXPECT_FALSE(target_auto);
    // The displacement is added to the target: 0.5 + 1 = 1.5 in x.
    expect_near(vector_of("camtarget"), {1.5, 0.5, 0.5}, "dolly");
}

TEST_F(LightsCamera, PanClearsOnlyTheAutomaticTarget) {
    unit_cube();
    ASSERT_EQ(call("campan(0, 0)"), 0);
    bool target_auto = true, position_auto = false, up_auto = false;
    subplot_get_camera_flags(&subplot, &target_auto, &position_auto, &up_auto, nullptr);
    EXPECT_FALSE(target_auto);
    EXPECT_TRUE(position_auto && up_auto);
    expect_near(vector_of("camtarget"), {0.5, 0.5, 0.5}, "pan 0");

    // A quarter turn (degrees) of the target about the position, round the up vector:
    // (0.5, 1.5, 0.5) from the position becomes (-1.5, 0.5, 0.5).
    ASSERT_EQ(call("campos([0 -1 0]); campan(90, 0)"), 0);
    // Adding the position (0, -1, 0) back to the turned offset gives (-1.5, -0.5, 0.5). The target
    // stayed at the cube's centre when the position moved, since the first pan had made it manual.
    expect_near(vector_of("camtarget"), {-1.5, -0.5, 0.5}, "pan 90");
}

}  // namespace
}  // namespace mervato
