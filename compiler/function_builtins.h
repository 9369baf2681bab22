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

/// methods(class name): the names of the class's methods in table order (private ones only with
/// private lookup on) as a list, or, without a result, one a line on descriptor 1; a name the
/// pool does not know gives an empty list, or "No method for class <name>".
int methods(EngineContext* ctx, int nargout);

/// inferiorto (superior 0) and superiorto (superior 1) of the class names: a precedence row of
/// the running method's class with the list of the names, unless one holds that list already.
/// err::notInMethod outside a method, err::wrongType46 for objects.
int inferiorto(EngineContext* ctx, int superior, int nargin);

}  // namespace mervato
