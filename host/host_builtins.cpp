// The rows of the host's first extension table. Row positions are part of compiled code: the
// rows keep this order.
#include "host/host_builtins.h"

#include <array>

#include "compiler/compiler.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

constexpr char kFeatures[] = "fileio";

int write_hook(EngineContext*, int, const char*, int, void*) {
    return err::badFileID;
}
int buffering_hook(EngineContext*, int, int, void*) {
    return err::badFileID;
}
int control_hook(EngineContext*, int, IoControlRequest, int32_t*, void*) {
    return err::badFileID;
}
int not_built(EngineContext*, int, int, void*) {
    return err::notSupported;
}

ExtensionEntry row(const char* name, ExtensionHandler handler = nullptr, uint8_t min_in = 0,
                   uint8_t max_in = 0, uint8_t min_out = 0, uint8_t max_out = 0,
                   const void* user = nullptr) {
    ExtensionEntry r{};
    for (int k = 0; name[k] != '\0' && k < kExtensionNameBytes - 1; ++k)
        r.name[k] = name[k];
    r.handler = handler;
    r.user_data = const_cast<void*>(user);
    r.min_in = min_in;
    r.max_in = max_in;
    r.min_out = min_out;
    r.max_out = max_out;
    return r;
}

std::array<ExtensionEntry, kHostBuiltinRows + 1> build_table() {
    const ExtensionHandler later = as_handler(not_built);
    std::array<ExtensionEntry, kHostBuiltinRows + 1> t{};
    int k = 0;
    t[k++] = row("!VRK");
    t[k++] = row("+write", as_handler(write_hook), 2);
    t[k++] = row("+iocbuffering", as_handler(buffering_hook));
    t[k++] = row("+iocontrol", as_handler(control_hook));
    t[k++] = row("@VRK");
    t[k++] = row("@Mervato");
    t[k++] = row("quit", later, 0, 1, 0, 0);
    t[k++] = row("hasfeature", as_handler(hasfeature), 1, 1, 1, 1, kFeatures);
    t[k++] = row("@VRK");
    t[k++] = row("clock", later, 0, 0, 1, 1);
    t[k++] = row("tic", later, 0, 0, 0, 0);
    t[k++] = row("toc", later, 0, 0, 1, 1);
    t[k++] = row("@MVdlg");
    t[k++] = row("getfile", later, 0, 2, 1, 1);
    t[k++] = row("putfile", later, 0, 2, 1, 1);
    const ExtensionEntry* lapack = lapack_section();
    for (int r = 0; r < kLapackSectionRows; ++r)
        t[k++] = lapack[r];
    t[k++] = row("@VRK");
    t[k++] = row("@lnchurl");
    t[k++] = row("launchurl", later, 1, 1, 0, 1);
    t[k++] = row("@unix");
    t[k++] = row("getenv", later, 1, 1, 1, 1);
    t[k++] = row("setenv", later, 2, 2, 0, 0);
    t[k++] = row("unsetenv", later, 1, 1, 0, 0);
    t[k] = ExtensionEntry{};
    return t;
}

}  // namespace

const ExtensionEntry* host_builtin_table() {
    static const std::array<ExtensionEntry, kHostBuiltinRows + 1> table = build_table();
    return table.data();
}

}  // namespace mervato
