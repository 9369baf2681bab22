// Copying the figure to the clipboard: the figure (or its selected subplot) drawn once through
// the screen driver with the clipboard metrics into a recorded picture, which becomes an SVG
// document and a PNG image offered together. The layout shrunk for the copy is restored on
// every path, a failed clipboard included.
#pragma once

#include <cstdint>
#include <string>

#include "host/wx/screen_driver.h"

struct _cairo_surface;  // cairo_surface_t
class wxFont;
class wxFrame;

namespace mervato {

class EngineHost;
class MVView;

/// A picture of width x height pixels drawn through the screen driver's callbacks: its device
/// records the drawing, which is then written as an SVG document and as a PNG image.
class FigurePicture {
  public:
    /// The device's default font is the given figure font (the raster default when null).
    FigurePicture(int width, int height, const wxFont* font);
    ~FigurePicture();
    FigurePicture(const FigurePicture&) = delete;
    FigurePicture& operator=(const FigurePicture&) = delete;

    bool ok() const;
    int width() const { return width_; }
    int height() const { return height_; }
    /// The output device for the engine; valid while the picture lives.
    ScreenDevice* device() { return &device_; }
    /// The drawing as an SVG document of width x height pixels, with the title and description
    /// as the first children of its root; empty when it cannot be written.
    std::string svg(const char* title, const char* description);
    /// The drawing on an image of width x height pixels with an alpha channel (transparent where
    /// nothing is drawn), as a PNG file; empty on failure.
    std::string png();

  private:
    int width_;
    int height_;
    _cairo_surface* recording_;
    _cairo* cairo_;
    RasterDevice* raster_;
    ScreenDevice device_;
};

/// The pictures a copy offers.
struct CopiedFigure {
    std::string svg;  // "image/svg+xml"
    std::string png;  // "image/png"
};

/// Where a copy goes: the toolkit's clipboard, or a test's stand-in.
class FigureClipboard {
  public:
    virtual ~FigureClipboard() = default;
    /// Empties the clipboard and offers both pictures together; false when it cannot be opened.
    virtual bool offer(const CopiedFigure& figure) = 0;
};

/// The toolkit's clipboard, offering "image/svg+xml" and "image/png".
class WxFigureClipboard : public FigureClipboard {
  public:
    bool offer(const CopiedFigure& figure) override;
};

inline constexpr char kSvgMimeType[] = "image/svg+xml";
inline constexpr char kPngMimeType[] = "image/png";
/// The SVG document's title and description.
inline constexpr char kCopyTitle[] = "Mervato";
inline constexpr char kCopyDescription[] = "Figures";

/// Copy: the selected subplot's rectangle (else the figure's) gives w x h; the clipboard
/// metrics (spacing half the height of "0" in the figure font) and the screen driver are
/// installed, the instance is laid out at 0.95 of the cached size and rebuilt, and
/// subplot_set_rect(0, w, 0, h) draws it into the picture; then the pictures go to the clipboard
/// and the instance is laid out at the cached size and rebuilt again. A scene beyond the plot
/// memory (subplot_set_rect answers 10001) is not put on the clipboard. False when nothing was
/// put on the clipboard; *draw_status (when given) receives subplot_set_rect's answer, 0 when
/// it was not called.
bool copy_figure(EngineHost* host, int32_t instance, const wxFont* font, int32_t cached_width,
                 int32_t cached_height, FigureClipboard& clipboard, int* draw_status = nullptr);

/// Binds Copy (menu, accelerator and toolbar id) on the frame to copy_figure over the view; a
/// scene beyond the plot memory is said in a message box over the view.
void bind_copy_command(wxFrame* frame, EngineHost* host, MVView* view);

}  // namespace mervato
