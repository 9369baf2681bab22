// Built-ins that give running application code what its handler could take as standard inputs
// (the event values, the key, the descriptor, the incoming data, the subplot's size and
// parameter) and set what a handler could output (the status line, the cursor, the idle timing).
// Their rows carry no user data, so each receives the engine's BuiltinCallContext; they read
// the instance it names and answer empty values when no such instance exists.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// The event value of a standard id (2 to 31; the ids of `_width`, `_height`, `_fd`, `_key`,
/// `_event`, `_xdata` and `_xdatatype` too).
template <int32_t Id>
int event_value_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

int firstrun_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int cursor_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int msg_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int idletime_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int idleprop_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int auto_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
