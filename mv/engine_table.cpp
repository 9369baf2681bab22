// The rows of the engine's extension table, section by section. A row's position is part of the
// code compiled against it, so the sections keep their order and each row stays under its
// header.
#include "mv/engine_table.h"

#include "linalg/linalg.h"

namespace mervato {

namespace {

constexpr ExtensionEntry header(const char* name) {
    ExtensionEntry row{};
    for (int k = 0; name[k] != '\0' && k < kExtensionNameBytes - 1; ++k)
        row.name[k] = name[k];
    return row;
}

ExtensionEntry builtin(const char* name, BuiltinHandler handler, uint8_t min_in, uint8_t max_in,
                       uint8_t min_out, uint8_t max_out) {
    ExtensionEntry row = header(name);
    row.handler = as_handler(handler);
    row.min_in = min_in;
    row.max_in = max_in;
    row.min_out = min_out;
    row.max_out = max_out;
    return row;
}

// One row a line, so that rows added by later work merge as lines.
// clang-format off
const ExtensionEntry kEngineTable[] = {
    header("@VRK"),
    header("!VRK"),
    builtin("expm", expm, 1, 1, 1, 1),
    header("!VRK"),
    header("!quaternion"),
    header("!Mervato"),
    header("!Mervato"),
    header("@MVdlg"),
    ExtensionEntry{},
};
// clang-format on

}  // namespace

const ExtensionEntry* mv_engine_extension_table() {
    return kEngineTable;
}

}  // namespace mervato
