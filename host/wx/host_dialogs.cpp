// Message boxes and the input dialog of the engine's dialog requests. Texts cross the toolkit's
// boundary here: host wide strings (UTF-16 without surrogate pairs) to and from wxString.
#include "host/wx/host_dialogs.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace mervato {

namespace {

constexpr unsigned kReplacement = 0xFFFD;

// The main window, owner of every dialog; null before it exists.
wxWindow* main_window() { return wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr; }

}  // namespace

void show_engine_error(wxWindow* window, EngineHost& host, int status, const char* fallback) {
    const char* text = host.mv_error_text(status);
    show_engine_error_text(window, text != nullptr && text[0] != 0 ? wxString::FromUTF8(text)
                                                                   : wxString(fallback));
}

void show_engine_error_text(wxWindow* window, const wxString& text) {
    wxWindow* top = window != nullptr ? wxGetTopLevelParent(window) : nullptr;
    wxMessageBox(text, top != nullptr ? top->GetLabel() : wxString(), wxOK, top);
}

wxString to_wx(const std::u16string& text) {
    wxString out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // A surrogate half on its own is no character the toolkit can show.
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        out += wxUniChar(surrogate ? kReplacement : static_cast<unsigned>(c));
    }
    return out;
}

std::u16string from_wx(const wxString& text) {
    std::u16string out;
    out.reserve(text.length());
    for (wxUniChar c : text) {
        // Host texts have no surrogate pairs: characters beyond 0xFFFF are dropped, as the
        // UTF-8 decoder drops four-byte sequences.
        const unsigned v = c.GetValue();
        if (v <= 0xFFFF) out += static_cast<char16_t>(v);
    }
    return out;
}

MVInputDialog::MVInputDialog(wxWindow* parent, const std::u16string& title,
                             const std::u16string& prompt, const std::u16string& text)
    : wxDialog(parent, wxID_ANY, to_wx(title)) {
    // Laid out in dialog units: 240 x 102, the prompt and the edit one above the other, the
    // buttons in the lower right corner.
    auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    new wxStaticText(this, kInputPromptId, to_wx(prompt), at(5, 8), size(230, 28));
    edit_ = new wxTextCtrl(this, kInputTextId, to_wx(text), at(5, 44), size(230, 28),
                           wxTE_MULTILINE | wxBORDER_SUNKEN);
    new wxButton(this, wxID_CANCEL, "Cancel", at(140, 80), size(40, 14));
    auto* ok = new wxButton(this, wxID_OK, "OK", at(192, 80), size(40, 14));
    ok->SetDefault();
    SetClientSize(size(240, 102));
    // The edit keeps no Enter for itself: Enter presses the default button, Ctrl+Enter writes
    // a line end (the toolkit's multi-line edit would take every Enter as a line end).
    edit_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& key) {
        const int code = key.GetKeyCode();
        if (code != WXK_RETURN && code != WXK_NUMPAD_ENTER) {
            key.Skip();
        } else if (key.GetModifiers() == wxMOD_CONTROL) {
            edit_->WriteText("\n");
        } else if (key.GetModifiers() == wxMOD_NONE) {
            EndModal(wxID_OK);
        }
    });
    edit_->SetFocus();
}

std::u16string MVInputDialog::text() const { return from_wx(edit_->GetValue()); }

bool WxDialogUi::message_box(const std::u16string& caption, const std::u16string& text,
                             bool question) {
    wxMessageDialog box(main_window(), to_wx(text), to_wx(caption),
                        question ? wxOK | wxCANCEL : wxOK);
    return box.ShowModal() == wxID_OK;
}

bool WxDialogUi::input_dialog(const std::u16string& title, const std::u16string& prompt,
                              std::u16string* text) {
    MVInputDialog dialog(main_window(), title, prompt, *text);
    if (dialog.ShowModal() != wxID_OK) return false;
    *text = dialog.text();
    return true;
}

}  // namespace mervato
