// The main frame over a recording engine host: a right click on the view selects the subplot
// under the pointer with the engine prepared and opens menu 108 there, with "&Plots" on top
// when the plot choice is allowed, and its items run the Figure commands; the indeterminate
// state shows as the native inconsistent mark; the help document and web page commands reach
// the desktop opener.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/menu.h>
#include <wx/timer.h>

#include "host/desktop_opener.h"
#include "host/host_internal.h"
#include "host/support/fake_settings.h"
#include "host/support/recorded_launches.h"
#include "host/support/scratch_files.h"
#include "host/wx/about_dialog.h"
#include "host/wx/context_menu.h"
#include "host/wx/figure_view.h"
#include "host/wx/main_frame.h"
#include "tests/host/gui/support/gui_harness.h"
#include "tests/host/gui/support/recording_view_host.h"
#include "tests/host/gui/support/x_display.h"

// Last: the X headers define macros that the others use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::pump_events;
using gui_testing::pump_until;

// Two selected subplots, one with log x: Log X is mixed, Log Y set in both; the plot choice is
// allowed and lists one figure.
struct MenuHost : gui_testing::RecordingHost {
    using RecordingHost::mv_next_entry;
    uint32_t differing = 1;
    bool plot_choice = true;
    int figure_context_click(int32_t, double x, double y) override {
        check_installed(("context" + at(x, y, false)).c_str());
        return 0;
    }
    bool instance_ui_option(int32_t, int32_t option) override {
        return option != 4 || plot_choice;
    }
    int mv_next_entry(int32_t, int32_t* position, const char** label, int32_t* length,
                      uint8_t* submenu) override {
        if (*position >= 0) return 1;
        *position = 0;
        *label = "Wave";
        *length = 4;
        *submenu = 0;
        return 0;
    }
    int32_t subplot_select_state(int32_t, int32_t) override { return 1; }
    void subplot_get_scale_flags(int32_t, uint32_t* common, uint32_t* applicable,
                                 uint32_t* mixed) override {
        *common = 2;
        *applicable = 19;
        *mixed = differing;
    }
    void subplot_set_scale_flags(int32_t, uint32_t mask, uint32_t value) override {
        calls.push_back("scale " + std::to_string(mask) + " " + std::to_string(value));
    }
    int mv_show_figure(int32_t, int32_t figure) override {
        calls.push_back("show " + std::to_string(figure));
        return 0;
    }
};

struct Frame {
    MenuHost host;
    testing::FakeSettings settings;
    MVMainFrame* frame = nullptr;
    Frame() {
        frame = new MVMainFrame(&host, &settings);
        frame->Show();
        pump_events(200ms);
    }
    ~Frame() {
        wxWeakRef<MVMainFrame> ref(frame);
        frame->Close();
        pump_until([&] { return ref.get() == nullptr; }, 2s);
    }
};

// Keeps *opened on the popup menu while it is open. The menu lies on the stack of the call that
// shows it, so the pointer is dropped when the popup closes: on a loaded machine the popup may
// close before the test has read it.
void watch_popup(wxWindow* frame, wxMenu** opened) {
    frame->Bind(wxEVT_MENU_OPEN, [opened](wxMenuEvent& e) {
        if (*opened == nullptr && e.IsPopup()) *opened = e.GetMenu();
        e.Skip();
    });
    frame->Bind(wxEVT_MENU_CLOSE, [opened](wxMenuEvent& e) {
        if (e.GetMenu() == *opened) *opened = nullptr;
        e.Skip();
    });
}

// The labels of a menu, submenus as "popup <label>", separators as "-".
std::vector<std::string> labels(wxMenu* menu) {
    std::vector<std::string> out;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        out.push_back(item->IsSeparator()  ? std::string("-")
                      : item->IsSubMenu() ? "popup " + item->GetItemLabel().utf8_string()
                                           : item->GetItemLabel().utf8_string());
    }
    return out;
}

void button(unsigned number, bool down) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);
}

TEST(ContextMenu, RightClickSelectsTheSubplotThenOpensMenu108WhoseItemsRunTheFigureCommands) {
    Frame f;
    MVView* view = f.frame->view();
    const wxPoint client(60, 50);
    const wxPoint screen = view->ClientToScreen(client);
    gui_testing::move_pointer(screen.x, screen.y);
    f.frame->Raise();
    pump_events(100ms);
    f.host.calls.clear();

    // While the popup is open: its items as the toolkit shows them, the mark of Log X, a
    // screenshot; then "x" picks Log X by its mnemonic.
    wxMenu* opened = nullptr;
    std::vector<std::string> shown;
    bool log_x_mixed = false;
    watch_popup(f.frame, &opened);
    wxTimer timer;
    int ticks = 0;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ++ticks;
        if (ticks == 1) button(3, false);
        if (opened == nullptr || ticks < 4) return;
        timer.Stop();
        shown = labels(opened);
        if (wxMenuItem* item = opened->FindChildItem(window_id(10031)))
            log_x_mixed = inconsistent_mark(item) && item->IsChecked();
        gui_testing::capture_screen(screen.x - 20, screen.y - 20, 360, 480, "context_menu");
        gui_testing::press_key('x');
    });
    timer.Start(100);
    button(3, true);
    ASSERT_TRUE(pump_until([&] { return !timer.IsRunning(); }, 5s))
        << "no popup opened, or it closed before it was read";
    pump_events(300ms);

    const std::vector<std::string> expected = {
        "popup &Plots", "-", "&Locked Scale", "-", "Log &X", "Log &Y", "d&B Y", "-",
        "&Perspective", "popup Automatic &View", "-", "popup &Options", "popup &Grid"};
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(log_x_mixed);
    // The click in client coordinates with the engine prepared and released; Log X toggles bit
    // 1 of the common flags under mask 19.
    EXPECT_EQ(f.host.only({"context", "scale"}),
              (std::vector<std::string>{"context 60 50", "scale 19 3"}));
    const auto& calls = f.host.calls;
    const auto click = std::find(calls.begin(), calls.end(), "context 60 50");
    ASSERT_TRUE(click != calls.end() && click != calls.begin() && click + 1 != calls.end());
    EXPECT_EQ(*(click - 1), "device");
    EXPECT_EQ(*(click + 1), "no device");
    EXPECT_TRUE(f.host.metrics_ok);
}

TEST(ContextMenu, WithoutThePlotChoiceTheMenuStartsWithLockedScaleAndPlotsRunFromTheFrame) {
    Frame f;
    f.host.plot_choice = false;
    MVView* view = f.frame->view();
    wxMenu* opened = nullptr;
    std::vector<std::string> shown;
    watch_popup(f.frame, &opened);
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (opened == nullptr) return;
        timer.Stop();
        shown = labels(opened);
        gui_testing::press_key(0xff1b);  // Escape
    });
    timer.Start(100);
    // A context-menu event from the keyboard carries no point: the pointer's position is used.
    const wxPoint screen = view->ClientToScreen(wxPoint(30, 20));
    gui_testing::move_pointer(screen.x, screen.y);
    pump_events(100ms);
    wxContextMenuEvent event(wxEVT_CONTEXT_MENU, view->GetId(), wxDefaultPosition);
    event.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(event);
    timer.Stop();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "&Locked Scale");
    EXPECT_EQ(f.host.only({"context"}), std::vector<std::string>{"context 30 20"});

    // The plot items of the popup are the frame's: the figure item and Remove.
    f.host.calls.clear();
    for (int id : {12002, 12000}) {
        wxCommandEvent choose(wxEVT_MENU, id);
        f.frame->ProcessWindowEvent(choose);
    }
    EXPECT_EQ(f.host.only({"show"}), (std::vector<std::string>{"show 0", "show -1"}));
}

TEST(CheckMarks, TheIndeterminateStateIsTheNativeInconsistentMarkAndClearsAgain) {
    Frame f;
    wxMenuBar* bar = f.frame->GetMenuBar();
    bar->UpdateMenus();
    wxMenuItem* log_x = bar->FindItem(window_id(10031));
    wxMenuItem* log_y = bar->FindItem(window_id(10032));
    ASSERT_NE(log_x, nullptr);
    ASSERT_NE(log_y, nullptr);
    EXPECT_TRUE(inconsistent_mark(log_x));
    EXPECT_FALSE(inconsistent_mark(log_y));
    EXPECT_TRUE(log_y->IsChecked());
    // The selection changes: Log X is common again, unset.
    f.host.differing = 0;
    bar->UpdateMenus();
    EXPECT_FALSE(inconsistent_mark(log_x));
    EXPECT_FALSE(log_x->IsChecked());
}

using testing::record_launch;
using testing::recorded_launches;

// The enabled state the update handler of a command without menu item gives.
bool enabled(wxWindow* frame, int id) {
    wxUpdateUIEvent e(id);
    e.SetEventObject(frame);
    frame->ProcessWindowEvent(e);
    return e.GetSetEnabled() && e.GetEnabled();
}

TEST(HelpCommands, TheHelpDocumentBesideTheExecutableAndTheWebPageOpenThroughTheOpener) {
    const std::string folder = testing::scratch_path("context_menu", "my app");
    std::filesystem::create_directories(folder + "/Doc");
    const std::u16string exe = utf8_to_utf16((folder + "/mervato").c_str(), -1);
    set_desktop_launcher(record_launch);
    set_host_executable_path(exe);
    {
        // No help document: 10211 is disabled and opens nothing.
        Frame f;
        EXPECT_FALSE(enabled(f.frame, kCmdHelpDocument));
        wxCommandEvent help(wxEVT_MENU, kCmdHelpDocument);
        f.frame->ProcessWindowEvent(help);
        EXPECT_TRUE(recorded_launches().empty());
    }
    ASSERT_TRUE(testing::write_whole_file(folder + "/Doc/index.htm", "<p>help</p>"));
    {
        Frame f;
        EXPECT_TRUE(enabled(f.frame, kCmdHelpDocument));
        wxMenuItem* web = f.frame->GetMenuBar()->FindItem(kCmdWebSite);
        ASSERT_NE(web, nullptr);
        EXPECT_TRUE(web->IsEnabled());
        EXPECT_TRUE(f.frame->GetMenuBar()->FindItem(window_id(kCmdAbout))->IsEnabled());
        for (int id : {int(kCmdHelpDocument), int(kCmdWebSite)}) {
            wxCommandEvent choose(wxEVT_MENU, id);
            f.frame->ProcessWindowEvent(choose);
        }
    }
    set_desktop_launcher(nullptr);
    set_host_executable_path(u"");
    const std::string uri =
        "file://" + folder.substr(0, folder.size() - 6) + "my%20app/Doc/index.htm";
    const std::vector<std::vector<std::string>> expected = {{"xdg-open", uri},
                                                            {"xdg-open", kMakerWebAddress}};
    EXPECT_EQ(recorded_launches(), expected);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace mervato
