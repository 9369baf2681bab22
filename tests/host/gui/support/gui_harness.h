// The window tests' harness: a GoogleTest main that starts the toolkit without entering its
// main loop, event pumping with time-outs, screenshots of windows as PNG files read back from
// the X server, pixel probes and key presses through XTest.
//
// A test program that needs its own application object declares it with
// wxIMPLEMENT_APP_NO_MAIN(TheApp); otherwise the harness makes a plain wxApp. The harness main
// calls no OnInit: tests that start the application call wxTheApp->CallOnInit() themselves.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "render/raster/raster_driver.h"

class wxWindow;

namespace mervato::gui_testing {

/// Processes pending toolkit events and timers for the given time.
void pump_events(std::chrono::milliseconds duration);
/// Processes events until predicate holds; false when timeout passed first.
bool pump_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

/// The window's on-screen pixels (read from the root window over its screen rectangle, the
/// frame's decorations excluded), also written as <name>.png under the artefact folder.
std::unique_ptr<RasterImage> capture_window(wxWindow* window, const std::string& name);
/// The pixels of a screen rectangle, also written as <name>.png under the artefact folder.
/// Callable from any thread: each thread has a display connection of its own.
std::unique_ptr<RasterImage> capture_screen(int x, int y, int width, int height,
                                            const std::string& name);
/// The pixel 0xRRGGBB at window-relative (x, y) of a capture.
uint32_t probe(const RasterImage& image, int x, int y);
/// True when at least one pixel of the window-relative rectangle differs from background
/// (text or an icon was drawn there).
bool any_pixel_differs(const RasterImage& image, int x, int y, int width, int height,
                       uint32_t background);

/// X key symbols of the keys the tests press (X11/keysymdef.h values).
inline constexpr unsigned kKeyControl = 0xffe3;  // XK_Control_L
inline constexpr unsigned kKeyShift = 0xffe1;    // XK_Shift_L
inline constexpr unsigned kKeyPause = 0xff13;    // XK_Pause
inline constexpr unsigned kKeyBreak = 0xff6b;    // XK_Break
inline constexpr unsigned kKeyReturn = 0xff0d;   // XK_Return
inline constexpr unsigned kKeyEscape = 0xff1b;   // XK_Escape

/// Presses or releases one key through XTest and flushes the display connection (any thread).
void key_event(unsigned keysym, bool down);
/// Presses the modifiers, presses and releases the key, releases the modifiers.
void press_key(unsigned keysym, std::initializer_list<unsigned> modifiers = {});

/// Moves the pointer to screen position (x, y) through XTest.
void move_pointer(int x, int y);
/// Moves the pointer to screen position (x, y) and clicks the left button there through XTest.
void click_pointer(int x, int y);

/// Packs the application source behind a stand-in executable, makes it the executable the
/// run-time loads and runs the application object's start-up (the program's application
/// object must be the run-time's). False when packing or start-up fails.
bool start_application(const std::string& name, const std::string& source);

/// Folder of screenshots and other artefacts of the window tests (created on first use).
std::string artefact_folder();

}  // namespace mervato::gui_testing
