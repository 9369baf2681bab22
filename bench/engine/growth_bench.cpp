// Growth by index and indexed access, per element at 10^4 and 10^5 elements: x(k) = k and
// c{k} = k for k = 1 .. n from an empty variable, and reading c{k} for k = 1 .. n from a cell of
// n elements. Each reports the time per element (items per second); the 10^5 figure over the
// 10^4 figure of the same benchmark is the ratio that must stay near 1 (amortised constant
// time per append and per access, no walk over the elements before the one indexed).
#include <benchmark/benchmark.h>

#include "bench/support/bench_engine.h"
#include "engine/engine.h"

namespace mervato {
namespace {

constexpr int kX = 1;
constexpr int kC = 2;

using bench::Engine;

// x(k) = k with x growing by one element each time.
void BM_ArrayAppendByIndex(benchmark::State& state) {
    Engine engine(256 << 20);
    EngineContext* ctx = engine.ctx;
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        push_empty(ctx);
        store_variable(ctx, kX);
        for (int32_t k = 1; k <= n; ++k) {
            push_real(ctx, k);
            reference_variable(ctx, kX, true);
            push_real(ctx, k);
            if (indexed_assign_through_ref(ctx, 1, 0) != 0) state.SkipWithError("append failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayAppendByIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// c{k} = k, the cell growing by one element each time.
void append_cells(EngineContext* ctx, int32_t n, benchmark::State& state) {
    make_list(ctx, 0, false, nullptr, 0);
    store_variable(ctx, kC);
    for (int32_t k = 1; k <= n; ++k) {
        push_real(ctx, k);
        reference_variable(ctx, kC, true);
        push_real(ctx, k);
        if (select_list_element(ctx, false, 1, 0, 0) != 0 || store_slice_through_ref(ctx) != 0)
            state.SkipWithError("append failed");
    }
}

void BM_CellAppendByIndex(benchmark::State& state) {
    Engine engine(256 << 20);
    EngineContext* ctx = engine.ctx;
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state)
        append_cells(ctx, n, state);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CellAppendByIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// y = c{k} for k = 1 .. n.
void BM_CellReadByIndex(benchmark::State& state) {
    Engine engine(256 << 20);
    EngineContext* ctx = engine.ctx;
    const auto n = static_cast<int32_t>(state.range(0));
    append_cells(ctx, n, state);
    for (auto _ : state) {
        for (int32_t k = 1; k <= n; ++k) {
            reference_variable(ctx, kC, false);
            push_real(ctx, k);
            if (select_list_element(ctx, false, 1, 0, 0) != 0 || deref(ctx) != 0)
                state.SkipWithError("read failed");
            benchmark::DoNotOptimize(*value_data(ctx, 0));
            drop_below(ctx, 0, 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CellReadByIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
