// Text, math text and fonts. Not drawn yet: the elements are skipped.
#include "render/element_procedures.h"

namespace mervato {

void draw_text_element(RenderRunState&, const ElementView&) {}
void draw_math_element(RenderRunState&, const ElementView&) {}
void select_font_element(RenderRunState&, const ElementView&) {}
void end_font_element(RenderRunState&, const ElementView&) {}

}  // namespace mervato
