// Stand-in of the open display list's functions that the dispatch needs.
#include "mv/display_list.h"

namespace mervato {

void mv_set_current_subplot(MVEngineContext* ctx, int32_t subplot) {
    ctx->current_subplot = subplot;
}

}  // namespace mervato
