// What the mouse entry points hand to the view motions (zoom, pan, camera) and to the subplot
// selection: the press, drag step and release of a drag in an effective mode other than
// manipulate, after the entry point's common steps. Statuses as the entry points answer them.
#pragma once

#include <cstdint>

namespace mervato {

struct MVEngineContext;
struct MVInstance;

/// Opens an undo level of the reason (growing the engine block when the history is full).
int push_interaction_level(MVEngineContext** holder, int32_t instance, int32_t reason);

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

/// Selects subplot s (-1: none), or toggles it in the selection, erasing and drawing the frames
/// that change.
void figure_select_subplot(MVEngineContext* ctx, int32_t instance, int32_t s, bool toggle);
/// Gives every cell of the grid the state (figure, options, limits, camera, parameter) of its
/// source cell, as stored at the current level (the parameters one level back): the subplots of
/// the mask move by dcolumns and drows; the cells they leave take the displaced subplots, or
/// with keep_others keep their own state.
void move_selected_subplots(MVEngineContext* ctx, int32_t instance, uint32_t mask,
                            int32_t dcolumns, int32_t drows, bool keep_others);
/// With a driver that draws selection frames: outlines the moved subplots shifted by (ox, oy),
/// or the selected subplots for the offset (9999.0, 9999.0); erases them with on false.
void draw_moving_subplot_frames(MVEngineContext* ctx, int32_t instance, double ox, double oy,
                                bool on);
/// In free layout, the selected subplot with a corner handle at (x, y) and which corner (1 top
/// left, 2 top right, 3 bottom left, 4 bottom right); false when there is none.
bool free_layout_handle_at(const MVInstance* record, double x, double y, int32_t* subplot,
                           int32_t* handle);

}  // namespace mervato
