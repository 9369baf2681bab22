// mervato: the run-time. It runs the application appended to its own executable in a window;
// without a display it runs the application headless and writes its first figure to a PNG file.
// The command line is never read.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/init.h>

#include "host/headless.h"
#include "host/wx/wx_app.h"

wxIMPLEMENT_APP_NO_MAIN(mervato::MVApp);

namespace {

constexpr char kHeadlessFigure[] = "demo.png";

bool display_available() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

int main(int, char** argv) {
    // Placement and the break poll need window positions and the keyboard state, which only X
    // gives (XWayland on a Wayland desktop).
    setenv("GDK_BACKEND", "x11", 0);
    const std::string executable = mervato::utf16_to_utf8(mervato::host_executable_path());
    if (!display_available()) {
        std::printf("mervato: no display; running the application without a window and writing "
                    "its first figure to %s\n",
                    kHeadlessFigure);
        std::fflush(stdout);
        // The settings file asks the toolkit's console application for its standard paths.
        wxAppConsole console;
        mervato::FileSettingsStore settings(mervato::FileSettingsStore::default_path());
        return mervato::run_image_headless(executable.c_str(), kHeadlessFigure, &settings) == 0
                   ? 0
                   : 1;
    }
    int argc = 1;
    char* arguments[] = {argv[0], nullptr};
    return wxEntry(argc, arguments);
}
