// Stand-in of the host entry points that the dispatch needs, until the entry points exist.
#include "mv/host_entries.h"

namespace mervato {

void mv_set_current_subplot(MVEngineContext* ctx, int32_t subplot) {
    ctx->current_subplot = subplot;
}

}  // namespace mervato
