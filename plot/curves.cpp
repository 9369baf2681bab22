// Curves: plot, plot3 and polar.
#include "plot/plot.h"

namespace mervato {

int build_plot(EngineContext*, int, Subplot*, int, double*, int32_t, int32_t*, const PlotStyle*) {
    return err::notSupported;
}

int build_polar(EngineContext*, int, Subplot*, double*, int32_t, int32_t*, const PlotStyle*) {
    return err::notSupported;
}

int plot_builder(const PlotCall& c) {
    return build_plot(c.ctx, c.nargin, c.subplot, c.variant, c.list, c.capacity, c.length,
                      c.style);
}

int polar_builder(const PlotCall& c) {
    return build_polar(c.ctx, c.nargin, c.subplot, c.list, c.capacity, c.length, c.style);
}

}  // namespace mervato
