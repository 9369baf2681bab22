// A client of the X server that watches other programs' windows: starts a program as a child
// process, finds its top-level windows by name, captures them as RasterImage pictures and gives
// them the keyboard focus. Used by the window tests and the host benchmarks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/raster/raster_driver.h"

struct _XDisplay;  // Display

namespace mervato::gui_testing {

/// Starts `command` (the program and its arguments) in `folder` with the current environment
/// changed by `environment`: each entry "NAME=value" sets a variable, "NAME" alone removes it.
/// Standard output and error go to `output_path` when it is not empty. Answers the child's
/// process id, -1 when it cannot start.
pid_t start_program(const std::vector<std::string>& command,
                    const std::vector<std::string>& environment, const std::string& folder,
                    const std::string& output_path = {});
/// Waits up to `seconds` for the child to end; true with its wait status when it did.
bool wait_for_exit(pid_t child, double seconds, int* status);
/// Kills the child (SIGKILL) when it still runs and reaps it.
void kill_program(pid_t child);

/// An empty folder of the name under $HOME (with_display.sh gives every program its own), made
/// anew.
std::string fresh_folder(const std::string& name);

/// Seconds of a monotonic clock, for deadlines.
double now_seconds();
void sleep_seconds(double seconds);

/// The pixels 0xRRGGBB of a rectangle of the screen, read from the root window (which, unlike
/// a window reaching past the screen, can always be read); null when it cannot be read.
std::unique_ptr<RasterImage> read_screen(_XDisplay* display, int x, int y, int width,
                                         int height);

/// The window's position on the screen and its size.
struct WindowBox {
    int x = 0, y = 0, width = 0, height = 0;
};

class XDisplay {
public:
    /// Connects to $DISPLAY; ok() is false without one.
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return display_ != nullptr; }

    /// The viewable top-level windows (the root's children), in stacking order.
    std::vector<unsigned long> top_levels();
    /// The window's title: _NET_WM_NAME in UTF-8, else WM_NAME.
    std::string name(unsigned long window);
    /// Polls until a viewable top-level window named `title` exists; 0 after `seconds`.
    unsigned long wait_for_window(const std::string& title, double seconds);
    /// Polls until a viewable top-level window other than those listed exists; 0 after `seconds`.
    unsigned long wait_for_other_window(const std::vector<unsigned long>& known, double seconds);
    /// Polls until the window is gone or no longer viewable; false after `seconds`.
    bool wait_until_closed(unsigned long window, double seconds);
    bool box(unsigned long window, WindowBox* box);

    /// The window's pixels as they are on the screen (its part within the screen, with whatever
    /// lies above it); null when none of it is on the screen.
    std::unique_ptr<RasterImage> capture(unsigned long window);

    /// The pixel 0xRRGGBB at window-relative (x, y); -1 when it cannot be read.
    int64_t pixel(unsigned long window, int x, int y);

    /// Gives the window the keyboard focus (no window manager does).
    void focus(unsigned long window);
    /// Sends the window manager's close message (WM_DELETE_WINDOW), as its close button does.
    void request_close(unsigned long window);

private:
    _XDisplay* display_ = nullptr;
};

}  // namespace mervato::gui_testing
