// The screen and print graphics drivers over Cairo, the drawing settings they share with the rest
// of the host (background colour, thick lines, default figure font), and the view's paint through
// an off-screen surface. The device every callback receives is a ScreenDevice wrapping the Cairo
// context of the surface being drawn; it is valid only while the host operation that set it runs.
#pragma once

#include <cstdint>

#include "figure/figure.h"
#include "mv/mv_errors.h"
#include "render/raster/raster_driver.h"

struct _cairo;          // cairo_t
struct _cairo_surface;  // cairo_surface_t
class wxFont;
class wxWindow;

namespace mervato {

class EngineHost;

/// The output device handed to the drivers' callbacks. It owns nothing.
struct ScreenDevice {
    _cairo* cairo = nullptr;
    const wxFont* font = nullptr;  // the figure font selected for the drawing
    // The raster device over the same context, which does all drawing but clips and fills;
    // without one those callbacks draw nothing.
    RasterDevice* raster = nullptr;
    // Printing: the figure background is the white of the paper, not the background colour.
    bool on_paper = false;
};

/// The screen driver (view and clipboard): every callback but draw_selection_frame (the engine
/// then draws its overlays itself); the view rewrites its first eight metrics
/// (set_screen_metrics) before every operation.
extern GraphicsDriver screen_graphics_driver;
/// The print driver: the screen driver's callbacks with the printer's metrics (margins 1.5 and
/// 1.5 text lines; the screen's spacing, as printing lays the figure out in screen pixels);
/// never rewritten.
extern GraphicsDriver print_graphics_driver;
/// The driver the engine starts with: every slot null.
extern GraphicsDriver null_graphics_driver;

/// Writes the screen metrics into screen_graphics_driver and makes it the engine's driver: the
/// first step of every paint and every event of the view.
void install_screen_driver(EngineHost* host);

/// The settings of a raster device for a screen device: this driver's background colour and thick
/// lines, and the face and character height of the given figure font (the raster default when
/// null).
RasterSettings screen_raster_settings(const wxFont* font);

/// The background colour of fill_rect, 0x00BBGGRR ("BkColor").
void set_background_colour(uint32_t colour);
uint32_t background_colour();
/// Thick lines double the default pen widths ("ThickLines").
void set_thick_lines(bool on);
bool thick_lines();
/// The view's figure font, the font a null select_font goes back to; null before the view exists.
void set_default_figure_font(const wxFont* font);
const wxFont* default_figure_font();

/// The background-colour dialog: opens fully with the current background colour chosen; on
/// confirmation the chosen colour becomes the background colour and the answer is true.
bool choose_background_colour(wxWindow* parent);

/// Whether a draw's status says that the scene did not fit the plot memory even after it grew to
/// the block's limit (10001): such a picture is shown, printed and copied in no part, and said.
/// Other statuses (no engine, no instance, a break) keep what was drawn and are not said.
inline bool scene_beyond_plot_memory(int status) { return status == mverr::plotOverflow; }

/// The view's last drawn picture: an image surface of the client size at the window's scale,
/// kept across paints, and the layout it was drawn for. The picture owns its surface.
struct ViewPicture {
    int32_t width = 0;  // client size the instance was last laid out for; 0 before the first
    int32_t height = 0;
    double scale = 1.0;  // device pixels per client unit of the surface
    _cairo_surface* surface = nullptr;
    bool current = false;  // the surface shows the display list as it is now
    int status = 0;        // mv_draw's answer for what the surface shows

    ViewPicture() = default;
    ~ViewPicture();
    ViewPicture(const ViewPicture&) = delete;
    ViewPicture& operator=(const ViewPicture&) = delete;
};

/// Device pixels per client unit of a window's Cairo context (above 1 on a scaled display).
double window_scale(_cairo* window);
/// Whether the picture must be drawn (again) for the client size and scale: it is not current,
/// or was drawn for another size or scale.
bool view_picture_due(const ViewPicture& picture, int client_width, int client_height,
                      double scale);
/// Draws the instance into the picture: writes the screen metrics and installs the screen
/// driver; when the client size differs from the picture's, lays the instance out at the new
/// size and rebuilds it; draws the display list into the picture (made at the client size and
/// scale, filled with the window colour first) only when the picture is not current, or was
/// remade for a new size or scale. Answers the status of the draw that made what the picture
/// shows; a scene beyond the plot memory leaves only the window colour, no part of it. When no
/// surface can be made the picture has none and nothing is drawn.
int render_view_picture(EngineHost* host, int32_t instance, const wxFont* font, int client_width,
                        int client_height, double scale, ViewPicture* picture);
/// Copies the picture to a window's Cairo context; without one (before the first drawing) the
/// window shows the window colour.
void copy_view_picture(_cairo* window, const ViewPicture& picture, int client_width,
                       int client_height);
/// Paints the instance into a window's Cairo context: render_view_picture at the window's scale,
/// then copy_view_picture; when no surface can be made the instance draws straight into the
/// window. Answers the status of the draw that made what the window shows.
int draw_figure_view(EngineHost* host, int32_t instance, _cairo* window, const wxFont* font,
                     int client_width, int client_height, ViewPicture* picture);

}  // namespace mervato
