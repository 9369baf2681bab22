// The host dialogs over the toolkit: message boxes on the main window and the input dialog with
// a prompt and an editable text. run_host_dialog (host/) turns the engine's UTF-8 requests into
// these calls and their answers back into UTF-8.
#pragma once

#include <string>

#include <wx/dialog.h>
#include <wx/string.h>

#include "host/host_internal.h"

class wxTextCtrl;

namespace mervato {

/// Control ids of the input dialog.
inline constexpr int kInputPromptId = 130;
inline constexpr int kInputTextId = 131;

/// The message box that shows the engine's text for an error number (fallback when the engine
/// has none) over the window, titled by the window's top-level title.
void show_engine_error(wxWindow* window, EngineHost& host, int status, const char* fallback);
/// The same message box with a text of the host's (the report of a failed handler).
void show_engine_error_text(wxWindow* window, const wxString& text);

/// Converts a host wide string to the toolkit's string and back.
wxString to_wx(const std::u16string& text);
std::u16string from_wx(const wxString& text);

/// The input dialog: the prompt, a multi-line edit, "Cancel" and the default button "OK",
/// titled by the title.
class MVInputDialog : public wxDialog {
  public:
    MVInputDialog(wxWindow* parent, const std::u16string& title, const std::u16string& prompt,
                  const std::u16string& text);

    /// The edited text (after OK).
    std::u16string text() const;
    wxTextCtrl* edit() const { return edit_; }

  private:
    wxTextCtrl* edit_;
};

/// The toolkit's dialogs for MVAppHost::set_dialog_ui.
class WxDialogUi : public HostDialogUi {
  public:
    bool message_box(const std::u16string& caption, const std::u16string& text,
                     bool question) override;
    bool input_dialog(const std::u16string& title, const std::u16string& prompt,
                      std::u16string* text) override;
};

}  // namespace mervato
