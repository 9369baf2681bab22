// The figure view over a recording engine host: paints resize and rebuild the instance only when
// the client size changes and keep the picture, which exposes copy and program refreshes draw
// again; the picture shows what the engine fills through the screen driver; arrow keys and
// characters reach the engine with their codes; the idle step waits for the time the engine
// names and repaints on request; every event runs with the screen driver and a device
// installed, and the device is cleared afterwards; a draw that fails shows none of the scene and
// is said once.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/imagpng.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/toolbar.h>

#include "host/host_internal.h"
#include "host/wx/figure_view.h"
#include "host/wx/main_frame.h"
#include "host/wx/screen_driver.h"
#include "host/support/fake_settings.h"
#include "tests/host/gui/support/dialog_driver.h"
#include "tests/host/gui/support/gui_harness.h"
#include "tests/host/gui/support/recording_view_host.h"

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::capture_window;
using gui_testing::DialogDriver;
using gui_testing::probe;
using gui_testing::pump_events;
using gui_testing::pump_until;

using gui_testing::RecordingHost;

class FigureViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pointer starts outside the view: only tests that move it in see cursor updates.
        gui_testing::move_pointer(1000, 700);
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

    // Sends a mouse event to the view at (x, y) with the buttons and shift given; true when it
    // was left to default processing.
    struct Mouse {
        int x = 30, y = 40;
        bool left = false, middle = false, shift = false;
        int rotation = 0;
        wxMouseWheelAxis axis = wxMOUSE_WHEEL_VERTICAL;
    };
    bool send_mouse(wxEventType type, const Mouse& m) {
        wxMouseEvent event(type);
        event.m_x = m.x;
        event.m_y = m.y;
        event.m_leftDown = m.left;
        event.m_middleDown = m.middle;
        event.m_shiftDown = m.shift;
        event.m_wheelRotation = m.rotation;
        event.m_wheelDelta = 120;
        event.m_wheelAxis = m.axis;
        event.SetEventObject(view_);
        event.SetId(view_->GetId());
        view_->GetEventHandler()->ProcessEvent(event);
        return event.GetSkipped();
    }
    // The engine calls of the mouse since the last clear, devices included.
    std::vector<std::string> mouse_calls() const {
        return host_.only(
            {"down", "drag", "over", "up", "double", "scroll", "device", "no device"});
    }
    static std::vector<std::string> first_calls(std::vector<std::string> calls, size_t n) {
        if (calls.size() > n) calls.resize(n);
        return calls;
    }
    // Starts a drag at (30, 40) with the engine answering 0 and forgets its calls.
    void start_drag() {
        host_.down_answer = 0;
        send_mouse(wxEVT_LEFT_DOWN, {30, 40, true});
        ASSERT_TRUE(view_->dragging());
        host_.calls.clear();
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
    _cairo_surface* surface = view_->picture().surface;
    ASSERT_NE(surface, nullptr);

    host_.calls.clear();
    const int draws = host_.draws;
    view_->repaint_now();
    pump_events(50ms);
    EXPECT_GT(host_.draws, draws);
    EXPECT_TRUE(host_.only({"resize", "redraw"}).empty());
    EXPECT_EQ(view_->picture().surface, surface);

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

// A draw that answers 10001 (a scene beyond the plot memory at the block's limit) shows none of
// what it drew, only the window colour, and is said in a message box over the window once: paints
// that fail again say nothing more until a whole scene was shown. Other answers (no engine, whose
// host answers its creation status at every paint; a break) keep what was drawn and say nothing.
TEST_F(FigureViewTest, SceneBeyondThePlotMemoryIsSaidOnceAndNotShown) {
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    const uint32_t window_rgb = (static_cast<uint32_t>(window.Red()) << 16) |
                                (static_cast<uint32_t>(window.Green()) << 8) | window.Blue();
    // The background and the white square of a whole scene, or the window colour everywhere.
    auto expect_picture = [&](const std::string& name, bool whole) {
        const auto shot = capture_window(view_, name);
        EXPECT_EQ(probe(*shot, 0, 0), whole ? 0xCC6633u : window_rgb);
        EXPECT_EQ(probe(*shot, 319, 239), whole ? 0xCC6633u : window_rgb);
        EXPECT_EQ(probe(*shot, 40, 40), whole ? 0xFFFFFFu : window_rgb);
    };
    struct Step {
        const char* what;
        int answer;
        bool said;
        bool shown;  // the scene is on the window
    };
    const Step steps[] = {
        {"the first failure is said", 10001, true, false},
        {"failing again says nothing", 10001, false, false},
        {"a whole scene", 0, false, true},
        {"a failure after a whole scene is said again", 10001, true, false},
        {"no engine", 10004, false, true},
        {"no engine again", 10004, false, true},
        {"a break", 501, false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        host_.draw_answer = s.answer;
        DialogDriver driver([](unsigned long) { gui_testing::press_key(gui_testing::kKeyReturn); });
        const int draws = host_.draws;
        view_->repaint_now();
        pump_events(400ms);
        if (s.said) {
            ASSERT_TRUE(pump_until([&] { return driver.done(); }, 5s));
            EXPECT_EQ(driver.title(), "view");
        }
        EXPECT_EQ(driver.done(), s.said);
        EXPECT_GT(host_.draws, draws);
        pump_events(100ms);
        expect_picture(std::string("figure_view_failure_") + std::to_string(&s - steps),
                       s.shown);
    }
    host_.draw_answer = 0;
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
    host_.idle_delay = 0;
    pump_events(30ms);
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
    host_.idle_delay = -1;
    // The repaint follows the idle step before anything else: device in, idle, device out,
    // then the paint's own draw.
    std::vector<std::string> calls = host_.only({"idle", "draw", "device", "no device"});
    calls.resize(6);
    EXPECT_EQ(calls, (std::vector<std::string>{"device", "idle", "no device", "device", "draw",
                                               "no device"}));
    EXPECT_TRUE(host_.metrics_ok);
}

TEST_F(FigureViewTest, IdleStepWaitsForTheTimeTheEngineNamesAndNothingElse) {
    struct Case {
        const char* what;
        double delay;  // the engine's answer
        bool waiting;
        int wait_ms;  // the timer's setting, when waiting
    };
    const Case cases[] = {
        {"no idle step will come", -1, false, 0},
        {"a quarter of a second", 0.25, true, 250},
        {"nothing sooner than the shortest period", 0.001, true, kIdlePeriodMs},
        {"a long delay is waited for in parts", 1e7, true, kLongestIdleWaitMs},
        {"not a number", std::nan(""), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host_.idle_delay = c.delay;
        // After the last step the shortest period has passed; every batch of events arms the
        // timer anew from the engine's answer.
        pump_events(30ms);
        view_->schedule_idle_step();
        EXPECT_EQ(view_->idle_step_waiting(), c.waiting);
        if (c.waiting) {
            EXPECT_LE(view_->idle_step_wait_ms(), c.wait_ms);
            EXPECT_GE(view_->idle_step_wait_ms(), c.wait_ms - 30);
        }
    }
    // At rest the engine is not asked to run an idle step at all.
    host_.idle_delay = -1;
    const int idles = host_.idles;
    pump_events(100ms);
    EXPECT_EQ(host_.idles, idles);
    EXPECT_FALSE(view_->idle_step_waiting());
}

TEST_F(FigureViewTest, ExposesCopyThePictureAndProgramRefreshesDrawItAgain) {
    pump_events(50ms);
    // Another window covers the view and goes: the window system asks for the view again, and
    // the paint (which installs the driver) copies the picture without drawing.
    const int draws = host_.draws;
    host_.driver = nullptr;
    const wxRect r = view_->GetScreenRect();
    auto* cover = new wxFrame(nullptr, wxID_ANY, "cover", r.GetPosition(), r.GetSize(),
                              wxFRAME_NO_TASKBAR | wxBORDER_NONE);
    cover->Show();
    pump_events(150ms);
    cover->Destroy();
    ASSERT_TRUE(pump_until([&] { return host_.driver != nullptr; }, 5s)) << "no paint";
    pump_events(50ms);
    EXPECT_EQ(host_.draws, draws);
    const auto exposed = capture_window(view_, "figure_view_exposed");
    EXPECT_EQ(probe(*exposed, 30, 30), 0xFFFFFFu);
    EXPECT_EQ(probe(*exposed, r.width - 1, r.height - 1), 0xCC6633u);
    // A refresh of the program's: the figure may have changed.
    view_->Refresh(false);
    ASSERT_TRUE(pump_until([&] { return host_.draws > draws; }, 5s));
    pump_events(50ms);
    EXPECT_EQ(host_.draws, draws + 1);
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

TEST_F(FigureViewTest, PressStartsADragOnlyOnZeroOr10201) {
    struct Case {
        int answer;
        bool drags;
        bool repaints;
    };
    const Case cases[] = {{0, true, false}, {10201, true, true}, {10200, false, true},
                          {501, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        pump_events(30ms);
        host_.calls.clear();
        host_.down_answer = c.answer;
        const int draws = host_.draws;
        send_mouse(wxEVT_LEFT_DOWN, {30, 40, true, false, true});
        // The press's own device comes and goes before any repaint's.
        EXPECT_EQ(first_calls(mouse_calls(), 3),
                  (std::vector<std::string>{"device", "down 30 40 shift", "no device"}));
        EXPECT_EQ(view_->dragging(), c.drags);
        EXPECT_EQ(view_->HasCapture(), c.drags);
        EXPECT_EQ(host_.draws > draws, c.repaints);
        // A release ends whatever started.
        host_.calls.clear();
        send_mouse(wxEVT_LEFT_UP, {30, 40});
        EXPECT_EQ(host_.only({"up"}).size(), c.drags ? 1u : 0u);
        EXPECT_FALSE(view_->dragging());
        EXPECT_FALSE(view_->HasCapture());
    }
    EXPECT_TRUE(host_.metrics_ok);
    EXPECT_EQ(host_.device, nullptr);
}

TEST_F(FigureViewTest, DragStepsReleaseAndDoubleClick) {
    struct Step {
        const char* what;
        wxEventType type;
        Mouse mouse;
        int answer;
        const char* call;
        bool still_dragging;
        bool repaints;
    };
    const Step steps[] = {
        {"rate-limited step", wxEVT_MOTION, {50, 60, true}, 10203, "drag 50 60", true, false},
        {"step", wxEVT_MOTION, {51, 61, true}, 0, "drag 51 61", true, false},
        {"step that repaints", wxEVT_MOTION, {52, 62, true, false, true}, 10201,
         "drag 52 62 shift", true, true},
        {"failing step", wxEVT_MOTION, {53, 63, true}, 501, "drag 53 63", false, true},
        {"release", wxEVT_LEFT_UP, {54, 64, false, false, true}, 10201, "up shift", false, true},
        {"quiet release", wxEVT_LEFT_UP, {54, 64}, 0, "up", false, false},
        {"double-click", wxEVT_LEFT_DCLICK, {55, 65, true}, 10201, "double 55 65", false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        pump_events(30ms);
        start_drag();
        host_.drag_answer = host_.up_answer = host_.double_answer = s.answer;
        const int draws = host_.draws;
        send_mouse(s.type, s.mouse);
        EXPECT_EQ(host_.only({"drag", "up", "double", "over"}),
                  std::vector<std::string>{s.call});
        EXPECT_EQ(view_->dragging(), s.still_dragging);
        EXPECT_EQ(view_->HasCapture(), s.still_dragging);
        EXPECT_EQ(host_.draws > draws, s.repaints);
        // A move without a button ends any drag left.
        send_mouse(wxEVT_MOTION, {1, 2});
        EXPECT_FALSE(view_->HasCapture());
    }
    // Without a drag a move asks what lies under the pointer and a release is ignored.
    host_.calls.clear();
    host_.over_answer = 10201;
    const int draws = host_.draws;
    send_mouse(wxEVT_MOTION, {70, 80, false, false, true});
    send_mouse(wxEVT_LEFT_UP, {70, 80});
    EXPECT_EQ(host_.only({"drag", "up", "over"}), std::vector<std::string>{"over 70 80 shift"});
    EXPECT_GT(host_.draws, draws);
    EXPECT_TRUE(host_.metrics_ok);
    EXPECT_EQ(host_.device, nullptr);
}

TEST_F(FigureViewTest, MiddleButtonDragsWithShiftAndEndsAtTheNextPlainMove) {
    host_.calls.clear();
    host_.down_answer = 0;
    send_mouse(wxEVT_MIDDLE_DOWN, {30, 40, false, true});
    EXPECT_TRUE(view_->dragging());
    EXPECT_TRUE(view_->HasCapture());
    send_mouse(wxEVT_MOTION, {35, 45, false, true});
    // The middle release is not handled: the drag goes on until a move without a button.
    send_mouse(wxEVT_MIDDLE_UP, {35, 45});
    EXPECT_TRUE(view_->dragging());
    send_mouse(wxEVT_MOTION, {36, 46});
    EXPECT_FALSE(view_->dragging());
    EXPECT_FALSE(view_->HasCapture());
    EXPECT_EQ(host_.only({"down", "drag", "over", "up"}),
              (std::vector<std::string>{"down 30 40 shift", "drag 35 45 shift", "over 36 46"}));

    // A lost capture ends the drag the same way, without a release.
    start_drag();
    wxMouseCaptureLostEvent lost(view_->GetId());
    lost.SetEventObject(view_);
    view_->GetEventHandler()->ProcessEvent(lost);
    EXPECT_FALSE(view_->dragging());
    send_mouse(wxEVT_MOTION, {40, 50, true});
    send_mouse(wxEVT_LEFT_UP, {40, 50});
    EXPECT_EQ(host_.only({"drag", "up"}), std::vector<std::string>{});
    EXPECT_FALSE(view_->HasCapture());
}

TEST_F(FigureViewTest, WheelNotchesScrollAndAreHandledOn10201) {
    struct Case {
        const char* what;
        Mouse mouse;
        int answer;
        const char* call;  // null: the engine is not called
        bool skipped;
        bool repaints;
    };
    const Case cases[] = {
        {"one notch forward", {30, 40, false, false, false, 120}, 10201,
         "scroll 30 40 0.00 -1.00", false, true},
        {"two notches back with shift", {31, 41, false, false, true, -240}, 10201,
         "scroll 31 41 0.00 2.00 shift", false, true},
        {"left to the toolkit", {32, 42, false, false, false, 120}, 0,
         "scroll 32 42 0.00 -1.00", true, false},
        {"an error", {33, 43, false, false, false, 120}, 501, "scroll 33 43 0.00 -1.00", true,
         false},
        {"horizontal", {34, 44, false, false, false, 120, wxMOUSE_WHEEL_HORIZONTAL}, 10201,
         nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pump_events(30ms);
        host_.calls.clear();
        host_.scroll_answer = c.answer;
        const int draws = host_.draws;
        EXPECT_EQ(send_mouse(wxEVT_MOUSEWHEEL, c.mouse), c.skipped);
        std::vector<std::string> expected;
        if (c.call != nullptr) expected = {"device", c.call, "no device"};
        EXPECT_EQ(first_calls(host_.only({"scroll", "device", "no device"}), 3), expected);
        EXPECT_EQ(host_.draws > draws, c.repaints);
    }
    EXPECT_TRUE(host_.metrics_ok);
    EXPECT_EQ(host_.device, nullptr);
}

// The hot spot of each cursor value; -1 for the system arrow (0, 8) and the values that leave the
// cursor (15 and above, and below 0).
struct CursorCase {
    int value;
    int hot_x, hot_y;
};
const CursorCase kCursorCases[] = {
    {0, -1, -1},  {1, 13, 7},   {2, 13, 14},  {3, 13, 14},  {4, 13, 14},  {5, 13, 14},
    {6, 13, 15},  {7, 13, 15},  {8, -1, -1},  {9, 12, 19},  {10, 12, 19}, {11, 14, 20},
    {12, 15, 17}, {13, 15, 17}, {14, 13, 16}, {15, -1, -1}, {-1, -1, -1},
};

TEST(FigureCursors, EachValueHasItsPictureAndHotSpot) {
    std::vector<std::vector<unsigned char>> pictures;
    for (const CursorCase& c : kCursorCases) {
        SCOPED_TRACE(c.value);
        const wxImage image = figure_cursor_image(c.value);
        EXPECT_EQ(make_figure_cursor(c.value).IsOk(), c.value >= 0 && c.value <= 14);
        if (c.hot_x < 0) {
            EXPECT_FALSE(image.IsOk());
            continue;
        }
        ASSERT_TRUE(image.IsOk());
        // Kept with the screenshots, to be looked at.
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
            wxImage::AddHandler(new wxPNGHandler);
        image.Scale(128, 128).SaveFile(gui_testing::artefact_folder() + "/figure_cursor_" +
                                           std::to_string(c.value) + ".png",
                                       wxBITMAP_TYPE_PNG);
        EXPECT_EQ(image.GetWidth(), 32);
        EXPECT_EQ(image.GetHeight(), 32);
        EXPECT_EQ(image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_X), c.hot_x);
        EXPECT_EQ(image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_Y), c.hot_y);
        // Black lines inside a white outline on a transparent ground.
        int black = 0, white = 0, clear = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                if (image.GetAlpha(x, y) == 0) {
                    ++clear;
                } else if (image.GetRed(x, y) == 0) {
                    ++black;
                } else if (image.GetRed(x, y) == 255) {
                    ++white;
                }
            }
        }
        EXPECT_GT(black, 20);
        EXPECT_GT(white, black);
        EXPECT_GT(clear, 32 * 32 / 3);
        EXPECT_EQ(black + white + clear, 32 * 32);
        if (c.value != 10) {
            pictures.emplace_back(image.GetAlpha(), image.GetAlpha() + 32 * 32);
        } else {
            // 9 and 10 share a picture.
            EXPECT_EQ(std::vector<unsigned char>(image.GetAlpha(), image.GetAlpha() + 32 * 32),
                      pictures.back());
        }
    }
    // Twelve different pictures.
    ASSERT_EQ(pictures.size(), 12u);
    for (size_t i = 0; i < pictures.size(); ++i)
        for (size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
}

TEST_F(FigureViewTest, CursorFollowsTheEngineInsideTheClientArea) {
    // Setting a cursor event: the view answers with the engine's cursor, or leaves it.
    auto ask = [&](int answer, int x, int y) {
        host_.calls.clear();
        host_.cursor_answer = answer;
        wxSetCursorEvent event(x, y);
        event.SetEventObject(view_);
        view_->GetEventHandler()->ProcessEvent(event);
        return event;
    };
    // The toolkit's cursor of each value, by the platform handle behind it.
    auto shown = [&] { return static_cast<const void*>(view_->GetCursor().GetCursor()); };
    ask(2, 30, 40);
    const void* zoom_in = shown();
    std::vector<const void*> handles;
    for (const CursorCase& c : kCursorCases) {
        if (c.value < 0) continue;
        SCOPED_TRACE(c.value);
        ask(2, 30, 40);  // a cursor that value 15 must leave in place
        const wxSetCursorEvent event = ask(c.value, 30, 40);
        EXPECT_EQ(host_.only({"cursor", "device", "no device"}),
                  (std::vector<std::string>{"device", "cursor 30 40", "no device"}));
        EXPECT_EQ(event.HasCursor(), c.value != 15);
        ASSERT_NE(shown(), nullptr);
        handles.push_back(shown());
    }
    // Made once per value: asking again gives the same cursor.
    ask(2, 31, 41);
    EXPECT_EQ(shown(), zoom_in);
    EXPECT_EQ(handles[2], zoom_in);
    EXPECT_EQ(handles[15], zoom_in) << "15 leaves the cursor";
    // The arrow values show the system arrow; every other value its own cursor.
    const wxCursor arrow(wxCURSOR_ARROW);
    EXPECT_EQ(handles[0], static_cast<const void*>(arrow.GetCursor()));
    EXPECT_EQ(handles[8], handles[0]);
    for (size_t i = 1; i < 15; ++i) {
        if (i == 8) continue;
        for (size_t j = i + 1; j < 15; ++j) {
            if (j != 8) {
                EXPECT_NE(handles[i], handles[j]) << i << " " << j;
            }
        }
        EXPECT_NE(handles[i], handles[0]) << i;
    }
    // Outside the client area the engine is not asked.
    ask(2, 500, 40);
    EXPECT_TRUE(host_.only({"cursor"}).empty());

    // Key presses and releases update the cursor at the pointer, only while it is inside.
    view_->SetFocus();
    const wxRect r = view_->GetScreenRect();
    gui_testing::move_pointer(r.x + 100, r.y + 50);
    pump_events(100ms);
    host_.calls.clear();
    host_.cursor_answer = 13;
    send_key(wxEVT_KEY_DOWN, WXK_LEFT, WXK_NONE);
    send_key(wxEVT_KEY_UP, WXK_LEFT, WXK_NONE);
    EXPECT_EQ(host_.only({"cursor"}),
              (std::vector<std::string>{"cursor 100 50", "cursor 100 50"}));
    gui_testing::move_pointer(1000, 700);
    pump_events(100ms);
    host_.calls.clear();
    send_key(wxEVT_KEY_DOWN, WXK_LEFT, WXK_NONE);
    send_key(wxEVT_KEY_UP, WXK_LEFT, WXK_NONE);
    EXPECT_TRUE(host_.only({"cursor"}).empty());
    EXPECT_TRUE(host_.metrics_ok);
    EXPECT_EQ(host_.device, nullptr);
}

TEST(FigureViewCommands, UndoRedoAndSelectAllFromMenuAndToolbar) {
    RecordingHost host;
    testing::FakeSettings settings;
    auto* frame = new MVMainFrame(&host, &settings);
    frame->Show();
    pump_events(150ms);
    wxMenuBar* bar = frame->GetMenuBar();
    wxToolBar* toolbar = frame->toolbar();
    struct State {
        bool can_undo, can_redo, has_figures;
    };
    for (const State& s : {State{true, false, true}, State{false, true, false},
                           State{true, true, true}, State{false, false, false}}) {
        SCOPED_TRACE(std::to_string(s.can_undo) + std::to_string(s.can_redo) +
                     std::to_string(s.has_figures));
        host.can_undo = s.can_undo;
        host.can_redo = s.can_redo;
        host.has_figures = s.has_figures;
        frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        EXPECT_EQ(bar->IsEnabled(window_id(kCmdUndo)), s.can_undo);
        EXPECT_EQ(bar->IsEnabled(window_id(kCmdRedo)), s.can_redo);
        EXPECT_EQ(bar->IsEnabled(window_id(kCmdSelectAll)), s.has_figures);
        EXPECT_EQ(toolbar->GetToolEnabled(window_id(kCmdUndo)), s.can_undo);
        EXPECT_EQ(toolbar->GetToolEnabled(window_id(kCmdRedo)), s.can_redo);
    }
    // Menu items and toolbar buttons run the same commands; 10201 invalidates the view.
    struct Case {
        const char* what;
        int id;
        bool from_toolbar;
        int answer;
        std::vector<std::string> calls;
        bool repaints;
    };
    const Case cases[] = {
        {"undo", kCmdUndo, false, 10201, {"undo"}, true},
        {"undo from the toolbar", kCmdUndo, true, 0, {"undo"}, false},
        {"redo", kCmdRedo, false, 0, {"redo"}, false},
        {"redo from the toolbar", kCmdRedo, true, 10201, {"redo"}, true},
        {"select all", kCmdSelectAll, false, 0, {"device", "select all", "no device"}, false},
        {"select all that asks for a repaint", kCmdSelectAll, false, 10201,
         {"device", "select all", "no device"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pump_events(50ms);
        host.calls.clear();
        host.undo_answer = host.redo_answer = host.select_answer = c.answer;
        const int draws = host.draws;
        wxCommandEvent event(wxEVT_MENU, window_id(c.id));
        if (c.from_toolbar) {
            event.SetEventObject(toolbar);
            toolbar->GetEventHandler()->ProcessEvent(event);
        } else {
            frame->ProcessWindowEvent(event);
        }
        EXPECT_EQ(host.only({"undo", "redo", "select", "device", "no device"}), c.calls);
        pump_events(80ms);
        EXPECT_EQ(host.draws > draws, c.repaints);
    }
    EXPECT_TRUE(host.metrics_ok);
    frame->Destroy();
    pump_events(50ms);
}

// The background-colour dialog's answers in the preference tests.
bool cancel_colour(wxWindow*) { return false; }
bool choose_dark_green(wxWindow*) {
    set_background_colour(0x206020);
    return true;
}

TEST(FigureViewPreferences, TogglesAndTheBackgroundAreWrittenAtOnce) {
    set_background_colour(0xE5E5E5);
    RecordingHost host;
    testing::FakeSettings settings;
    auto* frame = new MVMainFrame(&host, &settings);
    frame->Show();
    pump_events(150ms);
    wxMenuBar* bar = frame->GetMenuBar();
    auto run = [&](int id) {
        host.calls.clear();
        const int draws = host.draws;
        wxCommandEvent event(wxEVT_MENU, window_id(id));
        frame->ProcessWindowEvent(event);
        frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        pump_events(100ms);
        return host.draws > draws;
    };
    auto setting = [&](const char* key) { return settings.get_string(kSettingsGroup, key, "-"); };
    // The highlight starts on (no setting written yet) and toggles both ways.
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(bar->IsChecked(window_id(kCmdHighlight)));
    struct Toggle {
        int id;
        const char* key;
        const char* call;  // what the engine host sees, if anything
        const char* written;
        bool checked;
    };
    const Toggle toggles[] = {
        {kCmdHighlight, "InteractiveHilight", "highlight off", "0", false},
        {kCmdHighlight, "InteractiveHilight", "highlight on", "1", true},
        {kCmdThickLines, "ThickLines", nullptr, "1", true},
        {kCmdThickLines, "ThickLines", nullptr, "0", false},
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.key + std::string(" ") + t.written);
        EXPECT_TRUE(run(t.id)) << "repainted";
        EXPECT_EQ(setting(t.key), t.written);
        EXPECT_EQ(bar->IsChecked(window_id(t.id)), t.checked);
        std::vector<std::string> expected;
        if (t.call != nullptr) expected.push_back(t.call);
        EXPECT_EQ(host.only({"highlight"}), expected);
        if (t.id == kCmdThickLines) {
            EXPECT_EQ(thick_lines(), t.checked);
        }
    }
    // The background: a cancelled dialog writes nothing and repaints nothing.
    frame->set_colour_chooser(cancel_colour);
    EXPECT_FALSE(run(kCmdBackground));
    EXPECT_EQ(setting("BkColor"), "-");
    frame->set_colour_chooser(choose_dark_green);
    EXPECT_TRUE(run(kCmdBackground));
    EXPECT_EQ(setting("BkColor"), std::to_string(0x206020));
    // The figure shows the new colour: 0x206020 is red 0x20, green 0x60, blue 0x20.
    const auto shot = capture_window(frame->view(), "figure_view_background_chosen");
    EXPECT_EQ(probe(*shot, 5, 5), 0x206020u);
    frame->Destroy();
    pump_events(50ms);
    set_background_colour(0xE5E5E5);
}

TEST(FigureViewFont, MadeFromTheSettingsElseNinePointArial) {
    struct Case {
        const char* what;
        const char* name;  // null: key missing
        const char* size;
        wxString face;
        int pixel_height;  // 0: a 9-point font
    };
    const Case cases[] = {
        {"defaults", nullptr, nullptr, "Arial", 11},
        {"settings", "DejaVu Sans", "-15", "DejaVu Sans", 15},
        {"size 0 cannot be made", "DejaVu Sans", "0", "Arial", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeSettings settings;
        if (c.name != nullptr) settings.put("FigFontName", c.name);
        if (c.size != nullptr) settings.put("FigFontSize", c.size);
        RecordingHost host;
        auto* frame = new wxFrame(nullptr, wxID_ANY, "font");
        auto* view = new MVView(frame, &host, nullptr, &settings);
        const wxFont& font = view->figure_font();
        EXPECT_EQ(font.GetFaceName(), c.face);
        if (c.pixel_height != 0)
            EXPECT_EQ(font.GetPixelSize().GetHeight(), c.pixel_height);
        else
            EXPECT_EQ(font.GetPointSize(), 9);
        EXPECT_EQ(default_figure_font(), &font);
        frame->Destroy();
        pump_events(20ms);
        EXPECT_EQ(default_figure_font(), nullptr);
    }
}

}  // namespace
}  // namespace mervato
