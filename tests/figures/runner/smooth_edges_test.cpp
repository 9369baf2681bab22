// The reference picture of the figure case shapes/smooth_edges: its sloped lines and triangle are
// antialiased (shades between the ink and the paper along their edges), while the frame and the
// grid lines are exactly one pixel wide. The figure case keeps the drawn picture within the
// runner's tolerance of this reference.
#include <gtest/gtest.h>

#include <set>

#include "render/raster/raster_driver.h"

namespace mervato {
namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;    // the subplot's paper
constexpr uint32_t kPage = 0xE5E5E5;     // the figure's background
constexpr uint32_t kGridGrey = 0xCCCCCC;

class SmoothEdges : public ::testing::Test {
protected:
    SmoothEdges() : picture(MV_SMOOTH_EDGES_PNG) {}

    // The frame's edges: the first and last black pixels along the middle row and column.
    void find_frame() {
        const int mid_y = picture.height() / 2, mid_x = picture.width() / 2;
        for (int x = 0; x < picture.width() && left < 0; ++x)
            if (picture.pixel(x, mid_y) == kBlack) left = x;
        for (int x = picture.width() - 1; x >= 0 && right < 0; --x)
            if (picture.pixel(x, mid_y) == kBlack) right = x;
        for (int y = 0; y < picture.height() && top < 0; ++y)
            if (picture.pixel(mid_x, y) == kBlack) top = y;
        for (int y = picture.height() - 1; y >= 0 && bottom < 0; --y)
            if (picture.pixel(mid_x, y) == kBlack) bottom = y;
    }

    const RasterImage picture;
    int left = -1, right = -1, top = -1, bottom = -1;
};

bool grey_level(uint32_t rgb) {
    const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r == g && g == b && r > 0 && r < 0xFF;
}

TEST_F(SmoothEdges, SlopedEdgesHoldIntermediateGreyLevels) {
    ASSERT_TRUE(picture.ok());
    find_frame();
    ASSERT_GT(right - left, 100);
    ASSERT_GT(bottom - top, 100);
    // Inside the frame, away from it, every ink is black or a shade of grey on white; the grid
    // grey aside, the shades come from the sloped edges alone, and there are many of them.
    std::set<uint32_t> shades;
    int shaded = 0;
    for (int y = top + 3; y < bottom - 3; ++y)
        for (int x = left + 3; x < right - 3; ++x) {
            const uint32_t p = picture.pixel(x, y);
            if (p == kGridGrey || !grey_level(p)) continue;
            shades.insert(p);
            shaded += 1;
        }
    EXPECT_GE(shades.size(), 20u);
    EXPECT_GE(shaded, 300);
}

TEST_F(SmoothEdges, TheFrameAndTheGridLinesAreOnePixelWide) {
    ASSERT_TRUE(picture.ok());
    find_frame();
    ASSERT_GT(right - left, 100);
    ASSERT_GT(bottom - top, 100);
    // Each side of the frame is one solid line of black pixels with the page's background
    // outside it and no shade of its own inside it.
    for (int y = top; y <= bottom; ++y) {
        EXPECT_EQ(picture.pixel(left, y), kBlack) << "left, row " << y;
        EXPECT_EQ(picture.pixel(right, y), kBlack) << "right, row " << y;
        EXPECT_EQ(picture.pixel(left - 1, y), kPage) << "outside left, row " << y;
        EXPECT_EQ(picture.pixel(right + 1, y), kPage) << "outside right, row " << y;
    }
    for (int x = left; x <= right; ++x) {
        EXPECT_EQ(picture.pixel(x, top), kBlack) << "top, column " << x;
        EXPECT_EQ(picture.pixel(x, bottom), kBlack) << "bottom, column " << x;
        EXPECT_EQ(picture.pixel(x, top - 1), kPage) << "above, column " << x;
    }
    // Grid lines, found along the row and the column just inside the frame's top left corner
    // (clear of ticks): one pixel of grid grey each, between white pixels.
    int vertical = 0, horizontal = 0;
    const int row = top + 4, column = left + 4;
    for (int x = left + 1; x < right; ++x) {
        if (picture.pixel(x, row) != kGridGrey) continue;
        vertical += 1;
        EXPECT_EQ(picture.pixel(x - 1, row), kWhite) << "column " << x;
        EXPECT_EQ(picture.pixel(x + 1, row), kWhite) << "column " << x;
    }
    for (int y = top + 1; y < bottom; ++y) {
        if (picture.pixel(column, y) != kGridGrey) continue;
        horizontal += 1;
        EXPECT_EQ(picture.pixel(column, y - 1), kWhite) << "row " << y;
        EXPECT_EQ(picture.pixel(column, y + 1), kWhite) << "row " << y;
    }
    EXPECT_GE(vertical, 3);
    EXPECT_GE(horizontal, 3);
}

}  // namespace
}  // namespace mervato
