// Application variables read by name inside the application's own functions and handler
// expressions: the engine table's generic-name hook row.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// The hook row's handler. Phase 0 (compiling): claims a name of an application variable and
/// adds its id to the inputs of the handler payload being filled, when one is (a function of
/// the application's library compiles without one). Other phases (running): the
/// name is the first of the nargin arguments; they are removed and the variable's value pushed.
/// 10010 when the name is no application variable or the code is not the application's own,
/// 400 without an instance.
int mv_generic_fun(EngineContext* lang, const char* name, intptr_t length, intptr_t library,
                   intptr_t phase, intptr_t nargin, intptr_t nargout, void* user);

}  // namespace mervato
