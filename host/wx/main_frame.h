// The run-time's main window: menu bar, toolbar and two status panes, the engine tick (armed
// only while the engine has work), the saved placement and bar state, the break poll and the
// status-text callback. The frame owns the document and its one view.
#pragma once

#include <memory>
#include <string>

#include <wx/frame.h>
#include <wx/timer.h>

#include "host/app_menus.h"
#include "host/document.h"
#include "host/host_internal.h"
#include "host/startup.h"
#include "host/wx/handler_errors.h"
#include "host/wx/text_window.h"

class wxMenu;
class wxToolBar;

namespace mervato {

class MVView;

/// Window ids of the menu bar, accelerators and toolbar.
enum MVCommand : int {
    kCmdResetData = 10002,
    kCmdManipulate = 10020,
    kCmdZoom = 10021,
    kCmdZoomX = 10022,
    kCmdDrag = 10023,
    kCmdSelect = 10024,
    kCmdPrint = 57607,
    kCmdPrintPreview = 57609,
    kCmdPageSetup = 57606,
    kCmdExit = 57665,
    kCmdUndo = 57643,
    kCmdRedo = 57644,
    kCmdCopy = 57634,
    kCmdSelectAll = 57642,
    kCmdAbout = 57664,
    kCmdWebSite = 10214,
    kCmdHelp = 10213,
    kCmdHighlight = 10108,
    kCmdThickLines = 10109,
    kCmdFigureFont = 10110,
    kCmdBackground = 10111,
    kCmdToolbar = 59392,
    kCmdStatusBar = 59393,
};

/// The toolkit takes window ids below 32768 only: command ids above move down by 32768 (no
/// command id lies in the range they move into).
constexpr int window_id(int command) {
    return command >= 32768 ? command - 32768 : command;
}
constexpr int command_id(int window) {
    return window >= 20000 && window < 32768 ? window + 32768 : window;
}

/// Appends the model's entries to the toolkit's menu: the application's entries (11200-11999) as
/// plain items, the plot choice (12000-12999) and the Figure and Layout items with marks as check
/// items, items without a handler disabled.
void fill_menu(wxMenu* menu, const MenuModel& model);

/// The status bar's idle prompt.
inline constexpr char16_t kIdlePrompt[] = u"Ready";

/// The engine's status-text callback: the UTF-8 text goes to pane 0 of the frame (user data);
/// the empty text (no status) shows the frame's idle prompt.
void show_status_text(MVEngineContext* ctx, int32_t instance, const char* text, void* frame);

/// The engine's break poll: 1 once per press of Ctrl+Break or Ctrl+Pause (the keyboard is read
/// at most every 20 ms, a held key counts once), or after SIGINT; 1 at every poll once SIGTERM
/// or SIGHUP arrived, so that running code stops and the window can close; while the view draws
/// its picture also 1 once the main window is asked to close (its close button, Ctrl+Q, the
/// "quit" built-in), so that the drawing ends; else 0.
int host_break_pressed(intptr_t user);
/// Installs the SIGINT handler of the break poll and the SIGTERM/SIGHUP handlers that close
/// the main window at the next tick. Each signal also wakes the event loop, which otherwise
/// sleeps until an event or a timer.
void install_signal_handlers();

/// The box that shows the report of a failed handler over the window; the engine-error message
/// box unless a test set another (null restores it).
using ReportBox = void (*)(wxWindow* window, const std::u16string& report);
void set_report_box(ReportBox box);

/// Events waiting for the main window: its close message, a key press.
struct QueuedInput {
    bool close = false;
    bool key = false;
};

/// The engine tick's delay after the event that made work pending, in milliseconds.
inline constexpr int kTickDelayMs = 10;

/// The screen size and icon size of the placement rule (the toolkit's, unless a test set its
/// own).
ScreenMetrics screen_metrics();
void set_screen_metrics_override(const ScreenMetrics* metrics);

class MVMainFrame : public wxFrame, public HostStatusBar, public DocumentWindow {
  public:
    /// Builds the frame, its bars, the document and the view, installs the status callback and
    /// the status bar in the host, then restores the placement and bar state.
    MVMainFrame(EngineHost* host, SettingsStore* settings);
    ~MVMainFrame() override;

    MVDoc* document() const { return document_.get(); }
    MVView* view() const { return view_; }
    wxToolBar* toolbar() const { return toolbar_; }

    /// The normal rectangle, flags and show command of the frame.
    WindowPlacement placement() const;

    // HostStatusBar
    void show_pane_text(int pane, const std::u16string& text) override;
    /// Also the busy cursor while the note shows; when the work ended pane 0 shows the idle
    /// prompt again unless a text was set meanwhile.
    void show_busy(const std::u16string& note) override;
    bool busy_shown() const { return busy_; }
    /// What pane 0 shows at rest: "Ready", or while a failed handler has not run well since,
    /// that the figure is incomplete.
    std::u16string idle_prompt() const;
    HandlerErrors& handler_errors() { return errors_; }
    /// The engine's end of a handler run: the frame's reports of failures.
    void handler_ended(const char* name, int status);
    /// The events waiting for the window that a drawing gives way to, looked at without being
    /// taken.
    QueuedInput queued_input();
    // DocumentWindow. The two dialogs of a failed start end as cancelled when the run-time is
    // asked to end (startup_ending).
    void show_load_failure(const std::u16string& text) override;
    bool choose_executable(std::string* path) override;
    void title_changed(const std::u16string& title) override;
    void build_app_menus(bool flag) override;
    void update_all_views() override;

    /// The engine tick: a pending termination request closes the frame; else mv_execute, then
    /// the document's IdleRedraw.
    void tick();
    /// Arms the tick's one-shot timer when there is work for it: a close or termination
    /// request, suspended language work or a redraw request. Runs after every batch of events,
    /// so the event loop sleeps while the run-time is at rest.
    void schedule_tick();
    bool tick_armed() const { return timer_.IsRunning(); }
    /// Asks the frame to close once the running handler returned (the "quit" built-in).
    void request_close() { close_requested_ = true; }
    /// SIGTERM or SIGHUP arrived, or the frame was asked to close, and the tick has not closed
    /// it yet.
    bool startup_ending() const;

    /// The background-colour dialog of Preferences (a seam for the tests).
    using ColourChooser = bool (*)(wxWindow* parent);
    void set_colour_chooser(ColourChooser chooser) { colour_chooser_ = chooser; }

  private:
    void build_menu_bar();
    void bind_figure_commands();
    void refresh_menu_bar();
    void bind_app_commands();
    /// Makes each application entry a check item exactly while the application checks it.
    void match_app_entry_kinds();
    void run_app_command(int id);
    void reset_data();
    /// A message box with the engine's error text, or fallback when it is empty; nothing when
    /// the failure of a handler was reported since failures (its report says more).
    void show_engine_error(int status, const char* fallback, uint64_t failures);
    void build_toolbar();
    void build_status_bar();
    void restore_window_placement();
    void save_window_state();
    void show_bar(wxWindow* bar, bool on);
    void remember_normal_rect();
    void on_close(wxCloseEvent& event);
    void on_menu_close(wxMenuEvent& event);
    /// The preferences: highlight and thick lines toggled, the background colour chosen; each
    /// written to the settings at once and the window repainted.
    void toggle_highlight();
    void toggle_thick_lines();
    void choose_background();
    void write_setting(const char* key, int64_t value);
    /// Menu and toolbar prompts go to pane 0; the idle prompt follows them.
    void DoGiveHelp(const wxString& text, bool show) override;

    EngineHost* host_;
    SettingsStore* settings_;
    MenuModel menu_model_;  // the menu bar's labels and ids; the toolkit's bar shows it
    std::unique_ptr<MVDoc> document_;
    DocumentTextWindows text_windows_;  // the document's About and Help windows
    MVView* view_ = nullptr;
    wxToolBar* toolbar_ = nullptr;
    wxTimer timer_;  // the tick's, one-shot
    wxRect normal_rect_;
    bool close_requested_ = false;
    bool startup_dialog_open_ = false;  // the tick must not close the frame under it
    bool kinds_pending_ = false;  // match_app_entry_kinds is queued
    bool highlight_ = true;  // "InteractiveHilight" as last set
    ColourChooser colour_chooser_;
    HandlerErrors errors_;
    std::u16string note_shown_;  // the failure note pane 0 shows, empty: none
    bool busy_ = false;          // the busy cursor and note show
};

}  // namespace mervato
