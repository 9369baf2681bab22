// Stand-in of make propagation until applications declare make handlers: nothing is derived,
// so nothing needs computing and nothing is discarded.
#include "mv/make_watch.h"

namespace mervato {

int run_make_handlers(MVEngineContext**, int32_t, int32_t, int32_t, bool) {
    return 0;
}

int invalidate_make_outputs(MVEngineContext*, int32_t, int32_t, bool) {
    return 0;
}

}  // namespace mervato
