// funm of a 50 x 50 non-symmetric matrix with a VRK function, against its peer measured in the
// same iteration: the native sqrtm of the same matrix plus 50 calls of the same function from a
// VRK loop (the Schur work and the function calls that funm makes, without its recurrence). The
// counter ratio_to_peer is funm's time over the peer's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "bench/support/vrk_bench.h"
#include "mv/engine_table.h"

namespace mervato {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBytes = size_t{64} << 20;

// A fixed matrix with scattered entries and distinct eigenvalues, some of them complex.
constexpr char kSetup[] = "A = reshape(sin((1:2500) .^ 1.5), 50, 50) + diag(1:50) / 10;\n"
                          "z = 0.5 + 0.25i;\n";
constexpr char kFunm[] = "F = funm(A, 'fexp');\n";
constexpr char kPeer[] = "X = sqrtm(A);\nfor k = 1:50, y = fexp(z); end\n";

void BM_FunmN50AgainstSqrtmPlusLoop(benchmark::State& state) {
    bench::VrkEngine engine(sizeof(EngineContext) + kBytes, {mv_engine_extension_table()},
                            {{"fexp", "function y = fexp(x)\ny = exp(x);\n"}});
    if (engine.ctx() == nullptr) std::abort();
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
