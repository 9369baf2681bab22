// The window program's services for the host's built-ins. The desktop opener gets the text as
// one argument of an argument vector: no shell ever sees it.
#include "host/wx/window_services.h"

#include <utility>

#include <wx/dialog.h>
#include <wx/filedlg.h>

namespace mervato {

namespace {

// Turns the host's dialog, opener and close requests into toolkit calls. Both dialog methods build
// a dialog on the stack and pass it to run_file_dialog, which shows it modally and converts the
// answer. While the modal loop runs, g_running points at that dialog, so code called from the loop
// can reach it through running_file_dialog. The pointer is cleared before the dialog goes out of
// scope.
wxDialog* g_running = nullptr;

// Runs the dialog and hands back the chosen path as UTF-8.
bool run_file_dialog(wxFileDialog* dialog, std::string* path) {
    g_running = dialog;
    const int answer = dialog->ShowModal();
    g_running = nullptr;
    // Any answer but OK leaves *path untouched, so a caller reads it only after true.
    if (answer != wxID_OK) return false;
    *path = dialog->GetPath().utf8_string();
    return true;
}

}  // namespace

wxDialog* running_file_dialog() {
    return g_running;
}

WxWindowServices::WxWindowServices(std::function<wxWindow*()> parent,
                                   std::function<void()> close)
    : parent_(std::move(parent)), close_(std::move(close)) {}

bool WxWindowServices::open_file_dialog(const std::string& title, const std::string& filter,
                                        std::string* path) {
    const wxString message = title.empty() ? wxString(wxFileSelectorPromptStr)
                                           : wxString::FromUTF8(title);
    const wxString wildcard =
        filter.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : wxString::FromUTF8(filter);
    // The parent function is called anew for each dialog, so a window made after this object was
    // built is still found.
    wxFileDialog dialog(parent_ ? parent_() : nullptr, message, wxEmptyString, wxEmptyString,
                        wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    return run_file_dialog(&dialog, path);
}

bool WxWindowServices::save_file_dialog(const std::string& title, const std::string& default_name,
                                        std::string* path) {
    const wxString message = title.empty() ? wxString(wxFileSelectorPromptStr)
                                           : wxString::FromUTF8(title);
    wxFileDialog dialog(parent_ ? parent_() : nullptr, message, wxEmptyString,
                        wxString::FromUTF8(default_name), wxFileSelectorDefaultWildcardStr,
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    return run_file_dialog(&dialog, path);
}

bool WxWindowServices::open_with_desktop(const char* url) {
    return open_with_desktop_opener(url);
}

void WxWindowServices::request_close() {
    // Without a close function the request does nothing.
    if (close_) close_();
}

}  // namespace mervato
