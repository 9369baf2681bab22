// Coordinate mending of the raster driver: truncation toward zero of coordinates that are known
// to be finite and bounded, and clipping of segments and polygons, in double arithmetic, to the
// square of kRasterCoordinateLimit before they are truncated.
#pragma once

#include <cmath>
#include <vector>

#include "render/raster/raster_driver.h"

namespace mervato::raster {

// Focus rectangles lying wholly beyond 0 .. this on one axis are not drawn.
inline constexpr double kFocusRectBound = 2000.0;

struct Point {
    double x;
    double y;
};

inline bool finite_point(double x, double y) {
    return std::isfinite(x) && std::isfinite(y);
}

// Finite and within the coordinate limit, so that truncating it is defined.
inline bool placeable(double v) {
    return std::isfinite(v) && std::fabs(v) <= kRasterCoordinateLimit;
}

// The value truncated toward zero after clamping to the coordinate limit; v must not be NaN.
inline double truncated(double v) {
    if (v > kRasterCoordinateLimit) v = kRasterCoordinateLimit;
    if (v < -kRasterCoordinateLimit) v = -kRasterCoordinateLimit;
    return std::trunc(v);
}

// Clips the segment a-b (finite ends) to the limit square; false when nothing of it remains.
bool clip_segment(Point& a, Point& b);

// Clips the polygon (finite points) to the limit square into out, with work as scratch; both keep
// their capacity, so a caller that keeps them allocates only when a polygon outgrows them.
void clip_polygon(const std::vector<Point>& in, std::vector<Point>& out,
                  std::vector<Point>& work);

}  // namespace mervato::raster
