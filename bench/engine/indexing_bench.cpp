// Indexing costs through References: x(i) = v and reading x(i) on double variables of 10^3 and
// 10^6 elements (the time per element must stay flat: nothing copies the whole variable),
// x(end + 1) = v in a loop (one reallocation per append), and s.a(k).b = v on a struct array of
// 1000 structures.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/support/bench_engine.h"
#include "engine/engine.h"

namespace mervato {
namespace {

constexpr int kX = 1;
constexpr int kS = 2;

using bench::Engine;

// x = 1:n as a row.
void store_row(EngineContext* ctx, int32_t n) {
    double* re = nullptr;
    push_matrix(ctx, 1, n, &re, nullptr);
    for (int32_t k = 0; k < n; ++k)
        re[k] = k + 1;
    store_variable(ctx, kX);
}

void BM_AssignElement(benchmark::State& state) {
    Engine engine(64 << 20);
    EngineContext* ctx = engine.ctx;
    const auto n = static_cast<int32_t>(state.range(0));
    store_row(ctx, n);
    int32_t i = 0;
    for (auto _ : state) {
        push_real(ctx, 0.5);
        reference_variable(ctx, kX, true);
        push_real(ctx, i + 1);
        if (indexed_assign_through_ref(ctx, 1, 0) != 0) state.SkipWithError("assignment failed");
        i = (i + 7919) % n;
    }
}
BENCHMARK(BM_AssignElement)->Arg(1000)->Arg(1000000);

void BM_ReadElementThroughReference(benchmark::State& state) {
    Engine engine(64 << 20);
    EngineContext* ctx = engine.ctx;
    const auto n = static_cast<int32_t>(state.range(0));
    store_row(ctx, n);
    int32_t i = 0;
    for (auto _ : state) {
        reference_variable(ctx, kX, false);
        push_real(ctx, i + 1);
        if (index_through_ref(ctx, 0, 1, 0, 1) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(*value_data(ctx, 0));
        drop_below(ctx, 0, 1);
        i = (i + 7919) % n;
    }
}
BENCHMARK(BM_ReadElementThroughReference)->Arg(1000)->Arg(1000000);

// x(end + 1) = k for k = 1 .. n from an empty x; every append reallocates the block once.
void BM_AppendInLoop(benchmark::State& state) {
    Engine engine(64 << 20);
    EngineContext* ctx = engine.ctx;
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        push_empty(ctx);
        store_variable(ctx, kX);
        for (int32_t k = 1; k <= n; ++k) {
            push_real(ctx, k);
            reference_variable(ctx, kX, true);
            index_keyword_value(ctx, 0, 1, 1, true);  // end
            double end = 0;
            pop_real_scalar(ctx, &end);
            push_real(ctx, end + 1);
            if (indexed_assign_through_ref(ctx, 1, 0) != 0) state.SkipWithError("append failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendInLoop)->Arg(10000)->Unit(benchmark::kMillisecond);

// s.a(k).b = v where s.a is a 1 x 1000 struct array with the field b.
void BM_StructArrayFieldAssign(benchmark::State& state) {
    Engine engine(64 << 20);
    EngineContext* ctx = engine.ctx;
    SymbolId a = 0, b = 0;
    name_pool_intern(ctx, "a", 1, 32, &a);
    name_pool_intern(ctx, "b", 1, 32, &b);
    // s.a(1000).b = 0 on an undefined s makes s.a a 1 x 1000 struct array at once.
    push_real(ctx, 0);
    reference_variable(ctx, kS, true);
    select_field(ctx, a, 0);
    push_real(ctx, 1000);
    select_list_element(ctx, true, 1, 0, b);
    store_slice_through_ref(ctx);
    int32_t k = 0;
    for (auto _ : state) {
        push_real(ctx, k);
        reference_variable(ctx, kS, true);
        select_field(ctx, a, 0);
        push_real(ctx, k + 1);
        select_list_element(ctx, true, 1, 0, b);
        if (store_slice_through_ref(ctx) != 0) state.SkipWithError("store failed");
        k = (k + 389) % 1000;
    }
}
BENCHMARK(BM_StructArrayFieldAssign);

}  // namespace
}  // namespace mervato
