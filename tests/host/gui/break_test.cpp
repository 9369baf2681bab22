// The break poll against a handler that never returns, in the run-time's application object
// over a packed application: Ctrl+Break and Ctrl+Pause pressed through XTest, and SIGINT, each
// end the handler within a second, while pane 1 shows "Running" from the busy indicator and is
// cleared afterwards. The events of the window are not processed after a break here: the
// window's own loop is covered by the other window tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include <wx/statusbr.h>

#include "host/wx/main_frame.h"
#include "host/wx/wx_app.h"
#include "tests/host/gui/support/gui_harness.h"

wxIMPLEMENT_APP_NO_MAIN(mervato::MVApp);

namespace mervato {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char kSource[] =
    "title \"Break test\"\n"
    "variables n\n"
    "init (n) = 0\n"
    "figure \"F\"\n"
    "draw drawNothing(n)\n"
    "keydown \"k\" (n) = spinForever(n)\n"
    "functions {@\n"
    "function drawNothing(n)\n"
    "\n"
    "function n = spinForever(n)\n"
    "  while true\n"
    "  end\n"
    "@}\n";

MVApp& app() {
    return *static_cast<MVApp*>(wxApp::GetInstance());
}

// Presses Ctrl with the key through XTest, holding the key a little longer than one poll period.
void press_break(unsigned key) {
    gui_testing::key_event(gui_testing::kKeyControl, true);
    gui_testing::key_event(key, true);
    std::this_thread::sleep_for(60ms);
    gui_testing::key_event(key, false);
    gui_testing::key_event(gui_testing::kKeyControl, false);
}

TEST(Break, EndsAHandlerThatNeverReturnsWhileRunningShows) {
    ASSERT_TRUE(gui_testing::start_application("break_test_app", kSource));
    MVMainFrame* frame = app().main_frame();
    wxStatusBar* status = frame->GetStatusBar();
    wxRect pane;
    ASSERT_TRUE(status->GetFieldRect(1, pane));
    const wxPoint origin = status->ClientToScreen(pane.GetPosition());
    struct Case {
        const char* what;
        unsigned key;  // 0: SIGINT
    };
    const Case cases[] = {
        {"ctrl_break", gui_testing::kKeyBreak},
        {"ctrl_pause", gui_testing::kKeyPause},
        {"sigint", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto idle = gui_testing::capture_screen(origin.x, origin.y, pane.width, pane.height,
                                                std::string("application_idle_") + c.what);
        const uint32_t ground = gui_testing::probe(*idle, pane.width / 2, pane.height / 2);
        std::unique_ptr<RasterImage> running;
        std::atomic<int64_t> pressed_at{0};
        // While the handler holds this thread: a capture at 1 s, then the break.
        std::thread presser([&] {
            std::this_thread::sleep_for(1s);
            running = gui_testing::capture_screen(origin.x, origin.y, pane.width, pane.height,
                                                  std::string("application_running_") + c.what);
            pressed_at = Clock::now().time_since_epoch().count();
            if (c.key != 0)
                press_break(c.key);
            else
                kill(getpid(), SIGINT);
        });
        const int status_code = app().host()->mv_key_down(0, 'k');
        const auto ended = Clock::now();
        presser.join();
        // Broken off: "Execution halted", whatever the place it names.
        EXPECT_EQ(std::string(app().host()->mv_error_text(status_code)).rfind("Execution halted", 0),
                  0u);
        EXPECT_LT(ended - Clock::time_point(Clock::duration(pressed_at.load())), 1s);
        ASSERT_NE(running, nullptr);
        EXPECT_TRUE(gui_testing::any_pixel_differs(*running, 4, 3, pane.width - 8,
                                                   pane.height - 6, ground));
        EXPECT_EQ(status->GetStatusText(1), "");
    }
}


}  // namespace
}  // namespace mervato
