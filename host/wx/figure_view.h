// The figure view: the main frame's client window showing the document's instance. It draws the
// figure into a kept picture outside the toolkit's paints, which only copy the picture (so the
// frame and its bars are on the screen before a long first drawing, and a long drawing shows
// the busy cursor and note and ends when the window is asked to close); it sends the arrow keys,
// characters, presses, drags, releases, double-clicks and wheel notches to the engine and runs
// the application's idle step when the engine says it is due. A drawing whose scene does not fit
// the plot memory shows none of it and says so once. Around every engine call the screen
// metrics are written, the screen driver and a device are installed, and the device is cleared
// afterwards.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include <wx/font.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "host/wx/figure_cursors.h"
#include "host/wx/screen_driver.h"

struct _cairo;  // cairo_t

namespace mervato {

class EngineHost;
class MVDoc;
class SettingsStore;

/// Typographic points per inch.
inline constexpr double kPointsPerInch = 72.0;
/// The shortest time between two idle steps, in milliseconds.
inline constexpr int kIdlePeriodMs = 20;
/// The longest single wait for a due idle step; a longer delay is waited for in several.
inline constexpr int kLongestIdleWaitMs = 3600 * 1000;
/// A drawing of the figure that has run this long shows the busy cursor and note.
inline constexpr std::chrono::milliseconds kBusyDrawingDelay{300};
/// The wait before a drawing that ended for a key starts again, for the key to be handled.
inline constexpr int kRedrawAfterKeyMs = 50;

class MVView;
/// The view drawing its picture now, or null (the break poll's way to the drawing).
MVView* drawing_view();

class MVView : public wxWindow {
  public:
    /// Makes the figure font from "FigFontName" and "FigFontSize" (9-point "Arial" when that
    /// fails) and makes it the driver's default figure font.
    MVView(wxWindow* parent, EngineHost* host, MVDoc* document, SettingsStore* settings);
    ~MVView() override;

    /// A refresh asked for by the program means that the figure may have changed: the picture
    /// is drawn again after the paint. Exposes of the window system copy the kept picture.
    void Refresh(bool erase_background = true, const wxRect* rect = nullptr) override;
    /// Draws the picture again and paints it at once.
    void repaint_now();
    /// Called by the break poll while the picture is drawn: once the drawing has run for
    /// kBusyDrawingDelay, the main frame shows the busy cursor and note.
    void note_long_drawing();
    /// Called by the break poll for a key pressed during the drawing: true when the drawing has
    /// run long (kBusyDrawingDelay) and ends for the key, to be drawn again once the key was
    /// handled.
    bool yield_long_drawing();

    int32_t instance() const;
    int32_t cached_width() const { return picture_.width; }
    int32_t cached_height() const { return picture_.height; }
    const ViewPicture& picture() const { return picture_; }
    const wxFont& figure_font() const { return figure_font_; }
    /// Makes the font the view's and the driver's default figure font.
    void set_figure_font(const wxFont& font);
    /// Sets the cached size to 1 x 1, so that the next paint lays the instance out at the client
    /// size again (printing lays it out on the page).
    void forget_cached_size() {
        picture_.width = 1;
        picture_.height = 1;
    }
    /// Arms the idle step's one-shot timer for the time the engine names, when it names one and
    /// the timer is not due sooner already; stops it when no step will come. Runs after every
    /// batch of events.
    void schedule_idle_step();
    /// The idle step's timer: whether it waits, and for how many milliseconds it was set.
    bool idle_step_waiting() const { return idle_timer_.IsRunning(); }
    int idle_step_wait_ms() const { return idle_timer_.GetInterval(); }
    /// True while the picture is drawn (a nested modal loop must not start another drawing).
    bool painting() const { return painting_; }
    /// Select All: every subplot selected; the view repaints when the engine answers 10201.
    void select_all();
    bool can_select_all();
    /// Undo and Redo; the view is invalidated when the engine answers 10201.
    void undo();
    void redo();
    bool can_undo();
    bool can_redo();

    /// True while a press on the figure is followed with the mouse captured.
    bool dragging() const { return dragging_; }

  private:
    void on_paint(wxPaintEvent& event);
    void on_key_down(wxKeyEvent& event);
    void on_char(wxKeyEvent& event);
    void on_timer(wxTimerEvent& event);
    void on_left_down(wxMouseEvent& event);
    void on_middle_down(wxMouseEvent& event);
    void on_motion(wxMouseEvent& event);
    void on_left_up(wxMouseEvent& event);
    void on_double_click(wxMouseEvent& event);
    void on_wheel(wxMouseEvent& event);
    void on_capture_lost(wxMouseCaptureLostEvent& event);
    void on_set_cursor(wxSetCursorEvent& event);
    void on_key_up(wxKeyEvent& event);
    /// figure_context_click at the client point with the engine prepared, then menu 108 there.
    void on_context_menu(wxContextMenuEvent& event);
    /// Sets the cursor figure_cursor_at asks for at the client point, when the point lies in
    /// the client area; the cursor made for the answer, or null when the cursor stays.
    const wxCursor* update_cursor(int x, int y);
    /// update_cursor at the pointer's position.
    void update_cursor_at_pointer();
    /// A press at the event's point, with shift as given.
    void press(const wxMouseEvent& event, bool shift);
    /// Ends a drag: clears the flag and gives the capture back when the view holds it.
    void end_drag();
    /// Draws the picture when it is due for the client size and the window's scale, unless a
    /// drawing runs already or the window is closing; then has it copied to the window.
    void draw_picture();
    /// draw_picture once the current events are handled.
    void schedule_drawing();

    EngineHost* host_;
    MVDoc* document_;
    wxFont figure_font_;
    wxTimer idle_timer_;  // one-shot, armed by schedule_idle_step
    wxTimer redraw_timer_;  // one-shot: a drawing that ended for a key starts again
    std::chrono::steady_clock::time_point idle_due_{};        // when the armed timer fires
    std::chrono::steady_clock::time_point last_idle_step_{};  // the last step's start
    ViewPicture picture_;
    double window_scale_ = 1.0;  // of the window's context at the last paint
    bool painting_ = false;
    bool drawing_scheduled_ = false;
    std::chrono::steady_clock::time_point drawing_started_{};
    bool busy_shown_ = false;  // this drawing shows the busy cursor and note
    bool yielded_ = false;     // this drawing ended for a key and is drawn again
    bool redrawing_ = false;   // the next drawing continues one that ended for a key
    bool dragging_ = false;
    bool scene_said_ = false;  // the window shows a scene beyond the plot memory, said once
    std::array<wxCursor, kLastFigureCursor + 1> cursors_;  // made when first asked for
};

}  // namespace mervato
