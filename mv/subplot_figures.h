// Figures shown in the subplots of an instance, the handlers a figure declares, and the host's
// figure choice with its adding, deleting and raising of subplots in free layout.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

inline constexpr int32_t kEmptyFigure = -3;
inline constexpr int32_t kUnknownFigure = -2;
inline constexpr int32_t kNoHandler = -2;

/// The handler record offsets a figure declares for an object id, by subplot handler slot
/// (kDrawSlot ..), -2 where it has no such handler; mouseover_filtered tells whether the
/// mouseover handler found has an object filter, fighandler_outputs is false only for a
/// fighandler without outputs.
struct FigureHandlers {
    int32_t slots[kSubplotHandlers];
    bool mouseover_filtered;
    bool fighandler_outputs;
};

/// Finds the handlers of a figure for an object id: a later record of a kind wins, a fighandler
/// gives its offset to every slot. A negative figure answers 0 with the slots cleared. A handler
/// naming a function the library lacks ends the walk with the lookup's error, the slots
/// assigned so far staying.
int figure_find_handlers(MVEngineContext* ctx, int32_t instance, int32_t figure, int32_t object,
                         FigureHandlers* found);

/// The same with one output per slot, in slot order (any may be null).
int figure_find_handlers(MVEngineContext* ctx, int32_t instance, int32_t figure, int32_t object,
                         int32_t* draw, int32_t* mousedown, int32_t* mousedrag,
                         int32_t* mousedragcont, int32_t* mouseup, int32_t* mousedoubleclick,
                         int32_t* mouseover, bool* mouseover_filtered, int32_t* mouseout,
                         int32_t* mousescroll, int32_t* dragin, int32_t* dragout,
                         bool* fighandler_outputs);

/// True when the figure declares a mouse-button, drag or scroll handler (any object filter);
/// false for a negative index or an instance without file.
bool figure_has_mouse_handlers(MVEngineContext* ctx, int32_t instance, int32_t figure);

/// Shows the figure record (its word offset from the file header; kEmptyFigure for none) in the
/// subplot at row and column; when either is negative in subplot 0 of a 1-by-1 grid, else in the
/// selected subplots; force shows it even when the subplot shows it already. 0 or an error
/// number.
int subplot_assign_figure(MVEngineContext* ctx, int32_t instance, int32_t row, int32_t column,
                          int32_t figure, bool force);

/// Empties all 25 slots: no figure, no draw handler, a 2-D scale.
void instance_clear_figures(MVEngineContext* ctx, int32_t instance);

/// The host's figure choice: shows the figure in the selected subplots (the single one of a
/// 1-by-1 grid); in free layout adds a subplot when none is selected, and a negative figure
/// deletes the selected subplots. 10042 without instance, else the assignment's error or 0.
int mv_show_figure(MVEngineContext** holder, int32_t instance, int32_t figure);

/// The figure record index of the subplot at row and column, or of the current subplot when
/// either is negative; -1 for a subplot outside the grid, -2 without instance.
int32_t subplot_figure_index(MVEngineContext* ctx, int32_t instance, int32_t row,
                             int32_t column);

/// The name of the figure a subplot shows; null when it shows none.
const char* subplot_figure_name(MVEngineContext* ctx, int32_t instance, int32_t row,
                                int32_t column);

/// In free layout, moves the selected subplots behind the others (drawn last, on top), keeping
/// their order; a tracked subplot index (may be null) follows its subplot.
void instance_raise_selected_subplots(MVEngineContext* ctx, int32_t instance, int32_t* tracked);

/// Removes the selected subplots and switches to free layout; when all are selected one
/// empty subplot stays.
void instance_delete_selected_subplots(MVEngineContext* ctx, int32_t instance);

}  // namespace mervato
