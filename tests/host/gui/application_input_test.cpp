// The run-time's application object over an application with a numeric text field beside a
// curve and two menu entries, used as a user uses them: a text field committed twice, each
// commit staying; the zoom prompt leaving the status bar with zoom mode; menu entries that are
// check items only while the application checks them, so that no empty box shows beside them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "host/support/scratch_files.h"
#include "host/wx/figure_view.h"
#include "host/wx/main_frame.h"
#include "host/wx/wx_app.h"
#include "tests/host/gui/support/gui_harness.h"

wxIMPLEMENT_APP_NO_MAIN(mervato::MVApp);

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::pump_events;
using gui_testing::pump_until;

// Each commit of the field appends "k = <value>" to this file.
std::string commit_log() {
    return ::testing::TempDir() + "application_input_commits.txt";
}

std::string source() {
    return "title \"Input test\"\n"
           "variables k on\n"
           "init (k, on) = start()\n"
           "figure \"Gain\"\n"
           "draw drawField(k)\n"
           "mousedrag (k) = commit(_x1)\n"
           "figure \"Sine\"\n"
           "draw drawSine()\n"
           "beginmenu \"&Entries\"\n"
           "menu \"&Plain\" (k) = deal(k)\n"
           "menu \"&Toggled\" _checkmark(on) (on) = deal(~on)\n"
           "endmenu\n"
           "functions {@\n"
           "function (k, on) = start()\n"
           "  subplots(sprintf('Gain\\tSine'));\n"
           "  k = 3.25;\n"
           "  on = false;\n"
           "function drawField(k)\n"
           "  textfield('k = ', '%g', k, id=1);\n"
           "function k = commit(x)\n"
           "  k = x;\n"
           "  fd = fopen('" + commit_log() + "', 'a');\n"
           "  fprintf(fd, 'k = %g\\n', k);\n"
           "  fclose(fd);\n"
           "function drawSine\n"
           "  t = 0:0.1:6.3;\n"
           "  plot(t, sin(t));\n"
           "@}\n";
}

MVApp& app() {
    return *static_cast<MVApp*>(wxApp::GetInstance());
}

MVMainFrame* frame() {
    return app().main_frame();
}

wxMenuItem* item_labelled(const std::string& label) {
    const std::function<wxMenuItem*(wxMenu*)> find = [&](wxMenu* menu) -> wxMenuItem* {
        for (wxMenuItem* item : menu->GetMenuItems()) {
            if (item->GetItemLabel().utf8_string() == label) return item;
            if (item->IsSubMenu())
                if (wxMenuItem* inner = find(item->GetSubMenu())) return inner;
        }
        return nullptr;
    };
    wxMenuBar* bar = frame()->GetMenuBar();
    for (size_t k = 0; k < bar->GetMenuCount(); ++k)
        if (wxMenuItem* item = find(bar->GetMenu(k))) return item;
    return nullptr;
}

void run_command(int id) {
    wxCommandEvent event(wxEVT_MENU, window_id(id));
    frame()->ProcessWindowEvent(event);
    pump_events(100ms);
}

// A point of the view in screen coordinates, given as fractions of its client size. The two
// subplots share the view side by side; the field fills the right half of the left one's
// middle row.
wxPoint on_screen(double fx, double fy) {
    MVView* view = frame()->view();
    const wxSize size = view->GetClientSize();
    return view->ClientToScreen(wxPoint(static_cast<int>(size.x * fx),
                                        static_cast<int>(size.y * fy)));
}

class ApplicationInput : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Each commit appends to the log, which has to exist for that.
        ASSERT_TRUE(testing::write_whole_file(commit_log(), ""));
        ASSERT_TRUE(gui_testing::start_application("application_input_app", source()));
        ASSERT_NE(frame(), nullptr);
        frame()->Raise();
        pump_events(300ms);
    }
};

// The keys of the second edit follow the first Enter at once: the commit rebuilt the field,
// and nothing has drawn it before the second press reaches it. Each press lands a little right
// of the one before, so that two are no double click.
TEST_F(ApplicationInput, EachCommitOfATextFieldStays) {
    const wxPoint field = on_screen(0.375, 0.5);
    gui_testing::click_pointer(field.x, field.y);
    gui_testing::press_key('2');
    gui_testing::press_key(gui_testing::kKeyReturn);
    gui_testing::click_pointer(field.x + 12, field.y);
    gui_testing::press_key('5');
    gui_testing::press_key(gui_testing::kKeyReturn);
    EXPECT_TRUE(pump_until(
        [] { return testing::read_whole_file(commit_log()) == "k = 2\nk = 5\n"; }, 3s))
        << testing::read_whole_file(commit_log());
    pump_events(200ms);
    gui_testing::capture_window(frame(), "application_input_field");

    // Once more with the field drawn in between.
    gui_testing::click_pointer(field.x + 24, field.y);
    pump_events(200ms);
    gui_testing::press_key('7');
    gui_testing::press_key(gui_testing::kKeyReturn);
    EXPECT_TRUE(pump_until(
        [] { return testing::read_whole_file(commit_log()) == "k = 2\nk = 5\nk = 7\n"; }, 3s))
        << testing::read_whole_file(commit_log());
}

TEST_F(ApplicationInput, TheZoomPromptLeavesWithZoomMode) {
    wxStatusBar* status = frame()->GetStatusBar();
    run_command(kCmdZoom);
    const wxPoint curve = on_screen(0.75, 0.5);
    gui_testing::move_pointer(curve.x - 5, curve.y);
    pump_events(100ms);
    gui_testing::move_pointer(curve.x, curve.y);
    ASSERT_TRUE(pump_until(
        [&] {
            return status->GetStatusText(0) == "Zoom (hold down the Shift key to zoom out)";
        },
        3s))
        << status->GetStatusText(0);
    // The pointer leaves the window; the mode is left from the keyboard or the menu.
    const wxRect outside = frame()->GetScreenRect();
    gui_testing::move_pointer(outside.GetRight() + 40, outside.GetBottom() + 40);
    pump_events(200ms);
    ASSERT_EQ(status->GetStatusText(0).utf8_string(), "Zoom (hold down the Shift key to zoom out)");
    run_command(kCmdManipulate);
    EXPECT_EQ(status->GetStatusText(0).utf8_string(), "Ready");
}

TEST_F(ApplicationInput, MenuEntriesAreCheckItemsOnlyWhileChecked) {
    wxMenuBar* bar = frame()->GetMenuBar();
    bar->UpdateMenus();
    pump_events(100ms);
    ASSERT_NE(item_labelled("&Plain"), nullptr);
    ASSERT_NE(item_labelled("&Toggled"), nullptr);
    EXPECT_FALSE(item_labelled("&Plain")->IsCheckable());
    EXPECT_FALSE(item_labelled("&Toggled")->IsCheckable());
    for (bool on : {true, false}) {
        run_command(item_labelled("&Toggled")->GetId());
        bar->UpdateMenus();
        wxMenuItem* toggled = item_labelled("&Toggled");
        ASSERT_NE(toggled, nullptr);
        EXPECT_EQ(toggled->IsCheckable(), on);
        if (on) {
            EXPECT_TRUE(toggled->IsChecked());
        }
        EXPECT_TRUE(toggled->IsEnabled());
        EXPECT_FALSE(item_labelled("&Plain")->IsCheckable());
    }
    // The entries keep their place in their menu.
    wxMenu* entries = bar->GetMenu(static_cast<size_t>(bar->FindMenu("&Entries")));
    ASSERT_EQ(entries->GetMenuItemCount(), 2u);
    EXPECT_EQ(entries->FindItemByPosition(0)->GetItemLabel(), "&Plain");
    EXPECT_EQ(entries->FindItemByPosition(1)->GetItemLabel(), "&Toggled");
}

}  // namespace
}  // namespace mervato
