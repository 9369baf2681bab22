// Start-up dialogs that end when the run-time is asked to end: a timer polls the request and
// ends the dialog, and a filter of the main window's X events passes on its close request, which
// the toolkit drops while a modal dialog is open.
#include "host/wx/startup_dialogs.h"

#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/timer.h>

#include "host/document.h"
#include "host/wx/host_dialogs.h"

// Last: Xlib defines macros (None, Status) that clash with the names of the headers above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace mervato {

namespace {

constexpr int kPollMilliseconds = 50;

// Ends the dialog once the run-time is asked to end.
class EndingPoll : public wxTimer {
  public:
    EndingPoll(wxDialog* dialog, const std::function<bool()>& ending)
        : dialog_(dialog), ending_(ending) {}
    void Notify() override {
        if (!ending_() || !dialog_->IsModal()) return;
        Stop();
        dialog_->EndModal(wxID_CANCEL);
    }

  private:
    wxDialog* dialog_;
    const std::function<bool()>& ending_;
};

struct CloseWatch {
    Atom protocols;
    Atom delete_window;
    const std::function<void()>* close_requested;
};

// The window manager's close request reaches the main window as a client message; the toolkit
// drops it while another window holds the modal grab, so it is read here before the toolkit.
GdkFilterReturn on_window_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    const auto* watch = static_cast<const CloseWatch*>(data);
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type == ClientMessage && event->xclient.message_type == watch->protocols &&
        static_cast<Atom>(event->xclient.data.l[0]) == watch->delete_window)
        (*watch->close_requested)();
    return GDK_FILTER_CONTINUE;
}

}  // namespace

int show_startup_dialog(wxDialog* dialog, wxWindow* main_window,
                        const std::function<bool()>& ending,
                        const std::function<void()>& close_requested) {
    GdkWindow* window = main_window != nullptr && main_window->GetHandle() != nullptr
                            ? gtk_widget_get_window(main_window->GetHandle())
                            : nullptr;
    if (window != nullptr && !GDK_IS_X11_WINDOW(window)) window = nullptr;
    CloseWatch watch{};
    if (window != nullptr) {
        GdkDisplay* display = gdk_window_get_display(window);
        watch = {gdk_x11_get_xatom_by_name_for_display(display, "WM_PROTOCOLS"),
                 gdk_x11_get_xatom_by_name_for_display(display, "WM_DELETE_WINDOW"),
                 &close_requested};
        gdk_window_add_filter(window, on_window_event, &watch);
    }
    EndingPoll poll(dialog, ending);
    poll.Start(kPollMilliseconds);
    const int answer = dialog->ShowModal();
    poll.Stop();
    if (window != nullptr) gdk_window_remove_filter(window, on_window_event, &watch);
    return answer;
}

void show_startup_message(wxWindow* main_window, const std::u16string& text,
                          const std::function<bool()>& ending,
                          const std::function<void()>& close_requested) {
    if (ending()) return;
    // The generic dialog is a toolkit dialog of its own, which EndModal can end; the native
    // message box runs a loop that only its buttons end.
    wxGenericMessageDialog message(main_window, to_wx(text), to_wx(kWindowTitle),
                                   wxOK | wxICON_ERROR);
    show_startup_dialog(&message, main_window, ending, close_requested);
}

}  // namespace mervato
