// The calls the application engine makes into the renderer, and nothing else: drawing the run of
// a subplot, the figure's overlays and background, the interaction mode and the keys typed into
// a text field. The renderer
// stands above the engine and links it, so the engine cannot name the renderer's functions: it
// calls them through this table, which the top of the application half fills
// (application/render_calls.cpp). Engine files include this header instead of the renderer's.
#pragma once

#include <cstdint>

namespace mervato {

struct MVEngineContext;
struct GraphicsDriver;

/// Options of render_subplot_at.
inline constexpr uint8_t kRenderLayoutOnly = 1;  // compute the layout only, draw nothing
inline constexpr uint8_t kRenderNoOverlays = 2;  // leave the overlays to draw_figure_overlays

struct RenderCalls {
    /// Renders the run of one subplot that starts at *position (a subplot marker) of the
    /// instance's list and advances *position to the next run; false at the end of the list.
    /// *room_wanted (when not null) receives the scratch doubles the run lacked, 0 when none.
    /// The engine's break callback is polled during the run's long work; a break ends the run
    /// there and sets *broken (when not null).
    bool (*render_subplot_at)(MVEngineContext* ctx, int32_t instance, int32_t* position,
                              uint8_t option, const GraphicsDriver* driver, void* device,
                              int64_t* room_wanted, bool* broken);
    /// Draws the selection frames and the drag rectangle once, after all subplots of a paint.
    void (*draw_figure_overlays)(MVEngineContext* ctx, int32_t instance,
                                 const GraphicsDriver* driver, void* device);
    /// Fills the rectangle with the figure background.
    void (*fill_figure_background)(double left, double right, double top, double bottom,
                                   const GraphicsDriver* driver, void* device);
    /// Stores the interaction mode (leaving manipulate mode runs the pending mouseout handlers).
    void (*set_interaction_mode)(MVEngineContext** holder, int32_t mode);
    /// A key typed while a text field of the instance's figure has the focus; its status.
    int (*figure_text_field_key)(MVEngineContext** holder, int32_t instance, int32_t key);
};

/// The renderer's entries, defined at the top of the application half.
extern const RenderCalls kRenderCalls;

}  // namespace mervato
