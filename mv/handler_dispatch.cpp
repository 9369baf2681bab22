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

// ---- Stand-in: a variable's value from the history, [] when there is none ----

#include "engine/value_stack.h"
#include "mv/variable_history.h"

namespace mervato {

int push_handler_variable(MVEngineContext* ctx, int32_t instance, int32_t level, int32_t id) {
    auto* history = reinterpret_cast<VariableHistory*>(mv_segment(ctx, kHistorySegment));
    int32_t units = 0;
    void* data = nullptr;
    EngineContext* lang = mv_language(ctx);
    if (history_get_value(history, instance, level, id, &units, &data) != 0 || units <= 0) {
        return push_empty(lang);
    }
    return push_packed(lang, data);
}

}  // namespace mervato
