// The run without a window: when no display can be opened, the run-time still runs the
// application appended to its executable and writes its first figure as a PNG file.
#pragma once

namespace mervato {

class SettingsStore;

/// The figure size of the run without a window, in pixels.
inline constexpr int kHeadlessWidth = 640;
inline constexpr int kHeadlessHeight = 480;

/// Loads the image appended to the executable into an engine set up like the run-time's
/// (install_runtime_tables), draws its first figure at 640 x 480 through the raster driver in the
/// settings' background colour and writes it to png_path. Without a store the defaults apply.
/// 0 on success, else an error number; an image that does not restore has its error text
/// written to standard error.
int run_image_headless(const char* executable_path, const char* png_path,
                       SettingsStore* settings = nullptr);

}  // namespace mervato
