// The open display list: the one instance list that the plot built-ins write into, and the
// subplot whose record they write.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// The subplot the plot built-ins write (-1 none).
void mv_set_current_subplot(MVEngineContext* ctx, int32_t subplot);

}  // namespace mervato
