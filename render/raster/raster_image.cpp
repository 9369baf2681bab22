#include <cairo.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <vector>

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

// PNG output of an RGB24 surface. Cairo's writer tries every row filter and compresses hard:
// about 25 ms for the demo's 640 x 480 figure, a third of the processor time of a packed
// application run without a display. A figure is mostly flat colour: the "up" filter (each byte
// less the byte above it) turns its areas and straight lines into zeros that the fastest level
// packs in 3.5 ms, into a file a tenth larger.
constexpr int kPngLevel = 1;
constexpr uint8_t kPngFilterUp = 2;
constexpr size_t kPngChunkBytes = 1 << 16;

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Appends a chunk: its length, type, data and the CRC of type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
    put_u32(out, static_cast<uint32_t>(size));
    const size_t typed = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put_u32(out, static_cast<uint32_t>(
                     crc32(0, out.data() + typed, static_cast<uInt>(size + 4))));
}

// The whole file in memory (a 640 x 480 figure packs into a few tens of kilobytes); false when
// the compressor fails.
bool encode_png(const unsigned char* pixels, int width, int height, int stride,
                std::vector<uint8_t>* file) {
    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t>& out = *file;
    out.assign(kSignature, kSignature + sizeof kSignature);
    uint8_t header[13] = {};
    for (int k = 0; k < 4; ++k) {
        header[k] = static_cast<uint8_t>(static_cast<uint32_t>(width) >> (24 - 8 * k));
        header[4 + k] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (24 - 8 * k));
    }
    header[8] = 8;  // bits per channel
    header[9] = 2;  // truecolour, no alpha
    put_chunk(out, "IHDR", header, sizeof header);

    z_stream z{};
    if (deflateInit(&z, kPngLevel) != Z_OK) return false;
    // A row: its filter byte, then red, green and blue per pixel, each less the byte above it.
    const size_t row_bytes = 1 + 3 * static_cast<size_t>(width);
    std::vector<uint8_t> row(row_bytes), above(row_bytes, 0), current(row_bytes);
    std::vector<uint8_t> packed(kPngChunkBytes);
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    bool ok = true;
    for (int y = 0; y <= height && ok; ++y) {
        const bool last = y == height;
        if (!last) {
            // Cairo's RGB24 pixels are native 32-bit words 0x00RRGGBB.
            const auto* words = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * stride);
            for (int x = 0; x < width; ++x) {
                current[1 + 3 * x] = static_cast<uint8_t>(words[x] >> 16);
                current[2 + 3 * x] = static_cast<uint8_t>(words[x] >> 8);
                current[3 + 3 * x] = static_cast<uint8_t>(words[x]);
            }
            row[0] = kPngFilterUp;
            for (size_t k = 1; k < row_bytes; ++k)
                row[k] = static_cast<uint8_t>(current[k] - above[k]);
            above.swap(current);
            z.next_in = row.data();
            z.avail_in = static_cast<uInt>(row_bytes);
        }
        // Compress the row (or finish the stream), emitting an IDAT chunk whenever the output
        // buffer fills.
        for (;;) {
            const int status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            const bool full = z.avail_out == 0;
            if (full || (last && status == Z_STREAM_END)) {
                put_chunk(out, "IDAT", packed.data(), packed.size() - z.avail_out);
                z.next_out = packed.data();
                z.avail_out = static_cast<uInt>(packed.size());
            }
            if (last ? status == Z_STREAM_END : (z.avail_in == 0 && !full)) break;
        }
    }
    deflateEnd(&z);
    put_chunk(out, "IEND", nullptr, 0);
    return ok;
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
    if (!ok()) return false;
    cairo_surface_flush(surface_->surface);
    std::vector<uint8_t> file;
    if (!encode_png(cairo_image_surface_get_data(surface_->surface), width(), height(),
                    cairo_image_surface_get_stride(surface_->surface), &file))
        return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path, "wb"), std::fclose);
    if (!out) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out.get()) == file.size();
    return std::fclose(out.release()) == 0 && written;
}

}  // namespace mervato
