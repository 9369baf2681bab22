// The console host's extension table: standard input, output and error, flushing, and library
// files through the search path. The host adds no language feature; the error messages come
// with the engine's table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/engine.h"

namespace mervato::vrk {

/// The program's standard streams.
struct ConsoleStreams {
    /// Descriptor 0 is at end of file (the program text itself came from standard input).
    bool input_is_program = false;
};

/// The host's one table, ended by its empty row; its hooks act on the given streams.
const ExtensionEntry* console_table(ConsoleStreams* streams);

/// Flushes f (stdout or stderr); when anything written to it since the start was refused,
/// "cannot write <name>: <the system's reason>" for the first refusal, else empty.
std::string unwritten_console(const char* name, std::FILE* f);

/// Set by SIGINT; the engine's break poll reads it.
int interrupt_requested(intptr_t data);
void install_interrupt_handler();

}  // namespace mervato::vrk
