// The renderer's handling of the instances' display lists, as the application engine calls it
// through mv/render_calls.h (which also holds the options of render_subplot_at).
#pragma once

#include <cstdint>

#include "mv/mv.h"

namespace mervato {

struct MVEngineContext;
struct GraphicsDriver;

/// Renders the run of one subplot that starts at *position (a subplot marker) of the instance's
/// list through the driver and advances *position to the next run; false at the end of the list.
/// With kRenderLayoutOnly only the layout is computed. Unless kRenderNoOverlays is given, a
/// driver without draw_selection_frame then gets the figure's overlays (draw_figure_overlays).
/// *room_wanted (when given) receives the scratch doubles the run lacked to draw all of its
/// elements, 0 when the free room of the display store sufficed. The engine's break callback
/// is polled during the run's long work; a break ends the run there and sets *broken (when
/// given).
bool render_subplot_at(MVEngineContext* ctx, int32_t instance, int32_t* position, uint8_t option,
                       const GraphicsDriver* driver, void* device, int64_t* room_wanted = nullptr,
                       bool* broken = nullptr);

/// Draws the overlays that a driver without draw_selection_frame cannot keep apart from the
/// picture: the selection frames of the subplots and the rectangle of a zoom or selection drag
/// in every subplot it spans. A figure paint calls it once, after all its subplots.
void draw_figure_overlays(MVEngineContext* ctx, int32_t instance, const GraphicsDriver* driver,
                          void* device);

/// Fills the rectangle with the figure background (clip pushed around the fill); nothing when
/// the driver has no fill slot.
void fill_figure_background(double left, double right, double top, double bottom,
                            const GraphicsDriver* driver, void* device);

}  // namespace mervato
