// Time responses and the root locus drawn by an application: four figures of a 2-by-2 grid draw
// a step response, a linear simulation, a hybrid step over an s-plane grid, and a root locus
// with the roots of its denominator. The lists do not depend on the block the engine started in
// and survive the engine image; the step curve reaches the recording driver as one polyline
// inside its frame, the root locus as one polyline per branch and the roots as bare markers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "render/support/recording_driver.h"
#include "support/plot_application.h"
#include "support/plot_lists.h"

namespace mervato {
namespace {

using testing::find_subplot_element;
using testing::install_test_rows;
using testing::instance_list;
using testing::MVTestHost;

constexpr const char* kTimeResponses =
    "figure \"Step\"\n"
    "draw step(1, [1 1])\n"
    "figure \"Lsim\"\n"
    "draw drawLsim()\n"
    "figure \"Hybrid\"\n"
    "draw drawHybrid()\n"
    "figure \"Locus\"\n"
    "draw drawLocus()\n"
    "functions {@\n"
    "function drawLsim\n"
    "  t = 0:0.05:10;\n"
    "  lsim(1, [1 1], t, t);\n"
    "function drawHybrid\n"
    "  hstep(1, 1, 0.1, 1, [1 1]);\n"
    "  sgrid;\n"
    "function drawLocus\n"
    "  rlocus(1, [1 2 0]);\n"
    "  plotroots([1 2 0]);\n"
    "@}\n";

// The log lines drawn inside the clip of subplot s's frame, up to the pop that closes it.
std::vector<std::string> lines_in_frame(const testing::Recording& painting, const Subplot& s) {
    const std::string frame_clip = "push_clip(" + testing::format_number(s.inner[0]) + ", " +
                                   testing::format_number(s.inner[1]) + ", " +
                                   testing::format_number(s.inner[2]) + ", " +
                                   testing::format_number(s.inner[3]) + ")";
    std::vector<std::string> inside;
    bool open = false;
    for (const std::string& line : painting.lines) {
        if (line == frame_clip) {
            open = true;
        } else if (open && line == "pop_clip()") {
            break;
        } else if (open) {
            inside.push_back(line);
        }
    }
    return inside;
}

int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines)
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

TEST(TimeResponseApplication, GrowingBlockLargeBlockAndImageDrawTheSameLists) {
    std::vector<double> drawn;
    ASSERT_NO_FATAL_FAILURE(
        testing::expect_list_independent_of_block_and_image(kTimeResponses, &drawn));

    // Each subplot's model element comes before its curves; the grid and roots are there.
    EXPECT_LT(find_subplot_element(drawn, 0, 36), find_subplot_element(drawn, 0, kElementCurve2D));
    EXPECT_GE(find_subplot_element(drawn, 1, kElementCurve2D), 0);
    EXPECT_GE(find_subplot_element(drawn, 2, kElementCurve2D), 0);
    EXPECT_GE(find_subplot_element(drawn, 2, kElementSGrid), 0);
    EXPECT_LT(find_subplot_element(drawn, 3, kElementRootLocusModel),
              find_subplot_element(drawn, 3, kElementRootLocus));
    EXPECT_GE(find_subplot_element(drawn, 3, kElementRealPolynomial), 0);
}

TEST(TimeResponseApplication, StepCurveBranchesAndRootsReachTheDriver) {
    MVTestHost host(size_t{16} << 20, size_t{64} << 20);
    install_test_rows(host);
    int32_t instance = -1;
    ASSERT_NO_FATAL_FAILURE(testing::open_in_two_by_two(host, kTimeResponses, &instance));
    const std::vector<double> list = instance_list(host.ctx(), instance);

    testing::Recording painting;
    testing::draw_recorded(host, instance, &painting);
    const MVInstance* record = mv_find_instance(host.ctx(), instance);

    // The step curve: its 203 points projected, one polyline inside the frame; the model element
    // draws nothing of its own.
    const int32_t e = find_subplot_element(list, 0, kElementCurve2D);
    ASSERT_GE(e, 0);
    ASSERT_EQ(list[e + 12], 203);
    const Subplot& step = record->subplots[0];
    const std::vector<std::string> step_lines = lines_in_frame(painting, step);
    EXPECT_EQ(count_prefix(step_lines, "draw_polyline(203, "), 1);
    EXPECT_EQ(count_prefix(step_lines, "draw_marker("), 0);
    bool found = false;
    for (const testing::DrawCall& call : painting.calls) {
        if (call.marker || call.points.size() != 203) continue;
        found = true;
        for (size_t k = 0; k < 203; ++k) {
            EXPECT_NEAR(call.points[k].first,
                        step.map[kMapXOffset] + step.map[kMapXFactor] * list[e + 13 + k], 1e-9);
            EXPECT_NEAR(call.points[k].second,
                        step.map[kMapYOffset] + step.map[kMapYFactor] * list[e + 13 + 203 + k],
                        1e-9);
        }
        break;
    }
    EXPECT_TRUE(found);

    // The root locus: one polyline per branch of the element. The roots of s^2 + 2s: their curve
    // has no line (the driver gets it with line kind none) and each root its 'x', two strokes.
    const int32_t locus = find_subplot_element(list, 3, kElementRootLocus);
    ASSERT_GE(locus, 0);
    int branches = 0;
    for (int64_t k = locus + 8; k < static_cast<int64_t>(list.size()) && list[k] >= 0;
         k += 1 + 2 * static_cast<int64_t>(list[k])) {
        ++branches;
    }
    EXPECT_EQ(branches, 2);
    int branch_lines = 0, root_curves = 0, marker_strokes = 0;
    for (const std::string& line : lines_in_frame(painting, record->subplots[3])) {
        if (line.rfind("draw_polyline(", 0) != 0) continue;
        branch_lines += line.find("line '_' marker none") != std::string::npos ? 1 : 0;
        root_curves += line.find("line none marker 'x'") != std::string::npos ? 1 : 0;
        marker_strokes += line.rfind("draw_polyline(2, ", 0) == 0 &&
                                  line.find("line '_' marker 'x'") != std::string::npos
                              ? 1
                              : 0;
    }
    EXPECT_EQ(branch_lines, branches);
    EXPECT_EQ(root_curves, 1);
    EXPECT_EQ(marker_strokes, 4);
}

}  // namespace
}  // namespace mervato
