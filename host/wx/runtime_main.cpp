// The run-time's entry: the window when a display can be opened, else the run without a window
// that writes the first figure to "<program>.png" and shows the console on the standard
// streams. The command line is never read.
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
        // Nothing hides the console: the application's output goes to standard output, the
        // engine's reports and the run-time's own to standard error.
        set_host_console({stdout, stderr});
        const std::string figure = headless_figure_name(executable);
        host_console_message("mervato: no display; running the application without a window "
                             "and writing its first figure to " + figure);
        // Nothing of the toolkit starts: the settings file is read without it.
        SettingsFileReader settings(FileSettingsStore::default_path());
        const int status = run_image_headless(executable.c_str(), figure.c_str(), &settings);
        std::fflush(stdout);
        return status == 0 ? 0 : 1;
    }
    int argc = 1;
    char* arguments[] = {program, nullptr};
    return wxEntry(argc, arguments);
}

}  // namespace mervato
