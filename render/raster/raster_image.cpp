#include <cairo.h>

#include "render/raster/raster_driver.h"

namespace mervato {

struct RasterImage::Surface {
    cairo_surface_t* surface = nullptr;
    RasterDevice* device = nullptr;
};

namespace {

bool usable(cairo_surface_t* surface) {
    return surface != nullptr && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

RasterImage::RasterImage(int width, int height, const RasterSettings& settings)
    : surface_(new Surface) {
    surface_->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface_->surface);
    const uint32_t c = settings.background_colour;  // 0x00BBGGRR
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                         ((c >> 16) & 0xFF) / 255.0);
    cairo_paint(cr);
    surface_->device = new RasterDevice(cr, settings);
    cairo_destroy(cr);  // the device holds its own reference
}

RasterImage::RasterImage(const char* png_path) : surface_(new Surface) {
    cairo_surface_t* png = cairo_image_surface_create_from_png(png_path);
    const int width = usable(png) ? cairo_image_surface_get_width(png) : 0;
    const int height = usable(png) ? cairo_image_surface_get_height(png) : 0;
    surface_->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface_->surface);
    surface_->device = new RasterDevice(cr);
    if (usable(png)) {
        cairo_set_source_surface(cr, png, 0, 0);
        cairo_paint(cr);
    } else {
        cairo_surface_destroy(surface_->surface);
        surface_->surface = nullptr;
    }
    cairo_destroy(cr);
    if (png != nullptr) cairo_surface_destroy(png);
}

RasterImage::~RasterImage() {
    delete surface_->device;
    if (surface_->surface != nullptr) cairo_surface_destroy(surface_->surface);
    delete surface_;
}

bool RasterImage::ok() const {
    return usable(surface_->surface);
}

int RasterImage::width() const {
    return ok() ? cairo_image_surface_get_width(surface_->surface) : 0;
}

int RasterImage::height() const {
    return ok() ? cairo_image_surface_get_height(surface_->surface) : 0;
}

RasterDevice& RasterImage::device() {
    return *surface_->device;
}

uint32_t RasterImage::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
    cairo_surface_flush(surface_->surface);
    const unsigned char* data = cairo_image_surface_get_data(surface_->surface);
    const int stride = cairo_image_surface_get_stride(surface_->surface);
    return reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x] & 0xFFFFFFu;
}

void RasterImage::set_pixel(int x, int y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return;
    cairo_surface_flush(surface_->surface);
    unsigned char* data = cairo_image_surface_get_data(surface_->surface);
    const int stride = cairo_image_surface_get_stride(surface_->surface);
    reinterpret_cast<uint32_t*>(data + size_t(y) * stride)[x] = rgb & 0xFFFFFFu;
    cairo_surface_mark_dirty_rectangle(surface_->surface, x, y, 1, 1);
}

bool RasterImage::write_png(const char* path) const {
    return ok() && cairo_surface_write_to_png(surface_->surface, path) == CAIRO_STATUS_SUCCESS;
}

}  // namespace mervato
