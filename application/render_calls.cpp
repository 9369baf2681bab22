// The renderer's entries in the table through which the application engine calls up into it.
// Constant-initialised, so the engine may call through it from any static initialiser on.
#include "mv/render_calls.h"

#include "render/render.h"

namespace mervato {

const RenderCalls kRenderCalls = {
    .render_subplot_at = render_subplot_at,
    .draw_figure_overlays = draw_figure_overlays,
    .fill_figure_background = fill_figure_background,
    .set_interaction_mode = set_interaction_mode,
    .figure_text_field_key = figure_text_field_key,
};

}  // namespace mervato
