// Control panels. Not laid out or drawn yet: no control row is counted and the elements are
// skipped.
#include "render/element_procedures.h"

namespace mervato {

void count_control_rows(RenderRunState&, const ElementView&) {}
void draw_text_row_element(RenderRunState&, const ElementView&) {}
void draw_slider_element(RenderRunState&, const ElementView&) {}
void draw_button_element(RenderRunState&, const ElementView&) {}
void draw_popup_menu_element(RenderRunState&, const ElementView&) {}
void draw_text_field_element(RenderRunState&, const ElementView&) {}
void set_tab_stops_element(RenderRunState&, const ElementView&) {}
void draw_deferred_popup(RenderRunState&) {}
void draw_control_scroll_marks(RenderRunState&) {}

}  // namespace mervato
