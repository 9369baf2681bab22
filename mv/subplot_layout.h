// Subplot layout: the grid of an instance's subplots, its bounding box and the plot state that
// the history keeps for undo.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// Changes the grid to rows by columns.
void instance_set_subplot_grid(MVEngineContext* ctx, int32_t instance, int32_t rows,
                               int32_t columns);
/// The host's grid command: changes the grid and answers the status of the redraw.
int mv_set_subplot_grid(MVEngineContext** holder, int32_t instance, int32_t rows,
                        int32_t columns);
/// Writes the plot state of the instance into the history at the current level.
void instance_store_plot_state(MVEngineContext* ctx, int32_t instance);
/// The bounding box of the frames of the subplots in use, oriented as subplot 0's frame.
void instance_free_layout_bounds(MVEngineContext* ctx, int32_t instance, double* left,
                                 double* right, double* top, double* bottom);

}  // namespace mervato
