// The console host's extension table: standard output and error, flushing, library files
// through the search path, and the engine's error messages. The host adds no language feature.
#pragma once

#include "engine/engine.h"

namespace mervato::vrk {

/// The host's one table, ended by its empty row.
const ExtensionEntry* console_table();

/// Set by SIGINT; the engine's break poll reads it.
int interrupt_requested(intptr_t data);
void install_interrupt_handler();

}  // namespace mervato::vrk
