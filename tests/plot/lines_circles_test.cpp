// line, line3, circle and activeregion called by VRK code: the equations stored, the planes of
// a 3-D line through a point, the limits of a first line, the circle elements and the regions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/builder_rows.h"

namespace mervato {
namespace {

using testing::join;
using testing::kBlue;
using testing::kRed;
using testing::line_element;
using testing::subplot_marker;

// Runs line, circle and region commands as program text and compares the elements they append with
// ones built by line_element or written out in full. Where a command can widen the axes, the tests
// also read the subplot's limits or compare the whole subplot with a copy taken before the call.
// Whether the list is empty or already holds the subplot marker decides if a line changes the
// limits, so the tests choose the starting list with open. Refused calls are checked for their
// status and for what they leave in the list.
class LinesCircles : public testing::BuilderRows {
  protected:
    // The style expected from 'r'. The flags of base are cleared as well as the colour changed, so
    // an expected element needs both; tests copy this and replace the colour for 'b'.
    PlotStyle red() const {
        PlotStyle s = base;
        s.flags = 0;
        s.line_colour = kRed;
        return s;
    }
};

TEST_F(LinesCircles, LineEquationsAndPoints) {
    ASSERT_EQ(call("line([1 1], 2)"), 0);
    // The three values are a, b and c of a x + b y = c. The -1 stands where an id would go, and
    // the 1 after it is the row number.
    EXPECT_EQ(list(), join({subplot_marker(0), line_element(5, -1, 1, base, {1, 1, 2})}));
    EXPECT_TRUE(guards_kept());

    // Through (3, 4) along (1, 0): 0 x - y = -4.
    open(400);
    ASSERT_EQ(call("line([1 0], [3 4])"), 0);
    // The direction (u, v) gives the normal (v, -u) = (0, -1), and c is that normal times the
    // point: 0 * 3 - 1 * 4 = -4.
    EXPECT_EQ(elements(), line_element(5, -1, 1, base, {0, -1, -4}));

    open(400);
    ASSERT_EQ(call("line([1 0; 0 1], [1; 2])"), 0);
    EXPECT_EQ(elements(), join({line_element(5, -1, 1, base, {1, 0, 1}),
                                line_element(5, -1, 2, base, {0, 1, 2})}));

    open(400);
    ASSERT_EQ(call("line([1 1], 2, 'r', 7)"), 0);
    EXPECT_EQ(elements(), line_element(5, 7, 1, red(), {1, 1, 2}));

    // No rows against one row: nothing at all, not even the marker.
    open(400);
    ASSERT_EQ(call("line(zeros(0, 2), 1)"), 0);
    EXPECT_TRUE(list().empty());
}

TEST_F(LinesCircles, LineErrors) {
    // Two rows against three give 20, while a wrong number of columns gives 21. line3 also answers
    // 21 for three planes, which do not pair up, and for two directions with two points.
    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"line([1 1], 2, 'r', [7 8])", 107},
        {"line([1 2 3], 1)", 21},
        {"line([1 1], [1 2 3])", 21},
        {"line([1 1; 1 2], [1; 2; 3])", 20},
        {"line([1 1], 2, 'q')", 108},
        {"line3([1 0 0; 0 1 0; 0 0 1], [1; 2; 3])", 21},
        {"line3([1 0 0; 0 1 0], [0 0 0; 1 1 1])", 21},
        {"line3([1 0], 2)", 21},
        {"line([1 1], id=3)", 125},
    };
    for (const auto& c : cases) {
        open(400);
        EXPECT_EQ(call(c.text), c.status) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;
    }
}

// Only a line written into an empty list widens the limits, by two points of its first row.
TEST_F(LinesCircles, FirstLineOfAnEmptyListSetsTheLimits) {
    const struct {
        const char* text;
        double x0, x1, y0, y1;
    } cases[] = {
        {"line([2 1], 4)", 0, 2, -1, 1},     // (0, 1) and (2, -1)
        {"line([1 1], 0)", 0, 1, -0.5, 0.5},  // W = 1 for c near 0
        {"line([1 3], 6)", -1, 1, 0, 2},      // steep: (1, 0) and (-1, 2)
        {"line([1 0], [3 4])", 2, 4, 3, 5},
    };
    for (const auto& c : cases) {
        open(400);
        // Clears the limits left by the previous case, so that the values read below come from
        // this call alone.
        scale_reset_auto_limits(&subplot, false);
        ASSERT_EQ(call(c.text), 0) << c.text;
        EXPECT_DOUBLE_EQ(x_min(), c.x0) << c.text;
        EXPECT_DOUBLE_EQ(x_max(), c.x1) << c.text;
        EXPECT_DOUBLE_EQ(y_min(), c.y0) << c.text;
        EXPECT_DOUBLE_EQ(y_max(), c.y1) << c.text;

        // With the marker present the same call leaves them.
        open(400, subplot_marker(0));
        scale_reset_auto_limits(&subplot, false);
        // Copied after the reset, so the comparison covers only what the call itself changes.
        const Subplot before = subplot;
        ASSERT_EQ(call(c.text), 0) << c.text;
        EXPECT_EQ(std::memcmp(&before, &subplot, sizeof subplot), 0) << c.text;
    }
}

TEST_F(LinesCircles, Line3PlanesAndPairs) {
    ASSERT_EQ(call("line3([1 0 0; 0 1 0], [1; 2])"), 0);
    // The element holds two planes, each as a, b, c, d of a x + b y + c z = d, taken from two
    // successive rows.
    EXPECT_EQ(elements(), line_element(16, -1, 1, base, {1, 0, 0, 1, 0, 1, 0, 2}));

    open(400);
    ASSERT_EQ(call("line3([0 0 1], 5)"), 0);
    // A single plane leaves the second one filled with zeros.
    EXPECT_EQ(elements(), line_element(16, -1, 1, base, {0, 0, 1, 5, 0, 0, 0, 0}));

    open(400);
    // Four planes make two elements, and the styles go by pair rather than by row: rows 1 and 2
    // are red, rows 3 and 4 blue.
    ASSERT_EQ(call("line3([1 0 0; 0 1 0; 0 0 1; 1 1 1], [1; 2; 3; 4], 'r,b')"), 0);
    PlotStyle blue = red();
    blue.line_colour = kBlue;
    EXPECT_EQ(elements(), join({line_element(16, -1, 1, red(), {1, 0, 0, 1, 0, 1, 0, 2}),
                                line_element(16, -1, 2, blue, {0, 0, 1, 3, 1, 1, 1, 4})}));
}

// A line through a point: the two planes containing the largest direction component.
TEST_F(LinesCircles, Line3ThroughAPoint) {
    // For direction (u, v, w) the planes come from v x - u y, w y - v z and u z - w x, leaving out
    // the one without the largest component. Size is judged by magnitude: [0 -4 1] through (1, 2,
    // 3) picks v = -4 and gives -4 x = -4 and y + 4 z = 2 + 12 = 14.
    const struct {
        const char* text;
        std::vector<double> planes;
    } cases[] = {
        {"line3([1 2 3], [0 0 0])", {0, 3, -2, 0, -3, 0, 1, 0}},
        {"line3([2 1 1], [1 1 1])", {1, -2, 0, -1, -1, 0, 2, 1}},
        {"line3([1 1 0], [0 0 0])", {1, -1, 0, 0, 0, 0, 1, 0}},  // a tie keeps u
        {"line3([0 -4 1], [1 2 3])", {-4, 0, 0, -4, 0, 1, 4, 14}},
    };
    for (const auto& c : cases) {
        open(400);
        ASSERT_EQ(call(c.text), 0) << c.text;
        const std::vector<double> l = elements();
        ASSERT_EQ(l.size(), 16u) << c.text;
        EXPECT_EQ(std::vector<double>(l.begin() + 8, l.end()), c.planes) << c.text;
    }
}

TEST_F(LinesCircles, Circles) {
    ASSERT_EQ(call("circle(0, 0, 1)"), 0);
    // The values are the number of circles, then the x, the y and the radii.
    EXPECT_EQ(list(), join({subplot_marker(0), line_element(6, -1, -1, base, {1, 0, 0, 1})}));
    EXPECT_EQ(x_min(), -1);
    EXPECT_EQ(x_max(), 1);
    EXPECT_EQ(y_min(), -1);
    EXPECT_EQ(y_max(), 1);

    open(400);
    scale_reset_auto_limits(&subplot, false);
    ASSERT_EQ(call("circle([0 1 2], 0, [1 2 3])"), 0);
    // With one style the circles share an element, stored as all x, all y, then all radii; the
    // single y is repeated three times. The limits enclose the whole circles: x reaches 2 + 3 = 5
    // on the right and 0 - 1 = -1 on the left.
    EXPECT_EQ(elements(), line_element(6, -1, -1, base, {3, 0, 1, 2, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(x_min(), -1);
    EXPECT_EQ(x_max(), 5);
    EXPECT_EQ(y_min(), -3);
    EXPECT_EQ(y_max(), 3);

    // Several style items: an element for each circle.
    open(400);
    ASSERT_EQ(call("circle([0 1 2], 0, [1 2 3], 'r,b', 4)"), 0);
    PlotStyle blue = red();
    blue.line_colour = kBlue;
    // The two styles are used in turn, so the third circle is red again. The id 4 is repeated, and
    // the third number counts the circles.
    EXPECT_EQ(elements(), join({line_element(6, 4, 1, red(), {1, 0, 0, 1}),
                                line_element(6, 4, 2, blue, {1, 1, 0, 2}),
                                line_element(6, 4, 3, red(), {1, 2, 0, 3})}));

    open(400);
    // Arguments of different numeric classes may be mixed; the list stores them as doubles.
    ASSERT_EQ(call("circle(int8(1), single(2), uint16(3))"), 0);
    EXPECT_EQ(elements(), line_element(6, -1, -1, base, {1, 1, 2, 3}));

    open(400);
    // Empty input succeeds and writes nothing, not even the marker.
    ASSERT_EQ(call("circle([], [], [])"), 0);
    EXPECT_TRUE(list().empty());
}

TEST_F(LinesCircles, CircleErrors) {
    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"circle([1 2], [1 2 3], 1)", 20},
        {"circle(1, 2, 3, 'r', [1 2])", 107},
        {"circle(1, 2, 3, 'q')", 108},
        {"circle(1, 2, {3})", 45},
        {"circle(1, 2, id=3)", 125},
    };
    for (const auto& c : cases) {
        open(400);
        EXPECT_EQ(call(c.text), c.status) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;
    }
}

TEST_F(LinesCircles, ActiveRegions) {
    open(400, subplot_marker(0));
    const Subplot before = subplot;
    ASSERT_EQ(call("activeregion([0 1 1], [0 0 1], 7)"), 0);
    // The count 7 covers the number of corners, 3, and then three x and three y.
    EXPECT_EQ(elements(), (std::vector<double>{14, 7, -1, 7, 3, 0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(std::memcmp(&before, &subplot, sizeof subplot), 0);

    open(400);
    ASSERT_EQ(call("activeregion(0, 2, 0, 1, id=3)"), 0);
    // The bounds 0, 2, 0, 1 become the corners (0, 0), (2, 0), (2, 1) and (0, 1), so the count is
    // 1 + 4 + 4 = 9.
    EXPECT_EQ(elements(), (std::vector<double>{14, 3, -1, 9, 4, 0, 2, 2, 0, 0, 0, 1, 1}));
    EXPECT_TRUE(testing::walks_exactly(list()));

    // The marker goes into an empty list before the count is judged.
    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"activeregion(0, 2, 0, 1)", 125},
        {"activeregion(0, 2, 0, 1, 5, 6)", 12},
        {"activeregion([0 1], [0 1 2], 7)", 20},
        {"activeregion(0, 2, [0 1], 1, 5)", 104},
    };
    for (const auto& c : cases) {
        open(400);
        EXPECT_EQ(call(c.text), c.status) << c.text;
        EXPECT_EQ(list(), subplot_marker(0)) << c.text;
    }
}

}  // namespace
}  // namespace mervato
