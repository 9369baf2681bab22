// The window program's services for the host's built-ins: the toolkit's file-open and
// file-save dialogs, the desktop's default opener and the main window's close request.
#pragma once

#include <functional>
#include <string>

#include "host/host.h"

class wxDialog;
class wxWindow;

namespace mervato {

/// Runs a program from an argument vector (ended by null) without a shell and without waiting
/// for it; true when it started.
using DesktopLauncher = bool (*)(const char* const* argv);
/// posix_spawnp of argv[0]; the child is reaped by a thread of its own.
bool spawn_detached(const char* const* argv);
/// Tests record the argument vector instead; null restores spawn_detached.
void set_desktop_launcher(DesktopLauncher launcher);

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
