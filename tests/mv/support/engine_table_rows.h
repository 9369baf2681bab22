// Looking up rows of the application engine's extension table by name.
#pragma once

#include <cstring>

#include "mv/engine_table.h"

namespace mervato::testing {

/// The first row of the engine's table with this name, or null.
inline const ExtensionEntry* first_row(const char* name) {
    for (const ExtensionEntry* row = mv_engine_extension_table(); row->name[0] != '\0'; ++row) {
        if (std::strcmp(row->name, name) == 0) return row;
    }
    return nullptr;
}

}  // namespace mervato::testing
