// The application built-ins through which an application talks to its host and to its own run
// state: ending a handler, the application texts, the window size, idle control, the current
// language, the figure-state requests of scripts and command lines, and the instance built-ins
// with calls into another instance. Every handler receives the engine's BuiltinCallContext as
// its user data and works on the instance it names (400 when there is none).
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "mv/engine_context.h"

namespace mervato {

// Window commands sent through the window-command callback.
inline constexpr int32_t kWindowSetSize = 83;
inline constexpr int32_t kWindowShowFigure = 102;
inline constexpr int32_t kWindowGetSize = 115;
inline constexpr int32_t kWindowSetTitle = 116;
inline constexpr int32_t kWindowDrawNow = 117;

/// cancel([keep]): ends the running handler with 402; cancel(false) keeps its changes.
int cancel_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// mvtitle, mvversion, mvhelp: with a text, stores it (anything else stores []) at the current
/// undo level; the current text otherwise (10041 when there is none).
int mvtitle(EngineContext* ctx, int nargin, int nargout, void* user);
int mvversion(EngineContext* ctx, int nargin, int nargout, void* user);
int mvhelp(EngineContext* ctx, int nargin, int nargout, void* user);
/// mvwindowsize([w h]): asks the host to size the window; without argument the size the host
/// gives, [] when it gives none.
int mvwindowsize(EngineContext* ctx, int nargin, int nargout, void* user);
/// clf and redraw, for scripts and command lines only (400 inside handlers).
int clf_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int redraw_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// idlestate([b]): whether the idle handler may run.
int idlestate_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// [name, code] = mvcurrentlanguage: the current language section's name and code.
int mvcurrentlanguage(EngineContext* ctx, int nargin, int nargout, void* user);

/// The instance built-ins.
int mvcurrentinstance(EngineContext* ctx, int nargin, int nargout, void* user);
int mvinstances(EngineContext* ctx, int nargin, int nargout, void* user);
int mvinstancetitle(EngineContext* ctx, int nargin, int nargout, void* user);
/// mvcall(id, name, ...): runs a public handler of another instance and gives the results of
/// its function beyond its declared outputs. Entered again (negative nargin) when the function
/// returned.
int mvcall(EngineContext* ctx, int nargin, int nargout, void* user);

/// The host's request that the next size set by mvwindowsize is not sent (set once).
void instance_set_skip_size_request(MVEngineContext* ctx, int32_t instance);

/// Sends a window command for the instance when the host set a window-command callback; the
/// callback's answer, or 0 without callback.
int mv_send_window_command(MVEngineContext* ctx, int32_t instance, int32_t command,
                           intptr_t argument, void* pointer);

}  // namespace mervato
