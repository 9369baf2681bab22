// Options of an instance.
#include "mv/instance_options.h"

#include "mv/mv_records.h"

namespace mervato {

bool instance_has_idle_handler(MVEngineContext* ctx, int32_t instance) {
    int32_t index = -1;
    return mv_next_record(ctx, instance, &index, kRecordIdle) == 0;
}

}  // namespace mervato
