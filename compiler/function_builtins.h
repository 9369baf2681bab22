// Core built-ins that compile code or look names up in the function table: inline, which makes
// an inline function value from an expression or from function source, and exist.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// inline(expression, inputs..., parameters, several) or inline(source, parameters): generates
/// the source of a small function and compiles it into an inline function value that replaces
/// the nargin arguments. library resolves the names of the code.
int inline_(EngineContext* ctx, int32_t library, int nargin);

/// exist(name) or exist(name, kind): whether the name is a local of the nearest frame with
/// locals ('v'), a compiled function visible from the library ('f') or a built-in ('b').
int exist(EngineContext* ctx, int32_t library, int nargin);

}  // namespace mervato
