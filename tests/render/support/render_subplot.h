// Subplot records for renderer tests: a 2-D subplot in a given outer frame with its plot options
// and, when scaled, data limits 0..10 on both axes, its frame stale until the renderer lays it out.
#pragma once

#include <cstdint>
#include <cstring>

#include "mv/mv.h"

namespace mervato::testing {

// The default plot options without the 2-D axes (lines, ticks, grids and labels of x and y), for
// tests of what the elements themselves draw.
inline constexpr uint32_t kPlotOptionsNoAxes = kPlotOptionsReset & ~0xFFu;

inline Subplot render_subplot(double left, double right, double top, double bottom,
                              uint32_t plot_options = kPlotOptionsReset, bool scaled = true) {
    Subplot s;
    std::memset(&s, 0, sizeof s);
    scale_init_2d(&s, true);
    s.plot_options = plot_options;
    scale_set_frame(&s, left, right, top, bottom);
    if (scaled) {
        const double range[2] = {0, 10};
        scale_extend_limits_by_data(&s, range, range, nullptr, 2);
        scale_fit_limits(&s, false, 0);
    }
    scale_invalidate_frame(&s);
    return s;
}

}  // namespace mervato::testing
