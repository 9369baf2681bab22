// The selection of an instance's subplots and the options the host's figure menus read and
// change: scale and plot options, locked scales, 3-D camera options, idle processing and the
// figure choice. Every query and command works on the selected subplots, except that a 1-by-1
// grid always works on its single subplot; an empty selection makes a query answer zeros and a
// command do nothing. The merged queries answer the bits set in every subplot (common), the
// bits any subplot may change (applicable) and the bits that differ between them (differing),
// so that the host can show a mixed state.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

// Userinterface option bits of an instance.
inline constexpr int32_t kOptionNoPlotChoice = 0x02;
inline constexpr int32_t kOptionNoMove = 0x04;  // subplots cannot be moved
inline constexpr int32_t kOptionNoSelectAll = 0x08;
inline constexpr int32_t kOptionNoFigureOptions = 0x10;
inline constexpr int32_t kOptionNoAppMenus = 0x20;

// ---- Selection ----

/// Draws (on) or erases the selection frame of a subplot with the first driver slot present:
/// the selection frame, the self-inverting focus rectangle, else a closed black polyline; in
/// free layout four handles of 6 by 6 units around the corners follow. While subplots are
/// being moved, the move offset is added.
void draw_subplot_frame(MVEngineContext* ctx, int32_t instance, int32_t subplot, bool on);
/// Sets the selection mask; with redraw the frames of the subplots whose bit changes are drawn
/// or erased. 10201 (repaint) when the driver has no selection-frame slot, else 0.
int mv_set_subplot_selection(MVEngineContext* ctx, int32_t instance, uint32_t mask, bool redraw);
/// Selects or deselects every subplot, drawing the frames that change; 0 and nothing changed
/// without instance or when the application forbids it; else 0 with a selection-frame slot,
/// 10201 without.
int mv_select_all_subplots(MVEngineContext* ctx, int32_t instance, bool select);
/// The single selected subplot: 0 for a 1-by-1 grid, -1 without instance or without exactly
/// one selected subplot.
int32_t current_subplot(MVEngineContext* ctx, int32_t instance);
/// The rectangle a move or resize starts from: the frame of the single selected subplot, else
/// in free layout the bounding box of all frames, else the view. Nothing written without
/// instance.
void subplot_get_rect(MVEngineContext* ctx, int32_t instance, double* left, double* right,
                      double* top, double* bottom);
/// Moves or resizes the single selected subplot: sets its frame, redraws it at once into a new
/// display list and renders it, then lays out and redraws the instance. Without a single
/// selected subplot with a draw handler the instance is only drawn again. 10042 without
/// instance; 10001 when the drawing lacked room even after the plot memory grew to the block's
/// limit (the picture is then not the whole figure); else 0.
int subplot_set_rect(MVEngineContext** holder, int32_t instance, double left, double right,
                     double top, double bottom);

// ---- Scale and plot options ----

/// Scale options: common, adjustable, differing. Outputs untouched without instance.
void subplot_get_scale_flags(MVEngineContext* ctx, int32_t instance, uint32_t* common,
                             uint32_t* applicable, uint32_t* differing);
/// Replaces the adjustable scale options under the mask by the value (of a logarithmic and a dB
/// bit of one axis given together, the one the subplot has now is dropped), opens a scale level
/// and redraws.
void subplot_set_scale_flags(MVEngineContext** holder, int32_t instance, uint32_t mask,
                             uint32_t value);
/// Plot options (as rendered): common, applicable, differing; without figure options allowed
/// the frame, label, legend and margin bits are not applicable. Outputs untouched without
/// instance.
void subplot_get_option_flags(MVEngineContext* ctx, int32_t instance, uint32_t* common,
                              uint32_t* applicable, uint32_t* differing);
/// Opens a plot-option level, sets the plot options under the mask and stores the plot state;
/// no redraw (the options act at rendering).
void subplot_set_option_flags(MVEngineContext* ctx, int32_t instance, uint32_t mask,
                              uint32_t value);

// ---- Locked scale ----

/// Whether every counted subplot (one with a draw handler, or of a plain script, that was
/// scaled) has its x and y axes locked; false when none counts. *mixed (may be null) tells
/// whether they differ.
bool subplot_get_locked_scale(MVEngineContext* ctx, int32_t instance, bool* mixed);
/// Whether at least one subplot counts for the locked scale.
bool subplot_can_lock_scale(MVEngineContext* ctx, int32_t instance);
/// Releases the locked axes of every subplot when they are locked, else locks all their axes;
/// opens a scale level and redraws.
void subplot_toggle_locked_scale(MVEngineContext** holder, int32_t instance);

// ---- Camera ----

/// Automatic target, position and up vector and perspective, each with whether it differs
/// between the subplots (every output may be null); true when a 3-D subplot is among them.
bool subplot_get_camera_options(MVEngineContext* ctx, int32_t instance, bool* target_auto,
                                bool* target_mixed, bool* position_auto, bool* position_mixed,
                                bool* up_auto, bool* up_mixed, bool* perspective,
                                bool* perspective_mixed);
/// Each changes its flag on every subplot, opens a scale level and redraws.
void subplot_set_camtarget_auto(MVEngineContext** holder, int32_t instance, bool on);
void subplot_set_campos_auto(MVEngineContext** holder, int32_t instance, bool on);
void subplot_set_camup_auto(MVEngineContext** holder, int32_t instance, bool on);
void subplot_set_perspective(MVEngineContext** holder, int32_t instance, bool on);

// ---- Idle processing, menus ----

/// The application declares an idle handler.
bool instance_has_idle_handler(MVEngineContext* ctx, int32_t instance);
/// An idle handler is declared and idle processing is not off.
bool instance_idle_active(MVEngineContext* ctx, int32_t instance);
/// Off sets the idle state to off; on sets it to on, making the handler due at the next tick
/// when it was off.
void instance_set_idle_processing(MVEngineContext* ctx, int32_t instance, bool on);
/// The application declares a figure and allows the plot choice.
bool instance_has_figure_choice(MVEngineContext* ctx, int32_t instance);
/// The application keeps the host's menus (true without instance).
bool instance_has_app_menus(MVEngineContext* ctx, int32_t instance);
/// The application allows selecting all subplots (false without instance).
bool instance_can_select_all(MVEngineContext* ctx, int32_t instance);

}  // namespace mervato
