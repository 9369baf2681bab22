// The window tests' main and helpers. The toolkit is started with wxEntryStart and one event
// loop stays active for the whole program, so that tests pump it in steps instead of handing
// control to MainLoop. Screenshots and key presses go through a display connection of the
// harness's own.
#include "tests/host/gui/support/gui_harness.h"

#include <cstdio>
#include <filesystem>

// GoogleTest before Xlib, whose macros (None, Bool) break its templates.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/window.h>

namespace mervato::gui_testing {

namespace {

Display* harness_display() {
    static Display* display = XOpenDisplay(nullptr);
    return display;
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

std::unique_ptr<RasterImage> capture_window(wxWindow* window, const std::string& name) {
    Display* display = harness_display();
    const wxRect r = window->GetScreenRect();
    auto image = std::make_unique<RasterImage>(r.width, r.height);
    if (display == nullptr || r.width <= 0 || r.height <= 0) return image;
    XSync(display, False);
    XImage* shot = XGetImage(display, DefaultRootWindow(display), r.x, r.y,
                             static_cast<unsigned>(r.width), static_cast<unsigned>(r.height),
                             AllPlanes, ZPixmap);
    if (shot != nullptr) {
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x)
                image->set_pixel(x, y, static_cast<uint32_t>(XGetPixel(shot, x, y)) & 0xFFFFFF);
        XDestroyImage(shot);
    }
    const std::string path = artefact_folder() + "/" + name + ".png";
    image->write_png(path.c_str());
    return image;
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

void move_pointer(int x, int y) {
    Display* display = harness_display();
    if (display == nullptr) return;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
}

}  // namespace mervato::gui_testing

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (wxApp::GetInitializerFunction() == nullptr) wxApp::SetInstance(new wxApp);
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
