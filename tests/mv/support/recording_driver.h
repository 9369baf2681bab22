// A graphics driver that records every polyline and marker call with its points and style, for
// tests of the drawing routines.
#pragma once

#include <utility>
#include <vector>

#include "mv/mv.h"

namespace mervato::testing {

struct DrawCall {
    bool marker = false;  // draw_marker (x, y, rx, ry in points[0], points[1]) or draw_polyline
    std::vector<std::pair<double, double>> points;
    PlotStyle style{};
};

struct Recording {
    std::vector<DrawCall> calls;
};

inline void record_polyline(const double* x, const double* y, int n, const PlotStyle* style,
                            void* device) {
    DrawCall call;
    for (int i = 0; i < n; ++i) call.points.emplace_back(x[i], y[i]);
    call.style = *style;
    static_cast<Recording*>(device)->calls.push_back(call);
}

inline void record_marker(double x, double y, double rx, double ry, const PlotStyle* style,
                          void* device) {
    DrawCall call;
    call.marker = true;
    call.points = {{x, y}, {rx, ry}};
    call.style = *style;
    static_cast<Recording*>(device)->calls.push_back(call);
}

// A driver with the polyline and marker callbacks and zeroed metrics.
inline GraphicsDriver recording_driver() {
    GraphicsDriver driver{};
    driver.draw_polyline = record_polyline;
    driver.draw_marker = record_marker;
    return driver;
}

}  // namespace mervato::testing
