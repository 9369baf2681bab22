// funm of a 50 x 50 non-symmetric matrix with a VRK function, against its peer measured in the
// same iteration: the native sqrtm of the same matrix plus 50 calls of the same function from a
// VRK loop (the Schur work and the function calls that funm makes, without its recurrence). The
// counter ratio_to_peer is funm's time over the peer's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "compiler/compiler.h"
#include "compiler/evaluation.h"
#include "engine/engine.h"
#include "mv/engine_table.h"
#include "vm/vm.h"

namespace mervato {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBytes = size_t{64} << 20;

// A fixed matrix with scattered entries and distinct eigenvalues, some of them complex.
constexpr char kSetup[] = "A = reshape(sin((1:2500) .^ 1.5), 50, 50) + diag(1:50) / 10;\n"
                          "z = 0.5 + 0.25i;\n";
constexpr char kFunm[] = "F = funm(A, 'fexp');\n";
constexpr char kPeer[] = "X = sqrtm(A);\nfor k = 1:50, y = fexp(z); end\n";

class Engine {
  public:
    Engine() : storage_(std::make_unique<uint64_t[]>((sizeof(EngineContext) + kBytes) / 8 + 1)) {
        if (create_engine_context(storage_.get(), sizeof(EngineContext) + kBytes, &ctx) != 0)
            std::abort();
        reset_engine(ctx);
        if (install_extension_table(ctx, mv_engine_extension_table(), false) != 0) std::abort();
        const char source[] = "function y = fexp(x)\ny = exp(x);\n";
        if (define_function_from_text(ctx, "fexp", 4, nullptr, 0, 0, source,
                                      static_cast<int32_t>(std::strlen(source)), 1, false) != 0)
            std::abort();
    }
    void run(const char* text) {
        int e = eval_in_frame(ctx, text, static_cast<int32_t>(std::strlen(text)), 0, false, false,
                              0, false, false, true, true, false, false);
        if (e == 0) e = vm_run(ctx, 0);
        if (e != 0) {
            std::fprintf(stderr, "error %d running: %s\n", e, text);
            std::abort();
        }
    }
    EngineContext* ctx = nullptr;

  private:
    std::unique_ptr<uint64_t[]> storage_;
};

void BM_FunmN50AgainstSqrtmPlusLoop(benchmark::State& state) {
    Engine engine;
    engine.run(kSetup);
    double funm_seconds = 0, peer_seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        engine.run(kFunm);
        const auto t1 = Clock::now();
        engine.run(kPeer);
        const auto t2 = Clock::now();
        funm_seconds += std::chrono::duration<double>(t1 - t0).count();
        peer_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["funm_us"] = funm_seconds / n * 1e6;
    state.counters["peer_us"] = peer_seconds / n * 1e6;
    state.counters["ratio_to_peer"] = funm_seconds / peer_seconds;
}
BENCHMARK(BM_FunmN50AgainstSqrtmPlusLoop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
