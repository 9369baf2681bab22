// The run-time's entry point, kept in the window side so that the executable's main includes no
// toolkit header.
#pragma once

namespace mervato {

/// Runs the application appended to the executable: in the window when a display can be
/// opened, otherwise without a window (one line on standard output, the first figure written to
/// demo.png in the current folder). `program` is argv[0]. Answers the exit status.
int run_runtime(char* program);

}  // namespace mervato
