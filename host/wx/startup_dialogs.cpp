// Start-up dialogs that end when the run-time is asked to end: a timer polls the request and
// ends the dialog as cancelled.
#include "host/wx/startup_dialogs.h"

#include <wx/dialog.h>
#include <wx/msgdlg.h>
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

}  // namespace

int show_startup_dialog(wxDialog* dialog, const std::function<bool()>& ending) {
    EndingPoll poll(dialog, ending);
    poll.Start(kPollMilliseconds);
    const int answer = dialog->ShowModal();
    poll.Stop();
    return answer;
}

void show_startup_message(wxWindow* main_window, const std::u16string& text,
                          const std::function<bool()>& ending) {
    if (ending()) return;
    // The generic dialog is a toolkit dialog of its own, which EndModal can end; the native
    // message box runs a loop that only its buttons end.
    wxGenericMessageDialog message(main_window, to_wx(text), to_wx(kWindowTitle),
                                   wxOK | wxICON_ERROR);
    show_startup_dialog(&message, ending);
}

}  // namespace mervato
