// The depth sorter of 3-D subplots: projected points, segments and triangles laid over a caller's
// buffer and emitted back to front; and the renderer's use of it.
#pragma once

#include <cstdint>

#include "mv/mv.h"

namespace mervato {

struct DepthSorter;

// Lays a sorter over size bytes of buffer; null when the buffer is too small. orientation is
// true when the frame's bottom lies below its top in pixel units.
DepthSorter* depth_sorter_init(void* buffer, int64_t size, bool orientation);

// Adds a projected point of the element (its data word, such as a material, and a value are
// handed back when it is emitted): 0 added, 1 without a sorter, 2 when the sorter is full.
int32_t depth_sorter_add_point(DepthSorter* sorter, const double* element, const void* data,
                               int32_t value, double x, double y, double z);

// Adds a projected polyline (and its markers) of the element to the sorter.
void sorter_add_polyline(const double* element, const double* x, const double* y,
                         const double* z, int32_t n, const PlotStyle* style,
                         const double* material, DepthSorter* sorter);

// Emits everything the sorter holds through the driver, back to front.
void flush_depth_sorter(DepthSorter* sorter, const GraphicsDriver* driver, void* device,
                        const double* colour_map, int32_t colour_map_count, const double* lights,
                        int32_t light_count, double* scratch, int32_t scratch_capacity);

}  // namespace mervato
