// Images and pseudo-colour cells. Not drawn yet: the elements are skipped.
#include "render/element_procedures.h"

namespace mervato {

void draw_image_element(RenderRunState&, const ElementView&) {}
void draw_pseudo_colour_element(RenderRunState&, const ElementView&) {}

}  // namespace mervato
