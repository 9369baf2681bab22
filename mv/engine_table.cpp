// The engine table's rows, one a line, under the section headers in the table's order: the
// unsafe language section, the two safe language sections, the quaternion type, the plot
// section, the application section and the dialog section.
#include "mv/engine_table.h"

#include <cstdint>

#include "text/text.h"

namespace mervato {

namespace {

void* user_code(intptr_t code) {
    return reinterpret_cast<void*>(code);
}

const ExtensionEntry kEngineTable[] = {
    {nullptr, nullptr, 0, "@VRK", 0, 0, 0, 0},
    {nullptr, nullptr, 0, "!VRK", 0, 0, 0, 0},
    {as_handler(base64_builtin), user_code(kBase64Encode), 0, "base64encode", 1, 1, 0, 1},
    {as_handler(base64_builtin), user_code(kBase64Decode), 0, "base64decode", 1, 1, 0, 1},
    {as_handler(md5_builtin), nullptr, 0, "md5", 1, 1, 0, 1},
    {as_handler(sha1_builtin), nullptr, 0, "sha1", 1, 1, 0, 1},
    {nullptr, nullptr, 0, "!VRK", 0, 0, 0, 0},
    {nullptr, nullptr, 0, "!quaternion", 0, 0, 0, 0},
    {nullptr, nullptr, 0, "!Mervato", 0, 0, 0, 0},
    {nullptr, nullptr, 0, "!Mervato", 0, 0, 0, 0},
    {nullptr, nullptr, 0, "@MVdlg", 0, 0, 0, 0},
    {}};

}  // namespace

const ExtensionEntry* mv_engine_extension_table() {
    return kEngineTable;
}

}  // namespace mervato
