// Extension libraries for the console host: every library of a folder named with -x is loaded
// as the run-time loads the extensions an application names, with the same safety checks.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"

namespace mervato::vrk {

/// Loads the libraries of each folder in turn (each folder's in the order of their names),
/// their tables in front of the tables installed before. -1 when nothing was refused; else 2,
/// after naming on standard error a folder that does not exist or each library refused and why.
int load_extension_folders(EngineContext* ctx, const std::vector<std::string>& folders);

}  // namespace mervato::vrk
