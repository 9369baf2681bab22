// The figure interaction, as the application engine's entry points and the host call it. Every
// entry answers 0 (done), 10201 (repaint), 10200 (nothing to do; after a press: no drag
// follows), 10203 (too soon after the last mouse event), 10042 (no such instance) or the error
// of a handler or engine operation.
#pragma once

#include <cstdint>

namespace mervato {

struct MVEngineContext;
struct Subplot;

/// Interaction modes as stored: 1 manipulate, 2 zoom, 3 zoom the x axis, 4 drag, 5 select
/// subplots. Effective modes of an event add 6 to 12 (see effective_interaction_mode).
enum InteractionMode : int32_t {
    kModeManipulate = 1,
    kModeZoom = 2,
    kModeZoomX = 3,
    kModeDrag = 4,
    kModeSelect = 5,
    kModeZoom3d = 6,
    kModeMoveCloser = 7,
    kModeOrbit = 8,
    kModePanTilt = 9,
    kModeRoll = 10,
    kModeDollyLateral = 11,
    kModeDollyForward = 12,
};

/// Stores the mode (6 and 7 as 2, 8 to 12 as 4); leaving manipulate mode first runs the pending
/// mouseout handlers of every instance.
void set_interaction_mode(MVEngineContext** holder, int32_t mode);
int32_t get_interaction_mode(const MVEngineContext* ctx);

/// The mode an event on the subplot acts in: a subplot without scale is manipulated (selected in
/// select mode); on a 3-D subplot zooming x becomes the forward dolly in perspective (else zoom)
/// and dragging orbits the camera, or dollies it sideways with shift.
int32_t effective_interaction_mode(const MVEngineContext* ctx, bool shift, const Subplot* s);

int figure_mouse_down(MVEngineContext** holder, int32_t instance, double x, double y, bool shift);
int figure_mouse_drag(MVEngineContext** holder, int32_t instance, double x, double y, bool shift);
int figure_mouse_up(MVEngineContext** holder, int32_t instance, bool shift);
int figure_mouse_double_click(MVEngineContext** holder, int32_t instance, double x, double y,
                              bool shift);
int figure_mouse_over(MVEngineContext** holder, int32_t instance, double x, double y, bool shift);
/// Runs the mouseout handler of the hovered subplot, then redraws (redraw) or reports through
/// *needs_redraw (may be null) that a redraw is due.
int figure_mouse_out(MVEngineContext** holder, int32_t instance, bool redraw, bool* needs_redraw);
/// A press and release in select mode, so that the subplot under the point is selected before
/// the host opens its context menu; the stored mode is kept.
int figure_context_click(MVEngineContext** holder, int32_t instance, double x, double y);
/// The wheel; dy is the host's wheel delta divided by -120.
int figure_mouse_scroll(MVEngineContext** holder, int32_t instance, double x, double y, double dx,
                        double dy, bool shift);

/// A key typed while a text field of the instance's figure has the focus; its status.
int figure_text_field_key(MVEngineContext** holder, int32_t instance, int32_t key);

}  // namespace mervato
