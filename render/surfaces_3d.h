// The renderer's side of the depth sorter: curves and lines of 3-D subplots go to the sorter,
// and its flush draws the sorted primitives through the graphics driver.
#pragma once

#include <cstdint>

#include "mv/mv.h"
#include "render/depth_sorter.h"

namespace mervato {

// Adds a projected polyline (and its markers) of the element to the sorter.
void sorter_add_polyline(const double* element, const double* x, const double* y,
                         const double* z, int32_t n, const PlotStyle* style,
                         const double* material, DepthSorter* sorter);

// Emits everything the sorter holds through the driver, back to front.
void flush_depth_sorter(DepthSorter* sorter, const GraphicsDriver* driver, void* device,
                        const double* colour_map, int32_t colour_map_count, const double* lights,
                        int32_t light_count, double* scratch, int32_t scratch_capacity);

}  // namespace mervato
