// Taking down call frames with their locals and the values stacked above them.
#pragma once

#include "engine/context.h"

namespace mervato {

/// Pops call frames with their locals and stacked values: level 0 every frame above the base
/// frame (execution stops: code kind 0), -1 down to the frame of a pending debugging stop, a
/// positive level every frame whose index is at least level. Returns 0.
int unwind_frames(EngineContext* ctx, int level);

}  // namespace mervato
