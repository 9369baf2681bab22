// The plot commands: the built-ins of the engine table's plot section, which a draw handler
// calls to append display elements to the open display list of its instance or to change the
// current subplot. The engine table takes a handler per row of the section and the built-ins
// that work in their own handlers; the rest stays among the plot files (plot/plot_internal.h).
#pragma once

#include <cstdint>

namespace mervato {

struct EngineContext;

/// The plot section of the engine table: its first row and the count of its rows.
inline constexpr int32_t kPlotSectionFirst = 207;  // movezero, after the section's header rows
inline constexpr int32_t kPlotSectionRows = 109;

/// Runs the row at an engine-table position of the plot section through the frame with the
/// row's rule.
int run_plot_row(int32_t position, EngineContext* ctx, int nargin, int nargout, void* user);

/// The handler of the row at a position of the plot section.
template <int32_t Position>
int plot_row_handler(EngineContext* ctx, int nargin, int nargout, void* user) {
    static_assert(Position >= kPlotSectionFirst && Position < kPlotSectionFirst + kPlotSectionRows);
    return run_plot_row(Position, ctx, nargin, nargout, user);
}

/// The option structs of style properties and of font descriptions (no subplot needed).
int plotset_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int fontset_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

/// subplot, for scripts and typed commands only: the grid and the subplot drawn into (user
/// data: the BuiltinCallContext).
int subplot_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
