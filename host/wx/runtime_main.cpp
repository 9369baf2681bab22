// The run-time's entry: the window when a display can be opened, else the run without a window
// that writes the first figure to a PNG file. The command line is never read.
#include "host/wx/runtime_main.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/init.h>

#include "host/headless.h"
#include "host/wx/wx_app.h"

// Last: Xlib defines macros (None, Status) that clash with the names of the headers above.
#include <X11/Xlib.h>

wxIMPLEMENT_APP_NO_MAIN(mervato::MVApp);

namespace mervato {
namespace {

constexpr char kHeadlessFigure[] = "demo.png";

bool display_available() {
    // Without a display name there is nothing to connect to: the toolkit is left alone.
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

int run_runtime(char* program) {
    // Placement and the break poll need window positions and the keyboard state, which only X
    // gives (XWayland on a Wayland desktop).
    setenv("GDK_BACKEND", "x11", 0);
    const std::string executable = utf16_to_utf8(host_executable_path());
    if (!display_available()) {
        std::printf("mervato: no display; running the application without a window and writing "
                    "its first figure to %s\n",
                    kHeadlessFigure);
        std::fflush(stdout);
        // Nothing of the toolkit starts: the settings file is read without it.
        SettingsFileReader settings(FileSettingsStore::default_path());
        return run_image_headless(executable.c_str(), kHeadlessFigure, &settings) == 0
                   ? 0
                   : 1;
    }
    int argc = 1;
    char* arguments[] = {program, nullptr};
    return wxEntry(argc, arguments);
}

}  // namespace mervato
