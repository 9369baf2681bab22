// Shapes drawn by applications: a draw handler's areas, bars, line, circle and active region
// through redraw, a failing bar call, and a surface with light, material and camera kept
// through the engine image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "support/builder_rows.h"
#include "support/plot_application.h"
#include "support/plot_lists.h"

namespace mervato {
namespace {

using testing::element;
using testing::instance_list;
using testing::join;
using testing::kBlue;
using testing::kRed;
using testing::line_element;
using testing::no_line;
using testing::subplot_marker;

// Gives the source of an application whose draw handler makes its calls in a fixed order, with the
// bar call as the only variable part. The area comes before it and the line, circle and region
// after it, so a failing bar call splits the handler in two.
std::string shapes_application(const std::string& bar_call) {
    return "figure \"Shapes\"\n"
           "draw shapes()\n"
           "functions {@\n"
           "function shapes()\n"
           "  area([1 2; 3 4]); " +
           bar_call +
           ";\n"
           "  line([1 1], 2); circle(0, 0, 1);\n"
           "  activeregion(0, 2, 0, 1, id=3);\n"
           "@}\n";
}

class ShapesApplication : public testing::ApplicationTest {
  protected:
    // Call it after compile(), which leaves the instance in outcome. A failed ASSERT in here ends
    // init() alone, not the test that called it.
    void init() {
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
        ASSERT_TRUE(testing::shows_draw_handler(ctx(), outcome.instance));
    }
    std::vector<double> list() { return instance_list(ctx(), outcome.instance); }
};

TEST_F(ShapesApplication, DrawHandlerWritesEveryShapeInCallOrder) {
    compile(shapes_application("bar([1 2 3], 'g', 'r')"));
    init();
    ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0) << host.take_output(2);
    const PlotStyle d = ctx()->styles[0];
    // The areas are stacked and the last column is written first: its tops are 1 + 2 = 3 and 3 + 4
    // = 7, and the first column, with tops 1 and 3, follows. Each polygon is a count of 4 points,
    // then the x values, then the y values. The region closes with 9 numbers in the same form: 4,
    // then 0 2 2 0 and 0 0 1 1.
    EXPECT_EQ(list(),
              join({subplot_marker(0),
                    element(4, -1, 2, no_line(true, kRed), {4, 1, 2, 2, 1, 3, 7, 0, 0}),
                    element(4, -1, 1, no_line(true, kBlue), {4, 1, 2, 2, 1, 1, 3, 0, 0}),
                    line_element(8, -1, 1, no_line(true, kRed, true),
                                 {0, 0.8, 3, 1, 2, 3, 1, 2, 3}),
                    line_element(5, -1, 1, d, {1, 1, 2}), line_element(6, -1, -1, d, {1, 0, 0, 1}),
                    {14, 3, -1, 9, 4, 0, 2, 2, 0, 0, 0, 1, 1}}));
    EXPECT_TRUE(testing::walks_exactly(list()));
    // The line extends nothing: the list held the marker.
    const Subplot& s = instance()->subplots[0];
    // The circle of radius 1 around 0 gives both minimums. The last bar is centred on 3 and 0.8
    // wide, so it ends at 3.4, and the upper area reaches 7.
    EXPECT_EQ(s.minimum[kAxisX], -1);
    EXPECT_DOUBLE_EQ(s.maximum[kAxisX], 3.4);
    EXPECT_EQ(s.minimum[kAxisY], -1);
    EXPECT_EQ(s.maximum[kAxisY], 7);
}

TEST_F(ShapesApplication, UnknownBarKindStopsTheDrawHandler) {
    compile(shapes_application("bar([1 2 3], 'r')"));
    init();
    EXPECT_EQ(mv_redraw(host.holder(), outcome.instance), err::unknownOpt);
    const std::string err = host.take_output(2);
    EXPECT_NE(err.find("Unknown option"), std::string::npos) << err;
    EXPECT_NE(err.find("in draw handler"), std::string::npos) << err;
    const std::vector<double> l = list();
    // The marker of 5 doubles and the two areas of 21 stay in the list; the bar call added
    // nothing, and the calls after it didn't run.
    ASSERT_EQ(l.size(), 5u + 2 * 21);
    EXPECT_EQ(l[5 + 21], 4);
}

TEST_F(ShapesApplication, SurfaceLightMaterialAndCameraSurviveTheImage) {
    compile(
        "figure \"Surface\"\n"
        "draw lit()\n"
        "functions {@\n"
        "function lit()\n"
        "  surf([1 2 3 4; 5 6 7 8; 9 10 11 12]); lightangle(0, 0); material(0.3);\n"
        "  campos([10 10 10]);\n"
        "@}\n");
    init();
    ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0) << host.take_output(2);
    const std::vector<double> drawn = list();
    // Must hold before the indexes below are used. Surface, light and material take 67, 10 and 9
    // doubles; campos adds no element and shows in the subplot alone.
    ASSERT_GE(drawn.size(), 5u + 67 + 10 + 9);
    EXPECT_EQ(std::vector<double>(drawn.begin(), drawn.begin() + 5), subplot_marker(0));
    EXPECT_EQ(drawn[5], 17);
    EXPECT_EQ(drawn[5 + 12], 0x413);
    EXPECT_EQ(drawn[5 + 67], 19);
    EXPECT_EQ(drawn[5 + 67 + 10], 18);
    EXPECT_EQ(drawn.size(), 5u + 67 + 10 + 9);
    const Subplot s = instance()->subplots[0];
    EXPECT_TRUE(scale_is_3d(&s));
    EXPECT_EQ(std::vector<double>(s.camera_position, s.camera_position + 3),
              (std::vector<double>{10, 10, 10}));
    // Starts as true, so the false expected below has to come from the getter.
    bool position_auto = true;
    subplot_get_camera_flags(&s, nullptr, &position_auto, nullptr, nullptr);
    EXPECT_FALSE(position_auto);

    testing::MVTestHost fresh(size_t{4} << 20, size_t{64} << 20);
    ASSERT_NO_FATAL_FAILURE(testing::copy_engine_image(host, fresh));
    // Nothing has been drawn in the new host yet, so the camera and the list found here come from
    // the copied image.
    const Subplot& restored = mv_find_instance(fresh.ctx(), outcome.instance)->subplots[0];
    EXPECT_EQ(std::memcmp(restored.camera_position, s.camera_position, sizeof s.camera_position),
              0);
    EXPECT_EQ(restored.camera_flags, s.camera_flags);
    EXPECT_EQ(instance_list(fresh.ctx(), outcome.instance), drawn);
    ASSERT_EQ(mv_redraw(fresh.holder(), outcome.instance), 0) << fresh.take_output(2);
    const std::vector<double> again = instance_list(fresh.ctx(), outcome.instance);
    // The sizes have to match first, since memcmp reads drawn.size() numbers from both lists.
    ASSERT_EQ(again.size(), drawn.size());
    EXPECT_EQ(std::memcmp(again.data(), drawn.data(), drawn.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(mv_find_instance(fresh.ctx(), outcome.instance)->subplots[0].camera_position,
                          s.camera_position, sizeof s.camera_position),
              0);
}

}  // namespace
}  // namespace mervato
