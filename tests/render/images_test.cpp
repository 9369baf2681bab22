// Images, pseudo-colour cells and the colour map lookup, on a subplot of one pixel per data unit
// (x' = x, y' = 200 - y; frame 0..200 both ways) unless a case says otherwise. draw_image calls
// are captured with their samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/numeric_constants.h"
#include "render/colour_map.h"
#include "render/render.h"
#include "render/support/display_list_builder.h"
#include "run_fixture.h"

namespace mervato {
namespace {

using testing::DisplayListBuilder;
using testing::RunFixture;
using Bytes = std::vector<uint8_t>;
using Points = std::vector<std::pair<double, double>>;

struct ImageCall {
    double x, y;
    int width, yrep;
    Bytes planes[3];  // grey: only the first
};

std::vector<ImageCall> g_images;

void capture_image(double x, double y, int width, int height, int xrep, int yrep, const uint8_t* a,
                   const uint8_t* g, const uint8_t* b, void*) {
    EXPECT_EQ(height, 1);
    EXPECT_EQ(xrep, 1);
    ImageCall call{x, y, width, yrep, {}};
    const uint8_t* planes[3] = {a, g, b};
    for (int p = 0; p < 3; ++p)
        if (planes[p] != nullptr) call.planes[p].assign(planes[p], planes[p] + width);
    g_images.push_back(std::move(call));
}

// A 2-D subplot of one pixel per data unit; y_up: the frame's top is at 200 and y' = y.
Subplot pixel_subplot(bool y_up = false) {
    Subplot s = testing::linear_subplot();
    const double frame[4] = {0, 200, y_up ? 200.0 : 0.0, y_up ? 0.0 : 200.0};
    std::memcpy(s.inner, frame, sizeof frame);
    std::memcpy(s.outer, frame, sizeof frame);
    s.map[kMapXOffset] = 0;
    s.map[kMapXFactor] = 1;
    s.map[kMapYOffset] = y_up ? 0 : 200;
    s.map[kMapYFactor] = y_up ? 1 : -1;
    return s;
}

struct ImageFixture : RunFixture {
    explicit ImageFixture(bool y_up = false) {
        subplot = pixel_subplot(y_up);
        driver.draw_image = capture_image;
        g_images.clear();
    }
    // Draws the element with an optional colour map of the run.
    void draw_image(const std::vector<double>& element, const std::vector<double>& map = {}) {
        std::vector<double> list = element;
        RenderRunState run = state(list);
        run.colour_map = map.empty() ? nullptr : map.data();
        run.colour_map_count = int32_t(map.size() / 3);
        ElementView view;
        ASSERT_TRUE(view.open(list.data(), run.length, 0));
        if (view.kind() == kElementPseudoColour)
            draw_pseudo_colour_element(run, view);
        else
            draw_image_element(run, view);
    }
};

// An image element: samples of all planes in order, bytes (kind 10) or 16-bit little-endian.
std::vector<double> image_element(int kind, int flags, double rows, double columns, double x,
                                  double y, double width, double height,
                                  const std::vector<int>& samples) {
    std::string bytes;
    for (int v : samples) {
        bytes += char(v & 0xFF);
        if (kind == kElementImage16) bytes += char((v >> 8) & 0xFF);
    }
    std::vector<double> payload = {double(flags), rows, columns, x, y, width, height};
    DisplayListBuilder::append_text(payload, bytes);
    return DisplayListBuilder().element(kind, payload).words();
}

std::vector<double> two_entry_map() {  // black, white
    return {0, 1, 0, 1, 0, 1};
}

TEST(ColourMap, LookupPicksEntriesOrGrey) {
    const std::vector<double> map = {0.0, 0.25, 0.5, 1.0, 0.1, 0.2, 0.3, 0.4, 1.0, 1.0, 1.0, 1.0};
    struct Case {
        const double* map;
        int n;
        double t;
        uint8_t rgb[3];
    };
    const Case cases[] = {
        {map.data(), 4, 0.5, {127, 76, 255}},  {map.data(), 4, 1.0, {255, 102, 255}},
        {map.data(), 4, -0.1, {0, 25, 255}},   {map.data(), 4, 0.99, {255, 102, 255}},
        {map.data(), 4, 7.0, {255, 102, 255}}, {nullptr, 0, 0.5, {127, 127, 127}},
        {nullptr, 0, -3, {0, 0, 0}},           {nullptr, 0, 1.0, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        uint8_t out[4] = {1, 1, 1, 1};
        ASSERT_TRUE(colour_map_lookup(c.map, c.n, c.t, out)) << c.t;
        EXPECT_EQ(Bytes(out, out + 4), (Bytes{c.rgb[0], c.rgb[1], c.rgb[2], 255})) << c.t;
    }
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(colour_map_lookup(map.data(), 4, kNaN, out));
    EXPECT_FALSE(colour_map_lookup(nullptr, 0, kNaN, out));
    EXPECT_EQ(out[0], 9);
}

TEST(Images, GreySamplesAndTheColourTable) {
    // 16-bit grey without a map: divided by 257.
    ImageFixture f;
    f.draw_image(image_element(kElementImage16, 0, 1, 3, 10, 10, 3, 1, {65535, 257, 256}));
    ASSERT_EQ(g_images.size(), 1u);
    EXPECT_EQ(g_images[0].planes[0], (Bytes{255, 1, 0}));
    EXPECT_TRUE(g_images[0].planes[1].empty());

    // 8-bit grey through a map of two entries: 127 black, 128 white, in three planes.
    const auto grey8 = image_element(kElementImage8, 0, 1, 2, 10, 10, 2, 1, {127, 128});
    ImageFixture g;
    g.draw_image(grey8, two_entry_map());
    ASSERT_EQ(g_images.size(), 1u);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(g_images[0].planes[p], (Bytes{0, 255})) << p;

    // A table that does not fit the scratch leaves the image grey.
    ImageFixture h;
    h.scratch.assign(8, 0.0);
    h.draw_image(grey8, two_entry_map());
    ASSERT_EQ(g_images.size(), 1u);
    EXPECT_EQ(g_images[0].planes[0], (Bytes{127, 128}));
    EXPECT_TRUE(g_images[0].planes[1].empty());

    // Colour planes are never mapped; 16-bit colour samples are divided by 257.
    ImageFixture c;
    c.draw_image(image_element(kElementImage16, 1, 1, 1, 10, 10, 1, 1, {65535, 514, 0}),
                 two_entry_map());
    ASSERT_EQ(g_images.size(), 1u);
    EXPECT_EQ(g_images[0].planes[0], Bytes{255});
    EXPECT_EQ(g_images[0].planes[1], Bytes{2});
    EXPECT_EQ(g_images[0].planes[2], Bytes{0});
}

TEST(Images, PlacementMagnificationAndClipping) {
    std::vector<int> columns10;
    for (int i = 0; i < 10; ++i)
        columns10.push_back(i * 10);
    struct Expected {
        double x, y;
        int width, yrep;
        int first_sample;
    };
    struct Case {
        const char* name;
        bool y_up;
        std::vector<double> element;
        std::vector<Expected> calls;
        bool half_units = false;  // get_scale answers 0.5 x 0.5
    };
    const Case cases[] = {
        {"3 columns magnified into 100 px use 99, centred",
         false,
         image_element(kElementImage8, 0x02, 1, 3, 50, 100, 100, 1, {1, 2, 3}),
         {{50.5, 99, 99, 1, 1}}},
        {"2 rows 100 px high: two calls",
         false,
         image_element(kElementImage8, 0, 2, 1, 50, 50, 1, 100, {7, 9}),
         {{50, 50, 1, 50, 7}, {50, 100, 1, 50, 9}}},
        {"2 rows on a y-up frame",
         true,
         image_element(kElementImage8, 0, 2, 1, 50, 50, 1, 100, {7, 9}),
         {{50, 100, 1, 50, 7}, {50, 50, 1, 50, 9}}},
        {"left edge 50 px outside: from column 5",
         false,
         image_element(kElementImage8, 0, 1, 10, -50, 100, 100, 1, columns10),
         {{0, 99, 50, 1, 50}}},
        {"right edge clipped",
         false,
         image_element(kElementImage8, 0, 1, 10, 150, 100, 100, 1, columns10),
         {{150, 99, 51, 1, 0}}},
        {"entirely left of the frame",
         false,
         image_element(kElementImage8, 0, 1, 3, -500, 100, 100, 1, {1, 2, 3}),
         {}},
        {"entirely below the frame",
         false,
         image_element(kElementImage8, 0, 1, 3, 10, -300, 100, 100, {1, 2, 3}),
         {}},
        {"rows outside the frame are not drawn",
         false,
         image_element(kElementImage8, 0, 4, 1, 50, -100, 1, 400, {1, 2, 3, 4}),
         {{50, 0, 1, 100, 2}, {50, 100, 1, 100, 3}}},
        {"half units: twice the samples, the start row kept off a whole number",
         false,
         image_element(kElementImage8, 0, 1, 2, 10, 100, 2, 1, {5, 6}),
         {{10, 99.000002, 4, 2, 5}},
         true},
    };
    for (const Case& c : cases) {
        ImageFixture f(c.y_up);
        if (c.half_units) {
            f.driver.get_scale = [](double* sx, double* sy, void*) { *sx = *sy = 0.5; };
        }
        f.draw_image(c.element);
        ASSERT_EQ(g_images.size(), c.calls.size()) << c.name;
        for (size_t i = 0; i < c.calls.size(); ++i) {
            const ImageCall& got = g_images[i];
            EXPECT_EQ(got.x, c.calls[i].x) << c.name;
            EXPECT_EQ(got.y, c.calls[i].y) << c.name;
            EXPECT_EQ(got.width, c.calls[i].width) << c.name;
            EXPECT_EQ(got.yrep, c.calls[i].yrep) << c.name;
            EXPECT_EQ(got.planes[0][0], c.calls[i].first_sample) << c.name;
        }
    }
}

// The ramp 0, 10, ..., 70 in 4 equal rows drawn 15 x 7: output sample c lies at source c / 2,
// so both smooth modes give 5c wherever their neighbourhood lies inside the image.
TEST(Images, SmoothModesReproduceALinearRamp) {
    std::vector<int> ramp;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            ramp.push_back(10 * c);
    // 8 doubles of scratch hold the row buffers only: the columns are then worked out per row.
    for (const size_t scratch : {4096, 8}) {
        for (int mode : {1, 3}) {
            ImageFixture f;
            f.scratch.assign(scratch, 0.0);
            f.draw_image(image_element(kElementImage8, mode << 2, 4, 8, 10, 10, 15, 7, ramp));
            ASSERT_EQ(g_images.size(), 7u) << mode;
            for (const ImageCall& row : g_images) {
                ASSERT_EQ(row.planes[0].size(), 15u);
                const int last = mode == 3 ? 11 : 14;
                for (int c = mode == 3 ? 2 : 0; c <= last; ++c)
                    EXPECT_EQ(row.planes[0][c], 5 * c)
                        << "mode " << mode << " sample " << c << " scratch " << scratch;
            }
        }
    }
}

// One row, one column or a drawing under 2 px is drawn as in nearest mode.
TEST(Images, SmoothModesFallBackToNearest) {
    struct Case {
        int rows, columns;
        double width, height;
    };
    for (const Case& c : {Case{1, 4, 8, 3}, Case{4, 1, 3, 8}, Case{4, 4, 1, 8}, Case{4, 4, 8, 1}}) {
        std::vector<int> samples(c.rows * c.columns);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int(i * 17);
        std::vector<std::vector<Bytes>> outputs;
        for (int mode : {0, 1, 3}) {
            ImageFixture f;
            f.draw_image(image_element(kElementImage8, mode << 2, c.rows, c.columns, 10, 10,
                                       c.width, c.height, samples));
            std::vector<Bytes> rows;
            for (const ImageCall& call : g_images)
                rows.push_back(call.planes[0]);
            outputs.push_back(rows);
        }
        EXPECT_EQ(outputs[1], outputs[0]) << c.rows << "x" << c.columns;
        EXPECT_EQ(outputs[2], outputs[0]) << c.rows << "x" << c.columns;
    }
}

// Bicubic overshoot is clamped to the sample range; neighbours past the edge repeat it.
TEST(Images, BicubicClampsItsOvershoot) {
    ImageFixture f;
    f.draw_image(image_element(kElementImage8, 3 << 2, 2, 4, 10, 10, 7, 2,
                               {0, 0, 255, 255, 0, 0, 255, 255}));
    ASSERT_EQ(g_images.size(), 2u);
    const Bytes& row = g_images[0].planes[0];
    EXPECT_EQ(row.front(), 0);
    EXPECT_EQ(row.back(), 255);
    for (size_t c = 1; c < row.size(); ++c)
        EXPECT_GE(row[c], row[c - 1]);
}

std::vector<double> pcolor_element(const PlotStyle& style, int flags, int rows, int columns,
                                   const std::vector<double>& data) {
    std::vector<double> payload = {double(flags), double(rows), double(columns)};
    payload.insert(payload.end(), data.begin(), data.end());
    return testing::styled_element(kElementPseudoColour, style, true, payload);
}

struct Cell {
    Points corners;
    uint32_t fill;
};

std::vector<Cell> cells_of(const testing::Recording& r) {
    std::vector<Cell> out;
    for (const auto& call : r.calls)
        if (call.style.flags == kStyleFilled) out.push_back({call.points, call.style.fill_colour});
    return out;
}

TEST(PseudoColour, CellsAtIndicesFilledWithTheMeanColour) {
    PlotStyle style = testing::plain_style(0, 0);
    // 2 x 3 values: cell means 0.25 x (0 + 0.5 + 0.5 + 1) = 0.5 and 0.25 x (0.5 + 1 + 1 + 1).
    const std::vector<double> values = {0, 0.5, 1, 0.5, 1, 1};
    ImageFixture f;
    f.draw_image(pcolor_element(style, 0, 2, 3, values));
    const std::vector<Cell> cells = cells_of(f.recording);
    ASSERT_EQ(cells.size(), 2u);
    ASSERT_EQ(f.recording.calls.size(), 2u) << "no grid without a line kind";
    EXPECT_EQ(cells[0].corners, (Points{{1, 199}, {2, 199}, {2, 198}, {1, 198}}));
    EXPECT_EQ(cells[1].corners, (Points{{2, 199}, {3, 199}, {3, 198}, {2, 198}}));
    EXPECT_EQ(cells[0].fill, 0xFF7F7F7Fu);  // (int)(0.5 x 255.49) = 127
    EXPECT_EQ(cells[1].fill, 0xFFDFDFDFu);  // (int)(0.875 x 255.49) = 223
    const PlotStyle& cell_style = f.recording.calls[0].style;
    EXPECT_EQ(cell_style.line_kind, 0);
    EXPECT_EQ(cell_style.line_colour, 0u);
    EXPECT_EQ(cell_style.line_width, 0);

    // Through a map of two entries; a NaN corner leaves its cell unfilled.
    ImageFixture g;
    g.draw_image(pcolor_element(style, 0, 2, 3, {0, 0.5, kNaN, 0.5, 1, 1}), two_entry_map());
    const std::vector<Cell> mapped = cells_of(g.recording);
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(mapped[0].fill, 0xFFFFFFFFu);

    // Without a map, values whose grey is not an int are not filled; others keep 8 bits.
    ImageFixture h;
    h.draw_image(pcolor_element(style, 0, 2, 3, {1e300, 1e300, 2, 1e300, 1e300, 2}));
    const std::vector<Cell> huge = cells_of(h.recording);
    ASSERT_EQ(huge.size(), 0u);
    ImageFixture k;
    k.draw_image(pcolor_element(style, 0, 2, 2, {2, 2, 2, 2}));
    ASSERT_EQ(cells_of(k.recording).size(), 1u);
    EXPECT_EQ(cells_of(k.recording)[0].fill, 0xFFFEFEFEu);  // 510 & 0xFF
}

TEST(PseudoColour, CoordinatesAndGridLines) {
    PlotStyle style = testing::plain_style('_', 0);
    // Vector coordinates: x = 10, 20, 40 and y = 5, 15.
    ImageFixture f;
    f.draw_image(pcolor_element(style, 0x01 | 0x04, 2, 3, {10, 20, 40, 5, 15, 0, 0, 0, 0, 0, 0}));
    std::vector<Points> lines;
    for (const auto& call : f.recording.calls) {
        if (call.style.flags != kStyleFilled) lines.push_back(call.points);
    }
    const std::vector<Cell> cells = cells_of(f.recording);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[1].corners, (Points{{20, 195}, {40, 195}, {40, 185}, {20, 185}}));
    // Rows first (x from smallest to largest), then columns (y from smallest to largest pixel).
    EXPECT_EQ(lines, (std::vector<Points>{{{10, 195}, {40, 195}},
                                          {{10, 185}, {40, 185}},
                                          {{10, 185}, {10, 195}},
                                          {{20, 185}, {20, 195}},
                                          {{40, 185}, {40, 195}}}));

    // Matrix coordinates: each cell is the quadrilateral of its points; grid lines follow them.
    const std::vector<double> xm = {0, 10, 1, 12}, ym = {0, 1, 10, 11};
    std::vector<double> data = xm;
    data.insert(data.end(), ym.begin(), ym.end());
    data.insert(data.end(), {0, 0, 0, 0});
    ImageFixture g;
    g.draw_image(pcolor_element(style, 0x03 | 0x0C, 2, 2, data));
    ASSERT_EQ(cells_of(g.recording).size(), 1u);
    EXPECT_EQ(cells_of(g.recording)[0].corners, (Points{{0, 200}, {10, 199}, {12, 189}, {1, 190}}));
    std::vector<Points> grid;
    for (const auto& call : g.recording.calls)
        if (call.style.flags != kStyleFilled) grid.push_back(call.points);
    EXPECT_EQ(grid, (std::vector<Points>{{{0, 200}, {10, 199}},
                                         {{1, 190}, {12, 189}},
                                         {{0, 200}, {1, 190}},
                                         {{10, 199}, {12, 189}}}));
}

// The run's last colour map is found before the main pass, so a map after the image colours
// it; in layout-only mode nothing is drawn and no map is taken.
TEST(Images, TheRunsLastColourMapColoursEarlierImages) {
    DisplayListBuilder b;
    b.marker(0);
    b.raw(image_element(kElementImage8, 0, 1, 2, 10, 10, 2, 1, {127, 128}));
    b.element(kElementColourMap, {2, 1, 1, 0, 0, 0, 0});  // red, red
    b.element(kElementColourMap, {2, 0, 1, 0, 1, 0, 1});  // black, white: the last wins
    b.element(kElementColourMap, {5, 0, 1});              // runs past: skipped
    testing::ExactList list = b.exact();
    for (bool layout_only : {false, true}) {
        Subplot s = pixel_subplot();
        GraphicsDriver driver = testing::recording_driver();
        driver.draw_image = capture_image;
        testing::Recording r;
        g_images.clear();
        std::vector<double> scratch(4096);
        int32_t pos = 0;
        render_display_run(list.data(), list.length, scratch.data(), int32_t(scratch.size()), &s,
                           &pos, nullptr, nullptr, nullptr, nullptr, nullptr,
                           TextFieldState{-1, {0, 0, 0}}, layout_only, &driver, &r);
        if (layout_only) {
            EXPECT_TRUE(g_images.empty());
            continue;
        }
        ASSERT_EQ(g_images.size(), 1u);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(g_images[0].planes[p], (Bytes{0, 255})) << p;
    }
}

}  // namespace
}  // namespace mervato
