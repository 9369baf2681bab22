// The renderer's handling of the instances' display lists, as the application engine calls it.
#pragma once

#include <cstdint>

namespace mervato {

struct MVEngineContext;

/// Frees the instance's display list, so that the next redraw starts a new one.
void free_instance_display_list(MVEngineContext* ctx, int32_t instance);

/// The packed compiled expression of a handler payload [function, n_in, n_out, output ids,
/// input ids, code]: the address after the output and input ids.
const int32_t* handler_record_code(const int32_t* payload);

}  // namespace mervato
