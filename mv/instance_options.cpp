// Options of an instance. The selection commands and queries are stand-ins until the selection
// and view options are built: only the mask and the single selected subplot are real.
#include "mv/instance_options.h"

#include "mv/instances.h"
#include "mv/mv_records.h"

namespace mervato {

bool instance_has_idle_handler(MVEngineContext* ctx, int32_t instance) {
    int32_t index = -1;
    return mv_next_record(ctx, instance, &index, kRecordIdle) == 0;
}

int32_t current_subplot(MVEngineContext* ctx, int32_t instance) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return -1;
    if (record->rows == 1 && record->columns == 1) return 0;
    const uint32_t mask = record->selection_mask;
    if (mask == 0 || (mask & (mask - 1)) != 0) return -1;
    int32_t k = 0;
    while (((mask >> k) & 1u) == 0) ++k;
    return k;
}

int mv_set_subplot_selection(MVEngineContext* ctx, int32_t instance, uint32_t mask, bool) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record != nullptr) record->selection_mask = mask;
    return 0;
}

void draw_subplot_frame(MVEngineContext*, int32_t, int32_t, bool) {}

void subplot_set_option_flags(MVEngineContext*, int32_t, uint32_t, uint32_t) {}

void subplot_set_scale_flags(MVEngineContext**, int32_t, uint32_t, uint32_t) {}

void subplot_toggle_locked_scale(MVEngineContext**, int32_t) {}

void subplot_get_scale_flags(MVEngineContext*, int32_t, uint32_t* common, uint32_t* applicable,
                             uint32_t* differing) {
    *common = *applicable = *differing = 0;
}

void subplot_get_option_flags(MVEngineContext*, int32_t, uint32_t* common, uint32_t* applicable,
                              uint32_t* differing) {
    *common = *applicable = *differing = 0;
}

}  // namespace mervato
