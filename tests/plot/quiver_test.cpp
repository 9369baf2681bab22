// quiver called by VRK code: shafts and heads of every grid point, the scale, grid coordinates
// given as vectors or matrices, styles, limits, the room rule and the argument errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/field_rows.h"

namespace mervato {
namespace {

using testing::Curve;

constexpr const char* kField = "u = [2 0; 0 1]; v = [0 1; 0 0]; ";

void expect_points(const std::vector<double>& got, const std::vector<double>& want,
                   const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k)
        EXPECT_NEAR(got[k], want[k], 1e-12) << what << " point " << k;
}

class Quiver : public testing::FieldRows {};

TEST_F(Quiver, ShaftAndHeadForEveryPointRowByRow) {
    ASSERT_EQ(call(std::string(kField) + "quiver(u, v)"), 0);
    const std::vector<double> l = list();
    const std::vector<Curve> c = curves();
    ASSERT_EQ(c.size(), 8u);
    for (size_t k = 0, e = 5; k < c.size(); e += (k % 2 == 0 ? 17 : 19), ++k) {
        EXPECT_EQ(l[e], 1) << k;
        EXPECT_EQ(l[e + 1], -1) << k;
        EXPECT_EQ(l[e + 2], -1) << k;
        EXPECT_EQ(l[e + 3], k % 2 == 0 ? 13 : 15) << k;
        EXPECT_EQ(c[k].style, testing::style_doubles(base)) << k;
    }
    // (1, 1) with (2, 0): drawn at its own length, a head 0.3 long.
    expect_points(c[0].x, {1, 3}, "shaft x");
    expect_points(c[0].y, {1, 1}, "shaft y");
    expect_points(c[1].x, {2.7, 3, 2.7}, "head x");
    expect_points(c[1].y, {1.15, 1, 0.85}, "head y");
    // (2, 1) with (0, 1).
    expect_points(c[2].x, {2, 2}, "second shaft x");
    expect_points(c[2].y, {1, 2}, "second shaft y");
    expect_points(c[3].x, {1.925, 2, 2.075}, "second head x");
    expect_points(c[3].y, {1.85, 2, 1.85}, "second head y");
    // Row 2: (1, 2) with nothing, (2, 2) with (1, 0).
    expect_points(c[4].x, {1, 1}, "third shaft x");
    expect_points(c[6].x, {2, 3}, "fourth shaft x");
    expect_points(c[6].y, {2, 2}, "fourth shaft y");
    EXPECT_EQ(x_min(), 0);
    EXPECT_EQ(y_min(), 0);
    EXPECT_EQ(x_max(), 3);
    EXPECT_EQ(y_max(), 3);
    EXPECT_TRUE(guards_kept());
    EXPECT_TRUE(testing::walks_exactly(l));
    EXPECT_EQ(left, 0);
}

TEST_F(Quiver, ScaleCoordinatesAndStyles) {
    const struct {
        const char* call;
        size_t elements;
        size_t element;  // the element looked at
        std::vector<double> x, y;
    } cases[] = {
        // The longest arrow 0.9 grid spacings long; its head scaled alike.
        {"quiver(u, v, 1)", 8, 0, {1, 1.9}, {1, 1}},
        {"quiver(u, v, 1)", 8, 1, {1.6, 1.9, 1.6}, {1.15, 1, 0.85}},
        {"quiver(u, v, 2)", 8, 0, {1, 2.8}, {1, 1}},
        {"quiver(u, v, 0, 'r')", 8, 0, {1, 3}, {1, 1}},
        // x per column, y per row: point (i, j) at (x(j), y(i)).
        {"quiver([10 20 30 40], [5; 7; 9], ones(3, 4), zeros(3, 4))", 24, 12, {30, 31}, {7, 7}},
        {"quiver([10; 20; 30; 40], [5 7 9], ones(3, 4), zeros(3, 4))", 24, 22, {40, 41}, {9, 9}},
        // x and y of the field's size.
        {"quiver([1 2; 3 4], [5 6; 7 8], u, v)", 8, 4, {3, 3}, {7, 7}},
        {"quiver([1 2; 3 4], [5 6; 7 8], u, v, 0, 'r')", 8, 6, {4, 5}, {8, 8}},
        // One row: the spacing in y is 1.
        {"quiver([1 2 3], [0 0 0], [1 0 0], [0 0 0], 1)", 6, 0, {1, 1.9}, {0, 0}},
        // No vector at all: arrows of no length.
        {"quiver(zeros(2), zeros(2))", 8, 1, {1, 1, 1}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        open(4000);
        fresh_subplot();
        ASSERT_EQ(call(std::string(kField) + c.call), 0) << c.call;
        const std::vector<Curve> got = curves();
        ASSERT_EQ(got.size(), c.elements) << c.call;
        expect_points(got[c.element].x, c.x, c.call);
        expect_points(got[c.element].y, c.y, c.call);
        EXPECT_TRUE(testing::walks_exactly(list())) << c.call;
    }
    // A style colours every arrow.
    open(4000);
    ASSERT_EQ(call(std::string(kField) + "quiver(u, v, 0, 'r')"), 0);
    for (const Curve& arrow : curves())
        EXPECT_EQ(arrow.style, testing::style_doubles(testing::coloured(testing::kRed)));
    // One row: limits one spacing beyond the points in y too.
    open(4000);
    fresh_subplot();
    ASSERT_EQ(call("quiver([1 2 3], [0 0 0])"), 0);
    EXPECT_EQ(y_min(), 0);
    EXPECT_EQ(y_max(), 2);
    EXPECT_EQ(x_max(), 4);
}

TEST_F(Quiver, ErrorsEmptyFieldsAndRoom) {
    const struct {
        const char* call;
        int status;
    } cases[] = {
        {"quiver([1 2], [1 2 3])", 20},
        {"quiver(1:2, 1:3, ones(3, 2), ones(2, 3))", 20},
        {"quiver(1:3, 1:2, ones(2, 3), ones(2, 3), 1, 'r')", 0},
        {"quiver(1:2, 1:2, ones(2, 3), ones(2, 3))", 20},  // x of the wrong length
        {"quiver(1:3, 1:3, ones(2, 3), ones(2, 3))", 20},  // y of the wrong length
        {"quiver(ones(3), 1:2, ones(2, 3), ones(2, 3))", 20},
        {"quiver(u, v, [1 2])", 104},
        {"quiver(u, v, 1, 'q')", 108},
        {"quiver(u, v, 1, 'r', 5)", 124},
        {"quiver(1:2, 1:2, u, v, 1, 'r', 5)", 124},
        {"quiver('ab', 'cd')", 45},
    };
    for (const auto& c : cases) {
        open(400);
        EXPECT_EQ(call(std::string(kField) + c.call), c.status) << c.call;
        EXPECT_TRUE(guards_kept()) << c.call;
        if (c.status != 0) {
            EXPECT_EQ(length, 0) << c.call;
        }
    }

    // An empty field draws nothing, not even the marker.
    open(400);
    EXPECT_EQ(call("quiver([], [])"), 0);
    EXPECT_EQ(length, 0);

    // Four arrows take 144 doubles after the marker, with one to spare.
    open(5 + 144);
    EXPECT_EQ(call(std::string(kField) + "quiver(u, v)"), 10001);
    EXPECT_EQ(length, 0);
    open(5 + 145);
    EXPECT_EQ(call(std::string(kField) + "quiver(u, v)"), 0);
    EXPECT_EQ(length, 149);
    EXPECT_TRUE(guards_kept());
}

}  // namespace
}  // namespace mervato
