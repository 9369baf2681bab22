// The figure view over a recording engine host: paints resize and rebuild the instance only when
// the client size changes and keep the off-screen surface; the picture shows what the engine
// fills through the screen driver; arrow keys and characters reach the engine with their codes;
// the idle step repaints on request; every event runs with the screen driver and a device
// installed, and the device is cleared afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <wx/frame.h>

#include "host/host.h"
#include "host/wx/figure_view.h"
#include "host/wx/screen_driver.h"
#include "tests/host/gui/support/gui_harness.h"
#include "tests/host/gui/support/recording_view_host.h"

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::capture_window;
using gui_testing::probe;
using gui_testing::pump_events;
using gui_testing::pump_until;

using gui_testing::RecordingHost;

class FigureViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        set_background_colour(0x3366CC);
        frame_ = new wxFrame(nullptr, wxID_ANY, "view", wxPoint(0, 0), wxSize(400, 300));
        view_ = new MVView(frame_, &host_, nullptr, nullptr);
        frame_->SetClientSize(320, 240);
        frame_->Show();
        ASSERT_TRUE(pump_until([&] { return host_.draws > 0; }, 5s));
        pump_events(100ms);
    }
    void TearDown() override {
        frame_->Destroy();
        pump_events(50ms);
        set_background_colour(0xE5E5E5);
    }

    // Sends a key event to the view; true when it was left to default processing.
    bool send_key(wxEventType type, int key_code, wxChar unicode) {
        wxKeyEvent event(type);
        event.m_keyCode = key_code;
        event.m_uniChar = unicode;
        event.SetEventObject(view_);
        event.SetId(view_->GetId());
        view_->GetEventHandler()->ProcessEvent(event);
        return event.GetSkipped();
    }

    RecordingHost host_;
    wxFrame* frame_ = nullptr;
    MVView* view_ = nullptr;
};

TEST_F(FigureViewTest, ResizesOnlyWhenTheClientSizeChanges) {
    EXPECT_EQ(host_.only({"resize", "redraw"}),
              (std::vector<std::string>{"resize 0 320 0 240", "redraw"}));
    EXPECT_EQ(view_->cached_width(), 320);
    EXPECT_EQ(view_->cached_height(), 240);
    _cairo_surface* surface = view_->cached_surface();
    ASSERT_NE(surface, nullptr);

    host_.calls.clear();
    const int draws = host_.draws;
    view_->repaint_now();
    pump_events(50ms);
    EXPECT_GT(host_.draws, draws);
    EXPECT_TRUE(host_.only({"resize", "redraw"}).empty());
    EXPECT_EQ(view_->cached_surface(), surface);

    frame_->SetClientSize(200, 150);
    ASSERT_TRUE(pump_until([&] { return view_->cached_width() == 200; }, 5s));
    pump_events(50ms);
    EXPECT_EQ(host_.only({"resize", "redraw"}),
              (std::vector<std::string>{"resize 0 200 0 150", "redraw"}));
    EXPECT_EQ(view_->cached_height(), 150);
    EXPECT_TRUE(host_.metrics_ok);
    // Each draw had a device, taken back at the end of the paint.
    EXPECT_EQ(host_.device, nullptr);
}

TEST_F(FigureViewTest, PictureShowsTheBackgroundColourAndWhiteFill) {
    const auto shot = capture_window(view_, "figure_view_background");
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    // BkColor 0x3366CC is red 0xCC, green 0x66, blue 0x33; fill_rect kind 1 is white.
    const Probe probes[] = {
        {0, 0, 0xCC6633},   {319, 0, 0xCC6633},  {0, 239, 0xCC6633}, {319, 239, 0xCC6633},
        {160, 120, 0xCC6633}, {19, 40, 0xCC6633}, {20, 20, 0xFFFFFF}, {59, 59, 0xFFFFFF},
        {60, 40, 0xCC6633},
    };
    for (const Probe& p : probes) EXPECT_EQ(probe(*shot, p.x, p.y), p.rgb) << p.x << ", " << p.y;
}

TEST_F(FigureViewTest, ArrowKeysAndCharactersReachTheEngine) {
    struct Case {
        const char* what;
        wxEventType type;
        int key_code;
        wxChar unicode;
        int answer;
        const char* engine_call;  // null: the engine is not called
        bool skipped;             // left to default processing
        bool repaints;
    };
    const Case cases[] = {
        {"left", wxEVT_KEY_DOWN, WXK_LEFT, WXK_NONE, 0, "key 63234", false, false},
        {"up", wxEVT_KEY_DOWN, WXK_UP, WXK_NONE, 0, "key 63232", false, false},
        {"right", wxEVT_KEY_DOWN, WXK_RIGHT, WXK_NONE, 0, "key 63235", false, false},
        {"down repaints on 10201", wxEVT_KEY_DOWN, WXK_DOWN, WXK_NONE, 10201, "key 63233", false,
         true},
        {"another key down goes on to its character", wxEVT_KEY_DOWN, 'Q', 'Q', 0, nullptr, true,
         false},
        {"character handled", wxEVT_CHAR, 'q', 'q', 0, "key 113", false, false},
        {"character repaints on 10201", wxEVT_CHAR, 'm', 'm', 10201, "key 109", false, true},
        {"character the engine leaves", wxEVT_CHAR, 'z', 'z', 10200, "key 122", true, false},
        {"character answered by an error", wxEVT_CHAR, 0xE9, 0xE9, 501, "key 233", true, false},
        {"a key without a character", wxEVT_CHAR, WXK_F1, WXK_NONE, 0, nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The idle step stays quiet; only the key's own calls are recorded.
        pump_events(30ms);
        host_.calls.clear();
        host_.key_answer = c.answer;
        const int draws = host_.draws;
        EXPECT_EQ(send_key(c.type, c.key_code, c.unicode), c.skipped);
        std::vector<std::string> expected;
        if (c.engine_call != nullptr) expected = {"device", c.engine_call, "no device"};
        EXPECT_EQ(host_.only({"key", "device", "no device"}), expected);
        pump_events(60ms);
        EXPECT_EQ(host_.draws > draws, c.repaints);
    }
    EXPECT_TRUE(host_.metrics_ok);
}

TEST_F(FigureViewTest, KeysPressedOnTheKeyboardReachTheEngine) {
    view_->SetFocus();
    const wxRect r = view_->GetScreenRect();
    gui_testing::move_pointer(r.x + r.width / 2, r.y + r.height / 2);
    pump_events(100ms);
    host_.calls.clear();
    gui_testing::press_key(0xff51);  // XK_Left
    gui_testing::press_key('q');
    ASSERT_TRUE(pump_until([&] { return host_.only({"key"}).size() >= 2; }, 5s));
    EXPECT_EQ(host_.only({"key"}), (std::vector<std::string>{"key 63234", "key 113"}));
}

TEST_F(FigureViewTest, IdleStepRepaintsAtOnceOn10201) {
    // Other answers leave the picture alone.
    host_.idle_answer = 10200;
    int draws = host_.draws;
    int idles = host_.idles;
    ASSERT_TRUE(pump_until([&] { return host_.idles >= idles + 3; }, 5s));
    EXPECT_EQ(host_.draws, draws);

    host_.calls.clear();
    host_.idle_answer = 10201;
    idles = host_.idles;
    ASSERT_TRUE(pump_until([&] { return host_.idles > idles; }, 5s));
    host_.idle_answer = 0;
    // The repaint follows the idle step before anything else: device in, idle, device out,
    // then the paint's own draw.
    std::vector<std::string> calls = host_.only({"idle", "draw", "device", "no device"});
    calls.resize(6);
    EXPECT_EQ(calls, (std::vector<std::string>{"device", "idle", "no device", "device", "draw",
                                               "no device"}));
    EXPECT_TRUE(host_.metrics_ok);
}

TEST_F(FigureViewTest, NestedLoopDuringAPaintDoesNotPaintAgain) {
    host_.nested_loop = [this] {
        for (int i = 0; i < 5; ++i) {
            view_->repaint_now();
            pump_events(20ms);
        }
    };
    view_->repaint_now();
    pump_events(50ms);
    EXPECT_FALSE(host_.nested_loop);
    EXPECT_EQ(host_.deepest, 1);
    EXPECT_FALSE(view_->painting());
    // Paints go on afterwards.
    const int draws = host_.draws;
    view_->repaint_now();
    pump_events(50ms);
    EXPECT_GT(host_.draws, draws);
}

TEST_F(FigureViewTest, EveryEventRewritesTheScreenMetrics) {
    screen_graphics_driver.margin_top = 1.5;
    screen_graphics_driver.spacing_x = 3.0;
    host_.metrics_ok = true;
    host_.driver = nullptr;
    send_key(wxEVT_CHAR, 'a', 'a');
    EXPECT_TRUE(host_.metrics_ok);
    EXPECT_EQ(host_.driver, &screen_graphics_driver);
    EXPECT_EQ(host_.device, nullptr);
}

}  // namespace
}  // namespace mervato
