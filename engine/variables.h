// Local variables of the running code: the slots and names of the owning call frame.
#pragma once

#include "engine/context.h"

namespace mervato {

/// The 32-byte name record (NUL-terminated when shorter) of local n of the owning frame (the
/// innermost frame with at least one local), or null when that frame keeps no names or there
/// is no such frame.
const char* find_local_name(EngineContext* ctx, int n);

}  // namespace mervato
