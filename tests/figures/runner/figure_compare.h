// The comparison of a figure's picture with its reference picture.
#pragma once

#include "render/raster/raster_driver.h"

namespace mervato::testing {

// Pixels may differ by this much in every channel without counting as different ...
inline constexpr int kFigureChannelTolerance = 32;
// ... and this share of the pixels may differ by more.
inline constexpr double kFigureDifferingShare = 0.005;

struct PictureComparison {
    bool same_size = false;
    long differing = 0;  // pixels differing by more than the tolerance in some channel
    long allowed = 0;
    bool matches() const { return same_size && differing <= allowed; }
};

// Compares the pictures; with a difference image of the picture's size, marks the differing
// pixels red in it over a faded copy of the picture.
PictureComparison compare_pictures(const RasterImage& picture, const RasterImage& reference,
                                   RasterImage* difference);

}  // namespace mervato::testing
