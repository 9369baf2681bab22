// Response plots drawn by applications: four figures of a 2-by-2 grid draw Bode magnitude and
// phase, a Nyquist curve over an s-plane grid and a Nichols curve over its grid; the lists do
// not depend on the block the engine started in, survive the engine image, and reach the
// recording driver as one polyline per curve. The rows in handlers that draw no subplot, and
// results computed without a list.
#include <gtest/gtest.h>

#include <cmath>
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

constexpr const char* kResponses =
    "figure \"Magnitude\"\n"
    "draw bodemag(1, [1 1], 'r')\n"
    "figure \"Phase\"\n"
    "draw bodephase(1, [1 1])\n"
    "figure \"Nyquist\"\n"
    "draw drawNyquist()\n"
    "figure \"Nichols\"\n"
    "draw drawNichols()\n"
    "functions {@\n"
    "function drawNyquist\n"
    "  nyquist(1, [1 1], 'b');\n"
    "  sgrid;\n"
    "function drawNichols\n"
    "  ngrid;\n"
    "  nichols(1, [1 2 1]);\n"
    "@}\n";

TEST(ResponseApplication, GrowingBlockLargeBlockAndImageDrawTheSameLists) {
    std::vector<double> drawn;
    ASSERT_NO_FATAL_FAILURE(
        testing::expect_list_independent_of_block_and_image(kResponses, &drawn));

    // What each subplot holds: the model element before its curve, the grids.
    EXPECT_LT(find_subplot_element(drawn, 0, 21), find_subplot_element(drawn, 0, kElementCurve2D));
    EXPECT_GE(find_subplot_element(drawn, 1, 22), 0);
    EXPECT_LT(find_subplot_element(drawn, 2, 23),
              find_subplot_element(drawn, 2, kElementFrequencyCurve));
    EXPECT_GE(find_subplot_element(drawn, 2, kElementSGrid), 0);
    EXPECT_LT(find_subplot_element(drawn, 3, kElementNGrid), find_subplot_element(drawn, 3, 24));
    EXPECT_GE(find_subplot_element(drawn, 3, kElementFrequencyCurve), 0);
}

TEST(ResponseApplication, CurvesReachTheDriverAsOnePolylineInsideTheirFrame) {
    MVTestHost host(size_t{16} << 20, size_t{64} << 20);
    install_test_rows(host);
    int32_t instance = -1;
    ASSERT_NO_FATAL_FAILURE(testing::open_in_two_by_two(host, kResponses, &instance));
    const std::vector<double> list = instance_list(host.ctx(), instance);

    testing::Recording painting;
    testing::draw_recorded(host, instance, &painting);

    const MVInstance* record = mv_find_instance(host.ctx(), instance);
    const struct {
        int32_t subplot;
        int32_t kind;
        uint32_t colour;
    } curves[] = {{0, kElementCurve2D, 0xFF0000FFu}, {2, kElementFrequencyCurve, 0xFFFF0000u}};
    for (const auto& c : curves) {
        const int32_t e = find_subplot_element(list, c.subplot, c.kind);
        ASSERT_GE(e, 0) << c.subplot;
        const auto n = static_cast<int32_t>(list[e + 12]);
        ASSERT_GT(n, 10) << c.subplot;
        const Subplot& s = record->subplots[c.subplot];
        std::vector<std::pair<double, double>> points;
        for (int32_t k = 0; k < n; ++k) {
            points.emplace_back(s.map[kMapXOffset] + s.map[kMapXFactor] * list[e + 13 + k],
                                s.map[kMapYOffset] + s.map[kMapYFactor] * list[e + 13 + n + k]);
        }
        int matches = 0;
        for (const testing::DrawCall& call : painting.calls) {
            if (call.marker || call.style.line_colour != c.colour) continue;
            ++matches;
            ASSERT_EQ(call.points.size(), points.size()) << c.subplot;
            for (size_t k = 0; k < points.size(); ++k) {
                EXPECT_NEAR(call.points[k].first, points[k].first, 1e-9) << c.subplot;
                EXPECT_NEAR(call.points[k].second, points[k].second, 1e-9) << c.subplot;
            }
        }
        EXPECT_EQ(matches, 1) << c.subplot;

        // Drawn inside the clip of the subplot's frame.
        const std::string frame_clip = "push_clip(" + testing::format_number(s.inner[0]) + ", " +
                                       testing::format_number(s.inner[1]) + ", " +
                                       testing::format_number(s.inner[2]) + ", " +
                                       testing::format_number(s.inner[3]) + ")";
        const std::string polyline = "draw_polyline(" + std::to_string(n);
        size_t clip = painting.lines.size(), drawn = painting.lines.size();
        for (size_t i = 0; i < painting.lines.size(); ++i) {
            if (painting.lines[i] == frame_clip) clip = i;
            if (painting.lines[i].rfind(polyline, 0) == 0 && clip < i && drawn > i) drawn = i;
        }
        EXPECT_LT(drawn, painting.lines.size()) << c.subplot;
    }
    // The Bode magnitude curve has its 200 points.
    EXPECT_EQ(list[find_subplot_element(list, 0, kElementCurve2D) + 12], 200);
}

using ResponseContext = testing::PlotApplication;

// A mouse handler draws no subplot: the statement answers 400 and reads nothing, while results
// come back and leave the figure alone. In the draw handler the statement leaves one no-value
// marker and marks the figure changed.
TEST_F(ResponseContext, StatementsNeedASubplotResultsDoNot) {
    compile(
        "variables m\n"
        "figure \"F\"\n"
        "draw bodemag(1, [1 1])\n"
        "mousedown bodemag(1, [1 1])\n"
        "mouseup (m) = bodemag(1, [1 1])\n");
    init();
    ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0);
    const std::vector<double> drawn = list();
    EXPECT_EQ(drawn[5], 21);

    EXPECT_EQ(mv_call_handler(host.holder(), outcome.instance, handler(kRecordMouseDown, 0, 3),
                              false, true, false, -1, kRecordMouseDown, false, 0, 1, -1, nullptr, 0,
                              nullptr, "mousedown"),
              400);
    EXPECT_EQ(list(), drawn);
    EXPECT_EQ(
        mv_call_handler(host.holder(), outcome.instance, handler(kRecordMouseUp, 0, 3), false, true,
                        false, -1, kRecordMouseUp, false, 0, 1, -1, nullptr, 0, nullptr, "mouseup"),
        0);
    EXPECT_EQ(list(), drawn);
}

// Results without a list equal those of a draw handler bit for bit: a three-output model and
// the singular values of a three-input one.
TEST_F(ResponseContext, ResultsWithoutAListEqualTheDrawHandlers) {
    const std::string calls[] = {
        "[m, w] = bodemag([-1 0 0; 0 -2 0; 0 0 -3], [1; 1; 1], eye(3), [0; 0; 0]);",
        "[m, w] = sigma([-1 0 0; 0 -2 0; 0 0 -3], eye(3), [1 1 1], [0 0 0]);",
    };
    const std::string print = " fprintf('%.17g,', m, w, size(m));";
    compile("figure \"F\"\ndraw show()\nfunctions {@\nfunction show\n  " + calls[0] + print +
            "\n  " + calls[1] + print + "\n@}\n");
    init();
    host.take_output(1);
    ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0) << host.take_output(2);
    const std::string drawn = host.take_output(1);
    EXPECT_NE(drawn.find(",200,3,"), std::string::npos);
    EXPECT_NE(drawn.find(",200,3,", drawn.find(",200,3,") + 1), std::string::npos);
    std::string without_list;
    for (const std::string& call : calls) {
        ASSERT_EQ(host.run(call + print), 0) << call << host.take_output(2);
        without_list += host.take_output(1);
    }
    EXPECT_EQ(without_list, drawn);
}

}  // namespace
}  // namespace mervato
