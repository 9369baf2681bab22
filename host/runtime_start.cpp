// The run-time's start: the run without a window here, the window through the module. The module
// is opened only when a display answers, so that a run without one resolves no toolkit library;
// a display without a loadable module is an error, never a silent run without the window.
#include "host/runtime_start.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "host/headless.h"
#include "host/host_internal.h"

#ifndef MV_WINDOW_MODULE_DIR
#error "MV_WINDOW_MODULE_DIR names the folder the window module is installed in"
#endif

namespace mervato {

namespace {

bool is_file(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

}  // namespace

std::vector<std::string> window_module_folders(std::string_view executable) {
    std::vector<std::string> folders;
    const size_t cut = executable.find_last_of('/');
    if (cut != std::string_view::npos)
        folders.emplace_back(executable.substr(0, cut == 0 ? 1 : cut));
    const std::string compiled_in = MV_WINDOW_MODULE_DIR;
    if (!compiled_in.empty() && (folders.empty() || folders[0] != compiled_in))
        folders.push_back(compiled_in);
    return folders;
}

MervatoWindowMain* open_window_module(const std::vector<std::string>& folders,
                                      std::string* reason) {
    std::string searched;
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + kWindowModuleFile;
        if (!is_file(path)) {
            searched += (searched.empty() ? "" : ", ") + folder;
            continue;
        }
        // Every symbol is bound now, so that a module that does not fit this run-time is refused
        // here with the loader's reason rather than failing at its first call.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            *reason = dlerror();
            return nullptr;
        }
        void* entry = dlsym(module, kWindowModuleEntry);
        if (entry == nullptr) {
            *reason = dlerror();
            dlclose(module);
            return nullptr;
        }
        return reinterpret_cast<MervatoWindowMain*>(entry);
    }
    *reason = std::string("no ") + kWindowModuleFile + " in " +
              (searched.empty() ? std::string("any folder") : searched);
    return nullptr;
}

bool display_available() {
    // Without a display name there is nothing to connect to: no X library is opened.
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') return false;
    // The library stays loaded: the window module, opened next, needs it again.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr) return false;
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    const auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    const auto close = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
    if (open == nullptr || close == nullptr) return false;
    void* display = open(nullptr);
    if (display == nullptr) return false;
    close(display);
    return true;
}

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
        host_console_message(
            "mervato: no display; running the application without a window "
            "and writing its first figure to " +
            figure);
        SettingsFileReader settings(settings_file_path());
        const int status = run_image_headless(executable.c_str(), figure.c_str(), &settings);
        std::fflush(stdout);
        return status == 0 ? 0 : 1;
    }
    std::string reason;
    MervatoWindowMain* window_main = open_window_module(window_module_folders(executable), &reason);
    if (window_main == nullptr) {
        std::fprintf(stderr,
                     "mervato: a display is present but the window module %s cannot be "
                     "loaded: %s\n",
                     kWindowModuleFile, reason.c_str());
        return 1;
    }
    int argc = 1;
    char* arguments[] = {program, nullptr};
    return window_main(argc, arguments);
}

}  // namespace mervato
