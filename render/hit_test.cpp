// Hit testing of a display-list run and the event updates of a drag.
#include "render/hit_test.h"

#include "mv/mv.h"

namespace mervato {

bool display_hit_test(MVEngineContext*, int32_t, int32_t, Subplot*, double, double, double, bool,
                      bool, FigureEvent*, const GraphicsDriver*, void*) {
    return false;
}

void figure_event_set_delta(double dx, double dy, FigureEvent* ev) {
    ev->dx = dx;
    ev->dy = dy;
    ev->valid |= FE_DELTA;
}

void drag_hit_update(MVEngineContext*, int32_t, int32_t, Subplot*, double, double, bool,
                     FigureEvent*, bool* clamped, const GraphicsDriver*, void*) {
    if (clamped != nullptr) *clamped = false;
}

}  // namespace mervato
