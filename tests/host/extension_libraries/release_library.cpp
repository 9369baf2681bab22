// One library of the current interface in the releases a packed application may meet: "beta"
// with the rows xadd and xmul; MV_RELEASE_SWAPPED: the same rows in the other order;
// MV_RELEASE_APPENDED: xneg appended; MV_NO_TABLE: its install hands back no table.
#include "vrk_extension.h"

using mervato::EngineContext;
using mervato::ExtensionEntry;
using mervato::ExtensionHandler;

#define MV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Both operands at depths 1 and 0, one result in their place.
template <double (*op)(double, double)>
int binary(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    const mervato::EngineApi* api = mervato::engine_api(ctx);
    double a = 0;
    double b = 0;
    if (int e = api->get_real_scalar(ctx, 1, &a)) return e;
    if (int e = api->get_real_scalar(ctx, 0, &b)) return e;
    if (int e = api->push_real(ctx, op(a, b))) return e;
    api->drop_below(ctx, 1, 2);
    return 0;
}

double add(double a, double b) { return a + b; }
double mul(double a, double b) { return a * b; }

[[maybe_unused]] int xneg(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    const mervato::EngineApi* api = mervato::engine_api(ctx);
    double a = 0;
    if (int e = api->get_real_scalar(ctx, 0, &a)) return e;
    if (int e = api->push_real(ctx, -a)) return e;
    api->drop_below(ctx, 1, 1);
    return 0;
}

#define MV_ROW(name, f, in) {reinterpret_cast<ExtensionHandler>(f), nullptr, 0, name, in, in, 0, 1}
[[maybe_unused]] const ExtensionEntry g_table[] = {
    {nullptr, nullptr, 0, "@beta", 0, 0, 0, 0},
#if defined(MV_RELEASE_SWAPPED)
    MV_ROW("xmul", binary<mul>, 2),
    MV_ROW("xadd", binary<add>, 2),
#else
    MV_ROW("xadd", binary<add>, 2),
    MV_ROW("xmul", binary<mul>, 2),
#endif
#if defined(MV_RELEASE_APPENDED)
    MV_ROW("xneg", xneg, 1),
#endif
    {},
};

}  // namespace

MV_EXPORT int GetVRKExtensionsVersion() {
    return mervato::VRK_INTERFACE_VERSION;
}

MV_EXPORT void InstallVRKExtensions(EngineContext*, int, const ExtensionEntry** table) {
#if defined(MV_NO_TABLE)
    *table = nullptr;
#else
    *table = g_table;
#endif
}
