// The packed demonstration run as its own process: SIGTERM and SIGHUP close its window the
// normal way (placement, bar state and format keys written) with exit status 0, and the next
// start restores the saved placement.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "host/support/scratch_files.h"
#include "host/wx/wx_app.h"
#include "tests/host/gui/support/gui_harness.h"

// Last: Xlib's macros clash with the names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace mervato {
namespace {

using namespace std::chrono_literals;

constexpr char kDemo[] = MV_BINARY_DIR "/host/mervato-demo";
constexpr char kCaption[] = "Mervato demo - Mervato Runtime";

std::string settings_path() {
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Tolvenic/mervato-demo.ini";
}

// The top-level window with the caption, or 0.
Window find_window(Display* display) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned k = 0; k < count && found == 0; ++k) {
        char* name = nullptr;
        if (XFetchName(display, children[k], &name) != 0 && name != nullptr) {
            if (std::string(name) == kCaption) found = children[k];
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

struct Demo {
    pid_t pid = -1;
    Display* display = XOpenDisplay(nullptr);
    Window window = 0;

    // Starts the demo and waits until its window is on the screen.
    bool start() {
        char* argv[] = {const_cast<char*>(kDemo), nullptr};
        if (posix_spawn(&pid, kDemo, nullptr, nullptr, argv, environ) != 0) return false;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            window = find_window(display);
            if (window != 0) {
                std::this_thread::sleep_for(300ms);  // start-up finishes
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // The exit status after the signal, or -1 when the process did not exit within 5 s.
    int stop(int signal) {
        kill(pid, signal);
        const auto end = std::chrono::steady_clock::now() + 5s;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    wxPoint position() const {
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return {x, y};
    }
    ~Demo() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

TEST(Signals, CloseTheWindowTheNormalWayAndTheNextStartRestoresItsPlacement) {
    ASSERT_TRUE(std::filesystem::exists(kDemo)) << kDemo;
    std::filesystem::remove(settings_path());
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        Demo demo;
        ASSERT_NE(demo.display, nullptr);
        ASSERT_TRUE(demo.start());
        if (signal == SIGHUP) {
            // The placement written by the first run, moved by hand, is where the window opens.
            EXPECT_EQ(demo.position(), wxPoint(50, 60));
        }
        EXPECT_EQ(demo.stop(signal), 0);
        FileSettingsStore settings(settings_path());
        for (const char* key : {"WindowFlags", "WindowShowCmd", "WindowLeft", "WindowRight",
                                "WindowTop", "WindowBottom", "FormatType", "FormatNDigits",
                                "FormatImagSymbol", "FormatLoose"})
            EXPECT_NE(settings.get_string(kSettingsGroup, key, ""), "") << key;
        for (const char* key : {"ToolbarVisible", "StatusBarVisible"})
            EXPECT_EQ(settings.get_integer(kBarSettingsGroup, key, -1), 1) << key;
        if (signal == SIGTERM) {
            const int64_t width = settings.get_integer(kSettingsGroup, "WindowRight", 0) -
                                  settings.get_integer(kSettingsGroup, "WindowLeft", 0);
            const int64_t height = settings.get_integer(kSettingsGroup, "WindowBottom", 0) -
                                   settings.get_integer(kSettingsGroup, "WindowTop", 0);
            settings.set_integer(kSettingsGroup, "WindowLeft", 50);
            settings.set_integer(kSettingsGroup, "WindowTop", 60);
            settings.set_integer(kSettingsGroup, "WindowRight", 50 + width);
            settings.set_integer(kSettingsGroup, "WindowBottom", 60 + height);
        }
    }
}

}  // namespace
}  // namespace mervato
