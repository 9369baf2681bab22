// The application engine's extension table: every row in its fixed place under its section
// header. Row positions are part of compiled code and saved images, so rows never move; a row
// whose built-in comes later stands in its place meanwhile and only its handler changes.
#pragma once

#include "engine/engine.h"

namespace mervato {

/// The table, ended by its empty-name row; hosts install it after their own table. It names the
/// rows of every library above the engine, so it is defined at the top of the application half
/// (application/engine_table.cpp), like the renderer calls of mv/render_calls.h.
const ExtensionEntry* mv_engine_extension_table();

}  // namespace mervato
