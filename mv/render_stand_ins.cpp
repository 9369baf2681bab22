// Stand-ins of the renderer's functions that the application engine calls, behind the
// signatures of their render/ headers, until the renderer exists. Rendering a subplot only
// clips to its frame, so that a recording driver sees which subplots were drawn.
#include "mv/display_store.h"
#include "mv/engine_context.h"
#include "mv/instances.h"
#include "render/display_lists.h"
#include "render/figure_interaction.h"
#include "render/graphics_driver.h"

namespace mervato {

// Frees the list kept under the instance's id; the store itself and the lists of other instances
// stay.
void free_instance_display_list(MVEngineContext* ctx, int32_t instance) {
    display_store_free(mv_display_store(ctx), instance);
}

// The code follows three leading words and two parts whose lengths stand in words 1 and 2. With
// lengths 4 and 2 it starts at payload + 9.
const int32_t* handler_record_code(const int32_t* payload) {
    return payload + 3 + payload[1] + payload[2];
}

// Handles one run per call: clips to the subplot's outer frame, skips to the next marker and
// leaves *position there, or at n when no marker follows. The caller repeats the call until it
// answers false.
bool render_subplot_at(MVEngineContext* ctx, int32_t instance, int32_t* position, uint8_t,
                       const GraphicsDriver* driver, void* device) {
    double* list = nullptr;
    int32_t n = 0;
    auto* store = mv_display_store(ctx);
    if (!display_store_find(store, instance, &list, &n) || *position < 0 || *position >= n) {
        return false;
    }
    int32_t e = *position;
    // The subplot index is the fifth value of the marker element, so e + 4 must still lie in the
    // list. Otherwise k is -1, which turns clipping off while the run is still skipped.
    const bool marker = list[e] == static_cast<double>(kElementSubplotMarker) && e + 4 < n;
    const int32_t k = marker ? static_cast<int32_t>(list[e + 4]) : -1;
    MVInstance* record = mv_find_instance(ctx, instance);
    // Both clip entries are required, so a pushed clip can be popped again below.
    const bool clip = record != nullptr && k >= 0 && k < kInstanceSubplots && driver != nullptr &&
                      driver->push_clip != nullptr && driver->pop_clip != nullptr;
    if (clip) {
        const double* f = record->subplots[k].outer;
        driver->push_clip(f[0], f[1], f[2], f[3], device);
    }
    // The walk starts behind the element at *position; starting on it would stop at the run's own
    // marker and never advance.
    for (e = display_element_next(list, n, e); e >= 0 && e < n;
         e = display_element_next(list, n, e)) {
        if (list[e] == static_cast<double>(kElementSubplotMarker)) break;
    }
    *position = e < 0 ? n : e;
    if (clip) driver->pop_clip(device);
    return true;
}

void fill_figure_background(double left, double right, double top, double bottom,
                            const GraphicsDriver* driver, void* device) {
    if (driver == nullptr || driver->fill_rect == nullptr) return;
    if (driver->push_clip != nullptr) driver->push_clip(left, right, top, bottom, device);
    // The argument orders differ: push_clip takes left, right, top, bottom, but fill_rect takes
    // left, top, right, bottom.
    driver->fill_rect(left, top, right, bottom, 0, device);
    if (driver->pop_clip != nullptr) driver->pop_clip(device);
}

void set_interaction_mode(MVEngineContext** holder, int32_t mode) {
    (*holder)->interaction_mode = mode;
}

int figure_text_field_key(MVEngineContext**, int32_t, int32_t) {
    return 0;
}

}  // namespace mervato
