// Subplot layout: how an instance divides its view among its subplots (a grid that fills the
// view, or free positions that follow the view through springs), the grid changes, the bounding
// box, and the plot state that the history keeps for undo.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

struct MVInstance;

/// Sets the frames of subplots 0 .. R·C-1: the grid cells, or in free layout each subplot's own
/// frame again (recomputing its inner frame and maps).
void instance_layout_subplots(MVInstance* record);

/// The host's entry after a change of the view size: moves free positions by their springs,
/// stores the view, relayouts and runs the resize handlers of an initialised instance.
void mv_resize(MVEngineContext** holder, int32_t instance, double x0, double x1, double y0,
               double y1);

/// Declares the size the free positions were made for: in free layout, when it differs from the
/// view, moves them by their springs to the view; records the size in every case.
void instance_set_reference_size(MVEngineContext* ctx, int32_t instance, double width,
                                 double height);
/// The recorded size and true when both are above 0; else 1, 1 and false. Outputs may be null.
bool instance_get_reference_size(MVEngineContext* ctx, int32_t instance, double* width,
                                 double* height);

/// Sets the frame margins of every subplot and relayouts.
void instance_set_all_margins(MVEngineContext* ctx, int32_t instance, double left, double right,
                              double top, double bottom);
/// Marks the frame of every subplot as stale.
void instance_invalidate_frames(MVEngineContext* ctx, int32_t instance);

/// Changes the grid to rows by columns (reduced to at most 25 subplots).
void instance_set_subplot_grid(MVEngineContext* ctx, int32_t instance, int32_t rows,
                               int32_t columns);
/// The host's grid command: opens a layout level, changes the grid and answers the status of
/// the redraw.
int mv_set_subplot_grid(MVEngineContext** holder, int32_t instance, int32_t rows,
                        int32_t columns);

/// Switches to free layout: one column of the subplots at their current frames, all springs
/// fixed at the top left (fixed) or proportional; opens a layout level and stores the plot state.
void instance_free_layout(MVEngineContext* ctx, int32_t instance, bool fixed);
/// False, both outputs false, without instance or on a grid; else true with whether every
/// subplot has the fixed or the proportional springs. Outputs may be null.
bool instance_layout_state(MVEngineContext* ctx, int32_t instance, bool* fixed,
                           bool* proportional);
/// R and C; outputs (may be null) untouched without instance.
void instance_subplot_grid(MVEngineContext* ctx, int32_t instance, int32_t* rows,
                           int32_t* columns);

/// Writes the plot state of the instance (_pl and _3d) into the history at the current level;
/// a failure keeps the older values.
void instance_store_plot_state(MVEngineContext* ctx, int32_t instance);
/// The bounding box of the frames of the subplots in use, oriented as subplot 0's frame.
void instance_free_layout_bounds(MVEngineContext* ctx, int32_t instance, double* left,
                                 double* right, double* top, double* bottom);

}  // namespace mervato
