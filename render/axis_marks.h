// What the 2-D axes and the 3-D box share: the subplot's tick metrics and the form of a numeric
// tick label.
#pragma once

#include <cmath>

#include "engine/engine.h"
#include "mv/mv.h"

namespace mervato {

// Pixels: the least spacing of two ticks, the lengths of major and minor ticks.
inline double axis_min_spacing(const Subplot* s) {
    return s->axis_metrics[0];
}
inline double axis_major_length(const Subplot* s) {
    return s->axis_metrics[1];
}
inline double axis_minor_length(const Subplot* s) {
    return s->axis_metrics[2];
}

// A label value that lies within a hundredth of a label step of zero prints as exactly 0.
inline double snap_label_to_zero(double t, double step) {
    return std::fabs(t / step) < 0.01 ? 0.0 : t;
}

inline constexpr int kAxisLabelBuffer = 20;

// A tick label in its shortest form with the given precision; answers its length.
inline int format_axis_label(double value, int precision, char (&text)[kAxisLabelBuffer]) {
    int length = 0;
    fmt_real(text, &length, value, precision, 'K', 0, kFmtLeft, kAxisLabelBuffer);
    return length;
}

}  // namespace mervato
