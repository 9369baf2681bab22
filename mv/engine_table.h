// The application engine's extension table: its section headers in their fixed order, with the
// rows built so far under their header. Hosts install it after their own tables.
#pragma once

#include "engine/engine.h"

namespace mervato {

/// The table, ended by its empty-name row.
const ExtensionEntry* mv_engine_extension_table();

}  // namespace mervato
