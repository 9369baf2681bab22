// Derived variables: make handlers compute derived variables lazily. Storing a variable
// discards every make output that depends on it, and before a handler runs the make handlers it
// needs are run until its inputs have values.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// Runs the make handlers needed by the handler at `offset` words after the file header (offset
/// -1: by every variable) at the level (0 current, 1 previous). 0, or the first make handler's
/// error.
int run_make_handlers(MVEngineContext** holder, int32_t instance, int32_t offset, int32_t level,
                      bool retry_on_growth);

/// Discards at the current level the values of every make output that depends on the outputs of
/// the handler at `x` words after the file header, or with `variable` on the variable id x.
int invalidate_make_outputs(MVEngineContext* ctx, int32_t instance, int32_t x, bool variable);

}  // namespace mervato
