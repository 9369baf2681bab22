// The About box read back from the screen: the about text's lines right-aligned at x = 505 from
// y = 150 down, one directly under the other, the product line at y = 335; the centred layout
// under a picture below 200 pixels high; the run-time's own picture; any typed character
// closing the box; and command 57664 showing the about text until a character is typed or the
// box is clicked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "host/support/fake_settings.h"
#include "host/wx/about_dialog.h"
#include "host/wx/main_frame.h"
#include "tests/host/gui/support/gui_harness.h"

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::capture_window;
using gui_testing::probe;
using gui_testing::pump_events;
using gui_testing::pump_until;

constexpr uint32_t kWhite = 0xFFFFFF;

wxBitmap plain_picture(int width, int height, const wxColour& colour) {
    wxBitmap bitmap(width, height, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(colour));
    dc.Clear();
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// The height of a text line in the box's face, as the toolkit measures it.
int line_height() {
    wxScreenDC dc;
    dc.SetFont(wxFontInfo(8.5).Family(wxFONTFAMILY_SWISS));
    return dc.GetTextExtent("Second line").y;
}

// The rows of ink (pixels that are not white) of a capture, as runs [first, last].
struct InkRun {
    int first, last;
    int left, right;  // the ink's columns over the run
};

std::vector<InkRun> ink_runs(const RasterImage& image, int from_row) {
    std::vector<InkRun> runs;
    bool inside = false;
    for (int y = from_row; y < image.height(); ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (probe(image, x, y) == kWhite) continue;
            if (left < 0) left = x;
            right = x;
        }
        if (left < 0) {
            inside = false;
            continue;
        }
        if (!inside) runs.push_back({y, y, left, right});
        inside = true;
        InkRun& r = runs.back();
        r.last = y;
        r.left = std::min(r.left, left);
        r.right = std::max(r.right, right);
    }
    return runs;
}

// Shows the box modeless and captures its painted area.
std::unique_ptr<RasterImage> show_and_capture(MVAboutDialog* box, const std::string& name) {
    box->Show();
    pump_events(200ms);
    return capture_window(box->canvas(), name);
}

TEST(AboutBox, LinesEndAtX505FromY150DownEachUnderThePreviousAndTheProductLineAt335) {
    auto* box = new MVAboutDialog(nullptr, u"First line\r\n\r\nSecond line", u"",
                                  u"Product line", plain_picture(520, 355, *wxWHITE));
    const auto image = show_and_capture(box, "about_box_layout");
    ASSERT_EQ(image->width(), kAboutWidth);
    ASSERT_EQ(image->height(), kAboutHeight);
    const int h = line_height();
    const std::vector<InkRun> runs = ink_runs(*image, 0);
    // Two lines (the empty line between them is no line) and the product line; nothing above.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_GE(runs[0].first, 150);
    EXPECT_LE(runs[0].last, 150 + h);
    EXPECT_GE(runs[1].first, 150 + h);
    EXPECT_LE(runs[1].last, 150 + 2 * h);
    EXPECT_GE(runs[2].first, 335);
    for (const InkRun& r : runs) {
        EXPECT_LE(r.right, 505) << "row " << r.first;
        EXPECT_GE(r.right, 498) << "row " << r.first;
    }
    box->Destroy();
    pump_events(50ms);
}

TEST(AboutBox, APictureBelow200PixelsHighCentresTheTextsUnderIt) {
    auto* box = new MVAboutDialog(nullptr, u"Centred", u"Upper", u"Lower",
                                  plain_picture(100, 50, wxColour(200, 0, 0)));
    const auto image = show_and_capture(box, "about_box_small_picture");
    // The picture at the top, centred.
    EXPECT_EQ(probe(*image, 210, 10), 0xC80000u);
    EXPECT_EQ(probe(*image, 309, 59), 0xC80000u);
    EXPECT_EQ(probe(*image, 209, 30), kWhite);
    EXPECT_EQ(probe(*image, 260, 9), kWhite);
    const std::vector<InkRun> runs = ink_runs(*image, 60);
    ASSERT_EQ(runs.size(), 3u);
    // Upper text at h + 20, main text at h + 40, lower text at 335, each centred.
    EXPECT_GE(runs[0].first, 70);
    EXPECT_LT(runs[0].first, 90);
    EXPECT_GE(runs[1].first, 90);
    EXPECT_GE(runs[2].first, 335);
    for (const InkRun& r : runs) EXPECT_NEAR(r.left + r.right, 520, 4) << "row " << r.first;
    box->Destroy();
    pump_events(50ms);
}

TEST(AboutBox, ShowsTheRuntimesOwnPictureAndAnyTypedCharacterClosesIt) {
    auto* box = new MVAboutDialog(nullptr, u"Demo\r\nA text of the application\r\n1.0", u"",
                                  kProductLine);
    wxWeakRef<MVAboutDialog> ref(box);
    const auto image = show_and_capture(box, "about_box");
    // The picture covers the box: its plot frame at the left, a pale ground behind the texts.
    EXPECT_TRUE(gui_testing::any_pixel_differs(*image, 24, 40, 220, 270, kWhite));
    EXPECT_NE(probe(*image, 10, 10), kWhite);
    // The focus is on the painted area: a typed character reaches it and closes the box.
    box->Raise();
    box->canvas()->SetFocus();
    const wxRect r = box->GetScreenRect();
    gui_testing::move_pointer(r.x + r.width / 2, r.y + r.height / 2);
    pump_events(100ms);
    gui_testing::press_key('k');
    EXPECT_TRUE(pump_until([&] { return ref.get() == nullptr; }, 2s));
}

// Each way of closing the modal box, tried on the box that the command shows: a box that does
// not close within 3 s is ended by the test and the way is reported.
TEST(AboutBox, Command57664ShowsTheModalBoxUntilACharacterIsTypedOrItIsClicked) {
    testing::FakeSettings settings;
    MVAppHost host(0, 0);
    auto* frame = new MVMainFrame(&host, &settings);
    frame->Show();
    pump_events(150ms);
    const struct {
        const char* way;
        void (*close)(int x, int y);
    } ways[] = {
        {"a typed character", [](int, int) { gui_testing::press_key('q'); }},
        {"a click", [](int x, int y) { gui_testing::click_pointer(x, y); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        std::string title;
        int ticks = 0;
        bool forced = false;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            for (wxWindow* window : wxTopLevelWindows) {
                auto* box = dynamic_cast<MVAboutDialog*>(window);
                if (box == nullptr || !box->IsShown()) continue;
                ++ticks;
                const wxRect r = box->GetScreenRect();
                if (ticks == 3) {
                    title = box->GetTitle().utf8_string();
                    capture_window(box->canvas(), "about_box_command");
                    gui_testing::move_pointer(r.x + r.width / 2, r.y + r.height / 2);
                    w.close(r.x + r.width / 2, r.y + r.height / 2);
                } else if (ticks > 30) {
                    forced = true;
                    box->EndModal(wxID_CANCEL);
                }
            }
        });
        timer.Start(100);
        wxCommandEvent about(wxEVT_MENU, window_id(kCmdAbout));
        frame->ProcessWindowEvent(about);  // returns when the modal box has ended
        timer.Stop();
        EXPECT_EQ(title, "About This Application");
        EXPECT_FALSE(forced) << "the box stayed open";
        pump_events(100ms);
    }
    frame->Close();
    pump_events(200ms);
}

}  // namespace
}  // namespace mervato
