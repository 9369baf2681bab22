// The figure-window built-ins (figure, drawnow, currentfigure, figuretitle): installed in front of
// the other tables when the host sets the window callbacks without a window-creation callback.
#pragma once

#include "engine/engine.h"

namespace mervato {

/// The table, "!Mervato" header first, ended by its empty-name row.
const ExtensionEntry* mv_figure_window_table();

}  // namespace mervato
