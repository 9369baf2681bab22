// The renderer's handling of the instances' display lists, as the application engine calls it.
#pragma once

#include <cstdint>

namespace mervato {

struct MVEngineContext;

/// Frees the instance's display list, so that the next redraw starts a new one.
void free_instance_display_list(MVEngineContext* ctx, int32_t instance);

}  // namespace mervato
