// The host's first extension table: console hooks, quit, the feature test, clock and timers,
// file dialogs, the "!lapack" section, URLs and the environment. Hosts install it in front of
// every other table, so that its "!lapack" rows are found before the native rows of the same
// names.
#pragma once

#include "engine/engine.h"

namespace mervato {

/// Rows before the end row.
inline constexpr int kHostBuiltinRows = 44;
/// Position of "!lapack" in the table.
inline constexpr int kHostLapackRow = 15;

/// The table, ended by its empty-name row. Only the feature test and the "!lapack" rows answer
/// so far: until install_host_hooks fills them, the three console hooks answer 301 (not their
/// descriptor) and the other built-ins err::notSupported. The rows are process-wide.
ExtensionEntry* host_builtin_table();

}  // namespace mervato
