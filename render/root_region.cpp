// The root-region image. Not drawn yet.
#include "render/decorations.h"

namespace mervato {

void draw_root_region_image(const double*, const double*, int32_t, int32_t, const double*,
                            const uint8_t*, double*, int32_t, const Subplot*,
                            const GraphicsDriver*, void*) {}

}  // namespace mervato
