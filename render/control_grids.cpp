// z-plane, s-plane, Hall and Nichols grids and single grid curves. Not drawn yet.
#include "render/decorations.h"

namespace mervato {

void draw_zgrid(const Subplot*, int32_t, int32_t, const PlotStyle*, bool, const GraphicsDriver*,
                void*) {}
void draw_sgrid(const Subplot*, int32_t, int32_t, const PlotStyle*, bool, const GraphicsDriver*,
                void*) {}
void draw_hgrid(const Subplot*, const PlotStyle*, bool, const GraphicsDriver*, void*) {}
void draw_ngrid(const Subplot*, const PlotStyle*, bool, const GraphicsDriver*, void*) {}
void draw_z_natural_frequency_curve(const Subplot*, double, const PlotStyle*,
                                    const GraphicsDriver*, void*) {}
void draw_z_damping_curve(const Subplot*, double, const PlotStyle*, const GraphicsDriver*,
                          void*) {}
void draw_s_natural_frequency_circle(const Subplot*, double, const PlotStyle*,
                                     const GraphicsDriver*, void*) {}
void draw_s_damping_line(const Subplot*, double, const PlotStyle*, const GraphicsDriver*, void*) {}

}  // namespace mervato
