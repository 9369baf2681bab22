// Libraries of the old interface built from the public header alone. MV_OLD_STATS: "mean" and
// the method "<disp"; MV_OLD_MANY: 300 descriptors; MV_OLD_59999: answers version 59999 beside
// a full current interface and "InstallFn" with "old59"; MV_OLD_NONE: no descriptors.
#include "vrk_extension.h"

using mervato::ExtensionCallbacks;
using mervato::ExtensionFunctionDesc;

#define MV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int g_shutdown_calls = 0;
ExtensionCallbacks g_shutdown_table{};

// mean(x): the mean of a double matrix.
[[maybe_unused]] int mean(ExtensionCallbacks* cb, int /*nargin*/, int /*nargout*/) {
    int32_t rows = 0;
    int32_t cols = 0;
    double* re = nullptr;
    if (!cb->get_matrix_arg(cb, 1, &rows, &cols, &re, nullptr)) return 0;
    double sum = 0;
    for (int32_t k = 0; k < rows * cols; ++k) sum += re[k];
    return cb->push_scalar_result(cb, rows * cols > 0 ? sum / (rows * cols) : 0.0, 0.0);
}

// disp(x): prints "stats object".
[[maybe_unused]] int disp(ExtensionCallbacks* cb, int /*nargin*/, int /*nargout*/) {
    return cb->print_line(cb, "stats object");
}

// old59(): 59.
[[maybe_unused]] int old59(ExtensionCallbacks* cb, int /*nargin*/, int /*nargout*/) {
    return cb->push_scalar_result(cb, 59.0, 0.0);
}

#if defined(MV_OLD_STATS)
const ExtensionFunctionDesc g_descriptors[] = {
    {"mean", mean, 1, 1, 0x100, 0x201},  // only the low byte of a limit counts
    {"<disp", disp, 1, 1, 0, 0},
};
constexpr int g_count = 2;
#elif defined(MV_OLD_MANY)
ExtensionFunctionDesc g_descriptors[300];
constexpr int g_count = 300;
#elif defined(MV_OLD_NONE)
const ExtensionFunctionDesc* const g_descriptors = nullptr;
constexpr int g_count = 0;
#else
const ExtensionFunctionDesc g_descriptors[] = {{"old59", old59, 0, 0, 0, 1}};
constexpr int g_count = 1;
#endif

}  // namespace

MV_EXPORT int InstallFn(ExtensionCallbacks* /*cb*/, const ExtensionFunctionDesc** descriptors) {
#if defined(MV_OLD_MANY)
    for (int k = 0; k < g_count; ++k) {
        ExtensionFunctionDesc& d = g_descriptors[k];
        d.name[0] = 'f';
        d.name[1] = char('0' + k / 100);
        d.name[2] = char('0' + k / 10 % 10);
        d.name[3] = char('0' + k % 10);
        d.name[4] = '\0';
        d.function = mean;
        d.min_in = d.max_in = 1;
        d.max_out = 1;
    }
#endif
    *descriptors = g_descriptors;
    return g_count;
}

MV_EXPORT void ShutdownFn(ExtensionCallbacks* cb) {
    g_shutdown_table = *cb;
    ++g_shutdown_calls;
}

/// The table the last "ShutdownFn" received and the number of calls.
MV_EXPORT int test_shutdown(ExtensionCallbacks* table) {
    *table = g_shutdown_table;
    return g_shutdown_calls;
}

#if defined(MV_OLD_59999)
MV_EXPORT int GetVRKExtensionsVersion() {
    return 59999;
}
MV_EXPORT void InstallVRKExtensions(mervato::EngineContext*, int, const mervato::ExtensionEntry** t) {
    *t = nullptr;
}
#endif
