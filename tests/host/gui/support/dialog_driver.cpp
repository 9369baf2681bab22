/*
 * Finds a dialog by comparing the X server's top-level windows with a snapshot taken at
 * construction, so a driver must be created before its dialog opens.
 */
#include "tests/host/gui/support/dialog_driver.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "tests/host/gui/support/gui_harness.h"
#include "tests/host/gui/support/x_display.h"

namespace mervato::gui_testing {

XDisplay& x_display() {
    static XDisplay d;
    return d;
}

DialogDriver::DialogDriver(std::function<void(unsigned long)> action)
    : before_(x_display().top_levels()), action_(std::move(action)) {
    Start(20);
}

void DialogDriver::Notify() {
    if (done_) return;
    for (unsigned long w : x_display().top_levels()) {
        if (std::find(before_.begin(), before_.end(), w) != before_.end()) continue;
        // Marked done and stopped before pump_events below, which dispatches timer events: a
        // nested Notify must not run the action again.
        done_ = true;
        Stop();
        title_ = x_display().name(w);
        // Keys go to the dialog: it gets the input focus, and the pointer rests on it.
        WindowBox box;
        x_display().box(w, &box);
        move_pointer(box.x + box.width / 2, box.y + box.height / 2);
        x_display().focus(w);
        // Gives the toolkit time to handle the pointer and focus changes before the action sends
        // input.
        pump_events(std::chrono::milliseconds(100));
        action_(w);
        return;
    }
}

}  // namespace mervato::gui_testing
