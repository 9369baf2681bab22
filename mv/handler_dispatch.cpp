// Handler dispatch. Stand-in until handlers run: each call is recorded in a fixed log and
// answers 0, or the set number at the set call.
#include "mv/handler_dispatch.h"

#include <cstring>

namespace mervato {

HandlerCallLog* handler_call_log() {
    static HandlerCallLog log{0, {}, -1, 0};
    return &log;
}

int mv_call_handler(MVEngineContext**, int32_t instance, int32_t offset, bool, bool, bool,
                    int32_t, int32_t kind, bool, int32_t, int32_t, int32_t, char*, int32_t,
                    int32_t*, const char* name) {
    HandlerCallLog* log = handler_call_log();
    const int32_t at = log->count;
    if (at < static_cast<int32_t>(sizeof log->calls / sizeof log->calls[0])) {
        HandlerCall& call = log->calls[at];
        call = HandlerCall{instance, offset, kind, {}};
        if (name != nullptr) std::strncpy(call.name, name, sizeof call.name - 1);
    }
    log->count += 1;
    return at == log->fail_at ? log->answer : 0;
}

}  // namespace mervato
