// The run without a window: the engine is set up as the run-time sets it up, the image appended
// to the executable is loaded, and the first figure is drawn at a fixed size through the raster
// driver into a PNG file. A handler that fails ends the run with its message on standard error.
#include "host/headless.h"

#include <cstdio>

#include "host/document.h"
#include "host/host.h"
#include "mv/mv_errors.h"
#include "render/raster/raster_driver.h"

namespace mervato {

namespace {

// Nothing closes without a window: "quit" does nothing.
int quit_ignored(EngineContext*, int, int, void*) {
    return 0;
}

// The error number of a file that cannot be read or written.
constexpr int kFileError = 302;
constexpr int kRepaint = static_cast<int>(MVEngineStatus::repaint);

// A store without keys: every setting takes its default.
struct NoSettings : SettingsStore {
    int64_t get_integer(const char*, const char*, int64_t fallback) override { return fallback; }
    std::string get_string(const char*, const char*, const char* fallback) override {
        return fallback;
    }
    void set_integer(const char*, const char*, int64_t) override {}
    void set_string(const char*, const char*, std::string_view) override {}
};

}  // namespace

int run_image_headless(const char* executable_path, const char* png_path,
                       SettingsStore* settings) {
    NoSettings defaults;
    const HostSettings s = read_host_settings(settings != nullptr ? settings : &defaults);
    MVAppHost host(s.mem_min, s.mem_max);
    if (int e = install_runtime_tables(&host, quit_ignored, nullptr)) return e;
    host.mv_set_trust_options(s.trust_word(), s.discard_asserts());
    host.mv_set_display_options(s.format_type, s.format_digits, s.imaginary_symbol,
                                s.format_loose != 0, 24, false);

    AppImageFile image;
    const int opened = open_app_image(executable_path, &image);
    if (opened != 0) {
        close_app_image(&image);
        return kFileError;
    }
    const int status = host.mv_undump_with_text(read_app_image_chunk, seek_app_image, &image);
    close_app_image(&image);
    if (status != 0) {
        // No window shows why the image does not restore (an extension library refused, and
        // why): standard error does.
        std::fprintf(stderr, "mervato: %s\n", host.mv_error_text(status));
        return status;
    }

    RasterSettings raster;
    raster.background_colour = static_cast<uint32_t>(s.background) & 0xFFFFFFu;
    raster.thick_lines = s.thick_lines != 0;
    RasterImage picture(kHeadlessWidth, kHeadlessHeight, raster);
    const GraphicsDriver driver = raster_graphics_driver();
    constexpr int32_t kInstance = 0;
    host.mv_set_graphics_driver(&driver);
    host.mv_set_graphics_user(&picture.device());
    host.mv_resize(kInstance, 0.0, kHeadlessWidth, 0.0, kHeadlessHeight);
    const int drawn = host.mv_redraw(kInstance);
    if (drawn == 0 || drawn == kRepaint) host.mv_draw(kInstance);
    host.mv_set_graphics_user(nullptr);
    host.mv_set_graphics_driver(nullptr);
    if (drawn != 0 && drawn != kRepaint) {
        // Without a window the console is the only place the failure can be shown.
        std::fprintf(stderr, "mervato: %s\n", host.mv_error_text(drawn));
        return drawn;
    }
    return picture.write_png(png_path) ? 0 : kFileError;
}

}  // namespace mervato
