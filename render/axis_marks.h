// What the 2-D axes and the 3-D box share: the subplot's tick metrics, the form of a numeric
// tick label and the placement that keeps a label or title whole inside the subplot.
#pragma once

#include <cmath>
#include <cstdint>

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

// Where a text of this width placed at x by its draw_text flags starts: flag 1 starts it at x,
// flag 2 ends it there, otherwise it is centred on x.
inline double text_start(double x, double width, uint32_t flags) {
    return (flags & 1) != 0 ? x : (flags & 2) != 0 ? x - width : x - width / 2;
}

// The shift that moves a text spanning start .. start + size to lie between lo and hi (the
// subplot's edges), so that a label or title near an edge shows whole instead of losing its first
// or last characters, or its top or bottom, there. A text larger than the room starts at lo.
inline double shift_between(double start, double size, double lo, double hi) {
    double shift = 0;
    if (start + size > hi) shift = hi - (start + size);
    if (start + shift < lo) shift = lo - start;
    return shift;
}

// x moved just enough that a text of this width placed at x lies between lo and hi.
inline double keep_between(double x, double width, uint32_t flags, double lo, double hi) {
    return x + shift_between(text_start(x, width, flags), width, lo, hi);
}

// The lowest coordinate of a text of this height placed at y by its draw_text flags: flag 4 puts
// its top at y, flag 8 its bottom, otherwise it is centred on y. `line` is the signed line height,
// positive where y grows downward.
inline double text_low(double y, double height, uint32_t flags, double line) {
    const bool down = line > 0;
    if ((flags & 4) != 0) return down ? y : y - height;
    if ((flags & 8) != 0) return down ? y - height : y;
    return y - height / 2;
}

// Whether a text of `length` bytes placed at x could reach lo or hi, so that it must be measured:
// no character is as wide as two widths of "0" (the character cell) for each byte of its UTF-8
// form, an ASCII character having one byte and every other character two to four. Texts far from
// both edges are drawn unmeasured.
inline bool text_may_reach(double x, int length, double char_width, uint32_t flags, double lo,
                           double hi) {
    const double most = 2 * length * std::fabs(char_width);
    const double start = text_start(x, most, flags);
    return start < lo || start + most > hi;
}

}  // namespace mervato
