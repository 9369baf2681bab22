// Stand-in of the redraw entry point until the host entry points exist: it only counts its
// calls, for the tests of its callers.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// Reruns the instance's draw handlers into a fresh display list. 0 or an error number.
int mv_redraw(MVEngineContext** holder, int32_t instance);

struct RedrawLog {
    int32_t count;
    int32_t instances[32];
};
RedrawLog* redraw_log();

}  // namespace mervato
