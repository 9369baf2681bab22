// The renderer's dispatch: one row per element kind 1 to 76, giving what the pre-pass does with
// the element and which procedure the main pass calls (null: the main pass ignores it).
#pragma once

#include <cstdint>

#include "render/element_procedures.h"

namespace mervato {

enum class PrePassRole : uint8_t {
    none,
    colour_map,      // 13: the run's colour map
    light,           // 19: the run's lights
    control_layout,  // 73: controls across or down
    control_row,     // 57, 65 to 71: counted into the control panel
    run_end,         // 76: a later marker ends the run
};

using ElementProcedure = void (*)(RenderRunState&, const ElementView&);

struct ElementDispatchRow {
    DisplayElementKind kind;
    PrePassRole pre;
    ElementProcedure main;
    bool in_layout = false;  // the main pass calls it in layout-only mode too
};

// Kinds that no plot command writes but that the table still names.
inline constexpr auto kElementUnused3 = static_cast<DisplayElementKind>(3);
inline constexpr auto kElementEllipses = static_cast<DisplayElementKind>(7);

namespace dispatch_detail {
constexpr DisplayElementKind kind_after(DisplayElementKind first, int offset) {
    return static_cast<DisplayElementKind>(static_cast<int>(first) + offset);
}
constexpr ElementDispatchRow ignored(DisplayElementKind k) {
    return {k, PrePassRole::none, nullptr};
}
constexpr ElementDispatchRow ignored_at(DisplayElementKind first, int offset) {
    return ignored(kind_after(first, offset));
}
}  // namespace dispatch_detail

inline constexpr int kDispatchKinds = 76;

inline constexpr ElementDispatchRow kElementDispatch[kDispatchKinds] = {
    {kElementCurve2D, PrePassRole::none, draw_curve_element},
    {kElementFrequencyCurve, PrePassRole::none, draw_curve_element},
    dispatch_detail::ignored(kElementUnused3),
    {kElementArea, PrePassRole::none, draw_curve_element},
    {kElementLine, PrePassRole::none, draw_line_element},
    {kElementCircles, PrePassRole::none, draw_circle_element},
    {kElementEllipses, PrePassRole::none, draw_circle_element},
    {kElementBars, PrePassRole::none, draw_bar_element},
    {kElementRootLocus, PrePassRole::none, draw_polyline_list_element},
    {kElementImage8, PrePassRole::none, draw_image_element},
    {kElementImage16, PrePassRole::none, draw_image_element},
    {kElementPseudoColour, PrePassRole::none, draw_pseudo_colour_element},
    {kElementColourMap, PrePassRole::colour_map, nullptr},
    dispatch_detail::ignored(kElementActiveRegion),
    {kElementCurve3D, PrePassRole::none, draw_curve_element},
    {kElementPlane3D, PrePassRole::none, draw_plane_element},
    {kElementPolygons, PrePassRole::none, draw_polygon_element},
    {kElementMaterial, PrePassRole::none, set_material_element, true},
    {kElementLights, PrePassRole::light, nullptr},
    dispatch_detail::ignored(kElementSensor3D),
    dispatch_detail::ignored_at(kElementFirstTransferFunctionModel, 0),  // 21 to 28
    dispatch_detail::ignored_at(kElementFirstTransferFunctionModel, 1),
    dispatch_detail::ignored_at(kElementFirstTransferFunctionModel, 2),
    dispatch_detail::ignored_at(kElementFirstTransferFunctionModel, 3),
    dispatch_detail::ignored_at(kElementFirstTransferFunctionModel, 4),
    dispatch_detail::ignored_at(kElementFirstTransferFunctionModel, 5),
    dispatch_detail::ignored_at(kElementFirstTransferFunctionModel, 6),
    dispatch_detail::ignored_at(kElementFirstTransferFunctionModel, 7),
    dispatch_detail::ignored_at(kElementFirstStateSpaceModel, 0),  // 29 to 34
    dispatch_detail::ignored_at(kElementFirstStateSpaceModel, 1),
    dispatch_detail::ignored_at(kElementFirstStateSpaceModel, 2),
    dispatch_detail::ignored_at(kElementFirstStateSpaceModel, 3),
    dispatch_detail::ignored_at(kElementFirstStateSpaceModel, 4),
    dispatch_detail::ignored_at(kElementFirstStateSpaceModel, 5),
    dispatch_detail::ignored_at(kElementFirstTimeResponseModel, 0),  // 35 to 42
    dispatch_detail::ignored_at(kElementFirstTimeResponseModel, 1),
    dispatch_detail::ignored_at(kElementFirstTimeResponseModel, 2),
    dispatch_detail::ignored_at(kElementFirstTimeResponseModel, 3),
    dispatch_detail::ignored_at(kElementFirstTimeResponseModel, 4),
    dispatch_detail::ignored_at(kElementFirstTimeResponseModel, 5),
    dispatch_detail::ignored_at(kElementFirstTimeResponseModel, 6),
    dispatch_detail::ignored_at(kElementFirstTimeResponseModel, 7),
    dispatch_detail::ignored(kElementInitialModel),
    dispatch_detail::ignored(kElementDiscreteInitialModel),
    dispatch_detail::ignored(kElementRealPolynomial),
    dispatch_detail::ignored(kElementComplexPolynomial),
    dispatch_detail::ignored(kElementRootLocusModel),
    {kElementGainMap, PrePassRole::none, draw_gain_map_element},
    {kElementZGrid, PrePassRole::none, draw_grid_element},
    {kElementSGrid, PrePassRole::none, draw_grid_element},
    {kElementHGrid, PrePassRole::none, draw_grid_element},
    {kElementNGrid, PrePassRole::none, draw_grid_element},
    {dispatch_detail::kind_after(kElementFirstGridValue, 0), PrePassRole::none,
     draw_grid_value_element},
    {dispatch_detail::kind_after(kElementFirstGridValue, 1), PrePassRole::none,
     draw_grid_value_element},
    {dispatch_detail::kind_after(kElementFirstGridValue, 2), PrePassRole::none,
     draw_grid_value_element},
    {dispatch_detail::kind_after(kElementFirstGridValue, 3), PrePassRole::none,
     draw_grid_value_element},
    {kElementTextLine, PrePassRole::control_row, draw_text_row_element, true},
    {kElementText2D, PrePassRole::none, draw_text_element},
    {kElementMath2D, PrePassRole::none, draw_math_element},
    {kElementText3D, PrePassRole::none, draw_text_element},
    {kElementMath3D, PrePassRole::none, draw_math_element},
    {kElementLegend, PrePassRole::none, draw_legend_element},
    dispatch_detail::ignored(kElementTicks),  // drawn by the epilogue's tick pass
    {kElementSecondYAxis, PrePassRole::none, select_y_axis_element, true},
    {kElementSlider, PrePassRole::control_row, draw_slider_element, true},
    {kElementSliderVariant, PrePassRole::control_row, draw_slider_element, true},
    {kElementButton, PrePassRole::control_row, draw_button_element, true},
    {kElementCheckBox, PrePassRole::control_row, draw_button_element, true},
    {kElementRadioButton, PrePassRole::control_row, draw_button_element, true},
    {kElementPopupMenu, PrePassRole::control_row, draw_popup_menu_element, true},
    {kElementTextField, PrePassRole::control_row, draw_text_field_element, true},
    {kElementTabStops, PrePassRole::none, set_tab_stops_element, true},
    {kElementControlLayout, PrePassRole::control_layout, nullptr},
    {kElementFont, PrePassRole::none, select_font_element, true},
    {kElementEndOfFont, PrePassRole::none, end_font_element, true},
    {kElementSubplotMarker, PrePassRole::run_end, nullptr},
};

// Every row stands at the index of its kind minus one.
constexpr bool dispatch_rows_in_order() {
    for (int i = 0; i < kDispatchKinds; ++i) {
        if (static_cast<int>(kElementDispatch[i].kind) != i + 1) return false;
    }
    return true;
}
static_assert(dispatch_rows_in_order());

// The row of a kind, or null for a kind outside 1 to 76.
inline const ElementDispatchRow* element_dispatch_row(int32_t kind) {
    return kind >= 1 && kind <= kDispatchKinds ? &kElementDispatch[kind - 1] : nullptr;
}

}  // namespace mervato
