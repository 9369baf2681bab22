// A graphics driver for tests that records every callback: as one line of text per call (the
// exact log that figure cases compare) and, for the shape, fill and clip calls, as values that
// tests can inspect directly. Any slot of the driver may be set to null and its metrics and flags
// changed before use; the device is the Recording that receives the calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "figure/figure.h"

namespace mervato::testing {

struct DrawCall {
    bool marker = false;  // draw_marker (x, y, rx, ry in points[0], points[1]) or draw_polyline
    std::vector<std::pair<double, double>> points;
    PlotStyle style{};
};

// A rectangle as x1, x2, y1, y2.
using Rectangle = std::array<double, 4>;

// The device of the recording driver.
struct Recording {
    // Null sink: only count calls and clip depth, keep no log and no values.
    bool null_sink = false;
    long call_count = 0;     // every callback, in either mode
    int open_clips = 0;      // pushes not yet popped
    bool clip_underflow = false;  // a pop_clip without a push before it

    std::vector<std::string> lines;  // one per call, in order
    std::vector<DrawCall> calls;     // polylines and markers
    std::vector<Rectangle> fills;
    std::vector<Rectangle> clips;  // every push_clip, in order

    // The log, each line ending in a newline.
    std::string text() const;
};

// The fake text metrics: n bytes measure 7n by 12, descent -3, axis 4.
inline constexpr double kFakeCharWidth = 7.0;
inline constexpr double kFakeTextHeight = 12.0;
inline constexpr double kFakeTextDescent = -3.0;
inline constexpr double kFakeTextAxis = 4.0;

// Every callback slot filled but draw_selection_frame (null, as in the raster driver, so that the
// engine draws its overlays itself) and the reserved ones, with the screen metrics: margins 5.0,
// 0.5, 2.0, 2.0, scales 1 and 1, spacing 8 and 8, hit tolerance 20, both flags 0.
GraphicsDriver recording_driver();

// The recording draw_selection_frame, for tests of drivers that keep overlays apart.
void record_selection_frame(double x1, double y1, double x2, double y2, int on, void* device);

// A number in its shortest form that reads back to the same double ("396.5", "1e+300", "nan").
std::string format_number(double value);

// A style as the log writes it.
std::string format_style(const PlotStyle& style);

}  // namespace mervato::testing
