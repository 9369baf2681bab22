// The run-time's start. Without a display the application runs here, without a window; with one,
// the window module (every part that needs the toolkit) is opened and runs it. The executable
// itself links no toolkit library, so the run without a window loads none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mervato {

/// The window module's file name and its one entry.
inline constexpr char kWindowModuleFile[] = "mervato-window.so";
inline constexpr char kWindowModuleEntry[] = "mervato_window_main";

extern "C" {
/// The window module's entry: runs the application appended to the executable in a window.
/// argc and argv are the toolkit's command line (argv[0] the program). Answers the exit status.
typedef int MervatoWindowMain(int argc, char** argv);
}

/// Where the window module is looked for, in this order: the folder of the executable, then the
/// folder compiled into the run-time (the build's or the installation's library folder).
/// `executable` is the executable's full path; an empty one gives the compiled-in folder alone.
std::vector<std::string> window_module_folders(std::string_view executable);

/// The window module opened from the first of `folders` that holds kWindowModuleFile, and its
/// entry; null with *reason set when there is none or it cannot be loaded (the reason names the
/// module and gives the loader's words).
MervatoWindowMain* open_window_module(const std::vector<std::string>& folders, std::string* reason);

/// Whether a display can be opened: DISPLAY names one and the X client library, opened for the
/// question alone, connects to it.
bool display_available();

/// Runs the application appended to the executable: in the window when a display can be opened,
/// otherwise without a window (the first figure written to "<program>.png" in the current
/// folder, <program> the executable's base name; the application's output on standard output,
/// the engine's error reports and the reason of a failure on standard error). `program` is
/// argv[0]. Answers the exit status: 0, or 1 when no figure was written or, with a display, the
/// window module cannot be loaded.
int run_runtime(char* program);

}  // namespace mervato
