// The figure interaction, as the application engine's entry points call it.
#pragma once

#include <cstdint>

namespace mervato {

struct MVEngineContext;

/// The interaction mode: 1 manipulate, 2 zoom, 3 zoom the x axis, 4 drag, 5 select subplot.
void set_interaction_mode(MVEngineContext** holder, int32_t mode);

/// A key typed while a text field of the instance's figure has the focus; its status.
int figure_text_field_key(MVEngineContext** holder, int32_t instance, int32_t key);

}  // namespace mervato
