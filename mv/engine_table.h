// The application engine's extension table as built so far: the section headers in their fixed
// order, each followed by the rows that exist of it. Row positions are part of compiled code,
// so rows are only ever added in their place under their header, never reordered.
#pragma once

#include "engine/engine.h"

namespace mervato {

/// The table, ended by its empty-name row; hosts install it after their own table.
const ExtensionEntry* mv_engine_extension_table();

}  // namespace mervato
