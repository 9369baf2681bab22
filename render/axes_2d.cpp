// 2-D axes, tick labels and grids. Not drawn yet.
#include "render/decorations.h"

namespace mervato {

void draw_grid_2d(const Subplot*, const PlotStyle*, const GraphicsDriver*, void*) {}
void draw_polar_axes(const Subplot*, const PlotStyle*, const GraphicsDriver*, void*) {}
void draw_axes_2d(const Subplot*, const PlotStyle*, const GraphicsDriver*, void*) {}
void draw_custom_ticks(const Subplot*, const PlotStyle*, int32_t, int32_t, const double*, int32_t,
                       const double*, int32_t, const char*, const GraphicsDriver*, void*) {}

}  // namespace mervato
