// The raster graphics driver: every drawing callback over a Cairo context, text through Pango.
// The device is a RasterDevice wrapping the context (an image surface's through RasterImage, or
// any surface the caller owns). Shapes are antialiased: sloped lines, curves and polygon edges
// keep the fractions of their coordinates, while the ends of horizontal and vertical segments,
// rectangles, markers and images are laid on the pixel grid (truncated toward zero), so that
// one-pixel axes and grid lines cover whole pixels. Text is antialiased in grey without hinting,
// so pictures are the same on every machine with the same fonts and Cairo's rasteriser. Points
// that are not finite or lie beyond kRasterCoordinateLimit are never truncated: segments and
// polygons are clipped to that bound first, and markers, texts, focus rectangles and images
// placed beyond it are not drawn.
#pragma once

#include <cstdint>
#include <string>

#include "figure/figure.h"

struct _cairo;  // cairo_t

namespace mervato {

inline constexpr double kRasterCoordinateLimit = 1048576.0;  // 2^20 device units

struct RasterSettings {
    uint32_t background_colour = 0xE5E5E5;  // 0x00BBGGRR: the "BkColor" setting
    bool thick_lines = false;                // doubles the default pen widths
    char figure_font[64] = "Arial";          // the default figure font's face ...
    double figure_font_size = 12.0;          // ... and character height in device units
};

// The output device handed to the raster driver's callbacks. It does not own the context.
class RasterDevice {
public:
    explicit RasterDevice(_cairo* context, const RasterSettings& settings = {});
    ~RasterDevice();
    RasterDevice(const RasterDevice&) = delete;
    RasterDevice& operator=(const RasterDevice&) = delete;

    // Settings may change between drawing calls; a new default font takes effect at the next
    // select_font with a null name (or at once when no font was selected).
    RasterSettings& settings();
    _cairo* context() const;
    // Saved clip states not yet restored.
    int clip_depth() const;
    // Font metrics read by measure_text so far: only a descent or an axis asked for needs them.
    int font_metrics_queries() const;

    struct State;
    State& state() { return *state_; }

private:
    State* state_;
};

// An RGB image surface with its device; pixels are 0xRRGGBB.
class RasterImage {
public:
    // A width x height image filled with the background colour of the settings.
    RasterImage(int width, int height, const RasterSettings& settings = {});
    // Reads a PNG file; ok() is false when it cannot be read.
    explicit RasterImage(const char* png_path);
    ~RasterImage();
    RasterImage(const RasterImage&) = delete;
    RasterImage& operator=(const RasterImage&) = delete;

    bool ok() const;
    int width() const;
    int height() const;
    RasterDevice& device();

    uint32_t pixel(int x, int y) const;  // 0 outside the image
    void set_pixel(int x, int y, uint32_t rgb);
    bool write_png(const char* path) const;

private:
    struct Surface;
    Surface* surface_;
};

// The driver: every callback but draw_selection_frame (the engine then draws selection and drag
// overlays itself), with the screen metrics 5.0, 0.5, 2.0, 2.0, 1, 1, 8, 8, 20 and flags 0.
GraphicsDriver raster_graphics_driver();

// The family that text in a face is drawn with, the same on every machine with the fonts the
// README installs: "Arial" and "Helvetica" are "Liberation Sans", "Times" and "Times New Roman"
// "Liberation Serif", "Courier" and "Courier New" "Liberation Mono" (the generic names go to
// DejaVu); an installed family is itself (the answer is then `face`); any other name is
// kFallbackFontFamily. Names compare without regard to case.
inline constexpr char kFallbackFontFamily[] = "DejaVu Sans";
const char* resolve_font_family(const char* face);

}  // namespace mervato
