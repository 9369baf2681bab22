// The geometry and the drawing pieces of control panels: column positions (shared with the
// control hit tests), the first row and scrolling of a panel, and the boxes every control is
// drawn from.
#pragma once

#include <cstdint>

#include "mv/mv.h"

namespace mervato {

// The x of a column between left and right (either order): tab stops measured from left when
// there are any, the last interval repeated past the last stop; else equal columns of at least
// 80 pixels. Column 0 is at left; below 0 too when there are tab stops.
double control_column_x(double left, double right, int32_t columns, const double* tabs,
                        int32_t tab_count, int32_t column);

// The first row position of a panel of `lines` rows with row height L (the x of the first
// column of sliders when laid out across). A panel that does not fit its frame scrolls: its axis
// state becomes nonzero, its scroll extent is set and its offset kept within it.
void start_control_layout(bool across, Subplot* subplot, double line_height, int32_t lines,
                          double* y);

// A rectangle as the closed five-point polyline, filled or outlined by the style.
void draw_filled_rect(double x0, double x1, double y0, double y1, const PlotStyle* style,
                      const GraphicsDriver* driver, void* device);

// The raised (or, pressed, sunken) box of buttons, sliders and menus: grey image rows lit from
// the frame's top side, or without draw_image a white rectangle outlined by the style.
void draw_bevel_box(double x0, double x1, double y0, double y1, bool pressed,
                    const PlotStyle* style, const Subplot* subplot, const GraphicsDriver* driver,
                    void* device);

// One text element, its tab-separated pieces in the columns and its lines one step apart.
void draw_text_row(double left, double right, double y, double step, int32_t columns,
                   const double* tabs, int32_t tab_count, const char* text, int32_t length,
                   const GraphicsDriver* driver, void* device);

}  // namespace mervato
