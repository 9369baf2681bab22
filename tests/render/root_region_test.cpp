// The root-region image: the perturbation distance at known points, the rows drawn (one call per
// sampled row, mirrored about the real axis, only inside the frame), the default and the
// user's colour levels, and degenerate steps, small scratch areas and malformed elements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/numeric_constants.h"
#include "mv/mv.h"
#include "render/decorations.h"
#include "render/element_procedures.h"
#include "run_fixture.h"

namespace mervato {
namespace {

// z^2 + 1 with unit weights.
const double kCoefficients[] = {1, 0, 1};
const double kIdentity[] = {1, 0, 0, 1};

TEST(RootRegion, PerturbationDistance) {
    double work[4];
    struct Case {
        double x, y, d2;
    };
    for (const Case c : {Case{0, 1, 0}, Case{0, 0, 1}, Case{1, 1, 5}, Case{2, 0, 5}}) {
        EXPECT_NEAR(root_perturbation_distance(kCoefficients, kIdentity, 2, c.x, c.y, work), c.d2,
                    1e-12)
            << c.x << " " << c.y;
    }
    // Degree 1: a perturbation of a1 moves the root along the real axis only.
    const double line[] = {1, 3};
    const double weight[] = {2};
    EXPECT_EQ(root_perturbation_distance(line, weight, 1, 0.5, 0.25, work), kInf);
    EXPECT_DOUBLE_EQ(root_perturbation_distance(line, weight, 1, 1, 0, work), 16.0 / 2);
}

// The frame (0, 400) x (0, 300), y down, showing x -2 .. 2 and y0 .. y1, one data unit per
// 100 pixels along x.
Subplot plane(double y0, double y1) {
    Subplot s = testing::linear_subplot();
    const double frame[4] = {0, 400, 0, 300};
    std::memcpy(s.inner, frame, sizeof frame);
    s.map[kMapXFactor] = 100;
    s.map[kMapXOffset] = 200;
    s.map[kMapYFactor] = -300 / (y1 - y0);
    s.map[kMapYOffset] = 300 - y0 * s.map[kMapYFactor];
    return s;
}

struct Image {
    GraphicsDriver driver = testing::recording_driver();
    testing::Recording recording;
    std::vector<double> scratch = std::vector<double>(256, 0.0);
    std::vector<std::vector<uint8_t>> rows;  // red, green, blue of each call, concatenated
    std::vector<double> row_y;

    void draw(const Subplot& s, int32_t m = 0, const double* levels = nullptr,
              const uint8_t* colours = nullptr) {
        static Image* current = nullptr;
        current = this;
        driver.draw_image = [](double, double y, int w, int, int, int, const uint8_t* r,
                               const uint8_t* g, const uint8_t* b, void*) {
            std::vector<uint8_t> row(r, r + w);
            row.insert(row.end(), g, g + w);
            row.insert(row.end(), b, b + w);
            current->rows.push_back(row);
            current->row_y.push_back(y);
        };
        draw_root_region_image(kCoefficients, kIdentity, 2, m, levels, colours, scratch.data(),
                               static_cast<int32_t>(scratch.size()), &s, &driver, &recording);
    }
};

TEST(RootRegion, RowsMirroredAboutTheAxisInsideTheFrame) {
    // y -1.5 .. 1.5, 100 px per unit: the axis row at 150, i = 1 .. 149 above and below.
    Image image;
    image.draw(plane(-1.5, 1.5));
    ASSERT_FALSE(image.row_y.empty());
    EXPECT_EQ(image.row_y[0], 150);  // the axis row once
    EXPECT_EQ(image.row_y.size(), 1u + 2 * 149);
    EXPECT_EQ(image.rows[0].size(), 3u * 400);
    // The sample at z = i (column 200, row 100 px above the axis) is a root: black; the axis
    // row at x = 0 has d2 = 1: light blue.
    const size_t above = 1 + 2 * 99;  // i = 100, first of the pair
    EXPECT_EQ(image.row_y[above], 250);
    EXPECT_EQ(image.row_y[above + 1], 50);
    for (const size_t r : {above, above + 1}) {
        EXPECT_EQ(image.rows[r][200], 0);
        EXPECT_EQ(image.rows[r][400 + 200], 0);
        EXPECT_EQ(image.rows[r][800 + 200], 0);
    }
    EXPECT_EQ(image.rows[0][200], 102);
    EXPECT_EQ(image.rows[0][800 + 200], 255);

    // A visible range entirely above the axis samples from its lower end and draws only the
    // rows that fall inside the frame.
    Image upper;
    upper.draw(plane(0.5, 2));
    ASSERT_FALSE(upper.row_y.empty());
    for (const double y : upper.row_y) {
        EXPECT_GT(y, 0);
        EXPECT_LT(y, 300);
    }
    EXPECT_EQ(upper.row_y.size(), 299u);  // the first row (i = 100) lies on the bottom edge
}

TEST(RootRegion, ColourScales) {
    // Default scale at the boundaries, and the user's levels 1 and 2 (stored as 1 and 4).
    struct Case {
        double d2;
        uint8_t grey_default, red_with_levels;
    };
    // d2 along the real axis at x: (x^2 + 1)^2 / (x^2 + 1) = x^2 + 1.
    const uint8_t colours[] = {10, 20, 30, 40, 50, 60};
    const double levels[] = {1, 4};
    Image image, levelled;
    image.draw(plane(-1.5, 1.5));
    levelled.draw(plane(-1.5, 1.5), 2, levels, colours);
    const auto sample = [](const Image& im, int column) { return im.rows[0][column]; };
    // x = 0: d2 = 1, light blue by default, the second colour with levels.
    EXPECT_EQ(sample(image, 200), 102);
    EXPECT_EQ(sample(levelled, 200), 40);
    // x = 1 (column 300): d2 = 2, grey; with levels the second colour.
    EXPECT_EQ(sample(image, 300), 204);
    EXPECT_EQ(sample(levelled, 300), 40);
    // x = -2 (column 0): d2 = 5, white either way.
    EXPECT_EQ(sample(image, 0), 255);
    EXPECT_EQ(sample(levelled, 0), 255);
}

TEST(RootRegion, DegenerateInputDrawsNothing) {
    struct Case {
        const char* name;
        double x_factor, scale;
        size_t scratch;
        bool image_slot;
    };
    const Case cases[] = {
        {"zero data step", kInf, 1, 256, true},
        {"NaN map", std::nan(""), 1, 256, true},
        {"zero sampling step", 100, 0, 256, true},
        {"negative sampling step", 100, -1, 256, true},
        {"scratch too small", 100, 1, 4 + 150, true},
        {"no draw_image", 100, 1, 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        Subplot s = plane(-1.5, 1.5);
        s.map[kMapXFactor] = c.x_factor;
        image.scratch.assign(c.scratch, 0.0);
        static double sampling = 1;
        sampling = c.scale;
        image.driver.get_scale = [](double* sx, double* sy, void*) { *sx = *sy = sampling; };
        if (c.image_slot) {
            image.draw(s);
            EXPECT_TRUE(image.row_y.empty());
        } else {
            image.driver.draw_image = nullptr;
            draw_root_region_image(kCoefficients, kIdentity, 2, 0, nullptr, nullptr,
                                   image.scratch.data(), static_cast<int32_t>(image.scratch.size()),
                                   &s, &image.driver, &image.recording);
            EXPECT_TRUE(image.recording.lines.empty());
        }
    }
    // A kind-48 element whose counts run past it is skipped.
    for (const double n : {2.0, 40.0, -1.0, std::nan("")}) {
        testing::RunFixture f;
        f.subplot = plane(-1.5, 1.5);
        std::vector<double> e = {48, -1, -1, 0, n, 1, 0, 1, 1, 0, 0, 1, 0};
        e[3] = static_cast<double>(e.size() - 4) - (n == 2.0 ? 1 : 0);
        std::vector<double> list = e;
        if (n == 2.0) list.pop_back();  // the level count lies outside the element
        RenderRunState run = f.state(list);
        ElementView view;
        ASSERT_TRUE(view.open(list.data(), run.length, 0));
        draw_gain_map_element(run, view);
        EXPECT_TRUE(f.recording.lines.empty()) << n;
    }
}

}  // namespace
}  // namespace mervato
