// The run without a window: when no display can be opened, the run-time still runs the
// application appended to its executable and writes its first figure as a PNG file. Nothing
// hides the console then: what handlers print reaches standard output, the engine's error
// reports standard error, and every reason why no figure was written is named there.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "host/host_internal.h"

namespace mervato {

/// The figure size of the run without a window, in pixels.
inline constexpr int kHeadlessWidth = 640;
inline constexpr int kHeadlessHeight = 480;

/// The settings file of the running executable: $XDG_CONFIG_HOME/Tolvenic/<executable base
/// name>.ini (~/.config when the variable is unset or empty; "mervato" when the base name is
/// empty).
std::string settings_file_path();

/// The settings file as the window side writes it, read without the toolkit: lines "[group]"
/// and "key=value" (blanks around the key and before the value skipped, a value that starts with
/// a double quote unquoted, the escapes \n \r \t \\ and \" decoded), lines starting with ";"
/// or "#" ignored, the last of two equal keys kept. A missing or unreadable file has no keys.
/// Writes are ignored: the run without a window writes no setting.
class SettingsFileReader : public SettingsStore {
  public:
    explicit SettingsFileReader(const std::string& path);

    int64_t get_integer(const char* group, const char* key, int64_t fallback) override;
    std::string get_string(const char* group, const char* key, const char* fallback) override;
    void set_integer(const char*, const char*, int64_t) override {}
    void set_string(const char*, const char*, std::string_view) override {}

  private:
    // "group/key" to the value.
    std::map<std::string, std::string> values_;
};

/// The file the run without a window writes its figure to: the executable's base name followed
/// by ".png" ("mervato.png" for an empty path).
std::string headless_figure_name(std::string_view executable_path);

/// Loads the image appended to the executable into an engine set up like the run-time's
/// (install_runtime_tables), draws its first figure at 640 x 480 through the raster driver in the
/// settings' background colour and writes it to png_path. Without a store the defaults apply.
/// The console's streams (set_host_console) receive what the application prints and the engine's
/// error reports; when no figure is written, a line on the error stream says why. Files the
/// application left open are closed at the end; a file or console stream that refused what was
/// written gets a line naming it with the system's reason and makes the result 302 when it
/// would be 0. 0 on success, else an error number.
int run_image_headless(const char* executable_path, const char* png_path,
                       SettingsStore* settings = nullptr);

}  // namespace mervato
