// Start-up dialogs that end when the run-time is asked to end: a timer polls the request and
// ends the dialog, and an emission hook on the toolkit's delete signal passes on the close
// request of the main window, which the toolkit drops while a modal dialog is open.
#include "host/wx/startup_dialogs.h"

#include <gtk/gtk.h>

#include <wx/dialog.h>
#include <wx/generic/msgdlgg.h>
#include <wx/timer.h>

#include "host/document.h"
#include "host/wx/host_dialogs.h"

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
    GtkWidget* window;
    const std::function<void()>* close_requested;
};

gboolean on_delete_emission(GSignalInvocationHint*, guint count, const GValue* values,
                            gpointer data) {
    const auto* watch = static_cast<const CloseWatch*>(data);
    if (count > 0 && G_VALUE_HOLDS_OBJECT(&values[0]) &&
        g_value_get_object(&values[0]) == static_cast<gpointer>(watch->window))
        (*watch->close_requested)();
    return TRUE;  // stay installed
}

}  // namespace

int show_startup_dialog(wxDialog* dialog, wxWindow* main_window,
                        const std::function<bool()>& ending,
                        const std::function<void()>& close_requested) {
    CloseWatch watch{main_window != nullptr ? main_window->GetHandle() : nullptr,
                     &close_requested};
    const guint signal = g_signal_lookup("delete-event", GTK_TYPE_WIDGET);
    const gulong hook = watch.window != nullptr
                            ? g_signal_add_emission_hook(signal, 0, on_delete_emission, &watch,
                                                         nullptr)
                            : 0;
    EndingPoll poll(dialog, ending);
    poll.Start(kPollMilliseconds);
    const int answer = dialog->ShowModal();
    poll.Stop();
    if (hook != 0) g_signal_remove_emission_hook(signal, hook);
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
