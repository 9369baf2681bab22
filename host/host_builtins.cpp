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

std::array<ExtensionEntry, kHostBuiltinRows + 1> build_table() {
    const ExtensionHandler later = as_handler(not_built);
    std::array<ExtensionEntry, kHostBuiltinRows + 1> t{};
    int k = 0;
    t[k++] = extension_row("!VRK");
    t[k++] = extension_row("+write", as_handler(write_hook), 2);
    t[k++] = extension_row("+iocbuffering", as_handler(buffering_hook));
    t[k++] = extension_row("+iocontrol", as_handler(control_hook));
    t[k++] = extension_row("@VRK");
    t[k++] = extension_row("@Mervato");
    t[k++] = extension_row("quit", later, 0, 1, 0, 0);
    t[k++] = extension_row("hasfeature", as_handler(hasfeature), 1, 1, 1, 1,
                           const_cast<char*>(kFeatures));
    t[k++] = extension_row("@VRK");
    t[k++] = extension_row("clock", later, 0, 0, 1, 1);
    t[k++] = extension_row("tic", later, 0, 0, 0, 0);
    t[k++] = extension_row("toc", later, 0, 0, 1, 1);
    t[k++] = extension_row("@MVdlg");
    t[k++] = extension_row("getfile", later, 0, 2, 1, 1);
    t[k++] = extension_row("putfile", later, 0, 2, 1, 1);
    const ExtensionEntry* lapack = lapack_section();
    for (int r = 0; r < kLapackSectionRows; ++r)
        t[k++] = lapack[r];
    t[k++] = extension_row("@VRK");
    t[k++] = extension_row("@lnchurl");
    t[k++] = extension_row("launchurl", later, 1, 1, 0, 1);
    t[k++] = extension_row("@unix");
    t[k++] = extension_row("getenv", later, 1, 1, 1, 1);
    t[k++] = extension_row("setenv", later, 2, 2, 0, 0);
    t[k++] = extension_row("unsetenv", later, 1, 1, 0, 0);
    t[k] = ExtensionEntry{};
    return t;
}

}  // namespace

ExtensionEntry* host_builtin_table() {
    // Static data whose console, quit and hook rows install_host_hooks fills at start-up.
    static std::array<ExtensionEntry, kHostBuiltinRows + 1> table = build_table();
    return table.data();
}

}  // namespace mervato
