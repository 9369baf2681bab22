// Instance records. Creation writes only what the engine's own state needs so far: the id of
// record 0 and the count.
#include "mv/instances.h"

#include <cstring>

namespace mervato {

char* instance_record(MVEngineContext* ctx, int32_t index) {
    return mv_segment(ctx, kPlotSegment) + ctx->segment_size[kPlotSegment] -
           static_cast<ptrdiff_t>(index + 1) * kInstanceRecordBytes;
}

void instance_create_first(MVEngineContext* ctx) {
    const int32_t id = 0;
    std::memcpy(instance_record(ctx, 0), &id, sizeof id);
    ctx->instance_count = 1;
}

void instance_reset_layout(MVEngineContext*, int32_t, bool) {}

void instance_move_records(char* old_end, char* new_end, int32_t count) {
    // Record i ends i records before the area's end. Moving upward, the first record lies
    // highest, so moving it first never overwrites a record not yet moved.
    for (int32_t i = 0; i < count; ++i) {
        const ptrdiff_t back = static_cast<ptrdiff_t>(i + 1) * kInstanceRecordBytes;
        std::memmove(new_end - back, old_end - back, kInstanceRecordBytes);
    }
}

}  // namespace mervato
