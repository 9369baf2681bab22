// Subplot selection, moving and resizing. Only the selection itself is kept so far: a press in
// select mode starts no move.
#include "mv/mv.h"
#include "render/interaction_dispatch.h"

namespace mervato {
namespace {
constexpr int kNothingToDo = static_cast<int>(MVEngineStatus::nothing_to_do);
}  // namespace

int select_press(MVEngineContext** holder, int32_t, int32_t, double, double, bool) {
    (*holder)->dragged_subplot = -1;
    return kNothingToDo;
}

int select_drag_step(MVEngineContext**, int32_t, int32_t, double, double, bool) {
    return kNothingToDo;
}

int select_release(MVEngineContext**, int32_t, int32_t, bool) {
    return kNothingToDo;
}

void figure_select_subplot(MVEngineContext* ctx, int32_t instance, int32_t s, bool toggle) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr || s >= record->rows * record->columns || s >= kInstanceSubplots) return;
    const uint32_t bit = s < 0 ? 0u : 1u << s;
    mv_set_subplot_selection(ctx, instance, toggle ? record->selection_mask ^ bit : bit, false);
}

bool free_layout_handle_at(const MVInstance*, double, double, int32_t*, int32_t*) {
    return false;
}

}  // namespace mervato
