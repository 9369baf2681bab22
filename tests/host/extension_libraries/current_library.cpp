// A library of the current interface built from the public header alone: one row "xadd", and
// exports through which a test reads what the host handed it. MV_LIBRARY_VERSION sets the
// version it answers; MV_NO_VERSION_EXPORT leaves "GetVRKExtensionsVersion" out.
#include "vrk_extension.h"

using mervato::EngineContext;

#ifndef MV_LIBRARY_VERSION
#define MV_LIBRARY_VERSION 60000
#endif
#define MV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

EngineContext* g_install_context = nullptr;
int g_install_code = 0;
EngineContext* g_shutdown_context = nullptr;
int g_shutdown_calls = 0;

// xadd(a, b): a + b.
int xadd(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    const mervato::EngineApi* api = mervato::engine_api(ctx);
    double a = 0;
    double b = 0;
    if (int e = api->get_real_scalar(ctx, 1, &a)) return e;
    if (int e = api->get_real_scalar(ctx, 0, &b)) return e;
    if (int e = api->push_real(ctx, a + b)) return e;
    api->drop_below(ctx, 1, 2);
    return 0;
}

mervato::ExtensionEntry g_table[3] = {
    {nullptr, nullptr, 0, "@xlib", 0, 0, 0, 0},
    {reinterpret_cast<mervato::ExtensionHandler>(xadd), nullptr, 0, "xadd", 2, 2, 0, 1},
    {},
};

}  // namespace

#ifndef MV_NO_VERSION_EXPORT
MV_EXPORT int GetVRKExtensionsVersion() {
    return MV_LIBRARY_VERSION;
}
#endif

MV_EXPORT void InstallVRKExtensions(EngineContext* ctx, int code,
                                    const mervato::ExtensionEntry** table) {
    g_install_context = ctx;
    g_install_code = code;
    *table = g_table;
}

MV_EXPORT void ShutdownVRKExtensions(EngineContext* ctx) {
    g_shutdown_context = ctx;
    ++g_shutdown_calls;
}

/// What the host handed the library: the install's context and code, its table, and the
/// shutdown's context and number of calls.
MV_EXPORT void test_record(EngineContext** install_context, int* code,
                           const mervato::ExtensionEntry** table, EngineContext** shutdown_context,
                           int* shutdown_calls) {
    *install_context = g_install_context;
    *code = g_install_code;
    *table = g_table;
    *shutdown_context = g_shutdown_context;
    *shutdown_calls = g_shutdown_calls;
}
