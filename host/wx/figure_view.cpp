// The figure view: the picture drawn outside paints and copied by them, arrow keys and
// characters to the engine, and the idle step armed for the time the engine names. Every engine
// call is wrapped by EventDevice, which installs the screen driver and a device before and clears
// the device after.
#include "host/wx/figure_view.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <gdk/gdk.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/statusbr.h>
#include <wx/graphics.h>
#include <wx/utils.h>

#include "host/document.h"
#include "host/host_internal.h"
#include "host/wx/context_menu.h"
#include "host/wx/figure_font.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/main_frame.h"
#include "host/wx/screen_driver.h"
#include "mv/mv_errors.h"

namespace mervato {

namespace {

// The rotation of one wheel notch when the event gives none.
constexpr int kDefaultWheelDelta = 120;

MVView* g_drawing = nullptr;

// The main frame holding the view; null for a view in another window.
MVMainFrame* main_frame_of(wxWindow* view) {
    return dynamic_cast<MVMainFrame*>(wxGetTopLevelParent(view));
}

}  // namespace

MVView* drawing_view() {
    return g_drawing;
}

// Prepares the engine for one event: screen metrics, screen driver and a device over a scratch
// surface; the device is given back when the event is done. Nothing an event draws is shown:
// an event that changes the figure answers 10201 and the view repaints, so the kept picture
// only ever holds whole paints.
class EventDevice {
  public:
    EventDevice(EngineHost* host, const wxFont* font)
        : host_(host),
          scratch_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1)),
          cairo_(cairo_create(scratch_)),
          raster_(cairo_, screen_raster_settings(font)) {
        device_.cairo = cairo_;
        device_.font = font;
        device_.raster = &raster_;
        install_screen_driver(host_);
        host_->mv_set_graphics_user(&device_);
    }
    ~EventDevice() {
        host_->mv_set_graphics_user(nullptr);
        cairo_destroy(cairo_);
        cairo_surface_destroy(scratch_);
    }
    EventDevice(const EventDevice&) = delete;
    EventDevice& operator=(const EventDevice&) = delete;

  private:
    EngineHost* host_;
    cairo_surface_t* scratch_;
    cairo_t* cairo_;
    RasterDevice raster_;  // holds its own reference to the context
    ScreenDevice device_;
};

MVView::MVView(wxWindow* parent, EngineHost* host, MVDoc* document, SettingsStore* settings)
    : host_(host), document_(document), idle_timer_(this), redraw_timer_(this) {
    // The paint covers every pixel, so the toolkit erases nothing.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
           wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE, "MVView");
    set_figure_font(make_figure_font(read_figure_font(settings)));
    Bind(wxEVT_PAINT, &MVView::on_paint, this);
    Bind(wxEVT_KEY_DOWN, &MVView::on_key_down, this);
    Bind(wxEVT_CHAR, &MVView::on_char, this);
    Bind(wxEVT_TIMER, &MVView::on_timer, this, idle_timer_.GetId());
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { draw_picture(); }, redraw_timer_.GetId());
    Bind(wxEVT_LEFT_DOWN, &MVView::on_left_down, this);
    Bind(wxEVT_MIDDLE_DOWN, &MVView::on_middle_down, this);
    Bind(wxEVT_MOTION, &MVView::on_motion, this);
    Bind(wxEVT_LEFT_UP, &MVView::on_left_up, this);
    Bind(wxEVT_LEFT_DCLICK, &MVView::on_double_click, this);
    Bind(wxEVT_MOUSEWHEEL, &MVView::on_wheel, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &MVView::on_capture_lost, this);
    Bind(wxEVT_SET_CURSOR, &MVView::on_set_cursor, this);
    Bind(wxEVT_KEY_UP, &MVView::on_key_up, this);
    Bind(wxEVT_CONTEXT_MENU, &MVView::on_context_menu, this);
    // After every batch of events: whatever they changed may have made an idle step due.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        event.Skip();
        schedule_idle_step();
    });
}

MVView::~MVView() {
    idle_timer_.Stop();
    redraw_timer_.Stop();
    end_drag();
    if (default_figure_font() == &figure_font_) set_default_figure_font(nullptr);
}

void MVView::set_figure_font(const wxFont& font) {
    figure_font_ = font;
    SetFont(figure_font_);
    set_default_figure_font(&figure_font_);
}

int32_t MVView::instance() const { return document_ != nullptr ? document_->instance() : 0; }

void MVView::Refresh(bool erase_background, const wxRect* rect) {
    picture_.current = false;
    wxWindow::Refresh(erase_background, rect);
}

void MVView::repaint_now() {
    picture_.current = false;
    draw_picture();
    wxWindow::Refresh(false);
    Update();
}

void MVView::on_paint(wxPaintEvent&) {
    wxPaintDC dc(this);
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    cairo_t* window = gc != nullptr ? static_cast<cairo_t*>(gc->GetNativeContext()) : nullptr;
    if (window == nullptr) return;
    install_screen_driver(host_);
    window_scale_ = mervato::window_scale(window);
    const wxSize client = GetClientSize();
    const int w = client.GetWidth(), h = client.GetHeight();
    // A picture that could not be made (no memory for its surface): drawn straight into the
    // window, as long as no drawing runs.
    if (picture_.surface == nullptr && picture_.width == w && picture_.height == h &&
        picture_.scale == window_scale_ && w > 0 && h > 0) {
        if (!painting_) draw_figure_view(host_, instance(), window, &figure_font_, w, h, &picture_);
        return;
    }
    // The paint shows what the picture holds now; a due drawing follows, outside the paint.
    copy_view_picture(window, picture_, w, h);
    // A drawing that gave way to a key waits for its timer.
    if (view_picture_due(picture_, w, h, window_scale_) && !redraw_timer_.IsRunning())
        schedule_drawing();
}

void MVView::schedule_drawing() {
    if (drawing_scheduled_) return;
    drawing_scheduled_ = true;
    CallAfter([this] {
        drawing_scheduled_ = false;
        draw_picture();
    });
}

void MVView::draw_picture() {
    // A handler may open a modal dialog while the engine draws; its loop delivers paints and
    // events that must not start a second drawing. A window that is closing draws no more.
    if (painting_) return;
    MVMainFrame* frame = main_frame_of(this);
    if (frame != nullptr && frame->startup_ending()) return;
    const wxSize client = GetClientSize();
    const int w = client.GetWidth(), h = client.GetHeight();
    if (!view_picture_due(picture_, w, h, window_scale_)) return;
    // What the toolkit painted (the frame, its bars) reaches the screen before a long drawing.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    painting_ = true;
    g_drawing = this;
    // A drawing that starts again after giving way to a key goes on counting from the first
    // start: it gives way at once to the next key (Ctrl, then Q).
    if (!redrawing_) drawing_started_ = std::chrono::steady_clock::now();
    redrawing_ = false;
    const int drawn =
        render_view_picture(host_, instance(), &figure_font_, w, h, window_scale_, &picture_);
    g_drawing = nullptr;
    painting_ = false;
    if (yielded_) {
        // Drawn again once the key's events were handled (queued events would come first and
        // run the drawing before them), unless they close the window.
        yielded_ = false;
        redrawing_ = true;
        picture_.current = false;
        redraw_timer_.StartOnce(kRedrawAfterKeyMs);
    }
    if (busy_shown_) {
        busy_shown_ = false;
        if (frame != nullptr) frame->show_busy(u"");
    }
    wxWindow::Refresh(false);
    // A scene beyond the plot memory is said once, not at every drawing that tries it again;
    // the message box waits until the drawing is over, since its loop paints too. Other
    // statuses (no engine, no instance yet, a break) mean there is nothing more to draw and are
    // not said.
    const bool beyond = scene_beyond_plot_memory(drawn);
    if (beyond && !scene_said_) {
        CallAfter([this, drawn] { show_engine_error(this, *host_, drawn, "Draw error"); });
    }
    scene_said_ = beyond;
}

bool MVView::yield_long_drawing() {
    if (std::chrono::steady_clock::now() - drawing_started_ < kBusyDrawingDelay) return false;
    yielded_ = true;
    return true;
}

void MVView::note_long_drawing() {
    if (busy_shown_ || std::chrono::steady_clock::now() - drawing_started_ < kBusyDrawingDelay)
        return;
    MVMainFrame* frame = main_frame_of(this);
    // A handler that runs in the drawing shows its own note.
    if (frame == nullptr || frame->busy_shown()) return;
    busy_shown_ = true;
    frame->show_busy(u"Drawing");
}

void MVView::on_key_down(wxKeyEvent& event) {
    int32_t key = 0;
    switch (event.GetKeyCode()) {
        case WXK_LEFT: key = kKeyLeft; break;
        case WXK_UP: key = kKeyUp; break;
        case WXK_RIGHT: key = kKeyRight; break;
        case WXK_DOWN: key = kKeyDown; break;
        default: break;
    }
    if (key == 0) {
        event.Skip();
    } else {
        int result = 0;
        {
            EventDevice device(host_, &figure_font_);
            result = host_->mv_key_down(instance(), key);
        }
        if (result == kStatusRepaint) Refresh(false);
    }
    // A modifier pressed may change the cursor the engine wants.
    update_cursor_at_pointer();
}

void MVView::on_key_up(wxKeyEvent& event) {
    event.Skip();
    update_cursor_at_pointer();
}

const wxCursor* MVView::update_cursor(int x, int y) {
    if (!GetClientRect().Contains(x, y)) return nullptr;
    int value = 0;
    {
        EventDevice device(host_, &figure_font_);
        value = host_->figure_cursor_at(instance(), x, y, wxGetKeyState(WXK_SHIFT));
    }
    if (value < 0 || value > kLastFigureCursor) return nullptr;
    wxCursor& cursor = cursors_[static_cast<size_t>(value)];
    if (!cursor.IsOk()) cursor = make_figure_cursor(value);
    SetCursor(cursor);
    return &cursor;
}

void MVView::update_cursor_at_pointer() {
    const wxPoint at = ScreenToClient(wxGetMousePosition());
    update_cursor(at.x, at.y);
}

void MVView::on_set_cursor(wxSetCursorEvent& event) {
    if (const wxCursor* cursor = update_cursor(event.GetX(), event.GetY()))
        event.SetCursor(*cursor);
}

void MVView::on_char(wxKeyEvent& event) {
    const wxChar code = event.GetUnicodeKey();
    if (code == WXK_NONE) {
        event.Skip();
        return;
    }
    int result = 0;
    {
        EventDevice device(host_, &figure_font_);
        result = host_->mv_key_down(instance(), static_cast<int32_t>(code));
    }
    if (result == 0) return;
    if (result == kStatusRepaint) {
        Refresh(false);
        return;
    }
    event.Skip();
}

void MVView::schedule_idle_step() {
    using namespace std::chrono;
    const double delay = host_->instance_idle_delay(instance());
    if (!(delay >= 0)) {
        idle_timer_.Stop();
        return;
    }
    const auto now = steady_clock::now();
    const double wait = std::min(delay * 1000.0, double(kLongestIdleWaitMs));
    auto due = now + duration_cast<steady_clock::duration>(duration<double, std::milli>(wait));
    // Steps come no closer together than a periodic step would run them.
    due = std::max(due, last_idle_step_ + milliseconds(kIdlePeriodMs));
    if (idle_timer_.IsRunning() && idle_due_ <= due) return;
    const auto ms = ceil<milliseconds>(due - now).count();
    idle_timer_.StartOnce(int(std::clamp<int64_t>(ms, 1, kLongestIdleWaitMs)));
    idle_due_ = due;
}

void MVView::on_timer(wxTimerEvent&) {
    last_idle_step_ = std::chrono::steady_clock::now();
    int result = 0;
    {
        EventDevice device(host_, &figure_font_);
        result = host_->mv_idle_if_allowed(instance());
    }
    if (result == kStatusRepaint) repaint_now();
}

void MVView::end_drag() {
    dragging_ = false;
    if (HasCapture()) ReleaseMouse();
}

void MVView::press(const wxMouseEvent& event, bool shift) {
    int result = 0;
    {
        EventDevice device(host_, &figure_font_);
        result = host_->figure_mouse_down(instance(), event.GetX(), event.GetY(), shift);
    }
    dragging_ = result == 0 || result == kStatusRepaint;
    // Errors repaint too: the handler may have changed the figure before it failed.
    if (result != 0) repaint_now();
    if (dragging_ && !HasCapture()) CaptureMouse();
}

void MVView::on_left_down(wxMouseEvent& event) {
    // The toolkit's own handling gives the view the keyboard focus.
    event.Skip();
    press(event, event.ShiftDown());
}

void MVView::on_middle_down(wxMouseEvent& event) {
    event.Skip();
    press(event, true);
}

void MVView::on_motion(wxMouseEvent& event) {
    // The middle button held drags as the left one with shift.
    const bool middle = event.MiddleIsDown();
    const bool shift = event.ShiftDown() || middle;
    const bool button = event.LeftIsDown() || middle;
    int result = 0;
    bool drag_step = false;
    {
        EventDevice device(host_, &figure_font_);
        if (button && dragging_) {
            drag_step = true;
            result = host_->figure_mouse_drag(instance(), event.GetX(), event.GetY(), shift);
        } else {
            result = host_->figure_mouse_over(instance(), event.GetX(), event.GetY(), shift);
        }
    }
    if (!drag_step) {
        if (result == kStatusRepaint) repaint_now();
        end_drag();
        return;
    }
    if (result == kStatusTooSoon) return;
    if (result != 0 && result != kStatusRepaint) {
        end_drag();
    } else if (auto* frame = wxDynamicCast(wxGetTopLevelParent(this), wxFrame)) {
        // The status bar may show what the drag changes.
        if (wxStatusBar* bar = frame->GetStatusBar()) {
            bar->Refresh();
            bar->Update();
        }
    }
    if (result != 0) repaint_now();
}

void MVView::on_left_up(wxMouseEvent& event) {
    event.Skip();
    if (!dragging_) return;
    int result = 0;
    {
        EventDevice device(host_, &figure_font_);
        result = host_->figure_mouse_up(instance(), event.ShiftDown());
    }
    dragging_ = false;
    if (result != 0) repaint_now();
    end_drag();
}

void MVView::on_double_click(wxMouseEvent& event) {
    int result = 0;
    {
        EventDevice device(host_, &figure_font_);
        result = host_->figure_mouse_double_click(instance(), event.GetX(), event.GetY(),
                                                  event.ShiftDown());
    }
    end_drag();
    if (result != 0) repaint_now();
}

void MVView::on_wheel(wxMouseEvent& event) {
    // Horizontal wheels are left to the toolkit.
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) {
        event.Skip();
        return;
    }
    const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : kDefaultWheelDelta;
    // A notch forward is a step of -1.
    const double step = -static_cast<double>(event.GetWheelRotation()) / delta;
    int result = 0;
    {
        EventDevice device(host_, &figure_font_);
        result = host_->figure_mouse_scroll(instance(), event.GetX(), event.GetY(), 0.0, step,
                                            event.ShiftDown());
    }
    if (result == kStatusRepaint) {
        repaint_now();
        return;
    }
    event.Skip();
}

void MVView::on_capture_lost(wxMouseCaptureLostEvent&) {
    // The capture is gone already; the drag ends without a release.
    dragging_ = false;
}

void MVView::on_context_menu(wxContextMenuEvent& event) {
    // From the keyboard the event has no point: the pointer's position stands for it.
    const wxPoint screen = event.GetPosition() == wxDefaultPosition ? wxGetMousePosition()
                                                                    : event.GetPosition();
    const wxPoint at = ScreenToClient(screen);
    {
        EventDevice device(host_, &figure_font_);
        host_->figure_context_click(instance(), at.x, at.y);
    }
    // The popup's loop delivers paints and commands, which prepare the engine themselves.
    show_figure_context_menu(this, host_, instance(), at);
}

void MVView::select_all() {
    int result = 0;
    {
        EventDevice device(host_, &figure_font_);
        result = host_->mv_select_all_subplots(instance(), true);
    }
    // The frames of the selection are drawn by the paint.
    if (result == kStatusRepaint) Refresh(false);
}

bool MVView::can_select_all() { return host_->instance_has_figures(instance()); }

void MVView::undo() {
    if (host_->mv_undo(instance()) == kStatusRepaint) Refresh(false);
}

void MVView::redo() {
    if (host_->mv_redo(instance()) == kStatusRepaint) Refresh(false);
}

bool MVView::can_undo() { return host_->mv_can_undo(instance()); }

bool MVView::can_redo() { return host_->mv_can_redo(instance()); }

}  // namespace mervato
