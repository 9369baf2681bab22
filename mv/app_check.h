// The consistency check of a loaded application: warnings on descriptor 2 about declarations
// that are likely mistakes. It reads the records and the library and changes nothing.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// Writes the warnings about the instance's file. 0 for a missing instance, 10042 without a
/// file, 1 for a plain script (nothing examined); else the status of ending the buffered
/// output of descriptor 2 (or the first write error).
int mv_check_application(MVEngineContext* ctx, int32_t instance);

/// Variables of the instance: all of them, or only the application's own (ids from 106).
int32_t count_instance_variables(MVEngineContext* ctx, int32_t instance, bool all);

/// Visible records of the kind in the instance's file.
int32_t count_records(MVEngineContext* ctx, int32_t instance, int32_t kind);

}  // namespace mervato
