// The per-kind procedures of the renderer's main pass. Each reads its element only through the
// element view, draws through the run's driver and does nothing in layout-only mode unless it
// computes layout words (controls, tab stops).
#pragma once

#include "render/element_reader.h"
#include "render/render_run.h"

namespace mervato {

// Curves and 2-D shapes (render/curves.cpp).
void draw_curve_element(RenderRunState& run, const ElementView& e);          // 1, 2, 4, 15
void draw_line_element(RenderRunState& run, const ElementView& e);           // 5
void draw_circle_element(RenderRunState& run, const ElementView& e);         // 6, 7
void draw_bar_element(RenderRunState& run, const ElementView& e);            // 8
void draw_polyline_list_element(RenderRunState& run, const ElementView& e);  // 9
void draw_gain_map_element(RenderRunState& run, const ElementView& e);       // 48
void draw_grid_element(RenderRunState& run, const ElementView& e);           // 49 to 52
void draw_grid_value_element(RenderRunState& run, const ElementView& e);     // 53 to 56
void draw_legend_element(RenderRunState& run, const ElementView& e);         // 62

// Images and pseudo-colour cells (render/images.cpp).
void draw_image_element(RenderRunState& run, const ElementView& e);         // 10, 11
void draw_pseudo_colour_element(RenderRunState& run, const ElementView& e);  // 12

// 3-D planes, lines and polygons (render/surfaces_3d.cpp).
void draw_plane_element(RenderRunState& run, const ElementView& e);    // 16
void draw_polygon_element(RenderRunState& run, const ElementView& e);  // 17

// Text and fonts (render/text.cpp).
void draw_text_element(RenderRunState& run, const ElementView& e);  // 58, 60
void draw_math_element(RenderRunState& run, const ElementView& e);  // 59, 61
// Draws a text or math text element (58 to 61) at the device point (x, y); the math layout
// works in the scratch bytes.
void draw_text_kind_at(const ElementView& e, double x, double y, const GraphicsDriver& driver,
                       void* device, void* scratch, int64_t scratch_bytes);
void select_font_element(RenderRunState& run, const ElementView& e);  // 74
void end_font_element(RenderRunState& run, const ElementView& e);     // 75

// Control panels (render/control_panel.cpp).
void count_control_rows(RenderRunState& run, const ElementView& e);  // pre-pass: 57, 65 to 71
void draw_text_row_element(RenderRunState& run, const ElementView& e);    // 57
void draw_slider_element(RenderRunState& run, const ElementView& e);      // 65, 66
void draw_button_element(RenderRunState& run, const ElementView& e);      // 67, 68, 69
void draw_popup_menu_element(RenderRunState& run, const ElementView& e);  // 70
void draw_text_field_element(RenderRunState& run, const ElementView& e);  // 71
void set_tab_stops_element(RenderRunState& run, const ElementView& e);    // 72
// The epilogue's parts of the control panel: the deferred open popup menu, drawn on top, and
// the scroll marks of a scrolling panel.
void draw_deferred_popup(RenderRunState& run);
void draw_control_scroll_marks(RenderRunState& run);

// State-only kinds (render/display_run.cpp).
void set_material_element(RenderRunState& run, const ElementView& e);  // 18
void select_y_axis_element(RenderRunState& run, const ElementView& e);  // 64

}  // namespace mervato
