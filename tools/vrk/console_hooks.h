// The console host's extension table: standard input, output and error, flushing, and library
// files through the search path. The host adds no language feature; the error messages come
// with the engine's table.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine.h"

namespace mervato::vrk {

/// The program's standard streams across the attempts of one run. After the engine block grew
/// the program runs again from its start: what an earlier attempt wrote is not written again,
/// and what it read from standard input is read again from the recorded copy.
struct ConsoleStreams {
    /// Descriptor 0 is at end of file (the program text itself came from standard input).
    bool input_is_program = false;
    /// Standard input read so far, kept for the next attempt while it stays below the limit.
    std::string consumed;
    size_t replayed = 0;
    bool replayable = true;
    /// Per stream (0 output, 1 error): bytes that reached it, bytes this attempt produced.
    uint64_t emitted[2] = {0, 0};
    uint64_t produced[2] = {0, 0};
    /// Error-stream text written while no code runs (the report of the error that ends a run,
    /// a compile error): held until the attempt ends, dropped when the attempt is repeated.
    std::string held;

    void begin_attempt();
    /// Ends the attempt; with repeat the held report is dropped, else it is written.
    void end_attempt(bool repeat);
};

/// The host's one table, ended by its empty row; its hooks act on the given streams.
const ExtensionEntry* console_table(ConsoleStreams* streams);

/// Set by SIGINT; the engine's break poll reads it.
int interrupt_requested(intptr_t data);
void install_interrupt_handler();

}  // namespace mervato::vrk
