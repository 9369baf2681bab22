// The legend box: layout, hit test and drawing.
#include "render/legend.h"

namespace mervato {

bool legend_layout(const Subplot*, int32_t, const char*, int32_t, bool, const GraphicsDriver*,
                   void*, double*, double*, double*, double*, double*, double*, double*,
                   double*) {
    return false;
}

bool legend_hit_test(const Subplot*, int32_t, const char*, int32_t, bool, const GraphicsDriver*,
                     void*, double, double) {
    return false;
}

void draw_legend(const Subplot*, int32_t, int32_t, const char*, const double*, bool,
                 const PlotStyle*, const GraphicsDriver*, void*) {}

}  // namespace mervato
