// The reference scene: a fixed picture drawn through the screen driver's callbacks by the view's
// paint in a window (curves in the three dash styles, filled and outlined markers, text in six
// placements and two fonts, a magnified RGB image, a focus rectangle), read back from the screen
// and checked at probe points. The screenshot stays with the build's screenshots as
// reference_scene.png, to be looked at.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <cstring>
#include <vector>

#include <wx/frame.h>

#include "figure/figure.h"
#include "host/wx/figure_view.h"
#include "host/wx/screen_driver.h"
#include "tests/host/gui/support/gui_harness.h"
#include "tests/host/gui/support/recording_view_host.h"

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::probe;

constexpr uint32_t kWhite = 0xFFFFFF, kPanelBackground = 0xE5E5E5;
constexpr int kWidth = 480, kHeight = 360;

PlotStyle line_style(char kind, uint32_t colour) {
    PlotStyle s{};
    s.line_kind = kind;
    s.line_colour = colour;
    return s;
}

// A text of the scene: where it was drawn, its placement flags and the extent measured in the
// font it was drawn with.
struct PlacedText {
    int x, y;
    uint32_t flags;
    int cx, cy;
};

const char kText[] = "Mervato";

struct Probe {
    int x, y;
    uint32_t rgb;
};

// The engine side: its draw paints the scene through the installed driver and device.
struct SceneHost : gui_testing::RecordingHost {
    std::vector<PlacedText> texts;

    int mv_draw(int32_t) override {
        ++draws;
        const GraphicsDriver* d = driver;
        void* dev = device;
        if (d == nullptr || dev == nullptr) return 0;
        texts.clear();
        d->fill_rect(0, 0, kWidth, kHeight, 0, dev);
        d->fill_rect(10, 10, kWidth - 10, kHeight - 10, 1, dev);
        // Curves: dotted red, dashed green, dash-dot blue (colours 0xAABBGGRR).
        const double xs[] = {20, 260};
        const uint32_t colours[] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
        const char kinds[] = {':', '-', '!'};
        for (int k = 0; k < 3; ++k) {
            const double y = 30 + 10 * k;
            const double ys[] = {y, y};
            const PlotStyle s = line_style(kinds[k], colours[k]);
            d->draw_polyline(xs, ys, 2, &s, dev);
        }
        // Markers: a blue circle filled yellow, a magenta outline, a 2 by 2 black square.
        PlotStyle filled = line_style('_', 0x00FF0000u);
        filled.flags = kStyleFilled;
        filled.fill_colour = 0x0000FFFFu;
        d->draw_marker(40, 100, 12, 12, &filled, dev);
        const PlotStyle outlined = line_style('_', 0x00FF00FFu);
        d->draw_marker(80, 100, 12, 12, &outlined, dev);
        const PlotStyle black = line_style('_', 0);
        d->draw_marker(110.5, 100.5, 0.7, 0.7, &black, dev);
        // A 3 by 2 RGB image at ten times: red, green, blue over yellow, magenta, cyan.
        const uint8_t r[] = {255, 0, 0, 255, 255, 0};
        const uint8_t g[] = {0, 255, 0, 255, 0, 255};
        const uint8_t b[] = {0, 0, 255, 0, 255, 255};
        d->draw_image(300, 20, 3, 2, 10, 10, r, g, b, dev);
        d->draw_focus_rect(295, 15, 336, 46, dev);
        // Text in six placements: flags 0, 1 and 2 in a sans face, 4, 8 and 6 in a bold serif.
        const uint32_t dark = 0x00000080u;
        const int points[][2] = {{80, 170}, {240, 170}, {400, 170},
                                 {80, 260}, {240, 260}, {400, 260}};
        const uint32_t flags[] = {0, 1, 2, 4, 8, 6};
        for (int k = 0; k < 6; ++k) {
            if (k == 0) d->select_font("Arial", 16, 0, &dark, dev);
            if (k == 3) d->select_font("Times", 22, 1, &dark, dev);
            double cx = 0, cy = 0;
            const int length = static_cast<int>(std::strlen(kText));
            d->measure_text(kText, length, &cx, &cy, nullptr, nullptr, dev);
            d->draw_text(points[k][0], points[k][1], kText, length, flags[k], nullptr, dev);
            texts.push_back({points[k][0], points[k][1], flags[k], static_cast<int>(cx),
                             static_cast<int>(std::lround(cy / 1.1))});
        }
        d->select_font(nullptr, 0, 0, nullptr, dev);
        return 0;
    }
};

class ReferenceScene : public ::testing::Test {
  protected:
    void SetUp() override {
        set_background_colour(kPanelBackground);
        frame_ = new wxFrame(nullptr, wxID_ANY, "reference scene", wxPoint(0, 0));
        view_ = new MVView(frame_, &host_, nullptr, nullptr);
        frame_->SetClientSize(kWidth, kHeight);
        frame_->Show();
        ASSERT_TRUE(gui_testing::pump_until([&] { return host_.draws > 0; }, 5s));
        gui_testing::pump_events(150ms);
        shot_ = gui_testing::capture_window(view_, "reference_scene");
        ASSERT_NE(shot_, nullptr);
        ASSERT_EQ(shot_->width(), kWidth);
        ASSERT_EQ(shot_->height(), kHeight);
    }
    void TearDown() override {
        frame_->Destroy();
        gui_testing::pump_events(50ms);
    }
    uint32_t at(int x, int y) const { return probe(*shot_, x, y); }
    // Pixels of the colour along a row, both ends included.
    int count_in_row(int y, int x0, int x1, uint32_t rgb) const {
        int n = 0;
        for (int x = x0; x <= x1; ++x) n += at(x, y) == rgb ? 1 : 0;
        return n;
    }

    SceneHost host_;
    wxFrame* frame_ = nullptr;
    MVView* view_ = nullptr;
    std::unique_ptr<RasterImage> shot_;
};

TEST_F(ReferenceScene, BackgroundPanelAndCurvesInTheThreeDashStyles) {
    EXPECT_EQ(at(2, 2), 0xE5E5E5u);
    EXPECT_EQ(at(kWidth - 3, kHeight - 3), 0xE5E5E5u);
    EXPECT_EQ(at(10, 10), kWhite);
    EXPECT_EQ(at(kWidth - 11, kHeight - 11), kWhite);
    EXPECT_EQ(at(kWidth - 10, 100), 0xE5E5E5u);
    struct Curve {
        const char* what;
        int y;
        uint32_t rgb;
    };
    const Curve curves[] = {{"dotted", 30, 0xFF0000}, {"dashed", 40, 0x00FF00},
                            {"dash-dot", 50, 0x0000FF}};
    std::vector<int> counts;
    for (const Curve& c : curves) {
        SCOPED_TRACE(c.what);
        // Each starts at its first point, has gaps, and stays on its row.
        EXPECT_EQ(at(20, c.y), c.rgb);
        const int on = count_in_row(c.y, 20, 260, c.rgb);
        EXPECT_GT(on, 60);
        EXPECT_LT(on, 230);
        EXPECT_EQ(count_in_row(c.y - 2, 10, 270, c.rgb), 0);
        EXPECT_EQ(count_in_row(c.y + 2, 10, 270, c.rgb), 0);
        EXPECT_EQ(at(265, c.y), kWhite);
        counts.push_back(on);
    }
    // The dashed curve is drawn more than the dotted and dash-dot ones.
    EXPECT_GT(counts[1], counts[0]);
    EXPECT_GT(counts[1], counts[2]);
}

// True when every channel of the pixel lies within a quarter of the range of the colour's.
bool near(uint32_t pixel, uint32_t rgb) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int((pixel >> shift) & 0xFF), b = int((rgb >> shift) & 0xFF);
        if (a - b > 0x40 || b - a > 0x40) return false;
    }
    return true;
}

TEST_F(ReferenceScene, FilledAndOutlinedMarkers) {
    // One pixel of mostly the pen's colour (its edge antialiased) at the top and the bottom of
    // each circle; inside, the fill colour or the white panel.
    struct Marker {
        const char* what;
        int x;
        uint32_t pen, inside;
    };
    for (const Marker& m : {Marker{"filled", 40, 0x0000FF, 0xFFFF00},
                            Marker{"outlined", 80, 0xFF00FF, kWhite}}) {
        SCOPED_TRACE(m.what);
        int pen = 0;
        for (int y = 80; y <= 120; ++y) pen += near(at(m.x, y), m.pen) ? 1 : 0;
        EXPECT_EQ(pen, 2);
        EXPECT_EQ(at(m.x, 100), m.inside);
        EXPECT_EQ(at(m.x - 6, 104), m.inside);
        EXPECT_EQ(at(m.x, 80), kWhite);
    }
    // The 2 by 2 square.
    const Probe probes[] = {{109, 99, 0}, {110, 100, 0}, {111, 100, kWhite},
                                         {108, 99, kWhite}, {110, 98, kWhite}};
    for (const auto& p : probes) EXPECT_EQ(at(p.x, p.y), p.rgb) << p.x << ", " << p.y;
}

TEST_F(ReferenceScene, MagnifiedImageInsideItsFocusRectangle) {
    const Probe probes[] = {
        {300, 20, 0xFF0000}, {309, 29, 0xFF0000}, {310, 20, 0x00FF00}, {325, 25, 0x0000FF},
        {300, 30, 0xFFFF00}, {315, 35, 0xFF00FF}, {329, 39, 0x00FFFF}, {330, 30, kWhite},
        {299, 25, kWhite},   {305, 40, kWhite},
    };
    for (const auto& p : probes) EXPECT_EQ(at(p.x, p.y), p.rgb) << p.x << ", " << p.y;
    // The focus rectangle inverts every other pixel of its outline, white becoming black, and
    // nothing around it.
    struct Edge {
        const char* what;
        int x0, y0, dx, dy, length;
    };
    const Edge edges[] = {{"top", 295, 15, 1, 0, 41},
                          {"bottom", 295, 45, 1, 0, 41},
                          {"left", 295, 15, 0, 1, 31},
                          {"right", 335, 15, 0, 1, 31}};
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.what);
        int black = 0, white = 0;
        for (int k = 0; k < e.length; ++k) {
            const uint32_t v = at(e.x0 + k * e.dx, e.y0 + k * e.dy);
            black += v == 0 ? 1 : 0;
            white += v == kWhite ? 1 : 0;
        }
        EXPECT_EQ(black + white, e.length);
        EXPECT_GE(black, e.length / 2 - 1);
        EXPECT_LE(black, e.length / 2 + 1);
    }
    EXPECT_EQ(at(294, 30), kWhite);
    EXPECT_EQ(at(336, 30), kWhite);
    EXPECT_EQ(at(315, 14), kWhite);
    EXPECT_EQ(at(315, 46), kWhite);
}

TEST_F(ReferenceScene, TextInSixPlacementsAndTwoFonts) {
    ASSERT_EQ(host_.texts.size(), 6u);
    // The bold serif of the second row is larger than the sans of the first.
    EXPECT_GT(host_.texts[3].cy, host_.texts[0].cy);
    EXPECT_NE(host_.texts[3].cx, host_.texts[0].cx);
    for (const PlacedText& t : host_.texts) {
        SCOPED_TRACE(t.flags);
        // The box of the placement flags, with the point at the text's bottom-left corner.
        const int left = (t.flags & 1) != 0 ? t.x : (t.flags & 2) != 0 ? t.x - t.cx - 1
                                                                         : t.x - t.cx / 2;
        const int bottom = (t.flags & 4) != 0 ? t.y + t.cy + 1 : (t.flags & 8) != 0
                                                                      ? t.y - 1
                                                                      : t.y + t.cy / 2;
        const int top = bottom - t.cy;
        // Ink in the box (antialiased edges may reach one pixel beyond it), in the font colour
        // where a glyph covers a pixel whole, and none in a band of three pixels around it.
        EXPECT_TRUE(gui_testing::any_pixel_differs(*shot_, left, top, t.cx, t.cy, kWhite));
        int solid = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < left + t.cx; ++x) solid += at(x, y) == 0x800000 ? 1 : 0;
        EXPECT_GT(solid, 10);
        const int x0 = left - 4, x1 = left + t.cx + 1, y0 = top - 4, y1 = bottom + 1;
        EXPECT_FALSE(gui_testing::any_pixel_differs(*shot_, x0, y0, x1 - x0 + 3, 3, kWhite));
        EXPECT_FALSE(gui_testing::any_pixel_differs(*shot_, x0, y1, x1 - x0 + 3, 3, kWhite));
        EXPECT_FALSE(gui_testing::any_pixel_differs(*shot_, x0, y0, 3, y1 - y0 + 3, kWhite));
        EXPECT_FALSE(gui_testing::any_pixel_differs(*shot_, x1, y0, 3, y1 - y0 + 3, kWhite));
    }
}

}  // namespace
}  // namespace mervato
