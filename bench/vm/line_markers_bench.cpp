// A VRK loop of 10^6 passes compiled with line markers (no breakpoint, trace or profiled
// function) against the same loop compiled without them: within 1.3 times; and with the line
// profiler on over a cheap fake clock: within 2 times the run without markers.
#include <benchmark/benchmark.h>

#include "bench/support/bench_engine.h"
#include "compiler/compiler.h"
#include "engine/debugger.h"
#include "vm/vm.h"

namespace mervato {
namespace {

constexpr char kLoop[] =
    "function s = loop(n)\n"
    "s = 0;\n"
    "for k = 1:n\n"
    "  s = s + k;\n"
    "end\n";
constexpr double kPasses = 1e6;

double fake_clock(void*, int, int) {
    return 1e-9;
}

enum class Markers { none, plain, profiled };

void run_loop(benchmark::State& state, Markers markers) {
    bench::Engine engine(4 * 1024 * 1024);
    EngineContext* ctx = engine.ctx;
    if (!ctx) {
        state.SkipWithError("no context");
        return;
    }
    alignas(8) static uint8_t timers[16];
    set_clock_callback(ctx, fake_clock, timers, 8);
    set_profiler_enabled(ctx, markers != Markers::none);
    if (define_function_from_text(ctx, "loop", -1, nullptr, 0, 0, kLoop, sizeof kLoop - 1, 1,
                                  false) != 0) {
        state.SkipWithError("definition failed");
        return;
    }
    if (markers == Markers::profiled && profiler_start(ctx, "loop", -1) != 0) {
        state.SkipWithError("profiler start failed");
        return;
    }
    for (auto _ : state) {
        push_real(ctx, kPasses);
        if (vm_call_by_name(ctx, "loop", 0, 1, 1, 0, 0) != 0) {
            state.SkipWithError("run failed");
            break;
        }
        drop_below(ctx, 0, 1);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPasses));
}

void BM_LoopWithoutMarkers(benchmark::State& state) {
    run_loop(state, Markers::none);
}
void BM_LoopWithMarkers(benchmark::State& state) {
    run_loop(state, Markers::plain);
}
void BM_LoopWithMarkersProfiled(benchmark::State& state) {
    run_loop(state, Markers::profiled);
}
BENCHMARK(BM_LoopWithoutMarkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopWithMarkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopWithMarkersProfiled)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
