// The main frame: menu bar 107 with its accelerators and prompts, the toolbar, the two status
// panes, the engine tick armed while the engine has work, the placement and bar state in the
// settings, the break poll and the signal handlers that close the window the normal way.
#include "host/wx/main_frame.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/evtloopsrc.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "host/app_menus.h"
#include "host/wx/about_dialog.h"
#include "host/wx/context_menu.h"
#include "host/wx/figure_copy.h"
#include "host/wx/figure_font.h"
#include "host/wx/figure_print.h"
#include "host/wx/figure_view.h"
#include "host/wx/handler_errors.h"
#include "host/wx/screen_driver.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/startup_dialogs.h"
#include "host/wx/menu_clipboard.h"

namespace mervato {

namespace {

// ---------------------------------------------------------------------------------------------
// Menu bar 107. A row is an item (id and label), a separator (id 0, no label), the start of a
// popup (id -1, its label) or the end of one (id -2).

constexpr int kSeparator = 0;
constexpr int kPopup = -1;
constexpr int kEnd = -2;

struct MenuRow {
    int id;
    const char* label;
};

constexpr MenuRow kMainMenu[] = {
    {kPopup, "&File"},
    {10002, "&Reset Data\tCtrl+N"},
    {kSeparator, nullptr},
    {57607, "&Print...\tCtrl+P"},
    {57609, "Print Pre&view"},
    {57606, "Page Setup..."},
    {kSeparator, nullptr},
    {57665, "E&xit\tAlt+F4"},
    {kEnd, nullptr},
    {kPopup, "&Edit"},
    {57643, "&Undo\tCtrl+Z"},
    {57644, "&Redo\tCtrl+Shift+Z"},
    {kSeparator, nullptr},
    {57634, "&Copy\tCtrl+C"},
    {57642, "Select A&ll\tCtrl+A"},
    {kSeparator, nullptr},
    {kPopup, "Pr&eferences"},
    {10108, "&Interactive Figure Highlight"},
    {10109, "&Thick Lines"},
    {10110, "Figure &Font..."},
    {10111, "&Background Color..."},
    {kEnd, nullptr},
    {kEnd, nullptr},
    {kPopup, "F&igure"},
    {10020, "&Manipulate\tCtrl+1"},
    {10021, "&Zoom\tCtrl+2"},
    {10022, "Zoom X-&axis\tCtrl+3"},
    {10023, "&Drag\tCtrl+4"},
    {10024, "&Select\tCtrl+5"},
    {kSeparator, nullptr},
    {10030, "&Locked Scale"},
    {kSeparator, nullptr},
    {10031, "Log &X"},
    {10032, "Log &Y"},
    {10033, "d&B Y"},
    {kSeparator, nullptr},
    {10040, "&Perspective"},
    {kPopup, "Automatic &View"},
    {10041, "&Target"},
    {10042, "&View Point"},
    {10043, "&Up Vector"},
    {kEnd, nullptr},
    {kSeparator, nullptr},
    {kPopup, "&Options"},
    {10050, "&Frame"},
    {10051, "&Margin"},
    {10052, "&Label"},
    {10053, "L&egend"},
    {kEnd, nullptr},
    {kPopup, "&Grid"},
    {10060, "&None"},
    {10061, "&Basic"},
    {10062, "&Full"},
    {kSeparator, nullptr},
    {10070, "&X Grid"},
    {10071, "&Y Grid"},
    {10072, "&Z Grid"},
    {kEnd, nullptr},
    {kSeparator, nullptr},
    {10091, "&Idle Processing"},
    {kEnd, nullptr},
    {kPopup, "&Layout"},
    {10150, "1 x 1"},
    {10151, "1 x 2"},
    {10152, "2 x 1"},
    {10153, "2 x 2"},
    {10154, "2 x 3"},
    {10155, "2 x 4"},
    {10156, "3 x 3"},
    {10157, "3 x 4"},
    {10158, "4 x 4"},
    {kSeparator, nullptr},
    {10159, "&Free"},
    {10160, "F&ixed Size"},
    {kEnd, nullptr},
    {kPopup, "&View"},
    {59392, "&Toolbar"},
    {59393, "&Status Bar"},
    {kEnd, nullptr},
    {kPopup, "&Help"},
    {10213, "MV File Help\tF1"},
    {kSeparator, nullptr},
    {57664, "&About This Application..."},
    {10214, "&Tolvenic on the Web"},
    {kEnd, nullptr},
};

// Items with a check mark.
bool is_check_item(int id) {
    const auto in = [id](int first, int last) { return id >= first && id <= last; };
    return in(10020, 10024) || in(10030, 10033) || in(10040, 10043) || in(10050, 10053) ||
           in(10060, 10062) || in(10070, 10072) || in(10150, 10160) || id == 10091 ||
           id == 10108 || id == 10109 || id == kCmdToolbar || id == kCmdStatusBar;
}

// Items whose handler exists in this run-time; every other item is disabled.
bool has_handler(int id) {
    return id == kCmdExit || id == kCmdToolbar || id == kCmdStatusBar || id == kCmdHighlight ||
           id == kCmdThickLines || id == kCmdBackground || id == kCmdFigureFont ||
           id == kCmdAbout || id == kCmdWebSite;
}

// Accelerator table 107. The menu text of Reset Data names Ctrl+N, but the table has no entry
// for it.
const wxAcceleratorEntry kAccelerators[] = {
    {wxACCEL_CTRL, 'P', window_id(kCmdPrint)},
    {wxACCEL_CTRL, 'Q', window_id(kCmdExit)},
    {wxACCEL_CTRL, 'Z', window_id(kCmdUndo)},
    {wxACCEL_CTRL | wxACCEL_SHIFT, 'Z', window_id(kCmdRedo)},
    {wxACCEL_CTRL, 'C', window_id(kCmdCopy)},
    {wxACCEL_CTRL, 'A', window_id(kCmdSelectAll)},
    {wxACCEL_CTRL, '1', kCmdManipulate},
    {wxACCEL_CTRL, '2', kCmdZoom},
    {wxACCEL_CTRL, '3', kCmdZoomX},
    {wxACCEL_CTRL, '4', kCmdDrag},
    {wxACCEL_CTRL, '5', kCmdSelect},
    {wxACCEL_NORMAL, WXK_F1, kCmdHelp},
};

// Status-bar prompts and toolbar tooltips of the command ids.
struct Prompt {
    int id;
    const char* prompt;
    const char* tooltip;
};

constexpr Prompt kPrompts[] = {
    {10020, "Manipulates an element in a figure", "Manipulate"},
    {10021, "Zooms in (shift to zoom out)", "Zoom"},
    {10022, "Zooms in along the X axis (shift to zoom out)", "Zoom x-axis"},
    {10023, "Drags (shift to drag along the X axis)", "Drag"},
    {10024, "Selects or move a subplot (shift for multiple selection)", "Select subplot"},
    {10030, "Locks the scale of the selected subplot (toggle)", ""},
    {10031, "Selects a logarithmic x axis (toggle)", ""},
    {10032, "Selects a logarithmic y axis (toggle)", ""},
    {10033, "Selects a y axis in decibells (toggle)", ""},
    {10060, "Removes the grid", ""},
    {10061, "Displays a basic grid", ""},
    {10062, "Displays a full grid", ""},
    {10070, "Displays a grid for X axis", ""},
    {10071, "Displays a grid for Y axis", ""},
    {10072, "Displays a grid for Z axis", ""},
    {10091, "Enables periodic processing (toggle)", ""},
    {10108, "Hilights figures which can be manipulated", ""},
    {10150, "Displays 1 row x 1 column", ""},
    {10151, "Displays 1 row x 2 columns", ""},
    {10152, "Displays 2 rows x 1 column", ""},
    {10153, "Displays 2 rows x 2 columns", ""},
    {10154, "Displays 2 rows x 3 columns", ""},
    {10155, "Displays 2 rows x 4 columns", ""},
    {10156, "Displays 3 rows x 3 columns", ""},
    {10157, "Displays 3 rows x 4 columns", ""},
    {10158, "Displays 4 rows x 4 columns", ""},
    {10159, "Displays subplots in free layout mode (relative size)", ""},
    {10160, "Display subplots in free layout mode (absolute size)", ""},
    {57634, "Copies the selection to the clipboard", "Copy"},
    {57642, "Selects everything", "Select All"},
    {57643, "Undoes the last action", "Undo"},
    {57644, "Redoes the previously undone action", "Redo"},
    {57664, "Displays information about this application", "About This Application"},
    {57665, "Quits this application", "Exit"},
    {59392, "Displays the toolbar (toggle)", "Toolbar"},
    {59393, "Displays the status bar (toggle)", "Status"},
};

const Prompt* find_prompt(int id) {
    for (const Prompt& p : kPrompts)
        if (p.id == id) return &p;
    return nullptr;
}

wxString prompt_of(int id) {
    const Prompt* p = find_prompt(id);
    return p != nullptr ? wxString::FromUTF8(p->prompt) : wxString();
}

// ---------------------------------------------------------------------------------------------
// Toolbar images, 16 by 15 pixels, drawn in black and grey on a transparent ground.

constexpr int kButtonWidth = 16;
constexpr int kButtonHeight = 15;

enum class Glyph { undo, redo, manipulate, zoom, zoom_x, drag, select };

void draw_arrow_head(wxDC& dc, int x, int y, int dx) {
    const wxPoint head[] = {{x, y - 3}, {x, y + 3}, {x + 3 * dx, y}};
    dc.DrawPolygon(3, head);
}

wxBitmap make_glyph(Glyph glyph) {
    wxBitmap bitmap(kButtonWidth, kButtonHeight, 24);
    wxMemoryDC dc(bitmap);
    // The ground becomes transparent; white keeps the anti-aliased edges light.
    const wxColour ground(255, 255, 255);
    dc.SetBackground(wxBrush(ground));
    dc.Clear();
    dc.SetPen(wxPen(*wxBLACK, 1));
    dc.SetBrush(*wxBLACK_BRUSH);
    switch (glyph) {
    case Glyph::undo:
    case Glyph::redo: {
        const int dir = glyph == Glyph::undo ? -1 : 1;
        const int tip = glyph == Glyph::undo ? 4 : 11;
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawEllipticArc(3, 4, 10, 9, glyph == Glyph::undo ? -90 : 90,
                           glyph == Glyph::undo ? 90 : 270);
        dc.SetBrush(*wxBLACK_BRUSH);
        draw_arrow_head(dc, tip, 4, dir);
        break;
    }
    case Glyph::manipulate: {
        const wxPoint pointer[] = {{4, 1}, {4, 12}, {7, 9}, {9, 14}, {11, 13}, {9, 8}, {12, 8}};
        dc.SetBrush(wxBrush(wxColour(224, 224, 224)));
        dc.DrawPolygon(7, pointer);
        break;
    }
    case Glyph::zoom:
    case Glyph::zoom_x:
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawCircle(6, 6, 4);
        dc.SetPen(wxPen(*wxBLACK, 2));
        dc.DrawLine(9, 9, 14, 14);
        if (glyph == Glyph::zoom_x) {
            dc.SetPen(wxPen(*wxBLACK, 1));
            dc.DrawLine(4, 6, 9, 6);
        }
        break;
    case Glyph::drag:
        dc.DrawLine(2, 7, 14, 7);
        dc.DrawLine(8, 1, 8, 13);
        draw_arrow_head(dc, 3, 7, -1);
        draw_arrow_head(dc, 13, 7, 1);
        break;
    case Glyph::select:
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_SHORT_DASH));
        dc.DrawRectangle(2, 2, 12, 11);
        dc.SetPen(wxPen(wxColour(128, 128, 128), 1));
        dc.SetBrush(wxBrush(wxColour(128, 128, 128)));
        dc.DrawRectangle(5, 5, 6, 5);
        break;
    }
    dc.SelectObject(wxNullBitmap);
    bitmap.SetMask(new wxMask(bitmap, ground));
    return bitmap;
}

// ---------------------------------------------------------------------------------------------
// Signals and the break poll. The handlers only set flags, which the tick and the poll read, and
// write a byte into a pipe whose other end the event loop watches, so that a sleeping loop wakes
// and the frame arms its tick.

volatile std::sig_atomic_t g_terminate_requested = 0;
volatile std::sig_atomic_t g_interrupt_requested = 0;
int g_wake_pipe[2] = {-1, -1};

void wake_event_loop() {
    if (g_wake_pipe[1] < 0) return;
    const int saved = errno;
    const char byte = 0;
    // A full pipe wakes the loop already.
    [[maybe_unused]] const ssize_t written = write(g_wake_pipe[1], &byte, 1);
    errno = saved;
}

extern "C" void on_terminate_signal(int) {
    g_terminate_requested = 1;
    wake_event_loop();
}

extern "C" void on_interrupt_signal(int) {
    g_interrupt_requested = 1;
    wake_event_loop();
}

// Empties the pipe and has the idle handlers run, which arm the tick for a termination.
class WakePipeReader : public wxEventLoopSourceHandler {
  public:
    void OnReadWaiting() override {
        char bytes[64];
        while (read(g_wake_pipe[0], bytes, sizeof bytes) > 0) {
        }
        wxWakeUpIdle();
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}
};

// The keyboard is read at most this often.
constexpr auto kBreakPollInterval = std::chrono::milliseconds(20);

struct BreakPoll {
    std::chrono::steady_clock::time_point last_read{};
    bool held = false;       // Ctrl with Break or Pause down at the last read
    bool quit_held = false;  // Ctrl with Q down at the last read
    bool key_held = false;   // a key other than a modifier down at the last read
    QueuedInput queued;      // for the drawing window at the last read
};

// Whether a key other than a modifier is down in the keymap.
bool any_key_down(const char keys[32], Display* display) {
    for (int code = 8; code < 256; ++code) {
        if ((keys[code / 8] & (1 << (code % 8))) == 0) continue;
        const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0);
        if (symbol != NoSymbol && !IsModifierKey(symbol)) return true;
    }
    return false;
}

BreakPoll g_break_poll;

bool key_down(const char keys[32], Display* display, KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

const ScreenMetrics* g_screen_override = nullptr;

constexpr int kRunningPane = 1;
constexpr int kRunningPaneWidth = 64;
// The pane's border and the label's margins, which the toolkit's status bar adds on both sides.
constexpr int kPanePadding = 32;
// The busy notes of pane 1: a handler runs, the view draws.
constexpr const char* kBusyNotes[] = {"Running", "Drawing"};
// The size of a first start, before any placement was saved (the toolkit's own default is too
// small for a figure).
constexpr int kDefaultFrameWidth = 800;
constexpr int kDefaultFrameHeight = 600;

constexpr char kToolbarKey[] = "ToolbarVisible";
constexpr char kStatusBarKey[] = "StatusBarVisible";

void show_report_box(wxWindow* window, const std::u16string& report) {
    show_engine_error_text(window, to_wx(report));
}

ReportBox g_report_box = show_report_box;

// The engine's end of a handler run, for the frame's reports (user data: the frame).
void on_handler_end(MVEngineContext*, int32_t, const char* name, int status, void* frame) {
    static_cast<MVMainFrame*>(frame)->handler_ended(name, status);
}

}  // namespace

void set_report_box(ReportBox box) {
    g_report_box = box != nullptr ? box : show_report_box;
}

void show_status_text(MVEngineContext*, int32_t, const char* text, void* frame) {
    if (frame == nullptr || text == nullptr) return;
    auto* f = static_cast<MVMainFrame*>(frame);
    f->show_pane_text(0, text[0] == '\0' ? f->idle_prompt() : utf8_to_utf16(text, -1));
}

int host_break_pressed(intptr_t) {
    if (g_terminate_requested != 0) return 1;
    if (g_interrupt_requested != 0) {
        g_interrupt_requested = 0;
        return 1;
    }
    // A drawing view shows that it works, and ends when its window is to close.
    MVView* drawing = drawing_view();
    if (drawing != nullptr) drawing->note_long_drawing();
    auto* frame =
        drawing != nullptr ? dynamic_cast<MVMainFrame*>(wxGetTopLevelParent(drawing)) : nullptr;
    if (frame != nullptr && frame->startup_ending()) return 1;
    const auto now = std::chrono::steady_clock::now();
    if (now - g_break_poll.last_read >= kBreakPollInterval) {
        g_break_poll.last_read = now;
        Display* display = wxGetX11Display();
        if (display == nullptr) return 0;
        char keys[32] = {};
        XQueryKeymap(display, keys);
        const bool control =
            key_down(keys, display, XK_Control_L) || key_down(keys, display, XK_Control_R);
        const bool down =
            control && (key_down(keys, display, XK_Break) || key_down(keys, display, XK_Pause));
        const bool pressed = down && !g_break_poll.held;
        g_break_poll.held = down;
        g_break_poll.quit_held = control && key_down(keys, display, XK_q);
        g_break_poll.key_held = frame != nullptr && any_key_down(keys, display);
        g_break_poll.queued = frame != nullptr ? frame->queued_input() : QueuedInput{};
        if (pressed) return 1;
    }
    if (frame == nullptr) return 0;
    // The window is to close: its close message waits, or Ctrl+Q is held in it.
    if (g_break_poll.queued.close || (g_break_poll.quit_held && frame->IsActive())) return 1;
    // A key pressed in the window during a long drawing is answered first (it may be the
    // application's key that quits); the drawing starts again afterwards.
    const bool key = g_break_poll.queued.key || (g_break_poll.key_held && frame->IsActive());
    return key && drawing->yield_long_drawing() ? 1 : 0;
}

void install_signal_handlers() {
    static WakePipeReader reader;
    if (g_wake_pipe[0] < 0 && pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) == 0 &&
        wxEventLoopBase::AddSourceForFD(g_wake_pipe[0], &reader, wxEVENT_SOURCE_INPUT) ==
            nullptr) {
        // Without a watch the signals still set their flags; the next event finds them.
        close(g_wake_pipe[0]);
        close(g_wake_pipe[1]);
        g_wake_pipe[0] = g_wake_pipe[1] = -1;
    }
    std::signal(SIGTERM, on_terminate_signal);
    std::signal(SIGHUP, on_terminate_signal);
    std::signal(SIGINT, on_interrupt_signal);
}

ScreenMetrics screen_metrics() {
    if (g_screen_override != nullptr) return *g_screen_override;
    return {wxSystemSettings::GetMetric(wxSYS_SCREEN_X), wxSystemSettings::GetMetric(wxSYS_SCREEN_Y),
            std::max(0, wxSystemSettings::GetMetric(wxSYS_ICON_X)),
            std::max(0, wxSystemSettings::GetMetric(wxSYS_ICON_Y))};
}

void set_screen_metrics_override(const ScreenMetrics* metrics) {
    g_screen_override = metrics;
}

// ---------------------------------------------------------------------------------------------

MVMainFrame::MVMainFrame(EngineHost* host, SettingsStore* settings)
    : wxFrame(nullptr, wxID_ANY, to_wx(document_caption(kDefaultDocumentTitle)),
              wxDefaultPosition, wxSize(kDefaultFrameWidth, kDefaultFrameHeight)),
      host_(host),
      settings_(settings),
      timer_(this),
      errors_(
          [this](const std::u16string& report) {
              // Shown once the engine call that failed is over; not while the window closes.
              CallAfter([this, report] {
                  if (!startup_ending()) g_report_box(this, report);
              });
          },
          [this] {
              const std::u16string note = errors_.note();
              const wxStatusBar* bar = GetStatusBar();
              // A text of the application's own stays; the idle prompt and notes change.
              const std::u16string shown = bar != nullptr ? from_wx(bar->GetStatusText(0)) : u"";
              if (!note.empty() || shown == note_shown_ || shown == kIdlePrompt)
                  show_pane_text(0, idle_prompt());
              note_shown_ = note;
          }) {
    SetMinSize(wxSize(320, 240));
    build_menu_bar();
    build_toolbar();
    build_status_bar();
    host_->mv_set_status_callback(show_status_text, this);
    host_->set_status_bar(this);
    host_->mv_set_handler_end_callback(on_handler_end, this);
    set_handler_error_sink(&errors_);
    document_ = std::make_unique<MVDoc>(host_, settings_, this);
    document_->OnNewDocument();
    view_ = new MVView(this, host_, document_.get(), settings_);
    // Bar state, then the placement, as the frame was created.
    toolbar_->Show(settings_->get_integer(kBarSettingsGroup, kToolbarKey, 1) != 0);
    GetStatusBar()->Show(settings_->get_integer(kBarSettingsGroup, kStatusBarKey, 1) != 0);
    restore_window_placement();
    normal_rect_ = GetRect();

    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        schedule_tick();
        e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, &MVMainFrame::on_close, this);
    Bind(wxEVT_MENU_CLOSE, &MVMainFrame::on_menu_close, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) { remember_normal_rect(); e.Skip(); });
    Bind(wxEVT_MOVE, [this](wxMoveEvent& e) { remember_normal_rect(); e.Skip(); });
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, window_id(kCmdExit));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { show_bar(toolbar_, !toolbar_->IsShown()); },
         window_id(kCmdToolbar));
    Bind(wxEVT_MENU,
         [this](wxCommandEvent&) { show_bar(GetStatusBar(), !GetStatusBar()->IsShown()); },
         window_id(kCmdStatusBar));
    bind_figure_commands();
    bind_app_commands();
    text_windows_.bind(this, host_, document_.get());
    bind_help_commands(this);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { reset_data(); }, kCmdResetData);
    Bind(wxEVT_UPDATE_UI,
         [this](wxUpdateUIEvent& e) { e.Enable(host_->instance_has_file(document_->instance())); },
         kCmdResetData);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Check(toolbar_->IsShown()); },
         window_id(kCmdToolbar));
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Check(GetStatusBar()->IsShown()); },
         window_id(kCmdStatusBar));
    colour_chooser_ = choose_background_colour;
    if (settings_ != nullptr) highlight_ = read_host_settings(settings_).highlight();
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { toggle_highlight(); }, window_id(kCmdHighlight));
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Check(highlight_); },
         window_id(kCmdHighlight));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { toggle_thick_lines(); },
         window_id(kCmdThickLines));
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Check(thick_lines()); },
         window_id(kCmdThickLines));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { choose_background(); },
         window_id(kCmdBackground));
    bind_figure_font_command(this, view_, settings_);
    // The view's commands, enabled by the view; the toolbar's Undo and Redo share the menu
    // items' handlers.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { view_->undo(); }, window_id(kCmdUndo));
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(view_->can_undo()); },
         window_id(kCmdUndo));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { view_->redo(); }, window_id(kCmdRedo));
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(view_->can_redo()); },
         window_id(kCmdRedo));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { view_->select_all(); }, window_id(kCmdSelectAll));
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(view_->can_select_all()); },
         window_id(kCmdSelectAll));
    bind_copy_command(this, host_, view_);
    bind_print_commands(this, host_, view_);
}

void MVMainFrame::write_setting(const char* key, int64_t value) {
    if (settings_ != nullptr) settings_->set_integer(kSettingsGroup, key, value);
}

void MVMainFrame::toggle_highlight() {
    highlight_ = !highlight_;
    host_->set_interactive_highlight(highlight_);
    write_setting("InteractiveHilight", highlight_ ? 1 : 0);
    Refresh();
    update_all_views();
}

void MVMainFrame::toggle_thick_lines() {
    set_thick_lines(!thick_lines());
    write_setting("ThickLines", thick_lines() ? 1 : 0);
    Refresh();
    update_all_views();
}

void MVMainFrame::choose_background() {
    if (!colour_chooser_(this)) return;
    write_setting("BkColor", background_colour());
    Refresh();
    update_all_views();
}

MVMainFrame::~MVMainFrame() {
    timer_.Stop();
    if (busy_) wxEndBusyCursor();
    host_->mv_set_status_callback(nullptr, nullptr);
    host_->set_status_bar(nullptr);
    host_->mv_set_handler_end_callback(nullptr, nullptr);
    if (handler_error_sink() == &errors_) set_handler_error_sink(nullptr);
}

void MVMainFrame::bind_figure_commands() {
    // The Figure and Layout commands and their update handlers over the document's instance.
    for (int id = kCmdManipulate; id <= 10160; ++id) {
        if (!is_figure_command(id)) continue;
        Bind(wxEVT_MENU,
             [this, id](wxCommandEvent&) {
                 const int32_t mode = host_->get_interaction_mode();
                 if (run_figure_command(*host_, document_->instance(), id)) update_all_views();
                 // The prompt of the mode left (the zoom prompt, say) goes with it.
                 if (host_->get_interaction_mode() != mode) show_pane_text(0, idle_prompt());
             },
             id);
        Bind(wxEVT_UPDATE_UI,
             [this, id](wxUpdateUIEvent& e) {
                 const MenuItemState s = figure_command_state(*host_, document_->instance(), id);
                 e.Enable(s.enabled);
                 show_check_state(e, s.check, s.radio);
             },
             id);
    }
}

namespace {

// Menu 107 as a menu model.
MenuModel standard_menu_model() {
    MenuModel root;
    MenuModel* stack[4] = {&root};
    std::u16string titles[4];
    int depth = 0;
    for (const MenuRow& row : kMainMenu) {
        if (row.id == kPopup) {
            ++depth;
            stack[depth] = new MenuModel;
            titles[depth] = utf8_to_utf16(row.label, -1);
        } else if (row.id == kEnd) {
            stack[depth - 1]->insert_popup(-1, std::move(titles[depth]),
                                           std::unique_ptr<MenuModel>(stack[depth]));
            --depth;
        } else if (row.id == kSeparator) {
            stack[depth]->append_separator();
        } else {
            stack[depth]->append_item(row.id, utf8_to_utf16(row.label, -1));
        }
    }
    return root;
}

bool is_app_command(int id) { return id >= kFirstMenuId && id <= 12999; }
// The application's own entries (menus, languages, imports, exports); the plot choice follows.
bool is_app_entry(int id) { return id >= kFirstMenuId && id < kRemoveFigureId; }

// Gives every application entry of the menu and its submenus the kind its state asks for: a
// check item while the application checks it, a plain item otherwise (the toolkit draws an
// empty box beside an unchecked check item, which an entry without a check mark must not show).
void match_entry_kinds(wxMenu* menu, const std::function<MenuItemState(int)>& state_of) {
    for (size_t position = 0; position < menu->GetMenuItemCount(); ++position) {
        wxMenuItem* item = menu->FindItemByPosition(position);
        if (item->IsSubMenu()) {
            match_entry_kinds(item->GetSubMenu(), state_of);
            continue;
        }
        const int id = item->GetId();
        if (!is_app_entry(id)) continue;
        const MenuItemState s = state_of(id);
        const bool check = s.check != 0;
        if (item->IsCheckable() == check) continue;
        auto* replacement = new wxMenuItem(menu, id, item->GetItemLabel(), item->GetHelp(),
                                           check ? wxITEM_CHECK : wxITEM_NORMAL);
        menu->Destroy(item);
        menu->Insert(position, replacement);
        replacement->Enable(s.enabled);
        if (check) replacement->Check(true);
    }
}

}  // namespace

void fill_menu(wxMenu* menu, const MenuModel& model) {
    for (const MenuEntry& e : model.entries) {
        if (e.separator) {
            menu->AppendSeparator();
        } else if (e.popup) {
            auto* sub = new wxMenu;
            fill_menu(sub, *e.popup);
            menu->AppendSubMenu(sub, to_wx(e.text));
        } else if (is_app_entry(e.id)) {
            // A check item only while the application checks it (match_app_entry_kinds).
            menu->Append(e.id, to_wx(e.text));
        } else if (is_app_command(e.id)) {
            // The figures of the plot choice: the one shown is checked.
            menu->Append(e.id, to_wx(e.text), wxEmptyString, wxITEM_CHECK);
        } else {
            wxMenuItem* item =
                menu->Append(window_id(e.id), to_wx(e.text), prompt_of(e.id),
                             is_check_item(e.id) ? wxITEM_CHECK : wxITEM_NORMAL);
            if (!has_handler(e.id)) item->Enable(false);
        }
    }
}

void MVMainFrame::build_menu_bar() {
    menu_model_ = standard_menu_model();
    refresh_menu_bar();
    wxAcceleratorTable table(static_cast<int>(std::size(kAccelerators)), kAccelerators);
    SetAcceleratorTable(table);
}

void MVMainFrame::refresh_menu_bar() {
    auto* bar = new wxMenuBar;
    for (const MenuEntry& e : menu_model_.entries) {
        if (!e.popup) continue;
        auto* menu = new wxMenu;
        fill_menu(menu, *e.popup);
        bar->Append(menu, to_wx(e.text));
    }
    SetMenuBar(bar);
}

void MVMainFrame::bind_app_commands() {
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { run_app_command(e.GetId()); }, kFirstMenuId,
         12999);
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) {
            const int id = e.GetId();
            if (!is_app_entry(id)) {
                const MenuItemState s = plot_command_state(*host_, document_->instance(), id);
                e.Enable(s.enabled);
                e.Check(s.check != 0);
                return;
            }
            const MenuItemState s =
                app_command_state(*host_, document_->instance(), id, menu_clipboard());
            e.Enable(s.enabled);
            const wxMenuItem* item = GetMenuBar() != nullptr ? GetMenuBar()->FindItem(id) : nullptr;
            const bool checkable = item != nullptr && item->IsCheckable();
            if (checkable) e.Check(s.check != 0);
            // The entry has to change its kind, which cannot happen while the toolkit walks
            // the menu that holds it.
            if (item != nullptr && checkable != (s.check != 0) && !kinds_pending_) {
                kinds_pending_ = true;
                CallAfter([this] { match_app_entry_kinds(); });
            }
        },
        kFirstMenuId, 12999);
}

void MVMainFrame::match_app_entry_kinds() {
    kinds_pending_ = false;
    wxMenuBar* bar = GetMenuBar();
    if (bar == nullptr) return;
    const int32_t instance = document_->instance();
    auto state_of = [this, instance](int id) {
        return app_command_state(*host_, instance, id, menu_clipboard());
    };
    for (size_t k = 0; k < bar->GetMenuCount(); ++k)
        match_entry_kinds(bar->GetMenu(k), state_of);
}

void MVMainFrame::reset_data() {
    const int32_t instance = document_->instance();
    const uint64_t failures = errors_.failures();
    const int status = host_->mv_init_instance(instance);
    if (status == 0) {
        host_->mv_redraw(instance);
        update_all_views();
        return;
    }
    show_engine_error(status, "Reset error", failures);
}

void MVMainFrame::show_engine_error(int status, const char* fallback, uint64_t failures) {
    if (errors_.failures() != failures) return;
    mervato::show_engine_error(this, *host_, status, fallback);
}

void MVMainFrame::handler_ended(const char* name, int status) {
    errors_.handler_ended(name, status, status != 0 ? host_->mv_error_text(status) : nullptr);
}

void MVMainFrame::run_app_command(int id) {
    const int32_t instance = document_->instance();
    const uint64_t failures = errors_.failures();
    int status = 0;
    const char* fallback = "Menu error";
    if (id == kRemoveFigureId) {
        host_->mv_show_figure(instance, -1);
        update_all_views();
        return;
    }
    if (id > kRemoveFigureId) {
        status = dispatch_plot_command(*host_, instance, id);
        fallback = "Choose Plot error";
    } else {
        status = dispatch_app_command(*host_, instance, id, menu_clipboard());
    }
    // What the entry ran may have checked or unchecked entries.
    if (status == 0 || status == 10201) match_app_entry_kinds();
    if (status == 10201) {
        update_all_views();
    } else if (status == 10202) {
        update_all_views();
        build_app_menus(false);
        document_->title_from_buffer();
        text_windows_.language_changed();
    } else if (status != 0) {
        show_engine_error(status, fallback, failures);
    }
}

void MVMainFrame::build_toolbar() {
    toolbar_ = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT, wxID_ANY);
    struct Button {
        int id;
        Glyph glyph;
    };
    const Button buttons[] = {{kCmdUndo, Glyph::undo},         {kCmdRedo, Glyph::redo},
                              {0, Glyph::undo},                {kCmdManipulate, Glyph::manipulate},
                              {kCmdZoom, Glyph::zoom},         {kCmdZoomX, Glyph::zoom_x},
                              {kCmdDrag, Glyph::drag},         {kCmdSelect, Glyph::select}};
    toolbar_->SetToolBitmapSize(wxSize(kButtonWidth, kButtonHeight));
    for (const Button& b : buttons) {
        if (b.id == 0) {
            toolbar_->AddSeparator();
            continue;
        }
        const Prompt* p = find_prompt(b.id);
        const int id = window_id(b.id);
        toolbar_->AddTool(id, wxString::FromUTF8(p->tooltip), make_glyph(b.glyph),
                          wxString::FromUTF8(p->tooltip),
                          is_check_item(b.id) ? wxITEM_CHECK : wxITEM_NORMAL);
        toolbar_->SetToolLongHelp(id, wxString::FromUTF8(p->prompt));
        // Disabled until their update handlers enable them: the view's undo and redo, the
        // document's modes.
        toolbar_->EnableTool(id, false);
    }
    toolbar_->Realize();
}

void MVMainFrame::build_status_bar() {
    wxStatusBar* bar = CreateStatusBar(2, wxSTB_DEFAULT_STYLE, window_id(kCmdStatusBar));
    // 64 pixels hold "Running" in the small status font the width was chosen for; the
    // toolkit's font may be larger, and the pane then widens to hold the text.
    int text = 0;
    for (const char* note : kBusyNotes) text = std::max(text, bar->GetTextExtent(note).x);
    const int widths[2] = {-1, std::max(kRunningPaneWidth, text + kPanePadding)};
    bar->SetStatusWidths(2, widths);
    bar->SetStatusText(to_wx(kIdlePrompt), 0);
}

void MVMainFrame::show_bar(wxWindow* bar, bool on) {
    bar->Show(on);
    SendSizeEvent();
}

void MVMainFrame::remember_normal_rect() {
    if (!IsMaximized() && !IsIconized() && !IsFullScreen()) normal_rect_ = GetRect();
}

WindowPlacement MVMainFrame::placement() const {
    const int32_t show = IsIconized() ? kShowMinimized : IsMaximized() ? kShowMaximized
                                                                       : kShowNormal;
    const wxRect r = IsMaximized() || IsIconized() ? normal_rect_ : GetRect();
    return {0, show, r.x, r.y, r.x + r.width, r.y + r.height};
}

void MVMainFrame::restore_window_placement() {
    WindowPlacement p = placement();
    if (!restore_placement(settings_, screen_metrics(), &p)) return;
    SetSize(p.left, p.top, p.right - p.left, p.bottom - p.top);
    if (p.show_command == kShowMaximized) Maximize();
}

void MVMainFrame::save_window_state() {
    settings_->set_integer(kBarSettingsGroup, kToolbarKey, toolbar_->IsShown() ? 1 : 0);
    settings_->set_integer(kBarSettingsGroup, kStatusBarKey, GetStatusBar()->IsShown() ? 1 : 0);
    save_placement(settings_, placement());
}

void MVMainFrame::on_close(wxCloseEvent&) {
    timer_.Stop();
    save_window_state();
    document_->close();
    Destroy();
}

void MVMainFrame::on_menu_close(wxMenuEvent& event) {
    show_pane_text(0, idle_prompt());
    event.Skip(false);
}

void MVMainFrame::DoGiveHelp(const wxString& text, bool show) {
    if (show) {
        GetStatusBar()->SetStatusText(text, 0);
    } else {
        show_pane_text(0, idle_prompt());
    }
}

void MVMainFrame::show_pane_text(int pane, const std::u16string& text) {
    wxStatusBar* bar = GetStatusBar();
    if (bar == nullptr || pane < 0 || pane >= bar->GetFieldsCount()) return;
    bar->SetStatusText(to_wx(text), pane);
    // A running handler holds the event loop: the pane is painted now, not at the next idle.
    bar->Refresh();
    bar->Update();
}

void MVMainFrame::show_busy(const std::u16string& note) {
    const bool on = !note.empty();
    if (on != busy_) {
        busy_ = on;
        if (on) {
            wxBeginBusyCursor();
        } else {
            wxEndBusyCursor();
        }
    }
    show_pane_text(kRunningPane, note);
    // Hovering over the figure during the work may have left pane 0 empty.
    const wxStatusBar* bar = GetStatusBar();
    if (!on && bar != nullptr && bar->GetStatusText(0).empty()) show_pane_text(0, idle_prompt());
}

std::u16string MVMainFrame::idle_prompt() const {
    const std::u16string note = errors_.note();
    return note.empty() ? std::u16string(kIdlePrompt) : note;
}

QueuedInput MVMainFrame::queued_input() {
    QueuedInput found;
    Display* display = wxGetX11Display();
    GtkWidget* widget = GetHandle();
    GdkWindow* window = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
    if (display == nullptr || window == nullptr || !GDK_IS_X11_WINDOW(window)) return found;
    struct Wanted {
        ::Window window;
        Atom protocols;
        Atom delete_window;
        int input_extension;  // XInput's major opcode, -1 without it
        QueuedInput* found;
    } wanted{GDK_WINDOW_XID(window), XInternAtom(display, "WM_PROTOCOLS", False),
             XInternAtom(display, "WM_DELETE_WINDOW", False), -1, &found};
    int event_base = 0, error_base = 0;
    if (!XQueryExtension(display, "XInputExtension", &wanted.input_extension, &event_base,
                         &error_base))
        wanted.input_extension = -1;
    // Looked for, not taken: the toolkit handles every event once the drawing ended.
    XEvent event;
    XCheckIfEvent(
        display, &event,
        [](Display*, XEvent* e, XPointer arg) -> Bool {
            auto* w = reinterpret_cast<Wanted*>(arg);
            if (e->type == ClientMessage && e->xclient.window == w->window &&
                e->xclient.message_type == w->protocols &&
                static_cast<Atom>(e->xclient.data.l[0]) == w->delete_window)
                w->found->close = true;
            // The toolkit takes keys as XInput 2 events where the server has them.
            constexpr int kXIKeyPress = 2;
            if (e->type == KeyPress ||
                (e->type == GenericEvent && e->xcookie.extension == w->input_extension &&
                 e->xcookie.evtype == kXIKeyPress))
                w->found->key = true;
            return False;
        },
        reinterpret_cast<XPointer>(&wanted));
    return found;
}

bool MVMainFrame::startup_ending() const {
    return g_terminate_requested != 0 || close_requested_;
}

void MVMainFrame::show_load_failure(const std::u16string& text) {
    startup_dialog_open_ = true;
    show_startup_message(this, text, [this] { return startup_ending(); });
    startup_dialog_open_ = false;
}

bool MVMainFrame::choose_executable(std::string* path) {
    if (startup_ending()) return false;
    wxFileDialog dialog(this, wxFileSelectorPromptStr, wxEmptyString, wxEmptyString,
                        "All files|*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    startup_dialog_open_ = true;
    const int answer = show_startup_dialog(&dialog, [this] { return startup_ending(); });
    startup_dialog_open_ = false;
    if (answer != wxID_OK || startup_ending()) return false;
    *path = dialog.GetPath().utf8_string();
    return true;
}

void MVMainFrame::title_changed(const std::u16string& title) {
    SetTitle(to_wx(document_caption(title)));
}

void MVMainFrame::build_app_menus(bool flag) {
    mervato::build_app_menus(*host_, document_->instance(), menu_model_);
    if (flag) hide_standard_menus(*host_, document_->instance(), menu_model_);
    refresh_menu_bar();
    match_app_entry_kinds();
}

void MVMainFrame::update_all_views() {
    if (view_ != nullptr) view_->Refresh(false);
}

void MVMainFrame::tick() {
    if (startup_dialog_open_) return;
    if (g_terminate_requested != 0 || close_requested_) {
        g_terminate_requested = 0;
        close_requested_ = false;
        Close();
        return;
    }
    host_->mv_execute();
    document_->IdleRedraw();
}

void MVMainFrame::schedule_tick() {
    if (timer_.IsRunning() || document_ == nullptr) return;
    if (close_requested_ || g_terminate_requested != 0 || host_->mv_work_pending() ||
        host_->instance_redraw_requested(document_->instance()))
        timer_.StartOnce(kTickDelayMs);
}

}  // namespace mervato
