// Small helpers of the figure drawing entry that the interaction code uses: list runs, frame
// clamping and normalising, and the dashed rectangle outline.
#pragma once

#include <cstdint>

#include "mv/mv.h"

namespace mervato {

// Sets *pos to the start of run n of the instance's stored list (runs numbered from 0 in list
// order; elements before the first marker form run 0) and answers whether that run exists.
// With n < 0, *pos becomes the position after the last marker element (0 without markers) and
// the answer is true. False when the instance has no stored list.
bool find_subplot_run(MVEngineContext* ctx, int32_t instance, int32_t n, int32_t* pos);

// Clamps the pixel point into the subplot's frame, whichever way each axis runs; true when a
// coordinate was replaced.
bool clamp_to_subplot_frame(const Subplot* subplot, double* x, double* y);

// Divides the pixel displacement by half the larger side of the subplot's frame.
void normalize_to_subplot_frame(const Subplot* subplot, double* dx, double* dy);

// The number of subplots of the instance's grid, held to 0 .. kInstanceSubplots (the product is
// taken in 64 bits: rows and columns may come from a corrupt image).
int32_t figure_subplot_count(const MVInstance* record);

// The subplot of the instance's grid under the pixel point, the last one first, by its outer
// rectangle or its pixel frame (each edge range half-open, either way round); -1 for none.
int32_t figure_subplot_at(const MVInstance* record, double x, double y, bool outer);

// One closed five-point polyline around the rectangle, when the driver can draw polylines.
void draw_rect_outline(double x0, double x1, double y0, double y1, const PlotStyle* style,
                       const GraphicsDriver* driver, void* device);

// The style of a rectangle outline drawn without a focus rectangle: dashed, default width, no
// marker, explicit colours, black line.
PlotStyle rect_outline_style();

}  // namespace mervato
