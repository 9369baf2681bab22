// The engine's entry points for the host.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// The subplot whose record the plot built-ins write (-1 none).
void mv_set_current_subplot(MVEngineContext* ctx, int32_t subplot);

}  // namespace mervato
