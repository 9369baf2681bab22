// Curves, straight lines, circles, bars and polyline lists, and the hand-over of the grid, gain
// map and legend elements to their drawing.
#include "render/decorations.h"
#include "render/element_procedures.h"
#include "render/legend.h"

namespace mervato {

void draw_curve_element(RenderRunState&, const ElementView&) {}
void draw_line_element(RenderRunState&, const ElementView&) {}
void draw_circle_element(RenderRunState&, const ElementView&) {}
void draw_bar_element(RenderRunState&, const ElementView&) {}
void draw_polyline_list_element(RenderRunState&, const ElementView&) {}
void draw_gain_map_element(RenderRunState&, const ElementView&) {}
void draw_grid_element(RenderRunState&, const ElementView&) {}
void draw_grid_value_element(RenderRunState&, const ElementView&) {}
void draw_legend_element(RenderRunState&, const ElementView&) {}

}  // namespace mervato
