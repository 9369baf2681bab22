// image, pcolor and colormap called by VRK code: the packed samples of every accepted class, the
// options, rectangle and id, the pseudo-colour cells with their coordinates, the colour map of
// the subplot being drawn, and the errors of each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/builder_rows.h"

namespace mervato {
namespace {

using testing::coloured;
using testing::join;
using testing::kRed;
using testing::line_element;
using testing::no_line;
using testing::subplot_marker;

// Samples as the element stores them: eight bytes a double, the last one zero padded.
std::vector<double> packed(const std::vector<uint8_t>& bytes) {
    std::vector<double> out((bytes.size() + 7) / 8, 0.0);
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// [kind, -1, 0, count, flags, rows, cols, xmin, ymin, width, height, samples...].
std::vector<double> image_element(double kind, double id, std::vector<double> head,
                                  const std::vector<uint8_t>& bytes) {
    const std::vector<double> samples = packed(bytes);
    std::vector<double> e = {kind, id, 0, double(7 + samples.size())};
    e.insert(e.end(), head.begin(), head.end());
    e.insert(e.end(), samples.begin(), samples.end());
    return e;
}

class Images : public testing::BuilderRows {};

TEST_F(Images, GreyImageIsPackedRowByRowAndWidensTheLimits) {
    ASSERT_EQ(call("image([0 0.5 1; 0.25 0.75 1])"), 0);
    EXPECT_EQ(list(),
              join({subplot_marker(0), image_element(10, -1, {0, 2, 3, 0, 0, 3, 2},
                                                     {0x00, 0x7F, 0xFF, 0x3F, 0xBF, 0xFF})}));
    EXPECT_TRUE(guards_kept());
    EXPECT_LE(x_min(), 0);
    EXPECT_GE(x_max(), 3);
    EXPECT_LE(y_min(), 0);
    EXPECT_GE(y_max(), 2);
    EXPECT_LT(x_max(), 3.5);
    EXPECT_GT(x_min(), -0.5);
}

// Every class gives its samples: doubles and singles the low 8 bits of v x 255.9 truncated
// (NaN and infinities 0), logicals 0 or 255, uint8 as they are, uint16 as little-endian words.
TEST_F(Images, SampleClasses) {
    const struct {
        const char* text;
        double kind;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"image([1.5 -0.5 NaN Inf -Inf 1e300 3.9 -3.9 1e7 -1e7])",
         10,
         {0x7F, 0x81, 0x00, 0x00, 0x00, 0x00, 0xE6, 0x1A, 0xC0, 0x40}},
        {"image(single([0.5 1 -0.25]))", 10, {0x7F, 0xFF, 0xC1}},
        {"image(logical([1 0; 0 1]))", 10, {0xFF, 0x00, 0x00, 0xFF}},
        {"image(uint8([7 200]))", 10, {0x07, 0xC8}},
        {"image(uint16([1 256; 65535 0]))", 11, {0x01, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        open(400);
        ASSERT_EQ(call(c.text), 0) << c.text;
        const std::vector<double> e = elements();
        ASSERT_GE(e.size(), 11u) << c.text;
        EXPECT_EQ(e[0], c.kind) << c.text;
        EXPECT_EQ(std::vector<double>(e.begin() + 11, e.end()), packed(c.bytes)) << c.text;
        EXPECT_EQ(e[3], 7 + packed(c.bytes).size()) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;
    }
}

// A long image converts a block at a time: blocks of ordinary values and a block holding NaN,
// infinities and large values give the same samples as the conversion one by one.
TEST_F(Images, LongImagesConvertLikeSingleSamples) {
    open(2000);
    ASSERT_EQ(call("v = mod((0:1299) * 0.37, 1.3) - 0.1; v(700) = NaN; v(701) = -Inf; "
                   "v(900) = 4e6; v(901) = -9e6; v(1300) = 1e20; image(v)"),
              0);
    std::vector<uint8_t> expected(1300);
    for (size_t k = 0; k < expected.size(); ++k) {
        double v = std::fmod(static_cast<double>(k) * 0.37, 1.3) - 0.1;
        if (k == 699 || k == 700 || k == 1299) v = 0;  // NaN, -Inf and 1e20 give 0
        if (k == 899) v = 4e6;
        if (k == 900) v = -9e6;
        expected[k] = static_cast<uint8_t>(static_cast<int64_t>(v * 255.9) & 0xFF);
    }
    const std::vector<double> e = elements();
    ASSERT_EQ(e.size(), 11u + packed(expected).size());
    EXPECT_EQ(std::vector<double>(e.begin() + 11, e.end()), packed(expected));
    EXPECT_TRUE(guards_kept());
}

TEST_F(Images, OptionsRectangleAndId) {
    const std::string c = "C = [0 1; 1 0]; ";
    const std::vector<uint8_t> grey = {0x00, 0xFF, 0xFF, 0x00};
    const struct {
        std::string text;
        double id;
        std::vector<double> head;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {c + "image(C, C, 1 - C, [0 10 0 5], '1')",
         -1,
         {5, 2, 2, 0, 0, 10, 5},
         {0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF}},
        {c + "image(C, 'e', 3)", 3, {2, 2, 2, 0, 0, 2, 2}, grey},
        {c + "image(C, '3')", -1, {12, 2, 2, 0, 0, 2, 2}, grey},
        {c + "image(C, 'x')", -1, {0, 2, 2, 0, 0, 2, 2}, grey},
        {c + "image(C, id=4)", 4, {0, 2, 2, 0, 0, 2, 2}, grey},
        {c + "image(C, [-1 1 2 6], 'e', 7)", 7, {2, 2, 2, -1, 2, 2, 4}, grey},
        {"A = zeros(2, 1, 3); A(:, :, 2) = 1; image(A)",
         -1,
         {1, 2, 1, 0, 0, 1, 2},
         {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}},
    };
    for (const auto& k : cases) {
        open(400);
        ASSERT_EQ(call(k.text), 0) << k.text;
        EXPECT_EQ(elements(), image_element(10, k.id, k.head, k.bytes)) << k.text;
    }
}

TEST_F(Images, ImageErrors) {
    const std::string c = "C = [0 1; 1 0]; ";
    const struct {
        std::string text;
        int status;
    } cases[] = {
        {"image(zeros(2, 2, 2))", 21},     {"image(zeros(2, 2, 3, 2))", 21},
        {c + "image(C, [0 1 2])", 21},     {c + "image(C, C, single(C))", 45},
        {c + "image(C, C, [1 2 3])", 20},  {c + "image(C, C, zeros(2, 2, 3))", 21},
        {"image(int8([1 2]))", 45},        {"image(uint32([1 2]))", 45},
        {"image('ab', 'e')", 45},          {"image([1 2] * 1i)", 45},
        {c + "image(C, 'e', 'x')", 45},    {c + "image(C, C, C, [1 2 3])", 21},
        {c + "image(C, C, C, C, C)", 124},
    };
    for (const auto& k : cases) {
        open(400);
        EXPECT_EQ(call(k.text), k.status) << k.text;
        EXPECT_TRUE(list().empty()) << k.text;
        EXPECT_TRUE(guards_kept()) << k.text;
    }
}

// The whole element must fit: a list two doubles short takes nothing, not even its marker.
TEST_F(Images, ImageWithoutRoomWritesNothing) {
    // Marker 5, header and payload 11, ceil(100 / 8) = 13 doubles of samples: 29 in all.
    open(29);
    EXPECT_EQ(call("image(zeros(10, 10))"), 10001);
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(guards_kept());
    open(30);
    ASSERT_EQ(call("image(zeros(10, 10))"), 0);
    EXPECT_EQ(list().size(), 29u);
    EXPECT_TRUE(guards_kept());
}

TEST_F(Images, PseudoColourCells) {
    const std::string c = "C = [1 2 3; 4 5 6]; ";
    const std::vector<double> cells = {1, 2, 3, 4, 5, 6};
    const PlotStyle red = coloured(kRed);
    const struct {
        std::string text;
        double id;
        PlotStyle style;
        std::vector<double> payload;
    } cases[] = {
        {c + "pcolor(C)", -1, no_line(), join({{0, 2, 3}, cells})},
        {c + "pcolor(1:3, 1:2, C)", -1, no_line(), join({{5, 2, 3, 1, 2, 3, 1, 2}, cells})},
        {c + "pcolor([1 2 3; 1 2 3], [1 1 1; 2 2 2], C)", -1, no_line(),
         join({{10, 2, 3, 1, 2, 3, 1, 2, 3, 1, 1, 1, 2, 2, 2}, cells})},
        {c + "pcolor([1; 2; 4], [1 2 3; 1 2 3], C)", -1, no_line(),
         join({{9, 2, 3, 1, 2, 4, 1, 2, 3, 1, 2, 3}, cells})},
        {c + "pcolor(C, 'r', 5)", 5, red, join({{0, 2, 3}, cells})},
        {c + "pcolor(1:3, 1:2, C, 'r', 5)", 5, red, join({{5, 2, 3, 1, 2, 3, 1, 2}, cells})},
        {c + "pcolor(1:3, 1:2, C, 'r')", -1, red, join({{5, 2, 3, 1, 2, 3, 1, 2}, cells})},
        {c + "pcolor(C, id=6)", 6, no_line(), join({{0, 2, 3}, cells})},
    };
    for (const auto& k : cases) {
        open(400);
        ASSERT_EQ(call(k.text), 0) << k.text;
        EXPECT_EQ(list(), join({subplot_marker(0), line_element(12, k.id, 0, k.style, k.payload)}))
            << k.text;
        EXPECT_TRUE(guards_kept()) << k.text;
    }
}

// Without coordinates the cells span 1 to the column count in x and 1 to the row count in y;
// with them, the coordinates' own range.
TEST_F(Images, PseudoColourLimits) {
    ASSERT_EQ(call("pcolor([1 2 3; 4 5 6])"), 0);
    EXPECT_LE(x_min(), 1);
    EXPECT_GE(x_max(), 3);
    EXPECT_GT(x_min(), 0.5);
    EXPECT_LT(x_max(), 3.5);
    EXPECT_LE(y_min(), 1);
    EXPECT_GE(y_max(), 2);
    EXPECT_GT(y_min(), 0.5);
    EXPECT_LT(y_max(), 2.5);

    testing::frame_subplot(&subplot);
    open(400);
    ASSERT_EQ(call("pcolor([10 20 30], [-4 -2], [1 2 3; 4 5 6])"), 0);
    EXPECT_LE(x_min(), 10);
    EXPECT_GE(x_max(), 30);
    EXPECT_GT(x_min(), 5);
    EXPECT_LE(y_min(), -4);
    EXPECT_GE(y_max(), -2);
    EXPECT_LT(y_max(), 0);
}

TEST_F(Images, PseudoColourErrors) {
    const std::string c = "C = [1 2 3; 4 5 6]; ";
    const struct {
        std::string text;
        int status;
    } cases[] = {
        {c + "pcolor(1:2, 1:2, C)", 20},
        {c + "pcolor(1:3, 1:3, C)", 20},
        {c + "pcolor(1:3, 1:2, C * 1i)", 46},
        {"pcolor('ab')", 46},
        {c + "pcolor(C, 5)", 45},
        {c + "pcolor(C, 'r', 5, 6)", 124},
        {c + "pcolor(1:3, 1:2, C, 'r', 5, 6)", 124},
        {c + "pcolor(C, 'q')", 108},
    };
    for (const auto& k : cases) {
        open(400);
        EXPECT_EQ(call(k.text), k.status) << k.text;
        EXPECT_TRUE(guards_kept()) << k.text;
    }
    open(20);
    EXPECT_EQ(call(c + "pcolor(C)"), 10001);
    EXPECT_TRUE(guards_kept());
}

TEST_F(Images, ColourMapIsReplacedAndRead) {
    ASSERT_EQ(call("colormap([0 0 0; 1 1 1])"), 0);
    EXPECT_EQ(list(), join({subplot_marker(0), {13, -1, -1, 7, 2, 0, 1, 0, 1, 0, 1}}));

    // A second map replaces the first wherever it stands; reading gives it back as rows.
    open(400);
    ASSERT_EQ(call("colormap([1 0 0]); line([1 1], 2); colormap([0 0.5 1; 1 0.25 0])"), 0);
    const std::vector<double> e = elements();
    ASSERT_EQ(e.size(), 22u);  // the line's 11 doubles, then the map
    EXPECT_EQ(e[0], 5);
    EXPECT_EQ(std::vector<double>(e.begin() + 11, e.end()),
              (std::vector<double>{13, -1, -1, 7, 2, 0, 1, 0.5, 0.25, 1, 0}));
    ASSERT_EQ(call("keep(colormap)"), 0);
    EXPECT_EQ(kept, (std::vector<double>{0, 0.5, 1, 1, 0.25, 0}));

    // Without a map: []; a map given with an output is the result.
    open(400);
    kept = {1};
    ASSERT_EQ(call("keep(colormap)"), 0);
    EXPECT_TRUE(kept.empty());
    EXPECT_TRUE(list().empty());
    ASSERT_EQ(call("keep(colormap([0 0 1]))"), 0);
    EXPECT_EQ(kept, (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(elements(), (std::vector<double>{13, -1, -1, 4, 1, 0, 0, 1}));

    // As a statement without argument it does nothing.
    open(400);
    ASSERT_EQ(call("colormap"), 0);
    EXPECT_TRUE(list().empty());
}

TEST_F(Images, ColourMapErrors) {
    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"colormap([0 0 1.5])", 103}, {"colormap([0 NaN 1])", 103}, {"colormap([0 0 -0.1])", 103},
        {"colormap([0 0])", 21},      {"colormap('a')", 46},        {"colormap([0 0 1i])", 46},
    };
    for (const auto& c : cases) {
        open(400);
        EXPECT_EQ(call(c.text), c.status) << c.text;
        EXPECT_TRUE(list().empty()) << c.text;
    }
    open(8);
    EXPECT_EQ(call("colormap([0 0 1])"), 10001);
    EXPECT_TRUE(guards_kept());
}

// The map belongs to the subplot whose run the list ends in: the maps of other subplots stay
// and are not read.
TEST_F(Images, ColourMapOfTheCurrentSubplotOnly) {
    const std::vector<double> map_a = {13, -1, -1, 4, 1, 1, 0, 0};
    const std::vector<double> map_b = {13, -1, -1, 4, 1, 0, 1, 0};
    const std::vector<double> map_c = {13, -1, -1, 4, 1, 0, 0, 1};
    open(400, join({subplot_marker(0), map_a, subplot_marker(1), map_b}));
    ASSERT_EQ(call("keep(colormap)"), 0);
    EXPECT_EQ(kept, (std::vector<double>{0, 1, 0}));
    ASSERT_EQ(call("colormap([0 0 1])"), 0);
    EXPECT_EQ(list(), join({subplot_marker(0), map_a, subplot_marker(1), map_c}));

    // Subplot 0 again, after subplot 1: both of its runs lose their maps.
    open(400, join({subplot_marker(0), map_a, subplot_marker(1), map_b, subplot_marker(0), map_a}));
    ASSERT_EQ(call("keep(colormap)"), 0);
    EXPECT_EQ(kept, (std::vector<double>{1, 0, 0}));
    ASSERT_EQ(call("colormap([0 0 1])"), 0);
    EXPECT_EQ(list(),
              join({subplot_marker(0), subplot_marker(1), map_b, subplot_marker(0), map_c}));
}

// An element whose count runs past the list's end stops the walk: nothing after it is read or
// moved, and nothing outside the list is touched.
TEST_F(Images, ColourMapStopsAtAMalformedElement) {
    const std::vector<double> start =
        join({subplot_marker(0), {13, -1, -1, 4, 1, 1, 0, 0}, {1, -1, -1, 90, 0, 0}});
    open(400, start);
    kept = {1};
    ASSERT_EQ(call("keep(colormap)"), 0);
    EXPECT_EQ(kept, (std::vector<double>{1, 0, 0}));
    ASSERT_EQ(call("colormap([0 0 1])"), 0);
    EXPECT_EQ(list(),
              join({subplot_marker(0), {1, -1, -1, 90, 0, 0}, {13, -1, -1, 4, 1, 0, 0, 1}}));
    EXPECT_TRUE(guards_kept());
}

// Lists as an engine image may bring them: random elements, markers, maps of any count and
// counts running past the end. colormap reads and replaces within the list and its capacity,
// and a list that walked exactly before still does.
TEST_F(Images, ColourMapOverRandomLists) {
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<double> start;
        const uint32_t elements = next(8);
        for (uint32_t k = 0; k < elements; ++k) {
            const uint32_t what = next(4);
            if (what == 0) {
                start.insert(start.end(), {76, -1, -1, 1, double(next(3))});
            } else if (what == 1) {
                const uint32_t n = next(3);
                start.insert(start.end(), {13, -1, -1, double(3 * n + 1 + next(2)), double(n)});
                for (uint32_t j = 0; j < 3 * n; ++j)
                    start.push_back(0.5);
            } else {
                const uint32_t count = next(6);
                start.insert(start.end(), {double(1 + next(20)), -1, -1, double(count)});
                for (uint32_t j = 0; j < count; ++j)
                    start.push_back(1);
            }
        }
        if (next(4) == 0 && !start.empty()) start.back() = 1e9;  // a count far past the end
        const bool whole = testing::walks_exactly(start);
        open(static_cast<int32_t>(start.size()) + static_cast<int32_t>(next(20)), start);
        const int read = call("keep(colormap)");
        EXPECT_EQ(read, 0) << round;
        EXPECT_EQ(kept.size() % 3, 0u) << round;
        const int written = call("colormap([0 0 1; 1 1 1])");
        EXPECT_TRUE(written == 0 || written == 10001) << round << " " << written;
        // Removal leaves stale doubles past the new length; nothing lies past the capacity.
        EXPECT_EQ(store.front(), kGuard) << round;
        EXPECT_EQ(store.back(), kGuard) << round;
        if (whole) {
            EXPECT_TRUE(testing::walks_exactly(list())) << round;
        }
    }
}

}  // namespace
}  // namespace mervato
