// The window program's services for the host's built-ins: the toolkit's file-open and
// file-save dialogs, the desktop's default opener and the main window's close request.
#pragma once

#include <functional>
#include <string>

#include "host/desktop_opener.h"
#include "host/host_internal.h"

class wxDialog;
class wxWindow;

namespace mervato {

/// The file dialog running now, null when none: tests look at it and end it.
wxDialog* running_file_dialog();

class WxWindowServices : public HostWindowServices {
  public:
    /// parent: the dialogs' parent window (null: none); close: the main window's close request.
    WxWindowServices(std::function<wxWindow*()> parent, std::function<void()> close);

    bool open_file_dialog(const std::string& title, const std::string& filter,
                          std::string* path) override;
    bool save_file_dialog(const std::string& title, const std::string& default_name,
                          std::string* path) override;
    /// "xdg-open" with the text as its one argument.
    bool open_with_desktop(const char* url) override;
    void request_close() override;

  private:
    std::function<wxWindow*()> parent_;
    std::function<void()> close_;
};

}  // namespace mervato
