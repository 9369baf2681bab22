// Zoom, pan and camera dragging. Not built yet: a press in these modes starts no drag.
#include "mv/mv.h"
#include "render/interaction_dispatch.h"

namespace mervato {
namespace {
constexpr int kNothingToDo = static_cast<int>(MVEngineStatus::nothing_to_do);
}  // namespace

int view_drag_press(MVEngineContext** holder, int32_t, int32_t, int32_t, double, double, bool) {
    (*holder)->dragged_subplot = -1;
    return kNothingToDo;
}

int view_drag_step(MVEngineContext**, int32_t, int32_t, int32_t, double, double, bool) {
    return kNothingToDo;
}

int view_drag_release(MVEngineContext**, int32_t, int32_t, int32_t, bool) {
    return kNothingToDo;
}

int view_wheel_pan(MVEngineContext**, int32_t, int32_t, double, double, bool) {
    return 0;
}

}  // namespace mervato
