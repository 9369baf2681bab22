// The scalar loops of everyday code (a range loop accumulating, a while loop with two
// comparisons and an if/else, a while loop whose if tests a condition with &&, a range loop of
// scalar built-in calls) with runs of scalar instructions taken in one step, against the same
// loops with every instruction run on its own (the peer, in the same process).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/support/bench_engine.h"
#include "compiler/compiler.h"
#include "engine/debugger.h"
#include "vm/scalar_runs.h"
#include "vm/vm.h"

namespace mervato {
namespace {

const char kRangeLoop[] =
    "function s = range_loop(n)\n"
    "s = 0;\n"
    "for i = 1:n\n"
    "  s = s + i .* 0.5;\n"
    "end\n";
const char kWhileLoop[] =
    "function s = while_loop(n)\n"
    "i = 0; s = 0; h = n .* 0.5;\n"
    "while i < n\n"
    "  if i < h\n"
    "    s = s + 1;\n"
    "  else\n"
    "    s = s - 0.5;\n"
    "  end\n"
    "  i = i + 1;\n"
    "end\n";
const char kShortCircuitLoop[] =
    "function s = short_circuit_loop(n)\n"
    "i = 0; s = 0;\n"
    "while i < n\n"
    "  i = i + 1;\n"
    "  if i > 5 && s < 1e300\n"
    "    s = s + 1;\n"
    "  else\n"
    "    s = s - 1;\n"
    "  end\n"
    "end\n";
const char kBuiltinLoop[] =
    "function s = builtin_loop(n)\n"
    "s = 0;\n"
    "for i = 1:n\n"
    "  s = s + max(abs(i - 7), 2) - min(mod(i, 5), floor(i / 3));\n"
    "end\n";
constexpr double kPasses = 1e5;

void run_loop(benchmark::State& state, const char* name, const char* text, size_t length) {
    bench::Engine engine(4 * 1024 * 1024);
    EngineContext* ctx = engine.ctx;
    // A set-up that fails ends the whole run: a skipped row is easily missed.
    if (!ctx) {
        std::fprintf(stderr, "%s: no context\n", name);
        std::abort();
    }
    set_profiler_enabled(ctx, true);  // line markers, as vrk compiles files
    if (define_function_from_text(ctx, name, -1, nullptr, 0, 0, text,
                                  static_cast<int32_t>(length), 1, false) != 0) {
        std::fprintf(stderr, "%s: definition failed\n", name);
        std::abort();
    }
    g_scalar_runs = state.range(0) != 0;
    for (auto _ : state) {
        push_real(ctx, kPasses);
        if (vm_call_by_name(ctx, name, 0, 1, 1, 0, 0) != 0) {
            state.SkipWithError("run failed");
            break;
        }
        drop_below(ctx, 0, 1);
    }
    g_scalar_runs = true;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPasses));
}

// Arg 1: runs taken; arg 0: one instruction at a time.
void BM_ScalarRunsRangeLoop(benchmark::State& state) {
    run_loop(state, "range_loop", kRangeLoop, sizeof kRangeLoop - 1);
}
void BM_ScalarRunsWhileLoop(benchmark::State& state) {
    run_loop(state, "while_loop", kWhileLoop, sizeof kWhileLoop - 1);
}
void BM_ScalarRunsShortCircuitLoop(benchmark::State& state) {
    run_loop(state, "short_circuit_loop", kShortCircuitLoop, sizeof kShortCircuitLoop - 1);
}
void BM_ScalarRunsBuiltinLoop(benchmark::State& state) {
    run_loop(state, "builtin_loop", kBuiltinLoop, sizeof kBuiltinLoop - 1);
}
BENCHMARK(BM_ScalarRunsRangeLoop)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScalarRunsWhileLoop)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScalarRunsShortCircuitLoop)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScalarRunsBuiltinLoop)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
