// contour and contour3 called by VRK code and directly: levels and rectangles, the traced
// lines of open, closed and filled levels, the level colours, the errors and the room rules,
// and a property test over random grids and lists.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/field_rows.h"

namespace mervato {
namespace {

using testing::coloured;
using testing::element;
using testing::join;
using testing::subplot_marker;

constexpr const char* kRamp = "Zr = [0 1 2 3; 0 1 2 3; 0 1 2 3]; ";

// The colours of levels 0 to 6 without a colour of their own.
constexpr uint32_t kLevelColours[7] = {0xFF000000u, 0xFFFF0000u, 0xFF0000FFu, 0xFFFF00FFu,
                                       0xFF008000u, 0xFFFFFF00u, 0xFF00FFFFu};

// The style of a filled level: no line, the default black fill, the level's line colour.
PlotStyle filled(uint32_t colour) {
    PlotStyle s = coloured(colour);
    s.line_kind = 0;
    s.flags = Filled;
    s.fill_colour = 0xFF000000u;
    return s;
}

class Contours : public testing::FieldRows {};

// The tracer alone, from a start edge on the bottom row moving up, over the grid laid on
// [1, cols] x [1, rows] at level 1.5.
TEST(ContourTrace, FilledLinesWalkTheBorderClockwise) {
    const std::vector<double> u_shape = {3, 0, 3, 3, 0, 3, 3, 3, 3};  // 3 x 3, high but a notch
    const std::vector<double> notches = {0, 3, 0, 3, 3, 3, 3, 3};     // 2 x 4, two low nodes
    const struct {
        const char* what;
        const std::vector<double>* z;
        int32_t rows, cols, j;
        bool fill;
        int32_t capacity;
        std::vector<double> x, y;
    } cases[] = {
        // Round the notch, then past all four corners back to the start edge.
        {"all sides",
         &u_shape,
         3,
         3,
         1,
         true,
         100,
         {2.5, 2.5, 2, 1.5, 1.5, 1, 1, 3, 3},
         {1, 2, 2.5, 2, 1, 1, 3, 3, 1}},
        // The border walk meets another edge first and traces on from there.
        {"on through a second edge",
         &notches,
         2,
         4,
         0,
         true,
         100,
         {1.5, 1, 1, 4, 4, 3.5, 3, 2.5},
         {1, 1.5, 2, 2, 1, 1, 1.5, 1}},
        {"not filled: ends at the border", &notches, 2, 4, 0, false, 100, {1.5, 1}, {1, 1.5}},
        // The steps stop once twice the count and one reach the capacity.
        {"cut short", &u_shape, 3, 3, 1, true, 6, {2.5, 2.5, 2}, {1, 2, 2.5}},
        {"no room for two points", &u_shape, 3, 3, 1, true, 2, {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> visited(c.z->size(), 0);
        std::vector<double> xs(100, -1), ys(100, -1);
        int32_t state = 1, count = 0;
        trace_contour_line(c.z->data(), c.rows, c.cols, 1, c.cols, 1, c.rows, 1.5, c.fill, 0, c.j,
                           &state, visited.data(), xs.data(), ys.data(), c.capacity, &count);
        ASSERT_EQ(count, static_cast<int32_t>(c.x.size())) << c.what;
        EXPECT_EQ(std::vector<double>(xs.begin(), xs.begin() + count), c.x) << c.what;
        EXPECT_EQ(std::vector<double>(ys.begin(), ys.begin() + count), c.y) << c.what;
        EXPECT_EQ(xs[static_cast<size_t>(count)], -1) << c.what;
    }
}

TEST_F(Contours, RampDrawsSevenAutomaticLevelsInTheLevelColours) {
    ASSERT_EQ(call(std::string(kRamp) + "contour(Zr)"), 0);
    std::vector<double> expected = subplot_marker(0);
    for (int k = 0; k < 7; ++k) {
        const double x = 1 + 0.375 * (k + 1);
        expected =
            join({expected, element(1, -1, -1, coloured(kLevelColours[k]), {3, x, x, x, 1, 2, 3})});
    }
    EXPECT_EQ(list(), expected);
    EXPECT_EQ(x_min(), 1);
    EXPECT_EQ(x_max(), 4);
    EXPECT_EQ(y_min(), 1);
    EXPECT_EQ(y_max(), 3);
    EXPECT_FALSE(scale_is_3d(&subplot));
    EXPECT_TRUE(capacity_kept());
    EXPECT_EQ(left, 0);
}

TEST_F(Contours, LevelsAndRectangles) {
    const struct {
        const char* call;
        std::vector<double> xs;  // one vertical line per level, in level order
    } cases[] = {
        {"contour(Zr, [], 3)", {1.75, 2.5, 3.25}},
        {"contour(Zr, [], 3.9)", {1.75, 2.5, 3.25}},
        {"contour(Zr, [], [0.5 0.5])", {1.5}},
        {"contour(Zr, [], [2.5 0.5 2.5])", {3.5, 1.5}},
        {"contour(Zr, [], [-1 5])", {}},
        {"contour(Zr, [], 0)", {}},
        {"contour(Zr, [], NaN)", {}},
        {"contour(Zr, [0 3 0 2], [0.5 0.5])", {0.5}},
        {"contour(Zr, [2 2 1 3], 3)", {1.75, 2.5, 3.25}},  // x0 = x1: the default rectangle
        {"contour(Zr, [0 3 1 1], 3)", {1.75, 2.5, 3.25}},  // y0 = y1 likewise
        {"contour(Zr, [], [1.5 0.5], 'r')", {2.5, 1.5}},
    };
    for (const auto& c : cases) {
        open(4000);
        ASSERT_EQ(call(std::string(kRamp) + c.call), 0) << c.call;
        const std::vector<testing::Curve> lines = curves();
        ASSERT_EQ(lines.size(), c.xs.size()) << c.call;
        for (size_t k = 0; k < lines.size(); ++k) {
            EXPECT_EQ(lines[k].x, std::vector<double>(3, c.xs[k])) << c.call;
        }
        EXPECT_TRUE(testing::walks_exactly(list())) << c.call;
    }
    // The rectangle places rows and columns: y runs from y0 to y1.
    open(400);
    ASSERT_EQ(call(std::string(kRamp) + "contour(Zr, [0 3 0 2], [0.5 0.5])"), 0);
    EXPECT_EQ(curves()[0].y, (std::vector<double>{0, 1, 2}));

    // A style colours every level; automatic colours start again at black after yellow.
    open(4000);
    ASSERT_EQ(call(std::string(kRamp) + "contour(Zr, [], [1.5 0.5], 'r')"), 0);
    for (const testing::Curve& line : curves())
        EXPECT_EQ(line.style, testing::style_doubles(coloured(testing::kRed)));
    open(4000);
    ASSERT_EQ(call(std::string(kRamp) + "contour(Zr, [], 8)"), 0);
    ASSERT_EQ(curves().size(), 8u);
    EXPECT_EQ(curves()[7].style, testing::style_doubles(coloured(0xFF000000u)));
    EXPECT_EQ(curves()[6].style, testing::style_doubles(coloured(0xFF00FFFFu)));

    // At most 100 automatic levels.
    open(20000);
    ASSERT_EQ(call(std::string(kRamp) + "contour(Zr, [], 250)"), 0);
    EXPECT_EQ(curves().size(), 100u);
}

TEST_F(Contours, ClosedLineRunsOnToItsFirstMarkedEdge) {
    ASSERT_EQ(call("contour([0 0 0 0; 0 2 1 0; 0 0 0 0], [], [0.5 0.5])"), 0);
    const std::vector<testing::Curve> lines = curves();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].x, (std::vector<double>{2, 3, 3.5, 3, 2, 1.25, 2, 3}));
    EXPECT_EQ(lines[0].y, (std::vector<double>{2.75, 2.5, 2, 1.5, 1.25, 2, 2.75, 2.5}));
}

// Rows of y values in a grid wider than tall: the level crosses the right border and runs
// left along the whole grid.
TEST_F(Contours, NonSquareGridLineFromTheRightBorder) {
    ASSERT_EQ(call("Z = (0:4)' * ones(1, 8); contour(Z, [], [1.5 1.5])"), 0);
    const std::vector<testing::Curve> lines = curves();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].x, (std::vector<double>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(lines[0].y, std::vector<double>(8, 2.5));
}

TEST_F(Contours, Contour3StoresLinesAtTheirLevels) {
    ASSERT_EQ(call(std::string(kRamp) + "contour3(Zr, [], [0.5 1.5])"), 0);
    EXPECT_EQ(list(), join({subplot_marker(0),
                            element(15, -1, -1, coloured(kLevelColours[0]),
                                    {3, 1.5, 1.5, 1.5, 1, 2, 3, 0.5, 0.5, 0.5}),
                            element(15, -1, -1, coloured(kLevelColours[1]),
                                    {3, 2.5, 2.5, 2.5, 1, 2, 3, 1.5, 1.5, 1.5})}));
    EXPECT_TRUE(scale_is_3d(&subplot));
    EXPECT_EQ(subplot.minimum[kAxisZ], 0.5);
    EXPECT_EQ(subplot.maximum[kAxisZ], 1.5);

    // Automatic levels extend z over the whole range of Z.
    fresh_subplot();
    open(4000);
    ASSERT_EQ(call(std::string(kRamp) + "contour3(Zr, [], 2)"), 0);
    EXPECT_EQ(subplot.minimum[kAxisZ], 0);
    EXPECT_EQ(subplot.maximum[kAxisZ], 3);
    for (const testing::Curve& line : curves())
        EXPECT_EQ(line.z, std::vector<double>(3, line.x[0] - 1));
}

TEST_F(Contours, FilledLevelsCloseAlongTheBorderLargestFirst) {
    ASSERT_EQ(call(std::string(kRamp) + "contour(Zr, [], [-1 1.5], 'f')"), 0);
    EXPECT_EQ(list(),
              join({subplot_marker(0),
                    element(1, -1, -1, filled(kLevelColours[0]), {4, 1, 1, 4, 4, 1, 3, 3, 1}),
                    element(1, -1, -1, filled(kLevelColours[1]),
                            {5, 2.5, 2.5, 2.5, 4, 4, 1, 2, 3, 3, 1})}));
    EXPECT_TRUE(capacity_kept());

    // Three levels: the larger regions above the lower levels come first; without a level
    // below every value there is no background.
    open(4000);
    ASSERT_EQ(call(std::string(kRamp) + "contour(Zr, [], [2.5 0.5 1.5], 'f')"), 0);
    std::vector<double> firsts;
    for (const testing::Curve& line : curves())
        firsts.push_back(line.x[0]);
    EXPECT_EQ(firsts, (std::vector<double>{1.5, 2.5, 3.5}));
    EXPECT_TRUE(testing::walks_exactly(list()));

    // Only the call's own elements are reordered: what the list held stays in front.
    const std::vector<double> before =
        join({subplot_marker(0), element(1, 7, 1, coloured(testing::kRed), {2, 0, 0, 0, 0})});
    open(4000, before);
    ASSERT_EQ(call(std::string(kRamp) + "contour(Zr, [], [-1 1.5], 'f')"), 0);
    const std::vector<double> l = list();
    ASSERT_EQ(l.size(), before.size() + 21 + 23);
    const size_t first = before.size();
    EXPECT_EQ(std::vector<double>(l.begin(), l.begin() + first), before);
    EXPECT_EQ(l[first + 12], 4);  // the background rectangle, then the level's polygon
    EXPECT_EQ(l[first + 21 + 12], 5);

    // Without room for the background rectangle the levels are still drawn: the marker, the
    // level's polygon and 21 free doubles, one short of the rule.
    open(5 + 23 + 21);
    ASSERT_EQ(call(std::string(kRamp) + "contour(Zr, [], [-1 1.5], 'f')"), 0);
    ASSERT_EQ(curves().size(), 1u);
    EXPECT_EQ(curves()[0].x.size(), 5u);
    EXPECT_TRUE(capacity_kept());

    // contour3 neither adds a background nor reorders.
    open(4000);
    ASSERT_EQ(call(std::string(kRamp) + "contour3(Zr, [], [-1 2.5 0.5], 'f')"), 0);
    firsts.clear();
    for (const testing::Curve& line : curves())
        firsts.push_back(line.z[0]);
    EXPECT_EQ(firsts, (std::vector<double>{2.5, 0.5}));
}

// A closed line around an interior maximum, filled: the polygon is the traced loop.
TEST_F(Contours, FilledClosedLineAroundAPeak) {
    ASSERT_EQ(call("contour([0 0 0 0; 0 2 1 0; 0 0 0 0], [], [0.5 0.5], 'f')"), 0);
    const std::vector<testing::Curve> lines = curves();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].x, (std::vector<double>{2, 3, 3.5, 3, 2, 1.25, 2, 3}));
}

TEST_F(Contours, ArgumentErrors) {
    const struct {
        const char* call;
        int status;
    } cases[] = {
        {"contour(Zr, [1 2 3])", 21},     {"contour(Zr, [1 2 3 4 5], 3)", 21},
        {"contour(Zr, [], 3, 'q')", 108}, {"contour('abc')", 45},
        {"contour(Zr, [], {1})", 45},
    };
    for (const auto& c : cases) {
        open(400);
        EXPECT_EQ(call(std::string(kRamp) + c.call), c.status) << c.call;
        EXPECT_EQ(length, 0) << c.call;
        EXPECT_TRUE(guards_kept()) << c.call;
    }
}

TEST_F(Contours, SingleRowOrColumnWritesNothing) {
    for (const char* text : {"contour([1 2 3])", "contour([1; 2])", "contour(5)", "contour([])",
                             "contour3([1 2 3], [], 2)"}) {
        open(400);
        EXPECT_EQ(call(text), 0) << text;
        EXPECT_EQ(length, 0) << text;
        EXPECT_EQ(left, 0) << text;
    }
}

TEST_F(Contours, RoomOfTheListAndOfTheDataStack) {
    // The marker fits, the first line's header does not.
    open(5 + 13);
    EXPECT_EQ(call(std::string(kRamp) + "contour(Zr)"), 10001);
    EXPECT_EQ(list(), subplot_marker(0));
    EXPECT_TRUE(guards_kept());
    // contour3 needs room for the z values as well.
    open(5 + 13 + 5 + 2 * 6 + 1);
    EXPECT_EQ(call(std::string(kRamp) + "contour3(Zr, [], [0.5 0.5])"), 0);
    EXPECT_EQ(curves()[0].z, std::vector<double>(3, 0.5));

    // A line longer than the room for its arrays is stored cut: 10 doubles an array, of which
    // the steps fill half.
    open(5 + 13 + 5 + 2 * 10);
    ASSERT_EQ(call("contour([zeros(1, 40); ones(1, 40)], [], [0.5 0.5])"), 0);
    ASSERT_EQ(curves().size(), 1u);
    EXPECT_EQ(curves()[0].x, (std::vector<double>{40, 39, 38, 37, 36}));
    EXPECT_TRUE(capacity_kept());

    // A data stack with fewer free bytes than Z has values.
    const std::vector<double> z(30 * 30, 1.0);
    auto push_z = [&] {
        double* re = nullptr;
        ASSERT_EQ(push_matrix(ctx, 30, 30, &re, nullptr), 0);
        std::copy(z.begin(), z.end(), re);
    };
    int32_t free_after = 0;
    push_z();
    get_free_space(ctx, &free_after, nullptr);
    drop_below(ctx, 0, 1);
    // About 800 and about 1000 bytes left once Z is pushed.
    for (const int32_t spare : {800, 1000}) {
        open(400);
        double* filler = nullptr;
        ASSERT_EQ(push_matrix(ctx, 1, (free_after - spare) / 8, &filler, nullptr), 0);
        push_z();
        int32_t room = 0;
        get_free_space(ctx, &room, nullptr);
        ASSERT_LT(std::abs(room - spare), 50);
        const PlotCall c{ctx, 1, 0, &subplot, 0, list_base(), capacity_, &length, &base};
        EXPECT_EQ(build_contour(c), spare < 900 ? 3 : 0) << room;
        drop_below(ctx, 0, values());
    }
}

// Random grids with ties and NaN, random levels, filled or not, into lists of random capacity:
// every call ends with 0, 3 or 10001, writes nothing past the capacity and leaves a list that
// walks exactly.
TEST_F(Contours, RandomGridsLevelsAndCapacities) {
    std::mt19937 random(65);
    auto uniform = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    const double kValues[] = {0, 1, 1, 2, 2.5, 3, -1, NAN, 0.5, 4};
    int drawn = 0, short_of_room = 0;
    for (int round = 0; round < 400; ++round) {
        const int rows = uniform(2, 30), cols = uniform(2, 30);
        const int capacity = uniform(0, 4) == 0 ? uniform(0, 40) : uniform(0, 6000);
        open(capacity);
        fresh_subplot();
        double* re = nullptr;
        ASSERT_EQ(push_matrix(ctx, rows, cols, &re, nullptr), 0);
        const bool smooth = uniform(0, 1) == 0;
        for (int k = 0; k < rows * cols; ++k) {
            re[k] = smooth ? std::sin(0.3 * (k / cols)) * std::cos(0.4 * (k % cols)) * 3
                           : kValues[uniform(0, 9)];
            if (uniform(0, 40) == 0) re[k] = NAN;
        }
        int nargin = 1;
        const int form = uniform(0, 3);
        if (form > 0) {
            const bool given = uniform(0, 1) == 0;
            ASSERT_EQ(push_matrix(ctx, given ? 1 : 0, given ? 4 : 0, &re, nullptr), 0);
            for (int k = 0; given && k < 4; ++k)
                re[k] = uniform(-2, 2);
            const int n = uniform(0, 6);
            ASSERT_EQ(push_matrix(ctx, n == 0 ? 0 : 1, n, &re, nullptr), 0);
            for (int k = 0; k < n; ++k)
                re[k] = n == 1 ? uniform(0, 12) : kValues[uniform(0, 9)];
            nargin = 3;
        }
        if (form == 3) {
            ASSERT_EQ(push_string(ctx, 4, uniform(0, 1) == 0 ? "f,rf" : "b,g-"), 0);
            nargin = 4;
        }
        const PlotCall c{ctx,         nargin,    0,       &subplot, uniform(0, 1),
                         list_base(), capacity_, &length, &base};
        const int code = build_contour(c);
        EXPECT_TRUE(code == 0 || code == 3 || code == 10001) << code;
        drawn += code == 0 && length > 5;
        short_of_room += code == 10001;
        ASSERT_TRUE(capacity_kept()) << round;
        ASSERT_TRUE(testing::walks_exactly(list())) << round;
        drop_below(ctx, 0, values());
    }
    EXPECT_GT(drawn, 100);
    EXPECT_GT(short_of_room, 50);
}

}  // namespace
}  // namespace mervato
