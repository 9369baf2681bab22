// Drives a modal dialog as a user would: while the dialog runs its modal loop, a timer waits for
// a new top-level window, moves the pointer onto it, gives it the keyboard focus and runs the
// test's action on it once (XTest keys, for instance).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/timer.h>

namespace mervato::gui_testing {

class XDisplay;

/// The window tests' own connection to the X server, for finding and focusing dialogs.
XDisplay& x_display();

class DialogDriver : public wxTimer {
  public:
    /// Starts watching for a top-level window that does not exist yet.
    explicit DialogDriver(std::function<void(unsigned long)> action);
    void Notify() override;
    /// True once the action ran.
    bool done() const { return done_; }
    /// The new window's title.
    const std::string& title() const { return title_; }

  private:
    std::vector<unsigned long> before_;
    std::function<void(unsigned long)> action_;
    bool done_ = false;
    std::string title_;
};

}  // namespace mervato::gui_testing
