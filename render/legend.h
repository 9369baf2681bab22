// The legend box of a subplot: its layout in a corner of the frame, the hit test on it and its
// drawing (per line a style sample and the line's text).
#pragma once

#include <cstdint>

#include "mv/mv.h"
#include "render/element_reader.h"

namespace mervato {

// The payload of a legend element (kind 62): n lines, their styles in element form and the
// text of the lines.
struct LegendPayload {
    int32_t n = 0;
    int32_t text_length = 0;
    const char* text = nullptr;
    const double* styles = nullptr;
};

// Reads the payload; false when a count or the text does not fit the element.
bool read_legend_element(const ElementView& e, LegendPayload* out);

// Lays out a legend of n lines with the given text (lines separated by '\n'). The last four
// outputs may be null. False when the box does not fit in the frame.
bool legend_layout(const Subplot* subplot, int32_t n, const char* text, int32_t text_length,
                   bool framed, const GraphicsDriver* driver, void* device, double* centre_x,
                   double* centre_y, double* half_width, double* half_height, double* sample_x,
                   double* first_y, double* line_step, double* sample_size);

// True when (x, y) lies strictly inside the laid-out legend box.
bool legend_hit_test(const Subplot* subplot, int32_t n, const char* text, int32_t text_length,
                     bool framed, const GraphicsDriver* driver, void* device, double x, double y);

// Draws the box with box_style, then per line its sample in the line's style (styles holds n
// styles in element form, eight doubles each) and its text.
void draw_legend(const Subplot* subplot, int32_t n, int32_t text_length, const char* text,
                 const double* styles, bool framed, const PlotStyle* box_style,
                 const GraphicsDriver* driver, void* device);

}  // namespace mervato
