// Data files: texts that name an application and carry values for its variables.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// Applies a data text to the instance's variables. 0 or an error number.
int mv_apply_data(MVEngineContext** holder, int32_t instance, const char* text, int32_t length);

/// Calls of mv_apply_data so far (the stand-in applies nothing yet).
int32_t mv_apply_data_calls();

}  // namespace mervato
