// xadd of the separately built test extension library (every engine call it makes goes through
// the EngineApi table of the context) against the same handler compiled here, in a table of its
// own, calling the engine functions directly. Each is called 10^6 times from a VRK loop and both
// loops run in the same iteration; the counter ratio_to_direct is the table's time over the
// direct calls'.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdint>

#include "bench/support/vrk_bench.h"
#include "engine/engine.h"

namespace mervato {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBlockBytes = 8u << 20;
constexpr int kPasses = 1000000;

// The library's xadd with the table's slots replaced by the engine functions they hold.
int direct_add(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    double a = 0;
    if (int e = get_real_scalar(ctx, 1, &a)) return e;
    int32_t rows = 0;
    int32_t cols = 0;
    double* b = nullptr;
    if (int e = get_matrix(ctx, 0, &rows, &cols, &b, nullptr)) return e;
    if (rows != 1 || cols != 1) return err::nonScalarArg;
    if (int e = push_real(ctx, a + b[0])) return e;
    drop_below(ctx, 1, 2);
    return 0;
}

constexpr char kTableLoop[] = "function t = tl(n)\nfor i = 1:n, t = xadd(i, 1); end\n";
constexpr char kDirectLoop[] = "function t = dl(n)\nfor i = 1:n, t = dadd(i, 1); end\n";

const ExtensionEntry kDirectRows[] = {
    extension_row("@direct"),
    extension_row("dadd", as_handler(direct_add), 2, 2, 0, 1),
    ExtensionEntry{},
};

/// An engine with the library's rows and the direct rows installed and both loops defined;
/// ctx() is null without the library or when the engine cannot be made.
class Engine {
  public:
    Engine() {
#ifdef MV_TEST_EXTENSION
        library_ = dlopen(MV_TEST_EXTENSION, RTLD_NOW | RTLD_LOCAL);
#endif
        if (library_ == nullptr || vrk_.ctx() == nullptr) return;
        auto install_rows = reinterpret_cast<InstallExtensionsFunction>(
            dlsym(library_, kInstallExtensionsExport));
        if (install_rows == nullptr) return;
        install_rows(vrk_.ctx(), 1, &library_rows_);
        if (library_rows_ == nullptr || vrk_.install(library_rows_) != 0 ||
            vrk_.install(kDirectRows) != 0 || vrk_.define("tl", kTableLoop) != 0 ||
            vrk_.define("dl", kDirectLoop) != 0)
            return;
        ctx_ = vrk_.ctx();
    }
    ~Engine() {
        if (library_ != nullptr) dlclose(library_);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    EngineContext* ctx() { return ctx_; }

    /// Runs the loop function; false on a failure.
    bool call(const char* name) { return vrk_.call(name, kPasses) == 0; }

  private:
    bench::VrkEngine vrk_{kBlockBytes};
    void* library_ = nullptr;
    const ExtensionEntry* library_rows_ = nullptr;
    EngineContext* ctx_ = nullptr;
};

void BM_XaddThroughTableAgainstDirect(benchmark::State& state) {
    Engine e;
    if (e.ctx() == nullptr) {
        state.SkipWithError("no engine or no test extension library");
        return;
    }
    double table_seconds = 0, direct_seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool table_ok = e.call("tl");
        const auto t1 = Clock::now();
        const bool direct_ok = e.call("dl");
        const auto t2 = Clock::now();
        if (!table_ok || !direct_ok) {
            state.SkipWithError("a loop failed");
            return;
        }
        table_seconds += std::chrono::duration<double>(t1 - t0).count();
        direct_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["table_ms"] = table_seconds / n * 1e3;
    state.counters["direct_ms"] = direct_seconds / n * 1e3;
    state.counters["ratio_to_direct"] = table_seconds / direct_seconds;
}
BENCHMARK(BM_XaddThroughTableAgainstDirect)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
