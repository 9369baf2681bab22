// Two VRK functions defined from text and called by name in a fixed 8 MB block: an
// accumulation loop over a range (10^7 passes) and the recursive Fibonacci of 25. The loop is
// also run with yield on every backward jump and a break poll that never breaks, the run
// re-entered while it answers 500, as the application engine runs handlers.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/support/vrk_bench.h"

namespace mervato {
namespace {

constexpr size_t kBlockBytes = 8u << 20;

// The loop in its two spellings: the element-wise and the matrix product, the same for scalars
// (the matrix product shares the element-wise fast path).
constexpr const char kAccSource[] =
    "function s = acc(n)\ns = 0; for i = 1:n, s = s + i.*0.5; end\n";
constexpr const char kAccMtimesSource[] =
    "function s = accm(n)\ns = 0; for i = 1:n, s = s + i * 0.5; end\n";
constexpr const char kFibSource[] =
    "function r = fib(n)\nif n < 2, r = n; else r = fib(n-1) + fib(n-2); end\n";

int never_breaks(intptr_t) {
    return 0;
}

/// The engine with acc, accm and fib defined; ctx() is null when it cannot be made.
bench::VrkEngine make_engine() {
    return bench::VrkEngine(kBlockBytes, {},
                            {{"acc", kAccSource}, {"accm", kAccMtimesSource}, {"fib", kFibSource}});
}

/// Calls the function with one argument and one result; the result, or -1 on a failure.
double call(bench::VrkEngine& e, const char* name, double n, int yield_on_loop = 0,
            int64_t* yields = nullptr) {
    double x = -1;
    if (e.call(name, n, &x, yield_on_loop, yields) != 0) x = -1;
    return x;
}

void accumulation(benchmark::State& state, const char* name) {
    bench::VrkEngine e = make_engine();
    if (e.ctx() == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    for (auto _ : state) {
        if (call(e, name, 1e7) != 25000002500000.0) state.SkipWithError("wrong result");
    }
    state.SetItemsProcessed(state.iterations() * 10000000);
}
void BM_AccumulationLoop(benchmark::State& state) {
    accumulation(state, "acc");
}
BENCHMARK(BM_AccumulationLoop)->Unit(benchmark::kMillisecond);
void BM_AccumulationLoopMtimes(benchmark::State& state) {
    accumulation(state, "accm");
}
BENCHMARK(BM_AccumulationLoopMtimes)->Unit(benchmark::kMillisecond);

void BM_RecursiveFib(benchmark::State& state) {
    bench::VrkEngine e = make_engine();
    if (e.ctx() == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    for (auto _ : state) {
        if (call(e, "fib", 25) != 75025.0) state.SkipWithError("wrong result");
    }
    state.SetItemsProcessed(state.iterations() * 242785);  // calls of fib for n = 25
}
BENCHMARK(BM_RecursiveFib)->Unit(benchmark::kMillisecond);

void BM_AccumulationLoopYielding(benchmark::State& state) {
    bench::VrkEngine e = make_engine();
    if (e.ctx() == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    e.ctx()->interrupt = reinterpret_cast<GenericCallback>(&never_breaks);
    e.ctx()->interrupt_data = 0;
    int64_t yields = 0;
    for (auto _ : state) {
        if (call(e, "acc", 1e7, 1, &yields) != 25000002500000.0)
            state.SkipWithError("wrong result");
    }
    state.SetItemsProcessed(state.iterations() * 10000000);
    state.counters["yields"] =
        benchmark::Counter(static_cast<double>(yields), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AccumulationLoopYielding)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
