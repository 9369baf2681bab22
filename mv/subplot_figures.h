// Figures shown in the subplots of an instance.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

inline constexpr int32_t kEmptyFigure = -3;

/// Shows the figure record (its word offset from the file header; kEmptyFigure for none) in the
/// subplot at row and column, or in subplot 0 when either is negative; force shows it even when
/// the subplot shows it already. 0 or an error number.
int subplot_assign_figure(MVEngineContext* ctx, int32_t instance, int32_t row, int32_t column,
                          int32_t figure, bool force);

}  // namespace mervato
