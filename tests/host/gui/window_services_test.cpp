// The window program's services reached from an application's key handlers: getfile opens the
// toolkit's file dialog with the handler's title, launchurl hands an https address to the
// desktop opener as one argument, and quit closes the window after its handler. The last test
// closes the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/timer.h>

#include "host/wx/main_frame.h"
#include "host/wx/window_services.h"
#include "host/wx/wx_app.h"
#include "tests/host/gui/support/gui_harness.h"

wxIMPLEMENT_APP_NO_MAIN(mervato::MVApp);

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::pump_until;

const char kSource[] =
    "title \"Services test\"\n"
    "variables p b\n"
    "init (p, b) = deal('', false)\n"
    "figure \"F\"\n"
    "draw drawNothing(p)\n"
    "keydown \"g\" (p) = pick(p)\n"
    "keydown \"u\" (b) = open(b)\n"
    "keydown \"x\" (p) = leave(p)\n"
    "functions {@\n"
    "function drawNothing(p)\n"
    "\n"
    "function p = pick(p)\n"
    "  p = getfile('Pick a library', 'text/plain');\n"
    "function b = open(b)\n"
    "  b = launchurl('https://example.invalid/a');\n"
    "function p = leave(p)\n"
    "  quit;\n"
    "@}\n";

MVApp& app() {
    return *static_cast<MVApp*>(wxApp::GetInstance());
}

std::vector<std::string> g_launched;
bool record_launch(const char* const* argv) {
    for (const char* const* a = argv; *a != nullptr; ++a)
        g_launched.emplace_back(*a);
    return true;
}

class WindowServices : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gui_testing::start_application("window_services_test_app", kSource));
        ASSERT_NE(app().main_frame(), nullptr);
        ASSERT_NE(host_window_services(), nullptr) << "installed at start-up";
    }
};

TEST_F(WindowServices, GetfileShowsTheFileDialogWithItsTitle) {
    // While the dialog runs its own loop, a timer finds it, takes its picture and cancels it.
    std::string seen_title;
    wxTimer timer;
    int attempts = 0;
    int shown = 0;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxDialog* dialog = running_file_dialog();
        // Half a second for the dialog to be laid out before its picture.
        if (dialog != nullptr && ++shown >= 10) {
            seen_title = static_cast<wxFileDialog*>(dialog)->GetMessage().utf8_string();
            // The native dialog is not the size of its toolkit window: the whole screen.
            gui_testing::capture_screen(0, 0, 1024, 768, "getfile_dialog");
            dialog->EndModal(wxID_CANCEL);
            timer.Stop();
        } else if (dialog == nullptr && ++attempts > 100) {
            timer.Stop();
        }
    });
    timer.Start(50);
    app().host()->mv_key_down(0, 'g');
    timer.Stop();
    EXPECT_EQ(seen_title, "Pick a library");
    EXPECT_EQ(running_file_dialog(), nullptr);
}

TEST_F(WindowServices, LaunchurlReachesTheOpenerAsOneArgument) {
    set_desktop_launcher(record_launch);
    app().host()->mv_key_down(0, 'u');
    set_desktop_launcher(nullptr);
    const std::vector<std::string> expected = {"xdg-open", "https://example.invalid/a"};
    EXPECT_EQ(g_launched, expected);
}

// Last: the window closes.
TEST_F(WindowServices, QuitClosesTheWindowAfterItsHandler) {
    app().host()->mv_key_down(0, 'x');
    ASSERT_NE(app().main_frame(), nullptr) << "the handler has returned, the window is there";
    EXPECT_TRUE(pump_until([] { return app().main_frame() == nullptr; }, 2s));
}

}  // namespace
}  // namespace mervato
