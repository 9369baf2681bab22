// The run-time's entry point, kept in the window side so that the executable's main includes no
// toolkit header.
#pragma once

namespace mervato {

/// Runs the application appended to the executable: in the window when a display can be
/// opened, otherwise without a window (the first figure written to "<program>.png" in the
/// current folder, <program> the executable's base name; the application's output on standard
/// output, the engine's error reports and the reason of a failure on standard error). `program`
/// is argv[0]. Answers the exit status: 0, or 1 when no figure was written.
int run_runtime(char* program);

}  // namespace mervato
