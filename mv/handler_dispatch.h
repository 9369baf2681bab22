// Handler dispatch: runs an application's handler for the host or the engine.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// Runs the handler whose payload lies `offset` words after the instance's file header. 0 or an
/// error number.
int mv_call_handler(MVEngineContext** holder, int32_t instance, int32_t offset,
                    bool from_previous_level, bool retry_on_growth, bool nested, int32_t subplot,
                    int32_t kind, bool event_inputs, int32_t key, int32_t fd, int32_t link,
                    char* data, int32_t capacity, int32_t* length, const char* name);

/// Pushes the value of an application variable at a level (back count 0 or 1) from the
/// instance's history; [] when it has none. 0 or an error number.
int push_handler_variable(MVEngineContext* ctx, int32_t instance, int32_t level, int32_t id);

// Until handlers run, the dispatch only records its calls, for the tests of its callers.
struct HandlerCall {
    int32_t instance;
    int32_t offset;
    int32_t kind;
    char name[16];
};
struct HandlerCallLog {
    int32_t count;
    HandlerCall calls[32];
    int32_t fail_at;  // the call (from 0) that answers `answer`; -1 none
    int answer;
};
HandlerCallLog* handler_call_log();

}  // namespace mervato
