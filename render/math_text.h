// Mathematical text in figures: a MathML formula laid out and drawn by the MathML renderer,
// whose measuring, text, line and allocation callbacks this module supplies. The renderer works
// with y growing upward; the callbacks turn y back for a y-down driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mv/mv.h"

namespace mervato {

// The user data of the MathML renderer's callbacks; lives on the stack of draw_math_text.
struct MathTextHost {
    uint8_t* scratch;  // the pieces handed out by math_alloc, 8-byte aligned from here
    int64_t scratch_bytes;
    int64_t used;
    double size;      // font size of normal (level 0) text
    uint32_t colour;  // 0xAABBGGRR
    const GraphicsDriver* driver;
    void* device;
    double flipped_y[20];  // a polyline's y coordinates turned back for a y-down driver
};

// Lays out and draws one formula at (x, y), placed by the flags of draw_text (1 left edge,
// 2 right edge, else centred; 4 hanging below y, 8 standing on y). A size <= 0 takes the
// height of "M" / 1.25 (14 without measure_text); a null colour is 0xff000000. The layout's
// memory comes from the scratch bytes; a formula that does not fit draws nothing.
void draw_math_text(double x, double y, int flags, const char* mathml, int length, double size,
                    const uint32_t* colour, bool box_frames, void* scratch, int64_t scratch_bytes,
                    const GraphicsDriver* driver, void* device);

// The MathML renderer's callbacks (user: the MathTextHost). metrics are x, y, ymin, ymax,
// width: math_measure writes the extent below the axis, the extent above and the width.
void math_measure(const void* text, int length, int level, uint8_t italic, uint8_t bold,
                  double* metrics, void* user);
void math_draw_text(const void* text, int length, int level, uint8_t italic, uint8_t bold,
                    const uint8_t* rgb, double x, double y, void* user);
void math_draw_lines(const double* x, const double* y, int n, int level, const uint8_t* rgb,
                     void* user);
// Consecutive 8-byte aligned pieces of the scratch; null once the next would pass its end.
void* math_alloc(size_t bytes, void* user);
// Pieces are not given back one by one: the whole scratch is dropped with the formula.
void math_free(void* block, void* user);

}  // namespace mervato
