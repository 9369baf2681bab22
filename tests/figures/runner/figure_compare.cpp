#include "figure_compare.h"

#include <cstdlib>

namespace mervato::testing {
namespace {

int channel_distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        if (d > worst) worst = d;
    }
    return worst;
}

}  // namespace

PictureComparison compare_pictures(const RasterImage& picture, const RasterImage& reference,
                                   RasterImage* difference) {
    PictureComparison result;
    result.same_size = picture.ok() && reference.ok() && picture.width() == reference.width() &&
                       picture.height() == reference.height();
    if (!result.same_size) return result;
    result.allowed = long(kFigureDifferingShare * picture.width() * picture.height());
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const uint32_t p = picture.pixel(x, y);
            const bool differs = channel_distance(p, reference.pixel(x, y)) > kFigureChannelTolerance;
            result.differing += differs;
            if (difference != nullptr)
                difference->set_pixel(x, y, differs ? 0xFF0000u : 0xC0C0C0u + ((p >> 2) & 0x3F3F3Fu));
        }
    }
    return result;
}

}  // namespace mervato::testing
