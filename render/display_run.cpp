// The display-list renderer: one run of a subplot's list in three passes.
#include "render/element_dispatch.h"
#include "render/render_run.h"

namespace mervato {

void set_material_element(RenderRunState& run, const ElementView& e) {
    run.material_element = e.position();
}

void select_y_axis_element(RenderRunState& run, const ElementView& e) {
    scale_use_second_y(run.subplot, (e.int_word(4) & 0xFF) != 0);
}

bool render_display_run(double*, int32_t length, double*, int32_t, Subplot* subplot, int32_t* pos,
                        const PlotStyle*, const PlotStyle*, const PlotStyle*, const PlotStyle*,
                        const PlotStyle*, TextFieldState, bool, const GraphicsDriver*, void*) {
    scale_use_second_y(subplot, false);
    return *pos < length;
}

}  // namespace mervato
