// The comparison of a figure's picture with its reference picture, and of its call log with the
// expected log.
#pragma once

#include <string_view>

#include "render/raster/raster_driver.h"

namespace mervato::testing {

// Pixels may differ by this much in every channel without counting as different ...
inline constexpr int kFigureChannelTolerance = 32;
// ... and this share of the pixels may differ by more. Shapes and text are antialiased, and the
// coverage of an edge pixel may differ by a few levels between versions of Cairo and pixman (more
// on the odd pixel where an edge meets a glyph); a drawing that is wrong moves whole lines.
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

// Two numbers of a log line are the same when they differ by at most this share of the larger
// magnitude (or by this much when both are below 1). The renderer's arithmetic is not fixed to
// the last bit (an expression reordered, a library's rounding), and a drawing that is wrong is
// wrong by far more.
inline constexpr double kLogNumberTolerance = 1e-9;

// Compares a log line with the expected line: every number written with a decimal point or an
// exponent (on either side) within kLogNumberTolerance, every other character exactly, so
// counts, flags, colours and texts in quotes must be equal.
bool same_log_line(std::string_view expected, std::string_view actual);

}  // namespace mervato::testing
