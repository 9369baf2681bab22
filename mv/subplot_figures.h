// Figures shown in the subplots of an instance.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

inline constexpr int32_t kEmptyFigure = -3;

/// Shows the figure record (its word offset from the file header; kEmptyFigure for none) in the
/// subplot at row and column; when either is negative in subplot 0 of a 1-by-1 grid, else in the
/// selected subplots; force shows it even when the subplot shows it already. 0 or an error
/// number.
int subplot_assign_figure(MVEngineContext* ctx, int32_t instance, int32_t row, int32_t column,
                          int32_t figure, bool force);

/// The host's figure choice: shows the figure in the selected subplots (the single one of a
/// 1-by-1 grid) and redraws; 10042 without instance, else the redraw's status.
int mv_show_figure(MVEngineContext** holder, int32_t instance, int32_t figure);

/// The figure record index of the subplot at row and column, or of the current subplot when
/// either is negative; -1 for a subplot outside the grid, -2 without instance.
int32_t subplot_figure_index(MVEngineContext* ctx, int32_t instance, int32_t row,
                             int32_t column);

/// The name of the figure a subplot shows; null when it shows none.
const char* subplot_figure_name(MVEngineContext* ctx, int32_t instance, int32_t row,
                                int32_t column);

}  // namespace mervato
