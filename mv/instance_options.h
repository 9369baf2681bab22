// Options of an instance that the host reads for its menus and timers.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// The application declares an idle handler.
bool instance_has_idle_handler(MVEngineContext* ctx, int32_t instance);

}  // namespace mervato
