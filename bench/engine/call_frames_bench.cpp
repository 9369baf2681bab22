// Costs of a call and of variable access: entering and returning a function of two inputs and
// one output over a hand-built image (one heap block per bound argument, one copy per result),
// and loading and storing a scalar local. The heap is the same after every call, so the
// first-fit walk and the time per call stay flat over a run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench/support/bench_engine.h"
#include "compiler/compiler.h"
#include "engine/engine.h"

namespace mervato {
namespace {

using bench::Engine;

// y = f(a, b): locals y, a, b with their names, then a return.
const CodeWord* write_function(EngineContext* ctx) {
    CodeWord image[kImageHeaderWords + 2 + 3 * kImageNameWords + 1] = {0, 3, 2, 1, 1, 1, 2};
    const char* names[] = {"y", "a", "b"};
    for (int k = 0; k < 3; ++k)
        std::memcpy(image + kImageHeaderWords + 2 + k * kImageNameWords, names[k], 1);
    image[sizeof image / sizeof image[0] - 1] = static_cast<CodeWord>(Opcode::return_function);
    const int32_t at = (ctx->code_used + 3) & ~3;
    auto* code = reinterpret_cast<CodeWord*>(ctx->code_base) + at;
    std::memcpy(code, image, sizeof image);
    ctx->code_used = at + static_cast<int32_t>((sizeof image / 2 + 3) & ~size_t{3});
    return code;
}

void BM_EnterAndReturn(benchmark::State& state) {
    Engine engine(256 * 1024);
    EngineContext* ctx = engine.ctx;
    const CodeWord* code = write_function(ctx);
    double result = 0;
    for (auto _ : state) {
        push_real(ctx, 1.5);
        push_real(ctx, 2.5);
        enter_function(ctx, nullptr, code, 0, 0, 1, 2, false, false, 0);
        load_variable(ctx, 2);  // y = b
        store_variable(ctx, 0);
        return_from_function(ctx);
        pop_real_scalar(ctx, &result);
    }
    benchmark::DoNotOptimize(result);
    if (heap_used_units(ctx) != 0) state.SkipWithError("heap blocks left behind");
}
BENCHMARK(BM_EnterAndReturn)->Iterations(1000000);

void BM_LoadStoreScalarLocal(benchmark::State& state) {
    Engine engine(256 * 1024);
    EngineContext* ctx = engine.ctx;
    const CodeWord* code = write_function(ctx);
    push_real(ctx, 1.5);
    push_real(ctx, 2.5);
    enter_function(ctx, nullptr, code, 0, 0, 1, 2, false, false, 0);
    for (auto _ : state) {
        load_variable(ctx, 1);
        store_variable(ctx, 1);
    }
    benchmark::DoNotOptimize(ctx->heap_base[0]);
}
BENCHMARK(BM_LoadStoreScalarLocal)->Iterations(10000000);

}  // namespace
}  // namespace mervato
