// What the mouse entry points hand to the view motions (zoom, pan, camera) and to the subplot
// selection: the press, drag step and release of a drag in an effective mode other than
// manipulate, after the entry point's common steps. Statuses as the entry points answer them.
#pragma once

#include <cstdint>

namespace mervato {

struct MVEngineContext;
struct MVInstance;

// Zoom, zoom along x, pan and the camera motions (effective modes 2 to 4 and 6 to 12).
int view_drag_press(MVEngineContext** holder, int32_t instance, int32_t subplot, int32_t mode,
                    double x, double y, bool shift);
int view_drag_step(MVEngineContext** holder, int32_t instance, int32_t subplot, int32_t mode,
                   double x, double y, bool shift);
int view_drag_release(MVEngineContext** holder, int32_t instance, int32_t subplot, int32_t mode,
                      bool shift);
/// The wheel in drag mode: pans the subplot.
int view_wheel_pan(MVEngineContext** holder, int32_t instance, int32_t subplot, double dx,
                   double dy, bool shift);

// Select mode (effective mode 5).
int select_press(MVEngineContext** holder, int32_t instance, int32_t subplot, double x, double y,
                 bool shift);
int select_drag_step(MVEngineContext** holder, int32_t instance, int32_t subplot, double x,
                     double y, bool shift);
int select_release(MVEngineContext** holder, int32_t instance, int32_t subplot, bool shift);

/// Selects subplot s (-1: none), or toggles it in the selection.
void figure_select_subplot(MVEngineContext* ctx, int32_t instance, int32_t s, bool toggle);
/// In free layout, the selected subplot with a corner handle at (x, y) and which corner (1 top
/// left, 2 top right, 3 bottom left, 4 bottom right); false when there is none.
bool free_layout_handle_at(const MVInstance* record, double x, double y, int32_t* subplot,
                           int32_t* handle);

}  // namespace mervato
