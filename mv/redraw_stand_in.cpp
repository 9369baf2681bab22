// Stand-in of the redraw entry point: records the instance of each call and answers 0.
#include "mv/redraw_stand_in.h"

namespace mervato {

RedrawLog* redraw_log() {
    static RedrawLog log{0, {}};
    return &log;
}

int mv_redraw(MVEngineContext**, int32_t instance) {
    RedrawLog* log = redraw_log();
    if (log->count < static_cast<int32_t>(sizeof log->instances / sizeof log->instances[0]))
        log->instances[log->count] = instance;
    log->count += 1;
    return 0;
}

}  // namespace mervato
