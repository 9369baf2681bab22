// Introspection built-ins.
#pragma once

#include "engine/engine.h"

namespace mervato {

/// hasfeature(name): true when name equals one line of the feature list, the row's user data
/// (NUL-terminated, one feature name a line).
int hasfeature(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
