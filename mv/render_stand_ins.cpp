// Stand-ins of the renderer's functions that the application engine calls, behind the
// signatures of their render/ headers, until the renderer exists.
#include "mv/display_store.h"
#include "mv/engine_context.h"
#include "render/display_lists.h"

namespace mervato {

void free_instance_display_list(MVEngineContext* ctx, int32_t instance) {
    display_store_free(reinterpret_cast<DisplayStore*>(mv_segment(ctx, kPlotSegment)), instance);
}

const int32_t* handler_record_code(const int32_t* payload) {
    return payload + 3 + payload[1] + payload[2];
}

}  // namespace mervato
