// Interaction modes and mouse events of a figure. Only the mode is kept so far.
#include "render/figure_interaction.h"

#include "mv/mv.h"

namespace mervato {

void set_interaction_mode(MVEngineContext** holder, int32_t mode) {
    (*holder)->interaction_mode = mode;
}

}  // namespace mervato
