// Copy as SVG and PNG: one drawing through the screen driver into a Cairo recording surface,
// replayed onto an SVG surface and onto an image surface, both offered on the clipboard. What the
// figure does not paint stays transparent in both, as on a metafile.
#include "host/wx/figure_copy.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>

#include "host/host_internal.h"
#include "host/wx/figure_view.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/main_frame.h"

namespace mervato {

namespace {

// The largest side of a picture (Cairo's image surfaces stop at 32767 pixels).
constexpr double kLargestPictureSide = 32767.0;
// The layout of a copy is this part of the view's size.
constexpr double kCopyLayoutScale = 0.95;
// measure_text reports the extent's height times this.
constexpr double kMeasuredHeightScale = 1.1;

// A side in whole pixels, truncated toward zero; false when it is not 1 .. kLargestPictureSide.
bool picture_side(double extent, int* side) {
    if (!std::isfinite(extent) || extent < 1.0 || extent > kLargestPictureSide) return false;
    *side = static_cast<int>(std::trunc(extent));
    return true;
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Paints the recording onto the target surface and finishes it; false when Cairo failed.
bool replay(cairo_surface_t* recording, cairo_surface_t* target) {
    cairo_t* cr = cairo_create(target);
    cairo_set_source_surface(cr, recording, 0, 0);
    cairo_paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(target);
    return ok && cairo_surface_status(target) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

FigurePicture::FigurePicture(int width, int height, const wxFont* font)
    : width_(width), height_(height) {
    const cairo_rectangle_t extents{0, 0, static_cast<double>(width), static_cast<double>(height)};
    recording_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    cairo_ = cairo_create(recording_);
    raster_ = new RasterDevice(cairo_, screen_raster_settings(font));
    device_.cairo = cairo_;
    device_.font = font;
    device_.raster = raster_;
}

FigurePicture::~FigurePicture() {
    delete raster_;
    cairo_destroy(cairo_);
    cairo_surface_destroy(recording_);
}

bool FigurePicture::ok() const {
    return cairo_surface_status(recording_) == CAIRO_STATUS_SUCCESS &&
           cairo_status(cairo_) == CAIRO_STATUS_SUCCESS;
}

std::string FigurePicture::svg(const char* title, const char* description) {
    std::string document;
    cairo_surface_t* svg =
        cairo_svg_surface_create_for_stream(append_bytes, &document, width_, height_);
    cairo_svg_surface_set_document_unit(svg, CAIRO_SVG_UNIT_PX);
    bool ok = replay(recording_, svg);
    cairo_surface_finish(svg);
    ok = ok && cairo_surface_status(svg) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(svg);
    // The title and description become the root's first children.
    const size_t root = document.find("<svg");
    const size_t end = root == std::string::npos ? root : document.find('>', root);
    if (!ok || end == std::string::npos) return {};
    std::string heading("\n<title>");
    heading.append(title).append("</title>\n<desc>").append(description).append("</desc>");
    document.insert(end + 1, heading);
    return document;
}

std::string FigurePicture::png() {
    std::string file;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    if (replay(recording_, image) &&
        cairo_surface_write_to_png_stream(image, append_bytes, &file) != CAIRO_STATUS_SUCCESS)
        file.clear();
    cairo_surface_destroy(image);
    return file;
}

bool WxFigureClipboard::offer(const CopiedFigure& figure) {
    wxClipboardLocker lock;
    if (!lock) return false;
    auto* svg = new wxCustomDataObject(wxDataFormat(kSvgMimeType));
    svg->SetData(figure.svg.size(), figure.svg.data());
    auto* png = new wxCustomDataObject(wxDataFormat(kPngMimeType));
    png->SetData(figure.png.size(), figure.png.data());
    auto* both = new wxDataObjectComposite;
    both->Add(svg, true);
    both->Add(png);
    // The clipboard owns the data from here on, whatever it answers.
    if (!wxTheClipboard->SetData(both)) return false;
    wxTheClipboard->Flush();
    return true;
}

bool copy_figure(EngineHost* host, int32_t instance, const wxFont* font, int32_t cached_width,
                 int32_t cached_height, FigureClipboard& clipboard, int* draw_status) {
    if (draw_status != nullptr) *draw_status = 0;
    double left = 0, right = 0, top = 0, bottom = 0;
    host->subplot_get_rect(instance, &left, &right, &top, &bottom);
    int width = 0, height = 0;
    if (!picture_side(right - left, &width) || !picture_side(bottom - top, &height)) return false;
    FigurePicture picture(width, height, font);
    if (!picture.ok()) return false;

    GraphicsDriver& driver = screen_graphics_driver;
    double zero_height = 0;
    driver.measure_text("0", 1, nullptr, &zero_height, nullptr, nullptr, picture.device());
    const long spacing = std::lround(zero_height / kMeasuredHeightScale) / 2;
    driver.margin_left = 5.0;
    driver.margin_right = 0.5;
    driver.margin_top = 1.5;
    driver.margin_bottom = 1.3;
    driver.width_scale = 1.0;
    driver.height_scale = 1.0;
    driver.spacing_x = static_cast<double>(spacing);
    driver.spacing_y = static_cast<double>(spacing);
    host->mv_set_graphics_driver(&driver);
    host->mv_set_graphics_user(picture.device());

    // From here on every path restores the view's layout before it returns.
    host->mv_resize(instance, 0.0, kCopyLayoutScale * cached_width, 0.0,
                    kCopyLayoutScale * cached_height);
    host->mv_redraw(instance);
    const int drawn = host->subplot_set_rect(instance, 0.0, width, 0.0, height);
    if (draw_status != nullptr) *draw_status = drawn;
    // A scene beyond the plot memory is not copied in part: the clipboard keeps what it held.
    bool offered = false;
    if (!scene_beyond_plot_memory(drawn)) {
        const CopiedFigure copied{picture.svg(kCopyTitle, kCopyDescription), picture.png()};
        offered = !copied.svg.empty() && !copied.png.empty() && clipboard.offer(copied);
    }

    host->mv_resize(instance, 0.0, cached_width, 0.0, cached_height);
    host->mv_redraw(instance);
    host->mv_set_graphics_user(nullptr);
    return offered;
}

void bind_copy_command(wxFrame* frame, EngineHost* host, MVView* view) {
    frame->Bind(
        wxEVT_MENU,
        [host, view](wxCommandEvent&) {
            WxFigureClipboard clipboard;
            int drawn = 0;
            copy_figure(host, view->instance(), &view->figure_font(), view->cached_width(),
                        view->cached_height(), clipboard, &drawn);
            // The copy rebuilt the display list, which the view's picture may no longer show.
            view->Refresh(false);
            if (scene_beyond_plot_memory(drawn))
                show_engine_error(view, *host, drawn, "Copy error");
        },
        window_id(kCmdCopy));
    frame->Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, window_id(kCmdCopy));
}

}  // namespace mervato
