// The console host's extension table: standard input, output and error, flushing, and library
// files through the search path. The host adds no language feature; the error messages come
// with the engine's table.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato::vrk {

/// The program's standard streams.
struct ConsoleStreams {
    /// Descriptor 0 is at end of file (the program text itself came from standard input).
    bool input_is_program = false;
};

/// The host's one table, ended by its empty row; its hooks act on the given streams.
const ExtensionEntry* console_table(ConsoleStreams* streams);

/// Set by SIGINT; the engine's break poll reads it.
int interrupt_requested(intptr_t data);
void install_interrupt_handler();

}  // namespace mervato::vrk
