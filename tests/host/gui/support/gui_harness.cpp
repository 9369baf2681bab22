// The window tests' main and helpers. The toolkit is started with wxEntryStart and one event
// loop stays active for the whole program, so that tests pump it in steps instead of handing
// control to MainLoop. Screenshots and key presses go through a display connection of the
// harness's own.
#include "tests/host/gui/support/gui_harness.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/window.h>

#include "host/support/packed_app.h"
#include "host/support/scratch_files.h"
#include "tests/host/gui/support/x_display.h"

// Last: Xlib defines macros (None, Status) that clash with the names of the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace mervato::gui_testing {

namespace {

// One connection per thread: Xlib connections are not shared between threads here.
Display* harness_display() {
    thread_local Display* display = XOpenDisplay(nullptr);
    return display;
}

// A toolkit assertion would open a modal dialog and hang the test: it fails the test instead.
void fail_on_assert(const wxString& file, int line, const wxString& function,
                    const wxString& condition, const wxString& message) {
    ADD_FAILURE() << "toolkit assertion " << condition.utf8_string() << " in "
                  << function.utf8_string() << " (" << file.utf8_string() << ":" << line
                  << "): " << message.utf8_string();
}

void pump_once() {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop == nullptr) return;
    loop->DispatchTimeout(2);
    while (loop->Pending()) loop->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

}  // namespace

void pump_events(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    do {
        pump_once();
    } while (std::chrono::steady_clock::now() < end);
}

bool pump_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        pump_once();
    }
}

std::string artefact_folder() {
    std::filesystem::create_directories(MV_GUI_ARTEFACTS);
    return MV_GUI_ARTEFACTS;
}

std::unique_ptr<RasterImage> capture_screen(int x, int y, int width, int height,
                                            const std::string& name) {
    std::unique_ptr<RasterImage> image = read_screen(harness_display(), x, y, width, height);
    if (image == nullptr)
        image = std::make_unique<RasterImage>(std::max(width, 1), std::max(height, 1));
    const std::string path = artefact_folder() + "/" + name + ".png";
    image->write_png(path.c_str());
    return image;
}

std::unique_ptr<RasterImage> capture_window(wxWindow* window, const std::string& name) {
    // Whatever the toolkit still has to draw is drawn first.
    window->Update();
    pump_events(std::chrono::milliseconds(50));
    const wxRect r = window->GetScreenRect();
    return capture_screen(r.x, r.y, r.width, r.height, name);
}

uint32_t probe(const RasterImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

bool any_pixel_differs(const RasterImage& image, int x, int y, int width, int height,
                       uint32_t background) {
    for (int j = y; j < y + height; ++j)
        for (int i = x; i < x + width; ++i)
            if (probe(image, i, j) != (background & 0xFFFFFF)) return true;
    return false;
}

void key_event(unsigned keysym, bool down) {
    Display* display = harness_display();
    if (display == nullptr) return;
    const KeyCode code = XKeysymToKeycode(display, keysym);
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XFlush(display);
}

void press_key(unsigned keysym, std::initializer_list<unsigned> modifiers) {
    for (unsigned m : modifiers) key_event(m, true);
    key_event(keysym, true);
    key_event(keysym, false);
    for (unsigned m : modifiers) key_event(m, false);
}

bool start_application(const std::string& name, const std::string& source) {
    const std::string packed = testing::scratch_folder() + "/" + name;
    if (!testing::pack_application(packed, source)) return false;
    set_host_executable_path(utf8_to_utf16(packed.c_str(), -1));
    if (!wxTheApp->CallOnInit()) return false;
    pump_events(std::chrono::milliseconds(300));
    return true;
}

void move_pointer(int x, int y) {
    Display* display = harness_display();
    if (display == nullptr) return;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
}

void click_pointer(int x, int y) {
    Display* display = harness_display();
    if (display == nullptr) return;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

}  // namespace mervato::gui_testing

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (wxApp::GetInitializerFunction() == nullptr) wxApp::SetInstance(new wxApp);
    wxSetAssertHandler(mervato::gui_testing::fail_on_assert);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "gui_harness: the toolkit cannot start (no display?)\n");
        return 1;
    }
    int status = 0;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        status = RUN_ALL_TESTS();
    }
    wxEntryCleanup();
    return status;
}
