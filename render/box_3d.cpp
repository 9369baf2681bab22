// The 3-D box, its ticks and labels. Not drawn yet.
#include "render/decorations.h"

namespace mervato {

void draw_box_3d(const Subplot*, const PlotStyle*, const PlotStyle*, const PlotStyle*,
                 const GraphicsDriver*, void*) {}
void draw_box_labels_3d(const Subplot*, const PlotStyle*, const PlotStyle*, const GraphicsDriver*,
                        void*) {}

}  // namespace mervato
