// The run without a window: the engine is set up as the run-time sets it up, the image appended
// to the executable is loaded, and the first figure is drawn at a fixed size through the raster
// driver into a PNG file. Each way this can fail ends with one line on the console's error
// stream after whatever the engine reported itself; so do the files left open and the console
// streams when what was written to them could not all be stored.
#include "host/headless.h"

#include <string>

#include "host/document.h"
#include "host/host_internal.h"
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

// A store without keys: every setting takes its default.
struct NoSettings : SettingsStore {
    int64_t get_integer(const char*, const char*, int64_t fallback) override { return fallback; }
    std::string get_string(const char*, const char*, const char* fallback) override {
        return fallback;
    }
    void set_integer(const char*, const char*, int64_t) override {}
    void set_string(const char*, const char*, std::string_view) override {}
};

void say(const std::string& text) {
    host_console_message("mervato: " + text);
}

// The engine's text for an error number, or the number when it has none.
std::string error_text(MVEngineHost& host, int status) {
    const char* text = host.mv_error_text(status);
    if (text != nullptr && text[0] != '\0') return text;
    return "error " + std::to_string(status);
}

// Opens the executable's image and restores it into the host's engine; 0, or the status after
// the reason was said.
int restore_image(MVEngineHost& host, const char* executable_path) {
    const std::string path = executable_path;
    AppImageFile image;
    const int opened = open_app_image(executable_path, &image);
    if (opened == 1) {
        say("cannot read " + path);
        return kFileError;
    }
    if (opened != 0 || !app_image_present(&image)) {
        close_app_image(&image);
        say(path + " carries no application image (mvpack appends one to a copy of the "
                   "run-time)");
        return kFileError;
    }
    const int status = host.mv_undump_with_text(read_app_image_chunk, seek_app_image, &image);
    close_app_image(&image);
    // A read that fails (the engine's "End of file") means damaged or missing image data.
    if (status != 0)
        say("the application image of " + path + " cannot be restored: " +
            (status == err::eof ? std::string("its data is damaged or incomplete")
                                : error_text(host, status)));
    return status;
}

int run_headless(const char* executable_path, const char* png_path, SettingsStore* settings) {
    NoSettings defaults;
    const HostSettings s = read_host_settings(settings != nullptr ? settings : &defaults);
    MVAppHost host(s.mem_min, s.mem_max);
    if (int e = install_runtime_tables(&host, quit_ignored, nullptr)) {
        say("cannot create the engine: " + error_text(host, e));
        return e;
    }
    host.mv_set_trust_options(s.trust_word(), s.discard_asserts());
    host.mv_set_display_options(s.format_type, s.format_digits, s.imaginary_symbol,
                                s.format_loose != 0, 24, false);
    if (int e = restore_image(host, executable_path)) return e;

    RasterSettings raster;
    raster.background_colour = static_cast<uint32_t>(s.background) & 0xFFFFFFu;
    raster.thick_lines = s.thick_lines != 0;
    RasterImage picture(kHeadlessWidth, kHeadlessHeight, raster);
    const GraphicsDriver driver = raster_graphics_driver();
    constexpr int32_t kInstance = 0;
    host.mv_set_graphics_driver(&driver);
    host.mv_set_graphics_user(&picture.device());
    host.mv_resize(kInstance, 0.0, kHeadlessWidth, 0.0, kHeadlessHeight);
    int drawn = host.mv_redraw(kInstance);
    // A picture without what the plot memory could not hold is no figure: it is not written.
    if (drawn == 0 || drawn == kStatusRepaint) drawn = host.mv_draw(kInstance);
    host.mv_set_graphics_user(nullptr);
    host.mv_set_graphics_driver(nullptr);
    if (drawn != 0 && drawn != kStatusRepaint) {
        say("no figure written: " + error_text(host, drawn));
        return drawn;
    }
    if (!picture.write_png(png_path)) {
        say(std::string("cannot write ") + png_path);
        return kFileError;
    }
    return 0;
}

}  // namespace

std::string headless_figure_name(std::string_view executable_path) {
    const size_t slash = executable_path.find_last_of('/');
    std::string_view base =
        slash == std::string_view::npos ? executable_path : executable_path.substr(slash + 1);
    if (base.empty()) base = "mervato";
    return std::string(base) + ".png";
}

int run_image_headless(const char* executable_path, const char* png_path,
                       SettingsStore* settings) {
    int status = run_headless(executable_path, png_path, settings);
    bool unwritten = false;
    for (const std::string& failure : close_all_host_files()) {
        say(failure);
        unwritten = true;
    }
    // The message about standard output goes to standard error, which is looked at last.
    if (const std::string lost = unwritten_host_console(1); !lost.empty()) {
        say(lost);
        unwritten = true;
    }
    if (!unwritten_host_console(2).empty()) unwritten = true;
    if (unwritten && status == 0) status = kFileError;
    return status;
}

}  // namespace mervato
