// The main frame over an engine host whose engine creation failed (every engine request answers
// its fixed value) and a settings fake: menu bar 107 as the toolkit holds it, prompts, the bars
// and their toggles, status panes, placement restore and save, the minimum size.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "host/support/fake_settings.h"
#include "host/wx/context_menu.h"
#include "host/wx/figure_view.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/main_frame.h"
#include "tests/host/gui/support/gui_harness.h"

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::capture_window;
using gui_testing::pump_events;
using gui_testing::pump_until;

// A block of 0 bytes: creation fails and the host answers without engine.
template <class Host>
struct HarnessOf {
    // The frame is handed the addresses of the host and the settings, so both must outlive it.
    // They do: the destructor body closes the frame before the members are destroyed.
    Host host{0, 0};
    testing::FakeSettings settings;
    MVMainFrame* frame = nullptr;

    // Can be called again after close(): the host and the settings stay, so the second frame
    // starts with what the first one saved, like a restart of the program. The pumping lets the
    // show and first layout events run before a test looks at the window.
    MVMainFrame* open() {
        frame = new MVMainFrame(&host, &settings);
        frame->Show();
        pump_events(150ms);
        return frame;
    }
    // Closes the frame the normal way and waits until it is gone.
    void close() {
        // Close() does not delete a top-level window on the spot; the toolkit deletes it later
        // from the event loop. The weak reference turns null at that deletion, so pumping until
        // then proves that the frame is really gone and its closing work done.
        wxWeakRef<MVMainFrame> ref(frame);
        frame->Close();
        EXPECT_TRUE(pump_until([&] { return ref.get() == nullptr; }, 2s));
        frame = nullptr;
    }
    // A test whose frame goes away by another route (a key, a signal) must set the frame pointer
    // to null itself, or this would call Close() on a deleted window.
    ~HarnessOf() {
        if (frame != nullptr) close();
    }
};
using Harness = HarnessOf<MVAppHost>;

// The menu bar as text: popups, items with their command ids, labels and enabled state,
// separators.
void walk(wxMenu* menu, const std::string& indent, std::vector<std::string>* out) {
    // Depth first, two more blanks of indent per level. The label is taken with its mnemonic and
    // its accelerator after the tab, so a changed shortcut shows up in the comparison too. The
    // enabled state is noted for plain items, not for popups.
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) {
            out->push_back(indent + "-");
        } else if (item->IsSubMenu()) {
            out->push_back(indent + "popup " + item->GetItemLabel().utf8_string());
            walk(item->GetSubMenu(), indent + "  ", out);
        } else {
            out->push_back(indent + std::to_string(command_id(item->GetId())) + " " +
                           item->GetItemLabel().utf8_string() +
                           (item->IsEnabled() ? "" : " (disabled)"));
        }
    }
}

// Flattens the bar into lines and compares the list as a whole, so that an item that is missing,
// moved, renamed or wrongly enabled fails the one comparison.
TEST(MainFrame, MenuBarHoldsMenu107WithOnlyItsHandledItemsEnabled) {
    Harness h;
    MVMainFrame* frame = h.open();
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    std::vector<std::string> got;
    for (size_t k = 0; k < bar->GetMenuCount(); ++k) {
        got.push_back("popup " + bar->GetMenuLabel(k).utf8_string());
        walk(bar->GetMenu(k), "  ", &got);
    }
    // An item without "(disabled)" is expected to work with no engine at all, such as Exit, the
    // preferences, the bar toggles and About.
    const std::vector<std::string> expected = {
        "popup &File",
        "  10002 &Reset Data\tCtrl+N (disabled)",
        "  -",
        "  57607 &Print...\tCtrl+P (disabled)",
        "  57609 Print Pre&view (disabled)",
        "  57606 Page Setup... (disabled)",
        "  -",
        "  57665 E&xit\tAlt+F4",
        "popup &Edit",
        "  57643 &Undo\tCtrl+Z (disabled)",
        "  57644 &Redo\tCtrl+Shift+Z (disabled)",
        "  -",
        "  57634 &Copy\tCtrl+C (disabled)",
        "  57642 Select A&ll\tCtrl+A (disabled)",
        "  -",
        "  popup Pr&eferences",
        "    10108 &Interactive Figure Highlight",
        "    10109 &Thick Lines",
        "    10110 Figure &Font...",
        "    10111 &Background Color...",
        "popup F&igure",
        "  10020 &Manipulate\tCtrl+1 (disabled)",
        "  10021 &Zoom\tCtrl+2 (disabled)",
        "  10022 Zoom X-&axis\tCtrl+3 (disabled)",
        "  10023 &Drag\tCtrl+4 (disabled)",
        "  10024 &Select\tCtrl+5 (disabled)",
        "  -",
        "  10030 &Locked Scale (disabled)",
        "  -",
        "  10031 Log &X (disabled)",
        "  10032 Log &Y (disabled)",
        "  10033 d&B Y (disabled)",
        "  -",
        "  10040 &Perspective (disabled)",
        "  popup Automatic &View",
        "    10041 &Target (disabled)",
        "    10042 &View Point (disabled)",
        "    10043 &Up Vector (disabled)",
        "  -",
        "  popup &Options",
        "    10050 &Frame (disabled)",
        "    10051 &Margin (disabled)",
        "    10052 &Label (disabled)",
        "    10053 L&egend (disabled)",
        "  popup &Grid",
        "    10060 &None (disabled)",
        "    10061 &Basic (disabled)",
        "    10062 &Full (disabled)",
        "    -",
        "    10070 &X Grid (disabled)",
        "    10071 &Y Grid (disabled)",
        "    10072 &Z Grid (disabled)",
        "  -",
        "  10091 &Idle Processing (disabled)",
        "popup &Layout",
        "  10150 1 x 1 (disabled)",
        "  10151 1 x 2 (disabled)",
        "  10152 2 x 1 (disabled)",
        "  10153 2 x 2 (disabled)",
        "  10154 2 x 3 (disabled)",
        "  10155 2 x 4 (disabled)",
        "  10156 3 x 3 (disabled)",
        "  10157 3 x 4 (disabled)",
        "  10158 4 x 4 (disabled)",
        "  -",
        "  10159 &Free (disabled)",
        "  10160 F&ixed Size (disabled)",
        "popup &View",
        "  59392 &Toolbar",
        "  59393 &Status Bar",
        "popup &Help",
        "  10213 MV File Help\tF1 (disabled)",
        "  -",
        "  57664 &About This Application...",
        "  10214 &Tolvenic on the Web",
    };
    EXPECT_EQ(got, expected);
    capture_window(frame, "main_frame_menus");
}

// Sends the toolkit's highlight and menu-close events by hand instead of opening a menu, and reads
// pane 0 after each one. The closing event must bring "Ready" back before the next case starts.
TEST(MainFrame, MenuPromptsShowInPaneZeroAndTheIdlePromptFollows) {
    Harness h;
    MVMainFrame* frame = h.open();
    wxStatusBar* status = frame->GetStatusBar();
    EXPECT_EQ(status->GetStatusText(0), "Ready");
    struct Case {
        int id;
        const char* prompt;
    };
    // The last two items are disabled under this host, so the cases also show that a prompt does
    // not depend on the item being enabled.
    const Case cases[] = {
        {kCmdExit, "Quits this application"},
        {kCmdToolbar, "Displays the toolbar (toggle)"},
        {10160, "Display subplots in free layout mode (absolute size)"},
        {10024, "Selects or move a subplot (shift for multiple selection)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        wxMenuEvent highlight(wxEVT_MENU_HIGHLIGHT, window_id(c.id));
        highlight.SetEventObject(frame);
        frame->ProcessWindowEvent(highlight);
        EXPECT_EQ(status->GetStatusText(0).utf8_string(), c.prompt);
        wxMenuEvent closed(wxEVT_MENU_CLOSE, wxID_ANY, frame->GetMenuBar()->GetMenu(0));
        closed.SetEventObject(frame);
        frame->ProcessWindowEvent(closed);
        EXPECT_EQ(status->GetStatusText(0), "Ready");
    }
}

TEST(MainFrame, ToolbarHoldsTheSevenDisabledButtonsWithTheirTooltipsAndImages) {
    Harness h;
    MVMainFrame* frame = h.open();
    wxToolBar* toolbar = frame->toolbar();
    ASSERT_NE(toolbar, nullptr);
    struct Case {
        int id;
        const char* tooltip;
    };
    const Case cases[] = {{kCmdUndo, "Undo"},       {kCmdRedo, "Redo"},
                          {kCmdManipulate, "Manipulate"}, {kCmdZoom, "Zoom"},
                          {kCmdZoomX, "Zoom x-axis"}, {kCmdDrag, "Drag"},
                          {kCmdSelect, "Select subplot"}};
    // Seven buttons and one separator.
    ASSERT_EQ(toolbar->GetToolsCount(), 8u);
    // The separator stands after Undo (0) and Redo (1), so the mode buttons start at position 3.
    const wxToolBarToolBase* separator = toolbar->GetToolByPos(2);
    ASSERT_NE(separator, nullptr);
    EXPECT_TRUE(separator->IsSeparator());
    int position = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tooltip);
        // Steps over the separator once: Undo and Redo are expected at 0 and 1, then Manipulate at
        // 3, Zoom at 4, and so on to Select at 7.
        if (position == 2) ++position;
        EXPECT_EQ(toolbar->GetToolPos(window_id(c.id)), position++);
        EXPECT_EQ(toolbar->GetToolShortHelp(window_id(c.id)).utf8_string(), c.tooltip);
        EXPECT_FALSE(toolbar->GetToolEnabled(window_id(c.id)));
        const wxBitmap image = toolbar->GetToolByPos(toolbar->GetToolPos(window_id(c.id)))
                                   ->GetNormalBitmap();
        EXPECT_EQ(image.GetWidth(), 16);
        EXPECT_EQ(image.GetHeight(), 15);
    }
    // The images show on screen: the bar is not one colour.
    auto shot = capture_window(toolbar, "main_frame_toolbar");
    // Pixel (1, 1) serves as the bar's ground colour. The left half is enough, since the buttons
    // start at the left edge.
    const wxSize size = toolbar->GetClientSize();
    EXPECT_TRUE(gui_testing::any_pixel_differs(*shot, 0, 0, size.x / 2, size.y,
                                               gui_testing::probe(*shot, 1, 1)));
}

// Checks pane 0 through the toolkit's text, and pane 1 also through pictures of the screen, since
// a text that is set but not yet painted would pass the first kind of check.
TEST(MainFrame, StatusTextsShowInTheirPanesAtOnce) {
    Harness h;
    MVMainFrame* frame = h.open();
    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_EQ(status->GetFieldsCount(), 2);
    wxRect pane1;
    ASSERT_TRUE(status->GetFieldRect(1, pane1));
    // 64 pixels at least, and the notes fit with the pane's margins.
    EXPECT_GE(pane1.width, 64);
    // The widths are measured with the bar's own font, so the condition holds for whichever font
    // the desktop uses.
    EXPECT_GT(pane1.width, status->GetTextExtent("Running").x + 24);
    EXPECT_GT(pane1.width, status->GetTextExtent("Drawing").x + 24);

    // The text is UTF-8: a two-byte and two three-byte characters must come back as the three
    // characters U+00E9, U+20AC and U+2713.
    show_status_text(nullptr, 0, "\xC3\xA9 \xE2\x82\xAC \xE2\x9C\x93", frame);
    EXPECT_EQ(from_wx(status->GetStatusText(0)), u"\u00E9 \u20AC \u2713");
    // No status text (the engine clears it when the pointer moves over a figure): the idle
    // prompt.
    show_status_text(nullptr, 0, "", frame);
    EXPECT_EQ(status->GetStatusText(0), "Ready");

    // Busy on paints "Running" into pane 1 before any event is processed: a handler holds the
    // event loop while it runs.
    const wxPoint origin = status->ClientToScreen(pane1.GetPosition());
    // The pane is empty here, so its middle pixel gives the ground colour, and the check that
    // follows proves the pane to be of one colour. Without that, a difference found later could
    // come from the pane itself. The inset of 4 and 3 pixels keeps the pane's border out of the
    // comparison.
    auto before = gui_testing::capture_screen(origin.x, origin.y, pane1.width, pane1.height,
                                              "main_frame_pane1_idle");
    const uint32_t ground = gui_testing::probe(*before, pane1.width / 2, pane1.height / 2);
    EXPECT_FALSE(gui_testing::any_pixel_differs(*before, 4, 3, pane1.width - 8,
                                                pane1.height - 6, ground));
    // Pane 0 emptied during the busy run shows the idle prompt again when it ends.
    status->SetStatusText("", 0);
    // No events are pumped from here to the last picture. Both the appearance of the note and its
    // removal must therefore be painted inside the busy() calls themselves.
    h.host.busy(1, 1.0);
    EXPECT_EQ(status->GetStatusText(1), "Running");
    EXPECT_TRUE(wxIsBusy()) << "no busy cursor";
    auto running = gui_testing::capture_screen(origin.x, origin.y, pane1.width, pane1.height,
                                               "main_frame_pane1_running");
    EXPECT_TRUE(gui_testing::any_pixel_differs(*running, 4, 3, pane1.width - 8,
                                               pane1.height - 6, ground));
    h.host.busy(0, 0);
    EXPECT_EQ(status->GetStatusText(1), "");
    EXPECT_FALSE(wxIsBusy());
    // The pane was emptied before the busy run, so this prompt was written by the end of the run
    // and is not a leftover.
    EXPECT_EQ(status->GetStatusText(0), "Ready");
    auto after = gui_testing::capture_screen(origin.x, origin.y, pane1.width, pane1.height,
                                             "main_frame_pane1_after");
    EXPECT_FALSE(gui_testing::any_pixel_differs(*after, 4, 3, pane1.width - 8,
                                                pane1.height - 6, ground));
    capture_window(frame, "main_frame_status");
}

TEST(MainFrame, ViewMenuTogglesTheBarsWithCheckMarksAndTheStateIsSavedAndRestored) {
    Harness h;
    MVMainFrame* frame = h.open();
    wxMenuBar* bar = frame->GetMenuBar();
    // Sends the menu command directly to the frame, then has the update handlers run so that the
    // check marks match the new state before they are read. A closed menu need not have its marks
    // refreshed otherwise.
    auto toggle = [&](int id) {
        wxCommandEvent e(wxEVT_MENU, window_id(id));
        frame->ProcessWindowEvent(e);
        frame->UpdateWindowUI();
        pump_events(50ms);
    };
    EXPECT_TRUE(frame->toolbar()->IsShown());
    toggle(kCmdToolbar);
    EXPECT_FALSE(frame->toolbar()->IsShown());
    EXPECT_FALSE(bar->IsChecked(window_id(kCmdToolbar)));
    EXPECT_TRUE(bar->IsChecked(window_id(kCmdStatusBar)));
    toggle(kCmdStatusBar);
    EXPECT_FALSE(frame->GetStatusBar()->IsShown());
    EXPECT_FALSE(bar->IsChecked(window_id(kCmdStatusBar)));
    toggle(kCmdStatusBar);
    EXPECT_TRUE(frame->GetStatusBar()->IsShown());
    EXPECT_TRUE(bar->IsChecked(window_id(kCmdStatusBar)));
    h.close();
    // The fallback of -1 tells a key that was never written from a stored 0. The toolbar was left
    // hidden (0), while the status bar was hidden and shown again (1).
    EXPECT_EQ(h.settings.get_integer(kBarSettingsGroup, "ToolbarVisible", -1), 0);
    EXPECT_EQ(h.settings.get_integer(kBarSettingsGroup, "StatusBarVisible", -1), 1);

    // Same settings object, new frame: the toolbar must start hidden because of the stored 0.
    frame = h.open();
    EXPECT_FALSE(frame->toolbar()->IsShown());
    EXPECT_TRUE(frame->GetStatusBar()->IsShown());
    frame->UpdateWindowUI();
    EXPECT_FALSE(frame->GetMenuBar()->IsChecked(window_id(kCmdToolbar)));
}

// Feeds stored window edges to a new frame on a pretended 800 x 600 screen. The first two cases
// mark the limit: a right edge of 1001 is refused as a whole, 1000 is accepted. One negative edge
// is also enough to refuse the placement.
TEST(MainFrame, RestoresTheSavedPlacementOnASmallScreen) {
    const ScreenMetrics screen{800, 600, 32, 32};
    // Must be set before a frame is opened, because the placement is restored while the frame
    // opens.
    set_screen_metrics_override(&screen);
    struct Case {
        const char* what;
        int left, top, right, bottom;
        bool restored;
        int want_left, want_top;
    };
    // In the third case the left edge 990 is pulled back to 768, which is 800 - 32. Only 232
    // pixels would then remain up to the right edge at 1000, so the minimum width of 320 moves
    // that edge to 1088.
    const Case cases[] = {
        {"right beyond 1000", 100, 100, 1001, 700, false, 0, 0},
        {"usable", 100, 100, 1000, 700, true, 100, 100},
        {"left beyond the screen", 990, 100, 1000, 700, true, 768, 100},
        {"negative", -1, 100, 700, 700, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.settings.put("WindowLeft", std::to_string(c.left));
        h.settings.put("WindowTop", std::to_string(c.top));
        h.settings.put("WindowRight", std::to_string(c.right));
        h.settings.put("WindowBottom", std::to_string(c.bottom));
        MVMainFrame* frame = h.open();
        const wxRect r = frame->GetRect();
        if (c.restored) {
            EXPECT_EQ(r.x, c.want_left);
            EXPECT_EQ(r.y, c.want_top);
            // wxRect's GetBottom() and GetRight() name the last pixel inside the rectangle, while
            // the settings hold the edge one past it, hence the + 1.
            EXPECT_EQ(r.GetBottom() + 1, c.bottom);
            // The right edge stays where it was saved unless the minimum width pushes it.
            EXPECT_EQ(r.GetRight() + 1, std::max(c.right, c.want_left + 320));
        } else {
            // A refused placement must leave no trace, so the frame is compared with one opened
            // from empty settings instead of with fixed numbers, which would depend on the
            // toolkit's default position.
            Harness fresh;
            MVMainFrame* unplaced = fresh.open();
            EXPECT_EQ(r, unplaced->GetRect());
        }
    }
    // Ends the override while the local metrics still exist, and gives later tests in this process
    // the real screen again.
    set_screen_metrics_override(nullptr);
}

// Moves the frame, closes it, looks at the stored keys, and opens a second frame on the same
// settings.
TEST(MainFrame, ClosingWritesTheSixKeysAndARestartRestoresThem) {
    Harness h;
    MVMainFrame* frame = h.open();
    frame->SetSize(120, 80, 500, 400);
    pump_events(100ms);
    h.close();
    // Only the presence of these keys is checked here: the six for the window and the four for the
    // number format.
    for (const char* key : {"WindowFlags", "WindowShowCmd", "WindowLeft", "WindowRight",
                            "WindowTop", "WindowBottom", "FormatType", "FormatNDigits",
                            "FormatImagSymbol", "FormatLoose"})
        EXPECT_NE(h.settings.values.count({kSettingsGroup, key}), 0u) << key;
    // The settings hold edges, not sizes: a frame at (120, 80) of 500 x 400 is stored with right
    // 120 + 500 = 620 and bottom 80 + 400 = 480.
    EXPECT_EQ(h.settings.get_integer(kSettingsGroup, "WindowLeft", -1), 120);
    EXPECT_EQ(h.settings.get_integer(kSettingsGroup, "WindowRight", -1), 620);
    EXPECT_EQ(h.settings.get_integer(kSettingsGroup, "WindowTop", -1), 80);
    EXPECT_EQ(h.settings.get_integer(kSettingsGroup, "WindowBottom", -1), 480);
    EXPECT_EQ(h.settings.get_integer(kSettingsGroup, "WindowShowCmd", -1), kShowNormal);

    frame = h.open();
    // The way back: 620 - 120 and 480 - 80 give the old size again.
    EXPECT_EQ(frame->GetRect(), wxRect(120, 80, 500, 400));
}

// Real key presses go through the accelerators to the frame, and a counter tells how many menu
// commands came out. Reset Data is disabled under this host, so Ctrl+N must produce none.
TEST(MainFrame, CtrlQClosesTheWindowAndCtrlNDoesNothing) {
    Harness h;
    MVMainFrame* frame = h.open();
    int commands = 0;
    // A handler bound at run time is tried before the frame's static event table. Skip() passes
    // the command on; without it the counter would swallow the exit command and the window would
    // stay open.
    frame->Bind(wxEVT_MENU, [&](wxCommandEvent& e) {
        ++commands;
        e.Skip();
    });
    // Without a window manager the keyboard follows the pointer.
    const wxRect r = frame->GetScreenRect();
    gui_testing::move_pointer(r.x + r.width / 2, r.y + r.height / 2);
    frame->Raise();
    frame->view()->SetFocus();
    pump_events(100ms);
    gui_testing::press_key('n', {gui_testing::kKeyControl});
    pump_events(200ms);
    EXPECT_EQ(commands, 0);
    // Stops the test here if the frame has vanished, since the steps below use its pointer.
    ASSERT_TRUE(frame->IsShown());
    wxWeakRef<MVMainFrame> ref(frame);
    gui_testing::press_key('q', {gui_testing::kKeyControl});
    EXPECT_TRUE(pump_until([&] { return ref.get() == nullptr; }, 2s));
    // If the frame did not close, the pointer is kept so that the harness still closes it.
    if (ref.get() == nullptr) h.frame = nullptr;
    // Just the one from Ctrl+Q; the earlier Ctrl+N has added nothing even after the later pumping.
    EXPECT_EQ(commands, 1);
}

TEST(MainFrame, StopsAtTheMinimumSize) {
    Harness h;
    MVMainFrame* frame = h.open();
    // Both dimensions are asked for below the limit, and each one is raised on its own: 200 to
    // 320, 100 to 240.
    frame->SetSize(200, 100);
    pump_events(100ms);
    EXPECT_EQ(frame->GetSize(), wxSize(320, 240));
}

// Engine work that the test sets; the tick's calls are counted.
struct WorkHost : MVAppHost {
    using MVAppHost::MVAppHost;
    // The test turns these two on to play an engine with something to do; the overrides below
    // report them to the frame.
    bool work = false;
    bool redraw = false;
    int executes = 0;
    int redraws = 0;
    bool mv_work_pending() override { return work; }
    void mv_execute() override { ++executes; }
    bool instance_redraw_requested(int32_t) override { return redraw; }
    // Counts the redraws that carry out a request (a paint after a resize redraws too).
    int mv_redraw(int32_t) override {
        if (redraw) ++redraws;
        // Carrying out the request also withdraws it. Were it left set, the frame would find the
        // same request at its next look and redraw without end.
        redraw = false;
        return 0;
    }
};

// Takes the frame through rest, language work, a redraw request and a signal. Quiet is proved by
// comparing call counts across a stretch of pumping, activity by waiting for the counts to rise.
TEST(MainFrame, TheTickRunsOnlyWhileTheEngineHasWorkOrAWindowRequest) {
    HarnessOf<WorkHost> h;
    MVMainFrame* frame = h.open();
    WorkHost& host = h.host;
    // At rest nothing is armed and the engine is not called.
    pump_events(50ms);
    EXPECT_FALSE(frame->tick_armed());
    // Opening the frame may already have run some ticks, so the counts are compared with this
    // starting value and not with 0.
    int executes = host.executes;
    pump_events(100ms);
    EXPECT_EQ(host.executes, executes);

    // Suspended language work is continued tick after tick until none is left.
    host.work = true;
    // Nothing informs the frame that work has appeared; it has to notice this from its event loop.
    // Three calls are asked for, because a single one would not show that the tick arms itself
    // again.
    ASSERT_TRUE(pump_until([&] { return host.executes >= executes + 3; }, 5s));
    host.work = false;
    // A tick that was already due may still run once after the work has ended, so the count is
    // taken anew after this pause.
    pump_events(50ms);
    executes = host.executes;
    pump_events(100ms);
    EXPECT_EQ(host.executes, executes);
    EXPECT_FALSE(frame->tick_armed());

    // A redraw request is carried out by one tick.
    host.redraw = true;
    ASSERT_TRUE(pump_until([&] { return host.redraws == 1; }, 5s));
    // Leaves time for a second, unwanted redraw to show up before the count is checked again.
    pump_events(100ms);
    EXPECT_EQ(host.redraws, 1);
    EXPECT_FALSE(frame->tick_armed());

    // SIGTERM wakes the loop, and the tick closes the window the normal way.
    install_signal_handlers();
    wxWeakRef<MVMainFrame> ref(frame);
    // raise() returns after the signal handler has run, but the window closes only later, when the
    // pumped loop handles the wake-up.
    std::raise(SIGTERM);
    EXPECT_TRUE(pump_until([&] { return ref.get() == nullptr; }, 5s));
    // The frame has deleted itself, so the harness must not close it a second time.
    h.frame = nullptr;
    // A stored left edge shows that the placement was saved on the way out, as it is after an
    // ordinary close.
    EXPECT_NE(h.settings.get_string(kSettingsGroup, "WindowLeft", ""), "");
}

// Figure answers set by the test; the Figure and Layout commands are recorded.
struct FigureHost : MVAppHost {
    using MVAppHost::MVAppHost;
    std::vector<std::string> calls;
    // Mode 3 belongs to item 10022, Zoom X-axis: the modes 1 to 5 follow the items 10020 to 10024
    // in order.
    int32_t mode = 3;
    bool instance_has_figures(int32_t) override { return true; }
    int32_t get_interaction_mode() override { return mode; }
    // Records the request and leaves the mode as it is, so a chosen command does not change the
    // state that the update handlers see.
    void set_interaction_mode(int32_t m) override { calls.push_back("mode " + std::to_string(m)); }
    bool instance_has_figure_choice(int32_t) override { return true; }
    bool free_layout = false;  // free with relative sizes, else the grid below
    // With the flag set the answer is free and proportional, which puts the check mark on item
    // 10159 (Free); otherwise the subplot grid below decides, and 2 x 1 marks item 10152.
    bool instance_layout_state(int32_t, bool* fixed, bool* proportional) override {
        *fixed = false;
        *proportional = free_layout;
        return free_layout;
    }
    void instance_subplot_grid(int32_t, int32_t* rows, int32_t* columns) override {
        *rows = 2;
        *columns = 1;
    }
    void mv_set_subplot_grid(int32_t, int32_t rows, int32_t columns) override {
        calls.push_back("grid " + std::to_string(rows) + " " + std::to_string(columns));
    }
};

// Reads the menu and toolbar state that results from the host's answers, then sends commands the
// other way and compares the recorded calls with the ids.
TEST(MainFrame, FigureAndLayoutItemsAndModeButtonsFollowTheirUpdateHandlers) {
    HarnessOf<FigureHost> h;
    MVMainFrame* frame = h.open();
    wxMenuBar* bar = frame->GetMenuBar();
    // Runs the update handlers for the items without opening a menu; the enabled and checked
    // states are stale until then.
    bar->UpdateMenus();
    // The modes and the layouts are exclusive choices, drawn as radio items; Log X is a toggle.
    const struct {
        int id;
        bool enabled;
        bool checked;
        bool radio;
    } items[] = {{10020, true, false, true}, {10022, true, true, true},
                 {10150, true, false, true}, {10152, true, true, true},
                 {10159, true, false, true}, {10160, true, false, true},
                 {10031, false, false, false}};
    for (const auto& c : items) {
        wxMenuItem* item = bar->FindItem(window_id(c.id));
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(item->IsEnabled(), c.enabled) << c.id;
        EXPECT_EQ(item->IsChecked(), c.checked) << c.id;
        EXPECT_EQ(radio_mark(item), c.radio) << c.id;
    }
    // In a free layout no grid item is checked, which the toolkit's own radio groups, always
    // holding one checked item, could not show.
    h.host.free_layout = true;
    bar->UpdateMenus();
    for (int id = 10150; id <= 10158; ++id)
        EXPECT_FALSE(bar->FindItem(window_id(id))->IsChecked()) << id;
    EXPECT_TRUE(bar->FindItem(window_id(10159))->IsChecked());
    EXPECT_FALSE(bar->FindItem(window_id(10160))->IsChecked());
    h.host.free_layout = false;
    // The toolbar has its own update pass; updating the menu bar does not refresh its buttons.
    frame->toolbar()->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(frame->toolbar()->GetToolEnabled(window_id(kCmdZoomX)));
    EXPECT_TRUE(frame->toolbar()->GetToolState(window_id(kCmdZoomX)));
    EXPECT_FALSE(frame->toolbar()->GetToolState(window_id(kCmdDrag)));

    // Item 10024 is the fifth mode and 10157 the 3 x 4 layout, giving the first two recorded
    // calls.
    for (int id : {10024, 10157}) {
        wxCommandEvent choose(wxEVT_MENU, window_id(id));
        frame->ProcessWindowEvent(choose);
    }
    // Ctrl+1 through the accelerator table.
    const wxRect r = frame->GetScreenRect();
    gui_testing::move_pointer(r.x + r.width / 2, r.y + r.height / 2);
    frame->Raise();
    frame->view()->SetFocus();
    pump_events(100ms);
    gui_testing::press_key('1', {gui_testing::kKeyControl});
    pump_events(200ms);
    // The last entry comes from Ctrl+1, which ends at the same call as a menu choice would, with
    // mode 1.
    EXPECT_EQ(h.host.calls, (std::vector<std::string>{"mode 5", "grid 3 4", "mode 1"}));
}

// One menu "&Tools" with an item, and an export and import entry; calls are recorded.
struct MenuAppHost : MVAppHost {
    using MVAppHost::MVAppHost;
    using MVAppHost::mv_next_entry;
    std::vector<std::string> calls;
    std::string exported = "x\ny";
    // Steps through a list: the caller starts at position -1, gets the next entry and its position
    // with a return of 0, and 1 when there is none left. For kind 'm' that gives "&Tools" as a
    // title at 0, "&Go" as its item at 1, then the end. Kinds 'e' and 'i' have one entry each. For
    // 'm' the title flag must not be null, as it is written without a check.
    int mv_next_entry(int32_t, char kind, int32_t* position, const char** label,
                      int32_t* length, uint8_t* submenu, uint8_t* is_title) override {
        static const char* const kMenu[] = {"&Tools", "&Go"};
        const int32_t index = *position + 1;
        if (submenu != nullptr) *submenu = 0;
        if (is_title != nullptr) *is_title = 0;
        if (kind == 'm' && index < 2) {
            *is_title = index == 0 ? 1 : 0;
            *label = kMenu[index];
        } else if ((kind == 'e' || kind == 'i') && index < 1) {
            *label = kind == 'e' ? "Point" : "Point in";
        } else {
            return 1;
        }
        *length = static_cast<int32_t>(std::strlen(*label));
        *position = index;
        return 0;
    }
    std::string title = "Before";
    // Same stepping as for the menu entries, with a single language: position -1 yields "Deutsch"
    // at 0, and the next call ends the list.
    int mv_next_language(int32_t, int32_t* position, const char** name, int32_t* length,
                         const char**, int32_t*) override {
        if (*position >= 0) return 1;
        *position = 0;
        *name = "Deutsch";
        *length = 7;
        return 0;
    }
    // Changes the title text as a side effect, which lets the test see whether the frame asks for
    // the title again after a language change.
    int mv_set_language(int32_t, int32_t) override {
        title = "Nachher";
        return 10202;
    }
    int mv_get_title_text(int32_t, const char** text, int32_t* length) override {
        *text = title.c_str();
        *length = static_cast<int32_t>(title.size());
        return 0;
    }
    bool instance_has_file(int32_t) override { return true; }
    int mv_init_instance(int32_t) override {
        calls.push_back("init");
        return 0;
    }
    int mv_redraw(int32_t) override {
        calls.push_back("redraw");
        return 0;
    }
    int mv_run_menu(int32_t, int32_t position) override {
        calls.push_back("run " + std::to_string(position));
        return 0;
    }
    // Hands out a pointer into the member string, so the text stays valid after the call for as
    // long as that string is not changed.
    int mv_export(int32_t, int32_t, int32_t, char** buffer, int32_t* length) override {
        *buffer = exported.data();
        *length = static_cast<int32_t>(exported.size());
        return 0;
    }
    // Builds the string from the given length, so the recorded call shows exactly the bytes
    // passed, line ends included.
    int mv_import(int32_t, int32_t, const char* text, int32_t length) override {
        calls.push_back("import " + std::string(text, length));
        return 0;
    }
    // Position 1 is the "&Go" item; its answer of 3 is what makes item 11200 appear checked in the
    // test.
    uint8_t mv_menu_state(int32_t, int32_t position, int32_t, const char*, int32_t) override {
        return position == 1 ? 3 : 1;
    }
    bool instance_ui_option(int32_t, int32_t option) override { return option != 5; }
};

// Uses a host that supplies menus, exports, imports and a language, and checks where they land in
// the bar, what their commands call, and what a language change leaves behind.
TEST(MainFrame, ApplicationMenusShowAfterEditAndRunThroughTheRealClipboard) {
    HarnessOf<MenuAppHost> h;
    MVMainFrame* frame = h.open();
    frame->build_app_menus(true);
    wxMenuBar* bar = frame->GetMenuBar();
    std::vector<std::string> titles;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i)
        titles.push_back(bar->GetMenuLabel(i).utf8_string());
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&Tools", "F&igure", "&Layout",
                                                "&Help"}));
    wxMenu* edit = bar->GetMenu(1);
    // The Edit menu's own seven entries, separators and the Preferences popup included, take
    // positions 0 to 6; the three added popups follow at 7 to 9.
    ASSERT_EQ(edit->GetMenuItemCount(), 10u);
    EXPECT_EQ(edit->FindItemByPosition(7)->GetItemLabel(), "Copy As");
    EXPECT_EQ(edit->FindItemByPosition(8)->GetItemLabel(), "Paste As");
    EXPECT_EQ(edit->FindItemByPosition(9)->GetItemLabel(), "Language");
    bar->UpdateMenus();
    EXPECT_TRUE(bar->FindItem(11200)->IsChecked());

    // Disabled under the plain host of the other tests, but available here.
    EXPECT_TRUE(bar->FindItem(kCmdResetData)->IsEnabled());
    // Opening the frame and building the menus may have recorded calls, such as a redraw for the
    // first paint; the comparison below is about the commands alone.
    h.host.calls.clear();

    // The order matters: the import reads from the clipboard what the export has put there just
    // before. Reset Data comes last and accounts for "init" and "redraw".
    for (int id : {11200, 11801, 11800, 11600, int(kCmdResetData)}) {
        wxCommandEvent choose(wxEVT_MENU, id);
        frame->ProcessWindowEvent(choose);
    }
    // The export is not recorded itself but shows through the import, where the line end of "x\ny"
    // has become "\r\n" on its way over the clipboard.
    EXPECT_EQ(h.host.calls,
              (std::vector<std::string>{"run 1", "import x\r\ny", "init", "redraw"}));

    // A language change rebuilds the menus (the hidden View menu stays hidden) and the caption
    // follows the new title.
    wxCommandEvent language(wxEVT_MENU, 11400);
    frame->ProcessWindowEvent(language);
    // The bar is fetched from the frame again, because the rebuild may have replaced the one held
    // in the local pointer. The unchanged counts show that the application's entries were not
    // added a second time.
    EXPECT_EQ(frame->GetMenuBar()->GetMenuCount(), 6u);
    EXPECT_EQ(frame->GetMenuBar()->GetMenu(1)->GetMenuItemCount(), 10u);
    // The title is searched for within the caption, which may hold more than the title alone.
    EXPECT_NE(frame->GetTitle().utf8_string().find("Nachher"), std::string::npos)
        << frame->GetTitle().utf8_string();
}

}  // namespace
}  // namespace mervato
