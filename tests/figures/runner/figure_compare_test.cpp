#include "figure_compare.h"

#include <gtest/gtest.h>

namespace mervato::testing {
namespace {

// A 100 x 50 picture: 25 pixels (0.5 %) may differ.
TEST(FigureCompare, ToleranceInChannelsAndInShare) {
    const struct {
        int pixels;      // changed along the first row
        uint32_t value;  // their new value (the background is 0x808080)
        bool matches;
        long differing;
    } cases[] = {
        {0, 0, true, 0},
        {100, 0xA0A0A0, true, 0},   // 32 in every channel: within the tolerance
        {100, 0x80A180, false, 100},  // 33 in green alone
        {25, 0x000000, true, 25},
        {26, 0x000000, false, 26},
        {26, 0x80805F, false, 26},  // blue alone
    };
    RasterSettings grey;
    grey.background_colour = 0x808080;
    const RasterImage reference(100, 50, grey);
    for (const auto& c : cases) {
        RasterImage picture(100, 50, grey);
        for (int i = 0; i < c.pixels; ++i) picture.set_pixel(i % 100, i / 100, c.value);
        RasterImage difference(100, 50);
        const PictureComparison result = compare_pictures(picture, reference, &difference);
        EXPECT_EQ(result.matches(), c.matches) << c.pixels << " " << std::hex << c.value;
        EXPECT_EQ(result.differing, c.differing);
        EXPECT_EQ(result.allowed, 25);
        if (c.differing > 0) {
            EXPECT_EQ(difference.pixel(0, 0), 0xFF0000u);
            EXPECT_NE(difference.pixel(99, 49), 0xFF0000u);
        }
    }
    const RasterImage taller(100, 51, grey);
    EXPECT_FALSE(compare_pictures(taller, reference, nullptr).matches());
    EXPECT_FALSE(compare_pictures(RasterImage("/nonexistent.png"), reference, nullptr).matches());
}

}  // namespace
}  // namespace mervato::testing
