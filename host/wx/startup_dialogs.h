// The modal dialogs of start-up (the reason an image cannot be restored, the recovery file
// dialog) run while the application object is still starting, before the message loop: they
// must end by themselves when the run-time is asked to end, or nothing else would end them.
#pragma once

#include <functional>
#include <string>

class wxDialog;
class wxWindow;

namespace mervato {

/// Shows the dialog modally. While it is open, `ending` is polled every 50 ms and a true answer
/// ends the dialog as cancelled (wxID_CANCEL). Answers the dialog's ShowModal result.
int show_startup_dialog(wxDialog* dialog, const std::function<bool()>& ending);

/// The message of a failed start (title "Mervato Runtime", one OK button) over the main window,
/// run by show_startup_dialog; nothing is shown when `ending` already answers true.
void show_startup_message(wxWindow* main_window, const std::u16string& text,
                          const std::function<bool()>& ending);

}  // namespace mervato
