// Taking down call frames with their locals and the values stacked above them: unwinding, the
// catch search after an error, and the user-break poll with its "+onabort" hooks.
#pragma once

#include <cstdint>

#include "engine/context.h"

namespace mervato {

struct CodePosition;

/// The host's break poll stored in the context: non-zero when the user asked to stop.
using InterruptCallback = int (*)(intptr_t data);
/// A "+onabort" row's handler; its result is ignored.
using OnAbortHandler = int (*)(EngineContext* ctx, void* user);
inline constexpr char kOnAbortHook[] = "+onabort";

/// Pops call frames with their locals and stacked values: level 0 every frame above the base
/// frame (execution stops: code kind 0), -1 down to the frame of a pending debugging stop, a
/// positive level every frame whose index is at least level. Returns 0.
int unwind_frames(EngineContext* ctx, int level);

/// Looks outwards for a frame whose try block catches the error, passing over frames that are
/// neither the base frame nor entered from native code; with skip_restricted a sandboxed frame's
/// try does not catch. When found and out is given, the frames passed are popped, the values
/// that were stacked when the try began stay, and out receives the catch position. Frames passed
/// without a catch keep their place with their locals freed (slots -1). Null out: nothing
/// changes, only the answer is given.
bool find_catch_frame(EngineContext* ctx, bool skip_restricted, CodePosition* out);

/// True when execution must stop for a user break (every second break in debugging mode).
bool poll_abort(EngineContext* ctx);
/// The status with which the interpreter stops when it yields: err::suspended without a break,
/// err::halted with one, err::debugging with one in debugging mode.
int interrupt_execution(EngineContext* ctx);
/// Calls every "+onabort" row's handler once, in table order.
void run_onabort_hooks(EngineContext* ctx);

}  // namespace mervato
