// A graphics driver that records every polyline and marker call with its points and style, and
// the rectangles of fills and clips, for tests of the drawing routines.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "mv/mv.h"

namespace mervato::testing {

struct DrawCall {
    bool marker = false;  // draw_marker (x, y, rx, ry in points[0], points[1]) or draw_polyline
    std::vector<std::pair<double, double>> points;
    PlotStyle style{};
};

// A rectangle as x1, x2, y1, y2.
using Rectangle = std::array<double, 4>;

struct Recording {
    std::vector<DrawCall> calls;
    std::vector<Rectangle> fills;
    std::vector<Rectangle> clips;  // every push_clip, in order
    int open_clips = 0;            // pushes not yet popped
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

inline void record_fill(double x1, double y1, double x2, double y2, int, void* device) {
    static_cast<Recording*>(device)->fills.push_back({x1, x2, y1, y2});
}

inline void record_push_clip(double x1, double x2, double y1, double y2, void* device) {
    auto* r = static_cast<Recording*>(device);
    r->clips.push_back({x1, x2, y1, y2});
    r->open_clips += 1;
}

inline void record_pop_clip(void* device) {
    static_cast<Recording*>(device)->open_clips -= 1;
}

// A driver with the polyline, marker, fill and clip callbacks and zeroed metrics.
inline GraphicsDriver recording_driver() {
    GraphicsDriver driver{};
    driver.draw_polyline = record_polyline;
    driver.draw_marker = record_marker;
    driver.fill_rect = record_fill;
    driver.push_clip = record_push_clip;
    driver.pop_clip = record_pop_clip;
    return driver;
}

}  // namespace mervato::testing
