// An extension library built from the public extension header alone: it links against no
// engine library and reaches the engine only through the EngineApi of the context it is given.
#include <type_traits>

#include "vrk_extension.h"

using mervato::EngineContext;
using mervato::engine_api;

namespace {

// xadd(a, b): a + b, read through get_real_scalar and get_matrix.
int xadd(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    const mervato::EngineApi* api = engine_api(ctx);
    double a = 0;
    if (int e = api->get_real_scalar(ctx, 1, &a)) return e;
    int32_t rows = 0;
    int32_t cols = 0;
    double* b = nullptr;
    if (int e = api->get_matrix(ctx, 0, &rows, &cols, &b, nullptr)) return e;
    if (rows != 1 || cols != 1) return mervato::err::nonScalarArg;
    if (int e = api->push_real(ctx, a + b[0])) return e;
    api->drop_below(ctx, 1, 2);
    return 0;
}

// xerr(): raises "my:id" with the message "from ext".
int xerr(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    return engine_api(ctx)->raise_error_by_identifier(ctx, "my:id", -1, "from ext", -1);
}

// xpost(f, x): queues the call f(x) to run after the current statement. The packed call lives
// in the library's own buffer until it has run.
alignas(8) unsigned char g_packed_call[4096];

int xpost(EngineContext* ctx, int /*nargin*/, int nargout, void* /*user*/) {
    const mervato::EngineApi* api = engine_api(ctx);
    mervato::DeferredCallRecord record{};
    api->get_deferred_call_hooks(ctx, &record);
    int32_t bytes = 0;
    if (int e = api->deferred_call_size(ctx, 1, 1, &bytes)) return e;
    if (bytes > static_cast<int32_t>(sizeof g_packed_call)) return mervato::err::dataOverflow;
    if (int e = api->make_deferred_call(ctx, 1, 1, &record, g_packed_call)) return e;
    if (!record.queue_packed(record, g_packed_call)) return mervato::err::blocked;
    api->drop_below(ctx, 0, 2);
    return nargout < 0 ? api->push_void(ctx) : 0;
}

// xcall(f, x): 2 * f(x), f called through the engine and this handler entered again with the
// result (nargin -2: one result).
int xcall(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    const mervato::EngineApi* api = engine_api(ctx);
    if (nargin >= 0) return api->call_function_value(ctx, 1, 1, 1, true);
    double y = 0;
    if (int e = api->get_real_scalar(ctx, 0, &y)) return e;
    api->drop_below(ctx, 0, 2);  // the result and the function value
    return api->push_real(ctx, 2 * y);
}

// xversion(): the engine's version text.
int xversion(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    const mervato::EngineApi* api = engine_api(ctx);
    return api->push_string(ctx, -1, api->get_engine_version());
}

mervato::ExtensionEntry row(const char* name, mervato::BuiltinHandler handler, uint8_t min_in,
                            uint8_t max_in, uint8_t max_out) {
    mervato::ExtensionEntry r{};
    r.handler = reinterpret_cast<mervato::ExtensionHandler>(handler);
    for (int k = 0; name[k] != '\0' && k < mervato::kExtensionNameBytes - 1; ++k)
        r.name[k] = name[k];
    r.min_in = min_in;
    r.max_in = max_in;
    r.max_out = max_out;
    return r;
}

mervato::ExtensionEntry g_table[7];

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetVRKExtensionsVersion() {
    return mervato::kExtensionInterfaceVersion;
}

__attribute__((visibility("default"))) void InstallVRKExtensions(
    EngineContext* /*ctx*/, int /*code*/, const mervato::ExtensionEntry** table) {
    g_table[0] = row("@xtest", nullptr, 0, 0, 0);
    g_table[1] = row("xadd", xadd, 2, 2, 1);
    g_table[2] = row("xerr", xerr, 0, 0, 0);
    g_table[3] = row("xpost", xpost, 2, 2, 0);
    g_table[4] = row("xcall", xcall, 2, 2, 1);
    g_table[5] = row("xversion", xversion, 0, 0, 1);
    g_table[6] = mervato::ExtensionEntry{};
    *table = g_table;
}

__attribute__((visibility("default"))) void ShutdownVRKExtensions(EngineContext* /*ctx*/) {}

}  // extern "C"

// The exports keep the types the header gives them.
static_assert(std::is_same<decltype(&GetVRKExtensionsVersion),
                           mervato::GetExtensionsVersionFunction>::value,
              "GetVRKExtensionsVersion");
static_assert(std::is_same<decltype(&InstallVRKExtensions),
                           mervato::InstallExtensionsFunction>::value,
              "InstallVRKExtensions");
static_assert(std::is_same<decltype(&ShutdownVRKExtensions),
                           mervato::ShutdownExtensionsFunction>::value,
              "ShutdownVRKExtensions");
