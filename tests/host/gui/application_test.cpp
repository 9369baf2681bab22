// The run-time's application object started in this process over a packed application: the
// caption and idle prompt after start-up, one press of Ctrl+Break counted once by the break
// poll, and "quit" closing the window after its handler returned. The last test closes the
// window.
#include <gtest/gtest.h>

#include <thread>

#include <wx/app.h>
#include <wx/statusbr.h>

#include "host/headless.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/main_frame.h"
#include "host/wx/wx_app.h"
#include "tests/host/gui/support/gui_harness.h"
#include "mv/mv_errors.h"

wxIMPLEMENT_APP_NO_MAIN(mervato::MVApp);

namespace mervato {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using gui_testing::pump_events;
using gui_testing::pump_until;

const char kSource[] =
    "title \"App test\"\n"
    "variables n\n"
    "init (n) = 0\n"
    "figure \"F\"\n"
    "draw drawNothing(n)\n"
    "keydown \"x\" (n) = leave(n)\n"
    "functions {@\n"
    "function drawNothing(n)\n"
    "\n"
    "function n = leave(n)\n"
    "  quit;\n"
    "@}\n";

MVApp& app() {
    return *static_cast<MVApp*>(wxApp::GetInstance());
}

class Application : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gui_testing::start_application("application_test_app", kSource));
        ASSERT_NE(app().main_frame(), nullptr);
    }
};

TEST_F(Application, StartsWithTheApplicationsCaptionAndTheIdlePrompt) {
    MVMainFrame* frame = app().main_frame();
    EXPECT_EQ(from_wx(frame->GetTitle()), u"App test - Mervato Runtime");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Ready");
    EXPECT_EQ(app().host()->creation_status(), 0);
    EXPECT_EQ(app().state().starting, 0);
    gui_testing::capture_window(frame, "application_started");
}

TEST_F(Application, OnePressOfCtrlBreakIsOnePollAnswer) {
    pump_events(50ms);
    // Polls every 5 ms over a span; answers of 1 counted.
    auto count_presses = [](std::chrono::milliseconds span) {
        int presses = 0;
        const auto end = Clock::now() + span;
        while (Clock::now() < end) {
            presses += host_break_pressed(0);
            std::this_thread::sleep_for(5ms);
        }
        return presses;
    };
    EXPECT_EQ(count_presses(100ms), 0);
    gui_testing::key_event(gui_testing::kKeyControl, true);
    gui_testing::key_event(gui_testing::kKeyBreak, true);
    EXPECT_EQ(count_presses(300ms), 1);  // held: one press
    gui_testing::key_event(gui_testing::kKeyBreak, false);
    EXPECT_EQ(count_presses(100ms), 0);
    gui_testing::key_event(gui_testing::kKeyBreak, true);
    EXPECT_EQ(count_presses(100ms), 1);  // pressed again
    gui_testing::key_event(gui_testing::kKeyBreak, false);
    gui_testing::key_event(gui_testing::kKeyControl, false);
    // Pause without Ctrl is no break.
    gui_testing::key_event(gui_testing::kKeyPause, true);
    EXPECT_EQ(count_presses(100ms), 0);
    gui_testing::key_event(gui_testing::kKeyPause, false);
    pump_events(100ms);
}

// Last: the window closes.
TEST_F(Application, QuitClosesTheWindowAfterItsHandlerReturned) {
    EXPECT_EQ(app().host()->mv_key_down(0, 'x'), kStatusRepaint);  // its output n is drawn
    // The handler has returned and the window is still there.
    ASSERT_NE(app().main_frame(), nullptr);
    EXPECT_TRUE(app().main_frame()->IsShown());
    EXPECT_TRUE(pump_until([] { return app().main_frame() == nullptr; }, 2s));
    // The settings file holds the placement and the format keys written on the way.
    FileSettingsStore settings(FileSettingsStore::default_path());
    for (const char* key : {"WindowLeft", "WindowBottom", "FormatType", "FormatLoose"})
        EXPECT_NE(settings.get_string(kSettingsGroup, key, ""), "") << key;
    // The run without a window reads the same file without the toolkit, and reads it alike.
    settings.set_string(kSettingsGroup, "FigFontName", " Quoted \"and\" back\\slash\t ");
    settings.set_integer(kSettingsGroup, "BkColor", -12345);
    settings.set_string(kBarSettingsGroup, "FormatType", "x");
    SettingsFileReader reader(FileSettingsStore::default_path());
    for (const char* key : {"WindowLeft", "WindowBottom", "FormatType", "FormatLoose",
                            "FigFontName", "BkColor", "MemMin"}) {
        EXPECT_EQ(reader.get_string(kSettingsGroup, key, "-"),
                  settings.get_string(kSettingsGroup, key, "-"))
            << key;
        EXPECT_EQ(reader.get_integer(kSettingsGroup, key, -1),
                  settings.get_integer(kSettingsGroup, key, -1))
            << key;
    }
}

}  // namespace
}  // namespace mervato
