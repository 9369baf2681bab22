// Options of an instance that the host reads for its menus and timers, and the selection of its
// subplots.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// The application declares an idle handler.
bool instance_has_idle_handler(MVEngineContext* ctx, int32_t instance);

/// The single selected subplot: 0 for a 1-by-1 grid, -1 without instance or without exactly
/// one selected subplot.
int32_t current_subplot(MVEngineContext* ctx, int32_t instance);
/// Sets the selection mask, with redraw drawing the frames that change; 0 or 10201 (repaint).
int mv_set_subplot_selection(MVEngineContext* ctx, int32_t instance, uint32_t mask, bool redraw);
/// Draws (on) or erases the selection frame of a subplot.
void draw_subplot_frame(MVEngineContext* ctx, int32_t instance, int32_t subplot, bool on);
/// Plot options of the selected subplots under the mask.
void subplot_set_option_flags(MVEngineContext* ctx, int32_t instance, uint32_t mask,
                              uint32_t value);
/// Scale options of the selected subplots under the mask.
void subplot_set_scale_flags(MVEngineContext** holder, int32_t instance, uint32_t mask,
                             uint32_t value);
/// Locks or releases the axes of the selected subplots.
void subplot_toggle_locked_scale(MVEngineContext** holder, int32_t instance);
/// Merged option words of the selected subplots: bits set in all, applicable, differing.
void subplot_get_scale_flags(MVEngineContext* ctx, int32_t instance, uint32_t* common,
                             uint32_t* applicable, uint32_t* differing);
void subplot_get_option_flags(MVEngineContext* ctx, int32_t instance, uint32_t* common,
                              uint32_t* applicable, uint32_t* differing);

}  // namespace mervato
